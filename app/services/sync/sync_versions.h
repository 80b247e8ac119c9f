#pragma once
// Which version a sync stores after the server answered. The next download starts from the stored
// version, so a version stored ahead of the changes applied here would skip whatever the server
// published in between, for good. The answer is stored as it comes when it is lower (the server's
// data was reset) or when the changes applied here account for it; beyond that it is capped at what
// the request can have produced, and the next run downloads the rest again (applying a change twice
// writes the same rows).

#include <cstdint>
#include <limits>
#include <optional>

namespace vokra::sync_versions {

// After a download from `local`: the server answered `answered`, and the changes received reach
// `highestReceived` (none without changes).
inline std::int64_t afterDownload(std::int64_t local, std::int64_t answered, std::optional<std::int64_t> highestReceived) {
  const std::int64_t reached = highestReceived && *highestReceived > local ? *highestReceived : local;
  return answered < reached ? answered : reached;
}

// After an accepted upload batch posted at `expected`, while the device holds `stored`: the batch
// moves the server's version by one, so only when the device is up to `expected` can it follow.
inline std::int64_t afterBatch(std::int64_t stored, std::int64_t expected, std::int64_t answered) {
  const std::int64_t produced =
      stored == expected && expected < std::numeric_limits<std::int64_t>::max() ? expected + 1 : stored;
  return answered < produced ? answered : produced;
}

}  // namespace vokra::sync_versions
