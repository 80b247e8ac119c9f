// The sound files' addresses by accent and spelling, and the phonetic a word shows.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/api/config.h"
#include "app/services/audio/sound_addresses.h"
#include "app/services/word/word_pronounce.h"
#include "app/util/date_time.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

// Installs sound base address and accent preference for one test.
class SoundAddressesTest : public testing::Test {
 protected:
  void SetUp() override { install(std::nullopt); }
  // The sources are static and would outlast this test, so empty ones are put back for the next.
  void TearDown() override { SoundAddresses::installSources({}); }
  void install(std::optional<std::string> accent) {
    // The accent is captured by copy, as the parameter is gone by the time a sound address is
    // asked for.
    SoundAddresses::installSources({[] { return std::string("https://snd.example/"); }, [accent] { return accent; }});
  }
};

TEST(SoundAddressesNames, UniformSpellAndSoundFileNames) {
  struct Case {
    const char* spell;
    const char* file;
  };
  // The folder is the first letter when that is a to z, else other, which takes digits and
  // accented letters. The name is lower-cased, beyond ASCII too, white space shrinks to single
  // spaces, and signs such as ? and | vanish without leaving a gap.
  const Case cases[] = {
      {"Ice-cream?", "i/ice-cream"},
      {"3D", "other/3d"},
      {"écrit", "other/écrit"},
      {"Élan", "other/élan"},
      {"  New\tYork \n City ", "n/new york city"},
      {"a|b<c>d:e#f!g/h\\i", "a/abcdefghi"},
      {"", "other/"},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundAddresses::getFileNameOfWordSound(c.spell), c.file) << c.spell;
  EXPECT_EQ(SoundAddresses::replaceDoubleSpace("a     b  c"), "a b c");
  EXPECT_EQ(SoundAddresses::uniformString("\t a \r\n\r\n b  "), "a b");
}

TEST_F(SoundAddressesTest, WordSoundUrlByAccent) {
  EXPECT_EQ(SoundAddresses::getWordSoundUrl("apple", "uk"), "https://snd.example/a/apple_uk.mp3");
  EXPECT_EQ(SoundAddresses::getWordSoundUrl("apple", "us"), "https://snd.example/a/apple.mp3");
  EXPECT_EQ(SoundAddresses::getWordSoundUrl("apple"), "https://snd.example/a/apple.mp3");  // no preference: us
  install("uk");
  EXPECT_EQ(SoundAddresses::getWordSoundUrl("Apple"), "https://snd.example/a/apple_uk.mp3");
  EXPECT_EQ(SoundAddresses::getWordSoundUrl("apple", "us"), "https://snd.example/a/apple.mp3");  // given wins

  struct Word {
    std::optional<DateTime> updateTime;
  };
  const Word updated{DateTime::fromMillisecondsSinceEpoch(1'700'000'000'000)};
  // The update time in milliseconds becomes the v parameter, so a changed sound gets a new address
  // that an old cached copy does not match; without a time nothing is added.
  EXPECT_EQ(SoundAddresses::getWordSoundUrl("apple", std::string("us"), &updated),
            "https://snd.example/a/apple.mp3?v=1700000000000");
  const Word never{};
  EXPECT_EQ(SoundAddresses::getWordSoundUrl("apple", std::string("us"), &never), "https://snd.example/a/apple.mp3");
}

TEST_F(SoundAddressesTest, FallbacksAndOtherSounds) {
  // The fallbacks are the two names the main address did not use: the plain name is the main one
  // for us, so _us and _uk remain; for uk, the plain name and _us.
  EXPECT_EQ(SoundAddresses::getWordSoundFallbackUrls("apple"),
            (std::vector<std::string>{"https://snd.example/a/apple_us.mp3", "https://snd.example/a/apple_uk.mp3"}));
  install("uk");
  EXPECT_EQ(SoundAddresses::getWordSoundFallbackUrls("apple"),
            (std::vector<std::string>{"https://snd.example/a/apple.mp3", "https://snd.example/a/apple_us.mp3"}));
  EXPECT_EQ(SoundAddresses::getSentenceSoundUrl("s1"), "https://snd.example/sentence/s1.mp3");
  EXPECT_EQ(SoundAddresses::getAiStoryCnSoundUrl("7"), "https://snd.example/ai_story/7_cn.mp3");
  EXPECT_EQ(SoundAddresses::getAiStoryEnSoundUrl("7"), "https://snd.example/ai_story/7_en.mp3");
}

TEST(SoundAddressesUnwired, TheActiveProfileGivesTheBaseAddress) {
  // With empty sources the base address must come from Config.
  SoundAddresses::installSources({});
  const std::string url = SoundAddresses::getWordSoundUrl("apple", "us");
  // rfind with position 0 finds a match only at the start, so this is a prefix test.
  EXPECT_EQ(url.rfind(Config::soundBaseUrl(), 0), 0u) << url;
  EXPECT_NE(url.find("apple"), std::string::npos);
}

TEST_F(SoundAddressesTest, PhoneticChoice) {
  struct Word {
    std::optional<std::string> americaPronounce, pronounce, britishPronounce;
  };
  struct Case {
    std::optional<std::string> accent;
    Word word;
    WordPronounce expected;
  };
  // The order is the wanted accent, then pronounce, then the other accent, and the last flag is
  // true just when that other accent is used. With us and only ɑpl present, the result is ɑpl,
  // marked 英 and true. With nothing present, the wanted accent's mark stays and the flag is false.
  const Case cases[] = {
      {std::nullopt, {"æpl", "ap", "ɑpl"}, {"æpl", "美", false}},
      {"us", {"", "ap", "ɑpl"}, {"ap", "", false}},
      {"us", {std::nullopt, std::nullopt, "ɑpl"}, {"ɑpl", "英", true}},
      {"us", {}, {"", "美", false}},
      {"uk", {"æpl", "ap", "ɑpl"}, {"ɑpl", "英", false}},
      {"uk", {"æpl", "ap", ""}, {"ap", "", false}},
      {"uk", {"æpl", std::nullopt, std::nullopt}, {"æpl", "美", true}},
      {"uk", {}, {"", "英", false}},
  };
  for (const auto& c : cases) {
    install(c.accent);
    EXPECT_EQ(wordPronounceWithAccent(c.word), c.expected) << c.accent.value_or("-");
    EXPECT_EQ(wordDefaultPronounce(c.word), c.expected.phonetic);
  }
}

}  // namespace
}  // namespace vokra
