/*
 * Picks the phonetic to show by walking a fixed preference chain for the learner's accent and
 * returning at the first one given.
 */
#include "app/services/word/word_pronounce.h"

#include "app/services/audio/sound_addresses.h"

namespace vokra {

WordPronounce wordPronounceWithAccent(const std::optional<std::string>& americaPronounce,
                                      const std::optional<std::string>& pronounce,
                                      const std::optional<std::string>& britishPronounce) {
  // An empty string counts as absent, so the chain moves on past it.
  auto given = [](const std::optional<std::string>& p) { return p && !p->empty(); };
  // Any preference other than "uk" takes the American chain below.
  if (SoundAddresses::accentPreference() == "uk") {
    if (given(britishPronounce)) return {*britishPronounce, "英", false};
    if (given(pronounce)) return {*pronounce, "", false};
    if (given(americaPronounce)) return {*americaPronounce, "美", true};
    // With nothing to show, the label still names the preferred accent and no fallback is flagged.
    return {"", "英", false};
  }
  if (given(americaPronounce)) return {*americaPronounce, "美", false};
  if (given(pronounce)) return {*pronounce, "", false};
  if (given(britishPronounce)) return {*britishPronounce, "英", true};
  return {"", "美", false};
}

}  // namespace vokra
