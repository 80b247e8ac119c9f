#include "app/services/word/confusable_sort.h"

#include <algorithm>
#include <cstdint>
#include <unordered_set>

#include "app/util/text.h"

namespace vokra {

namespace {

constexpr std::size_t kMinLength = 3;

std::size_t lengthOf(const std::string& spell) { return text::toUtf16(spell).size(); }

bool wordLess(const ConfusableWord& a, const ConfusableWord& b) {
  if (a.spell != b.spell) return a.spell < b.spell;
  return a.id < b.id;
}

std::optional<DateTime> timeOf(const AnchorTimes& times, const std::string& id) {
  if (!times) return std::nullopt;
  auto it = times->find(id);
  return it == times->end() ? std::nullopt : it->second;
}

// Studied words first, the latest first; then by spelling and id. Each word's time is looked up once,
// not at every comparison.
void sortByStudyTime(std::vector<ConfusableWord>& words, const AnchorTimes& times) {
  std::vector<std::pair<std::optional<DateTime>, std::size_t>> keyed;
  keyed.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) keyed.emplace_back(timeOf(times, words[i].id), i);
  std::stable_sort(keyed.begin(), keyed.end(), [&words](const auto& p, const auto& q) {
    const auto& [tp, i] = p;
    const auto& [tq, j] = q;
    if (tp && !tq) return true;
    if (!tp && tq) return false;
    if (tp && tq && !tp->isAtSameMomentAs(*tq)) return tp->isAfter(*tq);
    return wordLess(words[i], words[j]);
  });
  std::vector<ConfusableWord> sorted;
  sorted.reserve(words.size());
  for (const auto& [time, i] : keyed) sorted.push_back(std::move(words[i]));
  words = std::move(sorted);
}

// Same length and at most one differing code unit: for words of equal length that is an edit distance of
// at most 1, as a substitution is the only single edit that keeps the length.
bool withinOneLetter(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  int differences = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && ++differences > 1) return false;
  return true;
}

// Finds the look-alikes of a word without comparing it to every word of its length: two words within
// one letter share the key made of their common length, the position of the differing letter and the
// letters around it. Keys are hashed; a shared hash is confirmed by the letters themselves.
class LookAlikeIndex {
 public:
  explicit LookAlikeIndex(const std::vector<std::u16string>& spells) : _spells(spells), _seen(spells.size(), 0) {
    std::size_t keys = 0;
    for (const auto& spell : spells) keys += spell.size();
    _keys.reserve(keys);
    for (std::size_t i = 0; i < spells.size(); ++i)
      for (std::size_t p = 0; p < spells[i].size(); ++p) _keys.emplace_back(keyOf(spells[i], p), i);
    std::sort(_keys.begin(), _keys.end());
  }

  // Calls `visit` once for every indexed word within one letter of `spell`, itself included when indexed.
  template <typename Visit>
  void forEachNear(const std::u16string& spell, Visit&& visit) {
    if (++_stamp == 0) {
      std::fill(_seen.begin(), _seen.end(), 0);
      _stamp = 1;
    }
    for (std::size_t p = 0; p < spell.size(); ++p) {
      const std::uint64_t key = keyOf(spell, p);
      for (auto it = std::lower_bound(_keys.begin(), _keys.end(), std::pair<std::uint64_t, std::size_t>(key, 0));
           it != _keys.end() && it->first == key; ++it) {
        const std::size_t j = it->second;
        if (_seen[j] == _stamp) continue;
        _seen[j] = _stamp;
        if (withinOneLetter(spell, _spells[j])) visit(j);
      }
    }
  }

 private:
  static std::uint64_t keyOf(const std::u16string& spell, std::size_t skipped) {
    std::uint64_t h = 1469598103934665603ULL;  // FNV-1a over the length, the position and the other letters
    auto mix = [&h](std::uint64_t v) {
      h ^= v;
      h *= 1099511628211ULL;
    };
    mix(spell.size());
    mix(skipped);
    for (std::size_t i = 0; i < spell.size(); ++i)
      if (i != skipped) mix(spell[i]);
    return h;
  }

  const std::vector<std::u16string>& _spells;
  std::vector<std::pair<std::uint64_t, std::size_t>> _keys;  // sorted: the words of a key lie together
  std::vector<std::uint32_t> _seen;
  std::uint32_t _stamp = 0;
};

std::vector<std::u16string> utf16Of(const std::vector<ConfusableWord>& words) {
  std::vector<std::u16string> out;
  out.reserve(words.size());
  for (const auto& w : words) out.push_back(text::toUtf16(w.spell));
  return out;
}

}  // namespace

std::optional<std::map<std::string, std::optional<DateTime>>> ConfusableSortParams::buildAnchorTimes() const {
  if (anchorTimes.empty()) return std::nullopt;
  std::map<std::string, std::optional<DateTime>> out;
  for (std::size_t i = 0; i < anchorIds.size() && i < anchorTimes.size(); ++i) out[anchorIds[i]] = anchorTimes[i];
  return out;
}

ConfusableSortResult confusableClusterSortInIsolate(const ConfusableSortParams& params) {
  std::vector<ConfusableWord> words;
  for (std::size_t i = 0; i < params.wordIds.size(); ++i)
    words.push_back({params.wordIds[i], i < params.wordSpells.size() ? params.wordSpells[i] : params.wordIds[i]});
  std::set<ConfusableWord> anchors;
  for (std::size_t i = 0; i < params.anchorIds.size(); ++i)
    anchors.insert({params.anchorIds[i], i < params.anchorSpells.size() ? params.anchorSpells[i] : params.anchorIds[i]});
  ConfusableSortResult out;
  if (words.empty()) return out;
  const AnchorTimes times = params.buildAnchorTimes();

  if (!anchors.empty() && anchors.size() < words.size()) {
    const auto near = selectConfusableNear(anchors, words);
    std::vector<ConfusableWord> w;
    for (const auto& word : words)
      if (near.count(word.id)) w.push_back(word);
    std::set<ConfusableWord> a;
    for (const auto& anchor : anchors)
      if (near.count(anchor.id)) a.insert(anchor);
    out.orderedIds = confusableClusterSort(a, w, times);
    for (const auto& anchor : a) out.anchorIds.push_back(anchor.id);
    return out;
  }

  std::vector<ConfusableWord> list;
  for (const auto& w : words)
    if (lengthOf(w.spell) >= kMinLength) list.push_back(w);
  if (list.size() < 2) return out;
  sortByStudyTime(list, times);
  const auto spells = utf16Of(list);
  LookAlikeIndex index(spells);
  std::vector<char> used(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (used[i]) continue;
    std::vector<std::size_t> group;
    index.forEachNear(spells[i], [&](std::size_t j) {
      if (!used[j] && list[j].id != list[i].id) group.push_back(j);
    });
    if (group.empty()) continue;
    std::sort(group.begin(), group.end(), [&](std::size_t a, std::size_t b) { return wordLess(list[a], list[b]); });
    out.anchorIds.push_back(list[i].id);
    out.orderedIds.push_back(list[i].id);
    used[i] = 1;
    for (std::size_t j : group) {
      out.orderedIds.push_back(list[j].id);
      used[j] = 1;
    }
  }
  return out;
}

std::set<std::string> selectConfusableNear(const std::set<ConfusableWord>& anchors,
                                           const std::vector<ConfusableWord>& words) {
  std::set<std::string> out;
  if (anchors.empty()) return out;
  std::vector<ConfusableWord> indexed;
  for (const auto& anchor : anchors)
    if (lengthOf(anchor.spell) >= kMinLength) indexed.push_back(anchor);
  const auto spells = utf16Of(indexed);
  LookAlikeIndex index(spells);
  for (const auto& w : words) {
    const auto spell = text::toUtf16(w.spell);
    if (spell.size() < kMinLength) continue;
    bool any = false;
    index.forEachNear(spell, [&](std::size_t a) {
      if (indexed[a].id == w.id) return;
      any = true;
      out.insert(indexed[a].id);
    });
    if (any) out.insert(w.id);
  }
  return out;
}

std::vector<std::string> confusableClusterSort(const std::set<ConfusableWord>& anchors,
                                               const std::vector<ConfusableWord>& words, const AnchorTimes& times) {
  if (words.empty()) return {};
  std::vector<ConfusableWord> heads;
  for (const auto& a : anchors)
    if (lengthOf(a.spell) >= kMinLength) heads.push_back(a);
  if (heads.empty()) return {};
  sortByStudyTime(heads, times);
  std::unordered_set<std::string> headIds;
  for (const auto& head : heads) headIds.insert(head.id);
  const auto spells = utf16Of(heads);
  LookAlikeIndex index(spells);
  std::vector<std::vector<ConfusableWord>> attached(heads.size());
  for (const auto& w : words) {
    const auto spell = text::toUtf16(w.spell);
    if (spell.size() < kMinLength || headIds.count(w.id)) continue;
    std::optional<std::size_t> best;
    index.forEachNear(spell, [&](std::size_t h) {
      if (heads[h].id != w.id && (!best || wordLess(heads[h], heads[*best]))) best = h;
    });
    if (best) attached[*best].push_back(w);
  }
  std::vector<std::string> out;
  for (std::size_t h = 0; h < heads.size(); ++h) {
    out.push_back(heads[h].id);
    std::sort(attached[h].begin(), attached[h].end(), wordLess);
    for (const auto& w : attached[h]) out.push_back(w.id);
  }
  return out;
}

}  // namespace vokra
