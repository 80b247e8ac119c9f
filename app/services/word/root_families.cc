/*
 * Groups a learner's words by shared root, and lists the words linked to a given root or to a
 * single word. The family methods go through getRootFamilyGroups, which loads links, roots and
 * spellings, lets buildRootFamilies rank and divide them, and stores the result per user in
 * _rootFamilyCache under a signature. knownRootFamilyGroupCount reads that cache without ever
 * filling it. _loadCigenWordLinks and getCigenExpandedWords query the database directly and do not
 * touch the cache.
 */
#include "app/services/word/root_families.h"

#include <algorithm>
#include <set>
#include <unordered_map>

#include "app/db/dao/cigen_word_links_dao.h"
#include "app/db/db.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_queries.h"
#include "app/util/text.h"

namespace vokra {

int rootCategoryPriority(std::string_view category) {
  // The comparison is exact, so a category in lower case or an empty one ranks 3.
  if (category == "ROOT") return 0;
  if (category == "PREFIX") return 1;
  if (category == "SUFFIX") return 2;
  return 3;
}

std::string rootLabel(const Cigen& root) {
  return root.spell && !root.spell->empty() ? *root.spell : root.description;
}

// Works in two passes: first each root collects all the words it links and the roots are ranked by
// that, then words are handed out in rank order so that none appears in two families.
std::vector<RootFamilyGroup> buildRootFamilies(const std::vector<CigenWordLink>& links, const std::vector<Cigen>& roots,
                                               const std::map<std::string, std::string>& spellOf) {
  struct Ranked {
    RootFamilyGroup group;
    std::vector<std::string> linked;  // distinct, in link order
  };
  std::unordered_map<std::string, std::size_t> indexOf;
  std::vector<Ranked> ranked;
  for (const Cigen& r : roots) {
    // The first row wins when a root id occurs twice. Positions are stored instead of pointers
    // because `ranked` may reallocate as it grows.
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
    // Repeated links between the same word and root count once, so they cannot lift the root's
    // rank.
    if (std::find(linked.begin(), linked.end(), link.wordId) == linked.end()) linked.push_back(link.wordId);
  }
  // Ranks by all linked words, not by those left after sharing out. Sorting makes the positions in
  // `indexOf` stale, so it must not be used from here on.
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
      // The first root in rank order claims the word, even if that root is then dropped for having
      // fewer than two. With A linking 1, 2, 3, then B linking 3, 4, then C linking 4, 5: A takes
      // three, B is left with 4 and dropped, C is left with 5 and dropped.
      if (taken.insert(id).second) r.group.wordIds.push_back(id);
    }
    if (r.group.wordIds.size() < 2) continue;
    std::stable_sort(r.group.wordIds.begin(), r.group.wordIds.end(),
                     [&](const std::string& a, const std::string& b) { return spellingOf(a) < spellingOf(b); });
    out.push_back(std::move(r.group));
  }
  return out;
}

// A cached result stays valid while this string is unchanged, that is, while the set of
// dictionaries and both row counts are the same. Dictionaries b and a with 120 links and 30 roots
// give "v1;d:a,b;l:120;c:30"; sorting makes their order irrelevant.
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
  // The IN subquery yields a link once even when its word is in several of the dictionaries, where
  // a join would repeat it. Ordering by rowid supplies the link order that buildRootFamilies
  // expects.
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
  // Must run before buildRootFamilies, which sorts each family by these spellings.
  word_queries::spellingsOf(*co_await db->connection(), wordIds, out.spellOf);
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
  // Copied for the caller before `families` is moved into the cache. The assignment below replaces
  // the user's previous entry, so there is at most one per user.
  auto groups = families.groups;
  _rootFamilyCache[userId] = {signature, std::move(families)};
  co_return groups;
}

// Answers from the cache or not at all: none means absent or outdated, which differs from a known
// count of 0. It spares the caller the cost of building the families.
Task<std::optional<std::size_t>> WordBo::knownRootFamilyGroupCount(std::string userId) {
  const auto dictIds = co_await learningDictIds(userId);
  auto db = _sources.database();
  co_await db->connection();
  const std::string signature = _rootFamilySignature(dictIds, db->cigenWordLinks().count(), db->cigens().count());
  const auto it = _rootFamilyCache.find(userId);
  if (it == _rootFamilyCache.end() || it->second.signature != signature) co_return std::nullopt;
  co_return it->second.families.groups.size();
}

Task<std::size_t> WordBo::getRootFamilyGroupCount(std::string userId) {
  // Awaited for its effect on the cache; the returned groups are ignored. The lookup has to come
  // afterwards, since the entry may have just been replaced.
  co_await getRootFamilyGroups(userId);
  auto it = _rootFamilyCache.find(userId);
  co_return it == _rootFamilyCache.end() ? 0 : it->second.families.groups.size();
}

// Covers all linked words that have a spelling, including those that ended up in no family.
Task<std::map<std::string, std::string>> WordBo::getRootFamilySpellMap(std::string userId) {
  co_await getRootFamilyGroups(userId);
  auto it = _rootFamilyCache.find(userId);
  co_return it == _rootFamilyCache.end() ? std::map<std::string, std::string>{} : it->second.families.spellOf;
}

Task<void> WordBo::_loadCigenWordLinks(WordVo& word) {
  // A word without an id or without links keeps its cigenWordLinks as they were; links whose roots
  // all lack a row set an empty list instead.
  if (!word.id) co_return;
  auto db = _sources.database();
  const auto links = co_await db->dao<CigenWordLinksDao>().getLinksByWordId(*word.id);
  if (links.empty()) co_return;
  std::vector<std::string> rootIds;
  for (const auto& l : links) rootIds.push_back(l.cigenId);
  co_await db->connection();
  std::map<std::string, Cigen> roots;
  for (Cigen& r : word_queries::selectIn(db->cigens(), "id", rootIds)) {
    // The key is copied out first because moving `r` takes its id along.
    std::string id = r.id;
    roots.emplace(std::move(id), std::move(r));
  }
  std::vector<CigenWordLinkVo> out;
  // Walks the links and not the map, to keep link order. Two links to one root give two entries,
  // so the root's fields are copied and not moved.
  for (const auto& l : links) {
    auto it = roots.find(l.cigenId);
    if (it == roots.end()) continue;
    const Cigen& r = it->second;
    CigenWordLinkVo vo;
    vo.cigen.id = r.id;
    vo.cigen.description = r.description;
    vo.cigen.spell = r.spell;
    vo.cigen.category = r.category;
    vo.cigen.meaningCn = r.meaningCn;
    vo.cigen.meaningEn = r.meaningEn;
    vo.theExplain = l.theExplain;
    out.push_back(std::move(vo));
  }
  word.cigenWordLinks = std::move(out);
}

namespace {

constexpr const char* kDefaultRootLabel = "关联";

// "<ciXing> <meaning>" (the meaning alone without part of speech) of the first three, joined by "; ".
std::string firstMeanings(const std::vector<MeaningItem>& meanings) {
  std::vector<std::string> parts;
  for (const auto& m : meanings) {
    if (parts.size() == 3) break;
    const std::string ciXing = text::trim(m.ciXing), meaning = text::trim(m.meaning);
    parts.push_back(ciXing.empty() ? meaning : ciXing + " " + meaning);
  }
  return text::join(parts, "; ");
}

}  // namespace

// Collects the distinct words linked to the root, decides which of them the learner knows, orders
// them, and then picks a description and a root label for each. The later steps rely on `words`
// being sorted already.
Task<std::vector<CigenExpandedWord>> WordBo::getCigenExpandedWords(std::string rootId,
                                                                   std::optional<std::string> userId,
                                                                   std::optional<std::string> currentWordId) {
  std::vector<CigenExpandedWord> out;
  auto db = _sources.database();
  const auto links = co_await db->dao<CigenWordLinksDao>().getLinksByCigenId(rootId);
  if (links.empty()) co_return out;
  std::vector<std::string> linkedIds;
  std::set<std::string> seen;
  for (const auto& l : links)
    if (seen.insert(l.wordId).second) linkedIds.push_back(l.wordId);
  co_await db->connection();
  std::vector<Word> words = word_queries::selectIn(db->words(), "id", linkedIds);
  if (words.empty()) co_return out;

  const bool withUser = userId && !userId->empty();
  // None and an empty set differ: none applies no restriction, while an empty set means the
  // learner has books but they give no meaning for any linked word.
  std::optional<std::set<std::string>> knownByBooks;  // none: every linked word counts
  if (withUser) {
    const auto books = co_await learningDictIds(*userId);
    if (!books.empty()) {
      const auto expanded = co_await expandDictIdsWithBase(books);
      knownByBooks.emplace();
      for (const MeaningItem& m : co_await meaningsOfWordsIn(linkedIds, expanded, {})) {
        knownByBooks->insert(m.wordId);
      }
    }
  }
  std::map<std::string, std::optional<bool>> status;
  if (withUser) status = co_await getWordsLearningStatusBatch(*userId, linkedIds);
  auto known = [&](const std::string& id) {
    // Without a user or without books every word is known. Otherwise a word needs a meaning from
    // the books or a learning status; either value of the status will do, as only its presence is
    // tested.
    if (!knownByBooks || knownByBooks->count(id)) return true;
    auto it = status.find(id);
    return it != status.end() && it->second.has_value();
  };
  // The current word comes first, known words next, the others last; within a rank the lower
  // popularity number leads.
  auto rank = [&](const Word& w) { return currentWordId && w.id == *currentWordId ? 0 : known(w.id) ? 1 : 2; };
  std::stable_sort(words.begin(), words.end(), [&](const Word& a, const Word& b) {
    const int ra = rank(a), rb = rank(b);
    return ra != rb ? ra < rb : a.popularity < b.popularity;
  });

  std::vector<std::string> orderedIds;
  for (const auto& w : words) orderedIds.push_back(w.id);
  co_await db->connection();
  std::map<std::string, std::vector<MeaningItem>> meaningsOf;
  // This order decides which three meanings firstMeanings shows.
  for (MeaningItem& m : word_queries::selectIn(db->meaningItems(), "word_id", orderedIds, {}, {},
                                               "ORDER BY \"popularity\", rowid")) {
    meaningsOf[m.wordId].push_back(std::move(m));
  }

  // The roots spelt like the requested one, and per word the first link through one of them.
  struct Via {
    std::string label;
    std::string explain;
    std::string meaning;
  };
  // These defaults stay in place when the requested root has no row.
  std::string label = kDefaultRootLabel;
  std::string requestedMeaning;
  std::map<std::string, Via> via;
  if (auto root = db->cigens().selectFirst("WHERE \"id\" = ?", {rootId})) {
    label = rootLabel(*root);
    requestedMeaning = root->meaningCn.value_or("");
    std::map<std::string, Cigen> sameLabel;
    // The requested root matches itself, since its label is its own spelling or description.
    // Others with the same text join it, such as a prefix and a root spelt alike.
    for (Cigen& r : db->cigens().select("WHERE \"spell\" = ? OR \"description\" = ?", {label, label})) {
      std::string id = r.id;
      sameLabel.emplace(std::move(id), std::move(r));
    }
    std::vector<std::string> sameIds;
    for (const auto& [id, r] : sameLabel) sameIds.push_back(id);
    if (!sameIds.empty()) {
      for (const CigenWordLink& l : word_queries::selectIn(db->cigenWordLinks(), "word_id", orderedIds,
                                                           "\"cigen_id\" IN (" + db::placeholders(sameIds.size()) + ")",
                                                           db::paramsOf(sameIds), "ORDER BY rowid")) {
        // Links arrive in rowid order, so the earliest one decides the word's label and
        // explanation.
        if (via.count(l.wordId)) continue;
        // The query admits only ids from `sameIds`, so the lookup cannot fail.
        const Cigen& r = sameLabel.at(l.cigenId);
        // May differ from `label`: a root found through its description can have a spelling of its
        // own.
        std::string viaLabel = rootLabel(r);
        via[l.wordId] = {viaLabel.empty() ? kDefaultRootLabel : viaLabel, l.theExplain, r.meaningCn.value_or("")};
      }
    }
  }

  for (const Word& w : words) {
    CigenExpandedWord e;
    e.word.id = w.id;
    e.word.spell = w.spell;
    e.word.popularity = w.popularity;
    const auto v = via.find(w.id);
    std::string desc = v != via.end() ? v->second.explain : "";
    // Falls back step by step: the link's explanation, then up to three meanings such as "n.
    // water; v. to water", then the word's own short description.
    if (desc.empty()) desc = firstMeanings(meaningsOf[w.id]);
    if (desc.empty()) desc = w.shortDesc.value_or("");
    e.word.shortDesc = desc;
    // Ranks 0 and 1 both pass, so the current word is marked known even if no book or status
    // covers it.
    e.isKnown = rank(w) < 2;
    e.rootLabel = v != via.end() ? v->second.label : label;
    e.rootMeaning = v != via.end() ? v->second.meaning : requestedMeaning;
    out.push_back(std::move(e));
  }
  co_return out;
}

}  // namespace vokra
