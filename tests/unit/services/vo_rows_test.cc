/*
 * Checks conversions between stored records and the view objects handed to callers: a user row to
 * its view and back, sentence and meaning rows to views, and the choice of one pronunciation for a
 * word. The user view mixes copied columns with values from installed callbacks, and the way back
 * reads the app clock. Callbacks, clock offset and sound sources are process-wide state, so a test
 * installs them before converting and they are cleared afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/services/audio/sound_addresses.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_pronounce.h"
#include "app/util/app_clock.h"
#include "app/util/date_time.h"

using namespace vokra;

namespace {

// Leaves maxMasteredWords unset so that the fallback to masteredWordsCount shows, and sets both
// times so that a view without them proves they were not carried over.
User sampleUser() {
  User u;
  u.id = "u1";
  u.userName = "xm";
  u.nickName = "";
  u.password = "opaque";
  u.gameScore = 30;
  u.dakaScore = 12;
  u.learnedDays = 5;
  u.wordsPerDay = 20;
  u.masteredWordsCount = 120;
  u.cowDung = 8;
  u.todayStudyStarted = true;
  u.totalLearningSeconds = 900;
  u.createTime = DateTime::local(2023, 1, 1);
  u.updateTime = DateTime::local(2024, 3, 5);
  return u;
}

class UserVoRows : public ::testing::Test {
 protected:
  // Both settings outlive a test object; without this reset the test that expects no installed
  // callbacks would depend on the run order.
  void TearDown() override {
    installUserVoDerivations({});
    AppClock::setOffsetForTesting({});
  }
};

TEST_F(UserVoRows, FromUserFillsTheDerivedFields) {
  // Starts at -1, which no word count can be, so a level callback that was not called is told
  // apart from one called with 0.
  std::int64_t askedFor = -1;
  installUserVoDerivations({[&](std::int64_t count) {
                              askedFor = count;
                              LevelVo l;
                              l.id = "3";
                              l.minScore = 100;
                              l.maxScore = 199;
                              return l;
                            },
                            [](const User& u) { return u.learnedDays == 5; },
                            [](const User&) { return false; }});
  const auto vo = userVoFromUser(sampleUser());
  // The row has no maximum of its own, so the current count of 120 stands in, and that same number
  // is what the level callback receives.
  EXPECT_EQ(vo.maxMasteredWords, 120);
  EXPECT_EQ(askedFor, 120);
  ASSERT_TRUE(vo.level);
  EXPECT_EQ(vo.level->id, "3");
  // Game score plus daka score: 30 + 12 = 42.
  EXPECT_EQ(vo.totalScore, 42);
  // An empty nickname stays empty; it is not replaced by the user name "xm".
  EXPECT_EQ(vo.displayNickName, "");
  EXPECT_EQ(vo.isTodayLearningStarted, true);
  EXPECT_EQ(vo.isTodayLearningFinished, false);
  EXPECT_EQ(vo.password, "opaque");
  EXPECT_EQ(vo.totalLearningSeconds, 900);
  EXPECT_FALSE(vo.hasDakaToday);
  EXPECT_FALSE(vo.invitedBy);
  EXPECT_FALSE(vo.createTime);
  EXPECT_FALSE(vo.updateTime);

  auto withMax = sampleUser();
  withMax.maxMasteredWords = 150;
  EXPECT_EQ(userVoFromUser(withMax).maxMasteredWords, 150);
}

TEST_F(UserVoRows, WithoutInstalledSourcesTheDerivedFieldsStayAbsent) {
  const auto vo = userVoFromUser(sampleUser());
  EXPECT_FALSE(vo.level);
  // The sample row has todayStudyStarted set to true, yet this field does not pick it up: its
  // value comes from the callback alone.
  EXPECT_FALSE(vo.isTodayLearningStarted);
  EXPECT_FALSE(vo.isTodayLearningFinished);
}

TEST_F(UserVoRows, BackToARowStampsTimesAndRefusesMissingFields) {
  // Only the level callback is given; the other two are empty functions, which the conversion has
  // to tolerate.
  installUserVoDerivations({[](std::int64_t) { return LevelVo{}; }, {}, {}});
  auto vo = userVoFromUser(sampleUser());
  // The sample row leaves these fields unset, and the conversion back throws when a required one
  // is missing, so they are filled in before the successful conversion.
  vo.learningFinished = false;
  vo.inviteAwardTaken = false;
  vo.isSuperAdmin = vo.isAdmin = vo.isInputor = false;
  vo.dakaDayCount = vo.throwDiceChance = vo.continuousDakaDayCount = vo.maxContinuousDakaDayCount = 0;
  vo.invitedBy = std::make_shared<UserVo>(UserVo::withId("u0"));

  // A day ahead, so the stamp cannot be the real clock by chance.
  AppClock::setOffsetForTesting(std::chrono::hours(24));
  // Read before converting, so the stamped times can only be equal or later; the one-minute bound
  // leaves room for a slow run.
  const auto expectedNow = AppClock::now();
  vo.todayStudyStarted.reset();
  const User row = userVo2User(vo);
  EXPECT_GE(row.createTime.microsecondsSinceEpoch(), expectedNow.microsecondsSinceEpoch());
  EXPECT_LT(row.createTime.difference(expectedNow), std::chrono::minutes(1));
  EXPECT_GE(row.updateTime.microsecondsSinceEpoch(), expectedNow.microsecondsSinceEpoch());
  EXPECT_FALSE(row.todayStudyStarted);
  // The inviter is an object in the view but only an id in the row.
  EXPECT_EQ(row.invitedById, "u0");
  // The view holds 900 seconds here, but the conversion back does not write them to the row.
  EXPECT_FALSE(row.totalLearningSeconds);
  EXPECT_EQ(row.password, "opaque");
  EXPECT_EQ(row.maxMasteredWords, 120);

  // The current time is used only when the view has no creation time; one that is present is kept.
  vo.createTime = DateTime::local(2020, 2, 2);
  EXPECT_EQ(userVo2User(vo).createTime, DateTime::local(2020, 2, 2));

  const std::vector<std::pair<const char*, std::function<void(UserVo&)>>> missing = {
      {"id", [](UserVo& v) { v.id.reset(); }},
      {"userName", [](UserVo& v) { v.userName.reset(); }},
      {"wordsPerDay", [](UserVo& v) { v.wordsPerDay.reset(); }},
      {"learningFinished", [](UserVo& v) { v.learningFinished.reset(); }},
      {"maxContinuousDakaDayCount", [](UserVo& v) { v.maxContinuousDakaDayCount.reset(); }},
  };
  for (const auto& [field, drop] : missing) {
    SCOPED_TRACE(field);
    // A fresh copy for each entry, so exactly one field is missing and the message can name only
    // that one.
    auto broken = vo;
    drop(broken);
    try {
      userVo2User(broken);
      ADD_FAILURE() << "must fail";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("userVo2User: ") + field + " is missing");
    }
  }
}

TEST(VoFromEntities, SentenceKindAuthorAndFallback) {
  Sentence row;
  row.id = "s1";
  row.english = "An apple.";
  // An empty type becomes "tts", while "human" below passes through unchanged.
  row.theType = "";
  row.authorId = "u7";
  row.handCount = 3;
  auto vo = sentenceVoFromEntity(row);
  EXPECT_EQ(vo.theType, "tts");
  EXPECT_FALSE(vo.fallback);
  // The author view is built from the id alone, so its other fields, such as the user name, stay
  // unset.
  EXPECT_EQ(vo.author.id, "u7");
  EXPECT_FALSE(vo.author.userName);
  EXPECT_FALSE(vo.voted);
  EXPECT_EQ(vo.handCount, 3);
  row.theType = "human";
  vo = sentenceVoFromEntity(row, true);
  EXPECT_EQ(vo.theType, "human");
  EXPECT_TRUE(vo.fallback);

  MeaningItem item;
  item.id = "m1";
  item.ciXing = "n.";
  item.meaning = "苹果";
  item.popularityPercent = 70;
  const auto m = meaningItemVoFromEntity(item);
  EXPECT_EQ(m.id, "m1");
  EXPECT_EQ(m.popularityPercent, 70);
  EXPECT_FALSE(m.sentences);
  EXPECT_FALSE(m.dict);
}

TEST(VoFromEntities, MergedPronounceFollowsTheAccent) {
  struct Case {
    const char* accent;
    std::optional<std::string> british, america, generic;
    const char* expected;
  };
  // The preferred accent wins if it is present and not empty, then the generic form, then the
  // other accent. With "uk", an empty British form yields "gen" although an American one exists;
  // with "us", empty American and generic forms yield "brit".
  const std::vector<Case> cases = {
      {"uk", "", "əˈmer", "gen", "gen"},
      {"uk", "brit", "əˈmer", "gen", "brit"},
      {"uk", std::nullopt, "əˈmer", std::nullopt, "əˈmer"},
      {"us", "brit", "", "", "brit"},
      {"us", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.accent) + " " + c.expected);
    const std::string accent = c.accent;
    // The accent is captured by value because the source stays installed after this iteration's
    // local string is gone.
    SoundAddresses::installSources({[] { return std::string(); }, [accent] { return std::optional<std::string>(accent); }});
    WordVo w;
    w.britishPronounce = c.british;
    w.americaPronounce = c.america;
    w.pronounce = c.generic;
    EXPECT_EQ(wordDefaultPronounce(w), c.expected);
  }
  SoundAddresses::installSources({});
}

}  // namespace
