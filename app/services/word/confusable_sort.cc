#include "app/services/word/confusable_sort.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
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
template <typename TimeOf>
void sortByStudyTimeOf(std::vector<ConfusableWord>& words, TimeOf&& timeOfId) {
  std::vector<std::pair<std::optional<DateTime>, std::size_t>> keyed;
  keyed.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) keyed.emplace_back(timeOfId(words[i].id), i);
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

void sortByStudyTime(std::vector<ConfusableWord>& words, const AnchorTimes& times) {
  sortByStudyTimeOf(words, [&times](const std::string& id) { return timeOf(times, id); });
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
// letters around it. Keys are hashed into an open-addressed table whose slots chain the words of a key;
// a shared hash is confirmed by the letters themselves.
class LookAlikeIndex {
 public:
  explicit LookAlikeIndex(const std::vector<std::u16string>& spells)
      : _spells(spells), _seen(spells.size(), 0), _firstKey(spells.size() + 1, 0) {
    for (std::size_t i = 0; i < spells.size(); ++i) _firstKey[i + 1] = _firstKey[i] + spells[i].size();
    std::size_t capacity = 16;
    while (capacity < _firstKey.back() * 2) capacity *= 2;
    _slots.resize(capacity);
    _links.reserve(_firstKey.back());
    _slotOf.reserve(_firstKey.back());
    for (std::size_t i = 0; i < spells.size(); ++i)
      for (std::size_t p = 0; p < spells[i].size(); ++p) {
        const std::uint64_t key = keyOf(spells[i], p);
        const std::size_t at = slotOf(key);
        _slots[at].key = key;
        _links.push_back({static_cast<std::uint32_t>(i), _slots[at].head});
        _slots[at].head = static_cast<std::uint32_t>(_links.size());
        _slotOf.push_back(static_cast<std::uint32_t>(at));
      }
  }

  // As forEachNear with the spelling of indexed word `i`, without hashing its keys again.
  template <typename Visit>
  void forEachNearIndexed(std::size_t i, Visit&& visit) {
    nextStamp();
    const std::u16string& spell = _spells[i];
    for (std::size_t p = 0; p < spell.size(); ++p) visitChain(spell, _slots[_slotOf[_firstKey[i] + p]].head, visit);
  }

  // Calls `visit` once for every indexed word within one letter of `spell`, itself included when indexed.
  template <typename Visit>
  void forEachNear(const std::u16string& spell, Visit&& visit) {
    nextStamp();
    for (std::size_t p = 0; p < spell.size(); ++p) visitChain(spell, _slots[slotOf(keyOf(spell, p))].head, visit);
  }

 private:
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t head = 0;  // the key's last link, counted from 1; 0 for an empty slot
  };
  struct Link {
    std::uint32_t word;
    std::uint32_t next;  // counted from 1; 0 ends the chain
  };

  // The slot that holds `key`, or the empty one where it would go.
  std::size_t slotOf(std::uint64_t key) const {
    const std::size_t mask = _slots.size() - 1;
    std::size_t at = static_cast<std::size_t>(key ^ (key >> 29)) & mask;
    while (_slots[at].head != 0 && _slots[at].key != key) at = (at + 1) & mask;
    return at;
  }

  void nextStamp() {
    if (++_stamp == 0) {
      std::fill(_seen.begin(), _seen.end(), 0);
      _stamp = 1;
    }
  }

  // The words of the chain that starts at link `head`, each once per stamp.
  template <typename Visit>
  void visitChain(const std::u16string& spell, std::uint32_t head, Visit& visit) {
    for (std::uint32_t link = head; link != 0; link = _links[link - 1].next) {
      const std::size_t j = _links[link - 1].word;
      if (_seen[j] == _stamp) continue;
      _seen[j] = _stamp;
      if (withinOneLetter(spell, _spells[j])) visit(j);
    }
  }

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
  std::vector<Slot> _slots;  // a power of two, at most half full
  std::vector<Link> _links;
  std::vector<std::uint32_t> _seen;
  std::uint32_t _stamp = 0;
  std::vector<std::size_t> _firstKey;  // per word, where its keys begin in _slotOf
  std::vector<std::uint32_t> _slotOf;  // per word and position, the slot of that key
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
  words.reserve(params.wordIds.size());
  for (std::size_t i = 0; i < params.wordIds.size(); ++i)
    words.push_back({params.wordIds[i], i < params.wordSpells.size() ? params.wordSpells[i] : params.wordIds[i]});
  ConfusableSortResult out;
  if (words.empty()) return out;
  auto anchorSpell = [&params](std::size_t i) -> const std::string& {
    return i < params.anchorSpells.size() ? params.anchorSpells[i] : params.anchorIds[i];
  };
  // Distinct anchors, counted without ordering them: a learner's whole library is anchors.
  std::size_t distinctAnchors = 0;
  {
    struct PairHash {
      std::size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
        const std::hash<std::string_view> h;
        return h(p.first) * 31 + h(p.second);
      }
    };
    std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> seen;
    seen.reserve(params.anchorIds.size());
    for (std::size_t i = 0; i < params.anchorIds.size(); ++i)
      distinctAnchors += seen.emplace(params.anchorIds[i], anchorSpell(i)).second ? 1 : 0;
  }

  if (distinctAnchors > 0 && distinctAnchors < words.size()) {
    std::set<ConfusableWord> anchors;
    for (std::size_t i = 0; i < params.anchorIds.size(); ++i) anchors.insert({params.anchorIds[i], anchorSpell(i)});
    const AnchorTimes times = params.buildAnchorTimes();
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
  list.reserve(words.size());
  for (auto& w : words)
    if (lengthOf(w.spell) >= kMinLength) list.push_back(std::move(w));
  if (list.size() < 2) return out;
  // The anchors' times by id, a later entry of an id winning, as in buildAnchorTimes.
  std::unordered_map<std::string_view, std::optional<DateTime>> times;
  if (!params.anchorTimes.empty()) {
    times.reserve(params.anchorIds.size());
    for (std::size_t i = 0; i < params.anchorIds.size() && i < params.anchorTimes.size(); ++i)
      times.insert_or_assign(params.anchorIds[i], params.anchorTimes[i]);
  }
  sortByStudyTimeOf(list, [&times](const std::string& id) -> std::optional<DateTime> {
    const auto it = times.find(id);
    return it == times.end() ? std::nullopt : it->second;
  });
  const auto spells = utf16Of(list);
  LookAlikeIndex index(spells);
  std::vector<char> used(list.size(), 0);
  std::vector<std::size_t> group;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (used[i]) continue;
    group.clear();
    index.forEachNearIndexed(i, [&](std::size_t j) {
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
