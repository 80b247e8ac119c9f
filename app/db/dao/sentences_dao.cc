/*
 * Finds example sentences and maintains their vote counts. The ranked lookup works in two steps:
 * the word's common-dictionary meanings are ordered by closeness to the hints, then their
 * sentences are fetched in one query and sorted by that order.
 */
#include "app/db/dao/sentences_dao.h"

#include "app/db/ext/sql_lists.h"
#include "app/db/ext/common_sentences.h"
#include "app/db/ext/meaning_lookup.h"
#include "app/db/tables/meanings.h"

namespace vokra {

Task<std::vector<Sentence>> SentencesDao::findCommonDictSentences(std::string wordId,
                                                                  std::optional<std::string> partOfSpeechHint,
                                                                  std::optional<std::string> meaningHint) {
  co_await connection();
  auto meanings = table<MeaningItem>().select(
      "WHERE \"word_id\" = ? AND \"dict_id\" = ? ORDER BY \"popularity\", rowid", {wordId, kCommonDictId});
  // Without meanings there are no ids to search for, so the IN query is skipped.
  if (meanings.empty()) co_return std::vector<Sentence>{};
  meanings = rankCommonMeanings(std::move(meanings), partOfSpeechHint, meaningHint);
  std::vector<std::string> ids;
  ids.reserve(meanings.size());
  for (const auto& m : meanings) ids.push_back(m.id);
  // The query has no ORDER BY because IN does not keep the order of its list; orderBySentenceRank
  // applies the order of the ranked meanings afterwards.
  auto found = sentences().select("WHERE \"meaning_item_id\" IN (" + db::placeholders(ids.size()) + ")",
                                  db::paramsOf(ids));
  co_return orderBySentenceRank(std::move(found), meanings);
}

Task<void> SentencesDao::insertEntity(Sentence sentence) { return upsert(std::move(sentence)); }

Task<void> SentencesDao::insertEntities(std::vector<Sentence> rows) { return insertBatch(std::move(rows), "✅ 例句插入完成"); }

// The count is the new total, not an increment, and the companion names just this column, so the
// other vote count stays untouched. An unknown id changes nothing.
Task<void> SentencesDao::updateHandCount(std::string id, std::int64_t count) {
  co_await connection();
  sentences().update(SentencesCompanion{.handCount = count}, "\"id\" = ?", {id});
}

Task<void> SentencesDao::updateFootCount(std::string id, std::int64_t count) {
  co_await connection();
  sentences().update(SentencesCompanion{.footCount = count}, "\"id\" = ?", {id});
}

}  // namespace vokra
