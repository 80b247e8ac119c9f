/*
 * Checks that stopping an import worker abandons a running import instead of waiting for its end,
 * and that a stopped worker refuses later ones. The running import is a coroutine that sends one
 * reply and then yields for ever; a guard in its frame sets an atomic flag when the frame is
 * destroyed. The test waits for that reply before it stops the worker, so the stop meets a job
 * already under way.
 */
#include "app/services/dict_import/dict_import_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "engine/async/runtime.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

// Set when the job's frame is freed.
struct FreedOnExit {
  std::atomic<bool>* freed;
  ~FreedOnExit() { freed->store(true); }
};

// An import that says it started and then keeps the worker's loop busy for ever.
Task<void> busyForever(DictImportReply reply, std::atomic<bool>* freed) {
  // Built before the reply is sent, so once the reply arrives the guard exists and the flag must
  // follow the frame.
  FreedOnExit guard{freed};
  reply(DictImportMessage::ofPhase("parse"));
  // Each yield suspends the frame, and only a suspended coroutine can be destroyed from outside.
  for (;;) co_await engine::yieldToLoop();
}

struct ShutdownCase {
  const char* name;
  bool byDestructor;
  friend void PrintTo(const ShutdownCase& c, std::ostream* out) { *out << c.name; }
};

class DictImportWorkerShutdown : public testing::TestWithParam<ShutdownCase> {};

TEST_P(DictImportWorkerShutdown, ReturnsWhileAnImportIsBusyAndFreesIt) {
  // Declared before the worker, so it outlives the frame that writes to it.
  std::atomic<bool> freed = false;
  auto worker = std::make_unique<DictImportWorker>(
      [&freed](std::string, std::string, DictImportReply reply, DictResLimits) { return busyForever(reply, &freed); });
  auto replies = worker->submit("unused.sqlite", "unused.json");
  const std::optional<DictImportMessage> first = test::runUntilComplete(replies.next());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->phase, "parse");
  EXPECT_FALSE(freed.load()) << "the import is still running";

  if (GetParam().byDestructor) {
    worker.reset();
  } else {
    worker->shutdown();
    worker->shutdown();  // a second call finds nothing left to stop
  }
  EXPECT_TRUE(freed.load()) << "the abandoned import's frames are gone once the thread is joined";

  // Null after the destructor case. submit() itself does not throw; the refusal comes with the
  // first next().
  if (worker) {
    auto later = worker->submit("unused.sqlite", "unused.json");
    EXPECT_THROW(test::runUntilComplete(later.next()), std::runtime_error) << "a stopped worker takes nothing";
  }
}

// The names become part of the test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Ways, DictImportWorkerShutdown,
                         testing::Values(ShutdownCase{"shutdown", false}, ShutdownCase{"destructor", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DictImportWorkerShutdownUnstarted, ReturnsAtOnceAndRefusesLaterImports) {
  DictImportWorker worker([](std::string, std::string, DictImportReply, DictResLimits) -> Task<void> { co_return; });
  worker.shutdown();
  auto replies = worker.submit("unused.sqlite", "unused.json");
  EXPECT_THROW(test::runUntilComplete(replies.next()), std::runtime_error);
  // The refused import did not start the worker either.
  EXPECT_FALSE(worker.isStarted());
}

}  // namespace
}  // namespace vokra
