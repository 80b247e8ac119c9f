#include "app/services/word/confusable_sort.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/util/matching/edit_distance.h"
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

// Studied words first, the latest first; then by spelling and id.
auto anchorOrder(const AnchorTimes& times) {
  return [&times](const ConfusableWord& p, const ConfusableWord& q) {
    const auto tp = timeOf(times, p.id), tq = timeOf(times, q.id);
    if (tp && !tq) return true;
    if (!tp && tq) return false;
    if (tp && tq && !tp->isAtSameMomentAs(*tq)) return tp->isAfter(*tq);
    return wordLess(p, q);
  };
}

bool nearEnough(const ConfusableWord& a, const ConfusableWord& b) {
  return a.id != b.id && EditDistance::forStrings(a.spell, b.spell) <= 1;
}

using ByLength = std::unordered_map<std::size_t, std::vector<std::size_t>>;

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
  std::stable_sort(list.begin(), list.end(), anchorOrder(times));
  ByLength byLength;
  for (std::size_t i = 0; i < list.size(); ++i) byLength[lengthOf(list[i].spell)].push_back(i);
  std::vector<char> used(list.size(), 0);
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (used[i]) continue;
    std::vector<std::size_t> group;
    for (std::size_t j : byLength[lengthOf(list[i].spell)]) {
      if (j != i && !used[j] && nearEnough(list[i], list[j])) group.push_back(j);
    }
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
  std::unordered_map<std::size_t, std::vector<const ConfusableWord*>> byLength;
  std::unordered_set<std::string> anchorIds;
  for (const auto& a : anchors) {
    anchorIds.insert(a.id);
    if (const auto n = lengthOf(a.spell); n >= kMinLength) byLength[n].push_back(&a);
  }
  for (const auto& w : words) {
    const auto n = lengthOf(w.spell);
    if (n < kMinLength) continue;
    const bool isAnchor = anchorIds.count(w.id) > 0;
    bool any = false;
    for (const auto* a : byLength[n]) {
      if (!nearEnough(*a, w)) continue;
      any = true;
      out.insert(a->id);
      if (isAnchor) out.insert(w.id);
    }
    if (any && !isAnchor) out.insert(w.id);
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
  std::stable_sort(heads.begin(), heads.end(), anchorOrder(times));
  std::unordered_set<std::string> headIds;
  std::unordered_map<std::size_t, std::vector<std::size_t>> byLength;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    headIds.insert(heads[i].id);
    byLength[lengthOf(heads[i].spell)].push_back(i);
  }
  std::vector<std::vector<ConfusableWord>> attached(heads.size());
  for (const auto& w : words) {
    const auto n = lengthOf(w.spell);
    if (n < kMinLength || headIds.count(w.id)) continue;
    std::optional<std::size_t> best;
    for (std::size_t h : byLength[n]) {
      if (!nearEnough(heads[h], w)) continue;
      if (!best || wordLess(heads[h], heads[*best])) best = h;
    }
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
