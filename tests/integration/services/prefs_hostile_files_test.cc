// Settings files damaged or shaped by someone else never keep the app from starting, and entries the
// store cannot read survive its rewrites. Real files under the test process's temporary HOME.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/global.h"
#include "app/services/prefs.h"
#include "app/util/app_dirs.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
namespace fs = std::filesystem;

namespace {

std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string s;
  s.reserve(depth * (open.size() + close.size()) + inner.size());
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

const std::string kMillionArrays = nested(1'000'000, "[", "", "]");

// A file planted where the app looks: given bytes, a FIFO (opening it for reading would wait for a
// writer forever) or a sparse file larger than any settings file.
struct Hostile {
  const char* name;
  std::string bytes;
  enum { file, fifo, huge } kind = file;
};

const std::vector<Hostile>& hostileFiles() {
  static const std::vector<Hostile> cases = {
      {"one million nested arrays", kMillionArrays},
      {"deep value inside an object", R"({"pronunciation_accent": "uk", "x": )" + kMillionArrays + "}"},
      {"deep objects", nested(200'000, R"({"a":)", "1", "}")},
      {"fifo", "", Hostile::fifo},
      {"larger than any settings file", "", Hostile::huge},
  };
  return cases;
}

void plant(const std::string& path, const Hostile& h) {
  fs::create_directories(fs::path(path).parent_path());
  if (h.kind == Hostile::fifo) {
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    return;
  }
  test::writeFile(path, h.bytes);
  if (h.kind == Hostile::huge) fs::resize_file(path, std::uintmax_t{65} << 20);
}

class PrefsHostileFiles : public testing::Test {
 protected:
  void SetUp() override {
    // The store's own reports: a job of an earlier case in this process may still log as it ends.
    _logs = Global::logger().listen([this](const LogEntry& e) {
      if ((e.level == LogLevel::warning || e.level == LogLevel::error) && e.message.starts_with("[Prefs]"))
        reported.push_back(e);
    });
    freshInstall();
  }
  void TearDown() override { test::runUntilComplete(Prefs::closeForTesting()); }

  // A closed store and no files, as on a machine that never ran the app.
  void freshInstall() {
    test::runUntilComplete(Prefs::closeForTesting());
    fs::remove_all(AppDirs::support());
    reported.clear();
  }
  void start() { test::runUntilComplete(Prefs::init()); }
  void restart() {
    test::runUntilComplete(Prefs::closeForTesting());
    start();
  }

  // Exactly one warning, short, and no error.
  void expectOneShortWarning() {
    ASSERT_EQ(reported.size(), 1u) << reported.front().message.substr(0, 300);
    EXPECT_EQ(reported[0].level, LogLevel::warning);
    EXPECT_LT(reported[0].message.size() + reported[0].error.size(), 1024u);
  }

  // The one file kept aside beside `path`, with the planted bytes.
  static void expectKeptAside(const std::string& path, const Hostile& h) {
    std::vector<fs::path> aside;
    for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
      if (entry.path().filename().string().starts_with(fs::path(path).filename().string() + ".corrupt-"))
        aside.push_back(entry.path());
    ASSERT_EQ(aside.size(), 1u);
    if (h.kind == Hostile::fifo) {
      EXPECT_TRUE(fs::is_fifo(aside[0]));
    } else if (h.kind == Hostile::huge) {
      EXPECT_EQ(fs::file_size(aside[0]), std::uintmax_t{65} << 20);
    } else {
      EXPECT_TRUE(test::readFile(aside[0].string()) == h.bytes);  // not EXPECT_EQ: 2 MB in a failure
    }
  }

  std::vector<LogEntry> reported;

 private:
  engine::Subscription _logs;
};

TEST_F(PrefsHostileFiles, AStoreFileThatCannotBeReadSafelyIsKeptAsideAndTheAppStarts) {
  for (const auto& h : hostileFiles()) {
    SCOPED_TRACE(h.name);
    freshInstall();
    plant(Prefs::filePath(), h);
    start();
    EXPECT_TRUE(Prefs::isOpen());
    EXPECT_EQ(Prefs::pronunciationAccent(), "us");
    expectOneShortWarning();
    expectKeptAside(Prefs::filePath(), h);
    // The store goes on in a fresh file, and the next start reads it without a word.
    EXPECT_TRUE(test::runUntilComplete(Prefs::setPronunciationAccent("uk")));
    reported.clear();
    restart();
    EXPECT_EQ(Prefs::pronunciationAccent(), "uk");
    EXPECT_TRUE(reported.empty());
  }
}

TEST_F(PrefsHostileFiles, ALegacyFileThatCannotBeReadSafelyIsKeptAsideAndNotMigrated) {
  const std::string legacy = AppDirs::documents() + "/" + Prefs::kLegacyFileName;
  for (const auto& h : hostileFiles()) {
    SCOPED_TRACE(h.name);
    freshInstall();
    plant(legacy, h);
    start();
    EXPECT_TRUE(Prefs::isOpen());
    EXPECT_EQ(Prefs::read<std::string>(Prefs::kPronunciationAccent), std::nullopt);
    expectOneShortWarning();
    expectKeptAside(legacy, h);
    EXPECT_EQ(Prefs::read<bool>(Prefs::kLegacyMigrated), true);
    reported.clear();
    restart();
    EXPECT_TRUE(reported.empty());
  }
}

TEST_F(PrefsHostileFiles, ALegacyFileOfInvalidJsonIsRetriedWithAShortError) {
  // The parser's message quotes everything read so far: here a 2 MB unterminated text.
  const std::string legacy = AppDirs::documents() + "/" + Prefs::kLegacyFileName;
  const std::string bytes = R"({"name": ")" + std::string(2'000'000, 'x');
  plant(legacy, {"unterminated", bytes});
  start();
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].level, LogLevel::error);
  EXPECT_LT(reported[0].message.size() + reported[0].error.size(), 1024u);
  EXPECT_EQ(Prefs::read<bool>(Prefs::kLegacyMigrated), std::nullopt);
  EXPECT_TRUE(test::readFile(legacy) == bytes);  // left in place for the next try
}

TEST_F(PrefsHostileFiles, EntriesTheStoreCannotHoldSurviveItsRewrites) {
  using nlohmann::json;
  const json untyped = {
      {"nested", json::parse(R"({"a": [1, {"b": null}], "c": 1.5, "d": "text"})")},
      {"mixed_list", json::parse(R"([1, "two", [3]])")},
      {"nothing", nullptr},
      {"beyond_int64", json(18446744073709551615u)},
      {"as_deep_as_allowed", json::parse(nested(63, "[", "0", "]"))},
  };
  json file = untyped;
  file["pronunciation_accent"] = "uk";
  fs::create_directories(AppDirs::support());
  test::writeFile(Prefs::filePath(), file.dump());

  start();
  EXPECT_EQ(Prefs::pronunciationAccent(), "uk");
  EXPECT_EQ(Prefs::read<std::string>("nested"), std::nullopt);  // not readable as a setting
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_LT(reported[0].message.size(), 1024u);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first rewrite" : "after a restart");
    ASSERT_TRUE(test::runUntilComplete(Prefs::write("other", round)));
    const json written = json::parse(test::readFile(Prefs::filePath()));
    EXPECT_EQ(test::readFile(Prefs::filePath()), written.dump(2) + "\n") << "typed and untyped entries in one sorted dump";
    for (const auto& [key, value] : untyped.items()) {
      SCOPED_TRACE(key);
      ASSERT_TRUE(written.contains(key));
      EXPECT_EQ(written.at(key).dump(), value.dump());
    }
    EXPECT_EQ(written.at("other"), round);
    restart();
  }

  // A typed write takes the key over; a removal drops it.
  ASSERT_TRUE(test::runUntilComplete(Prefs::write("nested", "now a text")));
  ASSERT_TRUE(test::runUntilComplete(Prefs::remove("nothing")));
  restart();
  EXPECT_EQ(Prefs::read<std::string>("nested"), "now a text");
  const json written = json::parse(test::readFile(Prefs::filePath()));
  EXPECT_FALSE(written.contains("nothing"));
  EXPECT_TRUE(written.contains("mixed_list"));
}

}  // namespace
