// The study screen with the consistency port the app installs: a word put on screen while its
// progress of today is past the longest track is reported once to the app server.

#include <gtest/gtest.h>

#include <memory>

#include "app/db/tables/learning.h"
#include "app/services/integrity/study_consistency_checker.h"
#include "tests/support/ui/kivo_ui_fixture.h"

namespace vokra {
namespace {

class StudyScreenConsistency : public test::KivoUiFixture {
 protected:
  void studying(const std::string& wordId, std::int64_t today) {
    db->learningWords().insert(LearningWord{.userId = "u1", .wordId = wordId, .addDay = 1, .addTime = test::kKivoT0,
                                            .learningOrder = 1, .batchId = 3, .isTodayNewWord = true,
                                            .learnedTimes = today, .todayLearnedTimes = today,
                                            .createTime = test::kKivoT0, .updateTime = test::kKivoT0});
  }
  void withThePort(const std::string& spell) {
    source.script.push_back(ok(wordResult(spell)));
    provider = std::make_unique<KivoNotifierProvider>([this] {
      auto c = collaborators();
      c.reportConsistency = [this](std::string userId, std::string wordId) -> Task<void> {
        co_await StudyConsistencyChecker::instance().checkAndReport(std::move(userId), std::move(wordId));
        ++portRuns;
      };
      return std::make_shared<KivoNotifier>(std::move(c));
    });
    watch = provider->watch();
    notifier = watch.notifier();
  }
  size_t inconsistencies() {
    size_t n = 0;
    for (auto& r : server.requestsTo("/reportSysError.do"))
      if (r.formValue("errorType") == "CLIENT_DATA_INCONSISTENT") ++n;
    return n;
  }
  int portRuns = 0;
};

TEST_F(StudyScreenConsistency, AWordPastItsTrackOnScreenIsReportedOnce) {
  studying("w-apple", 9);  // the default tracks are 3 steps long
  withThePort("apple");
  openPage();
  ASSERT_TRUE(pumpUntil([&] { return portRuns >= 1 && inconsistencies() == 1; }));
  settle();
  EXPECT_EQ(portRuns, 1);
  EXPECT_EQ(inconsistencies(), 1u);
}

}  // namespace
}  // namespace vokra
