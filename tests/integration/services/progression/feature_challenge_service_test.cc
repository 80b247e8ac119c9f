// The daily feature question on real preferences and a real database file: which tip a day gets, what
// a right and a wrong answer store, the one-fruit reward through the ledger, the answer history and its
// corrupt entries, and a question day that turns at midnight.

#include "app/services/progression/feature_challenge_service.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/services/prefs.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/progression/finish_hooks.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/prefs_home.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Service = FeatureChallengeService;

// Takes the offset from the real clock, so a call replaces an earlier shift instead of adding to
// it. The app clock keeps running from the given moment, which is why tests compare times to the
// minute at most.
void setChallengeClock(const DateTime& at) {
  AppClock::setOffsetForTesting(std::chrono::microseconds(at.microsecondsSinceEpoch() -
                                                          DateTime::now().microsecondsSinceEpoch()));
}

class FeatureChallengeServiceTest : public test::DaoFileTest {
 protected:
  // The user starts with 7 fruits, so one reward leaves 8. The user row is read back so that
  // `user` matches what is stored, and the clock is set to a fixed morning from which the expected
  // dates follow.
  void SetUp() override {
    DaoFileTest::SetUp();
    db->users().insert(User{.id = "F", .userName = "F", .wordsPerDay = 20, .cowDung = 7});
    user = std::make_shared<User>(*db->users().selectFirst(R"(WHERE "id" = 'F')"));
    setChallengeClock(DateTime::local(2025, 3, 5, 10));
  }
  // The clock offset and the finish hook are static. The hook is cleared after every test,
  // although a single test installs it, so that it cannot reach into the next one.
  void TearDown() override {
    AppClock::setOffsetForTesting({});
    FinishHooks::hasAnsweredChallengeToday = nullptr;
    DaoFileTest::TearDown();
  }

  Service& service() { return _service; }
  // Runs the asynchronous answer to its end, so the preferences and the ledger can be checked
  // right after the call.
  ChallengeResult answer(const std::string& id, int index) { return runUntilComplete(_service.submitAnswer(id, index)); }
  // Reads the preference directly and not through the service, so the tests see what was really
  // stored under the key.
  std::optional<std::string> text(const char* key) { return Prefs::read<std::string>(key); }
  std::optional<std::vector<std::string>> list(const char* key) { return Prefs::read<std::vector<std::string>>(key); }
  // Each entry reads "user reason delta balance-after", in the order the rows were written.
  std::vector<std::string> ledgerRows() {
    std::vector<std::string> out;
    for (const auto& r : db->userCowDungLogs().select(R"(ORDER BY "rowid")"))
      out.push_back(r.userId + " " + r.reason + " " + std::to_string(r.delta) + " " + std::to_string(r.cowDung));
    return out;
  }

  test::PrefsHome prefsHome;
  CurrencyLedger ledger{[] { return MyDatabase::instance(); }};
  std::shared_ptr<User> user;
  // Built together with the fixture, when `user` is still empty. That works because the lambda
  // reads the member at call time, after SetUp has filled it. Declared after the ledger it points
  // to, so it is destroyed first.
  Service _service{{.currentUser = [this] { return user; }, .ledger = &ledger}};
};

TEST_F(FeatureChallengeServiceTest, NothingStoredAsksTheFirstTipAndStoresTheDay) {
  EXPECT_EQ(service().getTodayChallenge().id, "tip_ai_assistant");
  // Asking for the tip is what stores the day and the id; no answer has been given yet, so nothing
  // counts as answered or unlocked.
  EXPECT_EQ(text(Service::kTodayAssignedDate), "2025-03-05");
  EXPECT_EQ(text(Service::kTodayId), "tip_ai_assistant");
  EXPECT_FALSE(service().hasAnsweredToday());
  EXPECT_TRUE(service().getUnlockedIds().empty());
}

TEST_F(FeatureChallengeServiceTest, ARightAnswerKeepsTheDaysTipAndTheNextDayMovesOn) {
  ASSERT_EQ(service().getTodayChallenge().id, "tip_ai_assistant");
  ASSERT_TRUE(answer("tip_ai_assistant", 0).isCorrect);
  EXPECT_TRUE(service().hasAnsweredToday());
  // The tip is unlocked by now, yet the stored assignment for the day wins over picking the next
  // locked one.
  EXPECT_EQ(service().getTodayChallenge().id, "tip_ai_assistant") << "the same day";
  // Adding a full day to the app clock moves the date from the 5th to the 6th and stays at about
  // ten in the morning, far from midnight.
  setChallengeClock(AppClock::now().add(std::chrono::hours(24)));
  EXPECT_FALSE(service().hasAnsweredToday());
  EXPECT_EQ(service().getTodayChallenge().id, "tip_voice_asr");
  EXPECT_EQ(text(Service::kTodayAssignedDate), "2025-03-06");
  // no answer on the 6th: the 7th asks the same tip
  setChallengeClock(AppClock::now().add(std::chrono::hours(24)));
  EXPECT_EQ(service().getTodayChallenge().id, "tip_voice_asr");
  // The date is stored anew even though the tip stays the same.
  EXPECT_EQ(text(Service::kTodayAssignedDate), "2025-03-07");
}

TEST_F(FeatureChallengeServiceTest, AStoredIdNoLongerInTheCatalogueIsReplaced) {
  // The stored date is the current one, so the assignment would be kept if its id were still found
  // in the catalogue.
  runUntilComplete(Prefs::write(Service::kTodayAssignedDate, std::string("2025-03-05")));
  runUntilComplete(Prefs::write(Service::kTodayId, std::string("tip_retired")));
  EXPECT_EQ(service().getTodayChallenge().id, "tip_ai_assistant");
  EXPECT_EQ(text(Service::kTodayId), "tip_ai_assistant");
}

TEST_F(FeatureChallengeServiceTest, WithEveryTipUnlockedTheDayOfTheYearPicks) {
  std::vector<std::string> all;
  for (const auto& c : featureChallenges) all.emplace_back(c.id);
  // With nothing left to unlock, the service cannot take the first locked tip and has to choose by
  // date.
  runUntilComplete(Prefs::write(Service::kUnlockedIds, all));
  struct Case {
    int month, day, hour;
    std::size_t row;
  };
  // The row is the day of the year, counted from 0, modulo the 43 tips: 13 February is day 31 + 12
  // = 43 and wraps to row 0, the 14th gives row 1. The hours vary to show that the calendar date
  // decides; 2 January at 00:05 is already day 1.
  for (const auto& c : {Case{1, 1, 12, 0}, Case{1, 2, 0, 1}, Case{2, 13, 23, 0}, Case{2, 14, 9, 1}, Case{7, 1, 8, 9}}) {
    SCOPED_TRACE(std::to_string(c.month) + "-" + std::to_string(c.day));
    setChallengeClock(DateTime::local(2025, c.month, c.day, c.hour, 5));
    EXPECT_EQ(service().getTodayChallenge().id, featureChallenges[c.row].id);  // 1 July 2025 is day 181 = 4·43 + 9
  }
}

TEST_F(FeatureChallengeServiceTest, AWrongAnswerOrAnUnknownTipStoresNothing) {
  // Fills all five keys with the state of the day before, so that a write to any of them would
  // show up in the comparison.
  runUntilComplete(Prefs::write(Service::kTodayAssignedDate, std::string("2025-03-04")));
  runUntilComplete(Prefs::write(Service::kTodayId, std::string("tip_voice_asr")));
  runUntilComplete(Prefs::write(Service::kUnlockedIds, std::vector<std::string>{"tip_ai_assistant"}));
  runUntilComplete(Prefs::write(Service::kLastAnswerDate, std::string("2025-03-04")));
  runUntilComplete(Prefs::write(Service::kAnswerHistory, std::vector<std::string>{"{}"}));
  // Takes the five stored values as one tuple, which lets a single comparison cover them all.
  const auto snapshot = [this] {
    return std::tuple{text(Service::kTodayAssignedDate), text(Service::kTodayId), list(Service::kUnlockedIds),
                      text(Service::kLastAnswerDate), list(Service::kAnswerHistory)};
  };
  const auto before = snapshot();

  const auto wrong = answer("tip_voice_asr", 0);
  EXPECT_FALSE(wrong.isCorrect);
  EXPECT_EQ(wrong.fruits, 0);
  // A wrong answer comes back without a text, whereas an unknown tip carries a message saying that
  // the question does not exist.
  EXPECT_EQ(wrong.message, "");
  const auto unknown = answer("tip_missing", 0);
  EXPECT_FALSE(unknown.isCorrect);
  EXPECT_EQ(unknown.message, "题目不存在");

  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(ledgerRows().empty());
}

TEST_F(FeatureChallengeServiceTest, ARightAnswerPaysOneFruitAndRecordsTheHistory) {
  const auto r = answer("tip_ai_assistant", 0);
  EXPECT_TRUE(r.isCorrect);
  EXPECT_EQ(r.fruits, 1);
  EXPECT_EQ(r.message, featureChallenges[0].explanation);
  // The reason contains the title of the tip, and the balance goes from 7 to 8.
  EXPECT_EQ(ledgerRows(), std::vector<std::string>{"F 完成功能秘籍挑战「单词详情页 AI 助教」 1 8"});
  EXPECT_EQ(db->users().selectFirst(R"(WHERE "id" = 'F')")->cowDung, 8);
  EXPECT_EQ(list(Service::kUnlockedIds), std::vector<std::string>{"tip_ai_assistant"});
  EXPECT_EQ(text(Service::kLastAnswerDate), "2025-03-05");

  const auto stored = list(Service::kAnswerHistory);
  ASSERT_TRUE(stored && stored->size() == 1);
  // The JSON object hands out its keys in alphabetical order, whatever order they were written in,
  // so the list below checks the complete set of fields and not their order in the text.
  const auto j = nlohmann::json::parse(stored->front());
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"answerTime", "challengeId", "fruitEarned", "question", "title"}));
  // The first 16 characters end at the minutes; the seconds are left out because the app clock
  // keeps running.
  EXPECT_EQ(j["answerTime"].get<std::string>().substr(0, 16), "2025-03-05T10:00");
  EXPECT_EQ(j["answerTime"].get<std::string>().find_first_of("Z+"), std::string::npos) << "local, no zone";
  EXPECT_EQ(j["fruitEarned"], 1);
  EXPECT_EQ(j["question"], featureChallenges[0].question);

  // Only the service is asked twice on a day (the screens refuse): paid twice, unlocked once.
  answer("tip_ai_assistant", 0);
  // The second answer adds a ledger row and a history entry but no second unlocked id.
  EXPECT_EQ(ledgerRows().size(), 2u);
  EXPECT_EQ(list(Service::kUnlockedIds), std::vector<std::string>{"tip_ai_assistant"});
  const auto history = service().getAnswerHistory();
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].challengeId, "tip_ai_assistant");
  EXPECT_EQ(history[0].title, "单词详情页 AI 助教");
}

TEST_F(FeatureChallengeServiceTest, WithoutAUserNothingIsPaidButTheAnswerIsKept) {
  user.reset();
  EXPECT_TRUE(answer("tip_ai_assistant", 0).isCorrect);
  EXPECT_TRUE(ledgerRows().empty());
  EXPECT_EQ(list(Service::kUnlockedIds), std::vector<std::string>{"tip_ai_assistant"});
  ASSERT_EQ(service().getAnswerHistory().size(), 1u);
  // The history records the fruit of the answer even though no ledger row was written.
  EXPECT_EQ(service().getAnswerHistory()[0].fruitEarned, 1);
  EXPECT_TRUE(service().hasAnsweredToday());
}

TEST_F(FeatureChallengeServiceTest, AFailedPaymentIsLoggedAndTheAnswerStillCounts) {
  // The service does find a user here, unlike in the test before, so the payment is attempted and
  // fails in the ledger.
  user = std::make_shared<User>(User{.id = "nobody"});  // not in the database: the ledger refuses
  // Only the payment's warnings: a request an earlier case left running may still warn in this process.
  std::vector<std::string> warnings;
  auto sub = appLogger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::warning && e.message.find("智慧果") != std::string::npos) warnings.push_back(e.message);
  });
  const auto r = answer("tip_ai_assistant", 0);
  EXPECT_TRUE(r.isCorrect);
  // The result still names one fruit: the failed payment shows in the log and in the empty ledger,
  // not in what the caller gets.
  EXPECT_EQ(r.fruits, 1);
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
  EXPECT_EQ(warnings[0].rfind("发放智慧果奖励失败: ", 0), 0u) << warnings[0];
  EXPECT_TRUE(ledgerRows().empty());
  EXPECT_EQ(service().getAnswerHistory().size(), 1u);
}

TEST_F(FeatureChallengeServiceTest, TheQuestionDayTurnsAtMidnightNotAtTheBusinessDay) {
  // Ten minutes before midnight, so the answer belongs to the 5th.
  setChallengeClock(DateTime::local(2025, 3, 5, 23, 50));
  ASSERT_EQ(service().getTodayChallenge().id, "tip_ai_assistant");
  answer("tip_ai_assistant", 0);
  Service::installFinishHook();
  EXPECT_TRUE(FinishHooks::hasAnsweredChallengeToday());

  setChallengeClock(DateTime::local(2025, 3, 6, 0, 30));
  // At 00:30 the business day is still the 5th. If the question day followed it, the answer from
  // 23:50 would still count; service and hook both have to go by the calendar date.
  EXPECT_EQ(AppClock::today(), DateTime::local(2025, 3, 5)) << "the business day has not turned";
  EXPECT_FALSE(service().hasAnsweredToday());
  EXPECT_FALSE(FinishHooks::hasAnsweredChallengeToday());
  EXPECT_EQ(service().getTodayChallenge().id, "tip_voice_asr");
  EXPECT_EQ(text(Service::kTodayAssignedDate), "2025-03-06");
}

TEST_F(FeatureChallengeServiceTest, ACorruptHistoryEntryIsSkippedAndDroppedByTheNextAnswer) {
  const std::string good =
      R"({"challengeId":"tip_voice_asr","title":"语音直接答题","question":"q","answerTime":"2025-03-04T08:07:09.000","fruitEarned":1})";
  // Besides the good entry there is text that is no JSON, an object with a number as its id, and
  // an array. They are skipped one by one, so a bad entry in front does not hide the good one.
  runUntilComplete(Prefs::write(Service::kAnswerHistory,
                                std::vector<std::string>{"not json", good, R"({"challengeId":5})", "[1]"}));
  auto history = service().getAnswerHistory();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].challengeId, "tip_voice_asr");
  EXPECT_EQ(history[0].answerTime, DateTime::local(2025, 3, 4, 8, 7, 9));

  answer("tip_ai_assistant", 0);
  const auto stored = list(Service::kAnswerHistory);
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  // The new answer goes to the front, so the history reads newest first.
  EXPECT_EQ(nlohmann::json::parse(stored->at(0))["challengeId"], "tip_ai_assistant");
  EXPECT_EQ(stored->at(1), good) << "readable entries are kept as they were";
}

TEST(ChallengeHistoryItemJson, MissingValuesTakeDefaultsAndWrongTypesAreUnreadable) {
  const auto now = DateTime::local(2025, 3, 5, 10);
  struct Case {
    const char* name;
    const char* json;
    bool readable;
    const char* title;
    // Empty in the unreadable rows, which never get as far as comparing it.
    std::optional<DateTime> time;
    std::int64_t fruit;
  };
  // An absent title becomes an empty text, an absent or unparsable time becomes the passed `now`,
  // and an absent fruit count becomes 1. A value of the wrong type makes the entire item
  // unreadable: the text "yesterday" is tolerated as a time, the number 3 is not.
  const Case cases[] = {
      {"empty object", "{}", true, "", now, 1},
      {"all given", R"({"title":"t","answerTime":"2025-01-02T03:04:05","fruitEarned":2})", true, "t",
       DateTime::local(2025, 1, 2, 3, 4, 5), 2},
      {"unparsable time", R"({"answerTime":"yesterday"})", true, "", now, 1},
      {"title a number", R"({"title":3})", false, "", std::nullopt, 0},
      {"time a number", R"({"answerTime":3})", false, "", std::nullopt, 0},
      {"fruit a text", R"({"fruitEarned":"1"})", false, "", std::nullopt, 0},
      {"not an object", R"(["x"])", false, "", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto item = ChallengeHistoryItem::fromJson(nlohmann::json::parse(c.json), now);
    ASSERT_EQ(item.has_value(), c.readable);
    // For an unreadable row the empty result is the whole expectation, and there is no item to
    // look into.
    if (!item) continue;
    EXPECT_EQ(item->title, c.title);
    EXPECT_EQ(item->answerTime, *c.time);
    EXPECT_EQ(item->fruitEarned, c.fruit);
  }
}

}  // namespace
}  // namespace vokra
