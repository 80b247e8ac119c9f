/*
 * Builds content-server addresses by joining the sound base address with a path made from a
 * spelling or an id. A spelling is first reduced to a file name, which is filed under its first
 * letter, and the accent then decides the suffix. The installed sources are one process-wide
 * object, read again on each call, so a changed profile or preference shows in the next address.
 */
#include "app/services/audio/sound_addresses.h"

#include "app/api/config.h"
#include "app/services/prefs.h"
#include "app/util/text.h"

namespace vokra {

namespace {

SoundAddressSources& sources() {
  static SoundAddressSources s;
  return s;
}

}  // namespace

void SoundAddresses::installSources(SoundAddressSources s) { sources() = std::move(s); }

// The active server profile and the preference store answer unless a test installed its own sources.
std::string SoundAddresses::soundBaseUrl() {
  return sources().soundBaseUrl ? sources().soundBaseUrl() : Config::soundBaseUrl();
}

std::string SoundAddresses::accentPreference() {
  if (sources().pronunciationAccent) {
    // An installed source that has no value means "us"; the preference store is not asked.
    if (auto a = sources().pronunciationAccent()) return *a;
    return "us";
  }
  return Prefs::pronunciationAccent();
}

std::string SoundAddresses::replaceDoubleSpace(std::string_view text) {
  std::string s(text);
  // The search resumes at the same position, so a run shrinks until one space is left: three
  // spaces take two erasures.
  for (auto pos = s.find("  "); pos != std::string::npos; pos = s.find("  ", pos)) s.erase(pos, 1);
  return s;
}

std::string SoundAddresses::uniformString(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text::trim(replaceDoubleSpace(s));
}

// Forbidden characters go before the spaces are collapsed, since removing one can leave two spaces
// side by side: "A / B?" becomes "a b".
std::string SoundAddresses::uniformSpellForFilename(std::string_view spell) {
  std::string s;
  s.reserve(spell.size());
  for (char c : spell)
    if (std::string_view("?!:#/\\><|").find(c) == std::string_view::npos) s += c;
  return uniformString(text::toLower(s));
}

std::string SoundAddresses::getFileNameOfWordSound(std::string_view spell) {
  const std::string name = uniformSpellForFilename(spell);
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') return std::string(1, name[0]) + "/" + name;
  return "other/" + name;
}

std::string SoundAddresses::getWordSoundUrl(std::string_view spell, std::optional<std::string> accent,
                                            std::optional<DateTime> wordUpdateTime) {
  const std::string a = accent ? *accent : accentPreference();
  std::string url = soundBaseUrl() + getFileNameOfWordSound(spell) + (a == "uk" ? "_uk" : "") + ".mp3";
  if (wordUpdateTime) url += "?v=" + std::to_string(wordUpdateTime->millisecondsSinceEpoch());
  return url;
}

std::vector<std::string> SoundAddresses::getWordSoundFallbackUrls(std::string_view spell) {
  const std::string base = soundBaseUrl() + getFileNameOfWordSound(spell);
  // The address getWordSoundUrl gives for the preferred accent is left out: "uk" has already tried
  // _uk, other values the bare .mp3.
  if (accentPreference() == "uk") return {base + ".mp3", base + "_us.mp3"};
  return {base + "_us.mp3", base + "_uk.mp3"};
}

std::string SoundAddresses::getSentenceSoundUrl(std::string_view sentenceId) {
  return soundBaseUrl() + "sentence/" + std::string(sentenceId) + ".mp3";
}

std::string SoundAddresses::getAiStoryCnSoundUrl(std::string_view storyId) {
  return soundBaseUrl() + "ai_story/" + std::string(storyId) + "_cn.mp3";
}

std::string SoundAddresses::getAiStoryEnSoundUrl(std::string_view storyId) {
  return soundBaseUrl() + "ai_story/" + std::string(storyId) + "_en.mp3";
}

}  // namespace vokra
