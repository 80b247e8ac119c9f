// The sentence scores, the English words of a text and the phonetic auto-correction of recognised
// English sentences, over a small phoneme dictionary.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/state/kivo/providers/kivo_notifier.h"
#include "tests/support/loop.h"
#include "tests/support/phoneme_fixture.h"

namespace vokra {
namespace {

// Runs the scores and the correction over the sample dictionary extended with the words of these
// sentences. The fixture holds that dictionary for the length of a test, and the functions under
// test are not handed it as an argument. Its two helpers run the asynchronous calls to their end,
// while the Chinese score and the word splitting return directly.
test::PhonemeEntries sentencePhonemes() {
  auto entries = test::samplePhonemeEntries();
  entries.push_back({"i", {{"AY1"}}});
  entries.push_back({"red", {{"R", "EH1", "D"}}});
  // The second pronunciation equals that of "red", which is what makes the two words sound alike
  // in the tests below.
  entries.push_back({"read", {{"R", "IY1", "D"}, {"R", "EH1", "D"}}});
  entries.push_back({"reads", {{"R", "IY1", "D", "Z"}}});
  entries.push_back({"book", {{"B", "UH1", "K"}}});
  entries.push_back({"like", {{"L", "AY1", "K"}}});
  // The added words stand behind the sample entries, so the list is put back in order of the word.
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return entries;
}

class SentenceMatching : public testing::Test {
 protected:
  int english(const std::string& a, const std::string& b) {
    return test::runUntilComplete(KivoNotifier::getEnglishSentenceMatchScore(a, b));
  }
  std::string corrected(const std::string& a, const std::string& b) {
    return test::runUntilComplete(SentenceScores::phoneticAutoCorrectSentence(a, b));
  }
  test::SamplePhonemeDictionary phonemes{sentencePhonemes()};
};

TEST_F(SentenceMatching, ChineseScoreCoversTheReferenceInOrder) {
  struct Case {
    const char* input;
    const char* target;
    int score;
  } cases[] = {
      {"她很高兴", "他很高兴", 100},               // homophones
      {"今天他很高兴啊", "他很高兴", 100},          // extra words cost nothing
      {"他很，高兴abc123!", "他很高兴。", 100},     // punctuation, letters and digits go
      {"他很", "他很高兴", 50},
      {"兴高很他", "他很高兴", 25},                 // order matters
      {"他玩得很开心", "他玩地很开心", 100},
      {"他很高兴", "", 0},
      {"他很高兴", "hello!", 0},
      {"", "他很高兴", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KivoNotifier::getChineseSentenceMatchScore(c.input, c.target), c.score) << c.input << " / " << c.target;
}

TEST_F(SentenceMatching, EnglishScoreOverWordsAndSounds) {
  EXPECT_EQ(english("the cat", "The cat."), 100);
  EXPECT_EQ(english("the cat", ""), 0);
  EXPECT_EQ(english("the cat", "s ' x"), 0) << "single letters other than a and i are no words";
  EXPECT_EQ(english("give it to somebody", "give it to sb"), 100);
  // A bound and not an exact score, since this value rests on a comparison of sounds.
  EXPECT_GE(english("I read the book", "I red the book"), 90) << "a word that sounds alike counts";
  EXPECT_LT(english("", "I read the book"), 60);
}

TEST_F(SentenceMatching, EnglishWordsOfAText) {
  // Tags vanish, and the apostrophe splits "it's" into "it" and "s". The lone "s" is kept here,
  // although the English score does not count it as a word.
  EXPECT_EQ(SentenceScores::extractEnglishWords("I <b>like</b> it's, 2 cats!"),
            (std::vector<std::string>{"I", "like", "it", "s", "2", "cats"}));
  EXPECT_TRUE(SentenceScores::extractEnglishWords("<b></b> ，。").empty());
}

TEST_F(SentenceMatching, AutoCorrectionTakesTheReferenceSpellingOfWhatSoundsAlike) {
  EXPECT_EQ(corrected("I red the book", "I read the book"), "I read the book");
  // Equality ignores case, and an equal word keeps the case in which it came in.
  EXPECT_EQ(corrected("i READ the book", "I read the book"), "i READ the book") << "equal words: unchanged";
  EXPECT_EQ(corrected("I go the book", "I read the book"), "I go the book") << "two letters are never replaced";
  EXPECT_EQ(corrected("", "I read the book"), "");
  // With no reference there is nothing to take a spelling from, so the input comes back as it was.
  EXPECT_EQ(corrected("I red the book", ""), "I red the book");
}

TEST_F(SentenceMatching, AnotherFormOfTheWordIsKept) {
  // Without this check the test could pass merely because the two words sound too different to be
  // replaced, and would prove nothing about forms of a word.
  ASSERT_GE(test::runUntilComplete(PhonemeUtil::similarity("reads", "read")), 55) << "close enough to replace";
  EXPECT_EQ(corrected("I reads the book", "I read the book"), "I reads the book");
}

}  // namespace
}  // namespace vokra
