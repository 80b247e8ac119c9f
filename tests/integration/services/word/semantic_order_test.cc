// A book's semantic order through the word domain on a real database file: unsigned words last, the
// stored copy in dict_words, a membership change clearing both copies, and an order computed across
// such a change never stored.

#include <glib.h>
#include <gtest/gtest.h>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/tsp_cache_hook.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Checks the order WordBo gives a book's words by their bit signatures, and the copy of that order
// kept in dict_words. The tests fill book "b1" with words whose signatures are simple runs of
// ones, ask for the order, and read the table through `stored()`. Writing and clearing the stored
// copy may finish after the call that caused them, so the tests run the loop until the table shows
// the expected state and assert afterwards. WordBo also keeps an order in memory, so a test that
// needs a fresh walk must clear both copies first.
class SemanticOrderOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    // Connects book changes made through the DAO to WordBo's clearing. The insertion test depends
    // on it: there nothing else tells WordBo that "b1" gained a word.
    TspCacheHook::install([](const std::string& dictId, MyDatabase& on) { WordBo::clearTspCache(dictId, &on); });
    bo = std::make_unique<WordBo>(sources);
    addBook("b1");
  }
  void TearDown() override {
    // The hook is installed through a static call and is not owned by this fixture, so it is taken
    // out again before the base class tears down.
    TspCacheHook::install(nullptr);
    WordDomainTest::TearDown();
  }
  // A word with `ones` low bits set (or no signature for -1).
  void addSignedWord(const std::string& id, int ones, std::size_t bytes = 256) {
    // Signatures are runs of ones from bit 0, so two full-length ones differ in exactly the
    // difference of their counts: 10 and 200 ones are 190 bits apart. Expected walks can be worked
    // out by hand.
    addWord(id, "spell-" + id);
    if (ones < 0) return;
    std::vector<std::uint8_t> sig(bytes, 0);
    // Bits fill each byte from its low end: 10 ones give 0xFF, then 0x03. The second condition
    // stops the loop at the end of a short signature.
    for (int b = 0; b < ones && b / 8 < static_cast<int>(bytes); ++b) sig[static_cast<std::size_t>(b / 8)] |= 1u << (b % 8);
    SQLite::Statement st(*c, "UPDATE words SET embedding1bit = ? WHERE id = ?");
    st.bind(1, sig.data(), static_cast<int>(sig.size()));
    st.bind(2, id);
    st.exec();
  }
  // Reads the table through the DAO, past WordBo's memory copy, so it shows whether a store or a
  // clear has really arrived.
  Strings stored() { return runUntilComplete(db->dao<DictWordsDao>().getSemanticSortedWordIds("b1")); }
  // The same bit pattern as `addSignedWord` writes, but as a value for the embedding cache. There
  // is no bounds check here: `ones` must not exceed 2048, the bits in 256 bytes.
  static std::vector<std::uint8_t> lowBits(int ones) {
    std::vector<std::uint8_t> v(256, 0);
    for (int b = 0; b < ones; ++b) v[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1u << (b % 8));
    return v;
  }
  std::unique_ptr<WordBo> bo;
};

TEST_F(SemanticOrderOnFile, SignedWordsByTourThenUnsignedOnesAndTheOrderIsStored) {
  // Ids sort like the rows were added, so that any read order of the database starts the walk at "a".
  addSignedWord("a-start", 0);
  // Far from the start and added early, so insertion order and walk order differ: from 0 ones the
  // walk goes to "e-near" at distance 10, then here at a further 190.
  addSignedWord("b-far", 200);
  addSignedWord("c-none", -1);
  // One byte short of 256. Its bits are as empty as those of "a-start", yet it is expected among
  // the unsigned words at the end.
  addSignedWord("d-short", 0, 255);
  addSignedWord("e-near", 10);
  for (const char* id : {"a-start", "b-far", "c-none", "d-short", "e-near"}) addBookWord("b1", id);
  const Strings order = runUntilComplete(bo->getTspSortedWordIds("b1"));
  EXPECT_EQ(order, (Strings{"a-start", "e-near", "b-far", "c-none", "d-short"}));
  // The order is returned before its stored copy is sure to be there, hence the wait; the
  // assertion after it reports the difference if the five seconds run out.
  test::iterateUntil([&] { return stored() == order; }, std::chrono::seconds(5));
  EXPECT_EQ(stored(), order);
  // Cached: a stored copy edited behind its back is not read again.
  SQLite::Statement(*c, "UPDATE dict_words SET semantic_seq = NULL").exec();
  EXPECT_EQ(runUntilComplete(bo->getTspSortedWordIds("b1")), order);
}

TEST_F(SemanticOrderOnFile, AStoredOrderOfAnotherLengthIsRecomputed) {
  for (int i = 0; i < 4; ++i) {
    // The signatures have 0, 20, 40 and 60 ones, so a computed walk gives w0 to w3 in ascending
    // order. The planted order is the reverse, which tells a stored answer from a computed one.
    addSignedWord("w" + std::to_string(i), i * 20);
    addBookWord("b1", "w" + std::to_string(i));
  }
  // Three of the four words get positions here; "w0" is given the fourth by the statement below,
  // which makes the stored order complete.
  runUntilComplete(db->dao<DictWordsDao>().updateSemanticSeqs("b1", {"w3", "w2", "w1"}));
  SQLite::Statement(*c, "UPDATE dict_words SET semantic_seq = 4 WHERE word_id = 'w0'").exec();
  EXPECT_EQ(runUntilComplete(bo->getTspSortedWordIds("b1")), (Strings{"w3", "w2", "w1", "w0"}))
      << "a full stored order is used as it is";
  // Without this the memory copy from the call above would answer, and the incomplete stored order
  // would never be looked at.
  WordBo::clearTspCache("b1", db.get());
  test::iterateUntil([&] { return stored().empty(); }, std::chrono::seconds(5));
  ASSERT_TRUE(stored().empty()) << "the clear reached the stored copy";
  // Three positions for four words: the lengths differ, so the expected answer is the computed
  // walk and not this order with "w0" appended.
  runUntilComplete(db->dao<DictWordsDao>().updateSemanticSeqs("b1", {"w3", "w2", "w1"}));
  EXPECT_EQ(runUntilComplete(bo->getTspSortedWordIds("b1")), (Strings{"w0", "w1", "w2", "w3"}));
}

TEST_F(SemanticOrderOnFile, AnInsertionClearsTheOrderAndALateResultIsNotStored) {
  for (int i = 0; i < 3; ++i) {
    addSignedWord("w" + std::to_string(i), i * 30);
    addBookWord("b1", "w" + std::to_string(i));
  }
  runUntilComplete(bo->getTspSortedWordIds("b1"));
  test::iterateUntil([&] { return stored().size() == 3; }, std::chrono::seconds(5));
  ASSERT_EQ(stored().size(), 3u);
  addSignedWord("w3", 45);
  // Goes through the DAO, whose insertion sets off the hook from `SetUp`; the test makes no clear
  // call of its own here.
  runUntilComplete(db->dao<DictWordsDao>().insertEntity(
      DictWord{.dictId = "b1", .wordId = "w3", .seq = 4, .createTime = AppClock::now(), .updateTime = AppClock::now()},
      false));
  test::iterateUntil([&] { return stored().empty(); }, std::chrono::seconds(5));
  EXPECT_TRUE(stored().empty()) << "the insertion cleared the stored order";

  // The book changes while its walk runs on the worker: that walk is not what gets kept.
  std::optional<Strings> result;
  // The lambda captures nothing and takes references as parameters, because the closure is a
  // temporary while parameters live in the coroutine's frame. `bo` and `result` must outlive the
  // task, which the wait for `result` below provides.
  engine::startTask(
      [](WordBo& b, std::optional<Strings>& out) -> Task<void> { out = co_await b.getTspSortedWordIds("b1"); }(*bo, result),
      [](std::exception_ptr) {});
  addSignedWord("w4", 60);
  addBookWord("b1", "w4");
  // Here the clear is called by hand after the raw additions. It marks the order as outdated while
  // the task started above may still be computing it.
  WordBo::clearTspCache("b1", db.get());
  test::iterateUntil([&] { return result.has_value(); }, std::chrono::seconds(5));
  ASSERT_TRUE(result);
  // The book had four words when the task was started; a fifth id shows that the answer takes in
  // "w4".
  EXPECT_EQ(result->size(), 5u);
  test::iterateUntil([&] { return stored() == *result; }, std::chrono::seconds(5));
  EXPECT_EQ(stored(), *result);
}

TEST_F(SemanticOrderOnFile, WithTheEmbeddingCacheReadyTheSignaturesComeFromMemory) {
  // By the database the ones are 0, 200, 10 and 3 for a-start, b, c and d, so the first walk is
  // a-start, d, c, b.
  addSignedWord("a-start", 0);
  addSignedWord("b", 200);
  addSignedWord("c", 10);
  addSignedWord("d", 3);
  addSignedWord("e-none", -1);
  for (const char* id : {"a-start", "b", "c", "d", "e-none"}) addBookWord("b1", id);
  LocalEmbeddingCache cache;
  // The source hands out a pointer to a local. `cache` is declared before `withCache` and so is
  // destroyed after it.
  sources.embeddingCache = [&cache] { return &cache; };
  WordBo withCache(sources);
  EXPECT_EQ(runUntilComplete(withCache.getTspSortedWordIds("b1")), (Strings{"a-start", "d", "c", "b", "e-none"}))
      << "a cache that is not ready leaves the signatures to the database";
  test::iterateUntil([&] { return stored().size() == 5; }, std::chrono::seconds(5));  // the walk's copy is kept
  // Both copies have to be gone, or the next call would return the earlier order without looking
  // at the signatures in memory.
  WordBo::clearTspCache("b1", db.get());
  test::iterateUntil([&] { return stored().empty(); }, std::chrono::seconds(5));
  ASSERT_TRUE(stored().empty()) << "the clear reached the stored copy";

  // From here memory and database disagree on purpose: "b" has 1 one instead of 200 and "d" has no
  // signature. The walk a-start, b, c with "d" among the unsigned can come only from memory.
  runUntilComplete(cache.initialize(db));
  cache.updateWord("b", lowBits(1));  // nearer than in the database
  cache.updateWord("d", {});          // no longer held: unsigned
  EXPECT_EQ(runUntilComplete(withCache.getTspSortedWordIds("b1")), (Strings{"a-start", "b", "c", "d", "e-none"}));

  // A list: the given order, each id once, an id without a words row kept as unsigned.
  EXPECT_EQ(runUntilComplete(withCache.getTspSortedWordIdsForList({"c", "missing", "a-start", "c", "e-none"})),
            (Strings{"c", "a-start", "missing", "e-none"}));
}

TEST_F(SemanticOrderOnFile, ListOrderAndDerivedBook) {
  addSignedWord("a", 0);
  addSignedWord("b", 100);
  addSignedWord("c", 5);
  addSignedWord("u", -1);
  // Signatures are read from the database here, and "missing" is dropped. With the embedding cache
  // ready, the test above expects such an id to be kept.
  EXPECT_EQ(runUntilComplete(bo->getTspSortedWordIdsForList({"a", "u", "b", "c", "missing"})).size(), 4u)
      << "an id without a words row takes no part";
  EXPECT_TRUE(runUntilComplete(bo->getTspSortedWordIdsForList({})).empty());

  addBook("derived");
  // A row already in the derived book, to show that an empty base leaves it alone and a filled
  // base replaces it rather than adding to it.
  addBookWord("derived", "a", 1);
  runUntilComplete(bo->generateShuffledDictLocally("derived", "b1"));
  EXPECT_EQ(scalar("SELECT group_concat(word_id) FROM dict_words WHERE dict_id = 'derived'"), "a")
      << "an empty base book changes nothing";
  for (const char* id : {"a", "b", "c", "u"}) addBookWord("b1", id);
  runUntilComplete(bo->generateShuffledDictLocally("derived", "b1"));
  // md5("spell-a") 5a…, "spell-b" 6c…, "spell-c" 8d…, "spell-u" 09…: the digests' order.
  std::vector<std::pair<std::string, std::string>> byDigest;
  for (const char* id : {"a", "b", "c", "u"}) {
    // The length -1 makes GLib read up to the terminating NUL. The returned string belongs to the
    // caller, hence the `g_free`.
    gchar* d = g_compute_checksum_for_string(G_CHECKSUM_MD5, (std::string("spell-") + id).c_str(), -1);
    byDigest.emplace_back(d, id);
    g_free(d);
  }
  // Pairs compare by digest first. The digests are hex text of equal length, so text order is
  // digest order.
  std::sort(byDigest.begin(), byDigest.end());
  // Built as word:seq:unit with seq from 1 and unit 0. With the digests above it reads
  // "u:1:0,a:2:0,b:3:0,c:4:0".
  std::string expected;
  for (std::size_t i = 0; i < byDigest.size(); ++i)
    expected += (i ? "," : "") + byDigest[i].second + ":" + std::to_string(i + 1) + ":0";
  // The inner SELECT hands the rows over by seq so that the joined text shows the order; without
  // it the concatenation would have no stated order.
  EXPECT_EQ(scalar("SELECT group_concat(word_id || ':' || seq || ':' || unit) FROM (SELECT * FROM dict_words "
                   "WHERE dict_id = 'derived' ORDER BY seq)"),
            expected);
}

}  // namespace
}  // namespace vokra
