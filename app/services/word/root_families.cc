#include "app/services/word/root_families.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/db/db.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_queries.h"
#include "app/util/text.h"

namespace vokra {

int rootCategoryPriority(std::string_view category) {
  if (category == "ROOT") return 0;
  if (category == "PREFIX") return 1;
  if (category == "SUFFIX") return 2;
  return 3;
}

std::string rootLabel(const Cigen& root) {
  return root.spell && !root.spell->empty() ? *root.spell : root.description;
}

std::vector<RootFamilyGroup> buildRootFamilies(const std::vector<CigenWordLink>& links, const std::vector<Cigen>& roots,
                                               const std::map<std::string, std::string>& spellOf) {
  struct Ranked {
    RootFamilyGroup group;
    std::vector<std::string> linked;  // distinct, in link order
  };
  std::unordered_map<std::string, std::size_t> indexOf;
  std::vector<Ranked> ranked;
  for (const Cigen& r : roots) {
    if (indexOf.count(r.id)) continue;
    indexOf.emplace(r.id, ranked.size());
    ranked.push_back({{.key = r.id, .label = rootLabel(r), .category = r.category.value_or(""),
                       .meaning = r.meaningCn.value_or(""), .variants = r.spellVariants.value_or("")},
                      {}});
  }
  for (const CigenWordLink& link : links) {
    auto it = indexOf.find(link.cigenId);
    if (it == indexOf.end()) continue;
    auto& linked = ranked[it->second].linked;
    if (std::find(linked.begin(), linked.end(), link.wordId) == linked.end()) linked.push_back(link.wordId);
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
    if (a.linked.size() != b.linked.size()) return a.linked.size() > b.linked.size();
    const int pa = rootCategoryPriority(a.group.category), pb = rootCategoryPriority(b.group.category);
    if (pa != pb) return pa < pb;
    return a.group.label < b.group.label;
  });
  auto spellingOf = [&](const std::string& id) -> const std::string& {
    auto it = spellOf.find(id);
    return it == spellOf.end() ? id : it->second;
  };
  std::set<std::string> taken;
  std::vector<RootFamilyGroup> out;
  for (Ranked& r : ranked) {
    for (const std::string& id : r.linked) {
      if (taken.insert(id).second) r.group.wordIds.push_back(id);
    }
    if (r.group.wordIds.size() < 2) continue;
    std::stable_sort(r.group.wordIds.begin(), r.group.wordIds.end(),
                     [&](const std::string& a, const std::string& b) { return spellingOf(a) < spellingOf(b); });
    out.push_back(std::move(r.group));
  }
  return out;
}

std::string WordBo::_rootFamilySignature(std::vector<std::string> dictIds, std::int64_t linkCount,
                                         std::int64_t rootCount) {
  std::sort(dictIds.begin(), dictIds.end());
  return "v1;d:" + text::join(dictIds, ",") + ";l:" + std::to_string(linkCount) + ";c:" + std::to_string(rootCount);
}

Task<RootFamilies> WordBo::_loadRootFamilies(std::vector<std::string> dictIds) {
  RootFamilies out;
  if (dictIds.empty()) co_return out;
  auto db = _sources.database();
  co_await db->connection();
  const auto links = db->cigenWordLinks().select(
      "WHERE \"word_id\" IN (SELECT \"word_id\" FROM \"dict_words\" WHERE \"dict_id\" IN (" +
          db::placeholders(dictIds.size()) + ")) ORDER BY rowid",
      db::paramsOf(dictIds));
  if (links.empty()) co_return out;
  std::vector<std::string> wordIds, rootIds;
  std::set<std::string> seenWords, seenRoots;
  for (const auto& l : links) {
    if (seenWords.insert(l.wordId).second) wordIds.push_back(l.wordId);
    if (seenRoots.insert(l.cigenId).second) rootIds.push_back(l.cigenId);
  }
  const auto roots = word_queries::selectIn(db->cigens(), "id", rootIds);
  for (const Word& w : word_queries::selectIn(db->words(), "id", wordIds)) out.spellOf[w.id] = w.spell;
  out.groups = buildRootFamilies(links, roots, out.spellOf);
  co_return out;
}

Task<std::vector<RootFamilyGroup>> WordBo::getRootFamilyGroups(std::string userId) {
  const auto dictIds = co_await learningDictIds(userId);
  auto db = _sources.database();
  co_await db->connection();
  const std::string signature = _rootFamilySignature(dictIds, db->cigenWordLinks().count(), db->cigens().count());
  if (auto it = _rootFamilyCache.find(userId); it != _rootFamilyCache.end() && it->second.signature == signature) {
    co_return it->second.families.groups;
  }
  auto families = co_await _loadRootFamilies(dictIds);
  auto groups = families.groups;
  _rootFamilyCache[userId] = {signature, std::move(families)};
  co_return groups;
}

Task<std::size_t> WordBo::getRootFamilyGroupCount(std::string userId) {
  co_await getRootFamilyGroups(userId);
  auto it = _rootFamilyCache.find(userId);
  co_return it == _rootFamilyCache.end() ? 0 : it->second.families.groups.size();
}

Task<std::map<std::string, std::string>> WordBo::getRootFamilySpellMap(std::string userId) {
  co_await getRootFamilyGroups(userId);
  auto it = _rootFamilyCache.find(userId);
  co_return it == _rootFamilyCache.end() ? std::map<std::string, std::string>{} : it->second.families.spellOf;
}

}  // namespace vokra
