/*
 * Drives a PhonemeDictionary through waiting, timing out, failing, recovering and looking up,
 * without real time or files. HeldLoad keeps a load suspended until the test ends it,
 * FakeScheduler moves the clock by hand, and Started lets a waiting call run while the test goes
 * on. A listener on the log collects entries, so the tests can check the reported reason of a
 * failure. Lookups use the sample asset built in the fixture.
 */
#include <gtest/gtest.h>

#include <coroutine>
#include <optional>

#include "app/util/logger.h"
#include "app/util/phoneme/phoneme_dictionary.h"
#include "app/util/phoneme/phoneme_util.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"
#include "tests/support/phoneme_fixture.h"

namespace vokra {
namespace {

using std::chrono::milliseconds;

// A load that ends only when the test hands it its bytes or an error.
class HeldLoad {
 public:
  PhonemeDictionary::Loader loader() {
    // The captured this lives in the lambda object, not in the coroutine frame. Both that object
    // and the HeldLoad must therefore outlive a suspended load.
    return [this]() -> Task<std::string> {
      ++_starts;
      co_await Awaiter{this};
      // The error is thrown inside the coroutine after it resumes, so the dictionary meets it as a
      // load that failed midway, not as one that failed to start.
      if (_error) throw std::runtime_error(*_error);
      co_return _bytes;
    };
  }
  void succeed(std::string bytes) { finish(std::move(bytes), std::nullopt); }
  void fail(std::string error) { finish({}, std::move(error)); }
  int starts() const { return _starts; }

 private:
  struct Awaiter {
    HeldLoad* load;
    bool await_ready() const noexcept { return false; }
    // There is room for one handle: a second load suspended at the same time would overwrite the
    // first, which could then no longer be resumed.
    void await_suspend(std::coroutine_handle<> h) const { load->_waiting = h; }
    void await_resume() const noexcept {}
  };
  // The outcome is stored before resuming because the coroutine reads it at once, inside resume().
  // The handle is cleared first, so a load started during that call can store its own. With no
  // load waiting, only the outcome is stored.
  void finish(std::string bytes, std::optional<std::string> error) {
    _bytes = std::move(bytes);
    _error = std::move(error);
    if (auto h = std::exchange(_waiting, {})) h.resume();
  }
  int _starts = 0;
  std::string _bytes;
  std::optional<std::string> _error;
  std::coroutine_handle<> _waiting;
};

// Starts a task and records its result without driving any loop.
template <typename T>
struct Started {
  // Stays empty until the task has finished, which lets a test see that a caller is still waiting.
  std::optional<T> result;
  explicit Started(Task<T> task) {
    // The task and the pointer are passed as arguments, not captured, because the lambda object is
    // a temporary while its arguments live on in the frame. The frame writes through self, so this
    // object must neither move nor die before the task ends.
    engine::startTask([](Task<T> t, Started* self) -> Task<void> { self->result = co_await std::move(t); }(
                          std::move(task), this),
                      [](std::exception_ptr e) { EXPECT_FALSE(e); });
  }
};

class PhonemeDictionaryTest : public testing::Test {
 protected:
  test::FakeScheduler scheduler;
  Logger log{false};
  // Must precede the subscription below: members are destroyed in reverse order, so the listener
  // goes before the vector it fills.
  std::vector<LogEntry> logged;
  engine::Subscription listening = log.listen([this](const LogEntry& e) { logged.push_back(e); });
  const std::string sample = PhonemeAsset::build(test::samplePhonemeEntries());

  bool loggedError(const std::string& part) const {
    for (const auto& e : logged)
      if (e.level == LogLevel::error && e.message.find(part) != std::string::npos) return true;
    return false;
  }
};

TEST_F(PhonemeDictionaryTest, ALoadThatNeverEndsIsGivenUpAfterTwentySecondsAndRecovers) {
  HeldLoad held;
  PhonemeDictionary dictionary(held.loader(), scheduler, log);
  Started<bool> first(dictionary.ensureReady());
  Started<std::vector<PhonemeVariant>> lookup(dictionary.lookup("cat"));
  EXPECT_EQ(held.starts(), 1) << "callers share the load in flight";

  // One millisecond short of the limit, then the last one: the wait must end at 20000 ms exactly,
  // not earlier.
  scheduler.advance(milliseconds(19999));
  EXPECT_FALSE(first.result);
  scheduler.advance(milliseconds(1));
  // Comparing the optional with false also requires a value, since an empty optional does not
  // equal false.
  EXPECT_EQ(first.result, false);
  ASSERT_TRUE(lookup.result);
  EXPECT_TRUE(lookup.result->empty());
  EXPECT_TRUE(dictionary.isFailed());
  EXPECT_TRUE(dictionary.isLoading()) << "the load goes on";
  EXPECT_TRUE(loggedError("音素词典等待 20000ms 仍未就绪"));
  EXPECT_EQ(runUntilComplete(dictionary.ensureReady()), false) << "failed answers at once";

  // The timeout ended the waiting, not the load. Bytes that arrive late still turn the failed
  // dictionary into a ready one, with no second start.
  held.succeed(sample);
  EXPECT_TRUE(dictionary.isReady());
  EXPECT_EQ(runUntilComplete(dictionary.ensureReady()), true);
  EXPECT_EQ(runUntilComplete(dictionary.lookup("cat")).size(), 1u);
  EXPECT_EQ(held.starts(), 1);
  EXPECT_EQ(scheduler.pending(), 0u);
}

TEST_F(PhonemeDictionaryTest, ALoadEndingInTimeAnswersWithoutTheTimeout) {
  HeldLoad held;
  PhonemeDictionary dictionary(held.loader(), scheduler, log);
  Started<bool> ready(dictionary.ensureReady());
  scheduler.advance(milliseconds(5000));
  held.succeed(sample);
  EXPECT_EQ(ready.result, true);
  EXPECT_EQ(scheduler.pending(), 0u) << "the wait's timer is cancelled";
  // Moves well past the 20 seconds, so a timer left behind would have had its chance to mark the
  // ready dictionary as failed.
  scheduler.advance(milliseconds(30000));
  EXPECT_TRUE(dictionary.isReady());
}

TEST_F(PhonemeDictionaryTest, AFailedLoadFallsBackAndTheNextLoadTriesAgain) {
  HeldLoad held;
  PhonemeDictionary dictionary(held.loader(), scheduler, log);
  Started<bool> ready(dictionary.ensureReady());
  held.fail("磁盘坏了");
  EXPECT_EQ(ready.result, false);
  EXPECT_TRUE(loggedError("音素词典加载失败"));
  EXPECT_TRUE(loggedError("磁盘坏了"));
  EXPECT_FALSE(dictionary.isLoading());
  // Lookup answers with an empty list instead of throwing, and the count below shows that it did
  // not start a load.
  EXPECT_EQ(runUntilComplete(dictionary.lookup("cat")).size(), 0u);
  EXPECT_EQ(held.starts(), 1) << "a failed dictionary does not reload by itself";

  // An explicit load() is what starts the second attempt. The dictionary is a parameter, not a
  // capture, because this lambda object is gone by the time the coroutine resumes.
  Started<bool> again([](PhonemeDictionary& d) -> Task<bool> {
    co_await d.load();
    co_return d.isReady();
  }(dictionary));
  EXPECT_EQ(held.starts(), 2);
  held.succeed(sample);
  EXPECT_EQ(again.result, true);
}

// Damaged assets leave the dictionary failed; similarity then compares spellings.
TEST_F(PhonemeDictionaryTest, DamagedAssetsLeaveTheDictionaryFailed) {
  std::string truncated = sample;
  truncated.resize(900);
  // The explicit length of 4 is needed: the bytes contain zeros, at which a plain C string would
  // end.
  truncated.replace(20, 4, std::string("\xE8\x03\x00\x00", 4));  // declares 1000 bytes
  std::string outside = sample;
  outside.replace(8, 4, std::string("\xF0\xFF\xFF\xFF", 4));  // index table beyond the file
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason;
  };
  const Case cases[] = {
      {"short", "PHO1", "连文件头都不完整"},
      {"bad magic", "PHO2" + sample.substr(4), "magic 不是 'PHO1'"},
      {"truncated", truncated, "音素词典资源被截断：声明 1000 字节，实际只有 900 字节"},
      {"out of bounds", outside, "索引表超出文件范围"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    logged.clear();
    PhonemeDictionary dictionary(test::bytesLoader(c.bytes), scheduler, log);
    EXPECT_FALSE(runUntilComplete(dictionary.ensureReady()));
    EXPECT_TRUE(dictionary.isFailed());
    EXPECT_TRUE(loggedError(c.reason));
    EXPECT_TRUE(runUntilComplete(dictionary.lookup("cat")).empty());
    // Three edits over the longer length of 7 leave 4/7, about 57 percent.
    EXPECT_EQ(runUntilComplete(PhonemeUtil::similarity(dictionary, "kitten", "sitting")), 57) << "by spelling";
  }
}

TEST_F(PhonemeDictionaryTest, LooksUpWordsAndShortPhrases) {
  PhonemeDictionary dictionary(test::bytesLoader(sample), scheduler, log);
  runUntilComplete(dictionary.load());
  const PhonemeVariant apple{"AE1", "P", "AH0", "L"};
  struct Case {
    const char* text;
    std::vector<PhonemeVariant> expected;
  };
  // Bracketed parts are removed, then blanks and case are evened out. A phrase yields one result
  // per combination of its words' variants: "a" has two and "cat" one, so "a cat" gives two. One
  // unknown word empties the whole phrase; five words are accepted and six are not.
  const Case cases[] = {
      {"apple", {apple}},
      {"  Apple ", {apple}},
      {"apple (fruit)", {apple}},
      {"(a) apple(s)", {apple}},
      {"(fruit)", {}},
      {"", {}},
      {"pear", {}},
      {"a cat", {{"AH0", "K", "AE1", "T"}, {"EY1", "K", "AE1", "T"}}},
      {"cat  a", {{"K", "AE1", "T", "AH0"}, {"K", "AE1", "T", "EY1"}}},
      {"cat pear", {}},
      {"cat cat cat cat cat", {{"K", "AE1", "T", "K", "AE1", "T", "K", "AE1", "T", "K", "AE1", "T", "K", "AE1", "T"}}},
      {"cat cat cat cat cat cat", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(runUntilComplete(dictionary.lookup(c.text)), c.expected);
  }
  // 3^5 combinations are cut to the first 32, in order: the last kept one is combination 31 (base 3: 01011).
  const auto capped = runUntilComplete(dictionary.lookup("x y x y x"));
  ASSERT_EQ(capped.size(), 32u);
  EXPECT_EQ(capped.front(), (PhonemeVariant{"X1", "Y1", "X1", "Y1", "X1"}));
  // The last word varies fastest. The digits 0,1,0,1,1 are worth 27 + 3 + 1 = 31, and each picks a
  // variant counted from zero, so 1 stands for Y2 or X2.
  EXPECT_EQ(capped.back(), (PhonemeVariant{"X1", "Y2", "X1", "Y2", "X2"}));
}

}  // namespace
}  // namespace vokra
