// The semantic order of a book: computed on a worker thread over copied signatures, held in memory per
// book and stored in dict_words.semantic_seq. Each book carries a generation that every membership
// change raises; an order computed across a change is handed back to its caller but never stored.
// Signatures and sketches come from the embedding cache when it is ready, else from the words rows.

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dict_extensions.h"
#include "app/db/ext/sql_lists.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/word/semantic_order.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/digest.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// An entry in `orders` goes away when its book changes, but its generation stays and only grows.
// Were the counter erased too, a computation begun at 0 could find 0 again after a change and pass
// for current.
struct TspState {
  std::map<std::string, std::vector<std::string>> orders;  // book id → order
  std::map<std::string, std::uint64_t> generations;        // book id → membership changes seen
};

TspState& tsp() {
  static TspState state;  // main loop only
  return state;
}

// Looks up without inserting: a book that has not changed yet reads as 0, and its first change
// makes it 1.
std::uint64_t generationOf(const std::string& dictId) {
  auto it = tsp().generations.find(dictId);
  return it == tsp().generations.end() ? 0 : it->second;
}

// Recognised by the message text alone. The detached writes below may still be running when the
// database closes, so they end quietly on this error and log the others.
bool closedDatabaseError(const std::exception& e) {
  return std::string_view(e.what()).find("already been closed") != std::string_view::npos;
}

// Persists an order unless the book changed since it was computed; never awaited.
Task<void> storeOrder(std::shared_ptr<MyDatabase> db, std::string dictId, std::vector<std::string> ids,
                      std::uint64_t generation, bool computed) {
  if (generationOf(dictId) != generation) co_return;
  try {
    co_await db->dao<DictWordsDao>().updateSemanticSeqs(dictId, ids);
    // `computed` selects the log texts only; the ids are written either way.
    if (computed)
      appLogger().d("[SEMANTIC TSP] 成功写入本地数据库语义排序缓存: dictId=" + dictId +
                    ", length=" + std::to_string(ids.size()));
  } catch (const std::exception& e) {
    if (closedDatabaseError(e)) co_return;
    appLogger().e(std::string(computed ? "[SEMANTIC TSP] 写入本地数据库语义排序缓存失败: "
                                       : "[SEMANTIC TSP] 写入空/无词嵌入本地缓存失败: ") + e.what());
  }
}

// Takes the handle and the id by value because it runs detached, after its caller has returned.
// Failures end here in the log, as nobody awaits the result.
Task<void> clearStored(std::shared_ptr<MyDatabase> db, std::string dictId) {
  try {
    co_await db->dao<DictWordsDao>().clearSemanticSeq(dictId);
  } catch (const std::exception& e) {
    if (!closedDatabaseError(e)) appLogger().e(std::string("clearTspCache 异步清空缓存失败: ") + e.what());
  }
}

// Both steps belong together: erasing removes the finished order, and raising the generation makes
// a computation still under way see that its result is stale.
void dropOnMainLoop(const std::string& dictId) {
  tsp().orders.erase(dictId);
  ++tsp().generations[dictId];
}

// Input of one ordering run: `params` goes to the walk, while `unsignedIds` holds the words
// without a signature, which have no place in it and are appended afterwards.
struct WordsToOrder {
  semantic::TspParams params;
  std::vector<std::string> unsignedIds;
};

// The spelling is recorded for unsigned words too. `id` serves as the key first and is moved from
// last.
void addRow(WordsToOrder& into, std::string id, std::string spell, const std::vector<std::uint8_t>& bytes) {
  into.params.spellings[id] = std::move(spell);
  if (auto sig = semantic::signatureOf(bytes)) {
    into.params.signedWords.emplace_back(std::move(id), *sig);
  } else {
    into.unsignedIds.push_back(std::move(id));
  }
}

// A word whose signature the embedding cache holds joins with the cache's row and sketches.
void addCachedRow(WordsToOrder& into, std::string id, std::string spell, const LocalEmbeddingCache& cache) {
  into.params.spellings[id] = std::move(spell);
  const auto row = cache.getEmbedding(id);
  if (!row) {
    into.unsignedIds.push_back(std::move(id));
    return;
  }
  semantic::Signature sig;
  std::copy(row->begin(), row->end(), sig.begin());
  // The two sketch lists run parallel to `signedWords`: index i is the same word in all three, so
  // a word must be added to all or none. `into` has to come from fromCache, since the optional
  // lists are dereferenced here.
  into.params.lowSketches->push_back(*cache.getSig0(id));
  into.params.highSketches->push_back(*cache.getSig1(id));
  into.params.signedWords.emplace_back(std::move(id), sig);
}

// Engages both sketch lists, empty, for addCachedRow to fill. On the path through addRow they stay
// absent.
WordsToOrder fromCache() {
  WordsToOrder words;
  words.params.lowSketches.emplace();
  words.params.highSketches.emplace();
  return words;
}

// Copies the bytes out because SQLite's pointer is valid only until the statement steps on. NULL
// becomes an empty vector.
std::vector<std::uint8_t> blobOf(const SQLite::Column& column) {
  if (column.isNull()) return {};
  const auto* p = static_cast<const std::uint8_t*>(column.getBlob());
  return std::vector<std::uint8_t>(p, p + column.getBytes());
}

// Moves `params` into the worker's closure, so the thread shares no data with the main loop;
// `unsignedIds` stays behind in `words`. If the walk puts signed a and b as b, a and c is
// unsigned, the result is b, a, c. Without signed words no worker is started.
Task<std::vector<std::string>> ordered(WordsToOrder words) {
  std::vector<std::string> out;
  if (!words.params.signedWords.empty()) {
    out = co_await engine::runInBackground([params = std::move(words.params)] { return semantic::calcTsp(params); });
  }
  out.insert(out.end(), words.unsignedIds.begin(), words.unsignedIds.end());
  co_return out;
}

}  // namespace

// Leaves the generations and the stored order alone, so the next request can be answered from the
// database.
void WordBo::forgetTspOrdersForTesting() { tsp().orders.clear(); }

void WordBo::clearTspCache(const std::string& dictId, MyDatabase* db) {
  if (!MyDatabase::onUiThread()) {
    // A worker's connection (the dictionary import): clear there now, drop the memory on the main loop.
    if (db) {
      try {
        clearSemanticOrder(db->dictWords(), dictId);
      } catch (const std::exception& e) {
        if (!closedDatabaseError(e)) appLogger().e(std::string("clearTspCache 异步清空缓存失败: ") + e.what());
      }
    }
    // The generation rises only when this runs, so until then an older order can still be stored
    // after the worker's clear; the second clear removes it. The closure takes the id alone and
    // does not rely on the worker's connection still existing.
    engine::runWhenIdle([dictId] {
      dropOnMainLoop(dictId);
      if (MyDatabase::hasInstance()) engine::detach(clearStored(MyDatabase::instance(), dictId));
    });
    return;
  }
  dropOnMainLoop(dictId);
  // The shared instance is passed as an owning pointer. Another `db` is wrapped without ownership,
  // so its owner must keep it alive until the detached clear has ended.
  std::shared_ptr<MyDatabase> shared = db && MyDatabase::hasInstance() && MyDatabase::instance().get() == db
                                           ? MyDatabase::instance()
                                           : (db ? std::shared_ptr<MyDatabase>(std::shared_ptr<MyDatabase>{}, db)
                                                 : MyDatabase::instance());
  engine::detach(clearStored(std::move(shared), dictId));
  appLogger().d("clearTspCache: 已清除词书 " + dictId + " 的 TSP 缓存及本地数据库缓存");
}

Task<std::vector<std::string>> WordBo::getTspSortedWordIds(std::string dictId) {
  if (auto it = tsp().orders.find(dictId); it != tsp().orders.end()) {
    appLogger().d("[SEMANTIC TSP] Cache hit for dictId=" + dictId +
                  ". Returns cached result (length: " + std::to_string(it->second.size()) + ")");
    co_return it->second;
  }
  auto db = _sources.database();
  try {
    auto stored = co_await db->dao<DictWordsDao>().getSemanticSortedWordIds(dictId);
    if (!stored.empty()) {
      const auto count = co_await db->dao<DictWordsDao>().getDictWordCount(dictId);
      // A stored order counts only if it covers the whole book: 998 stored ids against 1000
      // counted words lead to a new computation.
      if (static_cast<std::int64_t>(stored.size()) == count) {
        appLogger().d("[SEMANTIC TSP] 本地数据库缓存命中 for dictId=" + dictId +
                      ". Returns cached result (length: " + std::to_string(stored.size()) + ")");
        tsp().orders[dictId] = stored;
        co_return stored;
      }
      appLogger().d("[SEMANTIC TSP] 本地数据库缓存长度不匹配 for dictId=" + dictId + ": 缓存=" +
                    std::to_string(stored.size()) + ", 实际总数=" + std::to_string(count) + ". 将重新计算");
    }
  } catch (const std::exception& e) {
    // Not fatal: a failed read falls through to computing the order.
    appLogger().e(std::string("[SEMANTIC TSP] 读取本地数据库语义排序缓存失败: ") + e.what());
  }
  // A change during the walk makes its result stale: compute again, a bounded number of times.
  std::vector<std::string> order;
  for (int attempt = 0; attempt < 3; ++attempt) {
    // Taken before the computation and compared after it: 4 before and 5 after means the book
    // changed in between. After three such runs the last order is returned without being kept in
    // memory or stored.
    const std::uint64_t generation = generationOf(dictId);
    order = co_await semanticOrderOf(dictId);
    if (generationOf(dictId) != generation) {
      appLogger().d("[SEMANTIC TSP] 词书 " + dictId + " 在计算期间已变化，丢弃过期结果");
      continue;
    }
    // No suspension lies between the check above and this assignment, so on the main loop no
    // change can slip in. The caller does not wait for the database write, which compares the
    // generation again for itself.
    tsp().orders[dictId] = order;
    engine::detach(storeOrder(db, dictId, order, generation, true));
    co_return order;
  }
  co_return order;
}

Task<std::vector<std::string>> WordBo::semanticOrderOf(std::string dictId) {
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  const auto started = std::chrono::steady_clock::now();
  const LocalEmbeddingCache* cache = _sources.readyEmbeddingCache();
  // `cache` decides the container, the query and the row reader alike; these must agree, as
  // addCachedRow needs the sketch lists that fromCache creates.
  WordsToOrder words = cache ? fromCache() : WordsToOrder{};
  std::size_t rows = 0;
  // This query leaves out the embedding column, so no blobs are read when the cache can supply the
  // signatures.
  if (cache) {
    appLogger().d("[SEMANTIC TSP] 本地向量缓存已就绪，使用高性能内存通道加载词书 " + dictId);
    SQLite::Statement st(*c, "SELECT dw.word_id, w.spell FROM dict_words dw JOIN words w ON dw.word_id = w.id WHERE "
                             "dw.dict_id = ?");
    st.bind(1, dictId);
    for (; st.executeStep(); ++rows) addCachedRow(words, st.getColumn(0).getString(), st.getColumn(1).getString(), *cache);
  } else {
    SQLite::Statement st(*c,
                         "SELECT dw.word_id, w.spell, w.embedding1bit FROM dict_words dw JOIN words w ON dw.word_id = "
                         "w.id WHERE dw.dict_id = ?");
    st.bind(1, dictId);
    for (; st.executeStep(); ++rows)
      addRow(words, st.getColumn(0).getString(), st.getColumn(1).getString(), blobOf(st.getColumn(2)));
  }
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  appLogger().d(std::string(cache ? "[SEMANTIC TSP] 从内存缓存加载 " : "[SEMANTIC TSP] 从 SQLite 读取 ") +
                std::to_string(rows) + " 个单词向量完成，耗时: " + std::to_string(ms.count()) + " ms");
  appLogger().d("TSP 排序 [dictId=" + dictId + "]: 共 " + std::to_string(words.params.signedWords.size()) +
                " 个有词嵌入, " + std::to_string(words.unsignedIds.size()) + " 个无词嵌入");
  co_return co_await ordered(std::move(words));
}

// Neither reads nor fills the per-book orders: each call computes afresh for the ids given.
Task<std::vector<std::string>> WordBo::getTspSortedWordIdsForList(std::vector<std::string> wordIds) {
  if (wordIds.empty()) co_return std::vector<std::string>{};
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  const LocalEmbeddingCache* cache = _sources.readyEmbeddingCache();
  WordsToOrder words = cache ? fromCache() : WordsToOrder{};
  std::map<std::string, std::string> spellOf;
  db::forEachChunk(wordIds, db::kIdsPerStatement, [&](const std::vector<std::string>& chunk) {
    SQLite::Statement st(*c, std::string(cache ? "SELECT id, spell FROM words" : "SELECT id, spell, embedding1bit FROM words") +
                                 " WHERE id IN (" + db::placeholders(chunk.size()) + ")");
    db::bindParams(st, db::paramsOf(chunk));
    while (st.executeStep()) {
      if (cache) {
        // Only collected here, since rows arrive in the database's order and chunk by chunk; the
        // loop below restores the order of `wordIds`.
        spellOf.emplace(st.getColumn(0).getString(), st.getColumn(1).getString());
      } else {
        addRow(words, st.getColumn(0).getString(), st.getColumn(1).getString(), blobOf(st.getColumn(2)));
      }
    }
  });
  if (cache) {
    // The given order, each id once; an id without a words row keeps its place under its own name.
    std::set<std::string> seen;
    for (const auto& id : wordIds) {
      if (!seen.insert(id).second) continue;
      auto it = spellOf.find(id);
      addCachedRow(words, id, it == spellOf.end() ? id : it->second, *cache);
    }
  }
  co_return co_await ordered(std::move(words));
}

// Orders the base book by the MD5 of each spelling, which looks random but is repeatable: the same
// spellings give the same sequence on every run and device.
Task<void> WordBo::generateShuffledDictLocally(std::string derivedDictId, std::string baseDictId) {
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  std::vector<std::pair<std::string, std::string>> words;  // digest, word id
  {
    SQLite::Statement st(*c,
                         "SELECT dw.word_id, w.spell FROM dict_words dw JOIN words w ON dw.word_id = w.id "
                         "WHERE dw.dict_id = ?");
    st.bind(1, baseDictId);
    while (st.executeStep()) words.emplace_back(md5Hex(st.getColumn(1).getString()), st.getColumn(0).getString());
  }
  // Returns before the delete, so an empty base book leaves the derived book's existing rows in
  // place.
  if (words.empty()) co_return;
  // Equal digests, as from two words spelt alike, keep the order in which they were read.
  std::stable_sort(words.begin(), words.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const DateTime now = AppClock::now();
  std::vector<DictWord> rows;
  rows.reserve(words.size());
  for (std::size_t i = 0; i < words.size(); ++i) {
    // `seq` is 1-based: the word with the smallest digest gets 1.
    rows.push_back(DictWord{.dictId = derivedDictId, .wordId = words[i].second, .seq = static_cast<std::int64_t>(i + 1),
                            .unit = 0, .semanticSeq = std::nullopt, .createTime = now, .updateTime = now});
  }
  // Delete and insert share one transaction, so a failed insert does not leave the derived book
  // emptied. Capturing by reference is sound because the transaction is awaited here, while the
  // locals live.
  co_await db->transaction([&]() -> Task<void> {
    db->dictWords().deleteWhere("\"dict_id\" = ?", {derivedDictId});
    co_await db->dao<DictWordsDao>().insertEntities(std::move(rows), false);
  });
  appLogger().i("✅ 本地已生成乱序版词书[" + derivedDictId + "]，共 " + std::to_string(words.size()) + " 词");
}

}  // namespace vokra
