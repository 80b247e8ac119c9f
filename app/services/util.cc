/*
 * Turns server rows, table names, spellings, names and manifest text into the forms the app needs,
 * mostly as functions of their arguments. The exceptions are the clock behind the date repair and
 * the two installed sources: the sound base address and the accent preference feed the word
 * addresses, and the accent also picks the phonetic. The supported table list is derived from the
 * remote-to-local map, and both are built once on first use. For the change list, the manifest is
 * read on a background worker and passed to a line parser.
 */
#include "app/services/util.h"

#include <glib.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "app/api/config.h"
#include "app/db/ext/catalogue.h"
#include "app/db/table_registry.h"
#include "app/global.h"
#include "app/services/prefs.h"
#include "app/util/app_clock.h"
#include "app/util/custom_convert.h"
#include "app/util/date_utils.h"
#include "app/util/files.h"
#include "app/util/grapheme.h"
#include "app/util/ids.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/binding.h"

namespace vokra {

namespace {

UtilSources& sources() {
  static UtilSources s;
  return s;
}

// The 66 characters getInitial skips.
const std::vector<std::string>& initialPunctuation() {
  static const std::vector<std::string> set = {
      "《", "》", "〈", "〉", "（", "）", "(", ")", "[", "]", "【", "】", "〔", "〕", "{", "}", "「",
      "」", "『", "』", "\"", "'", "“", "”", "‘", "’", "‹", "›", "«", "»", "…", "—", "-", "_",
      "+", "=", "|", "\\", "/", "~", "`", "!", "@", "#", "$", "%", "^", "&", "*", "•", "·", ",",
      ".", ":", ";", "?", "！", "￥", "、", "；", "：", "？", " ", "\t", "\n", "\r",
  };
  return set;
}

// GLib expects valid UTF-8 here, so the caller has to validate a line before matching it.
bool matches(const char* pattern, const std::string& line) {
  return g_regex_match_simple(pattern, line.c_str(), static_cast<GRegexCompileFlags>(0),
                              static_cast<GRegexMatchFlags>(0));
}

}  // namespace

// Replaces both sources together. A function left empty in the new set brings back the default for
// that value.
void Util::installSources(UtilSources s) { sources() = std::move(s); }

// The active server profile and the preference store answer unless a test installed its own sources.
std::string Util::soundBaseUrl() {
  return sources().soundBaseUrl ? sources().soundBaseUrl() : Config::soundBaseUrl();
}

std::string Util::accentPreference() {
  if (sources().pronunciationAccent) {
    // An installed source decides alone: when it returns none the accent is "us", and the
    // preference store is not asked.
    if (auto a = sources().pronunciationAccent()) return *a;
    return "us";
  }
  return Prefs::pronunciationAccent();
}

// --- ids and dates

std::string Util::uuid() { return newUuid(); }

std::string Util::formatDate(const DateTime& date) { return DateUtils::formatYmd(date); }

// Works on the row in place. Integers are converted and strings are checked, while values of other
// types, such as booleans or fractions, stay as they came. A row that is not an object is left
// untouched.
void Util::fixJsonDates(nlohmann::json& row) {
  if (!row.is_object()) return;
  for (const char* key : {"createTime", "updateTime"}) {
    auto it = row.find(key);
    // A missing key and an explicit null are treated alike: both receive the current time, so an
    // object row leaves with both keys present.
    if (it == row.end() || it->is_null()) {
      row[key] = AppClock::now().toIso8601String();
      continue;
    }
    nlohmann::json& v = *it;
    if (v.is_number_integer()) {
      try {
        v = CustomDateTimeConverter::fromJson(v).toIso8601String();
      } catch (const std::exception&) {  // outside the calendar, or too large for 64 bits
        Global::logger().w("⚠️ 日期格式解析失败 (" + std::string(key) + "): " + v.dump());
        v = AppClock::now().toIso8601String();
      }
      continue;
    }
    if (!v.is_string()) continue;
    std::string text = v.get<std::string>();
    // Text that already contains a 'T' is accepted without a trial parse, and empty text stays
    // empty.
    if (text.empty() || text.find('T') != std::string::npos) continue;
    // Only the first blank is replaced: "2024-05-01 08:30:00" becomes "2024-05-01T08:30:00". The
    // result is stored only if it parses.
    if (auto blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
    if (DateTime::tryParse(text)) {
      v = text;
    } else {
      // The row still holds the text as it arrived, because only the local copy was changed, so
      // the log shows the original value.
      Global::logger().w("⚠️ 日期格式解析失败 (" + std::string(key) + "): " + v.get<std::string>());
      v = AppClock::now().toIso8601String();
    }
  }
}

// --- table names

std::string Util::localTableNameToRemote(std::string_view localName) {
  for (const auto& [local, remote] : localAndServerNames())
    if (local == localName) return std::string(remote);
  throw std::invalid_argument("不支持的本地表名: " + std::string(localName));
}

const std::map<std::string, std::string, std::less<>>& Util::remoteTableNameToLocal() {
  static const std::map<std::string, std::string, std::less<>> map = [] {
    std::map<std::string, std::string, std::less<>> m;
    // The pairs are turned round, and emplace keeps an existing entry. If two local tables shared
    // a remote name, the first pair listed would win.
    for (const auto& [local, remote] : localAndServerNames()) m.emplace(remote, local);
    m.emplace("users", "users");
    // Gives the table an entry that marks it as known but without a local counterpart. Code that
    // looks up this map has to compare the result with kIgnoredTable before using it as a table
    // name.
    m.emplace("word_shortdesc_chinese", kIgnoredTable);
    return m;
  }();
  return map;
}

// Remote names only, without the ignored tables and without "users", although the map above holds
// both.
const std::vector<std::string>& Util::supportedRemoteTableNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& [remote, local] : remoteTableNameToLocal())
      if (local != kIgnoredTable && remote != "users") out.push_back(remote);
    std::sort(out.begin(), out.end());  // byte order is code order for UTF-8
    return out;
  }();
  return names;
}

// --- sound addresses

std::string Util::replaceDoubleSpace(std::string_view text) {
  std::string s(text);
  // One blank of the pair is erased and the search resumes at the same position, so longer runs
  // shrink to one: three blanks become two, then one.
  for (auto pos = s.find("  "); pos != std::string::npos; pos = s.find("  ", pos)) s.erase(pos, 1);
  return s;
}

// Tabs and line breaks become blanks first, so that mixed runs such as a tab followed by a newline
// collapse as well. Trimming comes last.
std::string Util::uniformString(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return text::trim(replaceDoubleSpace(s));
}

// The listed characters are removed before blanks are collapsed, because a removal can leave two
// blanks side by side: "And / Or" becomes "and  or" and then "and or". These names have to match
// the files on the content server.
std::string Util::uniformSpellForFilename(std::string_view spell) {
  std::string s;
  s.reserve(spell.size());
  for (char c : spell)
    if (std::string_view("?!:#/\\><|").find(c) == std::string_view::npos) s += c;
  return uniformString(text::toLower(s));
}

std::string Util::getFileNameOfWordSound(std::string_view spell) {
  const std::string name = uniformSpellForFilename(spell);
  // The folder is chosen from the cleaned name, not from the raw spelling: "Apple" gives "a/apple"
  // and "3D" gives "other/3d". A first byte outside a to z, or an empty name, goes to "other/".
  if (!name.empty() && name[0] >= 'a' && name[0] <= 'z') return std::string(1, name[0]) + "/" + name;
  return "other/" + name;
}

std::string Util::getWordSoundUrl(std::string_view spell, std::optional<std::string> accent,
                                  std::optional<DateTime> wordUpdateTime) {
  const std::string a = accent ? *accent : accentPreference();
  // The base address is joined without a separator, so it has to end in a slash itself. Only "uk"
  // adds a suffix; any other accent uses the plain name. "Apple" with "uk" ends in
  // "a/apple_uk.mp3".
  std::string url = soundBaseUrl() + getFileNameOfWordSound(spell) + (a == "uk" ? "_uk" : "") + ".mp3";
  // The address changes whenever the word's update time does, so a copy cached under the earlier
  // address is not taken for the new sound.
  if (wordUpdateTime) url += "?v=" + std::to_string(wordUpdateTime->millisecondsSinceEpoch());
  return url;
}

// Lists the two variants that getWordSoundUrl does not use under the same preference. For "uk" the
// main address ends in "_uk.mp3", so the plain file and "_us" follow; otherwise the plain file is
// the main one. An accent passed explicitly to getWordSoundUrl is not considered here.
std::vector<std::string> Util::getWordSoundFallbackUrls(std::string_view spell) {
  const std::string base = soundBaseUrl() + getFileNameOfWordSound(spell);
  if (accentPreference() == "uk") return {base + ".mp3", base + "_us.mp3"};
  return {base + "_us.mp3", base + "_uk.mp3"};
}

std::string Util::getSentenceSoundUrl(std::string_view sentenceId) {
  return soundBaseUrl() + "sentence/" + std::string(sentenceId) + ".mp3";
}

std::string Util::getAiStoryCnSoundUrl(std::string_view storyId) {
  return soundBaseUrl() + "ai_story/" + std::string(storyId) + "_cn.mp3";
}

std::string Util::getAiStoryEnSoundUrl(std::string_view storyId) {
  return soundBaseUrl() + "ai_story/" + std::string(storyId) + "_en.mp3";
}

// --- phonetics

WordPronounce Util::getWordPronounceWithAccent(const std::optional<std::string>& americaPronounce,
                                               const std::optional<std::string>& pronounce,
                                               const std::optional<std::string>& britishPronounce) {
  // An empty phonetic counts as absent, so it does not block the next choice.
  auto given = [](const std::optional<std::string>& p) { return p && !p->empty(); };
  // Each branch tries the preferred accent, then the general phonetic, then the other accent. Only
  // the last sets isFallback; the general one has an empty label instead. With nothing given, the
  // text is empty but the preferred label remains.
  if (accentPreference() == "uk") {
    if (given(britishPronounce)) return {*britishPronounce, "英", false};
    if (given(pronounce)) return {*pronounce, "", false};
    if (given(americaPronounce)) return {*americaPronounce, "美", true};
    return {"", "英", false};
  }
  if (given(americaPronounce)) return {*americaPronounce, "美", false};
  if (given(pronounce)) return {*pronounce, "", false};
  if (given(britishPronounce)) return {*britishPronounce, "英", true};
  return {"", "美", false};
}

// --- text and naming rules

bool Util::equalsIgnoreCase(std::string_view a, std::string_view b) { return text::equalsIgnoreCase(a, b); }

bool Util::isEnglish(std::string_view text) { return text::isAscii(text); }

std::string Util::getShortName(std::string_view dictFileName) { return dictShortName(dictFileName); }

// Absent or blank text gives the fallback. Otherwise the first cluster outside the punctuation set
// wins: "《哈利》" gives "哈". Text made of punctuation alone, such as "!!", gives its first cluster,
// "!".
std::string Util::getInitial(std::optional<std::string_view> text, std::string_view fallback) {
  if (!text) return std::string(fallback);
  const std::string trimmed = text::trim(*text);
  if (trimmed.empty()) return std::string(fallback);
  const auto clusters = splitGraphemes(trimmed);
  const auto& punctuation = initialPunctuation();
  for (const std::string& c : clusters) {
    if (std::find(punctuation.begin(), punctuation.end(), c) != punctuation.end()) continue;
    // Catches blank clusters that the set does not list, such as a kind of space that trims to
    // nothing.
    if (!text::trim(c).empty()) return text::toUpper(c);
  }
  return clusters.empty() ? std::string(fallback) : text::toUpper(clusters.front());
}

// Holds the same rule as UserHelper::getNickName, so a change to one has to be made in the other
// for the names to agree.
std::string Util::getNickName(const std::optional<std::string>& nickName, const std::optional<std::string>& userName) {
  std::string name = nickName ? text::trim(*nickName) : std::string();
  if (name.empty()) name = userName.value_or("");
  return name == "系统用户" ? "嘟嘟" : name;
}

// The two named books are editable whatever the flag or owner says. An editable flag of false does
// not forbid editing by itself: a book with an owner other than the system user still passes. With
// no owner and no true flag the answer is no.
bool Util::isEditableDict(std::optional<bool> editable, std::string_view name, const std::optional<std::string>& ownerId) {
  if (name == "生词本" || name == "已掌握") return true;
  if (editable.value_or(false)) return true;
  return ownerId && *ownerId != kSystemUserId;
}

// --- version changes

namespace {
// Strips one pair of enclosing double quotes or, failing that, of single quotes.
std::string unquote(std::string value) {
  for (char q : {'"', '\''}) {
    // The length test keeps a lone quote from counting as both ends. Only the outer pair goes, so
    // quotes nested inside stay.
    if (value.size() >= 2 && value.front() == q && value.back() == q) return value.substr(1, value.size() - 2);
  }
  return value;
}
}  // namespace

std::string Util::defaultManifestPath() {
  return engine::Binding::ensureInitialized().assetsDir() + "/build_manifest.yaml";
}

engine::Task<std::vector<std::string>> Util::getAppChanges(std::string manifestPath) {
  // Read and parse off the main loop; any failure gives an empty list. The worker borrows the path
  // from this frame, which outlives the await.
  const std::string* path = &manifestPath;
  co_return co_await engine::runInBackground([path]() -> std::vector<std::string> {
    try {
      const auto manifest = files::tryReadFile(*path);
      return manifest ? parseChangesFromManifest(*manifest) : std::vector<std::string>{};
    } catch (const std::exception&) {
      return {};
    }
  });
}

std::optional<std::string> Util::manifestValue(std::string_view manifest, std::string_view key) {
  std::istringstream lines{std::string(manifest)};
  const std::string prefix = std::string(key) + ":";
  for (std::string line; std::getline(lines, line);) {
    // Matches at position 0 only, so an indented key of the same name is passed over. The first
    // match decides, even when its value is empty.
    if (line.rfind(prefix, 0) != 0) continue;
    std::string value = text::trim(line.substr(prefix.size()));
    // The comment has to go before the quotes, since unquote needs the closing quote at the end:
    // "1.2" # note in the file is cut to "1.2" in quotes and then to the bare 1.2.
    if (const auto comment = value.find(" #"); comment != std::string::npos) value = text::trim(value.substr(0, comment));
    value = unquote(std::move(value));
    if (value.empty()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// Runs in two states: it skips lines until the "changes:" key, then collects items until the first
// line that is not blank, an item or a comment. Text after the colon on the key's own line is not
// read.
std::vector<std::string> Util::parseChangesFromManifest(std::string_view manifest) {
  std::vector<std::string> items;
  bool inList = false;
  std::istringstream lines{std::string(manifest)};
  for (std::string line; std::getline(lines, line);) {
    // getline splits at the newline only, so a file with CRLF endings leaves a carriage return on
    // each line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) {
      if (inList) break;  // neither blank, item nor comment
      continue;
    }
    if (!inList) {
      inList = matches("^\\s*changes\\s*:", line);
      continue;
    }
    const std::string t = text::trim(line);
    if (t.empty()) continue;
    // Tests the raw line because trimming has removed the indentation that marks an item. A dash
    // in the first column therefore ends the list.
    if (matches("^\\s+-", line)) {
      // The trimmed line starts with the dash, which is dropped along with the blanks after it. An
      // item with nothing left is not added.
      std::string item = t.substr(1);
      item.erase(0, item.find_first_not_of(" \t") == std::string::npos ? item.size() : item.find_first_not_of(" \t"));
      item = unquote(std::move(item));
      if (!item.empty()) items.push_back(std::move(item));
      continue;
    }
    if (t[0] == '#') continue;
    break;
  }
  return items;
}

}  // namespace vokra
