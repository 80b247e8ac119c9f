// The pet's lines and the choice of the next one, on an injected clock.

#include <gtest/gtest.h>

#include <set>

#include "app/services/progression/pet_speech.h"

namespace vokra {
namespace {

// Written out by hand because an enum cannot be iterated; a new mood is covered by the loops below
// once it is added here.
constexpr PetMood kAllPetMoods[] = {PetMood::sleepy, PetMood::happy, PetMood::excited, PetMood::sad};

TEST(PetSpeechTest, TheClockPicksAndThePreviousLineIsSkipped) {
  // The expected index is the clock modulo the list size, moved on by one when it equals the
  // previous index. The sad list has 6 lines: 2 % 6 is 2, which was just said, so 3 comes; 14 % 6
  // is 2 and stands when there is no previous line. For the 5 excited lines, -3 has to become 2,
  // not a negative remainder.
  EXPECT_EQ(PetSpeech::pick(PetMood::sad, 2, [] { return std::int64_t{2}; }),
            (std::pair<int, std::string>{3, "你回来了，我终于能重新吃果果啦。"}));
  EXPECT_EQ(PetSpeech::pick(PetMood::sad, 1, [] { return std::int64_t{2}; }).first, 2);
  EXPECT_EQ(PetSpeech::pick(PetMood::sad, std::nullopt, [] { return std::int64_t{14}; }).first, 2);
  // The last line wraps to the first.
  EXPECT_EQ(PetSpeech::pick(PetMood::happy, 4, [] { return std::int64_t{9}; }),
            (std::pair<int, std::string>{0, "小主人真棒，今天饿不着了。"}));
  // A clock before the epoch still gives an index of the list.
  EXPECT_EQ(PetSpeech::pick(PetMood::excited, std::nullopt, [] { return std::int64_t{-3}; }).first, 2);
}

TEST(PetSpeechTest, NoLineComesTwiceInARowAndEveryLineComes) {
  for (PetMood mood : kAllPetMoods) {
    SCOPED_TRACE(static_cast<int>(mood));
    const auto& lines = PetSpeech::lines(mood);
    std::optional<int> previous;
    std::set<int> seen;
    for (std::int64_t t = 1'700'000'000'000'000; t < 1'700'000'000'001'000; ++t) {
      const auto [i, line] = PetSpeech::pick(mood, previous, [t] { return t; });
      // The range is asserted first, since lines[i] below is not bounds-checked.
      ASSERT_GE(i, 0);
      ASSERT_LT(i, static_cast<int>(lines.size()));
      ASSERT_EQ(line, lines[i]);
      if (previous) ASSERT_NE(i, *previous) << t;
      previous = i;
      seen.insert(i);
    }
    EXPECT_EQ(seen.size(), lines.size());
  }
}

TEST(PetSpeechTest, ShortListsAndTheDefaultClock) {
  // An empty list has no size to divide by, so the intro line comes back with index 0. With one
  // line the no-repeat rule gives way: 0 was the previous index and is returned again.
  EXPECT_EQ(PetSpeech::pickFrom({}, 0, 7), (std::pair<int, std::string>{0, kPetIntroLine}));
  EXPECT_EQ(PetSpeech::pickFrom({"只有一句"}, 0, 7), (std::pair<int, std::string>{0, "只有一句"}));
  // The real clock decides here, so only the agreement of index and line can be checked.
  const auto [i, line] = PetSpeech::pick(PetMood::sleepy, std::nullopt);
  EXPECT_EQ(line, PetSpeech::lines(PetMood::sleepy).at(i));
}

TEST(PetSpeechTest, TheLinesAreTheBooksOwn) {
  EXPECT_EQ(PetSpeech::lines(PetMood::sleepy).size(), 5u);
  EXPECT_EQ(PetSpeech::lines(PetMood::happy).size(), 5u);
  EXPECT_EQ(PetSpeech::lines(PetMood::excited).size(), 5u);
  EXPECT_EQ(PetSpeech::lines(PetMood::sad).size(), 6u);
  // The space after the question mark belongs to the stored line.
  EXPECT_EQ(PetSpeech::lines(PetMood::sleepy).back(), "小主人，什么时候开饭呢？ ");
  EXPECT_EQ(PetSpeech::lines(PetMood::happy)[2], "你负责学，我负责吃，我们强强联手, 哈哈。");
  EXPECT_EQ(PetSpeech::lines(PetMood::excited)[1], "吃掉一颗，剩一颗过夜——明天醒来又是一颗。");
  EXPECT_EQ(PetSpeech::lines(PetMood::sad).back(), "我委屈，不是因为吃菜叶，是因为小主人好像把我忘了。");
}

TEST(PetSpeechTest, TodaysPlanSpeaksFromTheInstalledBook) {
  PetSpeech::install();
  ASSERT_TRUE(installedPetLines());
  for (PetMood mood : kAllPetMoods) {
    const auto [i, line] = installedPetLines()(mood, std::nullopt);
    EXPECT_EQ(line, PetSpeech::lines(mood).at(i));
  }
  // The installed hook outlives this test, so an empty one is put back for the tests that follow
  // in the same process.
  installPetLines({});
}

}  // namespace
}  // namespace vokra
