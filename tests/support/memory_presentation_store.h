#pragma once
// The study batches' presentation record kept in memory instead of the preferences, for the step
// engine's tests and benchmark.

#include <optional>
#include <string>

#include "app/services/study/phase_presentation_tracker.h"
#include "app/util/app_clock.h"

namespace vokra::test {

struct MemoryPresentationStore {
  std::optional<std::string> stored;
  int writes = 0;

  PhasePresentationTracker::Store store() {
    return {
        .read = [this] { return stored; },
        .write = [this](std::string text) -> Task<bool> {
          ++writes;
          stored = std::move(text);
          co_return true;
        },
        .remove = [this]() -> Task<bool> {
          stored.reset();
          co_return true;
        },
        .now = [] { return AppClock::now(); },
    };
  }
};

}  // namespace vokra::test
