#pragma once
// The addresses of the sound files on the content server (below the active profile's sound base
// address), the file names they are built from, and the learner's pronunciation accent.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "app/util/date_time.h"

namespace vokra {

// What the addresses read from elsewhere, installed at start-up: the active server profile's sound
// base address ("sound_base_url") and the preference "pronunciation_accent".
struct SoundAddressSources {
  std::function<std::string()> soundBaseUrl;
  std::function<std::optional<std::string>()> pronunciationAccent;
};

class SoundAddresses {
 public:
  static void installSources(SoundAddressSources sources);

  // accent: the given one, else the preference, else "us". wordUpdateTime adds "?v=<ms>".
  static std::string getWordSoundUrl(std::string_view spell, std::optional<std::string> accent = std::nullopt,
                                     std::optional<DateTime> wordUpdateTime = std::nullopt);
  template <typename Word>
  static std::string getWordSoundUrl(std::string_view spell, std::optional<std::string> accent,
                                     const Word* word) {
    std::optional<DateTime> updated;
    if (word) updated = optionalOf(word->updateTime);
    return getWordSoundUrl(spell, std::move(accent), updated);
  }
  static std::vector<std::string> getWordSoundFallbackUrls(std::string_view spell);
  static std::string getSentenceSoundUrl(std::string_view sentenceId);
  static std::string getAiStoryCnSoundUrl(std::string_view storyId);
  static std::string getAiStoryEnSoundUrl(std::string_view storyId);
  // "<first letter>/<name>" or "other/<name>", without suffix.
  static std::string getFileNameOfWordSound(std::string_view spell);
  static std::string uniformSpellForFilename(std::string_view spell);
  static std::string uniformString(std::string_view text);
  static std::string replaceDoubleSpace(std::string_view text);

  // "us" or "uk": the installed source's, else the preference store's.
  static std::string accentPreference();

 private:
  template <typename T>
  static std::optional<std::decay_t<T>> optionalOf(const std::optional<T>& v) {
    return v;
  }
  template <typename T>
  static std::optional<T> optionalOf(const T& v) {
    return v;
  }
  static std::string soundBaseUrl();
};

}  // namespace vokra
