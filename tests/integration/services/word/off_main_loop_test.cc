// The semantic order, the confusable grouping and a book's status counts are computed on a worker:
// the request gives the loop back before its result exists, nothing of it waits on the loop, and the
// result is handed back by another thread while the loop stands still.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/services/word/word_bo.h"
#include "engine/async/runtime.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Keeps every worker of the pool busy until released, so that a fast worker cannot hand its result
// back before the test has looked at the loop.
class HeldWorkers {
 public:
  HeldWorkers() {
    for (int i = 0; i < engine::detail::kWorkerPoolThreads; ++i) {
      engine::detail::submitToWorkerPool([s = _state] {
        std::unique_lock lock(s->m);
        ++s->started;
        s->cv.notify_all();
        s->cv.wait(lock, [&] { return s->released; });
      });
    }
    std::unique_lock lock(_state->m);
    _state->cv.wait(lock, [&] { return _state->started == engine::detail::kWorkerPoolThreads; });
  }
  ~HeldWorkers() { release(); }
  void release() {
    std::lock_guard lock(_state->m);
    _state->released = true;
    _state->cv.notify_all();
  }

 private:
  struct State {
    std::mutex m;
    std::condition_variable cv;
    int started = 0;
    bool released = false;
  };
  std::shared_ptr<State> _state = std::make_shared<State>();
};

// Runs the request on a main context of its own, so that only the request can put work on it.
template <class T>
void expectComputedOnAWorker(Task<T> request) {
  GMainContext* ctx = g_main_context_new();
  g_main_context_push_thread_default(ctx);
  auto done = std::make_shared<bool>(false);
  HeldWorkers held;
  engine::startTask(std::move(request), [done](std::exception_ptr e) {
    EXPECT_FALSE(e);
    *done = true;
  });
  EXPECT_FALSE(*done) << "finished on the main loop";
  EXPECT_FALSE(g_main_context_pending(ctx)) << "work queued on the main loop";
  held.release();
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!g_main_context_pending(ctx) && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(g_main_context_pending(ctx)) << "no worker handed a result back";
  while (!*done && std::chrono::steady_clock::now() < until) g_main_context_iteration(ctx, FALSE);
  EXPECT_TRUE(*done);
  g_main_context_pop_thread_default(ctx);
  g_main_context_unref(ctx);
}

class OffTheMainLoop : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    addBook("b1");
    const char* spells[] = {"bear", "beer", "bead", "bean", "dog"};
    for (int i = 0; i < 5; ++i) {
      const std::string id = "w" + std::to_string(i);
      addWord(id, spells[i]);
      std::vector<std::uint8_t> sig(256, static_cast<std::uint8_t>(i * 37));
      SQLite::Statement st(*c, "UPDATE words SET embedding1bit = ? WHERE id = ?");
      st.bind(1, sig.data(), static_cast<int>(sig.size()));
      st.bind(2, id);
      st.exec();
      addBookWord("b1", id);
    }
    addLearningBook("u1", "b1");
  }
  std::unique_ptr<WordBo> bo;
};

TEST_F(OffTheMainLoop, TheSemanticOrderOfABookAndOfAList) {
  expectComputedOnAWorker(bo->getTspSortedWordIds("b1"));
  expectComputedOnAWorker(bo->getTspSortedWordIdsForList({"w0", "w1", "w2"}));
}

// Counted over a connection of the worker's own.
TEST_F(OffTheMainLoop, TheStatusCountsOfABook) {
  addLearningWord("u1", "w1");
  expectComputedOnAWorker(bo->getDictWordStatusCounts("b1", "u1"));
  EXPECT_EQ(engine::runUntilComplete(bo->getDictWordStatusCounts("b1", "u1")),
            (WordStatusCounts{.unlearned = 4, .learning = 1, .mastered = 0}));
}

TEST_F(OffTheMainLoop, TheConfusableGrouping) {
  expectComputedOnAWorker(bo->getConfusableWordIds("u1"));
  EXPECT_EQ(bo->confusableSortsStarted(), 1u);
}

}  // namespace
}  // namespace vokra
