#pragma once
// What the sentence views and the word lookup card need of the word domain and the audio layer,
// installed by them at start-up. Until the word domain is installed a lookup finds nothing; until
// the audio layer is, a sound button only logs that it has nothing to play.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"

namespace vokra {

// The outcome of a change to the new-words book.
struct RawWordChange {
  bool success = false;
  std::optional<std::string> msg;
};

class WordLookup {
 public:
  virtual ~WordLookup() = default;
  // The local dictionary only: the cleaned spelling, then its variants.
  virtual Task<SearchWordResult> searchWordLocalOnly(std::string spell) = 0;
  virtual Task<RawWordChange> addRawWord(std::string spell) = 0;
  virtual Task<RawWordChange> deleteRawWord(std::string wordId) = 0;

  static void install(std::shared_ptr<WordLookup> lookup);
  static std::shared_ptr<WordLookup> current();
  // On the installed lookup; nothing found without one.
  static Task<SearchWordResult> search(std::string spell);
};

class WordSounds {
 public:
  virtual ~WordSounds() = default;
  virtual Task<void> playWordSound(WordVo word) = 0;
  virtual void playAddSuccessSound() = 0;

  static void install(std::shared_ptr<WordSounds> sounds);
  static std::shared_ptr<WordSounds> current();
  // On the installed audio layer; without one the log says there is nothing to play.
  static Task<void> playWord(WordVo word);
  static void playAddSuccess();
};

}  // namespace vokra
