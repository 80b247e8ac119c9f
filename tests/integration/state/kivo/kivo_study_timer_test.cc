// The study timer on its own over a real database file and a manual clock: ticks write whole
// seconds, stop() ends the ticks while flush() still writes what was counted, and nothing is
// written before start() or twice for the same time.

#include <gtest/gtest.h>

#include <memory>

#include "app/db/dao/users_dao.h"
#include "app/db/tables/users.h"
#include "app/state/kivo/providers/kivo_study_timer.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/fixed_now.h"
#include "tests/support/manual_scheduler.h"

namespace vokra {
namespace {

using test::kNow;

// Exercises the timer without a session: the clock is moved by hand, ticks write to the database
// row, and flush() writes the whole seconds since the last write. start() has to come first for
// anything to be counted. The saved row is handed back through setCurrentUser, which the fixture
// keeps in cached, apart from the user it supplies.
class StudyTimerAlone : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // Shifts the app's clock so that it reads kNow, the same day as lastLearningDate in the row;
    // today's count therefore continues from 100.
    AppClock::setOffsetForTesting(kNow.difference(DateTime::now()));
    clock = std::make_unique<test::ManualScheduler>();
    db->users().insert(User{.id = "u1", .userName = "u1", .lastLearningDate = kNow, .totalLearningSeconds = 1000,
                            .todayLearningSeconds = 100, .createTime = kNow, .updateTime = kNow});
    // This user carries no counts, so a result such as 1010/110 shows that the timer adds to the
    // row and not to the object in memory.
    user = std::make_shared<User>(User{.id = "u1", .userName = "u1"});
    timer = std::make_unique<KivoStudyTimer>(KivoStudyTimer::Deps{
        .scheduler = *clock,
        .database = [] { return MyDatabase::instance(); },
        .currentUser = [this] { return user; },
        .setCurrentUser = [this](std::shared_ptr<User> saved) { cached = std::move(saved); },
        .log = []() -> Logger& { return appLogger(); },
        .keepAlive = {}});
  }
  void TearDown() override {
    // The timer holds a reference to the clock, so it is destroyed first.
    timer.reset();
    clock.reset();
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }
  std::string seconds() {
    return scalar("SELECT total_learning_seconds || '/' || today_learning_seconds FROM users WHERE id = 'u1'");
  }
  void flush() { test::runUntilComplete(timer->flush()); }

  std::unique_ptr<test::ManualScheduler> clock;
  std::shared_ptr<User> user;
  std::shared_ptr<User> cached;
  std::unique_ptr<KivoStudyTimer> timer;
};

TEST_F(StudyTimerAlone, NothingIsCountedBeforeStart) {
  clock->advance(30000);
  // Even an explicit flush writes nothing here, since no starting time was taken.
  flush();
  EXPECT_EQ(seconds(), "1000/100");
  EXPECT_EQ(clock->pendingCalls(), 0u) << "no tick without start";
}

TEST_F(StudyTimerAlone, StopEndsTheTicksAndFlushWritesTheRestOnce) {
  timer->start();
  clock->advance(10000);
  test::iterateUntil([&] { return seconds() == "1010/110"; }, std::chrono::seconds(5));
  ASSERT_TRUE(cached) << "the saved row becomes the cached user";
  EXPECT_EQ(cached->todayLearningSeconds, 110);

  clock->advance(3500);
  timer->stop();
  // stop() ends the ticks but not the measuring. After the write at 10 s come 3.5 s before the
  // stop and 20 s after it, so flush() finds 23.5 s and writes 23: 1010 becomes 1033.
  clock->advance(20000);
  EXPECT_EQ(seconds(), "1010/110") << "no tick after stop";
  flush();
  EXPECT_EQ(seconds(), "1033/133") << "the time since the last write, fraction lost";
  flush();
  EXPECT_EQ(seconds(), "1033/133") << "the same time is not written twice";
}

}  // namespace
}  // namespace vokra
