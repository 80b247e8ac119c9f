// A session over the real step engine and today's plan in the database file: words come in plan order
// at their track's first step, with choice options from the other plan words that have meanings, and a
// grade is stored.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "app/db/tables/learning.h"
#include "app/db/tables/words.h"
#include "app/services/audio/study_audio_playback.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_cache_manager.h"
#include "tests/support/memory_presentation_store.h"
#include "tests/integration/state/kivo/kivo_fixture.h"

namespace vokra {
namespace {

using test::KivoFixture;

// Puts the real step engine behind the session's source interface, so that a word travels from the
// plan rows in the database through StudyBo to the notifier, and a grade travels back into the
// learning log. The adapter forwards its calls unchanged. The fixture fills the plan, replaces the
// engine's outside collaborators by local ones and installs the adapter before a session opens.
// The tests then check both ends: the state on screen, and the rows or sound addresses that
// resulted.
class StepEngineSource final : public KivoStudySource {
 public:
  // Keeps a reference and does not own the engine, so the StudyBo must outlive this adapter.
  explicit StepEngineSource(StudyBo& bo) : _bo(bo) {}
  Task<Result<GetWordResult>> getWord(GetWordArgs args) override { return _bo.getWord(std::move(args)); }
  Task<std::optional<BatchPhaseProgress>> getBatchPhaseProgress(std::string step, std::string wordId) override {
    return _bo.getBatchPhaseProgress(std::move(step), std::move(wordId));
  }
  Task<Result<void>> completeListStepForCurrentBatch() override { return _bo.completeListStepForCurrentBatch(); }
  Task<void> markWordAsMastered(LearningWordVo word) override { return _bo.markWordAsMastered(std::move(word)); }
  Task<Result<std::vector<std::int64_t>>> prepareForStudy(bool addNew) override {
    return _bo.prepareForStudy(addNew);
  }
  Task<void> saveHistoryFSRSUpdate(LearningWordVo word, FsrsRating rating, FSRSItem replayed,
                                   FSRSItem targetStep) override {
    return _bo.saveHistoryFSRSUpdate(std::move(word), rating, replayed, targetStep);
  }

 private:
  StudyBo& _bo;
};

class KivoOverStepEngine : public KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    // The flag is set twice because the raw SQL changes the row and not the user object already
    // held in memory; the two must agree.
    c->exec("UPDATE users SET today_study_started = 1 WHERE id = 'u1'");
    Global::loggedInUser->todayStudyStarted = true;
    db->dicts().insert(Dict{.id = "m", .isReady = true, .isShared = false, .name = "已掌握", .wordCount = 0,
                            .ownerId = "u1", .visible = true, .createTime = test::kKivoT0,
                            .updateTime = test::kKivoT0});
    std::int64_t order = 0;
    // The plan is three new words of batch 1 with learning orders 1, 2 and 3, so apple is served
    // first and pear second. Each gets a meaning as well, because plan words without one are not
    // used as choice options.
    for (const auto* spell : {"apple", "pear", "plum"}) {
      const std::string id = std::string("w-") + spell;
      db->meaningItems().insert(MeaningItem{.id = "m-" + id, .wordId = id, .dictId = "0", .ciXing = "n.",
                                            .meaning = std::string("义-") + spell, .popularity = 1,
                                            .createTime = test::kKivoT0, .updateTime = test::kKivoT0});
      db->learningWords().insert(LearningWord{.userId = "u1", .wordId = std::string("w-") + spell, .addDay = 1,
                                              .addTime = test::kKivoT0, .learningOrder = ++order, .batchId = 1,
                                              .isTodayNewWord = true, .createTime = test::kKivoT0,
                                              .updateTime = test::kKivoT0});
    }
    // The session and the engine read the track separately, here and through stepConfig below.
    // Both get the same one; otherwise a step index from the engine would point at another step in
    // the session.
    stepOverride = track;
    // Starts from the app's own collaborators and replaces those that would reach shared state,
    // the network or the speakers. What is not replaced stays as in the app.
    auto collaborators = StudyBo::appCollaborators();
    // Cache and tracker belong to the fixture, so nothing remembered by one test reaches the next.
    collaborators.cache = [this]() -> StudyCacheManager& { return cache; };
    collaborators.tracker = [this]() -> PhasePresentationTracker& { return tracker; };
    collaborators.stepConfig = [this](std::string) -> Task<ThreeGroupConfig> { co_return track; };
    // Ten is more than the three plan words, so the whole plan fits into one batch.
    collaborators.batchSize = [] { return std::int64_t{10}; };
    collaborators.meaningItems = [](std::vector<std::string> ids,
                                    std::string) -> Task<std::map<std::string, std::vector<MeaningItem>>> {
      std::map<std::string, std::vector<MeaningItem>> out;
      // Every requested id gets an entry, even though it is empty, so a lookup by id finds a list.
      for (const auto& id : ids) out[id] = {};
      co_return out;
    };
    collaborators.requestSync = [this] { ++syncRequests; };
    // The addresses are collected and nothing is downloaded; the second test looks for the played
    // address among them.
    collaborators.prefetchSounds = [this](std::vector<std::string> urls) {
      prefetched.insert(prefetched.end(), urls.begin(), urls.end());
    };
    collaborators.playEffect = [](std::string, double, double) {};
    bo = std::make_unique<StudyBo>(collaborators);
    engine = std::make_unique<StepEngineSource>(*bo);
    // The fixture hands this source to the session, so it has to be set before open().
    studySource = engine.get();
  }
  void TearDown() override {
    KivoFixture::TearDown();  // the session goes before the engine it calls
    // The adapter refers to the engine, so it goes first.
    engine.reset();
    bo.reset();
  }

  std::int64_t logsOf(const std::string& wordId) {
    return std::stoll(scalar("SELECT count(*) FROM learning_logs WHERE word_id = '" + wordId + "'"));
  }

  ThreeGroupConfig track{.check = "En2Ch", .correct = {"Ch2En"}, .wrong = {"Ch2En"}};
  StudyCacheManager cache;
  test::MemoryPresentationStore presentation;
  // Built from the store of presentation, which therefore has to be declared above it: members are
  // initialised in the order of declaration.
  PhasePresentationTracker tracker{presentation.store()};
  int syncRequests = 0;
  std::vector<std::string> prefetched;
  std::unique_ptr<StudyBo> bo;
  std::unique_ptr<StepEngineSource> engine;
};

TEST_F(KivoOverStepEngine, ServesThePlanInOrderWithOptionsAndStoresTheGrade) {
  auto& n = open();
  drive(n.loadData());
  // On failure the message shows loadError, which tells why no word arrived.
  ASSERT_TRUE(n.state().word) << n.state().loadError.value_or("no word");
  EXPECT_EQ(n.state().word->spell, "apple");
  EXPECT_EQ(n.state().studyStep, "En2Ch");
  ASSERT_TRUE(n.state().words);
  std::set<std::string> options;
  for (const auto& w : *n.state().words) options.insert(w->spell);
  EXPECT_EQ(options, (std::set<std::string>{"apple", "pear", "plum"}));

  // The answer has to be accepted with the same grade before moving on, since getNextWord drops a
  // grade that does not match.
  n.acceptAnswer(FsrsRating::good);
  ASSERT_TRUE(drive(n.getNextWord(true, {.fsrsRating = FsrsRating::good})));
  ASSERT_TRUE(n.state().word);
  EXPECT_EQ(n.state().word->spell, "pear");
  EXPECT_EQ(logsOf("w-apple"), 1) << "the check step's grade is logged";
  EXPECT_EQ(scalar("SELECT today_learned_times FROM learning_words WHERE word_id = 'w-apple'"), "1");
  // At least one, because the number of sync requests per grade is not part of what is tested.
  EXPECT_GE(syncRequests, 1);
}

// The batch's sounds are fetched ahead under the address the word on screen is later played from, so
// a word is downloaded once and its first play does not wait.
TEST_F(KivoOverStepEngine, TheWordOnScreenIsPlayedFromTheAddressItsBatchPrefetched) {
  // Written before the session opens, so that the prefetch and the word on screen both read it.
  // The column holds seconds while the address carries milliseconds: 1765432100 becomes
  // v=1765432100000.
  c->exec("UPDATE words SET update_time = 1765432100 WHERE id = 'w-apple'");
  auto& n = open();
  drive(n.loadData());
  ASSERT_TRUE(n.state().word) << n.state().loadError.value_or("no word");
  ASSERT_EQ(n.state().word->spell, "apple");
  // The load does not wait for the prefetch, so the list may still be empty when the word is
  // already on screen.
  test::iterateUntil([&] { return !prefetched.empty(); }, std::chrono::seconds(5));

  drive(n.playWordAndFirstSentence(true, false));  // the word's sound button
  ASSERT_FALSE(audio.played.empty());
  ASSERT_EQ(audio.played.back(), "apple");
  const WordVo& played = *n.state().word;  // what the audio port is handed
  // Builds the address from the spelling and update time of the word on screen. If either differed
  // from what the batch used, the address would differ too and the sound would be fetched a second
  // time.
  const std::string asked = SoundUrls::fromSoundAddresses().word(played.spell, played.updateTime);
  EXPECT_NE(asked.find("?v=1765432100000"), std::string::npos) << asked;
  EXPECT_NE(std::find(prefetched.begin(), prefetched.end(), asked), prefetched.end())
      << asked << " not among " << testing::PrintToString(prefetched);
}

}  // namespace
}  // namespace vokra
