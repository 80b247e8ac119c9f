// The study session with the consistency port the app installs: a word shown while its progress of
// today is past the longest track is reported once to the app server; a word within its track is not.

#include <gtest/gtest.h>

#include <memory>

#include "app/services/client_error_reporter.h"
#include "tests/integration/services/integrity/consistency_session.h"

namespace vokra {
namespace {

using test::KivoFixture;

class StudySessionConsistency : public test::ConsistencySession<KivoFixture> {
 protected:
  // The session as the study screen opens it.
  KivoNotifier& openWithPort(const std::string& spell) {
    withThePort(spell);
    drive(notifier->loadData());
    return *notifier;
  }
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
