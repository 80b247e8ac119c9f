/*
 * Sets up a learner "u1" in a real database file and builds a LearningService on it whose outside
 * calls end in plain members. Tests insert the user, books and words through the helpers, run the
 * planner, and then read the plan back with SQL or look at the recorded syncs, toasts and log
 * messages. The logged-in user, the clock offset and the progression hooks are global state, so
 * SetUp and TearDown frame each test. The planner is built on first use, and what it copies then
 * must be set before.
 */
#pragma once
// A learner over a real database file for the planner's tests: the user row, books with their words,
// learning words, and a LearningService whose sync, toast, configuration and semantic order are
// recorded or set by the test. The app clock is pinned.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/db/dao/users_dao.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/study/learning_service.h"
#include "app/services/study/study_cache_manager.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "tests/support/dao_file_test.h"

namespace vokra::test {

// Ten in the morning, well past the 03:00 turn, so the business day and the calendar day are the
// same unless a test moves the clock.
inline const DateTime kPlanNow = DateTime::local(2026, 12, 15, 10, 0);
inline const DateTime kPlanT0 = DateTime::local(2026, 12, 1, 9, 0);

class PlanFixture : public DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    ProgressionHooks::install({});
    setNow(kPlanNow);
    // The book of mastered words. It belongs to the user but is not among the books being studied;
    // master() fills it, and the planner leaves its words out.
    db->dicts().insert(Dict{.id = "m", .isReady = true, .isShared = false, .name = "已掌握", .wordCount = 0,
                            .ownerId = "u1", .visible = true, .createTime = kPlanT0, .updateTime = kPlanT0});
    logs = Global::logger().listen([this](const LogEntry& e) { logLines.push_back(e.message); });
  }
  // The service goes first because its callbacks point into this object. The log subscription ends
  // before logLines is destroyed, and the base class closes the database last. The globals and the
  // clock offset would otherwise carry over into the next test.
  void TearDown() override {
    service.reset();
    logs = {};
    Global::currentUserId.reset();
    Global::loggedInUser.reset();
    AppClock::setOffsetForTesting({});
    DaoFileTest::TearDown();
  }

  // Stores the distance from the real time to t, so the app clock goes on running from t and later
  // reads lie slightly after it.
  static void setNow(const DateTime& t) { AppClock::setOffsetForTesting(t.difference(DateTime::now())); }

  // The user row, also the logged-in user.
  void addUser(std::optional<DateTime> lastLearningDate, bool started = false, std::int64_t learnedDays = 0,
               std::int64_t wordsPerDay = 20) {
    db->users().insert(User{.id = "u1", .userName = "u1", .lastLearningDate = lastLearningDate,
                            .learnedDays = learnedDays, .wordsPerDay = wordsPerDay, .todayStudyStarted = started,
                            .createTime = kPlanT0, .updateTime = kPlanT0});
    Global::currentUserId = "u1";
    // Reads the row back instead of keeping the inserted object, so memory and database start out
    // equal.
    reloadUser();
  }
  // Puts a new object in the global, or null when the row is missing. The planner gets this as its
  // reload callback, so tests can check the logged-in user after a repair.
  std::shared_ptr<User> reloadUser() {
    auto row = runUntilComplete(db->dao<UsersDao>().getUserById("u1"));
    Global::loggedInUser = row ? std::make_shared<User>(*row) : nullptr;
    return Global::loggedInUser;
  }

  // A book the learner studies, with its words `prefix`1 … `prefix`n (unit 1, seq 1…n, spelt as given
  // or by their id).
  void addBook(const std::string& dictId, std::vector<std::string> wordIds, std::string sortAlg = "UNIT",
               bool privileged = false, DateTime chosen = kPlanT0, std::vector<std::string> spells = {}) {
    db->dicts().insert(Dict{.id = dictId, .isReady = true, .isShared = false, .name = dictId,
                            .wordCount = static_cast<std::int64_t>(wordIds.size()), .ownerId = "u1",
                            .visible = true, .createTime = kPlanT0, .updateTime = kPlanT0});
    c->exec("BEGIN");
    for (std::size_t i = 0; i < wordIds.size(); ++i) {
      db->dictWords().insert(DictWord{.dictId = dictId, .wordId = wordIds[i], .seq = static_cast<std::int64_t>(i) + 1,
                                      .unit = 1, .createTime = kPlanT0, .updateTime = kPlanT0});
      // A missing spelling falls back to the id, while an empty one means no word row: {"one", "",
      // ""} for h1 to h3 creates a row for h1 alone. The book still lists and counts all three.
      const auto spell = i < spells.size() ? spells[i] : wordIds[i];
      if (spell.empty()) continue;  // a book word without its word row
      // A word shared by two books gets one row, and the spelling given first stays.
      if (db->words().count(R"("id" = ?)", {wordIds[i]}) == 0)
        db->words().insert(Word{.id = wordIds[i], .popularity = 1, .spell = spell, .createTime = kPlanT0,
                                .updateTime = kPlanT0});
    }
    c->exec("COMMIT");
    // The creation time is the date the book was chosen, which decides the order among books of
    // equal priority.
    db->learningDicts().insert(LearningDict{.userId = "u1", .dictId = dictId, .isPrivileged = privileged,
                                            .fetchMastered = false, .sortAlg = sortAlg, .createTime = chosen,
                                            .updateTime = chosen});
  }
  // The third argument is the first number: ids("w", 20, 1001) gives w1001 to w1020.
  static std::vector<std::string> ids(const std::string& prefix, int n, int from = 1) {
    std::vector<std::string> out;
    for (int i = from; i < from + n; ++i) out.push_back(prefix + std::to_string(i));
    return out;
  }

  // A learning word; by default a review word (state 2) last studied a week ago, due, untouched today.
  static LearningWord word(const std::string& id, std::int64_t batch = 0, std::int64_t order = 0) {
    return LearningWord{.userId = "u1", .wordId = id, .addDay = 1, .addTime = kPlanT0,
                        .lastLearningDate = DateTime::local(2026, 12, 8, 10, 0), .learningOrder = order,
                        .batchId = batch, .stability = 2.0, .scheduledDays = 1, .state = 2,
                        .isTodayNewWord = false, .learnedTimes = 3, .todayLearnedTimes = 0,
                        .createTime = kPlanT0, .updateTime = kPlanT0};
  }
  void store(const LearningWord& w) { db->learningWords().insert(w); }
  void master(const std::string& id) {
    db->dictWords().insert(DictWord{.dictId = "m", .wordId = id, .seq = 1, .createTime = kPlanT0, .updateTime = kPlanT0});
  }

  // minNew is read through `this` at each call and may change at any time; `semantic` is copied
  // here, so a value assigned after the first call has no effect.
  LearningService& planner() {
    if (!service) {
      auto c = LearningService::appCollaborators();
      c.reloadUser = [this]() -> Task<std::shared_ptr<User>> { co_return reloadUser(); };
      c.cache = [this]() -> StudyCacheManager& { return cache; };
      c.minNewWordsPerDay = [this] { return minNew; };
      c.semanticOrder = semantic;
      c.requestSync = [this](bool immediate) { syncs.push_back(immediate); };
      c.toastError = [this](const std::string& text) { toasts.push_back(text); };
      service = std::make_unique<LearningService>(c);
    }
    return *service;
  }

  // "<wordId>:<batch>/<order>" of the user's plan, in plan order.
  std::string planText() {
    return scalar("SELECT group_concat(t, ' ') FROM (SELECT word_id || ':' || batch_id || '/' || learning_order AS t "
                  "FROM learning_words WHERE user_id = 'u1' AND batch_id > 0 ORDER BY batch_id, learning_order)");
  }
  // Sorting by batch before order puts order 1 of batch 2 behind order 30 of batch 1.
  std::string planIds() {
    return scalar("SELECT group_concat(word_id, ' ') FROM (SELECT word_id FROM learning_words WHERE user_id = 'u1' "
                  "AND batch_id > 0 ORDER BY batch_id, learning_order)");
  }
  // Searches everything logged since SetUp, so counts add up over several calls in one test.
  std::vector<std::string> logsContaining(const std::string& part) const {
    std::vector<std::string> out;
    for (const auto& l : logLines)
      if (l.find(part) != std::string::npos) out.push_back(l);
    return out;
  }

  StudyCacheManager cache;
  std::int64_t minNew = 0;
  // Left empty, the planner falls back to the installed source, or to unit order if there is none.
  LearningService::SemanticOrderSource semantic;
  // One entry per request, in order: true for an immediate sync, false for an ordinary one.
  std::vector<bool> syncs;
  std::vector<std::string> toasts;
  std::vector<std::string> logLines;
  engine::Subscription logs;
  std::unique_ptr<LearningService> service;
};

}  // namespace vokra::test
