/*
 * Compares the word ids the server lists for a book with those in the local dict_words table,
 * deletes the surplus and fetches what is lacking. The complete server list must be in hand before
 * anything is deleted, since a partial one would make valid local rows look surplus. Fetched
 * content passes through importSystemDictRes, which turns the transfer objects into table rows and
 * writes them in one transaction per slice. Progress gathers in one result object, which is
 * returned on failure as well, so slices already finished stay both stored and counted.
 */
#include "app/services/integrity/system_dict_repair.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

#include "app/api/endpoints/dict_content_endpoints.h"
#include "app/db/dao/cigen_word_links_dao.h"
#include "app/db/dao/cigens_dao.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/sentences_dao.h"
#include "app/db/dao/similar_words_dao.h"
#include "app/db/dao/synonyms_dao.h"
#include "app/db/dao/word_core_images_dao.h"
#include "app/db/dao/word_images_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/table/table.h"
#include "app/global.h"
#include "app/model/system_user.h"
#include "app/services/dict_import/dict_res_rows.h"
#include "app/util/errors.h"

namespace vokra {

namespace {

// A DELETE binds one parameter per id plus one for the book, so at most 501; SQLite limits how
// many a statement may have. The fetch size bounds both a request and the transaction that writes
// its answer.
constexpr std::size_t kExtraIdsPerDelete = 500;
constexpr std::size_t kMissingIdsPerFetch = 200;

const dict_res_rows::Defaults& systemRepairDefaults() {
  static const dict_res_rows::Defaults defaults{.editable = false, .deletable = true, .ownerId = std::string(kSystemUserId)};
  return defaults;
}

// Empties the list it is given: the objects are moved into rows and the list is reset, which frees
// it before the write. An absent list gives no rows, so callers need only test for empty. The row
// type follows from the rowOf overload chosen for the Dto.
template <class Dto>
auto systemRowsOf(std::optional<std::vector<Dto>>& list) {
  using Row = decltype(dict_res_rows::rowOf(std::declval<Dto>(), systemRepairDefaults()));
  std::vector<Row> rows;
  if (!list) return rows;
  rows.reserve(list->size());
  for (auto& dto : *list) rows.push_back(dict_res_rows::rowOf(std::move(dto), systemRepairDefaults()));
  list.reset();
  return rows;
}

// Consumes `res`, so it can run only once on the same object; a second run would find the lists
// gone and write none of them. Both pointers are borrowed and must outlive the task.
Task<void> writeSystemDictRes(MyDatabase* db, DictRes* res) {
  if (res->dict) co_await db->dao<DictsDao>().saveAll({dict_res_rows::rowOf(std::move(*res->dict), systemRepairDefaults())});
  // Each part is written only when present and not empty.
  if (auto rows = systemRowsOf(res->words); !rows.empty()) co_await db->dao<WordsDao>().insertEntities(std::move(rows));
  if (auto rows = systemRowsOf(res->dictWords); !rows.empty())
    co_await db->dao<DictWordsDao>().insertEntities(std::move(rows), false);
  if (auto rows = systemRowsOf(res->meaningItems); !rows.empty())
    co_await db->dao<MeaningItemsDao>().insertEntities(std::move(rows));
  if (auto rows = systemRowsOf(res->sentences); !rows.empty())
    co_await db->dao<SentencesDao>().insertEntities(std::move(rows));
  if (auto rows = systemRowsOf(res->synonyms); !rows.empty())
    co_await db->dao<SynonymsDao>().insertEntities(std::move(rows));
  if (auto rows = systemRowsOf(res->similarWords); !rows.empty())
    co_await db->dao<SimilarWordsDao>().insertEntities(std::move(rows));
  if (auto rows = systemRowsOf(res->images); !rows.empty())
    co_await db->dao<WordImagesDao>().insertEntities(std::move(rows));
  if (auto rows = systemRowsOf(res->wordCoreImages); !rows.empty())
    co_await db->dao<WordCoreImagesDao>().insertEntities(std::move(rows));
  if (auto rows = systemRowsOf(res->cigens); !rows.empty())
    co_await db->dao<CigensDao>().insertEntities(std::move(rows));
  if (auto rows = systemRowsOf(res->cigenWordLinks); !rows.empty())
    co_await db->dao<CigenWordLinksDao>().insertEntities(std::move(rows));
}

// Returns a std::set because diffDictWordIds needs its input sorted. It is called again after the
// changes to see what the table really holds.
std::set<std::string> localDictWordIds(SQLite::Database& db, const std::string& dictId) {
  SQLite::Statement q(db, R"(SELECT DISTINCT "word_id" FROM "dict_words" WHERE "dict_id" = ?)");
  q.bind(1, dictId);
  std::set<std::string> out;
  while (q.executeStep()) out.insert(q.getColumn(0).getString());
  return out;
}

// Counts in one direction only: with a, b, c on the server and b, d local the answer is 2, and the
// surplus d plays no part.
std::int64_t countStillMissing(const std::set<std::string>& serverIds, const std::set<std::string>& localIds) {
  return static_cast<std::int64_t>(std::count_if(serverIds.begin(), serverIds.end(),
                                                 [&](const std::string& id) { return !localIds.count(id); }));
}

// dump() would put quotes around a string, and the id would then match no local one. Other values
// use their JSON text, so the number 17 becomes "17".
std::string idText(const nlohmann::json& id) { return id.is_string() ? id.get<std::string>() : id.dump(); }

}  // namespace

// set_difference requires both ranges sorted by the same order, which std::set guarantees. Server
// ids a, b, c against local b, d give a and c as missing and d as extra.
DictIdDiff diffDictWordIds(const std::set<std::string>& serverIds, const std::set<std::string>& localIds) {
  DictIdDiff diff;
  std::set_difference(serverIds.begin(), serverIds.end(), localIds.begin(), localIds.end(),
                      std::back_inserter(diff.missing));
  std::set_difference(localIds.begin(), localIds.end(), serverIds.begin(), serverIds.end(),
                      std::back_inserter(diff.extra));
  return diff;
}

// `db` and `res` are taken by value so that they live in this coroutine's frame until the
// transaction ends, as the callback gets only raw pointers to them.
Task<void> importSystemDictRes(std::shared_ptr<MyDatabase> db, DictRes res) {
  co_await db->connection();
  co_await db->transaction(&writeSystemDictRes, db.get(), &res);
}

Task<SystemDictRepairResult> repairSystemDictContent(std::shared_ptr<MyDatabase> db,
                                                     std::shared_ptr<const RestClient> client, std::string dictId) {
  SystemDictRepairResult r;
  r.dictId = dictId;
  const DictContentEndpoints server(*client);
  std::set<std::string> serverIds;
  // These stand outside the try block because the failure path below needs them to decide whether
  // it can still count.
  bool listed = false;
  SQLite::Database* connection = nullptr;
  std::exception_ptr failure;
  try {
    connection = co_await db->connection();
    std::string after;
    for (;;) {
      auto page = co_await server.getDictWordIds(dictId, after);
      // A refused page ends the repair before any local row has been touched, and the ids
      // collected so far are thrown away.
      if (!page.success || !page.data) {
        r.error = page.msg.value_or("拉取服务端单词清单失败");
        co_return r;
      }
      const nlohmann::json& data = page.data->json;
      std::size_t pageSize = 0;
      if (auto it = data.find("wordIds"); it != data.end() && it->is_array()) {
        // The raw length of the page is kept, not the number of new ids: the set swallows
        // duplicates, and a full page containing some would otherwise look like the last one.
        pageSize = it->size();
        for (const auto& id : *it) serverIds.insert(idText(id));
      }
      std::string next;
      if (auto it = data.find("nextAfter"); it != data.end() && !it->is_null()) next = idText(*it);
      // A page shorter than the full size is the last. A full page without a usable nextAfter must
      // end the loop too, since an empty cursor would start the listing again from the beginning.
      if (pageSize < static_cast<std::size_t>(DictContentEndpoints::kWordIdsPageSize) || next.empty()) break;
      after = next;
    }
    listed = true;
    r.serverCount = static_cast<std::int64_t>(serverIds.size());
    const auto localIds = localDictWordIds(*connection, dictId);
    r.localBefore = static_cast<std::int64_t>(localIds.size());
    const DictIdDiff diff = diffDictWordIds(serverIds, localIds);

    // 1200 surplus ids go in slices of 500, 500 and 200; std::min keeps the last slice inside the
    // vector.
    for (std::size_t from = 0; from < diff.extra.size(); from += kExtraIdsPerDelete) {
      const std::vector<std::string> slice(
          diff.extra.begin() + static_cast<std::ptrdiff_t>(from),
          diff.extra.begin() + static_cast<std::ptrdiff_t>(std::min(diff.extra.size(), from + kExtraIdsPerDelete)));
      SQLite::Statement del(*connection, R"(DELETE FROM "dict_words" WHERE "dict_id" = ? AND "word_id" IN ()" +
                                             db::placeholders(slice.size()) + ")");
      // The order must match the statement: the book's id fills the first placeholder and the
      // slice's ids fill those of the IN list.
      db::Params params{dictId};
      for (auto& p : db::paramsOf(slice)) params.push_back(std::move(p));
      db::bindParams(del, params);
      del.exec();
      r.removed += static_cast<std::int64_t>(slice.size());
    }

    // Each slice is committed before the next is requested, so 450 missing ids take requests of
    // 200, 200 and 50, and a refusal of the third leaves 400 handled.
    for (std::size_t from = 0; from < diff.missing.size() && !r.error; from += kMissingIdsPerFetch) {
      const std::vector<std::string> slice(
          diff.missing.begin() + static_cast<std::ptrdiff_t>(from),
          diff.missing.begin() + static_cast<std::ptrdiff_t>(std::min(diff.missing.size(), from + kMissingIdsPerFetch)));
      auto content = co_await server.getDictContentByWordIds(dictId, slice);
      if (!content.success || !content.data) {
        r.error = content.msg.value_or("拉取词书补件失败");
        break;
      }
      co_await importSystemDictRes(db, std::move(*content.data));
      // Counts the ids asked for, not the rows received. An id the server sent no content for
      // shows up in stillMissing below.
      r.added += static_cast<std::int64_t>(slice.size());
    }

    // Read back from the table, not worked out from the counters. The book's word count is
    // refreshed only when the list is complete, so a partly filled book keeps its old count.
    r.stillMissing = countStillMissing(serverIds, localDictWordIds(*connection, dictId));
    if (!r.error && r.stillMissing == 0) co_await db->dao<DictsDao>().updateWordCount(dictId, false);
  } catch (...) {
    failure = std::current_exception();
  }
  // The counters reached before the exception stay in `r`; only the error is replaced.
  if (failure) {
    r.error = engine::describeError(failure);
    Global::logger().e("系统词书分页补齐失败: " + dictId, failure);
    // What is still missing is known whenever the server's list was read.
    if (listed && connection) {
      // This count reads the database again and may fail for the same reason as before. Such a
      // failure is swallowed so that the first error still reaches the caller.
      try {
        r.stillMissing = countStillMissing(serverIds, localDictWordIds(*connection, dictId));
      } catch (...) {
        logDropped("what is still missing stays unknown when the local count fails");
      }
    }
    co_return r;
  }
  // Also reached when a content request was refused, in which case `r` carries both the error and
  // the counts.
  Global::logger().i("📚 [系统词书自愈] " + r.summary());
  co_return r;
}

}  // namespace vokra
