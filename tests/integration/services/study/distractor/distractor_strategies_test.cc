// Both distractor strategies over a real database file and the real word business object: the family
// and meaning filters, the candidate pool, the look-alike order and its fill-up, each over many seeds
// of the random source.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "app/global.h"
#include "app/services/study/distractor/distractor_random.h"
#include "app/services/study/distractor/distractor_strategy_factory.h"
#include "app/services/study/distractor/learning_words_distractor_strategy.h"
#include "app/services/study/distractor/shape_similar_distractor_strategy.h"
#include "app/services/word/word_bo.h"
#include "tests/support/word_domain_test.h"

namespace vokra {

// The pool before the options are drawn from it, so its order of sources shows.
struct LearningWordsDistractorProbe {
  // Passes the call through to the strategy. The pool it yields holds ids in the order they were
  // taken and the set of ids already seen, which the finished options no longer reveal.
  static auto buildPool(LearningWordsDistractorStrategy& s, MyDatabase& db, const LearningWord& word,
                        const std::vector<LearningWord>& todayWords) {
    return s._buildPool(db, word, todayWords);
  }
};

namespace {

using test::runUntilComplete;
using Spells = std::set<std::string>;

// A rule is asserted for every seed inside the loop. What merely has to be possible is counted
// there and asserted after the loop.
constexpr int kSeeds = 40;
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// Stores words, books and learning rows, then asks a strategy made by the factory for two other
// words to show beside a target. Each call builds a new strategy with its own seeded random
// source, so a failing seed can be repeated alone. Log messages are collected as well, because the
// strategies report a failure in the log and return fewer words instead of throwing.
class Distractors : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    logs = Global::logger().listen([this](const LogEntry& e) { messages.push_back(e.message); });
  }
  void TearDown() override {
    // The subscription writes into this fixture, so it ends first; the word business object goes
    // before the base class tears down what it was built on.
    logs.reset();
    bo.reset();
    WordDomainTest::TearDown();
  }

  // A word with one common meaning.
  void word(const std::string& id, const std::string& spell, const std::string& meaning,
            const std::string& shortDesc = "") {
    db->words().insert(Word{.id = id, .popularity = 1, .shortDesc = shortDesc.empty() ? "n. " + meaning : shortDesc,
                            .spell = spell, .createTime = kT, .updateTime = kT});
    addMeaning("m-" + id, id, "0", "n.", meaning);
  }
  // Stores one direction only. The distance is taken as given and not computed, so a test can set
  // one that the spellings do not have.
  void similar(const std::string& wordId, const std::string& otherId, const std::string& spell, int distance) {
    db->similarWords().insert(SimilarWord{.wordId = wordId, .similarWordId = otherId, .similarWordSpell = spell,
                                          .distance = distance, .createTime = kT, .updateTime = kT});
  }
  static LearningWord planned(const std::string& id) { return LearningWord{.userId = "u1", .wordId = id}; }
  // The target's meanings are handed to the strategy by the caller, so a test can give the target
  // a meaning that its row does not have.
  static std::vector<MeaningItemVo> meanings(const std::string& meaning, const std::string& ciXing = "n.") {
    return {MeaningItemVo{.id = "t", .ciXing = ciXing, .meaning = meaning}};
  }

  // The strategy gets a function that refers to this fixture's word object, so it must not be used
  // after TearDown.
  DistractorCollaborators collaborators(unsigned seed) {
    return {.words = [this]() -> WordBo& { return *bo; }, .random = std::make_shared<DistractorRandom>(seed)};
  }
  // The defaults point at step 0, "En2Ch", which is a step with choices; any other case passes its
  // own steps and index.
  std::vector<WordVo> offer(std::string_view strategy, const std::string& target, std::vector<MeaningItemVo> items,
                            const std::vector<std::string>& today, unsigned seed,
                            std::vector<std::string> steps = {"En2Ch", "Ch2En", "List"}, std::int64_t step = 0) {
    std::vector<LearningWord> todayWords;
    for (const auto& id : today) todayWords.push_back(planned(id));
    auto s = DistractorStrategyFactory::getStrategy(strategy, collaborators(seed));
    return runUntilComplete(s->getTwoOtherWords(*db, step, std::move(items), planned(target), todayWords, steps));
  }
  // Equal spellings collapse in the set, so a size of 2 also proves that the two words differ.
  static Spells spells(const std::vector<WordVo>& words) {
    Spells out;
    for (const auto& w : words) out.insert(w.spell);
    return out;
  }
  bool logged(const std::string& start) const {
    return std::any_of(messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(start, 0) == 0; });
  }

  std::unique_ptr<WordBo> bo;
  engine::Subscription logs;
  std::vector<std::string> messages;
};

TEST_F(Distractors, RelativesOfTheTargetAndOfEachOtherAreNeverOffered) {
  word("t", "national", "国家的");
  word("w1", "nation", "国家");
  word("w2", "nationality", "国籍");
  word("w3", "river", "河流");
  word("w4", "cloud", "云");
  word("w5", "garden", "花园");
  for (unsigned seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    // Two of today's three words are relatives of the target, so river alone is left and the
    // second option has to come from the other words of the database.
    const auto got = spells(offer("RecentlyLearned", "t", meanings("国家的"), {"w1", "w2", "w3"}, seed));
    EXPECT_EQ(got.size(), 2u);
    EXPECT_FALSE(got.count("nation") || got.count("nationality"));
  }
  // A target outside the family: the two relatives may come one at a time, never together.
  int offeredOne = 0;
  for (unsigned seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const auto got = spells(offer("RecentlyLearned", "w3", meanings("河流"), {"w1", "w2"}, seed));
    EXPECT_EQ(got.size(), 2u);
    EXPECT_FALSE(got.count("nation") && got.count("nationality"));
    // Adds 0 or 1 per seed, since the line above rules out both at once.
    offeredOne += got.count("nation") + got.count("nationality");
  }
  EXPECT_GT(offeredOne, 0) << "today's words come first, so one of them is offered";
}

TEST_F(Distractors, WordsSharingAMeaningKeyAreNeverOfferedTogetherNorWithTheTarget) {
  word("t", "pear", "梨");
  word("w1", "apple", "苹果；水果");
  // "苹果；水果" is split at the semicolon and " 水果 " is trimmed, so apple and fruit share the key 水果
  // although their texts differ.
  word("w2", "fruit", " 水果 ");
  word("w3", "desk", "书桌");
  word("w4", "chair", "椅子");
  for (unsigned seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const auto together = spells(offer("RecentlyLearned", "t", meanings("梨"), {"w1", "w2"}, seed));
    EXPECT_EQ(together.size(), 2u);
    EXPECT_FALSE(together.count("apple") && together.count("fruit"));
    // The target's meaning now also yields 水果, from inside the brackets. That excludes apple and
    // fruit both, and desk and chair are all that remains.
    const auto withTarget = spells(offer("RecentlyLearned", "t", meanings("梨，（水果）"), {"w1", "w2"}, seed));
    EXPECT_EQ(withTarget, (Spells{"chair", "desk"}));
  }
}

TEST_F(Distractors, AFreshLearnerDrawsFromAnyWords) {
  // The spellings differ in their first letter and the meanings in their number, so neither filter
  // removes a word. With no plan, learning words or books, the any-words source has to supply the
  // whole pool.
  for (int i = 0; i < 10; ++i) word("w" + std::to_string(i), std::string(1, char('a' + i)) + "xyzzy", "义" + std::to_string(i));
  LearningWordsDistractorStrategy strategy(collaborators(7));
  const auto pool = runUntilComplete(LearningWordsDistractorProbe::buildPool(strategy, *db, planned("w3"), {}));
  EXPECT_EQ(std::set<std::string>(pool.ids.begin(), pool.ids.end()),
            (std::set<std::string>{"w0", "w1", "w2", "w4", "w5", "w6", "w7", "w8", "w9"}));
  // Together with the set above, the count shows that no id was taken twice: ten words less the
  // target.
  EXPECT_EQ(pool.ids.size(), 9u);
  EXPECT_EQ(offer("RecentlyLearned", "w3", meanings("义3"), {}, 1).size(), 2u);
}

TEST_F(Distractors, ThePoolTakesTodayThenNewestLearningWordsThenBooksUntilFifteen) {
  for (int i = 0; i < 60; ++i) word("w" + std::to_string(i), "word" + std::to_string(i), "义" + std::to_string(i));
  for (int i = 10; i < 15; ++i) {
    // addTime grows with i, so w14 is the newest and w10 the oldest.
    db->learningWords().insert(LearningWord{.userId = "u1", .wordId = "w" + std::to_string(i), .addDay = 1,
                                            .addTime = atSecond(1714523400 + i), .learningOrder = 1,
                                            .isTodayNewWord = false, .learnedTimes = 0, .createTime = kT,
                                            .updateTime = kT});
  }
  addLearningWord("u2", "w20");
  addBook("b1");
  addBook("b2");
  addLearningBook("u1", "b1");
  addLearningBook("u1", "b2");
  // The book holds w0 to w4 and then w25 to w59. Its first 30 rows are w0 to w4 and w25 to w49;
  // the first five are the target or already seen, which leaves 25 new words.
  for (int i = 0; i < 40; ++i) addBookWord("b1", "w" + std::to_string(i < 5 ? i : 20 + i), i);
  // w19 is in the second book and in no source before it, so finding it in the pool would mean
  // that the search went on too long.
  addBookWord("b2", "w19");
  LearningWordsDistractorStrategy strategy(collaborators(3));
  // Today's words without the target and the repeat, the learning words newest first (w10 is seen
  // already), then the first book's 30 rows less the seen ones; the second book and any words are
  // not needed any more.
  const auto pool = runUntilComplete(LearningWordsDistractorProbe::buildPool(strategy, 
      *db, planned("w0"), {planned("w0"), planned("w1"), planned("w2"), planned("w2"), planned("w3"), planned("w4"),
                           planned("w5"), planned("w10")}));
  // Six words from today and four learning words make 10, still under fifteen, so the first book
  // is read. Its 25 words bring the pool to 35 and the search stops there.
  std::vector<std::string> expected = {"w1", "w2", "w3", "w4", "w5", "w10", "w14", "w13", "w12", "w11"};
  for (int i = 25; i < 50; ++i) expected.push_back("w" + std::to_string(i));
  std::vector<std::string> got = pool.ids;
  // The first ten places have a fixed order and are compared as they are. The words from the book
  // may come in any order, so they are sorted by number before the comparison.
  std::sort(got.begin() + 10, got.end(), [](const std::string& a, const std::string& b) { return a.size() < b.size() || (a.size() == b.size() && a < b); });
  EXPECT_EQ(got, expected);
  EXPECT_FALSE(pool.seen.count("w19"));
  EXPECT_FALSE(pool.seen.count("w20")) << "another learner's word";
}

TEST_F(Distractors, WordsOfTheTargetsPartOfSpeechComeFirst) {
  word("t", "run", "跑", "v. 跑");
  word("w1", "walk", "走", "v. 走");
  // Has two parts of speech, with the verb in second place, and must still count as a verb.
  word("w2", "jump", "跳", "n. 跳跃 v. 跳");
  for (int i = 0; i < 6; ++i) word("n" + std::to_string(i), "noun" + std::to_string(i), "物" + std::to_string(i));
  // The two verbs stand fourth and sixth among eight words, so taking today's words in their order
  // would offer nouns.
  const std::vector<std::string> today = {"n0", "n1", "n2", "w1", "n3", "w2", "n4", "n5"};
  // The target's part of speech has to match with or without the dot and in either case.
  for (const std::string ciXing : {"v.", "v", "V."}) {
    for (unsigned seed = 0; seed < kSeeds; ++seed) {
      SCOPED_TRACE(ciXing + " " + std::to_string(seed));
      EXPECT_EQ(spells(offer("RecentlyLearned", "t", meanings("跑", ciXing), today, seed)), (Spells{"jump", "walk"}));
    }
  }
}

TEST_F(Distractors, StepsWithoutChoicesAndBrokenTracksGiveNone) {
  word("t", "lamp", "灯");
  word("w1", "desk", "书桌");
  word("w2", "chair", "椅子");
  struct Case {
    const char* strategy;
    std::vector<std::string> steps;
    std::int64_t step;
    std::size_t expected;
    const char* log;
  };
  // "List" offers no choices and gives an empty result without an error. "en2ch" shows that step
  // names are case-sensitive, while both sentence steps do count as choices. An index outside the
  // steps, such as 2 of two or -1, is logged as an error and gives no words.
  const std::vector<Case> cases = {
      {"RecentlyLearned", {"En2Ch", "List"}, 1, 0, nullptr},
      {"ShapeSimilar", {"En2Ch", "List"}, 1, 0, nullptr},
      {"RecentlyLearned", {"en2ch"}, 0, 0, nullptr},
      {"RecentlyLearned", {"ChSentence2En"}, 0, 2, nullptr},
      {"NoSuchStrategy", {"EnSentence2Ch"}, 0, 2, nullptr},
      {"RecentlyLearned", {"En2Ch", "List"}, 2, 0, "Error in LearningWordsDistractorStrategy: "},
      {"RecentlyLearned", {"En2Ch"}, -1, 0, "Error in LearningWordsDistractorStrategy: "},
      {"ShapeSimilar", {"En2Ch"}, 5, 0, "Error in ShapeSimilarDistractorStrategy: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.strategy) + " step " + std::to_string(c.step));
    // Each case must be judged by its own messages, or an earlier error would satisfy or spoil it.
    messages.clear();
    EXPECT_EQ(offer(c.strategy, "t", meanings("灯"), {"w1", "w2"}, 1, c.steps, c.step).size(), c.expected);
    if (c.log) {
      EXPECT_TRUE(logged(c.log));
    } else {
      EXPECT_FALSE(logged("Error in "));
    }
  }
  // The messages are still those of the last case, where the shape strategy failed on step 5. It
  // handed over to the learning-words strategy, which failed on the same index and logged its own
  // error.
  EXPECT_TRUE(logged("Error in LearningWordsDistractorStrategy: ")) << "the shape strategy fell back";
  // An unknown name gets the learning-words strategy and not a null pointer.
  EXPECT_NE(dynamic_cast<LearningWordsDistractorStrategy*>(
                DistractorStrategyFactory::getStrategy("NoSuchStrategy", collaborators(1)).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<ShapeSimilarDistractorStrategy*>(
                DistractorStrategyFactory::getStrategy("ShapeSimilar", collaborators(1)).get()),
            nullptr);
}

TEST_F(Distractors, AWordWhoseMeaningsFailToLoadIsSkippedAndTheOthersCount) {
  word("t", "lamp", "灯");
  addWord("w1", "ghost");  // no meaning anywhere
  word("w2", "desk", "书桌");
  word("w3", "chair", "椅子");
  for (unsigned seed = 0; seed < 10; ++seed) {
    SCOPED_TRACE(seed);
    messages.clear();
    // Today holds exactly two usable words besides ghost, so both must be offered whatever the
    // order in which the candidates are tried.
    EXPECT_EQ(spells(offer("RecentlyLearned", "t", meanings("灯"), {"w1", "w2", "w3"}, seed)),
              (Spells{"chair", "desk"}));
    EXPECT_TRUE(logged("干扰项候选释义加载失败，跳过 ghost: "));
  }
}

TEST_F(Distractors, AnOfferedWordCarriesTheRowFieldsAndMeaningItemsOnly) {
  // groupInfo and the sentence added below are stored but missing from the expected value, so
  // loading them into an option would make the comparison fail.
  db->words().insert(Word{.id = "w1", .americaPronounce = "ˈdesk-us", .britishPronounce = "desk-uk", .groupInfo = "g",
                          .longDesc = "long", .popularity = 42, .pronounce = "desk", .shortDesc = "n. 书桌",
                          .shortDescCn = "书桌", .enDefinition = "a table", .spell = "desk", .createTime = kT,
                          .updateTime = kT});
  db->meaningItems().insert(MeaningItem{.id = "m1", .wordId = "w1", .dictId = "0", .ciXing = "n.", .meaning = "书桌",
                                        .popularity = 1, .popularityPercent = 80, .createTime = kT, .updateTime = kT});
  addSentence("s1", "m1");
  word("t", "lamp", "灯");
  const auto got = offer("RecentlyLearned", "t", meanings("灯"), {"w1"}, 1);
  // The database has a single word besides the target, so one option is returned; the strategy
  // gives what it has and does not treat this as an error.
  ASSERT_EQ(got.size(), 1u);
  WordVo expected{.id = "w1", .spell = "desk", .britishPronounce = "desk-uk", .americaPronounce = "ˈdesk-us",
                  .pronounce = "desk", .popularity = 42, .longDesc = "long", .shortDesc = "n. 书桌",
                  .shortDescCn = "书桌", .enDefinition = "a table"};
  expected.meaningItems = std::vector<MeaningItemVo>{
      MeaningItemVo{.id = "m1", .ciXing = "n.", .meaning = "书桌", .popularityPercent = 80}};
  // Comparing the JSON text covers all serialised fields at once, including one that is filled
  // although it should be absent.
  EXPECT_EQ(got[0].toJson().dump(), expected.toJson().dump());
}

// ---- look-alike words

TEST_F(Distractors, AtEqualDistanceWordsOfTheLearnersBooksComeFirst) {
  word("t", "bat", "蝙蝠");
  word("w1", "cat", "猫");     // distance 1, in no book
  word("w2", "hat", "帽子");   // distance 1, in the base of the learner's book
  word("w3", "mat", "垫子");   // distance 1, in the learner's book
  word("w4", "bait", "诱饵");  // distance 1, being learned
  word("w5", "bot", "机器人"); // distance 1, another learner's word
  word("w6", "rat", "老鼠");   // distance 2 in the table, in the book
  for (auto [id, spell, d] : {std::tuple{"w1", "cat", 1}, {"w2", "hat", 1}, {"w3", "mat", 1}, {"w4", "bait", 1},
                              {"w5", "bot", 1}, {"w6", "rat", 2}}) {
    similar("t", id, spell, d);
  }
  addBook("base");
  // The learner studies "mine" alone, so hat, which is in "base", counts as a book word only if
  // the base of a book is followed.
  addBook("mine", "base");
  addLearningBook("u1", "mine");
  addBookWord("base", "w2");
  addBookWord("mine", "w3");
  addBookWord("mine", "w6");
  addLearningWord("u1", "w4");
  addLearningWord("u2", "w5");
  std::map<std::string, int> seen;
  for (unsigned seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    const auto got = spells(offer("ShapeSimilar", "t", meanings("蝙蝠"), {}, seed));
    ASSERT_EQ(got.size(), 2u);
    for (const auto& s : got) {
      // cat and bot are just as close but belong to no book or learning list of this learner. rat
      // is in the book but at distance 2, so distance is decided before membership.
      EXPECT_TRUE(s == "hat" || s == "mat" || s == "bait") << s;
      ++seen[s];
    }
  }
  // Three words compete for two places, so a fixed order among equals would leave one of them out
  // for every seed.
  EXPECT_EQ(seen.size(), 3u) << "ties are shuffled";
}

TEST_F(Distractors, WithoutSimilarWordsTheAlphabeticalNeighboursAreUsed) {
  word("t", "lamp", "灯");
  word("w1", "lamb", "羊羔");
  word("w2", "lump", "块");
  word("w3", "aardvark", "土豚");
  word("w4", "zebra", "斑马");
  // Stands nearer to lamp in the alphabet than lump does, yet is not expected, so the neighbours
  // are not simply taken in alphabetical order.
  word("w5", "lampoon", "讽刺");
  word("w6", "lamps", "灯（复数）");  // a form of the target
  for (unsigned seed = 0; seed < kSeeds; ++seed) {
    SCOPED_TRACE(seed);
    EXPECT_EQ(spells(offer("ShapeSimilar", "t", meanings("灯"), {}, seed)), (Spells{"lamb", "lump"}));
  }
}

TEST_F(Distractors, TooFewLookAlikesAreFilledFromTheLearnersWordsWithoutRelativesOrSharedMeanings) {
  // The one look-alike, neighbours that all mean what the target means, and the learner's words.
  struct Case {
    const char* name;
    std::string spell;
    std::string meaning;
  };
  // The third candidate is unsuitable because of the look-alike and not because of the target:
  // cats is a form of cat, and kitten shares the key 猫 with it.
  for (const Case& c : {Case{"a form of the look-alike", "cats", "猫咪们"}, Case{"its meaning", "kitten", "小猫；猫"}}) {
    SCOPED_TRACE(c.name);
    // The condition holds for every row. Both cases use the same ids, so the tables have to be
    // empty before each one is built.
    db->words().deleteWhere("1");
    db->meaningItems().deleteWhere("1");
    db->similarWords().deleteWhere("1");
    word("t", "bat", "蝙蝠");
    word("w1", "cat", "猫");
    similar("t", "w1", "cat", 1);
    int n = 0;
    // Eight spellings close to bat, all with the target's own meaning, so the alphabetical
    // neighbours cannot fill the second place.
    for (const char* near : {"bed", "bid", "bud", "box", "big", "bog", "bun", "bus"}) word("n" + std::to_string(n++), near, "蝙蝠");
    word("w2", "bats", "蝙蝠们");  // a form of the target
    word("w3", c.spell, c.meaning);
    word("w5", "dog", "狗");
    word("w6", "tree", "树");
    // The learning-words answer itself may hold nothing suitable (the neighbours fill its pool too).
    int filled = 0;
    for (unsigned seed = 0; seed < kSeeds; ++seed) {
      SCOPED_TRACE(seed);
      const auto got = offer("ShapeSimilar", "t", meanings("蝙蝠"), {"w2", "w3", "w5", "w6"}, seed);
      ASSERT_FALSE(got.empty());
      // The look-alike keeps the first place; a word used for filling up comes after it.
      EXPECT_EQ(got[0].spell, "cat");
      // One option is an accepted outcome for a single seed, so the check of the second word is
      // skipped and the number of filled results is tested after the loop.
      if (got.size() < 2) continue;
      ++filled;
      // bats is a form of the target and w3 clashes with cat, which leaves two of the four words
      // planned for today.
      EXPECT_TRUE(got[1].spell == "dog" || got[1].spell == "tree") << got[1].spell;
    }
    // More than 20 of the 40 seeds must give a second word, otherwise the check inside the loop
    // could pass without having run.
    EXPECT_GT(filled, kSeeds / 2);
  }
}

}  // namespace
}  // namespace vokra
