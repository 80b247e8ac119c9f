// The study session with the consistency port the app installs: a word shown while its progress of
// today is past the longest track is reported once to the app server; a word within its track is not.

#include <gtest/gtest.h>

#include <memory>

#include "app/db/tables/learning.h"
#include "app/services/client_error_reporter.h"
#include "app/services/integrity/study_consistency_checker.h"
#include "tests/integration/page/kivo/kivo_fixture.h"

namespace vokra {
namespace {

using test::KivoFixture;

class StudySessionConsistency : public KivoFixture {
 protected:
  void studying(const std::string& wordId, std::int64_t today) {
    db->learningWords().insert(LearningWord{.userId = "u1", .wordId = wordId, .addDay = 1, .addTime = test::kKivoT0,
                                            .learningOrder = 1, .batchId = 3, .isTodayNewWord = true,
                                            .learnedTimes = today, .todayLearnedTimes = today,
                                            .createTime = test::kKivoT0, .updateTime = test::kKivoT0});
  }
  // The session as the study screen opens it, with the port of the app's collaborators.
  KivoNotifier& openWithPort(const std::string& spell) {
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
    drive(notifier->loadData());
    return *notifier;
  }
  std::vector<test::RecordedRequest> inconsistencies() {
    std::vector<test::RecordedRequest> out;
    for (auto& r : server.requestsTo("/reportSysError.do"))
      if (r.formValue("errorType") == "CLIENT_DATA_INCONSISTENT") out.push_back(r);
    return out;
  }
  int portRuns = 0;
};

TEST_F(StudySessionConsistency, AWordPastItsTrackIsReportedOnce) {
  studying("w-apple", 9);  // the default tracks are 3 steps long
  openWithPort("apple");
  test::iterateUntil([&] { return portRuns == 1; }, std::chrono::seconds(5));
  ASSERT_EQ(portRuns, 1);
  const auto sent = inconsistencies();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].formValue("details")->rfind("场景=progress_gt_track|w-apple\n", 0), 0u);
  EXPECT_NE(sent[0].formValue("details")->find("实际值: progress=9, trackLenMax=3"), std::string::npos);
}

TEST_F(StudySessionConsistency, AWordWithinItsTrackSendsNothing) {
  studying("w-pear", 3);
  openWithPort("pear");
  test::iterateUntil([&] { return portRuns == 1; }, std::chrono::seconds(5));
  ASSERT_EQ(portRuns, 1);
  EXPECT_TRUE(inconsistencies().empty());
  EXPECT_TRUE(claimClientReportSlot("CLIENT_DATA_INCONSISTENT", "progress_gt_track|w-pear").has_value());
}

}  // namespace
}  // namespace vokra
