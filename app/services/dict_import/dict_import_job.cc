#include "app/services/dict_import/dict_import_job.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "app/api/dict_res/dict_res_file.h"
#include "app/services/dict_import/dict_res_rows.h"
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
#include "app/db/maintenance.h"
#include "app/util/files.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace fs = std::filesystem;

namespace {

using dict_res_rows::rowOf;

// A whole book's resource: a book's missing flags follow from its name and owner; no owner is assumed.
const dict_res_rows::Defaults kImportDefaults{};

// ---- the write steps

template <class T>
std::size_t countOf(const std::optional<std::vector<T>>& list) {
  return list ? list->size() : 0;
}

// A database the import will not write into; what() is the message for the learner.
class DictImportRefused : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Progress {
  DictImportReply* reply;
  std::size_t total = 0;
  std::size_t done = 0;
  void bump(std::size_t count) {
    done += count;
    if (total > 0) (*reply)(DictImportMessage::ofProgress(static_cast<double>(done) / static_cast<double>(total)));
  }
};

// Converts the records of one list (dropping them as it goes), yielding to the loop once per 100, and
// hands the rows to `insert` in one batch. An empty list is skipped.
template <class Dto, class Insert>
Task<void> writeStep(std::optional<std::vector<Dto>>& list, Insert insert, Progress& progress) {
  if (!list || list->empty()) co_return;
  std::vector<Dto> records = std::move(*list);
  list.reset();
  using Row = decltype(rowOf(std::move(records[0]), kImportDefaults));
  std::vector<Row> rows;
  rows.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    rows.push_back(rowOf(std::move(records[i]), kImportDefaults));
    if (i % 100 == 0) co_await engine::yieldToLoop();
  }
  const std::size_t count = records.size();
  std::vector<Dto>().swap(records);
  co_await insert(std::move(rows));
  progress.bump(count);
}

// Hands each row list of the resource, in the order they are written, to `f` with the DAO that
// stores it: f.template operator()<Dao>(list).
template <class F>
void forEachRowList(DictRes& res, F&& f) {
  f.template operator()<WordsDao>(res.words);
  f.template operator()<DictWordsDao>(res.dictWords);
  f.template operator()<MeaningItemsDao>(res.meaningItems);
  f.template operator()<WordImagesDao>(res.images);
  f.template operator()<SimilarWordsDao>(res.similarWords);
  f.template operator()<SynonymsDao>(res.synonyms);
  f.template operator()<SentencesDao>(res.sentences);
  f.template operator()<WordCoreImagesDao>(res.wordCoreImages);
  f.template operator()<CigensDao>(res.cigens);
  f.template operator()<CigenWordLinksDao>(res.cigenWordLinks);
}

// One list in one batch through its DAO; the book's entries are not change-logged.
template <class Dao, class Dto>
Task<void> writeRows(MyDatabase& d, std::optional<std::vector<Dto>>& list, Progress& progress) {
  co_await writeStep(
      list,
      [&](auto rows) {
        if constexpr (std::is_same_v<Dao, DictWordsDao>)
          return d.dao<Dao>().insertEntities(std::move(rows), false);
        else
          return d.dao<Dao>().insertEntities(std::move(rows));
      },
      progress);
}

// An import goes only into a file that passes SQLite's check: "done" must mean the book is in a sound
// file, and writing into damaged pages could spread the damage. Throws when the check fails or cannot
// run.
void verifyDatabase(SQLite::Database& db) {
  std::string findings;
  try {
    findings = DbMaintenance::quickCheckFindings(db);
  } catch (const SQLite::Exception& e) {
    findings = e.what();
  }
  if (findings != "ok") throw std::runtime_error("数据库完整性检查未通过: " + findings);
}

// What quick_check leaves out, for the tables the import will write: that each index holds exactly
// its table's rows. Insert-or-replace finds the rows it replaces through those indexes, so a stale one
// would leave a book half old and half new and still "done". Checked before the writes: SQLite keeps
// the indexes of the rows it writes itself, and the check costs what the tables already hold.
void verifyIndexes(SQLite::Database& db, const std::vector<std::string>& tables) {
  for (const auto& table : tables) {
    SQLite::Statement st(db, "PRAGMA integrity_check(\"" + table + "\")");
    std::string findings;
    while (st.executeStep()) findings += (findings.empty() ? "" : "\n") + st.getColumn(0).getString();
    if (findings != "ok") throw std::runtime_error("数据库完整性检查未通过 (" + table + "): " + findings);
  }
}

// Before the app's open, whose open-time steps may write: a damaged file is left exactly as it was.
// The import goes only into the learner's database; a path without one is a mistake, not a new file.
void verifyDatabaseFile(const std::string& path, const std::vector<std::string>& tables) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) throw DictImportRefused("导入失败：找不到数据库文件 " + path);
  SQLite::Database db(path, SQLite::OPEN_READWRITE);
  db.exec("PRAGMA busy_timeout=" + std::to_string(MyDatabase::kBusyTimeoutMs));
  verifyDatabase(db);
  verifyIndexes(db, tables);
}

// The tables the resource has rows for.
std::vector<std::string> tablesWrittenBy(DictRes& res) {
  std::vector<std::string> tables;
  if (res.dict) tables.push_back(Dict::tableInfo().sqlName);
  forEachRowList(res, [&]<class Dao>(const auto& list) {
    using Dto = typename std::decay_t<decltype(list)>::value_type::value_type;
    using Row = decltype(rowOf(std::declval<Dto>(), kImportDefaults));
    if (countOf(list) > 0) tables.push_back(Row::tableInfo().sqlName);
  });
  return tables;
}

Task<void> writeResource(MyDatabase* db, DictRes* res, Progress* progress) {
  if (res->dict) {
    co_await db->dao<DictsDao>().saveEntity(rowOf(std::move(*res->dict), kImportDefaults), false);
    res->dict.reset();
    progress->bump(1);
  }
  std::vector<std::function<Task<void>()>> steps;
  forEachRowList(*res, [&]<class Dao>(auto& list) {
    steps.push_back([db, &list, progress] { return writeRows<Dao>(*db, list, *progress); });
  });
  for (auto& step : steps) co_await step();
  // Again before the commit, over what the import wrote: a failure rolls all of it back.
  verifyDatabase(*co_await db->connection());
}

// Reads the file and deletes it, whatever the read gives. A file longer than the text may be is not
// read: compressed or not, its text would be longer still.
std::string takeFile(const std::string& path, const DictResLimits& limits) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  appLogger().d("📖 开始读取临时文件: " + path + ", 大小: " + std::to_string(ec ? 0 : size) + " bytes");
  std::string bytes;
  std::exception_ptr failure;
  try {
    if (!ec && size > limits.maxTextBytes) throw dictResTooLarge(limits);
    bytes = files::readFile(path);
  } catch (...) {
    failure = std::current_exception();
  }
  fs::remove(path, ec);
  if (failure) std::rethrow_exception(failure);
  return bytes;
}

DictRes decodeFile(const std::string& path, const DictResLimits& limits) {
  return decodeDictResource(dictResourceText(takeFile(path, limits), limits), limits);
}

}  // namespace

Task<void> runDictImport(std::string dbPath, std::string filePath, DictImportReply reply, DictResLimits limits) {
  reply(DictImportMessage::ofPhase("parse"));
  std::error_code ec;
  if (!fs::exists(filePath, ec)) {
    reply(DictImportMessage::ofError("导入失败：找不到临时文件 " + filePath));
    co_return;
  }
  std::unique_ptr<MyDatabase> db;
  std::optional<DictImportMessage> last;
  std::exception_ptr failure;
  try {
    DictRes res = decodeFile(filePath, limits);
    reply(DictImportMessage::ofPhase("db_open"));

    verifyDatabaseFile(dbPath, tablesWrittenBy(res));
    db = std::make_unique<MyDatabase>(MyDatabase::fileOpener(dbPath));
    SQLite::Database* connection = co_await db->connection();
    connection->exec("SELECT 1");

    Progress progress{&reply};
    progress.total = res.dict ? 1 : 0;
    forEachRowList(res, [&]<class Dao>(const auto& list) { progress.total += countOf(list); });
    reply(DictImportMessage::ofPhase("import"));
    reply(DictImportMessage::ofProgress(0.0));
    co_await db->transaction(&writeResource, db.get(), &res, &progress);
    reply(DictImportMessage::ofProgress(1.0));
    last = DictImportMessage::done();
  } catch (const DictResRejected& rejected) {
    appLogger().w("词典资源被拒绝: " + std::string(rejected.what()));
    last = DictImportMessage::ofError(rejected.what());
  } catch (const DictImportRefused& refused) {
    appLogger().w(refused.what());
    last = DictImportMessage::ofError(refused.what());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    const std::string text = engine::describeError(failure);
    appLogger().e("后台导入失败: " + text, failure);
    last = DictImportMessage::ofError("后台导入失败", text, engine::currentStackTrace());
  }
  // Closed before the last reply, so that a caller who hears it finds the file free of this import.
  if (db) db->close();
  reply(std::move(*last));
}

}  // namespace vokra
