#include "app/services/dict_import/dict_import_job.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "app/api/dict_res/dict_res_file.h"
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
#include "app/db/ext/dict_extensions.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/util/base64.h"
#include "app/util/files.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace fs = std::filesystem;

namespace {

// ---- rows of the resource's records

Dict rowOf(DictDto&& d) {
  const bool editable = d.editable.value_or(derivedEditable(d.name, d.ownerId));
  const bool deletable = d.deletable.value_or(derivedDeletable(d.name, d.ownerId));
  return Dict{.id = std::move(d.id),
              .isReady = d.isReady,
              .isShared = d.isShared,
              .name = std::move(d.name),
              .wordCount = d.wordCount,
              .ownerId = std::move(d.ownerId),
              .visible = d.visible,
              .editable = editable,
              .deletable = deletable,
              .popularityLimit = d.popularityLimit,
              .domain = std::move(d.domain),
              .baseDictId = std::move(d.baseDictId),
              .coverUrl = std::move(d.coverUrl),
              .sortAlg = std::move(d.sortAlg),
              .description = std::move(d.description),
              .createTime = d.createTime,
              .updateTime = d.updateTime};
}

Word rowOf(WordDto&& w) {
  std::optional<db::Bytes> embedding;
  if (w.embedding1bit) {
    embedding = base64::decode(*w.embedding1bit);
    if (!embedding) throw std::invalid_argument("单词 " + w.id + " 的 embedding1bit 不是有效的 Base64");
  }
  return Word{.id = std::move(w.id),
              .americaPronounce = std::move(w.americaPronounce),
              .britishPronounce = std::move(w.britishPronounce),
              .groupInfo = std::move(w.groupInfo),
              .longDesc = std::move(w.longDesc),
              .popularity = w.popularity,
              .pronounce = std::move(w.pronounce),
              .shortDesc = std::move(w.shortDesc),
              .shortDescCn = std::move(w.shortDescCn),
              .enDefinition = std::move(w.enDefinition),
              .spell = std::move(w.spell),
              .embedding1bit = std::move(embedding),
              .createTime = w.createTime,
              .updateTime = w.updateTime};
}

DictWord rowOf(DictWordDto&& d) {
  return DictWord{.dictId = std::move(d.dictId),
                  .wordId = std::move(d.wordId),
                  .seq = d.seq,
                  .unit = d.unit,
                  .createTime = d.createTime,
                  .updateTime = d.updateTime};
}

MeaningItem rowOf(MeaningItemDto&& m) {
  return MeaningItem{.id = std::move(m.id),
                     .wordId = std::move(m.wordId),
                     .dictId = std::move(m.dictId),
                     .ciXing = std::move(m.ciXing),
                     .meaning = std::move(m.meaning),
                     .popularity = m.popularity,
                     .popularityPercent = m.popularityPercent,
                     .createTime = m.createTime,
                     .ownerId = std::move(m.ownerId).value_or(""),
                     .updateTime = m.updateTime};
}

WordImage rowOf(WordImageDto&& i) {
  return WordImage{.id = std::move(i.id),
                   .imageFile = std::move(i.imageFile),
                   .foot = i.foot,
                   .hand = i.hand,
                   .authorId = std::move(i.authorId).value_or(""),
                   .ownerId = std::move(i.ownerId).value_or(""),
                   .wordId = std::move(i.wordId),
                   .status = std::move(i.status),
                   .auditReason = std::move(i.auditReason),
                   .createTime = i.createTime,
                   .updateTime = i.updateTime};
}

SimilarWord rowOf(SimilarWordDto&& s) {
  return SimilarWord{.wordId = std::move(s.wordId),
                     .similarWordId = std::move(s.similarWordId),
                     .similarWordSpell = std::move(s.similarWordSpell),
                     .distance = s.distance,
                     .createTime = s.createTime,
                     .updateTime = s.updateTime};
}

Synonym rowOf(SynonymDto&& s) {
  return Synonym{.meaningItemId = std::move(s.meaningItemId),
                 .wordId = std::move(s.wordId),
                 .spell = std::move(s.spell),
                 .createTime = s.createTime,
                 .updateTime = s.updateTime};
}

// The voice and engine of the sentence's audio are not kept.
Sentence rowOf(SentenceDto&& s) {
  return Sentence{.id = std::move(s.id),
                  .english = std::move(s.english),
                  .chinese = std::move(s.chinese),
                  .englishDigest = std::move(s.englishDigest),
                  .theType = std::move(s.theType),
                  .handCount = s.handCount,
                  .footCount = s.footCount,
                  .authorId = std::move(s.authorId).value_or(""),
                  .ownerId = std::move(s.ownerId).value_or(""),
                  .meaningItemId = std::move(s.meaningItemId),
                  .wordMeaning = std::move(s.wordMeaning),
                  .createTime = s.createTime,
                  .updateTime = s.updateTime};
}

WordCoreImage rowOf(WordCoreImageDto&& c) {
  return WordCoreImage{.id = std::move(c.id),
                       .wordId = std::move(c.wordId),
                       .word = std::move(c.word),
                       .coreImage = std::move(c.coreImage),
                       .schemaDesc = std::move(c.schemaDesc),
                       .topologyJson = std::move(c.topologyJson),
                       .imagePrompt = std::move(c.imagePrompt),
                       .imageUrl = std::move(c.imageUrl),
                       .imageStatus = std::move(c.imageStatus),
                       .isApplicable = c.isApplicable,
                       .notApplicableReason = std::move(c.notApplicableReason),
                       .llmModel = std::move(c.llmModel),
                       .imageModel = std::move(c.imageModel),
                       .createTime = c.createTime,
                       .updateTime = c.updateTime};
}

Cigen rowOf(CigenDto&& c) {
  return Cigen{.id = std::move(c.id),
               .description = std::move(c.description),
               .spell = std::move(c.spell),
               .category = std::move(c.category),
               .meaningCn = std::move(c.meaningCn),
               .meaningEn = std::move(c.meaningEn),
               .createTime = c.createTime,
               .updateTime = c.updateTime};
}

CigenWordLink rowOf(CigenWordLinkDto&& l) {
  return CigenWordLink{.cigenId = std::move(l.cigenId),
                       .wordId = std::move(l.wordId),
                       .theExplain = std::move(l.theExplain),
                       .createTime = l.createTime,
                       .updateTime = l.updateTime};
}

// ---- the write steps

template <class T>
std::size_t countOf(const std::optional<std::vector<T>>& list) {
  return list ? list->size() : 0;
}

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
  using Row = decltype(rowOf(std::move(records[0])));
  std::vector<Row> rows;
  rows.reserve(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    rows.push_back(rowOf(std::move(records[i])));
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

Task<void> writeResource(MyDatabase* db, DictRes* res, Progress* progress) {
  if (res->dict) {
    co_await db->dao<DictsDao>().saveEntity(rowOf(std::move(*res->dict)), false);
    res->dict.reset();
    progress->bump(1);
  }
  std::vector<std::function<Task<void>()>> steps;
  forEachRowList(*res, [&]<class Dao>(auto& list) {
    steps.push_back([db, &list, progress] { return writeRows<Dao>(*db, list, *progress); });
  });
  for (auto& step : steps) co_await step();
}

// Reads the file and deletes it, whatever the read gives.
std::string takeFile(const std::string& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  appLogger().d("📖 开始读取临时文件: " + path + ", 大小: " + std::to_string(ec ? 0 : size) + " bytes");
  std::string bytes;
  std::exception_ptr failure;
  try {
    bytes = files::readFile(path);
  } catch (...) {
    failure = std::current_exception();
  }
  fs::remove(path, ec);
  if (failure) std::rethrow_exception(failure);
  return bytes;
}

DictRes decodeFile(const std::string& path) {
  return decodeDictResource(dictResourceText(takeFile(path)));
}

}  // namespace

Task<void> runDictImport(std::string dbPath, std::string filePath, DictImportReply reply) {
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
    DictRes res = decodeFile(filePath);
    reply(DictImportMessage::ofPhase("db_open"));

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
    last = DictImportMessage::ofError(rejected.what());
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
