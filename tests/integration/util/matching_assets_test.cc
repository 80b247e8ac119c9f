#include <gtest/gtest.h>

#include "app/util/files.h"
#include "app/util/logger.h"
#include "app/util/phoneme/phoneme_dictionary.h"
#include "app/util/pinyin/pinyin.h"
#include "app/util/pinyin/pinyin_readings.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using Readings = std::vector<std::string>;

TEST(MatchingAssets, PhonemeDictionaryFromTheCmuDictionary) {
  const std::string bytes = files::readFile(test::bundledAsset("cmudict.pho"));
  ASSERT_EQ(bytes.substr(0, 4), "PHO1");
  const PhonemeAsset asset = PhonemeAsset::fromBytes(bytes);
  EXPECT_GT(asset.wordCount(), 100000u);
  for (std::uint32_t i = 1; i < asset.wordCount(); ++i)
    ASSERT_LT(asset.headword(i - 1), asset.headword(i)) << "headwords sorted and unique at " << i;

  test::FakeScheduler scheduler;
  Logger log(false);
  PhonemeDictionary dictionary(PhonemeDictionary::fileLoader(test::bundledAsset("cmudict.pho")), scheduler, log);
  ASSERT_TRUE(test::runUntilComplete(dictionary.ensureReady()));
  const std::vector<PhonemeVariant> apple{{"AE1", "P", "AH0", "L"}};
  EXPECT_EQ(test::runUntilComplete(dictionary.lookup("apple")), apple);
  EXPECT_EQ(test::runUntilComplete(dictionary.lookup("apple (fruit)")), apple);
  const auto record = test::runUntilComplete(dictionary.lookup("record"));
  ASSERT_EQ(record.size(), 2u) << "the noun and the verb";
  EXPECT_EQ(record[0], (PhonemeVariant{"R", "EH1", "K", "ER0", "D"}));
  EXPECT_EQ(record[1], (PhonemeVariant{"R", "AH0", "K", "AO1", "R", "D"}));
  EXPECT_EQ(test::runUntilComplete(dictionary.lookup("Afrocentric")).size(), 1u) << "capitalised source headwords";
  EXPECT_FALSE(test::runUntilComplete(dictionary.lookup("the cat sat on the")).empty());
  EXPECT_TRUE(test::runUntilComplete(dictionary.lookup("the cat sat on the mat")).empty()) << "6 words give none";
}

TEST(MatchingAssets, PinyinReadingsFromUnihan) {
  test::useBundledPinyinReadings();
  struct Case {
    const char* character;
    Readings readings;
  };
  const Case cases[] = {
      {"工", {"gong1"}},
      {"资", {"zi1"}},
      {"公", {"gong1"}},
      {"司", {"si1"}},        // not the archaic ci2
      {"是", {"shi4"}},       // not the archaic ti2
      {"知", {"zhi1"}},
      {"子", {"zi5", "zi3"}},  // neutral tone from kMandarin, then the dictionaries' zi3
      {"绿", {"lv4", "lu4"}},  // ü as v
      {"了", {"le5", "liao3", "liao4"}},
      {"枝", {"zhi1"}},
      {"嗯", {"en1"}},         // read as 恩
      {"儿", {"er2"}},         // read as 而
      {"哟", {"yo1", "yao1", "you1"}},
      {"唷", {"yo1", "yao1", "you1"}},
      {"呣", {"m2", "m4"}},    // tone marks on consonants
      {"一", {"yi1", "yi2", "yi4"}},  // the dictionary's sandhi readings after kMandarin
      {"龥", {"yu4"}},         // U+9FA5, the end of the matched range
      {"a", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.character);
    EXPECT_EQ(hanziToPinyin(c.character), c.readings);
  }
  // Every character of the matched range has readings, except ten unit characters (兙 decagram,
  // 嗧 gallon …) for which the source gives no Mandarin reading.
  int without = 0;
  for (char32_t c = 0x4E00; c <= 0x9FA5; ++c) without += PinyinReadings::current().of(c).empty() ? 1 : 0;
  EXPECT_EQ(without, 10);
}

}  // namespace
}  // namespace vokra
