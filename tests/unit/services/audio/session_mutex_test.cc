/*
 * Checks that the mutex runs asynchronous actions one at a time, and what cancel and errors do.
 * Each action logs its start, waits until the test opens its Gate, then logs its end, so the log
 * shows who ran when. start() keeps a task's result in an Outcome; protect() yields an optional
 * inside it, which is empty for an action dropped by cancel().
 */
#include "app/services/audio/session_mutex.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vokra {
namespace {

// Runs a task now and keeps its outcome.
template <typename T>
struct Outcome {
  bool done = false;
  std::optional<T> value;
  std::string error;
};

template <typename T>
std::shared_ptr<Outcome<T>> start(Task<T> task) {
  auto out = std::make_shared<Outcome<T>>();
  auto wrapped = [](Task<T> t, std::shared_ptr<Outcome<T>> o) -> Task<void> { o->value.emplace(co_await std::move(t)); };
  engine::startTask(wrapped(std::move(task), out), [out](std::exception_ptr e) {
    out->done = true;
    if (e) out->error = engine::describeError(e);
  });
  return out;
}

struct Gate {
  Completion<bool> open;
  // The returned action keeps the gate's address and a reference to the log, so both must outlive
  // the task; name and result are copied.
  std::function<Task<int>()> action(std::vector<std::string>& log, std::string name, int result) {
    return [this, &log, name, result]() -> Task<int> { return run(log, name, result); };
  }
  Task<int> run(std::vector<std::string>& log, std::string name, int result) {
    log.push_back(name + ":start");
    co_await open.wait();
    log.push_back(name + ":end");
    co_return result;
  }
};

TEST(SessionMutexTest, RunsActionsOneAfterAnotherInOrder) {
  SessionMutex mutex;
  std::vector<std::string> log;
  Gate a, b;
  auto ra = start(mutex.protect<int>(a.action(log, "a", 1)));
  auto rb = start(mutex.protect<int>(b.action(log, "b", 2)));
  EXPECT_EQ(log, (std::vector<std::string>{"a:start"}));
  b.open.complete(true);  // b may not run before a has finished
  EXPECT_EQ(log, (std::vector<std::string>{"a:start"}));
  a.open.complete(true);
  EXPECT_EQ(log, (std::vector<std::string>{"a:start", "a:end", "b:start", "b:end"}));
  EXPECT_EQ(ra->value->value(), 1);
  EXPECT_EQ(rb->value->value(), 2);
}

TEST(SessionMutexTest, CancelDropsTheWaitingAndLetsTheNextStartAtOnce) {
  SessionMutex mutex;
  std::vector<std::string> log;
  Gate running, second, third, after;
  auto r1 = start(mutex.protect<int>(running.action(log, "1", 1)));
  auto r2 = start(mutex.protect<int>(second.action(log, "2", 2)));
  auto r3 = start(mutex.protect<int>(third.action(log, "3", 3)));
  // The running action is not counted, only the two queued behind it.
  EXPECT_EQ(mutex.waitingCount(), 2u);

  mutex.cancel();
  ASSERT_TRUE(r2->done && r3->done);
  EXPECT_FALSE(r2->value->has_value());
  EXPECT_FALSE(r3->value->has_value());
  EXPECT_FALSE(r1->done);

  auto r4 = start(mutex.protect<int>(after.action(log, "4", 4)));
  EXPECT_EQ(log, (std::vector<std::string>{"1:start", "4:start"}));  // did not wait for the running one

  // Opening these gates changes nothing, because actions 2 and 3 were dropped before they started.
  second.open.complete(true);
  third.open.complete(true);
  running.open.complete(true);
  after.open.complete(true);
  // cancel() did not stop the running action, and its result still reaches its caller.
  EXPECT_EQ(r1->value->value(), 1);
  EXPECT_EQ(r4->value->value(), 4);
  EXPECT_EQ(std::count(log.begin(), log.end(), "2:start") + std::count(log.begin(), log.end(), "3:start"), 0);
}

TEST(SessionMutexTest, AnErrorFailsOnlyItsOwnCaller) {
  SessionMutex mutex;
  std::vector<std::string> log;
  Gate next;
  auto failing = start(mutex.protect<int>([]() -> Task<int> {
    throw std::runtime_error("boom");
    // Never reached, but it makes the lambda a coroutine, so the throw ends up in the task and not
    // at the call.
    co_return 0;
  }));
  auto later = start(mutex.protect<int>(next.action(log, "next", 7)));
  next.open.complete(true);
  EXPECT_TRUE(failing->done);
  EXPECT_EQ(failing->error, "boom");
  EXPECT_EQ(later->value->value(), 7);
}

}  // namespace
}  // namespace vokra
