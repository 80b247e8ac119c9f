// Whole lookups on a real database file: a word by id with meanings, sentences, similar words,
// images and flags; a word by spelling; the search box's list with meanings; a root's expansion.

#include <gtest/gtest.h>

#include "app/local_word_cache.h"
#include "app/services/word/word_bo.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Checks complete lookup results: by id, by typed spelling, through the search box, and a root
// expanded to its words. The fixture centres on "apple", with meanings, a sentence, similar words,
// images in several review states and a root link. `userId` from the base fixture is the logged-in
// viewer and is separate from the user passed to a lookup, so the tests set the two independently.
// Lookups that fail return an empty result and leave their scene name in `failedScenes`, which the
// tests read afterwards.
class WordResults : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    addWord("apple", "Apple", 5);
    addWord("email", "email", 9);
    addWord("study", "study", 3);
    addWord("apply", "apply", 7);
    addWord("ample", "ample", 2);
    // The third argument is the book a meaning belongs to, with "0" for the common ones. "apple"
    // has one of each kind, while "email" has a meaning in "mine" alone, to reach the fallback to
    // every meaning.
    addMeaning("apple-c", "apple", "0", "n.", "苹果");
    addMeaning("apple-l", "apple", "learn", "n.", "苹果（书）");
    addMeaning("email-o", "email", "mine", "n.", "电子邮件");
    addMeaning("apply-c", "apply", "0", "v.", "申请");
    addSentence("s1", "apple-c");
    addBook("learn");
    // "gone" is the nearest by distance but has no words row, so it must be skipped without
    // disturbing the order of the others.
    for (auto [similar, distance] : {std::pair{"apply", 2}, {"gone", 1}, {"ample", 3}}) {
      db->similarWords().insert(SimilarWord{.wordId = "apple", .similarWordId = similar, .similarWordSpell = similar,
                                            .distance = distance});
    }
    // The rows differ in status and author only. Approved images and those without a status show
    // for everybody, a pending one for its logged-in author, and a rejected one not even for its
    // author.
    auto image = [&](std::string id, std::optional<std::string> status, std::string author) {
      db->wordImages().insert(WordImage{.id = std::move(id), .imageFile = "f.png", .foot = 0, .hand = 0,
                                        .authorId = std::move(author), .wordId = "apple", .status = std::move(status),
                                        .createTime = atSecond(1), .updateTime = atSecond(1)});
    };
    image("approved", "APPROVED", "x");
    image("unreviewed", std::nullopt, "x");
    image("mine-pending", "PENDING", "u1");
    image("other-pending", "PENDING", "u2");
    image("rejected", "REJECTED", "u1");
    addRoot("r1", "pl", "折", "ROOT", "折叠");
    addLink("r1", "apple", "ap+pl+e");
  }
  // Requires `images` to be set, as it is after a lookup by id.
  static Strings imagesOf(const WordVo& w) {
    Strings out;
    for (const auto& i : *w.images) out.push_back(i.id);
    return out;
  }
  static Strings meaningsOf(const WordVo& w) {
    Strings out;
    for (const auto& m : *w.meaningItems) out.push_back(*m.id);
    return out;
  }
  std::unique_ptr<WordBo> bo;
};

TEST_F(WordResults, ByIdWithoutUserShowsCommonMeaningsAndNoFlags) {
  userId = "u1";  // the viewer of the images, not the lookup's user
  const auto result = runUntilComplete(bo->searchWordById("apple", std::nullopt));
  ASSERT_TRUE(result.word.has_value());
  const WordVo& w = *result.word;
  EXPECT_EQ(w.spell, "Apple");
  EXPECT_EQ(meaningsOf(w), Strings{"apple-c"});
  ASSERT_TRUE(w.meaningItems->at(0).sentences.has_value());
  EXPECT_EQ(w.meaningItems->at(0).sentences->at(0).id, "s1");
  Strings similar;
  // The number after the colon counts the similar word's own meanings: "apply" has one, "ample"
  // none but still an empty list.
  for (const auto& s : *w.similarWords) similar.push_back(s.spell + ":" + std::to_string(s.meaningItems->size()));
  EXPECT_EQ(similar, (Strings{"apply:1", "ample:0"})) << "a missing similar word is skipped, distance order kept";
  EXPECT_EQ(imagesOf(w), (Strings{"approved", "unreviewed", "mine-pending"}));
  ASSERT_TRUE(w.cigenWordLinks.has_value());
  EXPECT_EQ(w.cigenWordLinks->at(0).cigen.spell, "pl");
  EXPECT_EQ(w.cigenWordLinks->at(0).theExplain, "ap+pl+e");
  EXPECT_EQ(result.isInMySelectedDicts, false);
  EXPECT_EQ(result.isInRawWordDict, false);
  EXPECT_TRUE(w.createTime.has_value());

  // An unknown id gives an empty word without recording a failure; not finding something is an
  // ordinary answer.
  const auto unknown = runUntilComplete(bo->searchWordById("nothing", "u1"));
  EXPECT_FALSE(unknown.word.has_value());
  EXPECT_TRUE(failedScenes.empty());
}

TEST_F(WordResults, ByIdForALearnerWithBooksAndFlags) {
  // Selecting the book "learn" switches the meanings shown: its "apple-l" replaces the common
  // "apple-c".
  addLearningBook("u1", "learn");
  addBook("raw", std::nullopt, "u1", "生词本");
  addBookWord("raw", "apple");
  const auto result = runUntilComplete(bo->searchWordById("apple", "u1"));
  ASSERT_TRUE(result.word.has_value());
  EXPECT_EQ(meaningsOf(*result.word), Strings{"apple-l"});
  EXPECT_EQ(result.isInMySelectedDicts, true);
  EXPECT_EQ(result.isInRawWordDict, true);
  EXPECT_EQ(imagesOf(*result.word), (Strings{"approved", "unreviewed"})) << "nobody is logged in to see pending ones";

  // Two books of this name for one user break the lookup's expectation of a single one. The caller
  // sees no word rather than an exception, and the scene is recorded.
  addBook("raw-2", std::nullopt, "u1", "生词本");
  EXPECT_FALSE(runUntilComplete(bo->searchWordById("apple", "u1")).word.has_value())
      << "two new-words books end the lookup";
  EXPECT_EQ(failedScenes, Strings{"根据ID查词"});
}

TEST_F(WordResults, BySpellingAsTyped) {
  struct Case {
    const char* typed;
    const char* spell;
  };
  // Quotes and the full stop around "apples" are stripped before the base form is tried. "gone"
  // occurs as a similar word but not in the words table, so nothing is found.
  const Case cases[] = {
      {"APPLE", "Apple"}, {"\"apples\".", "Apple"}, {"studies", "study"}, {"e-mail", "email"}, {"gone", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.typed);
    const auto result = runUntilComplete(bo->searchWordLocalOnly(k.typed));
    EXPECT_EQ(result.word ? result.word->spell : "", k.spell);
  }
  const auto email = runUntilComplete(bo->searchWordLocalOnly("e-mail"));
  ASSERT_TRUE(email.word.has_value());
  EXPECT_EQ(meaningsOf(*email.word), Strings{"email-o"}) << "no common meaning: every meaning of the word";
  EXPECT_FALSE(email.word->meaningItems->at(0).sentences.has_value()) << "no sentences by spelling";
  EXPECT_FALSE(email.word->similarWords.has_value());
  ASSERT_TRUE(email.soundPath.has_value());
  EXPECT_NE(email.soundPath->find("?v="), std::string::npos) << "versioned by the word's update time";

  // Has a words row but no meanings. Without a user that is enough for a result; once `userId` is
  // set, the same spelling yields no word.
  addWord("ghost", "ghost");
  const auto bare = runUntilComplete(bo->searchWordLocalOnly("ghost"));
  ASSERT_TRUE(bare.word.has_value()) << "without a user a word without meanings is still found";
  EXPECT_TRUE(bare.word->meaningItems->empty());
  userId = "u1";
  EXPECT_FALSE(runUntilComplete(bo->searchWordLocalOnly("ghost")).word.has_value())
      << "a user's lookup needs common meanings";
  // One entry, from the last call: the earlier miss on "gone" was not recorded as a failure.
  EXPECT_EQ(failedScenes, Strings{"本地查词"});
}

TEST_F(WordResults, SearchBoxListsWithMeanings) {
  auto cache = std::make_unique<LocalWordCache>(sources);
  int opened = 0;
  // A copy of the sources, so that the counter sees the openings made by `watched` and not those
  // of `cache` or the fixture.
  auto counting = sources;
  counting.database = [&] {
    ++opened;
    return db;
  };
  LocalWordCache watched(counting);
  EXPECT_TRUE(runUntilComplete(watched.fuzzySearchWord("   ")).empty());
  EXPECT_EQ(opened, 0) << "a query of spaces asks nothing";

  const auto found = runUntilComplete(cache->fuzzySearchWord("ap"));
  Strings spells;
  for (const auto& w : found) spells.push_back(w.spell + ":" + std::to_string(w.meaningItems->size()));
  // "Apple" shows one meaning although it has two rows, because the one from the book "learn" is
  // not listed. "ample" does not contain "ap".
  EXPECT_EQ(spells, (Strings{"Apple:1", "apply:1"}));
  EXPECT_FALSE(found[0].createTime.has_value()) << "search results carry no times";
  // A Chinese query is looked up in the meanings instead of the spellings.
  const auto byMeaning = runUntilComplete(cache->fuzzySearchWord("申请"));
  ASSERT_EQ(byMeaning.size(), 1u);
  EXPECT_EQ(byMeaning[0].spell, "apply");

  // Takes the table away to make the query fail; the search must then return an empty list and
  // record its scene.
  c->exec("ALTER TABLE words RENAME TO words_away");
  EXPECT_TRUE(runUntilComplete(cache->fuzzySearchWord("ap")).empty());
  EXPECT_EQ(failedScenes, Strings{"本地搜索单词"});
}

TEST_F(WordResults, RootExpansionOrdersKnownWordsFirst) {
  addLink("r1", "apply", "");
  addLink("r1", "ample", "");
  // Linked to the root but without a words row, so it appears in none of the expected lists.
  addLink("r1", "gone", "");
  // Has no spelling, only the description "pl", which gives it the same label as "r1". The two
  // must still expand separately: each lists the words of its own links.
  addRoot("r1-twin", std::nullopt, "pl", "ROOT", "平");
  addLink("r1-twin", "email", "");
  addLink("r1-twin", "study", "twin explains");
  // The last field shows where the short description comes from: the link's explanation if there
  // is one ("ap+pl+e"), else a meaning ("v. 申请"), else the word's own description ("desc of
  // ample").
  auto summary = [](const std::vector<CigenExpandedWord>& words) {
    Strings out;
    for (const auto& w : words) {
      out.push_back(w.word.spell + "|" + (w.isKnown ? "known" : "new") + "|" + w.rootLabel + "|" + w.rootMeaning + "|" +
                    w.word.shortDesc.value_or(""));
    }
    return out;
  };
  // "apply" leads as the current word despite its popularity value of 7; the others follow by
  // rising value, "ample" with 2 before "Apple" with 5.
  EXPECT_EQ(summary(runUntilComplete(bo->getCigenExpandedWords("r1", std::nullopt, "apply"))),
            (Strings{"apply|known|pl|折叠|v. 申请", "ample|known|pl|折叠|desc of ample", "Apple|known|pl|折叠|ap+pl+e"}))
      << "without a user every word is known: the current word first, then by popularity";

  addLearningBook("u1", "learn");
  addLearningWord("u1", "ample");
  // With a user and no current word, known words come first, so the new word "apply" goes last.
  EXPECT_EQ(summary(runUntilComplete(bo->getCigenExpandedWords("r1", "u1", std::nullopt))),
            (Strings{"ample|known|pl|折叠|desc of ample", "Apple|known|pl|折叠|ap+pl+e", "apply|new|pl|折叠|v. 申请"}));

  EXPECT_EQ(summary(runUntilComplete(bo->getCigenExpandedWords("r1-twin", std::nullopt, std::nullopt))),
            (Strings{"study|known|pl|平|twin explains", "email|known|pl|平|n. 电子邮件"}))
      << "a root labelled by its description; each word by the root that links it";
  // A link whose root id has no root row: the word is still listed, under a general label and with
  // an empty root meaning.
  addLink("no-root-row", "study", "");
  EXPECT_EQ(summary(runUntilComplete(bo->getCigenExpandedWords("no-root-row", std::nullopt, std::nullopt))),
            (Strings{"study|known|关联||desc of study"}));
  EXPECT_TRUE(runUntilComplete(bo->getCigenExpandedWords("no-links", "u1", std::nullopt)).empty());
}

}  // namespace
}  // namespace vokra
