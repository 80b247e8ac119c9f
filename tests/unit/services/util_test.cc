/*
 * Checks the small helpers that turn ids, dates, table names, spellings, accents, titles and
 * manifest text into the forms the app works with, and the refresh of the content flags. Most
 * tests loop over a table of inputs and expected results. Util::installSources and
 * ContentConfig::installBackend set state that outlasts a test, so the sound fixture and the flags
 * test put empty ones back when they finish. Helpers that return a task are driven to their result
 * by runUntilComplete.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/global.h"
#include "app/util/app_clock.h"
#include "app/services/content_config.h"
#include "app/util/custom_convert.h"
#include "app/util/grapheme.h"
#include "app/api/config.h"
#include "app/services/util.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using nlohmann::json;

// Installs sound base address and accent preference for one test.
class UtilSoundTest : public testing::Test {
 protected:
  // Starts each test without an accent preference; a test that needs one calls install again,
  // which replaces both sources.
  void SetUp() override { install(std::nullopt); }
  void TearDown() override { Util::installSources({}); }
  // The first source gives the base address, the second the preferred accent. `accent` is captured
  // by value because the source is called long after this function has returned.
  void install(std::optional<std::string> accent) {
    Util::installSources({[] { return std::string("https://snd.example/"); }, [accent] { return accent; }});
  }
};

// Without dashes the version digit is at index 12 and the variant at 16, instead of 14 and 19. The
// variant's top two bits are 10, which leaves 8, 9, a and b.
TEST(UtilIds, UuidIsVersionFourWithoutDashes) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const std::string id = Util::uuid();
    // Has to stop the test on a wrong length, since fixed positions are read below.
    ASSERT_EQ(id.size(), 32u) << id;
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    EXPECT_EQ(id[12], '4') << id;                                    // version nibble
    EXPECT_NE(std::string("89ab").find(id[16]), std::string::npos) << id;  // RFC 4122 variant
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 50u);
}

// The date's own fields are used, without a change of zone: 23:59 local stays on the 5th. The year
// is padded to four digits and month and day to two, so the texts sort by date.
TEST(UtilIds, FormatDate) {
  EXPECT_EQ(Util::formatDate(DateTime::local(2024, 3, 5, 23, 59)), "20240305");
  EXPECT_EQ(Util::formatDate(DateTime::utc(999, 12, 1)), "09991201");
}

// ---------------------------------------------------------------------------------------------

class UtilFixJsonDates : public testing::Test {
 protected:
  // Collects warnings only, so the tests can tell a silent repair from a reported one.
  void SetUp() override {
    _sub = Global::logger().listen([this](const LogEntry& e) {
      if (e.level == LogLevel::warning) warnings.push_back(e.message);
    });
  }
  std::vector<std::string> warnings;

  // True for text that parses to a time close to the present, on either side. Some room is needed
  // because the clock moves on between the repair and this check.
  static bool isNow(const json& v) {
    if (!v.is_string()) return false;
    auto d = DateTime::tryParse(v.get<std::string>());
    return d && std::llabs(d->difference(AppClock::now()).count()) < 5'000'000;
  }

 private:
  // Held as a member so that listening lasts for the whole test.
  engine::Subscription _sub;
};

// Milliseconds become ISO text in local time, and a blank between date and time becomes a T. Text
// that is already ISO, an empty text, and values that are neither text nor whole numbers stay as
// they are.
TEST_F(UtilFixJsonDates, RewritesEachKindOfValue) {
  const int64_t ms = 1'709'600'000'123;  // 2024-03-05T01:06:40.123Z
  json row = {{"id", "x"}, {"createTime", ms}, {"updateTime", "2024-03-05 08:09:10"}};
  Util::fixJsonDates(row);
  EXPECT_EQ(row["createTime"], DateTime::fromMillisecondsSinceEpoch(ms).toIso8601String());
  // Parses the text back to show that the instant survives, milliseconds included, although the
  // text names no zone.
  EXPECT_EQ(DateTime::parse(row["createTime"].get<std::string>()).millisecondsSinceEpoch(), ms);
  // The last character is the 3 of .123; with a zone it would be a Z or part of an offset.
  EXPECT_EQ(row["createTime"].get<std::string>().back(), '3') << "local time, no zone designator";
  EXPECT_EQ(row["updateTime"], "2024-03-05T08:09:10");
  EXPECT_EQ(row["id"], "x");
  EXPECT_TRUE(warnings.empty());

  // An empty text is left alone, unlike a null or missing value, which the next test shows being
  // replaced.
  json kept = {{"createTime", "2024-03-05T08:09:10Z"}, {"updateTime", ""}};
  Util::fixJsonDates(kept);
  EXPECT_EQ(kept["createTime"], "2024-03-05T08:09:10Z");
  EXPECT_EQ(kept["updateTime"], "");

  json other = {{"createTime", true}, {"updateTime", 1.5}};
  Util::fixJsonDates(other);
  EXPECT_EQ(other["createTime"], true);
  EXPECT_EQ(other["updateTime"], 1.5);
}

// A null or absent stamp is filled in silently, the absent key being added to the object. A value
// that is there but can't be read is replaced as well, but with one warning each.
TEST_F(UtilFixJsonDates, MissingOrBadBecomesNow) {
  json row = {{"createTime", nullptr}};
  Util::fixJsonDates(row);
  EXPECT_TRUE(isNow(row["createTime"])) << row.dump();
  EXPECT_TRUE(isNow(row["updateTime"])) << row.dump();
  EXPECT_TRUE(warnings.empty());

  // The largest 64-bit integer is a valid JSON number but lies outside the range of a date, so it
  // takes the same path as unreadable text.
  json bad = {{"createTime", "yesterday noon"}, {"updateTime", std::numeric_limits<int64_t>::max()}};
  Util::fixJsonDates(bad);
  EXPECT_TRUE(isNow(bad["createTime"])) << bad.dump();
  EXPECT_TRUE(isNow(bad["updateTime"])) << bad.dump();
  ASSERT_EQ(warnings.size(), 2u);
  // Also fixes the order: createTime is handled before updateTime.
  EXPECT_EQ(warnings[0], "⚠️ 日期格式解析失败 (createTime): yesterday noon");
}

// Unlike fixJsonDates, the converter repairs nothing: what it can't read throws, with a different
// exception for bad text, for a number out of range and for a wrong JSON type.
TEST(UtilConverter, ReadsTextAndMillisecondsOnly) {
  EXPECT_EQ(CustomDateTimeConverter::fromJson(json("2024-03-05T08:09:10.000")), DateTime::local(2024, 3, 5, 8, 9, 10));
  EXPECT_EQ(CustomDateTimeConverter::fromJson(json(0)), DateTime::fromMillisecondsSinceEpoch(0));
  EXPECT_FALSE(CustomDateTimeConverter::fromJson(json(0)).isUtc());
  EXPECT_THROW(CustomDateTimeConverter::fromJson(json("05.03.2024")), FormatError);
  // Doesn't fit a signed 64-bit count, so it must be refused rather than wrap to a negative time.
  EXPECT_THROW(CustomDateTimeConverter::fromJson(json(UINT64_MAX)), std::out_of_range);
  // Written out instead of EXPECT_THROW because the message is checked too; it names both the type
  // and the value.
  try {
    CustomDateTimeConverter::fromJson(json(true));
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Unknown json type: boolean (true) for CustomDateTimeConverter");
  }
  EXPECT_THROW(CustomDateTimeConverter::fromJson(json::array({1})), std::invalid_argument);
  EXPECT_THROW(CustomDateTimeConverter::fromJson(json::object()), std::invalid_argument);
  // One millisecond and two microseconds give .001002, and a UTC time ends in Z.
  EXPECT_EQ(CustomDateTimeConverter::toJson(DateTime::utc(2024, 3, 5, 8, 9, 10, 1, 2)), "2024-03-05T08:09:10.001002Z");
}

// ---------------------------------------------------------------------------------------------

TEST(UtilTables, LocalToRemoteAndBack) {
  // Local names are plural and in camel case, remote ones singular with underscores. A local table
  // without a remote counterpart is an error, not passed through.
  EXPECT_EQ(Util::localTableNameToRemote("dakas"), "daka");
  EXPECT_EQ(Util::localTableNameToRemote("groupAndDictLinks"), "group_and_dict_link");
  EXPECT_EQ(Util::localTableNameToRemote("users"), "user");
  try {
    Util::localTableNameToRemote("localParams");
    FAIL();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "不支持的本地表名: localParams");
  }

  const auto& remote = Util::remoteTableNameToLocal();
  // The 27 synchronised tables plus two extra keys: "users", a second name for the user table, and
  // word_shortdesc_chinese, which maps to a marker instead of a table. Neither extra key would
  // survive the round trip below.
  EXPECT_EQ(remote.size(), 29u);
  EXPECT_EQ(remote.at("user"), "users");
  EXPECT_EQ(remote.at("users"), "users");
  EXPECT_EQ(remote.at("word_shortdesc_chinese"), "IGNORED");
  // Every synchronised remote table maps back to a local one that maps forward to it again.
  for (const auto& name : Util::supportedRemoteTableNames())
    EXPECT_EQ(Util::localTableNameToRemote(remote.at(name)), name);
}

// The order counts as well as the names: the list is alphabetical, and a new table has to be added
// here in its place.
TEST(UtilTables, SupportedRemoteTablesHeaderList) {
  const std::vector<std::string> expected = {
      "book_mark", "cigen", "cigen_word_link", "daka", "dict", "dict_group", "dict_word",
      "group_and_dict_link", "learning_dict", "learning_log", "learning_word", "mastered_word",
      "meaning_item", "pca_projection_config", "sentence", "user", "user_badge", "user_cow_dung_log",
      "user_oper", "user_pet_state", "user_study_daily_stat", "user_study_step", "user_wrong_word", "word",
      "word_core_image", "word_image", "word_phrase"};
  EXPECT_EQ(Util::supportedRemoteTableNames(), expected);
}

// ---------------------------------------------------------------------------------------------

TEST(UtilText, UniformSpellAndSoundFileNames) {
  // A spelling is lower-cased, its runs of white space become one blank, and characters such as ?
  // | : / are removed. The folder is the first letter if it is a to z, otherwise "other". So
  // "Ice-cream?" gives i/ice-cream, while a digit, an accented letter or an empty spelling goes to
  // other/.
  struct Case {
    const char* spell;
    const char* file;
  };
  const Case cases[] = {
      {"Ice-cream?", "i/ice-cream"},
      {"3D", "other/3d"},
      {"écrit", "other/écrit"},
      {"Élan", "other/élan"},
      {"  New\tYork \n City ", "n/new york city"},
      {"a|b<c>d:e#f!g/h\\i", "a/abcdefghi"},
      {"", "other/"},
  };
  for (const auto& c : cases) EXPECT_EQ(Util::getFileNameOfWordSound(c.spell), c.file) << c.spell;
  // Runs of any length shrink to one blank, not just pairs.
  EXPECT_EQ(Util::replaceDoubleSpace("a     b  c"), "a b c");
  EXPECT_EQ(Util::uniformString("\t a \r\n\r\n b  "), "a b");
}

// The uk file carries a suffix and the us file none. An accent passed in wins over the preference,
// which in turn wins over the default, us.
TEST_F(UtilSoundTest, WordSoundUrlByAccent) {
  EXPECT_EQ(Util::getWordSoundUrl("apple", "uk"), "https://snd.example/a/apple_uk.mp3");
  EXPECT_EQ(Util::getWordSoundUrl("apple", "us"), "https://snd.example/a/apple.mp3");
  EXPECT_EQ(Util::getWordSoundUrl("apple"), "https://snd.example/a/apple.mp3");  // no preference: us
  install("uk");
  EXPECT_EQ(Util::getWordSoundUrl("Apple"), "https://snd.example/a/apple_uk.mp3");
  EXPECT_EQ(Util::getWordSoundUrl("apple", "us"), "https://snd.example/a/apple.mp3");  // given wins

  // A local type with just this field is enough, so the function asks nothing else of the word.
  struct Word {
    std::optional<DateTime> updateTime;
  };
  const Word updated{DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000)};
  // The update time in milliseconds goes into the query, so a changed word gets a new address and
  // a cached sound is not used for it.
  EXPECT_EQ(Util::getWordSoundUrl("apple", std::string("us"), &updated),
            "https://snd.example/a/apple.mp3?v=1700000000000");
  // Without an update time the address stays bare, with no empty ?v= at its end.
  const Word never{};
  EXPECT_EQ(Util::getWordSoundUrl("apple", std::string("us"), &never), "https://snd.example/a/apple.mp3");
}

// The fallbacks leave out the address getWordSoundUrl tries first. For us that is apple.mp3, so
// _us and _uk remain; for uk it is apple_uk.mp3, so the plain file and then _us remain.
TEST_F(UtilSoundTest, FallbacksAndOtherSounds) {
  EXPECT_EQ(Util::getWordSoundFallbackUrls("apple"),
            (std::vector<std::string>{"https://snd.example/a/apple_us.mp3", "https://snd.example/a/apple_uk.mp3"}));
  install("uk");
  EXPECT_EQ(Util::getWordSoundFallbackUrls("apple"),
            (std::vector<std::string>{"https://snd.example/a/apple.mp3", "https://snd.example/a/apple_us.mp3"}));
  EXPECT_EQ(Util::getSentenceSoundUrl("s1"), "https://snd.example/sentence/s1.mp3");
  EXPECT_EQ(Util::getAiStoryCnSoundUrl("7"), "https://snd.example/ai_story/7_cn.mp3");
  EXPECT_EQ(Util::getAiStoryEnSoundUrl("7"), "https://snd.example/ai_story/7_en.mp3");
}

TEST(UtilSoundUnwired, TheActiveProfileGivesTheBaseAddress) {
  // With no sources installed the base address must come from Config instead of an empty function
  // being called.
  Util::installSources({});
  const std::string url = Util::getWordSoundUrl("apple", "us");
  // rfind with position 0 can only match at the start, so this tests for a prefix.
  EXPECT_EQ(url.rfind(Config::soundBaseUrl(), 0), 0u) << url;
  EXPECT_NE(url.find("apple"), std::string::npos);
}

// Looks for the preferred accent first, then the neutral `pronounce`, then the other accent. An
// empty text counts as missing. The label names the accent found and is empty for the neutral one,
// and the flag is true only when the other accent had to be used. With nothing found, the text is
// empty and the label is that of the preferred accent.
TEST_F(UtilSoundTest, PhoneticChoice) {
  struct Word {
    std::optional<std::string> americaPronounce, pronounce, britishPronounce;
  };
  struct Case {
    std::optional<std::string> accent;
    Word word;
    WordPronounce expected;
  };
  const Case cases[] = {
      {std::nullopt, {"æpl", "ap", "ɑpl"}, {"æpl", "美", false}},
      {"us", {"", "ap", "ɑpl"}, {"ap", "", false}},
      {"us", {std::nullopt, std::nullopt, "ɑpl"}, {"ɑpl", "英", true}},
      {"us", {}, {"", "美", false}},
      {"uk", {"æpl", "ap", "ɑpl"}, {"ɑpl", "英", false}},
      {"uk", {"æpl", "ap", ""}, {"ap", "", false}},
      {"uk", {"æpl", std::nullopt, std::nullopt}, {"æpl", "美", true}},
      {"uk", {}, {"", "英", false}},
  };
  for (const auto& c : cases) {
    install(c.accent);
    EXPECT_EQ(Util::getWordPronounceWithAccent(c.word), c.expected) << c.accent.value_or("-");
    // The short form must make the same choice and return only its phonetic text.
    EXPECT_EQ(Util::getWordDefaultPronounce(c.word), c.expected.phonetic);
  }
}

// Case is ignored for accented letters as well. A single character outside ASCII makes a text not
// English, while an empty text counts as English. Only a final ".dict" is cut off, so earlier dots
// stay and a bare "dict" is not touched.
TEST(UtilText, SmallRules) {
  EXPECT_TRUE(Util::equalsIgnoreCase("Apple", "aPPLE"));
  EXPECT_TRUE(Util::equalsIgnoreCase("ÉCOLE", "école"));
  EXPECT_FALSE(Util::equalsIgnoreCase("apple", "apples"));
  EXPECT_TRUE(Util::equalsIgnoreCase("A\xFF", "a\xFF")) << "broken bytes compare as replacement characters";

  EXPECT_TRUE(Util::isEnglish("Hello, world! 123"));
  EXPECT_TRUE(Util::isEnglish(""));
  for (const char* t : {"café", "苹果", "a😀", "naïve"}) EXPECT_FALSE(Util::isEnglish(t)) << t;

  EXPECT_EQ(Util::getShortName("cet4.dict"), "cet4");
  EXPECT_EQ(Util::getShortName("my.book.v2.dict"), "my.book.v2");
  EXPECT_EQ(Util::getShortName("cet4.txt"), "cet4.txt");
  EXPECT_EQ(Util::getShortName("dict"), "dict");
}

// The nickname is trimmed and used unless nothing is left of it; then the user name serves. The
// system user's name is shown as a fixed nickname instead. With no user or no names the result is
// empty.
TEST(UtilText, NickNameAndEditableDict) {
  struct User {
    std::optional<std::string> nickName, userName;
  };
  const User named{"  小明 ", "xm"};
  const User blankNick{"  ", "xm"};
  const User system{std::nullopt, "系统用户"};
  const User nothing{};
  // The type has to be spelled out, as it can't be deduced from nullptr.
  EXPECT_EQ(Util::getNickNameOfUser<User>(nullptr), "");
  EXPECT_EQ(Util::getNickNameOfUser(&named), "小明");
  EXPECT_EQ(Util::getNickNameOfUser(&blankNick), "xm");
  EXPECT_EQ(Util::getNickNameOfUser(&system), "嘟嘟");
  EXPECT_EQ(Util::getNickNameOfUser(&nothing), "");

  // The two named books are editable whatever the flag and owner say. For other books a true flag
  // is enough, and without a flag the owner decides: "15118" means no, "42" yes.
  EXPECT_TRUE(Util::isEditableDict(std::nullopt, "生词本", "15118"));
  EXPECT_TRUE(Util::isEditableDict(false, "已掌握", std::nullopt));
  EXPECT_FALSE(Util::isEditableDict(std::nullopt, "CET-4", "15118"));
  EXPECT_FALSE(Util::isEditableDict(false, "CET-4", std::nullopt));
  EXPECT_TRUE(Util::isEditableDict(true, "CET-4", "15118"));
  EXPECT_TRUE(Util::isEditableDict(std::nullopt, "我的书", "42"));
}

// ---------------------------------------------------------------------------------------------

TEST(UtilGraphemes, ClustersAsPerceived) {
  struct Case {
    const char* text;
    std::vector<std::string> clusters;
  };
  const Case cases[] = {
      {"ab", {"a", "b"}},
      {"e\u0301x", {"e\u0301", "x"}},                                      // combining accent
      {"\r\n\n", {"\r\n", "\n"}},                                          // CR LF stays together
      {"\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8", {"\U0001F1E8\U0001F1F3", "\U0001F1FA\U0001F1F8"}},  // two flags
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467!", {"\U0001F468\u200D\U0001F469\u200D\U0001F467", "!"}},
      {"\U0001F44D\U0001F3FDa", {"\U0001F44D\U0001F3FD", "a"}},             // skin tone
      {"\u2764\uFE0F", {"\u2764\uFE0F"}},                                  // variation selector
      {"\u1100\u1161\u11A8\uD55C", {"\u1100\u1161\u11A8", "\uD55C"}},      // jamo syllable, precomposed
      {"\u0915\u093F", {"\u0915\u093F"}},                                  // Devanagari vowel sign
      {"a\u200Db", {"a\u200D", "b"}},                                      // ZWJ joins only pictographs
      {"中文", {"中", "文"}},
  };
  for (const auto& c : cases) EXPECT_EQ(splitGraphemes(c.text), c.clusters) << c.text;
  EXPECT_TRUE(splitGraphemes("").empty());
  // A byte that is not valid UTF-8 becomes a replacement character of its own, so the text before
  // it is kept.
  EXPECT_EQ(splitGraphemes("a\xFF"), (std::vector<std::string>{"a", "\uFFFD"}));
}

// Leading blanks, quotes, brackets and dashes are skipped, and the first whole cluster after them
// is upper-cased. Text that is only punctuation gives its first character, while blank, empty or
// absent text gives "U".
TEST(UtilText, GetInitial) {
  struct Case {
    std::optional<std::string> text;
    const char* expected;
  };
  const Case cases[] = {
      {"《哈利·波特》", "哈"},
      {"“apple”", "A"},
      {"  'quote' ", "Q"},
      {"【重要】通知", "重"},
      {"- x", "X"},
      {"《\u3000书》", "书"},                          // an ideographic space is trimmed away
      {"e\u0301cole", "E\u0301"},                     // the whole cluster, upper-cased
      {"\U0001F44D\U0001F3FDgood", "\U0001F44D\U0001F3FD"},
      {"……", "…"},                                    // only punctuation: the first character
      {"", "U"},
      {"   \t", "U"},
      {std::nullopt, "U"},
  };
  for (const auto& c : cases) {
    std::optional<std::string_view> arg;
    // The view points into the case's own string, which outlives the call.
    if (c.text) arg = *c.text;
    EXPECT_EQ(Util::getInitial(arg), c.expected) << c.text.value_or("<null>");
  }
  // The second argument takes the place of the default "U".
  EXPECT_EQ(Util::getInitial("", "?"), "?");
}

// ---------------------------------------------------------------------------------------------

TEST(UtilManifest, ParsesTheChangesList) {
  // Reading starts at "changes:" and stops at the next key, so items under notes and after build
  // are left out. Blank lines and comments between items don't end the list. Matching quotes are
  // removed and unmatched ones kept, items without text are dropped, and a carriage return at the
  // end is cut off.
  const std::string manifest =
      "name: vokra\n"
      "version: 1.0.0+7\n"
      "notes:\n"
      "  - not this one\n"
      "changes:\n"
      "  - \"修复了同步问题\"\n"
      "\n"
      "  # a comment between items\n"
      "  -   'Single quoted'\n"
      "  - plain item\r\n"
      "  -\n"
      "  - \"\"\n"
      "  - \"unbalanced'\n"
      "build: 7\n"
      "  - after the end\n";
  EXPECT_EQ(Util::parseChangesFromManifest(manifest),
            (std::vector<std::string>{"修复了同步问题", "Single quoted", "plain item", "\"unbalanced'"}));
  EXPECT_TRUE(Util::parseChangesFromManifest("name: x\n").empty());
  // The key itself may be indented and have a blank before its colon, and a tab serves as an
  // item's indentation.
  EXPECT_EQ(Util::parseChangesFromManifest("  changes :\n\t- tab indented\n"), (std::vector<std::string>{"tab indented"}));
  // An item needs its indentation: a dash at the line's start is another key's line and ends the list.
  EXPECT_EQ(Util::parseChangesFromManifest("changes:\n  - one\n- top level\n  - after it\n"),
            (std::vector<std::string>{"one"}));
}

TEST(UtilManifest, AppChangesFromFile) {
  test::TempDir dir;
  test::writeFile(dir.file("m.yaml"), "changes:\n  - one\n  - two\n");
  EXPECT_EQ(test::runUntilComplete(Util::getAppChanges(dir.file("m.yaml"))), (std::vector<std::string>{"one", "two"}));
  // A missing file gives an empty list, not an exception.
  EXPECT_TRUE(test::runUntilComplete(Util::getAppChanges(dir.file("missing.yaml"))).empty());
}

// ---------------------------------------------------------------------------------------------

struct FlagsLog {
  // Flags in the order they were stored, as text such as "k12=1"; a flag that was never stored
  // leaves no entry.
  std::vector<std::string> calls;
};

engine::Task<std::optional<bool>> answer(std::optional<bool> v) { co_return v; }
// The co_return is never reached, but it makes this a coroutine. The exception is therefore kept
// in the task and comes out where that is awaited, like a request that fails on its way.
engine::Task<std::optional<bool>> failing() {
  throw std::runtime_error("offline");
  co_return std::nullopt;
}

// The two flags are fetched independently. A failing client check costs the first flag but not the
// second, and a failing fetch costs only its own. refresh never passes a failure on, and a missing
// value is not stored, so it can't overwrite a known one.
TEST(UtilContentConfig, RefreshStoresWhatArrivesAndSurvivesFailures) {
  struct Case {
    const char* name;
    bool clientFails;
    int k12;  // 0 fails, 1 true, 2 no value
    int ai;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"both arrive", false, 1, 1, {"k12=1", "ai=1"}},
      {"no value is not stored", false, 2, 1, {"ai=1"}},
      {"first fails, second still runs", false, 0, 1, {"ai=1"}},
      {"client fails, second still runs", true, 1, 1, {"ai=1"}},
      {"second fails", false, 1, 0, {"k12=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Shared with the installed callbacks, which stay in place after this pass of the loop has
    // ended.
    auto log = std::make_shared<FlagsLog>();
    // Turns a mode into a fetch function. The mode is copied into it, since it is called only
    // later, during refresh.
    auto fetch = [](int mode) {
      return [mode]() { return mode == 0 ? failing() : answer(mode == 1 ? std::optional<bool>(true) : std::nullopt); };
    };
    ContentConfig::installBackend({
        [fails = c.clientFails] {
          if (fails) throw std::runtime_error("no client");
        },
        fetch(c.k12),
        fetch(c.ai),
        [log](bool v) { log->calls.push_back("k12=" + std::to_string(v)); },
        [log](bool v) { log->calls.push_back("ai=" + std::to_string(v)); },
    });
    EXPECT_NO_THROW(test::runUntilComplete(ContentConfig::refresh()));
    EXPECT_EQ(log->calls, c.expected);
  }
  // Removes the callbacks of the last case. refresh must also cope with a backend that has none,
  // and the AI feature then counts as visible.
  ContentConfig::installBackend({});
  EXPECT_NO_THROW(test::runUntilComplete(ContentConfig::refresh()));
  EXPECT_TRUE(ContentConfig::isAiFeatureVisible());
}

}  // namespace
}  // namespace vokra
