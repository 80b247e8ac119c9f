#pragma once
// The process's phoneme dictionary: one shared load of the asset, its state, and lookups of words and
// short phrases.
//
// States: not loaded, loading (one load in flight that every caller joins), ready, failed. A caller that
// needs the dictionary waits at most 20 s for a load in flight; then the dictionary counts as failed
// for now (pronunciation matching falls back to spelling) while the load goes on, and a load that ends
// well makes it ready again. Ready is always tested first. A failed load leaves no load in flight, so
// the next load() tries again.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/util/phoneme/phoneme_asset.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

class Logger;
class Scheduler;

class PhonemeDictionary {
 public:
  // Produces the asset's bytes (or throws); may take any time.
  using Loader = std::function<Task<std::string>()>;

  static constexpr std::chrono::milliseconds kReadyWait{20000};
  static constexpr std::size_t kMaxPhraseWords = 5;
  static constexpr std::size_t kMaxPhraseVariants = 32;

  PhonemeDictionary(Loader loader, Scheduler& scheduler, Logger& log);
  ~PhonemeDictionary();
  PhonemeDictionary(const PhonemeDictionary&) = delete;
  PhonemeDictionary& operator=(const PhonemeDictionary&) = delete;

  // Reads the file in a background worker.
  static Loader fileLoader(std::string path);

  // Completes when the load has ended, well or not; joins the load in flight.
  Task<void> load();
  // True when lookups can use the dictionary (see the header comment for the wait).
  Task<bool> ensureReady();
  // The variants of a word or a phrase of 2 to 5 words; empty when unknown or not ready.
  Task<std::vector<PhonemeVariant>> lookup(std::string text);

  bool isReady() const { return _ready; }
  bool isFailed() const { return !_ready && _failed; }
  bool isLoading() const { return _flight != nullptr; }
  // What lookup answers once the dictionary is ready, without waiting.
  std::vector<PhonemeVariant> lookupNow(std::string_view text) const;
  // Lower-cased and trimmed, parenthesised parts removed.
  static std::string normalize(std::string_view text);

 private:
  struct Flight;
  std::shared_ptr<Flight> startLoad();
  Task<void> runLoad(std::shared_ptr<Flight> flight);

  Loader _loader;
  Scheduler& _scheduler;
  Logger& _log;
  std::optional<PhonemeAsset> _asset;
  bool _ready = false;
  bool _failed = false;
  std::shared_ptr<Flight> _flight;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
