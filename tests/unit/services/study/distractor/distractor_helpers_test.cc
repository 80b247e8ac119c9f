// The distractor choice's pure helpers: meaning keys and shared meanings, the part-of-speech match on
// a short description, and which steps offer choices.

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "app/services/study/distractor/distractor_strategy.h"
#include "app/services/study/distractor/learning_words_distractor_strategy.h"

namespace vokra {

// The part-of-speech match alone.
struct LearningWordsDistractorProbe {
  // The probe stands outside the unnamed namespace, where a class in vokra can name it as a
  // friend, and hands its arguments on unchanged.
  static bool hasPartOfSpeech(const std::optional<std::string>& shortDesc, const std::string& partOfSpeech) {
    return LearningWordsDistractorStrategy::_hasPartOfSpeech(shortDesc, partOfSpeech);
  }
};

namespace {

using namespace distractor_detail;
using Keys = std::set<std::string>;

// The list is taken by value so that each string can be moved out of it. An absent meaning stays
// absent and does not turn into an empty string.
std::vector<MeaningItemVo> items(std::vector<std::optional<std::string>> meanings) {
  std::vector<MeaningItemVo> out;
  for (auto& m : meanings) out.push_back(MeaningItemVo{.meaning = std::move(m)});
  return out;
}

TEST(DistractorMeaningKeys, SplitOnSeparatorsLowerCasedWithoutSpaceOrPunctuation) {
  struct Case {
    const char* name;
    std::vector<std::optional<std::string>> meanings;
    Keys expected;
  };
  // Separators split a meaning first; white space and other punctuation are then dropped without
  // splitting. So "[计] a.b?" becomes the single key 计ab, and the colon in the English case joins
  // its two halves. A piece with nothing left, such as "（）", gives no key; an empty key would make
  // unrelated lists appear to share a meaning.
  const std::vector<Case> cases = {
      {"every separator", {"苹果；水果;梨,桃，李、杏/枣"}, {"苹果", "水果", "梨", "桃", "李", "杏", "枣"}},
      {"white space runs anywhere", {"  水 果 \t", "大\u3000苹果"}, {"水果", "大苹果"}},
      {"punctuation and brackets", {"（植物）果实。", "【口】好！", "“引号”‘单’", "[计] a.b?"}, {"植物果实", "口好", "引号单", "计ab"}},
      {"lower-cased English", {"The Apple: A Fruit"}, {"theappleafruit"}},
      {"empty pieces and absent meanings", {std::nullopt, "", "；；", "（）"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(_meaningKeys(items(c.meanings)), c.expected);
  }
}

TEST(DistractorMeaningKeys, ListsShareAMeaningWhenAKeyIsCommon) {
  EXPECT_TRUE(_sharesMeaning(items({"苹果；水果"}), items({"水果"})));
  // Both sides are reduced to keys before they are compared: "水果。" and " 水 果" each become 水果.
  EXPECT_TRUE(_sharesMeaning(items({"红色", "（新鲜的）；水果。"}), items({"梨", " 水 果"})));
  EXPECT_FALSE(_sharesMeaning(items({"（新鲜）水果"}), items({"水果"}))) << "a bracket's words stay in the key";
  // Keys must be equal as a whole, so 水果 does not match the longer 水果店 that begins with it.
  EXPECT_FALSE(_sharesMeaning(items({"苹果；水果"}), items({"水果店"})));
  EXPECT_FALSE(_sharesMeaning(items({}), items({"水果"})));
}

TEST(DistractorPartOfSpeech, HeadOrInnerMarkerOfTheShortDescription) {
  struct Case {
    std::optional<std::string> shortDesc;
    std::string pos;
    bool expected;
  };
  // The marker is compared without regard to case, and its full stop may be left out of the wanted
  // part of speech. It has to match as a whole word: "num." is not "n.", "vt." is not "v.", and
  // the "v." at the end of "adv." does not count. An empty part of speech or an absent description
  // matches nothing.
  const std::vector<Case> cases = {
      {"n. 苹果", "n.", true},
      {"n. 苹果", "n", true},
      {"N. 苹果", "n.", true},
      {"adj. 红的 n. 红色", "N.", true},
      {"num. 数", "n.", false},
      {"vt. 跑", "v.", false},
      {"adv.快地", "v.", false},
      {"n. 苹果", "", false},
      {std::nullopt, "n.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortDesc.value_or("<none>") + " / " + c.pos);
    EXPECT_EQ(LearningWordsDistractorProbe::hasPartOfSpeech(c.shortDesc, c.pos), c.expected);
  }
}

TEST(DistractorSteps, OnlyAnswerableStepsOfferChoicesAndTheIndexMustLieInTheTrack) {
  // Step names are case-sensitive: "En2Ch" offers choices, "en2ch" does not.
  const std::vector<std::string> track = {"En2Ch", "Ch2En", "EnSentence2Ch", "ChSentence2En", "List", "en2ch", "Speak"};
  const std::vector<bool> expected = {true, true, true, true, false, false, false};
  for (std::size_t i = 0; i < track.size(); ++i) {
    SCOPED_TRACE(track[i]);
    EXPECT_EQ(isAnswerableStep(track, static_cast<std::int64_t>(i)), expected[i]);
  }
  // The track has 7 steps, so 6 is the last valid index. An empty track rejects even 0.
  EXPECT_THROW(isAnswerableStep(track, 7), std::out_of_range);
  EXPECT_THROW(isAnswerableStep(track, -1), std::out_of_range);
  EXPECT_THROW(isAnswerableStep({}, 0), std::out_of_range);
}

}  // namespace
}  // namespace vokra
