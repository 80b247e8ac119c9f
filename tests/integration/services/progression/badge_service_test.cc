// The badge service on a real database file: grants walk the catalogue and pay each reward in its own
// ledger row, stackable badges grow one step per call, the rebuild grants what the stored facts support
// without lowering anything, the study-time and performance checks read the app clock and today's
// ratings, and overlapping checks cannot grant a badge twice.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "app/db/tables/learning.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/services/progression/badge_service.h"
#include "app/services/progression/currency_ledger.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "engine/async/runtime.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/faulty_vfs.h"

namespace vokra {

// The longest run of one rating, which the streak badges count.
struct BadgeServiceProbe {
  static std::int64_t maxConsecutive(const std::vector<std::int64_t>& ratings, std::int64_t value) {
    return BadgeService::_maxConsecutive(ratings, value);
  }
};

namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Keeps each dialog in the same "code ×count" form that codes() builds from returned grants, so a
// test can compare both with the same kind of list.
class RecordingBadgeAwards : public BadgeCelebrations {
 public:
  void showAward(const UserBadgeVo& ub) override {
    shown.push_back(ub.badgeCode + " ×" + std::to_string(ub.obtainCount));
  }
  Strings shown;
};

// The users, held badges, books and learning words of these tests all carry this past moment, so a
// time column the service has touched shows up as different from it.
const DateTime kBadgeT0 = DateTime::local(2024, 5, 1, 10, 0);

class BadgeServiceTest : public test::DaoFileTest {
 protected:
  // The base SetUp comes first because learner() writes through db. The recorder is installed on
  // the BadgeService class, not on an instance, so it can be set before badges() builds one.
  void SetUp() override {
    DaoFileTest::SetUp();
    learner();
    BadgeService::installCelebrations(awards);
  }
  // The celebrations and the clock offset are static and outlive the fixture. Without putting them
  // back, the next test in the process would start with this test's recorder or with a shifted
  // clock.
  void TearDown() override {
    BadgeService::installCelebrations(nullptr);
    AppClock::setOffsetForTesting(std::chrono::microseconds(0));
    DaoFileTest::TearDown();
  }

  // Replaces the row when called again, so a test can change the counts after SetUp, and reloads
  // `user` so that the object in memory agrees with the stored row. The balance restarts at 100,
  // and the ledger expectations count from there.
  void learner(std::int64_t mastered = 0, std::int64_t longestStreak = 0, std::optional<std::int64_t> max = {}) {
    db->users().insert(User{.id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = mastered,
                            .maxMasteredWords = max, .cowDung = 100, .maxContinuousDakaDayCount = longestStreak, .createTime = kBadgeT0,
                            .updateTime = kBadgeT0},
                       db::InsertMode::insertOrReplace);
    user = std::make_shared<User>(*db->users().selectFirst(R"(WHERE "id" = 'L')"));
  }
  // Built on first use and kept for the rest of the test. The currentUser lambda reads the `user`
  // member at call time, so a later learner() or user.reset() reaches a service that already
  // exists.
  BadgeService& badges() {
    if (!service)
      service = std::make_unique<BadgeService>(BadgeService::Collaborators{
          .currentUser = [this] { return user; }, .database = [] { return MyDatabase::instance(); }, .ledger = &ledger});
    return *service;
  }
  static Strings codes(const std::vector<UserBadgeVo>& granted) {
    Strings out;
    for (const auto& ub : granted) out.push_back(ub.badgeCode + " ×" + std::to_string(ub.obtainCount));
    return out;
  }
  // "code ×count ★stars" of every badge row.
  Strings rows() {
    // Sorting by code keeps the expected lists independent of the order in which badges were
    // granted.
    Strings out;
    for (const auto& r : db->userBadges().select(R"(ORDER BY "badge_code")"))
      out.push_back(r.badgeCode + " ×" + std::to_string(r.obtainCount) + " ★" + std::to_string(r.starLevel));
    return out;
  }
  // Rows come in the order they were paid, each as "reason delta balance-after":
  // "BadgeUnlock:VOCAB_1000 200 360" is 200 paid on top of 160.
  Strings ledgerRows() {
    Strings out;
    for (const auto& r : db->userCowDungLogs().select(R"(ORDER BY "rowid")"))
      out.push_back(r.reason + " " + std::to_string(r.delta) + " " + std::to_string(r.cowDung));
    return out;
  }
  // Writes the badge straight into the table, with no ledger row and no dialog, so payments and
  // dialogs seen later come from the service. The id is derived from the code, so a test can hold
  // a given code once.
  void holding(const std::string& code, std::int64_t count) {
    db->userBadges().insert(UserBadge{.id = "held-" + code, .userId = "L", .badgeCode = code, .obtainCount = count,
                                      .starLevel = badgeStarLevel(count), .unlockedAt = kBadgeT0,
                                      .createTime = kBadgeT0, .updateTime = kBadgeT0});
  }
  // The static counter runs on across tests and keeps the log ids unique. Tests vary the moment
  // and the value; the word and the scheduling numbers are filler.
  void rating(const DateTime& at, std::int64_t value) {
    static int n = 0;
    db->learningLogs().insert(LearningLog{.id = "log" + std::to_string(++n), .userId = "L", .wordId = "w",
                                          .rating = value, .stability = 1, .difficulty = 5, .elapsedDays = 0,
                                          .scheduledDays = 1, .createTime = at, .updateTime = at});
  }
  // The two times play different parts: forDate is the learning day a streak counts, created is
  // the moment that decides between dawn and night. They may fall on different calendar days, such
  // as a check-in for 2 May made at 01:00 on 3 May.
  void checkIn(const DateTime& forDate, std::optional<DateTime> created = std::nullopt) {
    db->dakas().insert(Daka{.userId = "L", .forLearningDate = forDate, .createTime = created.value_or(forDate),
                            .updateTime = created.value_or(forDate)},
                       db::InsertMode::insertOrReplace);
  }
  // A dictionary of `words` words "<id>-<n>".
  void book(const std::string& id, const std::string& name, int words) {
    db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = words,
                            .ownerId = "L", .visible = true, .createTime = kBadgeT0, .updateTime = kBadgeT0});
    for (int i = 0; i < words; ++i) bookWord(id, id + "-" + std::to_string(i), i);
  }
  void bookWord(const std::string& dictId, const std::string& wordId, int seq) {
    db->dictWords().insert(DictWord{.dictId = dictId, .wordId = wordId, .seq = seq, .unit = 0, .createTime = kBadgeT0,
                                    .updateTime = kBadgeT0});
  }
  void learningBook(const std::string& id) {
    db->learningDicts().insert(LearningDict{.userId = "L", .dictId = id, .isPrivileged = false, .fetchMastered = false,
                                            .createTime = kBadgeT0, .updateTime = kBadgeT0});
  }
  // Learned once so far: a word under study, which must not pass for a mastered one.
  void studying(const std::string& wordId) {
    db->learningWords().insert(LearningWord{.userId = "L", .wordId = wordId, .addDay = 1, .addTime = kBadgeT0,
                                            .lastLearningDate = kBadgeT0, .learningOrder = 1, .isTodayNewWord = false,
                                            .learnedTimes = 1, .todayLearnedTimes = 1, .createTime = kBadgeT0,
                                            .updateTime = kBadgeT0});
  }
  // Moves the app clock to today's local hh:mm.
  void clockAt(int hour, int minute) {
    // The offset is measured from the real clock, because AppClock::now() may already be shifted
    // by an earlier call in the same test. At a real 10:00, a target of 7:30 gives minus two and a
    // half hours. The app clock then runs on from the target.
    const DateTime real = DateTime::now();
    const DateTime target = DateTime::local(real.year(), real.month(), real.day(), hour, minute);
    AppClock::setOffsetForTesting(target.difference(real));
  }

  // The service holds a pointer to this ledger. Members are destroyed in reverse order, so
  // declaring the ledger before `service` keeps it alive until the service is gone.
  CurrencyLedger ledger{[] { return MyDatabase::instance(); }};
  std::shared_ptr<RecordingBadgeAwards> awards = std::make_shared<RecordingBadgeAwards>();
  std::shared_ptr<User> user;
  std::unique_ptr<BadgeService> service;
};

TEST_F(BadgeServiceTest, FiveThousandMasteredWordsGrantThreeBadgesWithThreePaymentsAndThreeDialogs) {
  // The value passes the thresholds 100, 1000 and 5000 in one call, and `true` asks for the
  // dialogs. Paid one after the other, the rewards take the balance from 100 to 160, 360 and 1160.
  const auto granted = runUntilComplete(badges().checkMasteredWords(true, 5000));
  EXPECT_EQ(codes(granted), (Strings{"VOCAB_100 ×1", "VOCAB_1000 ×1", "VOCAB_5000 ×1"}));
  EXPECT_EQ(ledgerRows(), (Strings{"BadgeUnlock:VOCAB_100 60 160", "BadgeUnlock:VOCAB_1000 200 360",
                                   "BadgeUnlock:VOCAB_5000 800 1160"}));
  EXPECT_EQ(awards->shown, (Strings{"VOCAB_100 ×1", "VOCAB_1000 ×1", "VOCAB_5000 ×1"}));
  const auto& vo = granted[0];
  EXPECT_TRUE(vo.isUnlocked);
  // Progress reads as the badge's own target of 100, not as the 5000 that was passed in.
  EXPECT_EQ(vo.progressCurrent, 100);
  EXPECT_EQ(vo.progressTarget, 100);
  EXPECT_DOUBLE_EQ(vo.progressPercent, 1.0);
  EXPECT_EQ(vo.badge.name, "破冰启航");
  EXPECT_EQ(vo.badge.rewardBubbles, 60);
  EXPECT_FALSE(vo.isEquipped);
  int badgeEntries = 0, ledgerEntries = 0;
  for (const auto& entry : changeLog()) {
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test,
    // and a match adds one to the counter.
    badgeEntries += entry.rfind("INSERT userBadges ", 0) == 0;
    ledgerEntries += entry.rfind("INSERT userCowDungLogs ", 0) == 0;
  }
  EXPECT_EQ(badgeEntries, 3);
  EXPECT_EQ(ledgerEntries, 3);
  EXPECT_TRUE(session.logged(LogLevel::info, "🎉 达成新勋章: 破冰启航 (VOCAB_100)!"));

  // Held and not stackable: nothing more, whatever the value.
  EXPECT_TRUE(runUntilComplete(badges().checkMasteredWords(true, 9999)).empty());
  EXPECT_EQ(ledgerRows().size(), 3u);
}

TEST_F(BadgeServiceTest, TheValuesComeFromTheStoredUserRow) {
  learner(150, 21, 1200);  // the highest mastered count counts, not the current one
  // The current count of 150 would support VOCAB_100 alone; the stored maximum of 1200 also passes
  // 1000 and stays short of 5000.
  EXPECT_EQ(codes(runUntilComplete(badges().checkMasteredWords(false))), (Strings{"VOCAB_100 ×1", "VOCAB_1000 ×1"}));
  EXPECT_EQ(codes(runUntilComplete(badges().checkStreakDays(false))), (Strings{"STREAK_3 ×1", "STREAK_21 ×1"}));
  // Dialogs are asked for here, but both streak badges are already held, so there is nothing to
  // show.
  EXPECT_TRUE(runUntilComplete(badges().checkStreakDays(true)).empty());
  EXPECT_TRUE(awards->shown.empty());

  user.reset();  // nobody signed in: nothing is read or written
  EXPECT_TRUE(runUntilComplete(badges().checkAndAward("STREAK_DAYS", 400)).empty());
  EXPECT_TRUE(runUntilComplete(badges().rebuildBadgesFromFacts()).unlockedCodes.empty());
  EXPECT_EQ(rows().size(), 4u);
}

TEST_F(BadgeServiceTest, StackableBadgesGrowOneStepPerCallAndSocialBadgesNeverCome) {
  holding("DAWN_LEARN", 10);
  // The value 50 decides whether the condition is met, not how far the count moves: it goes from
  // 10 to 11, and one reward of 30 is paid.
  const auto granted = runUntilComplete(badges().checkAndAward("DAWN_CHECKIN", 50));
  EXPECT_EQ(codes(granted), Strings{"DAWN_LEARN ×11"});
  EXPECT_EQ(granted[0].starLevel, 2);
  EXPECT_EQ(ledgerRows(), Strings{"BadgeStack:DAWN_LEARN 30 130"});
  EXPECT_TRUE(session.logged(LogLevel::info, "🎉 勋章再次进阶: 破晓之翼 (DAWN_LEARN) ×11"));
  const auto row = db->userBadges().selectFirst(R"(WHERE "badge_code" = 'DAWN_LEARN')");
  // A step updates the existing row: the first unlock time survives while the update time moves.
  EXPECT_EQ(row->unlockedAt, kBadgeT0);
  EXPECT_NE(row->updateTime, kBadgeT0);

  for (const char* type : {"INVITE_FRIEND", "GROUP_CHECKIN", "RANK_TOP3", "AI_ASSIST"})
    EXPECT_TRUE(runUntilComplete(badges().checkAndAward(type, 1000)).empty()) << type;
  EXPECT_EQ(rows(), Strings{"DAWN_LEARN ×11 ★2"});
}

TEST_F(BadgeServiceTest, TheStudyTimeDecidesBetweenDawnNightAndNothing) {
  struct Case {
    int hour, minute;
    const char* granted;
  };
  // The edges are tried to the minute: 6:00 and 7:30 still give the dawn badge while 5:59 and 7:31
  // do not, and the night badge reaches across midnight from 23:00 to 3:59 but not to 4:00.
  for (const auto& c : {Case{7, 30, "DAWN_LEARN"}, Case{6, 0, "DAWN_LEARN"}, Case{7, 31, ""}, Case{5, 59, ""},
                        Case{4, 0, ""}, Case{23, 0, "NIGHT_LEARN"}, Case{3, 59, "NIGHT_LEARN"}}) {
    SCOPED_TRACE(std::to_string(c.hour) + ":" + std::to_string(c.minute));
    clockAt(c.hour, c.minute);
    const auto granted = runUntilComplete(badges().checkStudyTimeBadge());
    if (*c.granted) {
      // An assertion that ends the test, because the next line reads element 0.
      ASSERT_EQ(granted.size(), 1u);
      EXPECT_EQ(granted[0].badgeCode, c.granted);
    } else {
      EXPECT_TRUE(granted.empty());
    }
  }
  // The cases share one database, so the grants add up: two dawn and two night cases, one step
  // each.
  EXPECT_EQ(rows(), (Strings{"DAWN_LEARN ×2 ★1", "NIGHT_LEARN ×2 ★1"}));
}

TEST_F(BadgeServiceTest, TodaysRatingsGiveThePerfectScoreAndTheLongestEasyRun) {
  // The 3 breaks the run, leaving runs of two and three, and the longer one counts.
  EXPECT_EQ(BadgeServiceProbe::maxConsecutive({4, 4, 3, 4, 4, 4}, 4), 3);
  EXPECT_EQ(BadgeServiceProbe::maxConsecutive({1, 2, 3}, 4), 0);

  EXPECT_TRUE(runUntilComplete(badges().checkStudyPerformance()).empty());  // no ratings today
  // Placing the ratings from the start of the business day makes them today's, whatever the hour
  // at which the test runs.
  const DateTime start = DateUtils::businessDayStart(AppClock::now());
  for (int i = 0; i < 30; ++i) rating(start.add(std::chrono::minutes(i + 1)), 4);
  EXPECT_EQ(codes(runUntilComplete(badges().checkStudyPerformance())), (Strings{"PERFECT_SCORE ×1", "EASY_FLOW ×1"}));
  rating(start.add(std::chrono::minutes(40)), 1);  // a miss: the easy run still counts
  // PERFECT_SCORE can stack, as the rebuild test shows, so its absence here is due to the rating
  // of 1 and not to its being held already.
  EXPECT_EQ(codes(runUntilComplete(badges().checkStudyPerformance())), Strings{"EASY_FLOW ×2"});
  EXPECT_EQ(awards->shown, (Strings{"PERFECT_SCORE ×1", "EASY_FLOW ×1", "EASY_FLOW ×2"}));
}

TEST_F(BadgeServiceTest, TheLongestStreakCountsConsecutiveBusinessDatesOnce) {
  const auto may = [](int d) { return DateTime::local(2024, 5, d); };
  EXPECT_EQ(BadgeService::longestStreakOf({}), 0);
  // Unsorted input with a repeat: the 1st to the 3rd form the run, the second 3 adds nothing, and
  // the 5th stands apart.
  EXPECT_EQ(BadgeService::longestStreakOf({may(5), may(1), may(2), may(3), may(3)}), 3);
  // A time of noon counts as its date, and the run carries on over the end of the month.
  EXPECT_EQ(BadgeService::longestStreakOf({may(30).add(std::chrono::hours(12)), may(31), DateTime::local(2024, 6, 1)}), 3);
  EXPECT_EQ(BadgeService::longestStreakOf({may(1), may(7)}), 1);
}

TEST_F(BadgeServiceTest, ABookIsFinishedOnlyWhenEveryWordOfItIsMastered) {
  book("m", "已掌握", 0);
  book("B", "five hundred", 500);
  learningBook("B");
  // 480 words under study and 20 in the mastered dictionary "m" together cover all 500, so the
  // empty result shows that studying a word is not enough.
  for (int i = 0; i < 480; ++i) studying("B-" + std::to_string(i));
  for (int i = 480; i < 500; ++i) bookWord("m", "B-" + std::to_string(i), i);
  EXPECT_TRUE(runUntilComplete(badges().checkBookFinished()).empty());

  book("S", "three", 3);
  learningBook("S");
  // Positions from 600 keep clear of 480 to 499, which the words of book B already take in "m".
  for (int i = 0; i < 3; ++i) bookWord("m", "S-" + std::to_string(i), 600 + i);
  EXPECT_EQ(codes(runUntilComplete(badges().checkBookFinished())), Strings{"VOCAB_FINISH_BOOK ×1"});
  EXPECT_EQ(ledgerRows(), Strings{"BadgeUnlock:VOCAB_FINISH_BOOK 1500 1600"});
  EXPECT_TRUE(awards->shown.empty());
}

TEST_F(BadgeServiceTest, TheRebuildRaisesToTheFactsAndKeepsWhatTheyDoNotSupport) {
  // One held badge lies below what the facts will support and the other above it, so the rebuild
  // has to raise the first and leave the second alone.
  holding("PERFECT_SCORE", 2);
  holding("STREAK_21", 1);
  // Five days rated 4 and 3 count as perfect and the 6th, with its single 1, does not, which gives
  // PERFECT_SCORE a count of 5.
  for (int d = 1; d <= 5; ++d) {
    rating(DateTime::local(2024, 5, d, 9), 4);
    rating(DateTime::local(2024, 5, d, 10), 3);
  }
  rating(DateTime::local(2024, 5, 6, 9), 1);
  // Three consecutive learning dates support STREAK_3 although the stored user has a longest
  // streak of 0: the rebuild goes by the check-in rows.
  checkIn(DateTime::local(2024, 5, 1), DateTime::local(2024, 5, 1, 6, 10));   // dawn
  checkIn(DateTime::local(2024, 5, 2), DateTime::local(2024, 5, 3, 1, 0));    // night
  checkIn(DateTime::local(2024, 5, 3), DateTime::local(2024, 5, 3, 12, 0));

  const auto result = runUntilComplete(badges().rebuildBadgesFromFacts());
  // The map holds the new count, 5, not the increase of 3.
  EXPECT_EQ(result.raisedCounts, (std::map<std::string, std::int64_t>{{"PERFECT_SCORE", 5}}));
  EXPECT_EQ(result.unlockedCodes, (Strings{"STREAK_3", "DAWN_LEARN", "NIGHT_LEARN"}));
  EXPECT_EQ(result.unsupportedCodes, Strings{"STREAK_21"});
  EXPECT_EQ(rows(), (Strings{"DAWN_LEARN ×1 ★1", "NIGHT_LEARN ×1 ★1", "PERFECT_SCORE ×5 ★1", "STREAK_21 ×1 ★1",
                             "STREAK_3 ×1 ★1"}));
  // The raise from 2 to 5 is paid in a single BadgeStack row.
  EXPECT_EQ(ledgerRows(), (Strings{"BadgeUnlock:STREAK_3 50 150", "BadgeStack:PERFECT_SCORE 60 210",
                                   "BadgeUnlock:DAWN_LEARN 30 240", "BadgeUnlock:NIGHT_LEARN 30 270"}));
  EXPECT_TRUE(awards->shown.empty());

  // A second rebuild finds nothing to do.
  const auto again = runUntilComplete(badges().rebuildBadgesFromFacts());
  EXPECT_TRUE(again.unlockedCodes.empty());
  EXPECT_TRUE(again.raisedCounts.empty());
  EXPECT_EQ(ledgerRows().size(), 4u);
}

TEST_F(BadgeServiceTest, TwoOverlappingChecksGrantOnce) {
  auto first = badges().checkMasteredWords(true, 100);
  auto second = badges().checkMasteredWords(true, 100);
  std::vector<Task<void>> both;
  // Sized in advance because the wrapper coroutines hold references to its elements: it must
  // neither grow nor go away before they finish.
  std::vector<std::vector<UserBadgeVo>> results(2);
  // whenAll gets tasks without a result, so each check is wrapped in one that stores what it
  // returned. The lambda captures nothing and takes the task by value, so the coroutine does not
  // depend on the temporary lambda object.
  both.push_back([](Task<std::vector<UserBadgeVo>> t, std::vector<UserBadgeVo>& out) -> Task<void> {
    out = co_await std::move(t);
  }(std::move(first), results[0]));
  both.push_back([](Task<std::vector<UserBadgeVo>> t, std::vector<UserBadgeVo>& out) -> Task<void> {
    out = co_await std::move(t);
  }(std::move(second), results[1]));
  runUntilComplete(engine::whenAll(std::move(both)));
  // The sum is checked because either of the two may be the one that grants.
  EXPECT_EQ(results[0].size() + results[1].size(), 1u);
  EXPECT_EQ(rows(), Strings{"VOCAB_100 ×1 ★1"});
  EXPECT_EQ(ledgerRows(), Strings{"BadgeUnlock:VOCAB_100 60 160"});
}

TEST_F(BadgeServiceTest, FailuresAreLoggedAndKeepWhatWasGranted) {
  // RAISE(ABORT) undoes the refused statement and leaves its transaction open, so the badge row
  // can still be committed when the payment fails.
  SQLite::Statement(*c, "CREATE TRIGGER refuse_ledger BEFORE INSERT ON user_cow_dung_logs BEGIN "
                        "SELECT RAISE(ABORT, 'disk full'); END")
      .exec();
  EXPECT_EQ(codes(runUntilComplete(badges().checkStreakDays())), Strings{});  // streak 0
  EXPECT_EQ(codes(runUntilComplete(badges().checkAndAward("STREAK_DAYS", 3))), Strings{"STREAK_3 ×1"});
  EXPECT_TRUE(session.logged(LogLevel::warning, "发放勋章嘟嘟奖励失败: "));
  EXPECT_EQ(rows(), Strings{"STREAK_3 ×1 ★1"});
  EXPECT_EQ(db->users().selectFirst(R"(WHERE "id" = 'L')")->cowDung, 100);

  SQLite::Statement(*c, "CREATE TRIGGER refuse_badge BEFORE INSERT ON user_badges BEGIN "
                        "SELECT RAISE(ABORT, 'disk full'); END")
      .exec();
  // Now the badge row itself is refused, so nothing is returned and the failure is logged as an
  // error instead of a warning.
  EXPECT_TRUE(runUntilComplete(badges().checkAndAward("STREAK_DAYS", 21)).empty());
  EXPECT_TRUE(session.logged(LogLevel::error, "勋章判定失败: conditionType=STREAK_DAYS, "));
  // A dawn check-in gives the rebuild a badge to grant, so that it runs into the refusing trigger.
  checkIn(DateTime::local(2024, 5, 1), DateTime::local(2024, 5, 1, 6, 10));
  runUntilComplete(badges().rebuildBadgesFromFacts());
  EXPECT_TRUE(session.logged(LogLevel::error, "勋章全量重放失败: "));
}

class BadgeServiceOnFaultyDisk : public BadgeServiceTest {
 protected:
  // As a fixture member the disk exists before SetUp runs and is destroyed after TearDown.
  test::FaultyVfs disk{test::FaultyVfs::Fault::fullDiskAtCommit};
};

// A badge and its reward are one commit: a disk full at it leaves neither, and no second commit follows.
TEST_F(BadgeServiceOnFaultyDisk, ABadgeAndItsRewardAreStoredTogetherOrNotAtAll) {
  // Badge rows, ledger rows and the balance in one list, so that "nothing was stored" is a single
  // comparison with the untouched balance of 100.
  const auto stored = [&] {
    Strings out = rows();
    for (auto& l : ledgerRows()) out.push_back(std::move(l));
    out.push_back(std::to_string(db->users().selectFirst(R"(WHERE "id" = 'L')")->cowDung));
    return out;
  };
  disk.failCommit(1);
  EXPECT_TRUE(runUntilComplete(badges().checkAndAward("STREAK_DAYS", 3)).empty());
  EXPECT_TRUE(session.logged(LogLevel::error, "勋章判定失败: conditionType=STREAK_DAYS, "));
  EXPECT_EQ(stored(), Strings{"100"});
  EXPECT_TRUE(awards->shown.empty());
  // Armed for a second commit this time. The grant succeeds because badge and reward need just
  // one.
  disk.failCommit(2);
  EXPECT_EQ(codes(runUntilComplete(badges().checkAndAward("STREAK_DAYS", 3))), Strings{"STREAK_3 ×1"});
  disk.failCommit(0);
  const auto after = stored();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], "STREAK_3 ×1 ★1");
  EXPECT_EQ(after[1].rfind("BadgeUnlock:STREAK_3 ", 0), 0u) << after[1];
  // The one hit comes from the first attempt; the failure armed for the second was not reached.
  EXPECT_EQ(disk.hits(), 1);
}

}  // namespace
}  // namespace vokra
