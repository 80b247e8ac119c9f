/*
 * Loads the dictionary once for many waiting callers and answers lookups from it. load and
 * ensureReady join the current Flight or start one; runLoad fetches and parses the bytes, sets the
 * state, and fires the flight's signal, which resumes the waiters. ensureReady also races that
 * signal against a timer, so its caller may give up while the load carries on. lookup goes through
 * ensureReady and then lookupNow, which works on the loaded asset alone.
 */
#include "app/util/phoneme/phoneme_dictionary.h"

#include <coroutine>

#include "app/util/files.h"
#include "app/util/logger.h"
#include "app/util/scheduler.h"
#include "app/util/text.h"
#include "app/util/elapsed.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// A one-shot event: listeners run once, in order, when it fires (at once when it already has).
struct Signal {
  bool fired = false;
  std::vector<std::function<void()>> listeners;

  void listen(std::function<void()> fn) {
    if (fired) {
      fn();
    } else {
      listeners.push_back(std::move(fn));
    }
  }
  // The flag is set and the list taken out before the listeners run, so one that calls listen
  // again is served at once and does not alter the list being walked. A second fire does nothing,
  // which ensureReady relies on.
  void fire() {
    if (fired) return;
    fired = true;
    for (auto& fn : std::exchange(listeners, {})) fn();
  }
};

// Holds the signal by shared pointer, so it outlives the flight or caller that created it while a
// coroutine is suspended on it.
struct SignalAwaiter {
  std::shared_ptr<Signal> signal;
  bool await_ready() const noexcept { return signal->fired; }
  void await_suspend(std::coroutine_handle<> h) const {
    signal->listen([h] { h.resume(); });
  }
  void await_resume() const noexcept {}
};


}  // namespace

struct PhonemeDictionary::Flight {
  std::shared_ptr<Signal> ended = std::make_shared<Signal>();
};

PhonemeDictionary::PhonemeDictionary(Loader loader, Scheduler& scheduler, Logger& log)
    : _loader(std::move(loader)), _scheduler(scheduler), _log(log) {}

// Ends the lifetime whose token runLoad tests after its wait, so that a late load leaves without
// touching members.
PhonemeDictionary::~PhonemeDictionary() { _lifetime.end(); }

PhonemeDictionary::Loader PhonemeDictionary::fileLoader(std::string path) {
  return [path = std::move(path)]() -> Task<std::string> {
    co_return co_await engine::runInBackground([path] { return files::readFile(path); });
  };
}

std::shared_ptr<PhonemeDictionary::Flight> PhonemeDictionary::startLoad() {
  auto flight = std::make_shared<Flight>();
  // Stored before the load starts: a load that ends at once clears _flight itself, and storing it
  // afterwards would leave a finished flight in place. For the same reason the local pointer is
  // returned.
  _flight = flight;
  _failed = false;
  engine::detach(runLoad(flight));  // may end before it returns
  return flight;
}

Task<void> PhonemeDictionary::runLoad(std::shared_ptr<Flight> flight) {
  const auto alive = _lifetime.token();
  const auto started = std::chrono::steady_clock::now();
  std::optional<PhonemeAsset> asset;
  std::exception_ptr error;
  // Parsing is inside the try as well, so malformed bytes count as a failed load just like a
  // loader that throws.
  try {
    std::string bytes = co_await _loader();
    asset = PhonemeAsset::fromBytes(std::move(bytes));
  } catch (...) {
    error = std::current_exception();
  }
  if (!alive) co_return;
  const long long ms = msSince(started);
  if (asset) {
    _asset = std::move(asset);
    _ready = true;
    _failed = false;
    _log.i("PhonemeUtil: 音素词典就绪，共 " + std::to_string(_asset->wordCount()) + " 词，耗时 " + std::to_string(ms) +
           "ms");
  } else {
    _failed = true;
    _log.e("PhonemeUtil: 音素词典加载失败（耗时 " + std::to_string(ms) + "ms），本次会话发音比对降级为拼写比对: " +
               engine::describeError(error),
           error);
  }
  // The flight is cleared before the waiters resume, so one that calls load again after a failure
  // starts a new load instead of joining the finished one.
  if (_flight == flight) _flight.reset();
  flight->ended->fire();
}

Task<void> PhonemeDictionary::load() {
  if (_ready) co_return;
  const auto flight = _flight ? _flight : startLoad();
  co_await SignalAwaiter{flight->ended};
}

Task<bool> PhonemeDictionary::ensureReady() {
  if (_ready) co_return true;
  // A failure is not retried here, so later lookups do not wait again; load is the way to try once
  // more.
  if (_failed) co_return false;
  const auto flight = _flight ? _flight : startLoad();
  if (!flight->ended->fired) {
    // Each waiter gets its own wake signal, fired by the load's end or by the timer, whichever
    // comes first. Firing the shared signal on a timeout would wake the other waiters too early.
    auto wake = std::make_shared<Signal>();
    auto timedOut = std::make_shared<bool>(false);
    flight->ended->listen([wake] { wake->fire(); });
    ScheduledCall timeout = _scheduler.callAfter(kReadyWait, [wake, timedOut] {
      *timedOut = true;
      wake->fire();
    });
    co_await SignalAwaiter{wake};
    if (!_ready && *timedOut) {
      _failed = true;
      _log.e("PhonemeUtil: 音素词典等待 " + std::to_string(kReadyWait.count()) +
             "ms 仍未就绪，本次会话发音比对降级为拼写比对（后台加载仍在继续，若最终成功会自动恢复）");
      co_return false;
    }
  }
  co_return _ready;
}

// Takes the text by value because the coroutine may be suspended long after the caller's string is
// gone.
Task<std::vector<PhonemeVariant>> PhonemeDictionary::lookup(std::string text) {
  if (!_ready && !co_await ensureReady()) co_return std::vector<PhonemeVariant>{};
  co_return lookupNow(text);
}

// "Lead (metal)" becomes "lead". An opening bracket without a closing one is kept along with the
// rest of the text.
std::string PhonemeDictionary::normalize(std::string_view text) {
  const std::string lower = text::toLower(text::trim(text));
  std::string out;
  std::size_t at = 0;
  while (at < lower.size()) {
    const std::size_t open = lower.find('(', at);
    const std::size_t close = open == std::string::npos ? std::string::npos : lower.find(')', open + 1);
    if (close == std::string::npos) {
      out.append(lower, at);
      break;
    }
    out.append(lower, at, open - at);
    at = close + 1;
  }
  return text::trim(out);
}

std::vector<PhonemeVariant> PhonemeDictionary::lookupNow(std::string_view text) const {
  if (!_ready) return {};
  const std::string word = normalize(text);
  if (word.empty()) return {};
  if (auto variants = _asset->variantsOf(word)) return *variants;
  const std::vector<std::string> words = text::splitWhitespace(word);
  if (words.size() < 2 || words.size() > kMaxPhraseWords) return {};
  // Starts with one empty variant so that the first word has something to extend. One unknown word
  // makes the whole phrase unknown.
  std::vector<PhonemeVariant> combinations{PhonemeVariant{}};
  for (const std::string& w : words) {
    const auto variants = _asset->variantsOf(w);
    if (!variants || variants->empty()) return {};
    std::vector<PhonemeVariant> next;
    for (const PhonemeVariant& c : combinations) {
      for (const PhonemeVariant& v : *variants) {
        // Caps the product: three words with 4 variants each grow to 4, 16, then 32 instead of 64.
        // The first entry still joins the first variant of each word, which
        // PhonemeUtil::similarityOf uses as the main one.
        if (next.size() == kMaxPhraseVariants) break;
        PhonemeVariant joined = c;
        joined.insert(joined.end(), v.begin(), v.end());
        next.push_back(std::move(joined));
      }
    }
    combinations = std::move(next);
  }
  return combinations;
}

}  // namespace vokra
