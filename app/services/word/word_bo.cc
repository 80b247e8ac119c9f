/*
 * Keeps the process-wide word object and answers which words a user has mastered or is learning,
 * which books they study, and which word a spelling means. The methods are coroutines that take
 * their database from _sources. Spellings are resolved in two ways: matchWordIdsBySpells gathers
 * the variants of many spellings and reads them in chunks, while _wordBySpellVariants tries one
 * variant after another through wordBySpell.
 */
#include "app/services/word/word_bo.h"
#include "app/services/word/word_bo_memos.h"

#include <algorithm>
#include <unordered_set>

#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/services/word/word_queries.h"
#include "app/util/spell_normalize.h"
#include "app/util/spell_variants.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// The static is made on the first call and handed out by reference, so install and instance read
// and replace the same pointer.
std::shared_ptr<WordBo>& installedWordBo() {
  static std::shared_ptr<WordBo> bo;
  return bo;
}

// Keeps the first occurrence of each id in input order: a, b, a becomes a, b.
std::vector<std::string> distinct(const std::vector<std::string>& ids) {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& id : ids)
    if (seen.insert(id).second) out.push_back(id);
  return out;
}

}  // namespace

WordBo::WordBo(WordSources sources) : _sources(std::move(sources)) {}

WordBo::Memos& WordBo::memos() {
  // The header only declares Memos; make_shared needs its full definition, which word_bo_memos.h
  // supplies.
  if (!_memos) _memos = std::make_shared<Memos>();
  return *_memos;
}

// The reference does not share ownership: after install puts another object in place, it is valid
// only while someone else still holds the old one.
WordBo& WordBo::instance() {
  auto& bo = installedWordBo();
  if (!bo) bo = std::make_shared<WordBo>(WordSources::app());
  return *bo;
}

void WordBo::install(std::shared_ptr<WordBo> bo) { installedWordBo() = std::move(bo); }

Task<std::map<std::string, std::optional<bool>>> WordBo::getWordsLearningStatusBatch(std::string userId,
                                                                                      std::vector<std::string> wordIds) {
  std::map<std::string, std::optional<bool>> out;
  if (wordIds.empty()) co_return out;
  auto db = _sources.database();
  const auto ids = distinct(wordIds);
  const auto mastered = co_await db->dao<MasteredWordsDao>().getMasteredWordIdSetForWords(userId, ids);
  std::vector<std::string> others;
  // Mastered is checked first, so a word that is both mastered and being learned reports true.
  for (const auto& id : ids) {
    if (mastered.count(id)) {
      out[id] = true;
    } else {
      others.push_back(id);
    }
  }
  const auto learning = others.empty() ? std::unordered_set<std::string>{}
                                       : co_await db->dao<LearningWordsDao>().getLearningWordIdSet(userId, others);
  // Assigning nullopt still creates the key, so every distinct input id appears in the result.
  for (const auto& id : others) out[id] = learning.count(id) ? std::optional<bool>(false) : std::nullopt;
  co_return out;
}

Task<std::vector<std::string>> WordBo::learningDictIds(std::string userId) {
  std::vector<std::string> out;
  for (const auto& row : co_await _sources.database()->dao<LearningDictsDao>().getLearningDictsOfUser(userId)) {
    out.push_back(row.dictId);
  }
  co_return out;
}

// ---- spellings

Task<std::map<std::string, std::string>> WordBo::matchWordIdsBySpells(std::vector<std::string> spells) {
  std::map<std::string, std::string> out;
  if (spells.empty()) co_return out;
  std::vector<std::pair<std::string, std::vector<std::string>>> keys;
  std::vector<std::string> allVariants;
  std::unordered_set<std::string> seenKeys, seenVariants;
  for (const auto& spell : spells) {
    const std::string trimmed = text::trim(spell);
    std::string key = text::toLower(trimmed);
    // Blank spellings are dropped, and spellings that differ only in case or outer spaces share
    // one key: for " Apple" and "apple" the variants come from the first, with its capitals kept.
    if (key.empty() || !seenKeys.insert(key).second) continue;
    auto variants = spellMatchVariants(trimmed);
    for (const auto& v : variants)
      if (seenVariants.insert(v).second) allVariants.push_back(v);
    keys.emplace_back(std::move(key), std::move(variants));
  }
  if (allVariants.empty()) co_return out;
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  // Only the two columns: a whole words row carries texts and an embedding the match never uses.
  std::map<std::string, std::string> idOfSpell;
  // Chunks keep each statement within the number of bound parameters it may carry. Their order
  // does not affect which variant wins, as that is settled after all of them are read.
  db::forEachChunk(allVariants, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
    // The raw literal ends at the first )" so its text stops at the opening bracket of IN, which
    // the last piece closes.
    SQLite::Statement st(*c, R"(SELECT "id", "spell" FROM "words" WHERE "spell" IN ()" + db::placeholders(chunk.size()) + ")");
    db::bindParams(st, db::paramsOf(chunk));
    while (st.executeStep()) idOfSpell[st.getColumn(1).getString()] = st.getColumn(0).getString();
  });
  for (const auto& [key, variants] : keys) {
    // The order of the variants is their priority: if only the second and third are stored, the
    // second one's id is taken. A key with no stored variant gets no entry.
    for (const auto& v : variants) {
      if (auto it = idOfSpell.find(v); it != idOfSpell.end()) {
        out.emplace(key, it->second);
        break;
      }
    }
  }
  co_return out;
}

Task<std::optional<Word>> WordBo::wordBySpell(std::string spell) {
  auto db = _sources.database();
  co_await db->connection();
  // Ordering by rowid keeps the choice stable when several rows share the spelling.
  co_return db->words().selectFirst("WHERE \"spell\" = ? ORDER BY rowid", {spell});
}

Task<std::optional<Word>> WordBo::_wordByNormalizedSpell(std::string spell) {
  const SqlCondition condition = SpellNormalize::equalityCondition("\"spell\"", spell);
  auto db = _sources.database();
  co_await db->connection();
  // Several spellings can normalise alike; sorting by spelling makes the pick independent of the
  // order in which rows are stored.
  co_return db->words().selectFirst("WHERE " + condition.sql + " ORDER BY \"spell\"", db::paramsOf(condition.params));
}

Task<std::optional<Word>> WordBo::_wordBySpellVariants(std::string spell) {
  // spellMatchVariants leaves an empty spelling out; it is still looked up as given.
  if (spell.empty()) co_return co_await wordBySpell(spell);
  // Each variant costs a query, and the first hit ends the search, so earlier variants win over
  // later ones.
  for (const std::string& variant : spellMatchVariants(spell)) {
    if (auto found = co_await wordBySpell(variant)) co_return found;
  }
  co_return std::nullopt;
}

}  // namespace vokra
