#pragma once
// Every word's 2048-bit semantic embedding in one contiguous in-memory matrix (256 bytes a row) with
// the row's two 32-bit sketch words, kept current as words change, for the semantic order (which reads
// rows and sketches directly) and the nearest-word search (a Hamming scan on a worker thread).
//
// All state lives on the main loop. Rows are never reclaimed: a deleted word's row keeps its bytes and
// an empty id, and a word that comes back takes a new row. Capacity grows by kSpareRows at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/async/task.h"

namespace SQLite {
class Database;
}

namespace vokra {

class MyDatabase;

struct SearchResult {
  std::string wordId;
  int distance = 0;  // 0…2048
  // "SearchResult(wordId: <id>, distance: <d>)"
  std::string toString() const;
  bool operator==(const SearchResult&) const = default;
};

class LocalEmbeddingCache {
 public:
  static constexpr std::size_t kVectorBytes = 256;
  static constexpr std::size_t kSpareRows = 1000;
  static constexpr std::size_t kNearestCount = 9;

  LocalEmbeddingCache() = default;
  LocalEmbeddingCache(const LocalEmbeddingCache&) = delete;
  LocalEmbeddingCache& operator=(const LocalEmbeddingCache&) = delete;

  static LocalEmbeddingCache& instance();

  // Loads every stored vector, on a worker with its own read connection when the database is a file.
  // At once when ready or already loading. A vector shorter than 256 bytes is skipped (logged): that
  // word has no row. A failure of the query leaves the cache not ready and reaches the caller. Updates that arrive while the worker reads are
  // applied once the rows are in, so none is lost to the worker's older snapshot.
  Task<void> initialize(std::shared_ptr<MyDatabase> db);
  bool isReady() const { return _state == State::ready; }
  // Whether initialize has begun: updates are taken (at once, or once the rows are in).
  bool isInitialised() const { return _state != State::idle; }

  // A 256-byte vector writes the word's row (a new word takes the next row); an empty one deletes the
  // word; any other length changes nothing (warning). Before initialize: ignored with a warning.
  void updateWord(const std::string& wordId, std::span<const std::uint8_t> vector);

  // The 9 nearest live words by Hamming distance, the word itself left out; empty when not ready or
  // when the word has no row. Runs on a worker over a copy, so later updates do not disturb it.
  Task<std::vector<SearchResult>> findSimilarWords(std::string wordId);

  // The word's row (a view valid until the next update), or none when not ready or without a row.
  std::optional<std::span<const std::uint8_t, kVectorBytes>> getEmbedding(const std::string& wordId) const;
  std::optional<std::uint32_t> getSig0(const std::string& wordId) const;
  std::optional<std::uint32_t> getSig1(const std::string& wordId) const;

  std::size_t capacity() const { return _m.ids.size(); }
  std::size_t rowCount() const { return _m.rowCount; }

 private:
  enum class State { idle, loading, ready };
  struct Matrix {
    std::vector<std::uint8_t> bytes;  // capacity × kVectorBytes
    std::vector<std::uint32_t> sig0, sig1;
    std::vector<std::string> ids;  // empty: free or deleted
    std::unordered_map<std::string, std::size_t> index;
    std::size_t rowCount = 0;
    std::vector<std::string> skipped;  // why rows were left out while loading, logged on the main loop

    void allocate(std::size_t capacity);
    void writeRow(std::size_t row, const std::string& id, const std::uint8_t* vector);
  };

  static Matrix load(SQLite::Database& c);
  void apply(const std::string& wordId, std::span<const std::uint8_t> vector);
  void grow();
  std::optional<std::size_t> rowOf(const std::string& wordId) const;

  State _state = State::idle;
  Matrix _m;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> _pending;  // arrived while loading
};

}  // namespace vokra
