/*
 * Drives coroutine waits from plain test code: await() starts a wait and hands back a shared
 * record that fills in when the wait ends, so a test can look at it before and after complete() or
 * fail(). The first outcome settles the completion for all its waiters, and later calls change
 * nothing.
 */
#include "app/util/completion.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "engine/async/runtime.h"

namespace vokra {
namespace {

struct Seen {
  bool done = false;
  std::optional<std::string> value;
  std::string error;
};

std::shared_ptr<Seen> await(Task<std::string> task) {
  auto seen = std::make_shared<Seen>();
  // Captures nothing and takes both values as parameters: a coroutine keeps its parameters in its
  // own frame, while captures would live in this closure, which is destroyed when await() returns.
  auto wrapped = [](Task<std::string> t, std::shared_ptr<Seen> s) -> Task<void> { s->value = co_await std::move(t); };
  engine::startTask(wrapped(std::move(task), seen), [seen](std::exception_ptr e) {
    seen->done = true;
    if (e) seen->error = engine::describeError(e);
  });
  return seen;
}

TEST(CompletionTest, EveryWaiterGetsTheFirstValueEvenAfterTheCompletionItCameFromIsGone) {
  Completion<std::string> shared;
  std::shared_ptr<Seen> first, second;
  {
    Completion<std::string> copy = shared;  // the waits outlive this copy
    first = await(copy.wait());
    second = await(copy.wait());
  }
  EXPECT_FALSE(first->done);
  shared.complete("one");
  shared.complete("two");
  ASSERT_TRUE(first->done && second->done);
  EXPECT_EQ(first->value, "one");
  EXPECT_EQ(second->value, "one");  // a copy each, not moved out by the first
  EXPECT_EQ(await(shared.wait())->value, "one");  // already completed: at once
}

TEST(CompletionTest, AnErrorIsRethrownToEveryWaiterAndLaterValuesAreIgnored) {
  Completion<std::string> c;
  auto seen = await(c.wait());
  c.fail(std::make_exception_ptr(std::runtime_error("gone")));
  c.complete("late");
  ASSERT_TRUE(seen->done);
  EXPECT_FALSE(seen->value);
  EXPECT_NE(seen->error.find("gone"), std::string::npos);
  EXPECT_TRUE(c.isCompleted());
}

}  // namespace
}  // namespace vokra
