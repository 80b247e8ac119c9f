#pragma once
// Which words of each phase of a batch were already shown today, and in which order words were last
// shown, kept in the preference "presented_words_in_phase" as one JSON object. The record belongs to
// one business day and reads as empty from 03:00 of the next. It only orders retry words and numbers
// the phase progress, so any damage reads as empty and every error is swallowed.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/util/date_time.h"
#include "engine/async/task.h"

namespace vokra {

class PhasePresentationTracker {
 public:
  static constexpr const char* kPrefKey = "presented_words_in_phase";

  struct Store {
    std::function<std::optional<std::string>()> read;  // the stored text; throws on a value of another type
    std::function<Task<bool>(std::string)> write;
    std::function<Task<bool>()> remove;
    std::function<DateTime()> now;
  };
  // The preference store and the app clock.
  static Store appStore();
  // The process's tracker over appStore().
  static PhasePresentationTracker& shared();

  explicit PhasePresentationTracker(Store store = appStore());

  struct Record {
    std::vector<std::string> order;                             // each id once, most recent last
    std::map<std::string, std::vector<std::string>> presented;  // phase key -> ids in first-shown order
  };

  // "<groupNo>#<phase name>#<step index>", e.g. 2#新词答对#1.
  static std::string setKey(std::int64_t groupNo, const std::string& phaseName, std::int64_t stepIndex);

  // Returns the phase's presented ids as they were before this word was marked.
  Task<std::set<std::string>> markPresented(std::int64_t groupNo, std::int64_t stepIndex, std::string phaseName,
                                            std::string wordId);
  std::set<std::string> presentedWordIds(std::int64_t groupNo, std::int64_t stepIndex, const std::string& phaseName);
  // Each shown word's 0-based position in the order.
  std::unordered_map<std::string, std::int64_t> presentationRanks();
  Task<void> clear();

 private:
  friend struct PhasePresentationTrackerProbe;
  Record _readRaw();
  Task<void> _writeRaw(Record record);

  std::string businessDayText() const;

  Store _store;
};

}  // namespace vokra
