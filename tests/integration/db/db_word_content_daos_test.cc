// The word-content DAOs on real database files: meanings logged under their book's owner, the common
// dictionary's sentences ranked for a hint, one vote per sentence, the bulk writers, and the failures
// that reach the database error handling.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "app/db/dao/cigen_word_links_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/sentences_dao.h"
#include "app/db/dao/synonyms_dao.h"
#include "app/db/dao/sys_db_version_dao.h"
#include "app/db/dao/voted_sentences_dao.h"
#include "app/db/dao/word_core_images_dao.h"
#include "app/db/dao/word_images_dao.h"
#include "app/db/dao/words_dao.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

// 2024-05-01 00:30 UTC, a whole second, so storing it in seconds loses nothing.
const DateTime kWordT0 = DateTime::fromMillisecondsSinceEpoch(1714523400000);

class WordContentDaos : public test::DaoFileTest {
 protected:

  // dict is the id of the book that holds the meaning and may be absent. Tests choose popularity
  // with care, since it decides the order when no hint does.
  static MeaningItem meaning(std::string id, std::optional<std::string> dict, std::string ciXing, std::string text,
                             std::int64_t popularity, std::string word = "w1") {
    return MeaningItem{.id = std::move(id), .wordId = std::move(word), .dictId = std::move(dict),
                       .ciXing = std::move(ciXing), .meaning = std::move(text), .popularity = popularity,
                       .createTime = kWordT0, .updateTime = kWordT0};
  }
  // Only the votes and the meaning vary, because the ranking within one meaning depends on hand
  // count minus foot count.
  static Sentence sentence(std::string id, std::string meaningId, std::int64_t hand, std::int64_t foot) {
    return Sentence{.id = std::move(id), .english = "e", .chinese = "c", .englishDigest = "d", .theType = "T",
                    .handCount = hand, .footCount = foot, .authorId = "15118", .meaningItemId = std::move(meaningId),
                    .wordMeaning = "m", .createTime = kWordT0, .updateTime = kWordT0};
  }
  static Word word(std::string id, std::optional<db::Bytes> embedding = std::nullopt) {
    return Word{.id = std::move(id), .popularity = 1, .spell = "spell", .embedding1bit = std::move(embedding),
                .createTime = kWordT0, .updateTime = kWordT0};
  }
  // Inserts through the table instead of the DAO, so creating the book adds no line to the change
  // log that the test compares.
  void addBook(std::string id, std::string owner) {
    db->dicts().insert(Dict{.id = std::move(id), .isReady = true, .isShared = false, .name = "book", .wordCount = 0,
                            .ownerId = std::move(owner), .visible = true, .createTime = kWordT0, .updateTime = kWordT0});
  }
  static Strings idsOf(const std::vector<Sentence>& rows) {
    Strings out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  }
};

TEST_F(WordContentDaos, MeaningsOfALearnersBookAreLoggedUnderItsOwner) {
  auto& meanings = db->dao<MeaningItemsDao>();
  addBook("own", "L");
  runUntilComplete(meanings.insertEntity(meaning("m1", "own", "n.", "苹果", 1), true));
  // The same id again: the row is overwritten and the text becomes "苹果!", yet the log gains a
  // second INSERT line instead of merging the two.
  runUntilComplete(meanings.insertEntity(meaning("m1", "own", "n.", "苹果!", 1), true));
  runUntilComplete(meanings.insertEntity(meaning("m2", std::nullopt, "n.", "x", 1), true));
  runUntilComplete(meanings.insertEntity(meaning("m3", "missing", "n.", "x", 1), true));
  runUntilComplete(meanings.insertEntity(meaning("m4", "own", "n.", "x", 1), false));
  // Only m1 is logged. m2 has no book and m3 names a book that does not exist, so neither has an
  // owner to log under, and m4 was written with logging off.
  EXPECT_EQ(changeLog(), (Strings{"INSERT meaningItems m1 L", "INSERT meaningItems m1 L"}));
  EXPECT_EQ(runUntilComplete(meanings.getById("m1"))->meaning, "苹果!");
  // Four rows for five successful inserts, since m1 was written twice.
  EXPECT_EQ(runUntilComplete(meanings.getMeaningsByWordId("w1")).size(), 4u);

  // An unknown id must neither fail nor be logged. m3 is then really deleted but not logged, again
  // for lack of an owner, so the three deletes add just one entry.
  runUntilComplete(meanings.deleteEntity("nothing", true));
  runUntilComplete(meanings.deleteEntity("m3", true));
  runUntilComplete(meanings.deleteEntity("m1", true));
  EXPECT_FALSE(runUntilComplete(meanings.getById("m1")).has_value());
  EXPECT_FALSE(runUntilComplete(meanings.getById("m3")).has_value());
  const auto log = changeLog();
  EXPECT_EQ(log.size(), 3u);
  EXPECT_EQ(log.back(), "DELETE meaningItems m1 L");
  // The delete entry carries the row as it last was, so the row has to be read before it is
  // removed.
  EXPECT_EQ(json::parse(scalar("SELECT record FROM user_db_logs WHERE operate = 'DELETE'"))["meaning"], "苹果!");
}

TEST_F(WordContentDaos, CommonSentencesComeByTheClosestMeaningThenByNetVotes) {
  auto& meanings = db->dao<MeaningItemsDao>();
  // "0" is the common dictionary. The meaning "own" sits in book d1 and matches a hint exactly, so
  // it would win the ranking if the dictionary filter were lost.
  runUntilComplete(meanings.insertEntities({
      meaning("tree", "0", "adj.", "苹果树", 1),
      meaning("fruit", "0", "n.", "水果", 2),
      meaning("apple", "0", "N", "苹果", 3),
      meaning("verb", "0", "v.", "无关", 4),
      meaning("own", "d1", "n.", "苹果", 0),
  }));
  // For "apple" the net votes are s-a 5 - 1 = 4, s-c 4 and s-b 3, so s-b comes last there. s-own
  // has 99 votes but must never show up.
  runUntilComplete(db->dao<SentencesDao>().insertEntities({
      sentence("s-tree", "tree", 0, 0), sentence("s-fruit", "fruit", 9, 0), sentence("s-b", "apple", 3, 0),
      sentence("s-a", "apple", 5, 1), sentence("s-c", "apple", 4, 0), sentence("s-verb", "verb", 1, 0),
      sentence("s-own", "own", 99, 0)}));
  auto& dao = db->dao<SentencesDao>();

  struct Case {
    const char* name;
    std::optional<std::string> pos, text;
    Strings order;
  };
  // With the hint "苹果" the equal meaning leads, "苹果树", which contains it, follows, and the rest
  // keep popularity order. With "n." both "n." and "N" match, so fruit (2) and apple (3) pass tree
  // (1). In the last case tree matches the part of speech and fruit the meaning; fruit comes first
  // despite its higher popularity number, so an equal meaning outweighs an equal part of speech.
  const Case cases[] = {
      {"no hint: popularity order", std::nullopt, std::nullopt, {"s-tree", "s-fruit", "s-a", "s-c", "s-b", "s-verb"}},
      {"the meaning hint", std::nullopt, "苹果", {"s-a", "s-c", "s-b", "s-tree", "s-fruit", "s-verb"}},
      {"blank hints", " ", "", {"s-tree", "s-fruit", "s-a", "s-c", "s-b", "s-verb"}},
      {"part of speech ignoring dots and case", "n.", std::nullopt, {"s-fruit", "s-a", "s-c", "s-b", "s-tree", "s-verb"}},
      {"both scores add up", "adj", "水果", {"s-fruit", "s-tree", "s-a", "s-c", "s-b", "s-verb"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(idsOf(runUntilComplete(dao.findCommonDictSentences("w1", k.pos, k.text))), k.order);
  }
  // A word without any meaning gives an empty list instead of an error.
  EXPECT_TRUE(runUntilComplete(dao.findCommonDictSentences("w-without", "n", "苹果")).empty());

  // Sets the count rather than adding to it: 3 becomes 10, not 13. The other columns stay as they
  // were.
  runUntilComplete(dao.updateHandCount("s-b", 10));
  runUntilComplete(dao.updateFootCount("s-b", 4));
  EXPECT_EQ(scalar("SELECT hand_count || ',' || foot_count || ',' || english FROM sentences WHERE id = 's-b'"), "10,4,e");
}

TEST_F(WordContentDaos, ASecondVoteOnASentenceIsRefusedWithAToast) {
  auto& votes = db->dao<VotedSentencesDao>();
  const VotedSentence up{.userId = "L", .sentenceId = "s1", .vote = "HAND", .createTime = kWordT0, .updateTime = kWordT0};
  VotedSentence down = up;
  down.vote = "FOOT";
  EXPECT_TRUE(runUntilComplete(votes.createEntity(up)));
  // The refusal is a false result and a toast, not an exception. The stored vote remains HAND, so
  // a learner cannot switch sides by voting again.
  EXPECT_FALSE(runUntilComplete(votes.createEntity(down)));
  EXPECT_EQ(runUntilComplete(votes.getVotedSentenceById("L", "s1"))->vote, "HAND");
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"不能对例句重复投票"});
  down.userId = "M";
  EXPECT_TRUE(runUntilComplete(votes.createEntity(down)));
}

TEST_F(WordContentDaos, WordsImagesRootsAndTheVersion) {
  auto& words = db->dao<WordsDao>();
  // Only a and c carry an embedding, which is why the first query below finds two words, and just
  // one when the limit is 1.
  runUntilComplete(words.insertEntities({word("a", db::Bytes{1}), word("b"), word("c", db::Bytes{2})}));
  EXPECT_EQ(runUntilComplete(words.getWordsWithCoordinates(100)).size(), 2u);
  EXPECT_EQ(runUntilComplete(words.getWordsWithCoordinates(1)).size(), 1u);
  // Unknown ids are skipped: three are asked for and two rows come back.
  EXPECT_EQ(runUntilComplete(words.getWordsByIds({"c", "x", "a"})).size(), 2u);
  EXPECT_TRUE(runUntilComplete(words.getWordsByIds({})).empty());
  EXPECT_TRUE(session.logged(LogLevel::debug, "🔍 开始插入 3 个单词"));
  EXPECT_TRUE(session.logged(LogLevel::debug, "✅ 单词插入完成, 总数: 3"));
  // An upsert overwrites every column, clearing what the new row leaves empty.
  runUntilComplete(words.insertEntity(word("a")));
  EXPECT_FALSE(runUntilComplete(words.getWordById("a"))->embedding1bit.has_value());

  auto& images = db->dao<WordImagesDao>();
  const WordImage image{.id = "i1", .imageFile = "f.png", .foot = 0, .hand = 0, .authorId = "u", .wordId = "a",
                        .createTime = kWordT0, .updateTime = kWordT0};
  runUntilComplete(images.insertEntity(image));
  EXPECT_EQ(runUntilComplete(images.getImagesByWordId("a")).size(), 1u);
  EXPECT_EQ(runUntilComplete(images.deleteById("i1")), 1);
  // The result is the number of rows deleted, so a repeated delete gives 0 and no error.
  EXPECT_EQ(runUntilComplete(images.deleteById("i1")), 0);

  auto& core = db->dao<WordCoreImagesDao>();
  EXPECT_FALSE(runUntilComplete(core.getCoreImageByWordId("a")).has_value());
  runUntilComplete(core.saveEntity(WordCoreImage{.id = "c1", .wordId = "a", .word = "a"}));
  EXPECT_EQ(runUntilComplete(core.getCoreImageByWordId("a"))->id, "c1");
  // The write accepts a second core image for word a under another id. The read by word expects at
  // most one row, so it throws from then on.
  runUntilComplete(core.insertEntities({WordCoreImage{.id = "c2", .wordId = "a", .word = "a"}}));
  EXPECT_ANY_THROW(runUntilComplete(core.getCoreImageByWordId("a")));

  auto& links = db->dao<CigenWordLinksDao>();
  runUntilComplete(links.insertEntities({CigenWordLink{.cigenId = "r1", .wordId = "a", .theExplain = "x", .createTime = kWordT0},
                                         CigenWordLink{.cigenId = "r1", .wordId = "b", .theExplain = "y", .createTime = kWordT0}}));
  EXPECT_EQ(runUntilComplete(links.getLinksByCigenId("r1")).size(), 2u);
  EXPECT_EQ(runUntilComplete(links.getLinksByWordId("b")).size(), 1u);
  // An empty batch returns before the closing log line, so no completion message may appear.
  runUntilComplete(db->dao<SynonymsDao>().insertEntities({}));
  EXPECT_FALSE(session.logged(LogLevel::debug, "✅ 同义词插入完成"));

  auto& version = db->dao<SysDbVersionDao>();
  EXPECT_FALSE(runUntilComplete(version.getVersion()).has_value());
  runUntilComplete(version.saveVersion(SysDbVersionData{.id = "singleton", .version = 7, .createTime = kWordT0}));
  EXPECT_EQ(runUntilComplete(version.getVersion())->version, 7);
  EXPECT_TRUE(changeLog().empty()) << "published content is never change-logged";
}

TEST_F(WordContentDaos, FailuresOfTheRoutedWritesReachTheErrorHandlingAndTheCaller) {
  // RAISE(ABORT) makes SQLite refuse each insert into the two tables, which brings about a real
  // database error without mocking the DAO.
  c->exec("CREATE TRIGGER refuse_words BEFORE INSERT ON words BEGIN SELECT RAISE(ABORT, 'refused'); END;"
          "CREATE TRIGGER refuse_dicts BEFORE INSERT ON dicts BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  EXPECT_ANY_THROW(runUntilComplete(db->dao<WordsDao>().insertEntity(word("a"))));
  EXPECT_ANY_THROW(runUntilComplete(db->dao<WordsDao>().insertEntities({word("a")})));
  EXPECT_ANY_THROW(runUntilComplete(db->dao<DictsDao>().saveEntity(
      Dict{.id = "d", .isReady = true, .isShared = false, .name = "n", .wordCount = 0, .visible = true,
           .createTime = kWordT0, .updateTime = kWordT0},
      true)));
  Strings scenes;
  // The first line of a report names the scene; the text after it is not compared.
  for (const auto& details : reports(3)) scenes.push_back(details.substr(0, details.find('\n')));
  // Sorted on both sides, so the test does not depend on the order in which the reports arrive.
  std::sort(scenes.begin(), scenes.end());
  EXPECT_EQ(scenes, (Strings{"场景=insertEntities(Word)", "场景=insertEntity(Word)", "场景=saveEntity(Dict)"}));
  EXPECT_TRUE(changeLog().empty());
}

}  // namespace
}  // namespace vokra
