/*
 * Turns a list of words and pronunciations into asset bytes, loads them through the dictionary's
 * own loader and hands the result to PhonemeUtil. A test that passes its own entries replaces the
 * sample list entirely.
 */
#pragma once
// A small phoneme dictionary for tests, loaded at once and installed as the process's dictionary for
// the fixture's lifetime.

#include <string>
#include <utility>
#include <vector>

#include "app/util/logger.h"
#include "app/util/phoneme/phoneme_asset.h"
#include "app/util/phoneme/phoneme_dictionary.h"
#include "app/util/phoneme/phoneme_util.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra::test {

using PhonemeEntries = std::vector<std::pair<std::string, std::vector<PhonemeVariant>>>;

// "knight" and "night" share one pronunciation, while "a" and "record" have two each. "x" followed
// by "y" gives 3 x 3 = 9 combinations.
inline PhonemeEntries samplePhonemeEntries() {
  return {
      {"a", {{"AH0"}, {"EY1"}}},
      {"apple", {{"AE1", "P", "AH0", "L"}}},
      {"apples", {{"AE1", "P", "AH0", "L", "Z"}}},
      {"big", {{"B", "IH1", "G"}}},
      {"black", {{"B", "L", "AE1", "K"}}},
      {"cap", {{"K", "AE1", "P"}}},
      {"cat", {{"K", "AE1", "T"}}},
      {"go", {{"G", "OW1"}}},
      {"knight", {{"N", "AY1", "T"}}},
      {"night", {{"N", "AY1", "T"}}},
      {"off", {{"AO1", "F"}}},
      {"out", {{"AW1", "T"}}},
      {"early", {{"ER1", "L", "IY0"}}},
      {"record", {{"R", "EH1", "K", "ER0", "D"}, {"R", "AH0", "K", "AO1", "R", "D"}}},
      {"set", {{"S", "EH1", "T"}}},
      {"the", {{"DH", "AH0"}}},
      {"went", {{"W", "EH1", "N", "T"}}},
      {"write", {{"R", "AY1", "T"}}},
      {"written", {{"R", "IH1", "T", "AH0", "N"}}},
      // Three variants each, for the phrase cap.
      {"x", {{"X1"}, {"X2"}, {"X3"}}},
      {"y", {{"Y1"}, {"Y2"}, {"Y3"}}},
  };
}

// The coroutine reads `bytes` through the closure, so the loader must stay alive until its task
// ends.
inline PhonemeDictionary::Loader bytesLoader(std::string bytes) {
  return [bytes = std::move(bytes)]() -> Task<std::string> { co_return bytes; };
}

class SamplePhonemeDictionary {
 public:
  explicit SamplePhonemeDictionary(PhonemeEntries entries = samplePhonemeEntries())
      : _dictionary(bytesLoader(PhonemeAsset::build(std::move(entries))), _scheduler, _log) {
    runUntilComplete(_dictionary.load());
    // Installed only after the load has finished, so lookups never meet a half-loaded dictionary.
    PhonemeUtil::useDictionary(&_dictionary);
  }
  // Empties the slot instead of restoring an earlier dictionary, so two fixtures must not overlap.
  ~SamplePhonemeDictionary() { PhonemeUtil::useDictionary(nullptr); }
  PhonemeDictionary& dictionary() { return _dictionary; }

 private:
  // The scheduler and log come first because the dictionary's constructor receives both.
  FakeScheduler _scheduler;
  Logger _log{false};
  PhonemeDictionary _dictionary;
};

}  // namespace vokra::test
