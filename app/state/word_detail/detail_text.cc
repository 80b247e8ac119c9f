/*
 * Cleans dictionary text and shapes it into rows that the word detail tabs can draw without
 * further parsing. The patterns are compiled on first use and kept in function statics, and the
 * replacing ones run through detailReplace(), which hands back its input when GLib reports an
 * error. For the root-family tab, flattenCigenEntries() walks the roots, takes colours from
 * cigenCategoryStyle() and splits word descriptions with cigenWordText(). Apart from the patterns
 * no state is kept, so the same input gives the same output.
 */
#include "app/state/word_detail/detail_text.h"

#include <glib.h>

#include <algorithm>

#include "app/services/word/word_bo.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// A compiled pattern kept for the process (GRegex, for the look-behind std::regex lacks).
GRegex* detailPattern(const char* pattern, int flags = 0) {
  // Without G_REGEX_RAW, GLib reads pattern and text as UTF-8, so a class such as [;；] matches
  // whole characters and not single bytes of the full-width mark.
  GRegex* r = g_regex_new(pattern, static_cast<GRegexCompileFlags>(G_REGEX_OPTIMIZE | flags),
                          static_cast<GRegexMatchFlags>(0), nullptr);
  // g_error() ends the process, so callers need no null check on the returned pattern.
  if (!r) g_error("bad pattern %s", pattern);
  return r;
}

std::string detailReplace(GRegex* r, const std::string& text, const char* replacement) {
  gchar* out = g_regex_replace(r, text.c_str(), -1, 0, replacement, static_cast<GRegexMatchFlags>(0), nullptr);
  if (!out) return text;
  std::string s(out);
  g_free(out);
  return s;
}

bool endsWithAny(const std::string& s, std::string& cut) {
  // The full-width marks take several bytes in UTF-8, hence the comparison of whole tails instead
  // of the last char. `cut` is written only when a mark was found.
  for (const char* t : {";", ",", "；", "，"}) {
    const std::string tail(t);
    if (s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0) {
      cut = s.substr(0, s.size() - tail.size());
      return true;
    }
  }
  return false;
}

}  // namespace

std::string normalizeEnglishSpacing(const std::string& text) {
  if (text.empty()) return text;
  // The look-behind and look-ahead accept a full stop only without another beside it:
  // "one,two.three" becomes "one, two. three", while "wait...what" stays as it is. Abbreviations
  // are split too: "e.g." becomes "e. g.".
  static GRegex* r = detailPattern("([,;:?!]|(?<!\\.)\\.(?!\\.))([a-zA-Z])");
  return detailReplace(r, text, "\\1 \\2");
}

std::string cleanMeaningText(const std::string& text) {
  // The order matters: semicolons are unified first, then the tail is cut, then runs are folded.
  // "a,;b;;c;" becomes "a；b；；c；", then "a；b；；c", then "a；b；c".
  static GRegex* semi = detailPattern("[,，]?[;；]");
  static GRegex* semis = detailPattern("[;；]+");
  static GRegex* commas = detailPattern("[,，]+");
  std::string s = detailReplace(semi, text, "；");
  // Each pass takes one mark off the end, so mixed tails such as "；，" go completely and a text of
  // nothing but separators ends up empty.
  for (std::string cut; endsWithAny(s, cut);) s = cut;
  s = detailReplace(semis, s, "；");
  return detailReplace(commas, s, "，");
}

std::vector<EnDefinitionRow> enDefinitionRows(const std::optional<std::string>& enDefinition) {
  std::vector<EnDefinitionRow> rows;
  if (!enDefinition) return rows;
  // A label is one run of ASCII letters with a full stop and white space after it: "n. a fruit"
  // gives "n." and "a fruit". "n.a fruit" has no space and stays a plain line.
  static GRegex* labelled = detailPattern("^([a-zA-Z]+\\.)\\s+(.+)$", G_REGEX_CASELESS);
  const std::string all = text::trim(*enDefinition);
  std::size_t start = 0;
  // With `<=` an empty text still makes one pass, whose empty line is skipped. After the last line
  // `start` is size + 1, which ends the loop.
  while (start <= all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    const std::string line = text::trim(std::string_view(all).substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    GMatchInfo* info = nullptr;
    if (g_regex_match(labelled, line.c_str(), static_cast<GRegexMatchFlags>(0), &info)) {
      gchar* label = g_match_info_fetch(info, 1);
      gchar* rest = g_match_info_fetch(info, 2);
      rows.push_back({std::string(label), std::string(rest)});
      g_free(label);
      g_free(rest);
    } else {
      rows.push_back({std::nullopt, line});
    }
    // GLib allocates the match info even when nothing matched, so it is freed on both branches.
    g_match_info_free(info);
  }
  return rows;
}

CigenWordText cigenWordText(const std::string& spell, const std::string& description) {
  // The match starts at the first opening bracket from which a closing one ends the text, so in "a
  // (x) b (y)" the note is "x) b (y" and the description "a".
  static GRegex* bracket = detailPattern("[（\\(](.*?)[）\\)]$");
  CigenWordText out{description, std::nullopt};
  const std::string trimmed = text::trim(description);
  GMatchInfo* info = nullptr;
  if (g_regex_match(bracket, trimmed.c_str(), static_cast<GRegexMatchFlags>(0), &info)) {
    gint from = 0, to = 0;
    // The positions are byte offsets, which is what substr() below counts in.
    g_match_info_fetch_pos(info, 0, &from, &to);
    gchar* inner = g_match_info_fetch(info, 1);
    out.note = text::trim(inner);
    g_free(inner);
    out.description = text::trim(std::string_view(trimmed).substr(0, static_cast<std::size_t>(from)));
  }
  g_match_info_free(info);
  const std::string key = text::toLower(text::trim(spell));
  // For the spelling "act", "Act： 行动（名词）" has already lost its note 名词; the prefix and then "："
  // and the blank go, leaving "行动". An empty spelling is kept out because it would count as a
  // prefix of everything.
  if (!key.empty() && text::toLower(out.description).rfind(key, 0) == 0) {
    // The length comes from the lowered key but the cut is made in the original text; the clamp
    // keeps substr() from throwing if the two differ.
    std::string rest = out.description.substr(std::min(key.size(), out.description.size()));
    for (bool cut = true; cut;) {
      cut = false;
      for (const std::string t : {" ", ":", "："})
        if (rest.rfind(t, 0) == 0) {
          rest.erase(0, t.size());
          cut = true;
        }
    }
    out.description = text::trim(rest);
  }
  return out;
}

CigenCategoryStyle cigenCategoryStyle(const std::optional<std::string>& category, bool dark) {
  // Dark backgrounds are the foreground at 15 % (0x26 of 0xFF).
  const std::string c = category.value_or("");
  if (c == "PREFIX") return {"前缀 PREFIX", dark ? 0xFF38BDF8u : 0xFF0284C7u, dark ? 0x2638BDF8u : 0xFFE0F2FEu};
  if (c == "SUFFIX") return {"后缀 SUFFIX", dark ? 0xFFC084FCu : 0xFF7C3AEDu, dark ? 0x26C084FCu : 0xFFF3E8FFu};
  if (c == "ROOT") return {"词根 ROOT", dark ? 0xFFFBBF24u : 0xFFD97706u, dark ? 0x26FBBF24u : 0xFFFEF3C7u};
  // A missing category and one not spelled exactly as above both land here. The dark background is
  // white at 0x14 of 0xFF, about 8 %.
  return {"词缀 AFFIX", std::nullopt, dark ? 0x14FFFFFFu : 0xFFF1F5F9u};
}

std::vector<CigenEntry> flattenCigenEntries(const std::vector<CigenWordLinkVo>& links, bool showTip, bool dark,
                                            const std::map<std::string, std::vector<CigenExpandedWord>>& families,
                                            const std::map<std::string, bool>& loading,
                                            const std::function<bool(const WordVo&)>& isCurrent) {
  std::vector<CigenEntry> out;
  if (showTip) out.push_back({.kind = CigenEntry::Kind::tip});
  for (std::size_t i = 0; i < links.size(); ++i) {
    const CigenVo& root = links[i].cigen;
    const CigenCategoryStyle style = cigenCategoryStyle(root.category, dark);
    if (i > 0) out.push_back({.kind = CigenEntry::Kind::divider, .rootId = root.id});
    out.push_back({.kind = CigenEntry::Kind::category, .rootId = root.id, .style = style});
    const auto busy = loading.find(root.id);
    // Loading is tested before the family, so a root being read shows as loading; a root with
    // neither a flag nor a family shows as empty.
    if (busy != loading.end() && busy->second) {
      out.push_back({.kind = CigenEntry::Kind::loading, .rootId = root.id, .style = style});
      continue;
    }
    const auto family = families.find(root.id);
    if (family == families.end() || family->second.empty()) {
      out.push_back({.kind = CigenEntry::Kind::empty, .rootId = root.id, .style = style});
      continue;
    }
    std::map<std::string, std::vector<const CigenExpandedWord*>> groups;  // sorted by name
    // Pointers, not copies, go into the groups and on into the entries, so the caller must leave
    // `families` unchanged for as long as it uses the result.
    for (const auto& w : family->second) groups[w.rootLabel].push_back(&w);
    for (const auto& [name, words] : groups) {
      // A group comes into being with its first word, so front() has an element; that word's
      // meaning stands for the whole group.
      out.push_back({.kind = CigenEntry::Kind::groupHeader, .rootId = root.id, .style = style, .groupName = name,
                     .groupMeaning = words.front()->rootMeaning});
      for (const CigenExpandedWord* w : words) {
        const auto text = cigenWordText(w->word.spell, w->word.shortDesc.value_or(""));
        out.push_back({.kind = CigenEntry::Kind::word, .rootId = root.id, .style = style, .groupName = name,
                       .item = w, .spell = w->word.spell, .description = text.description, .note = text.note,
                       .isHighlighted = w->isKnown || (isCurrent && isCurrent(w->word))});
      }
    }
  }
  return out;
}

}  // namespace vokra
