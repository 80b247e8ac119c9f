/*
 * Stands in for the data source and the host that the today-plan page talks to, so its tests need
 * no storage, network or screen. A test fills the public fields, creates the page over the fakes,
 * then reads back the counters and recorded calls. Saves change the same fields the reads answer
 * from, so a later load sees what was stored. A closed Gate holds a call in the middle, which lets
 * a test look at the page while a load, sync, save or pushed route is still under way. planWord
 * and planUser build the rows for these fields.
 */
#pragma once
// Today's plan over fakes: an in-memory data side whose waits a test can hold open, and a screen side
// that records toasts, routes and dialogs and answers the start dialog as told.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/today_plan/today_plan_page_state.h"
#include "app/util/completion.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "tests/support/fixed_now.h"
#include "tests/support/manual_scheduler.h"

namespace vokra::test {

// A gate a fake call waits on while it is closed.
struct Gate {
  // Holds a completion while the gate is closed and is empty while it is open. Empty is the
  // starting state, so a fake call waits for nothing unless a test closes its gate.
  std::optional<Completion<bool>> open;
  void close() { open = Completion<bool>(); }
  void release() {
    if (open) {
      auto c = *open;
      // The gate is opened before the waiters are resumed, so a resumed caller that reaches pass
      // again goes straight through.
      open.reset();
      c.complete(true);
    }
  }
  Task<void> pass() {
    if (open) co_await open->wait();
  }
};

// User ids passed in are recorded or ignored but not matched against user, so the answers are
// those of one learner whatever id the page sends.
class FakePlanSource : public TodayPlanSource {
 public:
  bool guest = false;
  std::optional<UserVo> user;
  bool daka = false;
  std::vector<LearningWord> words;
  std::unordered_set<std::string> mastered;
  std::vector<std::pair<std::string, std::int64_t>> ratings;
  ThreeGroupConfig newCfg{"En2Ch", {"Ch2En"}, {}, {"Ch2En"}};
  ThreeGroupConfig reviewCfg{"En2Ch", {}, {}, {"Ch2En"}};
  std::deque<Result<std::vector<std::int64_t>>> prepareResults;  // empty: success with the plan's counts
  std::function<void()> onPrepare;                                // what preparing the day changes
  Result<std::int64_t> extraResult{"SUCCESS", "已追加 10 个单词", true, 10};
  std::int64_t batch = 10;
  std::vector<std::string> learningDicts;
  std::map<std::string, DictInfo> dicts;
  std::unordered_set<std::string> dictsWithWords;
  std::optional<std::string> syncError;
  std::map<std::string, std::string> prefs;

  // Step configuration saves: each call in order, and how many ran at once at most.
  struct StepSave {
    std::string scope, check;
    std::vector<std::string> correct, wrong;
  };
  std::vector<StepSave> stepSaves;
  std::optional<std::string> stepSaveError;
  int stepSavesRunning = 0, stepSavesOverlapMax = 0;
  StudyConfig config;
  std::vector<StudyConfig> configSaves;
  std::vector<std::pair<std::string, std::int64_t>> wordsPerDayWrites;
  int cachedUserReloads = 0;

  Gate prepareGate, syncGate, stepSaveGate;
  int prepareCalls = 0, extraCalls = 0, syncAndWaitCalls = 0, warmUps = 0;
  // One entry per preparation: true for a top-up of the plan, false for a plain one.
  std::vector<bool> prepareFlags;
  std::vector<bool> syncRequests;  // immediate flags
  std::vector<std::string> startedUsers;
  std::vector<std::pair<std::string, std::string>> prefWrites;

  void warmUp() override { ++warmUps; }
  bool isGuest() override { return guest; }
  std::optional<std::string> cachedUserId() override {
    if (user) return user->id;
    return std::nullopt;
  }
  Task<Result<UserVo>> loggedInUser() override {
    // Without a user the answer is a failed Result with a message and no value, not an exception.
    // The page shows that message in its load error toast.
    if (!user) co_return Result<UserVo>("401", "用户未登录", false);
    co_return Result<UserVo>("SUCCESS", "获取成功", true, *user);
  }
  Task<Result<bool>> hasDakaToday(std::string) override { co_return Result<bool>("SUCCESS", "获取成功", true, daka); }
  // Any scope but "new" counts as the review scope, here and in saveStepConfig.
  Task<ThreeGroupConfig> stepConfig(std::string scope) override { co_return scope == "new" ? newCfg : reviewCfg; }
  Task<std::unordered_set<std::string>> masteredWordIds(std::string) override { co_return mastered; }
  Task<std::vector<LearningWord>> todayWords(std::string) override { co_return words; }
  Task<std::vector<std::pair<std::string, std::int64_t>>> todayRatings(std::string,
                                                                      std::vector<std::string> ids) override {
    // Keeps the stored order and repeated ids, so a word's first entry can stand for its first
    // answer.
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const auto& r : ratings)
      if (std::find(ids.begin(), ids.end(), r.first) != ids.end()) out.push_back(r);
    co_return out;
  }
  Task<Result<std::vector<std::int64_t>>> prepareForStudy(bool supplement) override {
    ++prepareCalls;
    prepareFlags.push_back(supplement);
    // The call is counted before the gate, so a test can tell that a preparation has begun while
    // it is still held.
    co_await prepareGate.pass();
    // Runs before the result is chosen, so words it changes are in the counts below. If it throws,
    // the preparation ends with that exception instead of a failed Result.
    if (onPrepare) onPrepare();
    if (!prepareResults.empty()) {
      auto r = prepareResults.front();
      prepareResults.pop_front();
      co_return r;
    }
    // New words come first and review words second, with extra words left out: 14 plan words of
    // which 6 are new give {6, 8}.
    std::int64_t fresh = 0, old = 0;
    for (const auto& w : words)
      if (!w.isExtra) (w.isTodayNewWord ? fresh : old)++;
    co_return Result<std::vector<std::int64_t>>("200", std::nullopt, true, std::vector<std::int64_t>{fresh, old});
  }
  Task<Result<std::int64_t>> prepareExtraStudy() override {
    ++extraCalls;
    co_return extraResult;
  }
  std::int64_t batchSize() override { return batch; }
  Task<void> saveStepConfig(std::string scope, std::string check, std::vector<std::string> correct,
                            std::vector<std::string> wrong) override {
    // This save counts itself as running before the maximum is taken, so saves run one after
    // another leave the maximum at 1 and two at once would make it 2.
    stepSavesOverlapMax = std::max(stepSavesOverlapMax, ++stepSavesRunning);
    co_await stepSaveGate.pass();
    --stepSavesRunning;
    // A failing save has already lowered the running count, but it is not recorded and leaves the
    // stored configuration as it was.
    if (stepSaveError) throw std::runtime_error(*stepSaveError);
    // After recording, the stored track of that scope is replaced, so the next stepConfig call
    // returns this save. The third group is stored empty.
    stepSaves.push_back({scope, check, correct, wrong});
    (scope == "new" ? newCfg : reviewCfg) = ThreeGroupConfig{check, correct, {}, wrong};
  }
  StudyConfig studyConfig() override { return config; }
  Task<void> saveStudyConfig(StudyConfig c) override {
    configSaves.push_back(c);
    config = c;
    co_return;
  }
  Task<void> updateWordsPerDay(std::string userId, std::int64_t count) override {
    wordsPerDayWrites.emplace_back(userId, count);
    // Changes the user too, so the next loggedInUser call returns the new count.
    if (user) user->wordsPerDay = count;
    co_return;
  }
  Task<void> reloadCachedUser() override {
    ++cachedUserReloads;
    co_return;
  }
  Task<std::vector<std::string>> learningDictIds(std::string) override { co_return learningDicts; }
  Task<std::optional<DictInfo>> findDict(std::string id) override {
    const auto it = dicts.find(id);
    if (it == dicts.end()) co_return std::nullopt;
    co_return it->second;
  }
  Task<bool> hasDictWords(std::string id) override { co_return dictsWithWords.contains(id); }
  Task<void> markStudyStarted(std::string userId) override {
    startedUsers.push_back(userId);
    // The page learns that the day has started by reading the user again, so the mark must land on
    // the user as well as in the record.
    if (user) user->todayStudyStarted = true;
    co_return;
  }
  void requestSync(bool immediate) override { syncRequests.push_back(immediate); }
  Task<void> requestSyncAndWait() override {
    ++syncAndWaitCalls;
    // The error below surfaces after the gate, so a test can hold a sync first and let it fail
    // later.
    co_await syncGate.pass();
    if (syncError) throw std::runtime_error(*syncError);
  }
  std::optional<std::string> readPref(const char* key) override {
    const auto it = prefs.find(key);
    if (it == prefs.end()) return std::nullopt;
    return it->second;
  }
  Task<bool> writePref(const char* key, std::string value) override {
    prefs[key] = value;
    prefWrites.emplace_back(key, value);
    co_return true;
  }
};

class FakePlanHost : public TodayPlanHost {
 public:
  std::vector<std::string> errors, infos, routes;
  std::vector<std::vector<std::string>> downloads;
  bool confirmAnswer = true;
  int confirmCalls = 0;
  bool downloadInstalled = true;
  bool downloadOpen = false;
  bool finishDownload = true;  // the learner taps "完成"
  bool shown = true;           // the plan is the page on screen
  Gate routeGate;              // held: the pushed page stays on screen
  std::vector<std::function<void()>> frameCallbacks;

  void toastError(const std::string& text) override { errors.push_back(text); }
  void toastInfo(const std::string& text) override { infos.push_back(text); }
  Task<void> openRoute(std::string location) override {
    routes.push_back(location);
    // The route is recorded before the wait, so a test can check it while the pushed page is still
    // open.
    co_await routeGate.pass();
  }
  Task<bool> confirmStart() override {
    ++confirmCalls;
    co_return confirmAnswer;
  }
  bool pageShown() override { return shown; }
  bool canDownloadDicts() override { return downloadInstalled; }
  bool dictDownloadOpen() override { return downloadOpen; }
  Task<void> downloadDicts(std::vector<std::string> ids, std::function<void()> onComplete) override {
    downloads.push_back(ids);
    // The callback runs before the task ends. With finishDownload false the dialog closes without
    // ever reporting completion.
    if (finishDownload) onComplete();
    co_return;
  }
  void afterFrame(std::function<void()> fn) override { frameCallbacks.push_back(std::move(fn)); }
  void runFrame() {
    // Taken out first, so a callback that registers another one puts it into the next frame and
    // does not change the list being walked.
    auto fns = std::move(frameCallbacks);
    frameCallbacks.clear();
    for (auto& f : fns) f();
  }
};

// A plan word: today's new word or a review word, its steps done today, extra or not.
inline LearningWord planWord(const std::string& id, bool isNew = true, std::int64_t learnedToday = 0,
                             bool extra = false, std::int64_t batch = 1) {
  // One fixed time for all words, so they differ only in what the caller passes.
  const auto t = DateTime::local(2026, 12, 1, 9, 0);
  return LearningWord{.userId = "u1", .wordId = id, .addDay = 1, .addTime = t, .learningOrder = 1, .batchId = batch,
                      .isExtra = extra, .isTodayNewWord = isNew, .learnedTimes = 1,
                      .todayLearnedTimes = learnedToday, .createTime = t, .updateTime = t};
}

// An empty lastLearning is a learner who has never studied. The date decides whether the page
// treats the stored plan as today's or waits for a sync first.
inline UserVo planUser(std::optional<DateTime> lastLearning, std::int64_t wordsPerDay = 20, bool started = false) {
  UserVo u = UserVo::withId("u1");
  u.wordsPerDay = wordsPerDay;
  u.todayStudyStarted = started;
  u.lastLearningDate = lastLearning;
  return u;
}

}  // namespace vokra::test
