// Reading the stored study configuration key by key (each stored kind and its fall-back), the text
// written back, and the logged-in user's configuration.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/study/study_config.h"

namespace vokra {
namespace {

using OrderedJson = nlohmann::ordered_json;

// Compared as text, so the order of the keys counts too. The pieces join into one line without
// spaces, as dump() writes it, and there is no walkman key because it has no default.
const char* const kDefaultsText =
    R"({"autoPlayWord":true,"autoPlaySentence":false,"showAnswersDirectly":true,"enableAllWrong":false,)"
    R"("autoJumpAfterCorrectCh2En":false,"autoJumpAfterCorrectEn2Ch":false,)"
    R"("autoJumpAfterCorrectChSentence2En":false,"autoJumpAfterCorrectEnSentence2Ch":false,)"
    R"("asrPassRule":"ONE","enableWordImage":true,"preferKeyboardInSpelling":false,)"
    R"("distractorStrategy":"RecentlyLearned","mixWithOthersForIos":false,"showWordDetailAfterCorrect":false,)"
    R"("minNewWordsPerDay":0,"batchSize":10,"meaningDisplayLimit":0})";

// Collects what is logged as an error while a test runs, so that a test can tell a silent
// fall-back from a reported failure.
class StudyConfigRead : public testing::Test {
 protected:
  void SetUp() override {
    _logs = Global::logger().listen([this](const LogEntry& e) {
      if (e.level == LogLevel::error) errors.push_back(e.message);
    });
  }
  // The logged-in user is global and would outlive the test. The test of the defaults relies on
  // nobody being logged in when it starts.
  void TearDown() override {
    Global::loggedInUser.reset();
    Global::currentUserId.reset();
  }

  std::vector<std::string> errors;

 private:
  // Declared after errors and therefore destroyed before it, while the list that the listener
  // writes to still exists.
  engine::Subscription _logs;
};

TEST_F(StudyConfigRead, EachKeyByTheKindOfItsStoredValue) {
  const struct {
    const char* key;
    // A batchSize number loses its fraction and is held to 1 to 500, so 12.9 gives 12 and -7.9
    // gives 1. A string, null or a number as large as 1e300 gives the default 10 instead, not the
    // nearest limit.
    OrderedJson stored;
    // For a switch, a string other than a spelling of true, such as "yes", reads as false even
    // where the default is true. A fractional number falls back to the default: 1.0 gives true for
    // autoPlayWord and false for autoPlaySentence. An asrPassRule of 75.0 likewise gives ONE,
    // although the integers 50 and 99 give HALF.
    std::optional<OrderedJson> read;  // none: the key is not written back
  } cases[] = {
      {"batchSize", 0, 1},
      {"batchSize", 1000, 500},
      {"batchSize", "20", 10},
      {"batchSize", 12.9, 12},
      {"batchSize", -7.9, 1},
      {"batchSize", nullptr, 10},
      {"batchSize", 1e300, 10},
      {"meaningDisplayLimit", -3, 0},
      {"meaningDisplayLimit", 150, 99},
      {"meaningDisplayLimit", 3, 3},
      {"minNewWordsPerDay", -5, -5},
      {"minNewWordsPerDay", "12", 0},
      {"asrPassRule", 49, "ONE"},
      {"asrPassRule", 50, "HALF"},
      {"asrPassRule", 99, "HALF"},
      {"asrPassRule", 100, "ALL"},
      {"asrPassRule", -100, "ONE"},
      {"asrPassRule", 75.0, "ONE"},
      {"asrPassRule", true, "ONE"},
      {"asrPassRule", "XYZ", "XYZ"},
      {"autoPlayWord", "TRUE", true},
      {"autoPlayWord", "yes", false},
      {"autoPlayWord", "1", true},
      {"autoPlayWord", 2, true},
      {"autoPlayWord", 0, false},
      {"autoPlayWord", 1.0, true},
      {"autoPlayWord", false, false},
      {"autoPlaySentence", "True", true},
      {"autoPlaySentence", 1.0, false},
      {"autoPlaySentence", OrderedJson::array({1}), false},
      {"enableAllWrong", nullptr, false},
      {"enableWordImage", "0", false},
      {"showWordDetailAfterCorrect", -1, true},
      {"distractorStrategy", 3, "RecentlyLearned"},
      {"distractorStrategy", "ShapeSimilar", "ShapeSimilar"},
      {"walkman", OrderedJson::array({1}), std::nullopt},
      {"walkman", "on", std::nullopt},
      {"walkman", OrderedJson{{"speed", 1.5}, {"loop", true}}, OrderedJson{{"speed", 1.5}, {"loop", true}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " " + c.stored.dump());
    const OrderedJson out = StudyConfig::fromJson(OrderedJson{{c.key, c.stored}}).toJson();
    if (c.read) {
      // Must stop the test here if the key is absent: out is const, and indexing a const nlohmann
      // object with a missing key is undefined.
      ASSERT_TRUE(out.contains(c.key));
      EXPECT_EQ(out[c.key], *c.read);
    } else {
      EXPECT_FALSE(out.contains(c.key));
    }
  }
  EXPECT_TRUE(errors.empty()) << "a wrong kind for one key is no error";
}

TEST_F(StudyConfigRead, DefaultsWithoutUserOrTextAndForUnreadableText) {
  EXPECT_EQ(StudyConfig::fromCurrentUser().toJson().dump(), kDefaultsText);
  EXPECT_EQ(StudyConfig{}.toJson().dump(), kDefaultsText);
  EXPECT_EQ(StudyConfig::fromText(std::nullopt), StudyConfig{});
  EXPECT_TRUE(errors.empty());

  // A synchronised row may hold anything: values nested past any reader's stack, numbers past a double.
  std::string deepWalkman = R"({"batchSize": 20, "walkman": )";
  // Each turn opens one object. The closing run has as many braces and one more for the
  // configuration itself, so the text is well formed and only its depth is too much.
  for (int i = 0; i < 100'000; ++i) deepWalkman += R"({"a":)";
  deepWalkman += "1" + std::string(100'000, '}') + "}";
  // Some texts are valid JSON but no object. Others hold a good batchSize or autoPlayWord before
  // the bad part, which shows that nothing read up to there is kept: the result is the plain
  // defaults.
  const std::string unreadable[] = {
      "not json {", "[1, 2]", "42", "\"text\"",
      deepWalkman,
      R"({"autoPlayWord": false, "x": )" + std::string(100'000, '[') + std::string(100'000, ']') + "}",
      R"({"batchSize": 1e400})",
  };
  for (const auto& text : unreadable) {
    SCOPED_TRACE(text.substr(0, 60));
    // Cleared for each text, so the count of one below belongs to this text alone.
    errors.clear();
    EXPECT_EQ(StudyConfig::fromText(text), StudyConfig{});
    ASSERT_EQ(errors.size(), 1u);
    // rfind from position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(errors[0].rfind("Failed to parse studyConfig: ", 0), 0u) << errors[0].substr(0, 200);
    EXPECT_GT(errors[0].size(), std::string("Failed to parse studyConfig: ").size());
    // Some of the texts are hundreds of thousands of characters long, so this bound shows that the
    // message does not carry the whole text into the log.
    EXPECT_LT(errors[0].size(), 1024u);
  }
}

TEST_F(StudyConfigRead, AWalkmanNestedAsDeepAsAllowedIsKept) {
  // The configuration object and 63 levels below it: the deepest text any reader takes.
  std::string inner = "1";
  for (int i = 0; i < 63; ++i) inner = R"({"a":)" + inner + "}";
  const StudyConfig c = StudyConfig::fromText(R"({"batchSize": 20, "walkman": )" + inner + "}");
  EXPECT_EQ(c.batchSize, 20);
  ASSERT_TRUE(c.walkman.has_value());
  // inner is built without spaces, just as dump() writes, so the two can be compared character by
  // character.
  EXPECT_EQ(c.walkman->dump(), inner);
  EXPECT_TRUE(errors.empty());
}

TEST_F(StudyConfigRead, TheLoggedInUsersTextAlwaysReadAfresh) {
  auto user = std::make_shared<User>(User{.id = "u1", .studyConfig = R"({"batchSize": 25, "autoPlayWord": false})"});
  Global::currentUserId = "u1";
  Global::loggedInUser = user;
  StudyConfig c = StudyConfig::fromCurrentUser();
  EXPECT_EQ(c.batchSize, 25);
  EXPECT_FALSE(c.autoPlayWord);

  // Only the user object is replaced and currentUserId stays "u1", so the configuration follows
  // loggedInUser and not the id.
  Global::loggedInUser = std::make_shared<User>(User{.id = "u2", .studyConfig = R"({"batchSize": 30})"});
  EXPECT_EQ(StudyConfig::fromCurrentUser().batchSize, 30);
  // A user without stored text gets the defaults, not the 30 of the user before.
  Global::loggedInUser = std::make_shared<User>(User{.id = "u3"});
  EXPECT_EQ(StudyConfig::fromCurrentUser(), StudyConfig{});
  EXPECT_TRUE(errors.empty());
}

TEST_F(StudyConfigRead, WritesOnlyTheKnownKeysInOrderAndClampsBatchSizeSetInMemory) {
  const StudyConfig read = StudyConfig::fromJson(
      OrderedJson::parse(R"({"legacyKey": 1, "walkman": {"b": 1, "a": 2}, "batchSize": 20, "asrPassRule": "ALL"})"));
  const std::string text = read.toJson().dump();
  EXPECT_EQ(text.find("legacyKey"), std::string::npos);
  // The fragment spans both neighbours of walkman, which fixes its place whatever the order of the
  // input. Inside it, b stays before a as it was read.
  EXPECT_NE(text.find(R"("showWordDetailAfterCorrect":false,"walkman":{"b":1,"a":2},"minNewWordsPerDay":0)"),
            std::string::npos)
      << text;
  EXPECT_EQ(StudyConfig::fromJson(OrderedJson::parse(text)), read) << "what is written reads back the same";

  const struct {
    std::int64_t batchSize;
    std::int64_t effective;
  } cases[] = {{0, 1}, {-3, 1}, {1, 1}, {500, 500}, {501, 500}, {37, 37}};
  for (const auto& c : cases) {
    StudyConfig set;
    // Setting the field goes past fromJson and its limits, so effectiveBatchSize has to apply them
    // itself.
    set.batchSize = c.batchSize;
    EXPECT_EQ(set.effectiveBatchSize(), c.effective) << c.batchSize;
  }
}

}  // namespace
}  // namespace vokra
