// The session history without a screen: looking back and returning, snapshots of the answer area,
// the remembered last word with its choice layout, and resuming after a restart.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/tables/catalogue.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/words.h"
#include "app/services/prefs.h"
#include "app/util/date_utils.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/integration/state/kivo/kivo_test_access.h"

namespace vokra {
namespace {

using test::KivoFixture;

// Adds what history tests need: accepting a word and moving on, reading and planting stored JSON,
// and restarting at another time while preferences and database keep their contents.
class KivoHistory : public KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    // Changed after the base SetUp and before any session exists. With the step override, these
    // tests need no step configuration rows.
    config.autoPlayWord = false;
    stepOverride = ThreeGroupConfig{.check = "En2Ch", .correct = {"EnSentence2Ch"}, .wrong = {"En2Ch"}};
  }
  // Accepts the word on screen with `rating` and moves on.
  void moveOn(KivoNotifier& n, FsrsRating rating = FsrsRating::good) {
    // The same rating goes to both calls: the first accepts the answer, the second takes it along
    // as the reason for leaving the word. ASSERT_TRUE in a helper returns from the helper only, so
    // the test itself runs on after a failure.
    n.acceptAnswer(rating);
    ASSERT_TRUE(drive(n.getNextWord(true, {.fsrsRating = rating})));
  }
  // Advancing by zero lets work that is already due run while the time stands still. Used after a
  // look back, before the state is read.
  void settle() { clockScheduler->advance(0); }
  std::string spelling(const KivoNotifier& n) const { return n.state().word ? n.state().word->spell : ""; }
  std::optional<nlohmann::json> stored(const char* key) const {
    // A missing key gives nullopt, which tests use to see that an item was removed. Text that
    // isn't JSON makes parse throw and fails the test.
    const auto text = Prefs::read<std::string>(key);
    if (!text) return std::nullopt;
    return nlohmann::json::parse(*text);
  }
  // The start of the day as text, the form in which the stored items carry it: with the fixture's
  // clock at 10:00 on 15 December this is 03:00 that day.
  std::string today() const { return DateUtils::businessDayStart(AppClock::now()).toIso8601String(); }
  // A stored last word as an earlier session would have left it: pear, today, with the given
  // learner and answer-area state. Cases vary just those two, so a refusal can be traced to one of
  // them.
  nlohmann::json lastItem(const std::string& userId, nlohmann::json state) const {
    return {{"userId", userId},
            {"businessDay", today()},
            {"wordResult", nlohmann::json::parse(wordResult("pear").toJson().dump())},
            {"state", std::move(state)}};
  }
  // The value is readable at once; the file write runs on.
  void write(const char* key, const nlohmann::json& value) {
    engine::startTask(Prefs::write(key, value.dump()), [](std::exception_ptr) {});
  }
  // Ends the session and moves the clock (the session holds the old one until it goes).
  void restartAt(const DateTime& t) {
    // Preferences and database are left alone, so the next loaded() finds whatever this session
    // stored.
    close();
    notifier.reset();
    provider.reset();
    pinNow(t);
  }
};

TEST_F(KivoHistory, BackTwiceAndForwardTwiceReturnsToTheLiveWordAsLeft) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear")), ok(wordResult("plum"))});
  moveOn(n);
  moveOn(n);
  ASSERT_EQ(spelling(n), "plum");
  // Leaves the live word half answered, with typed text and one hint, to have something to lose
  // while looking back.
  n.updateMeaningTextWithoutCheck("李");
  n.giveALittleHint();
  // Apple and pear; the live plum is not an entry. Index 0 is the oldest entry, and -1 stands for
  // the live word.
  ASSERT_EQ(n.state().history.size(), 2u);

  drive(n.goToPreviousWord());
  settle();
  EXPECT_EQ(spelling(n), "pear");
  EXPECT_EQ(n.state().historyIndex, 1);
  drive(n.goToPreviousWord());
  settle();
  EXPECT_EQ(spelling(n), "apple");
  EXPECT_EQ(n.state().historyIndex, 0);
  // A third step back from index 0 has nowhere to go and must leave apple in place.
  drive(n.goToPreviousWord());
  settle();
  EXPECT_EQ(spelling(n), "apple") << "the oldest entry is the end";

  // During a look back getNextWord walks through the entries: from 0 to 1, then from 1 to the live
  // word at -1.
  EXPECT_TRUE(drive(n.getNextWord(true)));
  EXPECT_EQ(spelling(n), "pear");
  EXPECT_TRUE(drive(n.getNextWord(true)));
  EXPECT_EQ(spelling(n), "plum");
  EXPECT_EQ(n.state().historyIndex, -1);
  EXPECT_EQ(n.meaningController().text(), "李");
  EXPECT_EQ(n.state().hintTapCount, 1);
  // Three calls are the first load and the two moves on; five steps through the history add none.
  EXPECT_EQ(source.calls.size(), 3u) << "looking back never asks the step engine";
}

TEST_F(KivoHistory, ExitReviewModeShowsTheLiveWord) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear"))});
  // Two calls that must change nothing: leaving a review that isn't running, then looking back
  // while the history is empty.
  drive(n.exitReviewMode());
  EXPECT_EQ(spelling(n), "apple") << "nothing while the live word is shown";
  drive(n.goToPreviousWord());
  EXPECT_EQ(spelling(n), "apple") << "and nothing without history";
  moveOn(n);
  drive(n.goToPreviousWord());
  settle();
  ASSERT_EQ(spelling(n), "apple");
  EXPECT_TRUE(n.isReviewMode());
  drive(n.exitReviewMode());
  EXPECT_EQ(spelling(n), "pear");
  EXPECT_FALSE(n.isReviewMode());
}

TEST_F(KivoHistory, MasteringALookedAtWordRemovesItsEntries) {
  // Apple comes twice so that mastering it has two entries to remove, one of them not on screen.
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear")), ok(wordResult("apple")),
                    ok(wordResult("plum"))});
  moveOn(n);
  moveOn(n);
  moveOn(n);
  ASSERT_EQ(n.state().history.size(), 3u);  // apple, pear, apple
  // From the live plum through index 2 (apple) and 1 (pear) to 0 (apple).
  drive(n.goToPreviousWord());
  settle();
  drive(n.goToPreviousWord());
  settle();
  drive(n.goToPreviousWord());
  settle();
  ASSERT_EQ(n.state().historyIndex, 0);
  // Mastering at index 0 takes out entries 0 and 2. [apple, pear, apple] becomes [pear], so index
  // 0 now means pear and the look back continues there without the index moving.
  n.updateIsWordMastered();
  EXPECT_TRUE(drive(n.getNextWord(true)));
  EXPECT_EQ(source.mastered, (std::vector<std::string>{"w-apple"}));
  ASSERT_EQ(n.state().history.size(), 1u);
  EXPECT_EQ(n.state().history[0].result->learningWord->word.spell, "pear");
  EXPECT_EQ(n.state().historyIndex, 0);
  EXPECT_EQ(spelling(n), "pear") << "the look back goes on at the entry that followed";
  // The last word accepted was apple, so the stored item has to change as well; otherwise a
  // restart would bring back a word just mastered.
  EXPECT_EQ(stored(KivoNotifier::kLastWordHistoryItemKey)->at("wordResult").at("learningWord").at("word").at("spell"),
            "pear");
}

TEST_F(KivoHistory, AgainRemovesTheLastWordItem) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear")), ok(wordResult("plum"))});
  moveOn(n);
  // Proves that the item existed, so its absence below is a removal and not a write that didn't
  // happen.
  ASSERT_TRUE(stored(KivoNotifier::kLastWordHistoryItemKey));
  moveOn(n, FsrsRating::again);
  EXPECT_FALSE(stored(KivoNotifier::kLastWordHistoryItemKey));
  // The answer-area snapshot of the word graded again is gone too, not just the stored item.
  EXPECT_EQ(n.state().wordUIStates.count("w-pear"), 0u);
}

TEST_F(KivoHistory, TheStoredItemNamesTheChoicesByTheirPlace) {
  auto& n = loaded({ok(wordResult("apple", 0, true, {"pear", "plum"})), ok(wordResult("plum"))});
  auto none = std::make_shared<WordVo>();
  none->spell = WordVo::kNoneRight;
  // Refers into the current result; the choices are copied out of it before setState replaces the
  // state.
  const auto& others = *n.state().currentGetWordResult->otherWords;
  // Sets the choice layout by hand: the word itself, its two companions in order, and the "none
  // right" entry last.
  n.setState(n.state().copyWith({.lastFsrsRating = FsrsRating::hard,
                                 .words = WordVoList{n.state().word, std::make_shared<WordVo>(others[0]),
                                                     std::make_shared<WordVo>(others[1]), none}}));
  moveOn(n);
  const auto item = stored(KivoNotifier::kLastWordHistoryItemKey);
  ASSERT_TRUE(item);
  // 0 is the word, 1 and 2 are its companions in the order of otherWords, and 3 is the "none
  // right" choice. Places are enough to rebuild the layout, since the word result is stored beside
  // them.
  EXPECT_EQ(item->at("state").at("wordsIndices"), nlohmann::json({0, 1, 2, 3}));
  // 1 is the hard set above, although moveOn passes good: the item takes the rating from the
  // session state.
  EXPECT_EQ(item->at("state").at("lastFsrsRating"), 1);
  EXPECT_EQ(item->at("state").at("answerMode"), "write");
  EXPECT_EQ(item->at("userId"), "u1");
  EXPECT_EQ(item->at("businessDay"), today());
}

TEST_F(KivoHistory, RestoredLastWord) {
  struct Case {
    std::string name;
    std::string userId;
    nlohmann::json state;
    bool restored;
    // Not looked at in rows where nothing is restored.
    AnswerMode mode;
  } cases[] = {
      {"legacy tab 1", "u1", {{"tabIndex", 1}, {"lastFsrsRating", 2}}, true, AnswerMode::choose},
      {"legacy tab 0", "u1", {{"tabIndex", 0}}, true, AnswerMode::speak},
      {"no mode", "u1", nlohmann::json::object(), true, AnswerMode::speak},
      {"named mode", "u1", {{"answerMode", "write"}, {"tabIndex", 1}}, true, AnswerMode::write},
      {"another learner", "u2", {{"answerMode", "write"}}, false, AnswerMode::write},
      {"grade out of range", "u1", {{"lastFsrsRating", 4}}, false, AnswerMode::write},
  };
  // An older item has a tab index instead of a mode: 1 means choose, 0 means speak, and neither
  // gives speak. A named mode wins, so "write" with tabIndex 1 stays write. Grades run from 0 to
  // 3, and a 4 rejects the whole item, not just the grade.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Overwrites the item of the previous round, and each round opens a new session to read it.
    write(KivoNotifier::kLastWordHistoryItemKey, lastItem(c.userId, c.state));
    auto& n = loaded({ok(wordResult("apple"))});
    ASSERT_EQ(n.state().history.size(), c.restored ? 1u : 0u);
    if (c.restored) {
      const auto& entry = n.state().history[0];
      EXPECT_EQ(entry.result->learningWord->word.spell, "pear");
      ASSERT_TRUE(entry.uiState);
      EXPECT_EQ(entry.uiState->answerMode, c.mode);
      // None of the cases stores a step index, and it must stay unset rather than turn into step
      // 0.
      EXPECT_FALSE(entry.uiState->stepIndex);
      EXPECT_EQ(n.state().wordUIStates.count("w-pear"), 1u);
    }
    close();
  }
}

TEST_F(KivoHistory, AMasteredLastWordIsNotRestored) {
  // The learner's own list of mastered words is found here as a dictionary named "已掌握", with pear
  // in it. The item planted below is otherwise valid, so this list is the one reason to skip it.
  db->dicts().insert(Dict{.id = "m", .isReady = true, .isShared = false, .name = "已掌握", .wordCount = 0,
                          .ownerId = "u1", .visible = true, .createTime = test::kKivoT0,
                          .updateTime = test::kKivoT0});
  db->dictWords().insert(DictWord{.dictId = "m", .wordId = "w-pear", .seq = 1, .createTime = test::kKivoT0,
                                  .updateTime = test::kKivoT0});
  write(KivoNotifier::kLastWordHistoryItemKey, lastItem("u1", {{"answerMode", "write"}}));
  auto& n = loaded({ok(wordResult("apple"))});
  EXPECT_TRUE(n.state().history.empty());
  EXPECT_TRUE(logged("跳过已掌握单词 w-pear"));
}

TEST_F(KivoHistory, TheRememberedWordBelongsToItsLearnerAndBusinessDay) {
  // One minute before the day changes at 03:00, so the business day is still the one that began on
  // 14 December.
  restartAt(DateTime::local(2026, 12, 15, 2, 59));
  loaded({ok(wordResult("pear"))});
  close();
  const auto remembered = stored(KivoNotifier::kCurrentStudyWordKey);
  ASSERT_TRUE(remembered);
  EXPECT_EQ(remembered->at("wordId"), "w-pear");
  EXPECT_EQ(remembered->at("businessDay"), "2026-12-14T03:00:00.000");

  // Same clock and learner, new session: the remembered id is sent along with the first request.
  loaded({ok(wordResult("pear"))});
  EXPECT_EQ(source.calls.back().currentWordId, "w-pear") << "the same learner and day resume the word";
  close();

  // Two minutes later the business day starts on 15 December at 03:00, and the id stored under the
  // earlier day no longer matches.
  restartAt(DateTime::local(2026, 12, 15, 3, 1));
  loaded({ok(wordResult("plum"))});
  EXPECT_FALSE(source.calls.back().currentWordId) << "written before 03:00: another business day";
  close();

  // Today's day with another learner, so the learner check alone can reject it.
  write(KivoNotifier::kCurrentStudyWordKey,
        {{"userId", "u2"}, {"businessDay", today()}, {"wordId", "w-apple"}});
  loaded({ok(wordResult("plum"))});
  EXPECT_FALSE(source.calls.back().currentWordId) << "another learner's word";
}

TEST_F(KivoHistory, DisplayWordsPreferTodaysNewWords) {
  auto& n = loaded({ok(wordResult("apple"))});
  // The learner has no learning words yet, and the answer is an empty list rather than an error.
  EXPECT_TRUE(drive(KivoTestAccess::getDisplayWords(n)).empty()) << "no plan yet";
  std::vector<std::string> fresh, others;
  // Thirteen planned words: word0 to word2 in state 0 count as new, the other ten in state 2 do
  // not. That is more than the five shown, so the choice matters.
  for (int i = 0; i < 13; ++i) {
    const std::string spell = "word" + std::to_string(i);
    db->words().insert(Word{.id = "w-" + spell, .popularity = 1, .spell = spell, .createTime = test::kKivoT0,
                            .updateTime = test::kKivoT0});
    db->learningWords().insert(LearningWord{.userId = "u1", .wordId = "w-" + spell, .addDay = 1,
                                            .addTime = test::kKivoT0, .learningOrder = i, .batchId = 1,
                                            .state = i < 3 ? 0 : 2, .createTime = test::kKivoT0,
                                            .updateTime = test::kKivoT0});
    (i < 3 ? fresh : others).push_back(spell);
  }
  // Outside today's plan: never shown.
  db->learningWords().insert(LearningWord{.userId = "u1", .wordId = "w-apple", .addDay = 1, .addTime = test::kKivoT0,
                                          .learningOrder = 99, .batchId = 0, .state = 0,
                                          .createTime = test::kKivoT0, .updateTime = test::kKivoT0});
  const auto shown = drive(KivoTestAccess::getDisplayWords(n));
  ASSERT_EQ(shown.size(), 5u);
  std::vector<std::string> firstThree(shown.begin(), shown.begin() + 3);
  // Sorted because the order among the new words is left open; `fresh` was filled in ascending
  // order already.
  std::sort(firstThree.begin(), firstThree.end());
  EXPECT_EQ(firstThree, fresh);
  // Three new words leave two of the five places, and which of the ten others fill them isn't
  // fixed, so the check is membership only.
  for (std::size_t i = 3; i < 5; ++i)
    EXPECT_NE(std::find(others.begin(), others.end(), shown[i]), others.end()) << shown[i];
}

}  // namespace
}  // namespace vokra
