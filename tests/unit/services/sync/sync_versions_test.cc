// Which version a sync stores after the server's answer: lower answers as they come, higher ones no
// further than what was received or what one batch can produce.

#include "app/services/sync/sync_versions.h"

#include <gtest/gtest.h>

#include <limits>

namespace vokra {
namespace {

// Checks the rule for the version to store after a download and after an accepted upload batch.
// Lower answers are taken as they are; higher ones are capped, so a far too large answer cannot
// carry the device past changes it has not received.
constexpr std::int64_t kFarAhead = 1000000000;

// Each result is the smaller of the answer and the larger of local and highest: for 5, 9 and 2
// that is min(9, 5) = 5.
TEST(SyncVersions, AfterADownload) {
  struct Case {
    const char* name;
    std::int64_t local, answered;
    std::optional<std::int64_t> highest;
    std::int64_t stored;
  } cases[] = {
      {"the changes reach the answer", 5, 9, 9, 9},
      {"an answer far ahead of the changes", 5, kFarAhead, 9, 9},
      {"an answer far ahead with no change", 5, kFarAhead, std::nullopt, 5},
      {"a lower answer (the server was reset)", 50, 40, std::nullopt, 40},
      {"a lower answer below the changes too", 5, 3, 9, 3},
      {"changes published after the version was read", 5, 7, 8, 7},
      {"changes older than the local version", 5, 9, 2, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sync_versions::afterDownload(c.local, c.answered, c.highest), c.stored);
  }
}

// A device at the expected version moves up by at most one. At the largest value, adding one would
// overflow, so it stays.
TEST(SyncVersions, AfterAnAcceptedBatch) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    const char* name;
    std::int64_t stored, expected, answered, result;
  } cases[] = {
      {"the batch moved the version by one", 4, 4, 5, 5},
      {"an answer far ahead", 4, 4, kFarAhead, 5},
      {"a lower answer", 4, 4, 2, 2},
      {"the device is behind the expected version", 3, 4, 5, 3},
      {"at the largest version", kMax, kMax, kMax, kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sync_versions::afterBatch(c.stored, c.expected, c.answered), c.result);
  }
}

}  // namespace
}  // namespace vokra
