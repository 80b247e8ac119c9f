/*
 * Checks a settings store that keeps its values in memory and in one JSON file: typed reads,
 * writes, observables, damaged files and the import of an older settings file. Prefs is the
 * process-wide front, and PrefsStore is the store over one path. A write changes memory at once,
 * and its task tells whether the value was accepted and reached the file. Each fixture test starts
 * with a closed store in an empty directory, calls Prefs::init() where it needs the front, and
 * uses restart() or a second PrefsStore to see what is really on disk.
 */
#include "app/services/prefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/global.h"
#include "app/util/app_dirs.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
namespace fs = std::filesystem;

namespace {

// Drives one task to its end and returns its result. The task is moved in, so it can be awaited
// only once.
template <typename T>
T await(Task<T> task) {
  return test::runUntilComplete(std::move(task));
}

// Message and error text are joined before the search, so the text may stand in either.
bool contains(const std::vector<LogEntry>& entries, LogLevel level, const std::string& text) {
  for (const auto& e : entries)
    if (e.level == level && (e.message + e.error).find(text) != std::string::npos) return true;
  return false;
}

// Every case gets its own data directory and a closed store, as a fresh process would.
class PrefsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Prefs belongs to the whole process, so a store still open from elsewhere is closed before
    // the data directory changes under it.
    await(Prefs::closeForTesting());
    const char* old = std::getenv("XDG_DATA_HOME");
    // Kept as a copy, because the setenv below may invalidate the pointer.
    _oldDataHome = old ? old : "";
    setenv("XDG_DATA_HOME", _data.path().c_str(), 1);
    _logs = Global::logger().listen([this](const LogEntry& e) { entries.push_back(e); });
  }
  void TearDown() override {
    // The store closes while its directory still exists; the temporary directory goes only when
    // the fixture's members are destroyed.
    await(Prefs::closeForTesting());
    setenv("XDG_DATA_HOME", _oldDataHome.c_str(), 1);
  }

  // Closes and opens the store again over the same file.
  void restart() {
    // Values read after this come from the file, not from what memory held before.
    await(Prefs::closeForTesting());
    await(Prefs::init());
  }

  static void writeLegacyFile(const std::string& text) {
    // The directory does not exist yet in a fresh data home, and writing the file needs it.
    fs::create_directories(AppDirs::documents());
    test::writeFile(AppDirs::documents() + "/" + Prefs::kLegacyFileName, text);
  }

  static nlohmann::json fileContents() { return nlohmann::json::parse(test::readFile(Prefs::filePath())); }

  std::vector<LogEntry> entries;

 private:
  test::TempDir _data;
  std::string _oldDataHome;
  engine::Subscription _logs;
};

TEST_F(PrefsTest, BeforeInitReadsGiveNothingAndWritesGiveFalse) {
  EXPECT_FALSE(Prefs::isOpen());
  EXPECT_EQ(Prefs::read<std::string>(Prefs::kPronunciationAccent), std::nullopt);
  // Named getters answer with their defaults while the store is closed, whereas a plain read gives
  // nullopt.
  EXPECT_EQ(Prefs::pronunciationAccent(), "us");
  EXPECT_TRUE(Prefs::isFullScreen());
  EXPECT_TRUE(Prefs::hiddenBottomNavKeys().empty());
  EXPECT_EQ(Prefs::getStringList("any"), std::nullopt);
  EXPECT_FALSE(await(Prefs::write("early", std::string("x"))));
  EXPECT_FALSE(await(Prefs::remove("early")));
  EXPECT_FALSE(await(Prefs::setPronunciationAccent("uk")));

  await(Prefs::init());
  EXPECT_TRUE(Prefs::isOpen());
  EXPECT_EQ(Prefs::read<std::string>("early"), std::nullopt);  // the early write stored nothing
  EXPECT_EQ(Prefs::read<std::string>(Prefs::kPronunciationAccent), std::nullopt);
}

// The open store is visible only to the thread that opened it; a worker reads nothing and its
// writes are refused, without an exception.
TEST_F(PrefsTest, OtherThreadsSeeAClosedStore) {
  await(Prefs::init());
  ASSERT_TRUE(await(Prefs::write("k", std::string("main"))));
  // Starts with a value, so the nullopt checked below can only come from the worker's read.
  std::optional<std::string> seen = "unset";
  Task<bool> write;
  // join() comes before seen and write are used, so the two threads never touch them at the same
  // time.
  std::thread([&] {
    seen = Prefs::read<std::string>("k");
    write = Prefs::write("k", std::string("worker"));
  }).join();
  EXPECT_EQ(seen, std::nullopt);
  EXPECT_FALSE(await(std::move(write)));
  EXPECT_EQ(Prefs::read<std::string>("k"), "main");
}

TEST_F(PrefsTest, ValuesKeepTheirTypesAcrossARestart) {
  await(Prefs::init());
  EXPECT_TRUE(await(Prefs::write("text", "你好")));
  EXPECT_TRUE(await(Prefs::write("int", 20)));
  // Needs 64 bits, so it would be lost if integers were stored as int.
  EXPECT_TRUE(await(Prefs::write("big", std::int64_t{1} << 62)));
  EXPECT_TRUE(await(Prefs::write("negative", -7)));
  EXPECT_TRUE(await(Prefs::write("real", 2.0)));
  EXPECT_TRUE(await(Prefs::write("volume", 0.35)));
  EXPECT_TRUE(await(Prefs::write("flag", false)));
  EXPECT_TRUE(await(Prefs::write("list", std::vector<std::string>{"a", "", "c"})));
  EXPECT_TRUE(await(Prefs::write("empty_list", std::vector<std::string>{})));
  EXPECT_TRUE(await(Prefs::write("gone", 1)));
  EXPECT_TRUE(await(Prefs::remove("gone")));

  // The first pass reads what memory holds; the restart() at its end makes the second pass read
  // what was loaded from the file.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "same process" : "after restart");
    EXPECT_EQ(Prefs::read<std::string>("text"), "你好");
    EXPECT_EQ(Prefs::read<int>("int"), 20);
    EXPECT_EQ(Prefs::read<std::int64_t>("big"), std::int64_t{1} << 62);
    EXPECT_EQ(Prefs::read<int>("negative"), -7);
    EXPECT_EQ(Prefs::read<double>("real"), 2.0);  // a whole real stays a real
    EXPECT_EQ(Prefs::read<double>("volume"), 0.35);
    EXPECT_EQ(Prefs::read<bool>("flag"), false);
    EXPECT_EQ(Prefs::getStringList("list"), (std::vector<std::string>{"a", "", "c"}));
    EXPECT_EQ(Prefs::getStringList("empty_list"), std::vector<std::string>{});
    EXPECT_EQ(Prefs::read<int>("gone"), std::nullopt);
    restart();
  }

  // A second store over the same file sees the same values.
  PrefsStore other(Prefs::filePath());
  // find() gives a null pointer for an absent key, so it is checked before it is dereferenced.
  ASSERT_NE(other.find("volume"), nullptr);
  EXPECT_EQ(std::get<double>(*other.find("volume")), 0.35);
}

// A key that exists with another type throws instead of converting or looking absent; even an
// integer is not read as a real.
TEST_F(PrefsTest, ReadingAnotherTypeFails) {
  await(Prefs::init());
  ASSERT_TRUE(await(Prefs::write("int", 5)));
  ASSERT_TRUE(await(Prefs::write("text", "5")));
  ASSERT_TRUE(await(Prefs::write("big", std::int64_t{1} << 40)));
  EXPECT_THROW(Prefs::read<std::string>("int"), PrefsTypeError);
  EXPECT_THROW(Prefs::read<double>("int"), PrefsTypeError);
  EXPECT_THROW(Prefs::read<bool>("int"), PrefsTypeError);
  EXPECT_THROW(Prefs::getStringList("text"), PrefsTypeError);
  EXPECT_THROW(Prefs::read<int>("text"), PrefsTypeError);
  // Integers are stored with 64 bits and int is a narrower view of them: 5 can be read as int,
  // 2^40 cannot.
  EXPECT_THROW(Prefs::read<int>("big"), PrefsTypeError);  // does not fit
  EXPECT_EQ(Prefs::read<std::int64_t>("big"), std::int64_t{1} << 40);
}

TEST_F(PrefsTest, RunTimeTypedWritesStoreOnlyTheStoresTypes) {
  await(Prefs::init());
  using nlohmann::json;
  // The type of a json value is known only at run time, so the write itself must decide. Lists are
  // accepted only when they hold texts, and the largest unsigned 64-bit number is refused because
  // it exceeds a signed one.
  struct Case {
    const char* key;
    json value;
    bool stored;
  } cases[] = {
      {"text", "t", true},
      {"int", 3, true},
      {"real", 1.5, true},
      {"bool", true, true},
      {"texts", json::array({"a", "b"}), true},
      {"map", json::object({{"a", 1}}), false},
      {"numbers", json::array({1, 2}), false},
      {"null", nullptr, false},
      {"huge", json(std::numeric_limits<std::uint64_t>::max()), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(await(Prefs::write(c.key, c.value)), c.stored);
    // Opens the file afresh, so a refused value is shown to be missing on disk and not just
    // reported as refused.
    EXPECT_EQ(PrefsStore(Prefs::filePath()).contains(c.key), c.stored);
  }
  EXPECT_FALSE(await(Prefs::write("map2", std::map<std::string, int>{{"a", 1}})));
  EXPECT_EQ(Prefs::read<std::int64_t>("int"), 3);
}

TEST_F(PrefsTest, ValuesTheFileCannotHoldAreRefusedWithoutBreakingLaterWrites) {
  await(Prefs::init());
  // Neither 0xff nor 0xfe can occur in UTF-8, and the 0xc3 in the list below starts a character
  // that never ends. JSON has no way to write NaN or infinity either.
  EXPECT_FALSE(await(Prefs::write("bad_text", std::string("\xff\xfe"))));
  EXPECT_FALSE(await(Prefs::write("bad_list", std::vector<std::string>{"ok", "\xc3"})));
  EXPECT_FALSE(await(Prefs::write("nan", std::nan(""))));
  EXPECT_FALSE(await(Prefs::write("inf", HUGE_VAL)));
  // Keys are held to the same rule as texts.
  EXPECT_FALSE(await(Prefs::write(std::string("\xff"), 1)));
  // A refused value does not enter memory. If it did, later saves would fail too, because the file
  // is written as one document.
  EXPECT_EQ(Prefs::read<std::string>("bad_text"), std::nullopt);
  EXPECT_TRUE(await(Prefs::write("after", "fine")));
  restart();
  EXPECT_EQ(Prefs::read<std::string>("after"), "fine");
}

TEST_F(PrefsTest, WritesAreReadableAtOnceAndAllReachTheFile) {
  await(Prefs::init());
  std::vector<Task<bool>> writes;
  // The tasks are kept without awaiting them, so many writes are pending at once.
  for (int i = 0; i < 50; ++i) writes.push_back(Prefs::write("k" + std::to_string(i), i));
  // Memory has every value before any write has reached the file.
  EXPECT_EQ(Prefs::read<int>("k49"), 49);
  // Only the last write is awaited, yet all 50 values are then in the file: its completion covers
  // the writes made before it.
  EXPECT_TRUE(await(std::move(writes.back())));
  const auto file = fileContents();
  for (int i = 0; i < 50; ++i) EXPECT_EQ(file.at("k" + std::to_string(i)), i);
  for (auto& w : writes) {
    // A task that was moved from is no longer valid, and awaiting it again is not allowed.
    if (!w.valid()) continue;  // the one awaited above
    EXPECT_TRUE(await(std::move(w)));
  }
  // No temporary file is left beside the store.
  for (const auto& entry : fs::directory_iterator(AppDirs::support()))
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
}

TEST_F(PrefsTest, AFailedFileWriteIsReportedAndTheNextOneRecovers) {
  // A regular file where the store's directory should be makes every write fail.
  test::TempDir dir;
  const std::string blocker = dir.file("support");
  test::writeFile(blocker, "not a directory");
  // The store's directory would have to be the regular file written above, so it can be neither
  // created nor entered.
  PrefsStore store(blocker + "/" + Prefs::kFileName);
  // False here means the disk failed. The value itself was fine, which is why memory keeps it,
  // unlike a refused one.
  EXPECT_FALSE(await(store.set("k", std::string("v"))));
  EXPECT_TRUE(contains(entries, LogLevel::warning, "保存偏好设置失败"));
  ASSERT_NE(store.find("k"), nullptr);  // memory keeps the value

  fs::remove(blocker);
  // A save writes everything memory holds, so this one also brings "k" to disk, though its own
  // write failed. It creates the missing directory as well.
  EXPECT_TRUE(await(store.set("k2", std::string("v2"))));
  PrefsStore reopened(blocker + "/" + Prefs::kFileName);
  EXPECT_TRUE(reopened.contains("k"));
  EXPECT_TRUE(reopened.contains("k2"));
}

TEST_F(PrefsTest, AnUnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
  // The file is given up as a whole even if only one entry is bad: 1e400 is beyond a double's
  // range of about 1.8e308 and takes the valid accent with it. 64 brackets inside the outer object
  // make 65 levels. The garbage text states its length because its first byte is zero, which would
  // end a C string.
  struct Case {
    const char* name;
    std::string content;
  } cases[] = {
      {"truncated", R"({"pronunciation_accent": "uk", "full_scr)"},
      {"empty", ""},
      {"not an object", R"(["a", "b"])"},
      {"garbage", std::string("\x00\x01\x02\xff", 4)},
      {"nested one level deeper than allowed", R"({"x": )" + std::string(64, '[') + std::string(64, ']') + "}"},
      {"a real beyond the range of a double", R"({"pronunciation_accent": "uk", "walkman_ambient_volume": 1e400})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file(Prefs::kFileName);
    test::writeFile(path, c.content);
    const auto result = PrefsStore::load(path);
    EXPECT_TRUE(result.values.empty());
    ASSERT_TRUE(result.keptAsidePath.has_value());
    // The copy set aside holds the original bytes, so nothing the user had is lost.
    EXPECT_EQ(test::readFile(*result.keptAsidePath), c.content);
    // The file was moved, not copied, so the next save starts a new one at the old path.
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(result.warnings.size(), 1u);
    EXPECT_NE(result.warnings[0].find("已另存为"), std::string::npos);
  }
}

TEST_F(PrefsTest, ACorruptFileDoesNotStopTheStart) {
  fs::create_directories(AppDirs::support());
  test::writeFile(Prefs::filePath(), R"({"pronunciation_accent": "uk", "hidd)");
  await(Prefs::init());
  EXPECT_TRUE(Prefs::isOpen());
  // The default, not the "uk" that could still be read in the broken text: nothing is salvaged
  // from a damaged file.
  EXPECT_EQ(Prefs::pronunciationAccent(), "us");
  EXPECT_TRUE(contains(entries, LogLevel::warning, "已另存为"));
  // The store works normally after the damage, and this write creates a sound file.
  EXPECT_TRUE(await(Prefs::setPronunciationAccent("uk")));
  restart();
  EXPECT_EQ(Prefs::pronunciationAccent(), "uk");
  // Each matching name adds 1. The count stays at 1 after the restart because the new file loads
  // and is not set aside.
  int keptAside = 0;
  for (const auto& entry : fs::directory_iterator(AppDirs::support()))
    keptAside += entry.path().filename().string().starts_with(std::string(Prefs::kFileName) + ".corrupt-");
  EXPECT_EQ(keptAside, 1);
}

TEST_F(PrefsTest, EntriesOfUnknownTypeAreKeptUntypedAndTheRestLoads) {
  test::TempDir dir;
  const std::string path = dir.file(Prefs::kFileName);
  // Three entries do not fit the store's types: an object, a list that mixes a number with text,
  // and null.
  test::writeFile(path, R"({"a": "x", "b": {"nested": 1}, "c": [1, "two"], "d": null, "e": 4})");
  const auto result = PrefsStore::load(path);
  // Only "a" and "e" become typed values, and they keep the order of the file.
  ASSERT_EQ(result.values.size(), 2u);
  EXPECT_EQ(result.values[0].first, "a");
  EXPECT_EQ(std::get<std::int64_t>(result.values[1].second), 4);
  using Untyped = std::vector<std::pair<std::string, std::string>>;
  // The others are carried as compact JSON text, so their content survives the load although no
  // typed read can reach it.
  EXPECT_EQ(result.untyped, (Untyped{{"b", R"({"nested":1})"}, {"c", R"([1,"two"])"}, {"d", "null"}}));
  ASSERT_EQ(result.warnings.size(), 1u);  // one line for all of them
  EXPECT_NE(result.warnings[0].find("b, c, d"), std::string::npos);
  EXPECT_FALSE(result.keptAsidePath.has_value());
  PrefsStore store(path, result);
  // Entries without a type are invisible to contains() and keys().
  EXPECT_FALSE(store.contains("b"));
  EXPECT_EQ(store.keys(), (std::vector<std::string>{"a", "e"}));
}

TEST_F(PrefsTest, AccentToggles) {
  // Only a stored "uk" toggles to "us". An absent or unknown accent such as "fr" counts as not
  // British and goes to "uk".
  struct Case {
    std::optional<std::string> stored;
    std::string next;
  } cases[] = {{std::nullopt, "uk"}, {"us", "uk"}, {"uk", "us"}, {"fr", "uk"}};
  await(Prefs::init());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("absent"));
    if (c.stored) ASSERT_TRUE(await(Prefs::write(Prefs::kPronunciationAccent, *c.stored)));
    else ASSERT_TRUE(await(Prefs::remove(Prefs::kPronunciationAccent)));
    // The toggle returns the new accent; the stored value and the observable must agree with it at
    // once.
    EXPECT_EQ(await(Prefs::togglePronunciationAccent()), c.next);
    EXPECT_EQ(Prefs::pronunciationAccent(), c.next);
    EXPECT_EQ(Prefs::pronunciationAccentNotifier().get(), c.next);
  }
}

TEST_F(PrefsTest, FullScreenToggleStoresAndPublishes) {
  await(Prefs::init());
  std::vector<bool> heard;
  auto sub = Prefs::fullScreenNotifier().listen([&](bool v) { heard.push_back(v); });
  EXPECT_FALSE(await(Prefs::toggleFullScreen()));  // absent counts as on
  EXPECT_TRUE(await(Prefs::toggleFullScreen()));
  // The write still reports success. Only the observable stays silent, because its value did not
  // change.
  EXPECT_TRUE(await(Prefs::setFullScreen(true)));  // unchanged: no notification
  EXPECT_EQ(heard, (std::vector<bool>{false, true}));
  restart();
  EXPECT_TRUE(Prefs::isFullScreen());
  // The mode is really stored; the getter alone would also give true for an absent key.
  EXPECT_EQ(Prefs::read<bool>(Prefs::kFullScreenMode), true);
}

TEST_F(PrefsTest, ListSettersNotifyEvenForAnEqualList) {
  await(Prefs::init());
  int hiddenHeard = 0, shortcutHeard = 0;
  auto s1 = Prefs::hiddenBottomNavKeysNotifier().listen([&](const StringListRef&) { ++hiddenHeard; });
  auto s2 = Prefs::bottomNavShortcutKeysNotifier().listen([&](const StringListRef&) { ++shortcutHeard; });
  const std::vector<std::string> keys{"walkman", "search"};
  EXPECT_TRUE(await(Prefs::setHiddenBottomNavKeys(keys)));
  // Unlike the full-screen flag, a list is published at each call, even when its content is equal:
  // two calls, two notifications.
  EXPECT_TRUE(await(Prefs::setHiddenBottomNavKeys(keys)));
  EXPECT_TRUE(await(Prefs::setBottomNavShortcutKeys({"me"})));
  EXPECT_EQ(hiddenHeard, 2);
  EXPECT_EQ(shortcutHeard, 1);
  EXPECT_EQ(*Prefs::hiddenBottomNavKeysNotifier().get(), keys);
  restart();
  EXPECT_EQ(Prefs::hiddenBottomNavKeys(), keys);
  // After the restart the observable is filled from the file, without a setter being called.
  EXPECT_EQ(*Prefs::bottomNavShortcutKeysNotifier().get(), std::vector<std::string>{"me"});
}

TEST_F(PrefsTest, InitFillsTheObservablesFromTheFile) {
  await(Prefs::init());
  ASSERT_TRUE(await(Prefs::write(Prefs::kPronunciationAccent, "uk")));
  ASSERT_TRUE(await(Prefs::write(Prefs::kFullScreenMode, false)));
  ASSERT_TRUE(await(Prefs::write(Prefs::kHiddenBottomNavKeys, std::vector<std::string>{"x"})));
  ASSERT_TRUE(await(Prefs::setHideAiContent(true)));
  ASSERT_TRUE(await(Prefs::setHideK12Content(true)));
  // The observables live outside the store, so init() has to fill them again from the file.
  restart();
  EXPECT_EQ(Prefs::pronunciationAccentNotifier().get(), "uk");
  EXPECT_FALSE(Prefs::fullScreenNotifier().get());
  EXPECT_EQ(*Prefs::hiddenBottomNavKeysNotifier().get(), std::vector<std::string>{"x"});
  // This key was never written here, so init() must publish an empty list and not leave whatever
  // an earlier test published.
  EXPECT_TRUE(Prefs::bottomNavShortcutKeysNotifier().get()->empty());
  EXPECT_TRUE(Prefs::hideAiContent());
  EXPECT_EQ(Prefs::read<bool>(Prefs::kHideK12Content), true);
}

TEST_F(PrefsTest, AnOwnedKeyOfTheWrongTypeFallsBackToItsDefault) {
  await(Prefs::init());
  // A plain write does not check what type a key is meant to have, so text can land where a flag
  // belongs.
  ASSERT_TRUE(await(Prefs::write(Prefs::kFullScreenMode, "yes")));
  ASSERT_TRUE(await(Prefs::write(Prefs::kPronunciationAccent, 1)));
  ASSERT_TRUE(await(Prefs::write(Prefs::kHiddenBottomNavKeys, "tab")));
  restart();  // must not throw
  EXPECT_TRUE(Prefs::isFullScreen());
  EXPECT_EQ(Prefs::pronunciationAccent(), "us");
  EXPECT_TRUE(Prefs::hiddenBottomNavKeys().empty());
  // The fallback is reported in the log, so a setting that seems to reset itself can be traced.
  EXPECT_TRUE(contains(entries, LogLevel::warning, "设置类型不符"));
  // The wrong value is still in the store: only the named getters fall back, while a direct typed
  // read throws.
  EXPECT_THROW(Prefs::read<bool>(Prefs::kFullScreenMode), PrefsTypeError);
}

TEST_F(PrefsTest, LegacyFileIsMigratedOnceWithItsTypes) {
  // Scalars and lists of texts keep their types. Whatever else the file holds is stored as compact
  // JSON text, so [1, 2] becomes the text "[1,2]" and null becomes "null".
  writeLegacyFile(R"({"name": "小明", "count": 3, "ratio": 0.5, "on": true, "tags": ["a", "b"],
                      "scores": [1, 2], "nested": {"x": 1}, "nothing": null,
                      "pronunciation_accent": "uk"})");
  await(Prefs::init());
  EXPECT_EQ(Prefs::read<std::string>("name"), "小明");
  EXPECT_EQ(Prefs::read<std::int64_t>("count"), 3);
  EXPECT_EQ(Prefs::read<double>("ratio"), 0.5);
  EXPECT_EQ(Prefs::read<bool>("on"), true);
  EXPECT_EQ(Prefs::getStringList("tags"), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Prefs::read<std::string>("scores"), "[1,2]");
  EXPECT_EQ(Prefs::read<std::string>("nested"), R"({"x":1})");
  EXPECT_EQ(Prefs::read<std::string>("nothing"), "null");
  EXPECT_EQ(Prefs::read<bool>(Prefs::kLegacyMigrated), true);
  // The observables were filled before the migration; the migrated accent reaches them next start.
  EXPECT_EQ(Prefs::pronunciationAccent(), "uk");
  EXPECT_EQ(Prefs::pronunciationAccentNotifier().get(), "us");

  // Once marked, a changed legacy file is not read again.
  ASSERT_TRUE(await(Prefs::write("count", 10)));
  writeLegacyFile(R"({"count": 99, "late": "x"})");
  restart();
  EXPECT_EQ(Prefs::read<std::int64_t>("count"), 10);
  EXPECT_EQ(Prefs::read<std::string>("late"), std::nullopt);
  EXPECT_EQ(Prefs::pronunciationAccentNotifier().get(), "uk");
}

TEST_F(PrefsTest, LegacyFileThatIsNotJsonIsRetriedAtTheNextStart) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"truncated", R"({"count": 3,)"}, {"a real beyond a double", R"({"count": 3, "ratio": 1e400})"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the store before its directory is deleted, which also removes the marker and values
    // of the previous case.
    await(Prefs::closeForTesting());
    fs::remove_all(AppDirs::support());
    // Forgets earlier messages, so the error found below belongs to this case.
    entries.clear();
    writeLegacyFile(c.text);
    await(Prefs::init());
    // Without the marker the next start tries the migration again.
    EXPECT_EQ(Prefs::read<bool>(Prefs::kLegacyMigrated), std::nullopt);
    // The count stands before the damaged part, yet it is not taken: a file that fails to parse is
    // not imported in part.
    EXPECT_EQ(Prefs::read<std::int64_t>("count"), std::nullopt);
    EXPECT_TRUE(contains(entries, LogLevel::error, "迁移旧版设置失败"));

    // Repairing the legacy file is enough; the next start picks it up without further help.
    writeLegacyFile(R"({"count": 3})");
    restart();
    EXPECT_EQ(Prefs::read<std::int64_t>("count"), 3);
    EXPECT_EQ(Prefs::read<bool>(Prefs::kLegacyMigrated), true);
  }
}

TEST_F(PrefsTest, ALargeLegacyFileIsMigratedWhole) {
  // Every kind of entry many times over, and keys given twice: the last value counts.
  constexpr int kKeys = 6000;
  std::string text = "{";
  for (int i = 0; i < kKeys; ++i) {
    const std::string n = std::to_string(i);
    std::string value;
    // The remainder chooses the kind of entry, so each of the six kinds occurs 1000 times.
    switch (i % 6) {
      case 0: value = "\"t" + n + "\""; break;
      case 1: value = n; break;
      case 2: value = n + ".5"; break;
      // i % 6 == 3 leaves 3 or 9 modulo 12, which alternates the flag: k3 is true, k9 is false.
      case 3: value = i % 12 == 3 ? "true" : "false"; break;
      case 4: value = "[\"a" + n + "\", \"b\"]"; break;
      default: value = "{\"n\": " + n + R"(, "list": [1, null, {"z": [2, []], "y": {}}], "m": {"b": 1, "a": 2}})"; break;
    }
    text += (i ? ", \"k" : "\"k") + n + "\": " + value;
  }
  // k1 was a number and k5 an object. The repeats differ in type as well, so the last one must
  // replace both the value and its type.
  text += R"(, "k1": "last", "k5": [{"again": true}]})";
  writeLegacyFile(text);
  await(Prefs::init());
  ASSERT_EQ(Prefs::read<bool>(Prefs::kLegacyMigrated), true);
  EXPECT_FALSE(contains(entries, LogLevel::error, "迁移旧版设置失败"));

  // What the file holds after a restart, not only what memory holds.
  restart();
  for (int i = 0; i < kKeys; ++i) {
    const std::string n = std::to_string(i);
    const std::string key = "k" + n;
    SCOPED_TRACE(key);
    // The two keys given twice do not follow the pattern and are checked against their repeats.
    if (i == 1 || i == 5) {
      EXPECT_EQ(Prefs::read<std::string>(key), i == 1 ? "last" : R"([{"again":true}])");
      continue;
    }
    switch (i % 6) {
      case 0: EXPECT_EQ(Prefs::read<std::string>(key), "t" + n); break;
      case 1: EXPECT_EQ(Prefs::read<std::int64_t>(key), i); break;
      case 2: EXPECT_EQ(Prefs::read<double>(key), i + 0.5); break;
      case 3: EXPECT_EQ(Prefs::read<bool>(key), i % 12 == 3); break;
      case 4: EXPECT_EQ(Prefs::getStringList(key), (std::vector<std::string>{"a" + n, "b"})); break;
      // A nested object keeps the order of its keys.
      default:
        // "z" before "y" and "b" before "a": the stored text follows the legacy file, where sorted
        // keys would come out reversed.
        EXPECT_EQ(Prefs::read<std::string>(key), R"({"n":)" + n + R"(,"list":[1,null,{"z":[2,[]],"y":{}}],"m":{"b":1,"a":2}})");
        break;
    }
  }
  // The repeated k1 and k5 add no entries, so 6000 keys and the marker make 6001.
  EXPECT_EQ(PrefsStore(Prefs::filePath()).keys().size(), std::size_t{kKeys} + 1);  // and the marker
  // The file is the plain indented dump of its entries.
  const std::string file = test::readFile(Prefs::filePath());
  // nlohmann's default json sorts the keys of an object, so equal text also means that the file
  // lists its keys in sorted order, with k10 before k2.
  EXPECT_TRUE(file == fileContents().dump(2) + "\n");
}

TEST_F(PrefsTest, SetAllStoresEveryValueOrNone) {
  using Entries = std::vector<std::pair<std::string, PrefValue>>;
  // A batch is accepted or refused as a whole: one NaN or one key that is not UTF-8 also keeps the
  // valid entries out. A key given twice is a single entry, and an empty batch succeeds.
  const struct {
    const char* name;
    Entries entries;
    bool result;
    std::vector<std::string> stored;
  } cases[] = {
      {"all storable", {{"a", std::string("x")}, {"b", std::int64_t{2}}, {"c", std::vector<std::string>{"l"}}}, true,
       {"a", "b", "c"}},
      {"one refused", {{"a", std::string("x")}, {"bad", std::nan("")}, {"b", true}}, false, {}},
      {"a refused key", {{"a", 0.25}, {std::string("\xff"), std::int64_t{1}}}, false, {}},
      {"a key given twice", {{"a", std::int64_t{1}}, {"a", std::string("last")}}, true, {"a"}},
      {"all refused", {{"bad", std::string("\xc3")}}, false, {}},
      {"nothing", {}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string path = dir.file(Prefs::kFileName);
    {
      // The inner scope destroys this store before a second one reads the same path.
      PrefsStore store(path);
      auto written = store.setAll(c.entries);
      // Checked before the await: an accepted batch is in memory as soon as setAll() returns, and
      // a refused one never gets there.
      EXPECT_EQ(store.keys(), c.stored) << "readable before the write completes";
      EXPECT_EQ(await(std::move(written)), c.result);
    }
    // The new store knows only the file, so this compares what was saved.
    EXPECT_EQ(PrefsStore(path).keys(), c.stored);
  }
}

TEST_F(PrefsTest, LegacyFileMissingEmptyOrNotAnObjectOnlySetsTheMarker) {
  struct Case {
    const char* name;
    std::optional<std::string> content;
  } cases[] = {{"missing", std::nullopt}, {"empty", ""}, {"array", R"([1, 2])"}, {"number", "7"}};
  // The missing case comes first, while this test has not yet written a legacy file; placed later,
  // it could find one left by another case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    await(Prefs::closeForTesting());
    fs::remove_all(AppDirs::support());
    if (c.content) writeLegacyFile(*c.content);
    await(Prefs::init());
    // Having nothing to import counts as done, so later starts do not look again.
    EXPECT_EQ(Prefs::read<bool>(Prefs::kLegacyMigrated), true);
    EXPECT_EQ(PrefsStore(Prefs::filePath()).keys(), std::vector<std::string>{Prefs::kLegacyMigrated});
  }
  // The log is never cleared in the loop, so this covers the four cases together.
  EXPECT_FALSE(contains(entries, LogLevel::error, "迁移旧版设置失败"));
}

TEST_F(PrefsTest, LegacyMarkerIsNotKeptWhenTheMigratedValuesCannotBeSaved) {
  writeLegacyFile(R"({"count": 3})");
  // A directory in the store file's place: the store opens empty and nothing reaches disk.
  fs::create_directories(Prefs::filePath() + "/occupied");
  // The import can be read and fails only when it is saved, which is the step where a marker could
  // wrongly remain.
  await(Prefs::init());
  EXPECT_TRUE(Prefs::isOpen());
  EXPECT_TRUE(contains(entries, LogLevel::warning, "偏好设置路径是一个目录"));
  EXPECT_TRUE(contains(entries, LogLevel::error, "迁移旧版设置失败"));
  // A failed save normally leaves its value in memory. The marker must not stay even there, or the
  // migration would look finished.
  EXPECT_EQ(Prefs::read<bool>(Prefs::kLegacyMigrated), std::nullopt);
  EXPECT_TRUE(fs::exists(Prefs::filePath() + "/occupied"));  // left alone

  // Frees the path for a real file. The next start finds no marker and imports the legacy file
  // after all.
  fs::remove_all(Prefs::filePath());
  restart();
  EXPECT_EQ(Prefs::read<bool>(Prefs::kLegacyMigrated), true);
  EXPECT_EQ(Prefs::read<std::int64_t>("count"), 3);
}

}  // namespace
