/*
 * Folds meanings into one entry per normalised part of speech and renders the entries as text.
 * mergeMeanings groups the inputs, mergeGroup drops repeated pieces within a group, then foldVerbs
 * and dropRedundantUnlabelled remove entries that repeat others. The entries stand in a vector,
 * not a map, which keeps the labels in order of first appearance, apart from a v. entry that
 * folding appends. meaningDisplayText takes that result and tidies the separators the merging
 * leaves behind.
 */
#include "app/util/meaning_merge.h"

#include <algorithm>
#include <glib.h>
#include <set>
#include <utility>

#include "app/util/text.h"

namespace vokra {

namespace {

// The UTF-8 characters of a text.
std::vector<std::string> charactersOf(std::string_view text) {
  // g_utf8_next_char relies on the lead byte alone, so a cut-off character could carry p past the
  // end; the text is made valid first.
  const std::string valid = text::validUtf8(text);
  std::vector<std::string> out;
  for (const char* p = valid.c_str(); *p;) {
    const char* next = g_utf8_next_char(p);
    out.emplace_back(p, next);
    p = next;
  }
  return out;
}

// Compares whole characters, because separators such as "，" take several bytes.
bool isOneOf(const std::string& c, std::initializer_list<std::string_view> set) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

// Splits at every separator character, keeping empty pieces ("a，" gives "a" and "").
std::vector<std::string> splitAt(std::string_view text, std::initializer_list<std::string_view> separators) {
  // Starting with one piece makes an empty text give one empty piece, not none.
  std::vector<std::string> pieces(1);
  for (const std::string& c : charactersOf(text)) {
    if (isOneOf(c, separators)) {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

constexpr std::initializer_list<std::string_view> kSegmentSeparators = {";", "；"};
constexpr std::initializer_list<std::string_view> kPieceSeparators = {"，", ",", "、"};
constexpr std::initializer_list<std::string_view> kAllSeparators = {";", "；", "，", ",", "、"};

// Drops trailing characters of the set, trimming again after each.
std::string trimTrailing(std::string text, std::initializer_list<std::string_view> set, bool retrim) {
  // With retrim, blanks between trailing signs go as well: "vt. ， ；" becomes "vt."; without it the
  // loop stops at the first blank.
  if (retrim) text = text::trim(text);
  for (;;) {
    auto chars = charactersOf(text);
    if (chars.empty() || !isOneOf(chars.back(), set)) return text;
    // Removes the whole last character, 3 bytes for a full-width sign.
    text.resize(text.size() - chars.back().size());
    if (retrim) text = text::trim(text);
  }
}

// seenPieces spans all items of the group, so a piece stays where it first appears: "钱、工资"
// followed by "工资；薪水" gives "钱，工资；薪水；", with "、" rewritten as "，".
MergedMeaning mergeGroup(const std::string& label, const std::vector<const MeaningText*>& items) {
  MergedMeaning out{.ciXing = label};
  std::vector<std::string> ordered;
  std::set<std::string> seenPieces;
  for (const MeaningText* item : items) {
    // Comes before the meaning test, so an item without text still counts towards the group's
    // highest popularity.
    if (item->popularityPercent) {
      out.popularityPercent = std::max(out.popularityPercent.value_or(*item->popularityPercent), *item->popularityPercent);
    }
    if (!item->meaning) continue;
    for (const std::string& segment : splitAt(*item->meaning, kSegmentSeparators)) {
      const auto pieces = splitAt(text::trim(segment), kPieceSeparators);
      std::string kept;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string piece = text::trim(pieces[i]);
        if (piece.empty() || !seenPieces.insert(piece).second) continue;
        kept += piece;
        // The comma follows the position in the input, so a dropped last piece leaves one behind:
        // "钱，工资" with 工资 already seen gives "钱，". dropCommaBeforeSemicolon takes it out of the
        // display text.
        if (i + 1 < pieces.size()) kept += "，";
      }
      if (kept.empty() || std::find(ordered.begin(), ordered.end(), kept) != ordered.end()) continue;
      ordered.push_back(kept);
      // The part carries the popularity of the item that first brought it, not the group's
      // highest.
      out.parts.push_back({kept, item->popularityPercent});
    }
  }
  for (const std::string& t : ordered) {
    const std::string trimmed = text::trim(t);
    if (!trimmed.empty()) out.meaning += trimmed + "；";
  }
  return out;
}

using Table = std::vector<std::pair<std::string, MergedMeaning>>;

// The iterator holds only until the table changes, so labels are looked up again after an
// insertion or erasure.
Table::iterator findLabel(Table& table, std::string_view label) {
  return std::find_if(table.begin(), table.end(), [&](const auto& e) { return e.first == label; });
}

void eraseLabel(Table& table, std::string_view label) {
  if (auto it = findLabel(table, label); it != table.end()) table.erase(it);
}

// vt. and vi. of the same text become v.; either one repeating v. goes.
void foldVerbs(Table& table) {
  auto vt = findLabel(table, "vt.");
  auto vi = findLabel(table, "vi.");
  if (vt != table.end() && vi != table.end() && vt->second.meaning == vi->second.meaning) {
    // A copy, because emplace_back may reallocate the table and invalidate vt and vi; for the same
    // reason both are erased by label afterwards.
    MergedMeaning v = vt->second;
    v.ciXing = "v.";
    if (auto existing = findLabel(table, "v."); existing != table.end()) {
      existing->second = std::move(v);
    } else {
      table.emplace_back("v.", std::move(v));
    }
    eraseLabel(table, "vt.");
    eraseLabel(table, "vi.");
  }
  auto v = findLabel(table, "v.");
  if (v == table.end()) return;
  // Copied because erasing an entry shifts those behind it, and v may be among them.
  const std::string verbMeaning = v->second.meaning;
  for (std::string_view label : {"vt.", "vi."}) {
    auto it = findLabel(table, label);
    if (it != table.end() && it->second.meaning == verbMeaning) table.erase(it);
  }
}

// Splits at semicolons and commas alike, so the trailing "；" and the grouping of pieces play no
// part in the comparison.
std::vector<std::string> partsOf(const std::string& meaning) {
  std::vector<std::string> out;
  for (const std::string& p : splitAt(meaning, kAllSeparators)) {
    std::string t = text::trim(p);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// The entry without part of speech goes when every part of it stands under a part of speech already.
void dropRedundantUnlabelled(Table& table) {
  auto unlabelled = findLabel(table, "");
  if (unlabelled == table.end()) return;
  std::set<std::string> labelledParts;
  for (const auto& [label, merged] : table) {
    if (label.empty()) continue;
    for (std::string& p : partsOf(merged.meaning)) labelledParts.insert(std::move(p));
  }
  const auto own = partsOf(unlabelled->second.meaning);
  // With "工资；薪水；" under n., an unlabelled "薪水；" goes, but "薪水；报酬；" stays whole because 报酬 is new.
  // An entry without parts also passes all_of and goes.
  if (std::all_of(own.begin(), own.end(), [&](const std::string& p) { return labelledParts.count(p) > 0; })) {
    table.erase(unlabelled);
  }
}

// Every run of characters of `set` replaced by `by`.
std::string collapseRuns(const std::string& text, std::initializer_list<std::string_view> set, std::string_view by) {
  std::string out;
  bool inRun = false;
  for (const std::string& c : charactersOf(text)) {
    if (isOneOf(c, set)) {
      if (!inRun) out += by;
      inRun = true;
    } else {
      out += c;
      inRun = false;
    }
  }
  return out;
}

// A comma directly before a semicolon gives way to it.
std::string dropCommaBeforeSemicolon(const std::string& text) {
  const auto chars = charactersOf(text);
  std::string out;
  for (std::size_t i = 0; i < chars.size(); ++i) {
    if (i + 1 < chars.size() && isOneOf(chars[i], {"，", ","}) && isOneOf(chars[i + 1], {"；", ";"})) {
      // Written full-width whichever semicolon stood there; the step after it skips the original.
      out += "；";
      ++i;
    } else {
      out += chars[i];
    }
  }
  return out;
}

}  // namespace

// Makes "vt.；" and " vt. " the same label "vt.", so they are grouped together. The ASCII full stop
// is not in the set and stays; an absent value gives the same empty label as a blank one.
std::string normalizeCiXing(std::optional<std::string_view> ciXing) {
  return trimTrailing(std::string(ciXing.value_or("")), {";", "；", ",", "，", "。"}, true);
}

std::vector<MergedMeaning> mergeMeanings(const std::vector<MeaningText>& meanings) {
  std::vector<std::pair<std::string, std::vector<const MeaningText*>>> groups;
  for (const MeaningText& m : meanings) {
    std::string label = normalizeCiXing(m.ciXing);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == label; });
    if (it == groups.end()) {
      // Groups point into meanings, which must stay unchanged until mergeGroup has read them.
      groups.emplace_back(std::move(label), std::vector<const MeaningText*>{&m});
    } else {
      it->second.push_back(&m);
    }
  }
  Table table;
  for (const auto& [label, items] : groups) table.emplace_back(label, mergeGroup(label, items));
  foldVerbs(table);
  // Runs last, so the unlabelled entry is compared with the texts that foldVerbs leaves in the
  // table.
  dropRedundantUnlabelled(table);
  std::vector<MergedMeaning> out;
  out.reserve(table.size());
  for (auto& entry : table) out.push_back(std::move(entry.second));
  return out;
}

std::string meaningDisplayText(const std::vector<MergedMeaning>& merged) {
  std::string out;
  for (const MergedMeaning& m : merged) {
    if (!m.ciXing.empty()) out += m.ciXing + " ";
    if (!m.meaning.empty()) {
      std::string line = trimTrailing(m.meaning, {";", "；", ",", "，"}, false);
      // Runs shrink to one sign before commas are dropped: "钱，，；薪水" becomes "钱，；薪水" and then
      // "钱；薪水". In the other order one comma would remain before the semicolon.
      line = collapseRuns(line, {";", "；"}, "；");
      line = collapseRuns(line, {",", "，"}, "，");
      out += dropCommaBeforeSemicolon(line);
    }
    out += "\n";
  }
  // Takes off the newline after the last entry; the test covers an empty list, where pop_back
  // would be undefined.
  if (!out.empty()) out.pop_back();
  return out;
}

}  // namespace vokra
