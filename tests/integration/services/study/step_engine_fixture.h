#pragma once
// The planner's learner (its "已掌握" book, pinned clock and log lines) for the step engine's and the
// grades' tests: plan words with today's logs, and a StudyBo whose step configuration, batch size,
// presentation record, sync, prefetch and effect player are set or recorded by the test.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/db/dao/users_dao.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_bo.h"
#include "app/services/study/study_cache_manager.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "tests/support/memory_presentation_store.h"
#include "tests/integration/services/study/plan_fixture.h"

namespace vokra::test {

inline const DateTime& kStepNow = kPlanNow;
inline const DateTime& kStepT0 = kPlanT0;

class StepEngineFixture : public PlanFixture {
 protected:
  void TearDown() override {
    bo.reset();
    PlanFixture::TearDown();
  }

  // The user row, also the logged-in user; today's study started on the day of `lastLearningDate`.
  void addUser(std::optional<DateTime> lastLearningDate = kStepNow, bool started = true) {
    db->users().insert(User{.id = "u1", .userName = "u1", .lastLearningDate = lastLearningDate,
                            .todayStudyStarted = started, .createTime = kStepT0, .updateTime = kStepT0});
    Global::currentUserId = "u1";
    auto row = runUntilComplete(db->dao<UsersDao>().getUserById("u1"));
    Global::loggedInUser = std::make_shared<User>(*row);
  }

  // A plan word with its word row; `logs` are ratings logged today (08:00, 08:01, …), oldest first.
  void planWord(const std::string& id, std::int64_t order, bool isNew = true, std::int64_t learned = 0,
                std::vector<std::int64_t> logs = {}, std::int64_t batch = 1) {
    db->words().insert(Word{.id = id, .popularity = 1, .spell = "s" + id, .createTime = kStepT0, .updateTime = kStepT0});
    db->learningWords().insert(LearningWord{
        .userId = "u1", .wordId = id, .addDay = 1, .addTime = kStepT0,
        .lastLearningDate = learned > 0 || !logs.empty() ? std::optional(DateTime::local(2026, 12, 15)) : std::nullopt,
        .learningOrder = order, .batchId = batch, .isTodayNewWord = isNew, .learnedTimes = learned,
        .todayLearnedTimes = learned, .createTime = kStepT0, .updateTime = kStepT0});
    for (std::size_t i = 0; i < logs.size(); ++i)
      db->learningLogs().insert(LearningLog{.id = id + "-log" + std::to_string(i), .userId = "u1", .wordId = id,
                                            .rating = logs[i], .stability = 1, .difficulty = 5, .elapsedDays = 0,
                                            .scheduledDays = 1,
                                            .createTime = DateTime::local(2026, 12, 15, 8, static_cast<int>(i)),
                                            .updateTime = DateTime::local(2026, 12, 15, 8, static_cast<int>(i))});
  }
  StudyBo& study() {
    if (!bo) {
      auto c = StudyBo::appCollaborators();
      c.cache = [this]() -> StudyCacheManager& { return cache; };
      c.tracker = [this]() -> PhasePresentationTracker& { return tracker; };
      c.stepConfig = [this](std::string scope) -> Task<ThreeGroupConfig> {
        co_return scope == "new" ? newConfig : reviewConfig;
      };
      c.batchSize = [this] { return size; };
      c.meaningItems = [](std::vector<std::string> ids,
                          std::string) -> Task<std::map<std::string, std::vector<MeaningItem>>> {
        std::map<std::string, std::vector<MeaningItem>> out;
        for (const auto& id : ids) out[id] = {};
        co_return out;
      };
      c.requestSync = [this] { ++syncRequests; };
      c.prefetchSounds = [this](std::vector<std::string> urls) { prefetched.push_back(std::move(urls)); };
      c.playEffect = [this](std::string asset, double speed, double volume) {
        effects.push_back(asset + "@" + std::to_string(speed).substr(0, 3) + "/" + std::to_string(volume).substr(0, 3));
      };
      bo = std::make_unique<StudyBo>(c);
    }
    return *bo;
  }

  Result<GetWordResult> getWord(GetWordArgs args) { return runUntilComplete(study().getWord(std::move(args))); }
  // Grades the word on screen and returns the next one's id ("" when there is none).
  std::string grade(const std::string& wordId, FsrsRating rating) {
    const auto r = getWord({.gotoNext = true, .ratedWordId = wordId, .fsrsRating = rating});
    EXPECT_TRUE(r.success) << describe(r);
    return idOf(r);
  }
  static std::string describe(const Result<GetWordResult>& r) { return r.code + " " + r.msg.value_or(""); }
  static std::string idOf(const Result<GetWordResult>& r) {
    return r.data && r.data->learningWord ? r.data->learningWord->word.id.value_or("") : "";
  }
  // Marks the word shown, as the screen does when it shows the word at its step.
  void shown(const std::string& wordId, std::int64_t stepIndex, const std::string& phase) {
    runUntilComplete(tracker.markPresented(1, stepIndex, phase, wordId));
  }

  LearningWord row(const std::string& id) {
    return db->learningWords().select(R"(WHERE "word_id" = ?)", {id}).at(0);
  }
  bool hasRow(const std::string& id) { return db->learningWords().count(R"("word_id" = ?)", {id}) > 0; }
  std::vector<LearningLog> logsOf(const std::string& id) {
    return db->learningLogs().select(R"(WHERE "word_id" = ? ORDER BY "create_time", rowid)", {id});
  }
  std::string wrongCount(const std::string& id) {
    return scalar("SELECT coalesce((SELECT wrong_count FROM user_wrong_words WHERE word_id = '" + id + "'), 0)");
  }
  bool isMastered(const std::string& id) {
    return scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'm' AND word_id = '" + id + "'") == "1";
  }
  // Default configuration: a new word's check is followed by one correct or one wrong step; a review
  // word's by one wrong step only.
  ThreeGroupConfig newConfig{.check = "En2Ch", .correct = {"Ch2En"}, .wrong = {"Ch2En"}};
  ThreeGroupConfig reviewConfig{.check = "En2Ch", .correct = {}, .wrong = {"Ch2En"}};
  std::int64_t size = 10;
  test::MemoryPresentationStore presentation;
  PhasePresentationTracker tracker{presentation.store()};
  int syncRequests = 0;
  std::vector<std::vector<std::string>> prefetched;
  std::vector<std::string> effects;
  std::unique_ptr<StudyBo> bo;
};

}  // namespace vokra::test
