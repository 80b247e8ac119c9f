#pragma once
// The static toolbox shared by all layers: ids and dates, local and server table names, sound file
// addresses on the content server, the phonetic to show, small text and naming rules, and the change
// list of the running version.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "app/model/system_user.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"

namespace vokra {

// What Util reads from elsewhere, installed at start-up: the active server profile's sound base
// address ("sound_base_url") and the preference "pronunciation_accent".
struct UtilSources {
  std::function<std::string()> soundBaseUrl;
  std::function<std::optional<std::string>()> pronunciationAccent;
};

struct WordPronounce {
  std::string phonetic;
  std::string label;  // "美", "英" or empty for the general phonetic
  bool isFallback = false;
  bool operator==(const WordPronounce&) const = default;
};

class Util {
 public:
  static constexpr const char* kIgnoredTable = "IGNORED";

  static void installSources(UtilSources sources);

  // --- ids and dates
  // A random version-4 UUID as 32 lower-case hexadecimal characters, no dashes.
  static std::string uuid();
  // yyyyMMdd, in the value's own zone.
  static std::string formatDate(const DateTime& date);
  // Normalises the "createTime" and "updateTime" of a server row before it is parsed. Never fails.
  static void fixJsonDates(nlohmann::json& row);

  // --- table names
  // Throws std::invalid_argument "不支持的本地表名: <name>" for a table that is not synchronised.
  static std::string localTableNameToRemote(std::string_view localName);
  static const std::map<std::string, std::string, std::less<>>& remoteTableNameToLocal();
  static const std::vector<std::string>& supportedRemoteTableNames();

  // --- sound addresses (below the sound base address)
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

  // --- phonetics
  static WordPronounce getWordPronounceWithAccent(const std::optional<std::string>& americaPronounce,
                                                  const std::optional<std::string>& pronounce,
                                                  const std::optional<std::string>& britishPronounce);
  template <typename Word>
  static WordPronounce getWordPronounceWithAccent(const Word& word) {
    return getWordPronounceWithAccent(optionalOf(word.americaPronounce), optionalOf(word.pronounce),
                                      optionalOf(word.britishPronounce));
  }
  template <typename Word>
  static std::string getWordDefaultPronounce(const Word& word) {
    return getWordPronounceWithAccent(word).phonetic;
  }

  // --- text and naming rules
  static bool equalsIgnoreCase(std::string_view a, std::string_view b);
  // Pure ASCII.
  static bool isEnglish(std::string_view text);
  static std::string getShortName(std::string_view dictFileName);
  // The first letter or character that is not punctuation, upper-cased, by grapheme clusters.
  static std::string getInitial(std::optional<std::string_view> text, std::string_view fallback = "U");
  static std::string getNickName(const std::optional<std::string>& nickName,
                                 const std::optional<std::string>& userName);
  template <typename User>
  static std::string getNickNameOfUser(const User* user) {
    if (!user) return {};
    return getNickName(optionalOf(user->nickName), optionalOf(user->userName));
  }
  static bool isEditableDict(std::optional<bool> editable, std::string_view name,
                             const std::optional<std::string>& ownerId);

  // --- version changes
  // The "changes" list of the build manifest shipped with the app; empty on any failure.
  static engine::Task<std::vector<std::string>> getAppChanges(std::string manifestPath = defaultManifestPath());
  static std::vector<std::string> parseChangesFromManifest(std::string_view manifest);
  // A top-level scalar of the manifest ("key: value" at the start of a line), trimmed, without an
  // enclosing pair of quotes or a trailing comment; absent when missing or empty.
  static std::optional<std::string> manifestValue(std::string_view manifest, std::string_view key);
  // The manifest in the bundle's assets: "build_manifest.yaml".
  static std::string defaultManifestPath();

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
  static std::string accentPreference();
};

}  // namespace vokra
