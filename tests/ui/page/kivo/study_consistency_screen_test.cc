// The study screen with the consistency port the app installs: a word put on screen while its
// progress of today is past the longest track is reported once to the app server.

#include <gtest/gtest.h>

#include <memory>

#include "tests/integration/services/integrity/consistency_session.h"
#include "tests/support/ui/kivo_ui_fixture.h"

namespace vokra {
namespace {

class StudyScreenConsistency : public test::ConsistencySession<test::KivoUiFixture> {};

TEST_F(StudyScreenConsistency, AWordPastItsTrackOnScreenIsReportedOnce) {
  studying("w-apple", 9);  // the default tracks are 3 steps long
  withThePort("apple");
  openPage();
  ASSERT_TRUE(pumpUntil([&] { return portRuns >= 1 && inconsistencies().size() == 1; }));
  settle();
  EXPECT_EQ(portRuns, 1);
  EXPECT_EQ(inconsistencies().size(), 1u);
}

}  // namespace
}  // namespace vokra
