// The level service on a real database file: promotions pay their level once through the currency
// ledger and open one celebration, star gains toast, a study session holds both back until the frame
// after it ends, and a failed payment writes nothing.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/db/tables/progression.h"
#include "app/db/tables/users.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/progression/level_service.h"
#include "app/services/progression/level_util.h"
#include "app/services/toast_util.h"
#include "app/services/vo_rows.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// One promotion dialog as level index and announced reward. The defaulted comparison lets tests
// check whole lists, with {3, 0} standing for a celebration that announces no payment.
struct Shown {
  int level;
  std::int64_t reward;
  bool operator==(const Shown&) const = default;
};

class RecordingCelebrations : public LevelCelebrations {
 public:
  void showPromotion(const Level& level, std::int64_t reward) override { shown.push_back({level.index, reward}); }
  std::vector<Shown> shown;
};

class LevelServiceTest : public test::DaoFileTest {
 protected:
  // The balance starts at 100, so a first reward of 90 leaves 190. The recorder is installed on
  // the class, which is why TearDown has to take it out again.
  void SetUp() override {
    DaoFileTest::SetUp();
    db->users().insert(User{.id = "L", .userName = "L", .wordsPerDay = 20, .cowDung = 100});
    user = std::make_shared<User>(*db->users().selectFirst(R"(WHERE "id" = 'L')"));
    LevelService::installCelebrations(celebrations);
  }
  void TearDown() override {
    LevelService::installCelebrations(nullptr);
    // Destroyed before the base fixture is torn down, so the service does not outlive the database
    // setup it was working with.
    service.reset();
    DaoFileTest::TearDown();
  }

  // Built on first use. Instead of waiting for a real frame, afterNextFrame collects the callbacks
  // in `frames`, and drawFrame() runs them when a test decides that the frame has come.
  LevelService& levels() {
    if (!service)
      service = std::make_unique<LevelService>(LevelService::Collaborators{
          .currentUser = [this] { return user; },
          .ledger = &ledger,
          .afterNextFrame = [this](std::function<void()> fn) { frames.push_back(std::move(fn)); }});
    return *service;
  }
  // Takes the new count first and the old one second, and reports whether the check returned a
  // rise.
  bool check(std::int64_t now, std::int64_t before) {
    return runUntilComplete(levels().checkProgress(now, before)).has_value();
  }
  void drawFrame() {
    // The list is emptied before the callbacks run, so one that asks for another frame lands in
    // the next round and does not change the vector being walked.
    auto due = std::exchange(frames, {});
    for (auto& fn : due) fn();
  }
  std::vector<std::string> ledgerRows() {
    std::vector<std::string> out;
    for (const auto& r : db->userCowDungLogs().select(R"(ORDER BY "rowid")"))
      out.push_back(r.reason + " " + std::to_string(r.delta) + " " + std::to_string(r.cowDung));
    return out;
  }
  std::int64_t balance() { return db->users().selectFirst(R"(WHERE "id" = 'L')")->cowDung; }
  std::vector<std::string> successToasts() { return session.toasts().texts(ToastType::success); }

  CurrencyLedger ledger{[] { return MyDatabase::instance(); }};
  std::shared_ptr<RecordingCelebrations> celebrations = std::make_shared<RecordingCelebrations>();
  std::shared_ptr<User> user;
  std::unique_ptr<LevelService> service;
  std::vector<std::function<void()>> frames;
};

TEST_F(LevelServiceTest, APromotionPaysTheLevelReachedInOneChangeLoggedPayment) {
  EXPECT_TRUE(check(45, 19));
  // One row for the level reached, however far the count has jumped.
  EXPECT_EQ(ledgerRows(), std::vector<std::string>{"LevelUp:L3 90 190"});
  EXPECT_EQ(balance(), 190);
  const auto log = changeLog();
  ASSERT_EQ(log.size(), 2u);
  // The ledger row is logged before the user's new balance, and nothing else is written.
  EXPECT_EQ(log[0].rfind("INSERT userCowDungLogs ", 0), 0u) << log[0];
  EXPECT_EQ(log[1], "UPDATE users L L");
  EXPECT_EQ(celebrations->shown, (std::vector<Shown>{{3, 90}}));
  EXPECT_TRUE(successToasts().empty());
}

TEST_F(LevelServiceTest, AStarGainToastsAndPaysNothing) {
  // Both counts lie in the same level, so just the stars rise.
  EXPECT_TRUE(check(240, 200));
  EXPECT_EQ(successToasts(), std::vector<std::string>{"🦥 树懒 升为 ★★★☆☆"});
  EXPECT_TRUE(ledgerRows().empty());
  EXPECT_TRUE(celebrations->shown.empty());
}

TEST_F(LevelServiceTest, NoRiseInLevelOrStarsDoesNothing) {
  struct Case {
    std::int64_t now, before;
  };
  // A rise too small for a star, a fall, and an unchanged count that sits exactly on the start of
  // level 3.
  for (const auto& c : {Case{201, 200}, Case{5, 9}, Case{45, 45}}) {
    SCOPED_TRACE(std::to_string(c.now) + " from " + std::to_string(c.before));
    EXPECT_FALSE(check(c.now, c.before));
  }
  EXPECT_TRUE(ledgerRows().empty());
  EXPECT_TRUE(changeLog().empty());
  EXPECT_TRUE(successToasts().empty());
  EXPECT_TRUE(celebrations->shown.empty());
}

TEST_F(LevelServiceTest, ALevelIsPaidOnceAndCelebratedAgainWithoutAReward) {
  check(45, 19);
  // Crosses the start of level 3 a second time. The dialog opens again, but with a reward of 0
  // because the level is already paid.
  check(45, 44);  // a word un-mastered and mastered again
  EXPECT_EQ(ledgerRows(), std::vector<std::string>{"LevelUp:L3 90 190"});
  EXPECT_EQ(celebrations->shown, (std::vector<Shown>{{3, 90}, {3, 0}}));
  check(80, 79);  // the next level is paid from the new balance
  EXPECT_EQ(ledgerRows(), (std::vector<std::string>{"LevelUp:L3 90 190", "LevelUp:L4 120 310"}));
}

TEST_F(LevelServiceTest, AFailedUserSaveLeavesNoLedgerRowAndStillCelebrates) {
  // Refuses the balance update. The empty ledger afterwards shows that the row and the balance are
  // stored together or not at all.
  SQLite::Statement(*c, "CREATE TRIGGER refuse_user_save BEFORE UPDATE ON users BEGIN SELECT RAISE(ABORT, 'disk full'); END")
      .exec();
  EXPECT_TRUE(check(8, 7));
  EXPECT_TRUE(ledgerRows().empty());
  EXPECT_EQ(balance(), 100);
  EXPECT_TRUE(session.logged(LogLevel::error, "发放段位晋升奖励失败: "));
  EXPECT_EQ(celebrations->shown, (std::vector<Shown>{{1, 30}}));
}

TEST_F(LevelServiceTest, WithoutAUserNothingIsPaidAndTheRewardIsAnnounced) {
  user.reset();
  check(10000, 9999);
  EXPECT_TRUE(ledgerRows().empty());
  // The dialog announces 510 for level 17 although there was nobody to pay.
  EXPECT_EQ(celebrations->shown, (std::vector<Shown>{{17, 510}}));
}

TEST_F(LevelServiceTest, AStudySessionShowsOneCelebrationAfterTheNextFrame) {
  levels().enterStudy();
  check(45, 19);   // promotion
  // The promotion stays the pending celebration; the later star gain neither replaces it nor adds
  // a toast.
  check(60, 45);   // then a star gain in the new level
  EXPECT_EQ(ledgerRows().size(), 1u);  // paid at once
  EXPECT_TRUE(celebrations->shown.empty());
  levels().leaveStudy();
  // Leaving only asks for a frame; the dialog opens when that frame is drawn.
  EXPECT_TRUE(celebrations->shown.empty());
  ASSERT_EQ(frames.size(), 1u);
  drawFrame();
  EXPECT_EQ(celebrations->shown, (std::vector<Shown>{{3, 90}}));
  EXPECT_TRUE(successToasts().empty());
}

TEST_F(LevelServiceTest, TwoStarGainsInASessionShowTheLaterOne) {
  levels().enterStudy();
  check(220, 200);
  check(260, 220);
  levels().leaveStudy();
  drawFrame();
  // 220 and 260 both gain stars, but a single toast with the later state appears.
  EXPECT_EQ(successToasts(), std::vector<std::string>{"🦥 树懒 升为 ★★★★☆"});
  levels().enterStudy();
  levels().leaveStudy();  // nothing pending: no frame asked for
  EXPECT_TRUE(frames.empty());
}

TEST(LevelUserVo, TheUserValueObjectCarriesTheLevelOfItsMasteredWords) {
  installUserVoDerivations({.levelByWordCount = &LevelUtil::getLevelVoByWordCount});
  const UserVo vo = userVoFromUser(User{.id = "L", .masteredWordsCount = 45});
  // The derivations are shared by the whole process, so they are taken out before the assertions,
  // which could end the test early.
  installUserVoDerivations({});
  ASSERT_TRUE(vo.level);
  // 45 mastered words give level 3, the same level that the promotion tests pay at that count.
  EXPECT_EQ(vo.level->level, 3);
  EXPECT_EQ(vo.level->name, "皮皮虾");
}

}  // namespace
}  // namespace vokra
