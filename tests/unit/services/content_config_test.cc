// The content flags' refresh: what arrives is stored, a failure of one flag leaves the other.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/content_config.h"
#include "engine/async/task.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

// Held through a shared pointer, because the installed callbacks keep it alive after a case's own
// variable is gone.
struct FlagsLog {
  std::vector<std::string> calls;
};

engine::Task<std::optional<bool>> answer(std::optional<bool> v) { co_return v; }
engine::Task<std::optional<bool>> failing() {
  // The co_return below makes this a coroutine, so the exception is thrown inside the task and not
  // while the callback is being called.
  throw std::runtime_error("offline");
  co_return std::nullopt;
}

TEST(ContentConfigRefresh, RefreshStoresWhatArrivesAndSurvivesFailures) {
  struct Case {
    const char* name;
    bool clientFails;
    int k12;  // 0 fails, 1 true, 2 no value
    int ai;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"both arrive", false, 1, 1, {"k12=1", "ai=1"}},
      {"no value is not stored", false, 2, 1, {"ai=1"}},
      {"first fails, second still runs", false, 0, 1, {"ai=1"}},
      {"client fails, second still runs", true, 1, 1, {"ai=1"}},
      {"second fails", false, 1, 0, {"k12=1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<FlagsLog>();
    // Turns a case's number into a fetch callback: 0 gives the failing task, 1 gives true, and 2
    // gives an empty optional.
    auto fetch = [](int mode) {
      return [mode]() { return mode == 0 ? failing() : answer(mode == 1 ? std::optional<bool>(true) : std::nullopt); };
    };
    ContentConfig::installBackend({
        [fails = c.clientFails] {
          if (fails) throw std::runtime_error("no client");
        },
        fetch(c.k12),
        fetch(c.ai),
        [log](bool v) { log->calls.push_back("k12=" + std::to_string(v)); },
        [log](bool v) { log->calls.push_back("ai=" + std::to_string(v)); },
    });
    EXPECT_NO_THROW(test::runUntilComplete(ContentConfig::refresh()));
    EXPECT_EQ(log->calls, c.expected);
  }
  // An empty backend drops the last case's callbacks and shows that refresh copes without any,
  // with the AI feature still visible.
  ContentConfig::installBackend({});
  EXPECT_NO_THROW(test::runUntilComplete(ContentConfig::refresh()));
  EXPECT_TRUE(ContentConfig::isAiFeatureVisible());
}

}  // namespace
}  // namespace vokra
