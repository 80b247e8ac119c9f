// The embedding matrix over a real database file: loading, the row and sketch accessors, updates with
// their length rules, growth past the spare rows, and the nearest-word search.

#include <gtest/gtest.h>

#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/word/semantic_order.h"
#include "app/util/logger.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

// A vector whose lowest `ones` bits are set.
Bytes vectorWith(int ones, std::size_t size = LocalEmbeddingCache::kVectorBytes) {
  // Bits fill from the low end of byte 0, so 3 ones give 0x07 and 12 ones give 0xFF, 0x0F. Two
  // such vectors differ in exactly as many bits as their counts differ. `ones` must not exceed 8 *
  // size, as nothing checks it.
  Bytes v(size, 0);
  for (int b = 0; b < ones; ++b) v[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1u << (b % 8));
  return v;
}

Strings idsOf(const std::vector<SearchResult>& results) {
  Strings out;
  for (const auto& r : results) out.push_back(r.wordId);
  return out;
}

// Each test stores its first words, then calls initialize itself, so it decides which words arrive
// through loading and which through updateWord.
class EmbeddingCacheOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    logs = appLogger().listen([this](const LogEntry& e) {
      if (e.level == LogLevel::warning) warnings.push_back(e.message);
    });
  }
  // The raw UPDATE puts the blob into the column at whatever length it has, which is how the short
  // and overlong vectors reach the loader.
  void addVectorWord(const std::string& id, const Bytes& vector) {
    addWord(id, "spell-" + id);
    SQLite::Statement st(*c, "UPDATE words SET embedding1bit = ? WHERE id = ?");
    st.bind(1, vector.data(), static_cast<int>(vector.size()));
    st.bind(2, id);
    st.exec();
  }
  // A word without a row comes back as empty bytes, so a lookup that fails shows up as a plain
  // mismatch instead of a dereferenced empty view.
  Bytes row(const std::string& id) {
    auto view = cache.getEmbedding(id);
    return view ? Bytes(view->begin(), view->end()) : Bytes{};
  }
  std::vector<SearchResult> nearest(const std::string& id) { return runUntilComplete(cache.findSimilarWords(id)); }

  LocalEmbeddingCache cache;
  Strings warnings;
  // Declared last, so it is destroyed before the `warnings` its callback writes to.
  engine::Subscription logs;
};

TEST_F(EmbeddingCacheOnFile, LoadsEveryStoredVectorWithItsSketchesAndSpareRows) {
  Bytes longer = vectorWith(40, 300);
  // The mark sits past byte 255, so it would show in the comparison below if more than the first
  // 256 bytes were kept.
  longer[299] = 0xFF;
  addVectorWord("a", vectorWith(3));
  addVectorWord("b", longer);
  addWord("none", "none");
  EXPECT_FALSE(cache.getEmbedding("a")) << "nothing before loading";
  EXPECT_TRUE(nearest("a").empty());

  runUntilComplete(cache.initialize(db));
  ASSERT_TRUE(cache.isReady());
  EXPECT_EQ(cache.rowCount(), 2u);
  // Capacity counts the two loaded vectors plus the spare rows; "none" has no vector and adds
  // nothing.
  EXPECT_EQ(cache.capacity(), 2u + LocalEmbeddingCache::kSpareRows);
  EXPECT_EQ(row("a"), vectorWith(3));
  EXPECT_EQ(row("b"), vectorWith(40)) << "only the first 256 bytes are kept";
  EXPECT_FALSE(cache.getEmbedding("none"));
  EXPECT_FALSE(cache.getSig0("none"));
  // Bit 0 of the first sketch word is vector bit 1897 (byte 237, bit 1).
  Bytes sketched(256, 0);
  sketched[237] = 0x02;
  cache.updateWord("s", sketched);
  EXPECT_EQ(cache.getSig0("s"), 1u);
  EXPECT_EQ(cache.getSig1("s"), 0u);
  EXPECT_EQ(cache.getSig1("b"), semantic::sketchWord(vectorWith(40).data(), 1));
}

TEST_F(EmbeddingCacheOnFile, ShortStoredVectorsAreSkippedAndEveryOtherWordLoads) {
  addVectorWord("a", vectorWith(3));
  addVectorWord("short", vectorWith(3, 255));
  addVectorWord("tiny", Bytes{'A', 'B', 'C'});
  addVectorWord("c", vectorWith(9));
  runUntilComplete(cache.initialize(db));
  ASSERT_TRUE(cache.isReady());
  const Strings expected = {"⚠️ 单词 short 的向量只有 255 字节，期望 256，已跳过", "⚠️ 单词 tiny 的向量只有 3 字节，期望 256，已跳过"};
  // Compared before the lookups below, because a search for a word without a row logs a warning of
  // its own.
  EXPECT_EQ(warnings, expected);
  EXPECT_EQ(cache.rowCount(), 2u);
  EXPECT_EQ(row("a"), vectorWith(3));
  EXPECT_EQ(row("c"), vectorWith(9));
  for (const char* skipped : {"short", "tiny"}) {
    SCOPED_TRACE(skipped);
    EXPECT_FALSE(cache.getEmbedding(skipped));
    EXPECT_FALSE(cache.getSig0(skipped));
    EXPECT_TRUE(nearest(skipped).empty());
  }
  EXPECT_EQ(idsOf(nearest("a")), Strings{"c"});
  // A skipped word that gets a whole vector later takes a row like a new word.
  cache.updateWord("tiny", vectorWith(4));
  EXPECT_EQ(row("tiny"), vectorWith(4));
  EXPECT_EQ(cache.rowCount(), 3u);
}

TEST_F(EmbeddingCacheOnFile, UpdatesKeepTheLengthRulesAndNeverReuseARow) {
  addVectorWord("a", vectorWith(3));
  runUntilComplete(cache.initialize(db));
  // One byte either side of 256. Unlike loading, which cuts a longer vector down, an update
  // refuses it and leaves the old row as it was.
  for (std::size_t size : {255u, 257u}) {
    SCOPED_TRACE(size);
    warnings.clear();
    cache.updateWord("a", vectorWith(9, size));
    EXPECT_EQ(row("a"), vectorWith(3));
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "⚠️ 传入向量的长度不符合要求: 期望 256, 实际 " + std::to_string(size) + " (wordId=a)");
  }
  cache.updateWord("a", vectorWith(9));
  EXPECT_EQ(row("a"), vectorWith(9));
  EXPECT_EQ(cache.getSig0("a"), semantic::sketchWord(vectorWith(9).data(), 0));
  EXPECT_EQ(cache.rowCount(), 1u);

  // An empty vector deletes the word: its lookups give nothing, yet rowCount stays at 1 because
  // the row is left behind unused.
  cache.updateWord("a", {});
  EXPECT_FALSE(cache.getEmbedding("a"));
  EXPECT_FALSE(cache.getSig1("a"));
  cache.updateWord("gone", {});  // not in the cache: nothing
  EXPECT_EQ(cache.rowCount(), 1u);
  cache.updateWord("a", vectorWith(12));
  EXPECT_EQ(row("a"), vectorWith(12));
  EXPECT_EQ(cache.rowCount(), 2u) << "a word that comes back takes a new row";
}

TEST_F(EmbeddingCacheOnFile, TheRowAfterTheSpareOnesGrowsTheMatrixAndKeepsEveryRow) {
  addVectorWord("a", vectorWith(3));
  addVectorWord("b", vectorWith(7));
  runUntilComplete(cache.initialize(db));
  const std::size_t spare = LocalEmbeddingCache::kSpareRows;
  // Fills exactly the spare rows. The remainder keeps the number of ones below the 2048 bits a
  // vector holds.
  for (std::size_t i = 0; i < spare; ++i) cache.updateWord("n" + std::to_string(i), vectorWith(static_cast<int>(i % 2048)));
  EXPECT_EQ(cache.capacity(), 2 + spare) << "the spare rows took the first thousand";
  // The first word with no row left. With 1000 spare rows, capacity goes from 1002 to 2002 and the
  // row count reaches 1003.
  cache.updateWord("last", vectorWith(100));
  EXPECT_EQ(cache.capacity(), 2 + 2 * spare);
  EXPECT_EQ(cache.rowCount(), 3 + spare);
  EXPECT_EQ(row("a"), vectorWith(3));
  EXPECT_EQ(row("b"), vectorWith(7));
  EXPECT_EQ(row("n999"), vectorWith(999));
  EXPECT_EQ(row("last"), vectorWith(100));
  // The sketches have to survive the growth along with the matrix, so the last word that went into
  // a spare row is checked in both.
  EXPECT_EQ(cache.getSig0("n999"), semantic::sketchWord(vectorWith(999).data(), 0));
}

TEST_F(EmbeddingCacheOnFile, NearestWordsByHammingDistanceWithoutTheWordItselfOrDeletedOnes) {
  Bytes complement = vectorWith(0);
  for (auto& b : complement) b = 0xFF;
  // With q all zeros, the distance to a word is simply its number of ones: 0, 5, 50, and 256 * 8 =
  // 2048 for the complement.
  addVectorWord("q", vectorWith(0));
  addVectorWord("twin", vectorWith(0));
  addVectorWord("opposite", complement);
  addVectorWord("near", vectorWith(5));
  addVectorWord("mid", vectorWith(50));
  addVectorWord("dropped", vectorWith(1));
  runUntilComplete(cache.initialize(db));
  // At distance 1 this word would come second, right after "twin", if its abandoned row still took
  // part in the search.
  cache.updateWord("dropped", {});
  const auto four = nearest("q");  // five live words
  EXPECT_EQ(four, (std::vector<SearchResult>{{"twin", 0}, {"near", 5}, {"mid", 50}, {"opposite", 2048}}));
  EXPECT_EQ(four[1].toString(), "SearchResult(wordId: near, distance: 5)");

  // Nine at most, the closest ones.
  for (int i = 1; i <= 12; ++i) cache.updateWord("k" + std::to_string(i), vectorWith(100 + i));
  // The new words lie at distances 101 to 112, all nearer than "opposite". Three closer words
  // leave six places, so k1 to k6 get in and "opposite" drops out.
  const auto nine = nearest("q");
  EXPECT_EQ(idsOf(nine), (Strings{"twin", "near", "mid", "k1", "k2", "k3", "k4", "k5", "k6"}));
  EXPECT_TRUE(nearest("dropped").empty()) << "a deleted word has no row to search from";
  ASSERT_FALSE(warnings.empty());
  EXPECT_EQ(warnings.back(), "⚠️ 向量缓存中找不到该单词向量: dropped");
}

TEST_F(EmbeddingCacheOnFile, ASearchRunsOverTheRowsAsTheyWereWhenItStarted) {
  addVectorWord("q", vectorWith(0));
  addVectorWord("near", vectorWith(2));
  runUntilComplete(cache.initialize(db));
  std::optional<std::vector<SearchResult>> result;
  // The cache and the result come in as parameters, not captures: the lambda is a temporary that
  // is gone once startTask returns, while the coroutine frame keeps its own parameters.
  engine::startTask([](LocalEmbeddingCache& cache, std::optional<std::vector<SearchResult>>& out) -> Task<void> {
    out = co_await cache.findSimilarWords("q");
  }(cache, result), [](std::exception_ptr) {});
  // Both changes come after the search has started. Seen by it, they would remove "near" and put
  // "late" at distance 1 in its place.
  cache.updateWord("near", {});
  cache.updateWord("late", vectorWith(1));
  test::iterateUntil([&] { return result.has_value(); }, std::chrono::seconds(5));
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (std::vector<SearchResult>{{"near", 2}}));
  // A search started afterwards sees both changes.
  EXPECT_EQ(idsOf(nearest("q")), (Strings{"late"}));
}

TEST_F(EmbeddingCacheOnFile, UpdatesThatArriveWhileTheRowsLoadAreAppliedAfterwards) {
  addVectorWord("a", vectorWith(3));
  addVectorWord("b", vectorWith(4));
  bool done = false;
  // The callback ignores the exception it is handed, so `done` only says that loading ended; the
  // isReady check after the wait tells whether it succeeded.
  engine::startTask(cache.initialize(db), [&](std::exception_ptr) { done = true; });
  ASSERT_FALSE(done) << "the rows are read on a worker";
  // isInitialised already holds once loading has begun, while isReady waits for the rows to be in
  // place.
  EXPECT_TRUE(cache.isInitialised());
  EXPECT_FALSE(cache.isReady());
  // One replacement, one deletion and one new word. If the loaded rows were written over these
  // updates, "a" would be back at 3 ones and "b" would return.
  cache.updateWord("a", vectorWith(30));
  cache.updateWord("b", {});
  cache.updateWord("c", vectorWith(8));
  test::iterateUntil([&] { return done; }, std::chrono::seconds(5));
  ASSERT_TRUE(cache.isReady());
  EXPECT_EQ(row("a"), vectorWith(30));
  EXPECT_FALSE(cache.getEmbedding("b"));
  EXPECT_EQ(row("c"), vectorWith(8));
}

}  // namespace
}  // namespace vokra
