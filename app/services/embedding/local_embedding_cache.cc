/*
 * Keeps the words' embedding vectors in memory as parallel arrays addressed by row number, with a
 * map from word id to row. initialize moves the state from idle through loading to ready: load
 * builds a whole Matrix, which is then taken over in one assignment, and a failure returns the
 * state to idle. updateWord validates a change and either queues it during loading or hands it to
 * apply, which rewrites, retires or appends a row. The getters read rows in place, whereas
 * findSimilarWords copies the used rows and scans the copy on a worker, so no worker reads the
 * live matrix.
 */
#include "app/services/embedding/local_embedding_cache.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "app/db/db.h"
#include "app/services/word/semantic_order.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

// Rows go to the semantic functions as bare pointers without a length. If the two sizes differed,
// those functions would read into the next row or compare only part of a vector.
static_assert(LocalEmbeddingCache::kVectorBytes == semantic::kSignatureBytes);

namespace {

// The condition must match the count in load, which sizes the matrix from it, and load reads the
// columns by position: id first, then the vector.
constexpr const char* kSelectVectors = "SELECT id, embedding1bit FROM words WHERE embedding1bit IS NOT NULL";

std::string twoDecimals(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

}  // namespace

std::string SearchResult::toString() const {
  return "SearchResult(wordId: " + wordId + ", distance: " + std::to_string(distance) + ")";
}

LocalEmbeddingCache& LocalEmbeddingCache::instance() {
  static LocalEmbeddingCache cache;
  return cache;
}

// The capacity is in rows, not bytes. The arrays must grow together because one row number indexes
// them all, and ids.size() serves as the capacity. resize keeps the rows already written but may
// move the storage, which ends any view into it.
void LocalEmbeddingCache::Matrix::allocate(std::size_t newCapacity) {
  bytes.resize(newCapacity * kVectorBytes, 0);
  sig0.resize(newCapacity, 0);
  sig1.resize(newCapacity, 0);
  ids.resize(newCapacity);
}

// Expects a row below the capacity and 256 readable bytes at vector; neither is checked. It serves
// new and existing rows alike and leaves rowCount to the caller. The sketches are derived from the
// stored copy here, so they cannot lag behind the bytes.
void LocalEmbeddingCache::Matrix::writeRow(std::size_t row, const std::string& id, const std::uint8_t* vector) {
  std::uint8_t* at = bytes.data() + row * kVectorBytes;
  std::memcpy(at, vector, kVectorBytes);
  sig0[row] = semantic::sketchWord(at, 0);
  sig1[row] = semantic::sketchWord(at, 1);
  ids[row] = id;
  index[id] = row;
}

// Works only on the given connection and a local Matrix, which is why it can run on a worker. With
// three stored vectors, one of them too short, it allocates 1003 rows, fills rows 0 and 1, and
// returns a rowCount of 2 with one message in skipped.
LocalEmbeddingCache::Matrix LocalEmbeddingCache::load(SQLite::Database& c) {
  std::int64_t n = 0;
  {
    SQLite::Statement count(c, "SELECT count(*) FROM words WHERE embedding1bit IS NOT NULL");
    if (count.executeStep()) n = count.getColumn(0).getInt64();
  }
  Matrix m;
  m.allocate(static_cast<std::size_t>(n) + kSpareRows);
  m.index.reserve(static_cast<std::size_t>(n));
  SQLite::Statement st(c, kSelectVectors);
  while (st.executeStep()) {
    const std::string id = st.getColumn(0).getString();
    const auto blob = st.getColumn(1);
    // Only a short blob is skipped, since copying 256 bytes from it would read past its end. Of a
    // longer one, the first 256 bytes are taken.
    if (static_cast<std::size_t>(blob.getBytes()) < kVectorBytes) {
      // One bad row costs that word its vector, not every word theirs.
      m.skipped.push_back("单词 " + id + " 的向量只有 " + std::to_string(blob.getBytes()) + " 字节，期望 " +
                          std::to_string(kVectorBytes) + "，已跳过");
      continue;
    }
    if (m.rowCount == m.ids.size()) m.allocate(m.ids.size() + kSpareRows);  // rows added since the count
    // SQLite's blob pointer holds only until the next step, so the bytes are copied at once. The
    // post-increment passes the old count as the row to fill.
    m.writeRow(m.rowCount++, id, static_cast<const std::uint8_t*>(blob.getBlob()));
  }
  return m;
}

Task<void> LocalEmbeddingCache::initialize(std::shared_ptr<MyDatabase> db) {
  // There is no suspension between this test and the change of state, so two callers cannot both
  // load. The second returns at once, possibly before the rows are in; isReady tells the
  // difference.
  if (_state != State::idle) co_return;
  _state = State::loading;
  const auto started = std::chrono::steady_clock::now();
  try {
    SQLite::Database* c = co_await db->connection();
    const std::string path = c->getFilename();
    // A second connection to an in-memory or unnamed database would open a separate, empty one, so
    // these are read on the shared connection, on the main loop.
    if (path.empty() || path == ":memory:") {
      _m = load(*c);
    } else {
      // One read transaction on a connection of the worker's own: a consistent snapshot, read off the
      // main loop (tens of megabytes for a large dictionary). The worker does not log.
      _m = co_await engine::runInBackground([path] {
        SQLite::Database own(path, SQLite::OPEN_READONLY, MyDatabase::kBusyTimeoutMs);
        // A deferred transaction takes its snapshot at the first read, so the count and the vector
        // query see the same rows. Nothing is written, so ending it by rollback in the destructor
        // loses nothing.
        SQLite::Transaction snapshot(own, SQLite::TransactionBehavior::DEFERRED);
        return load(own);
      });
    }
  } catch (...) {
    // Back to idle, so that a later call can try again. The queue must go too: replayed after that
    // later load, its old vectors could overwrite newer ones.
    _state = State::idle;
    _pending.clear();
    throw;
  }
  for (const auto& line : std::exchange(_m.skipped, {})) appLogger().w("⚠️ " + line);
  appLogger().d("🔍 从数据库读取到 " + std::to_string(_m.rowCount) + " 个包含 1bit 词嵌入向量的单词。");
  _state = State::ready;
  // Replayed in order of arrival, so the last change to a word wins: a write followed by a delete
  // leaves the word deleted. There is no suspension since the rows came in, so no search can see
  // them without these changes.
  for (auto& [id, vector] : std::exchange(_pending, {})) apply(id, vector);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // Counts the vector bytes alone, spare rows included, and not the ids, sketches or index. For
  // 1000 loaded words that is 2000 rows, 512000 bytes, shown as 0.49 MB.
  appLogger().i("✅ 本地向量缓存及特征签名初始化完成，耗时: " + std::to_string(ms.count()) + " ms，占用内存约 " +
                twoDecimals(static_cast<double>(_m.bytes.size()) / 1024 / 1024) + " MB");
}

void LocalEmbeddingCache::updateWord(const std::string& wordId, std::span<const std::uint8_t> vector) {
  if (_state == State::idle) {
    appLogger().w("⚠️ 向量缓存未初始化，忽略此单词更新: wordId=" + wordId);
    return;
  }
  // Checked before queueing as well as before applying, so apply can rely on a vector being either
  // empty or exactly 256 bytes.
  if (!vector.empty() && vector.size() != kVectorBytes) {
    appLogger().w("⚠️ 传入向量的长度不符合要求: 期望 " + std::to_string(kVectorBytes) + ", 实际 " +
                  std::to_string(vector.size()) + " (wordId=" + wordId + ")");
    return;
  }
  if (_state == State::loading) {
    // The span only borrows the caller's bytes, which may be gone when the load ends, so the queue
    // keeps a copy.
    _pending.emplace_back(wordId, std::vector<std::uint8_t>(vector.begin(), vector.end()));
    return;
  }
  apply(wordId, vector);
}

void LocalEmbeddingCache::apply(const std::string& wordId, std::span<const std::uint8_t> vector) {
  const auto row = rowOf(wordId);
  if (vector.empty()) {
    if (!row) return;
    // The empty id is what makes a search skip the row, and erasing the index entry is what makes
    // lookups miss it. rowCount stays, as it marks the end of the used rows, not the number of
    // live words.
    _m.ids[*row].clear();
    _m.sig0[*row] = 0;
    _m.sig1[*row] = 0;
    _m.index.erase(wordId);
    appLogger().d("🗑️ 向量缓存逻辑删除单词: " + wordId);
    return;
  }
  if (row) {
    _m.writeRow(*row, wordId, vector.data());
    appLogger().d("📝 向量缓存更新单词向量: " + wordId + " (Index: " + std::to_string(*row) + ")");
    return;
  }
  // Growth must come first because writeRow checks no bounds. After a load of 3 words the capacity
  // is 1003: a thousand new words fit, and the next one grows it to 2003.
  if (_m.rowCount == capacity()) grow();
  const std::size_t at = _m.rowCount++;
  _m.writeRow(at, wordId, vector.data());
  appLogger().d("➕ 向量缓存新增单词向量: " + wordId + " (Index: " + std::to_string(at) + ")");
}

void LocalEmbeddingCache::grow() {
  const std::size_t old = capacity();
  appLogger().i("🔄 向量缓存矩阵空间不足，执行扩容：" + std::to_string(old) + " -> " + std::to_string(old + kSpareRows) +
                " 词位");
  _m.allocate(old + kSpareRows);
}

std::optional<std::size_t> LocalEmbeddingCache::rowOf(const std::string& wordId) const {
  auto it = _m.index.find(wordId);
  if (it == _m.index.end()) return std::nullopt;
  return it->second;
}

Task<std::vector<SearchResult>> LocalEmbeddingCache::findSimilarWords(std::string wordId) {
  if (!isReady()) {
    appLogger().w("⚠️ 向量缓存尚未就绪，无法查找相近单词: " + wordId);
    co_return std::vector<SearchResult>{};
  }
  const auto row = rowOf(wordId);
  if (!row) {
    appLogger().w("⚠️ 向量缓存中找不到该单词向量: " + wordId);
    co_return std::vector<SearchResult>{};
  }
  // Only used rows are copied, not the spare ones. Copying before the first suspension gives the
  // worker a consistent state, and its lambda owns all it reads.
  const std::size_t rows = _m.rowCount;
  std::vector<std::uint8_t> matrix(_m.bytes.begin(), _m.bytes.begin() + static_cast<std::ptrdiff_t>(rows * kVectorBytes));
  std::vector<std::string> ids(_m.ids.begin(), _m.ids.begin() + static_cast<std::ptrdiff_t>(rows));
  std::vector<std::uint8_t> query(matrix.begin() + static_cast<std::ptrdiff_t>(*row * kVectorBytes),
                                  matrix.begin() + static_cast<std::ptrdiff_t>((*row + 1) * kVectorBytes));
  co_return co_await engine::runInBackground(
      [matrix = std::move(matrix), ids = std::move(ids), query = std::move(query), wordId = std::move(wordId)] {
        std::vector<SearchResult> all;
        for (std::size_t r = 0; r < ids.size(); ++r) {
          if (ids[r].empty() || ids[r] == wordId) continue;
          all.push_back({ids[r], semantic::hammingDistance(matrix.data() + r * kVectorBytes, query.data())});
        }
        // With five live words there are four candidates, so four are kept rather than nine.
        // partial_sort orders just those kept, nearest first; words at equal distance come in no
        // particular order.
        const std::size_t keep = std::min(all.size(), kNearestCount);
        std::partial_sort(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(keep), all.end(),
                          [](const SearchResult& a, const SearchResult& b) { return a.distance < b.distance; });
        all.resize(keep);
        return all;
      });
}

// The view starts at row times 256, so row 2 begins at byte 512. A deleted word gives none
// although its bytes are still there, because the lookup goes through the index.
std::optional<std::span<const std::uint8_t, LocalEmbeddingCache::kVectorBytes>> LocalEmbeddingCache::getEmbedding(
    const std::string& wordId) const {
  if (!isReady()) return std::nullopt;
  const auto row = rowOf(wordId);
  if (!row) return std::nullopt;
  return std::span<const std::uint8_t, kVectorBytes>(_m.bytes.data() + *row * kVectorBytes, kVectorBytes);
}

// No value means no row or not ready, which keeps it apart from a sketch that happens to be 0.
std::optional<std::uint32_t> LocalEmbeddingCache::getSig0(const std::string& wordId) const {
  if (!isReady()) return std::nullopt;
  const auto row = rowOf(wordId);
  return row ? std::optional(_m.sig0[*row]) : std::nullopt;
}

std::optional<std::uint32_t> LocalEmbeddingCache::getSig1(const std::string& wordId) const {
  if (!isReady()) return std::nullopt;
  const auto row = rowOf(wordId);
  return row ? std::optional(_m.sig1[*row]) : std::nullopt;
}

}  // namespace vokra
