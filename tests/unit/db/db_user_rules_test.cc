// Row rules of the user-data tables: the learning-day merge, learning-word progress, record ids, day
// statuses, badge stars and pet stages, the change-log copy of a users row, incoming records, ratings.
// Business-day cases run under Asia/Shanghai and again under Europe/Berlin (daylight saving).

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "app/db/tables/daily_stats.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/learning_word_extensions.h"
#include "app/db/tables/progression.h"
#include "app/db/tables/user_activity.h"
#include "app/db/tables/user_data.h"
#include "app/db/tables/user_extensions.h"
#include "app/db/tables/user_sync.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::ScopedTimeZone;

// Cases built on the business day loop over both zones, so a result that holds only at one UTC
// offset fails in the other.
constexpr const char* kZones[] = {"Asia/Shanghai", "Europe/Berlin"};

// The linked-account fields are filled in, so a copy that clears them can be told apart from a row
// that never had them. Only the learning day varies between callers.
User user(std::optional<DateTime> lastLearningDate) {
  return User{.id = "u1",
              .userName = "learner@example.com",
              .nickName = "小明",
              .gameScore = 3,
              .password = "opaque-server-value",
              .wechatOpenId = "wx-open",
              .wechatUnionId = "wx-union",
              .wechatNickname = "wx-nick",
              .wechatAvatar = "https://img.example.com/a.png",
              .lastLearningDate = lastLearningDate,
              .learnedDays = 7,
              .wordsPerDay = 20,
              .cowDung = 5,
              .todayStudyStarted = true,
              .appleUserId = "apple-1",
              .createTime = DateTime::local(2024, 3, 1, 10),
              .updateTime = DateTime::local(2024, 3, 1, 10)};
}

// ---- users ----

TEST(UserRules, EffectiveWordsPerDayIsTheStoredTarget) {
  // No default or clamp is applied: a target of 0 comes back as 0, and 1000 as 1000.
  for (std::int64_t n : {0, 20, 1000}) {
    User u = user(std::nullopt);
    u.wordsPerDay = n;
    EXPECT_EQ(effectiveWordsPerDay(u), n);
  }
}

// The merge compares business days, not timestamps. Only an incoming day that is missing or
// earlier loses to the stored one; a tie goes to the incoming row.
TEST(UserRules, MergeNeverMovesTheLearningDayToAnEarlierBusinessDay) {
  struct Case {
    const char* name;
    std::optional<DateTime> incoming;
    bool keepsStored;
  };
  for (const char* zone : kZones) {
    ScopedTimeZone tz(zone);
    // A stored midnight counts as the 10th itself, although 02:30 on the 10th still belongs to the
    // 9th. If midnight were shifted back too, the 02:30 case would be a tie and the incoming value
    // would win.
    const DateTime stored = DateTime::local(2024, 3, 10);
    const Case cases[] = {
        {"earlier date", DateTime::local(2024, 3, 9), true},
        {"02:30 belongs to the day before", DateTime::local(2024, 3, 10, 2, 30), true},
        {"same business day, other time", DateTime::local(2024, 3, 10, 5), false},
        {"no incoming day", std::nullopt, true},
        {"later day", DateTime::local(2024, 3, 11), false},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(zone) + ": " + c.name);
      // The incoming row differs from the stored one in more than the date, with learnedDays 9
      // against 7, so a field taken from the wrong side shows up in the comparison.
      User incoming = user(c.incoming);
      incoming.todayStudyStarted = false;  // every other field comes from the incoming row
      incoming.learnedDays = 9;
      auto merged = mergeLatestLearningDay(user(stored), incoming);
      EXPECT_EQ(merged.keptStoredDay, c.keepsStored);
      // The expectation starts as the incoming row and takes over at most the date, so comparing
      // whole rows also proves that keeping the stored day keeps nothing else of the stored row.
      User expected = incoming;
      if (c.keepsStored) expected.lastLearningDate = stored;  // the stored value itself
      EXPECT_EQ(merged.user, expected);
    }
  }
}

// A missing row and a row whose learning day is null are treated alike: there is no day to
// protect, so the incoming row is taken whole and the flag stays false.
TEST(UserRules, MergeWithoutAStoredDayTakesTheIncomingRow) {
  const User incoming = user(DateTime::local(2024, 3, 1));
  // Both list elements are spelled out as std::optional<User>, because a braced list in a
  // range-for needs one common element type.
  for (const std::optional<User>& stored : {std::optional<User>(), std::optional<User>(user(std::nullopt))}) {
    auto merged = mergeLatestLearningDay(stored, incoming);
    EXPECT_FALSE(merged.keptStoredDay);
    EXPECT_EQ(merged.user, incoming);
  }
}

// The copy clears the WeChat and Apple identifiers whatever they hold, while the avatar is dropped
// only for its length. The password stays, so a logged row still carries the real value.
TEST(UserRules, ChangeLogCopyDropsLinkedAccountsAndLongAvatarsButKeepsThePassword) {
  User u = user(std::nullopt);
  // Avatars count characters, not bytes: 1000 Chinese characters are 3000 bytes and still stay.
  std::string longest;
  for (int i = 0; i < 1000; ++i) longest += "图";
  u.wechatAvatar = longest;
  User logged = changeLogCopy(u);
  EXPECT_FALSE(logged.wechatOpenId);
  EXPECT_FALSE(logged.wechatUnionId);
  EXPECT_FALSE(logged.wechatNickname);
  EXPECT_FALSE(logged.appleUserId);
  EXPECT_EQ(logged.wechatAvatar, longest);
  EXPECT_EQ(logged.password, "opaque-server-value");
  EXPECT_EQ(logged.nickName, u.nickName);

  // The limit is inclusive: 1000 characters stay and 1001 are too many. An avatar over the limit
  // is dropped as a whole, not cut to fit.
  u.wechatAvatar = std::string(1001, 'a');
  EXPECT_FALSE(changeLogCopy(u).wechatAvatar);
  u.wechatAvatar = std::string(1000, 'a');
  EXPECT_EQ(changeLogCopy(u).wechatAvatar, std::string(1000, 'a'));
}

TEST(UserRules, PasswordIsMaskedInTextFormsAndTableViewers) {
  const User u = user(std::nullopt);
  // Two checks are needed: the value must be absent, and the mask must be present, so leaving the
  // field out of the text altogether would fail as well.
  EXPECT_EQ(u.toString().find("opaque-server-value"), std::string::npos);
  EXPECT_NE(u.toString().find("password: ***"), std::string::npos);
  EXPECT_EQ(u.toJson()["password"], "opaque-server-value");  // the record keeps it for the server

  // Masking depends on the table and column together. An unknown table answers false even for a
  // column called password, and does not throw.
  EXPECT_TRUE(isMaskedColumn("users", "password"));
  EXPECT_FALSE(isMaskedColumn("users", "email"));
  EXPECT_FALSE(isMaskedColumn("words", "spell"));
  EXPECT_FALSE(isMaskedColumn("no_such_table", "password"));
}

// ---- learning words ----

LearningWord word(std::int64_t todayLearnedTimes, std::optional<DateTime> lastLearningDate = std::nullopt) {
  // Callers vary only today's progress and the last learning date; without a second argument the
  // date is null, which the progress rule treats as a case of its own.
  return LearningWord{.userId = "u1",
                      .wordId = "w1",
                      .addDay = 1,
                      .addTime = DateTime::local(2024, 3, 1),
                      .lastLearningDate = lastLearningDate,
                      .isTodayNewWord = true,
                      .todayLearnedTimes = todayLearnedTimes,
                      .createTime = DateTime::local(2024, 3, 1)};
}

// Being in the mastered set overrides the counter: a mastered word with progress 0 is finished
// with all 4 steps completed. Otherwise a word is finished once its progress reaches the track
// length.
TEST(LearningWordRules, FinishedAndCompletedStepsCountMasteredWordsAsDone) {
  const std::unordered_set<std::string> mastered{"w1"};
  const std::unordered_set<std::string> none;
  struct Case {
    std::int64_t progress;
    bool isMastered;
    bool finished;
    std::int64_t completed;
  };
  const std::int64_t track = 4;
  // Completed steps are capped at the track length: progress 6 on a track of 4 gives 4, while 3
  // stays 3 and is unfinished.
  for (const Case& c : {Case{0, true, true, 4}, Case{2, false, false, 2}, Case{6, false, true, 4},
                        Case{4, false, true, 4}, Case{3, false, false, 3}}) {
    SCOPED_TRACE("progress " + std::to_string(c.progress) + (c.isMastered ? " mastered" : ""));
    const auto& set = c.isMastered ? mastered : none;
    EXPECT_EQ(isEffectivelyMastered(word(c.progress), set), c.isMastered);
    EXPECT_EQ(isTodayFinished(word(c.progress), set, track), c.finished);
    EXPECT_EQ(getCompletedSteps(word(c.progress), set, track), c.completed);
  }
}

TEST(LearningWordRules, ProgressFromAnEarlierBusinessDay) {
  for (const char* zone : kZones) {
    ScopedTimeZone tz(zone);
    SCOPED_TRACE(zone);
    // Without progress there is nothing left over from an earlier day, however old the date is.
    EXPECT_FALSE(hasTodayProgressBefore(word(0, DateTime::local(2020, 1, 1)), DateTime::local(2024, 3, 15, 10)));
    // Progress with no learning date counts as earlier, since nothing ties it to the current day.
    EXPECT_TRUE(hasTodayProgressBefore(word(1), DateTime::local(2024, 3, 15, 10)));
    // The business day turns at 03:00. Progress made at 02:30 on the 15th belongs to the 14th, so
    // at 10:00 on the 15th it is already from an earlier day.
    EXPECT_TRUE(
        hasTodayProgressBefore(word(1, DateTime::local(2024, 3, 15, 2, 30)), DateTime::local(2024, 3, 15, 10)));
    // 03:00 is the first moment of the 15th, so progress from then still counts as today's at
    // 23:59.
    EXPECT_FALSE(
        hasTodayProgressBefore(word(1, DateTime::local(2024, 3, 15, 3)), DateTime::local(2024, 3, 15, 23, 59)));
  }
}

TEST(LearningWordRules, StateAndPlanMarkerReadNullAndStrayValuesAsZero) {
  LearningWord w = word(0);
  // Values outside the enum, here 4 and -1, read as newItem just like null, so a stray stored
  // number neither throws nor yields an invalid state.
  for (auto [stored, state] : {std::pair<std::optional<std::int64_t>, FsrsState>{std::nullopt, FsrsState::newItem},
                               {1, FsrsState::learning},
                               {3, FsrsState::relearning},
                               {4, FsrsState::newItem},
                               {-1, FsrsState::newItem}}) {
    w.state = stored;
    EXPECT_EQ(fsrsStateOf(w), state);
  }
  // Null and 0 both mean the word is outside today's plan; the positive batch 2 puts it in.
  w.batchId = std::nullopt;
  EXPECT_FALSE(isInTodayPlan(w));
  w.batchId = 0;
  EXPECT_FALSE(isInTodayPlan(w));
  w.batchId = 2;
  EXPECT_TRUE(isInTodayPlan(w));
}

TEST(LearningRules, UnknownSortCodesReadAsOriginal) {
  for (const char* code : {"ORIGINAL", "RANDOM", "ALPHABETICAL", "UNIT", "SEMANTIC"}) EXPECT_EQ(effectiveSortAlg(code), code);
  // Matching is case-sensitive: lowercase "original" is not recognised and ends at ORIGINAL only
  // through the fallback.
  for (const char* code : {"", "original", "BY_FREQUENCY"}) EXPECT_EQ(effectiveSortAlg(code), "ORIGINAL");
}

TEST(LearningRules, RatingReadersSkipStrayRatingsWithAWarning) {
  std::vector<std::string> warnings;
  auto sub = Global::logger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::warning) warnings.push_back(e.message);
  });
  auto log = [](std::string id, std::int64_t rating) {
    return LearningLog{.id = std::move(id), .userId = "u1", .wordId = "w1", .rating = rating, .stability = 1,
                       .difficulty = 5, .createTime = DateTime::local(2024, 3, 1), .updateTime = DateTime::local(2024, 3, 1)};
  };
  // A valid rating is read silently; the count of 0 here makes sure that the two warnings checked
  // below come from the filter.
  EXPECT_EQ(ratingOf(log("x", 3)), FsrsRating::good);
  EXPECT_EQ(warnings.size(), 0u);
  // Valid ratings run from 1 to 4, so 0 and 5 lie just outside each end. The survivors a, c and e
  // keep their input order, and each dropped log adds one warning.
  auto kept = logsWithValidRating({log("a", 1), log("b", 0), log("c", 4), log("d", 5), log("e", 3)});
  ASSERT_EQ(kept.size(), 3u);
  EXPECT_EQ(kept[0].id, "a");
  EXPECT_EQ(kept[1].id, "c");
  EXPECT_EQ(kept[2].id, "e");
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_NE(warnings[0].find("b"), std::string::npos);
  EXPECT_NE(warnings[0].find("Invalid FsrsRating value: 0"), std::string::npos);
  EXPECT_NE(warnings[1].find("Invalid FsrsRating value: 5"), std::string::npos);
}

// ---- record ids and incoming records ----

TEST(UserSyncNames, RecordIdsHaveTheFormsOfTheirTables) {
  for (const char* zone : kZones) {
    ScopedTimeZone tz(zone);
    SCOPED_TRACE(zone);
    // Local midnight is the telling value: in UTC it falls on 4 March, at 16:00 for Shanghai and
    // 23:00 for Berlin, so an id formatted without converting back to local time would name the
    // wrong day.
    const DateTime day = DateTime::local(2024, 3, 5);
    UserStudyDailyStat stat{.userId = "u1", .date = day};
    Daka daka{.userId = "u1", .forLearningDate = day, .createTime = day};
    UserStudyStep step{.userId = "u1", .scope = "new", .group = "correct", .studyStep = "Ch2En", .seq = 0, .state = "Active"};
    // The two dated ids differ in separator and date form: "|" with a dashed date here, "-" with a
    // compact date for dakas. They are not interchangeable as keys.
    EXPECT_EQ(recordIdOf(stat), "u1|2024-03-05");
    EXPECT_EQ(recordIdOf(daka), "u1-20240305");
    // The step id is made of user, scope, group and study step. Changing seq or state therefore
    // leaves the id the same.
    EXPECT_EQ(recordIdOf(step), "u1-new-correct-Ch2En");
    // The date is written in local time whatever zone the value is read in.
    EXPECT_EQ(dailyStatRecordId("u1", day.toUtc()), "u1|2024-03-05");
    EXPECT_EQ(dakaRecordId("u1", day.toUtc()), "u1-20240305");
  }
  EXPECT_EQ(recordIdOf(word(0)), "u1-w1");
  EXPECT_EQ(recordIdOf(UserWrongWord{.userId = "u1", .wordId = "w9"}), "u1-w9");
  EXPECT_EQ(recordIdOf(LearningDict{.userId = "u1", .dictId = "d2"}), "u1-d2");
  EXPECT_EQ(recordIdOf(DictWord{.dictId = "d2", .wordId = "w9"}), "d2-w9");
  // Rows with an id of their own use it unchanged; the bookmark's id does not include its user.
  EXPECT_EQ(recordIdOf(user(std::nullopt)), "u1");
  EXPECT_EQ(recordIdOf(BookMark{.id = "b1", .userId = "u1"}), "b1");
}

TEST(UserSyncNames, IncomingRecordsGetTheKeysTheirSenderMayLeaveOut) {
  json lw = word(2).toJson();
  lw.erase("isExtra");
  lw.erase("todayLearnedTimes");
  // The reader is strict and throws on a missing key, so completeIncomingRecord has to run before
  // fromJson on a record from outside.
  EXPECT_THROW(LearningWord::fromJson(lw), db::JsonRowException);
  completeIncomingRecord(sync_name::learningWords, lw);
  LearningWord read = LearningWord::fromJson(lw);
  EXPECT_FALSE(read.isExtra);
  EXPECT_EQ(read.todayLearnedTimes, 0);

  // Present values stay; a null counts as missing.
  json ld = LearningDict{.userId = "u1", .dictId = "d1", .sortAlg = "RANDOM", .createTime = DateTime::local(2024, 1, 1)}.toJson();
  completeIncomingRecord(sync_name::learningDicts, ld);
  EXPECT_EQ(ld["sortAlg"], "RANDOM");
  ld["sortAlg"] = nullptr;
  completeIncomingRecord(sync_name::learningDicts, ld);
  EXPECT_EQ(LearningDict::fromJson(ld).sortAlg, "ORIGINAL");

  // Completion only adds defaults and does not validate: a bookmark with nothing but an id gets
  // its sort order and is otherwise accepted as it is.
  json bm = {{"id", "b1"}};
  completeIncomingRecord(sync_name::bookMarks, bm);
  EXPECT_EQ(bm["sortAlg"], "ORIGINAL");
  // A userOpers record has no keys to fill in, so it must come through unchanged.
  json other = {{"id", "x"}};
  completeIncomingRecord(sync_name::userOpers, other);
  EXPECT_EQ(other, (json{{"id", "x"}}));
}

// ---- day statuses, badges, pet ----

TEST(DailyStatRules, DayStatusNeverFalls) {
  using S = std::optional<std::string>;
  using D = UserDayStatus;
  struct Case {
    S stored;
    D given;
    bool stores;
  };
  // The order is NOT_LOGIN, LOGGEDIN, STUDIED, DAKAED. A higher status replaces a lower one and an
  // equal one is written again, except NOT_LOGIN over NOT_LOGIN. With nothing stored even notLogin
  // is written, and an unknown stored text gives way to loggedIn.
  const Case cases[] = {
      {S(), D::notLogin, true},        {S(), D::studied, true},
      {"DAKAED", D::studied, false},   {"DAKAED", D::loggedIn, false},
      {"DAKAED", D::dakaed, true},     {"STUDIED", D::loggedIn, false},
      {"STUDIED", D::studied, true},   {"STUDIED", D::dakaed, true},
      {"LOGGEDIN", D::studied, true},  {"LOGGEDIN", D::loggedIn, true},
      {"LOGGEDIN", D::notLogin, false}, {"NOT_LOGIN", D::notLogin, false},
      {"NOT_LOGIN", D::loggedIn, true}, {"SOMETHING", D::loggedIn, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("null") + " <- " + toString(c.given));
    EXPECT_EQ(dayStatusReplaces(c.stored, c.given), c.stores);
  }
}

TEST(ProgressionRules, BadgeStarsAndPetStagesFollowTheirThresholds) {
  // Each threshold is tested from both sides. Stars rise at 10, 30, 60 and 100, starting from 1
  // and staying at 5 beyond that.
  const std::pair<std::int64_t, int> stars[] = {{1, 1}, {9, 1},  {10, 2}, {29, 2}, {30, 3},
                                                {59, 3}, {60, 4}, {99, 4}, {100, 5}, {5000, 5}};
  for (auto [count, level] : stars) EXPECT_EQ(badgeStarLevel(count), level) << count;
  // Stages are indexes from 0 and rise at 8, 30, 70 and 140 feedings; more feedings stay at 4.
  const std::pair<std::int64_t, int> stages[] = {{0, 0},  {7, 0},   {8, 1},   {29, 1},  {30, 2},
                                                 {69, 2}, {70, 3},  {139, 3}, {140, 4}, {900, 4}};
  for (auto [feedings, stage] : stages) EXPECT_EQ(petStageIndex(feedings), stage) << feedings;
}

}  // namespace
}  // namespace vokra
