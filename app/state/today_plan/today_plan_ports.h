#pragma once
// What today's plan works with, in two narrow interfaces: the data side (the user, the plan, the study
// business object, the dictionaries, the sync and the preferences) and the screen side (toasts,
// routes, the start dialog, the dictionary download dialog, after-frame calls). The app fills the
// data side over the shared database (app_today_plan_source.h) and the screen the other; tests fake
// both.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "app/db/tables/learning.h"
#include "app/services/study/study_config.h"
#include "app/services/study/study_track.h"
#include "engine/async/task.h"

namespace vokra {

class TodayPlanSource {
 public:
  virtual ~TodayPlanSource() = default;

  virtual bool isGuest() = 0;
  // The id of the app's cached current user row; none when nobody is logged in.
  virtual std::optional<std::string> cachedUserId() = 0;
  virtual Task<Result<UserVo>> loggedInUser() = 0;
  virtual Task<Result<bool>> hasDakaToday(std::string userId) = 0;
  virtual Task<ThreeGroupConfig> stepConfig(std::string scope) = 0;
  virtual Task<std::unordered_set<std::string>> masteredWordIds(std::string userId) = 0;
  // The plan as stored: batch order, then learning order.
  virtual Task<std::vector<LearningWord>> todayWords(std::string userId) = 0;
  // The ratings of today's business day, oldest first, of these words only: (word id, rating).
  virtual Task<std::vector<std::pair<std::string, std::int64_t>>> todayRatings(std::string userId,
                                                                              std::vector<std::string> wordIds) = 0;
  virtual Task<Result<std::vector<std::int64_t>>> prepareForStudy(bool supplement) = 0;
  virtual Task<Result<std::int64_t>> prepareExtraStudy() = 0;
  virtual std::int64_t batchSize() = 0;

  // The study-step configuration of one scope written in full; fails as the steps service does.
  virtual Task<void> saveStepConfig(std::string scope, std::string check, std::vector<std::string> correct,
                                    std::vector<std::string> wrong) = 0;
  // The logged-in user's study settings (the defaults without one) and their change-logged save.
  virtual StudyConfig studyConfig() = 0;
  virtual Task<void> saveStudyConfig(StudyConfig config) = 0;
  // Stores the user's words per day, change-logged.
  virtual Task<void> updateWordsPerDay(std::string userId, std::int64_t count) = 0;
  // Reads the logged-in user's row into the app's cache again.
  virtual Task<void> reloadCachedUser() = 0;

  // The learning dictionaries of the user, in stored order.
  virtual Task<std::vector<std::string>> learningDictIds(std::string userId) = 0;
  struct DictInfo {
    std::string ownerId;
    std::optional<std::string> baseDictId;
  };
  virtual Task<std::optional<DictInfo>> findDict(std::string dictId) = 0;
  virtual Task<bool> hasDictWords(std::string dictId) = 0;

  // Records START_LEARN, stores the user row with today's study started and reloads the cached user.
  virtual Task<void> markStudyStarted(std::string userId) = 0;

  virtual void requestSync(bool immediate) = 0;
  // Fails with the sync's error when it did not succeed.
  virtual Task<void> requestSyncAndWait() = 0;

  // Page start: whatever the study screen will need warm (speech, phonemes, text recognition).
  virtual void warmUp() {}

  virtual std::optional<std::string> readPref(const char* key) = 0;
  virtual Task<bool> writePref(const char* key, std::string value) = 0;
};

class TodayPlanHost {
 public:
  virtual ~TodayPlanHost() = default;
  virtual void toastError(const std::string& text) = 0;
  virtual void toastInfo(const std::string& text) = 0;
  // Pushes the route; completes when its page has left the stack again.
  virtual Task<void> openRoute(std::string location) = 0;
  // The start dialog: true for "马上开始", false for "稍等修改" or a tap outside.
  virtual Task<bool> confirmStart() = 0;
  // The plan is the page on screen: its tab is the home shell's active one and no route covers the shell.
  virtual bool pageShown() = 0;
  // The dictionary download dialog; absent where none is installed, and the download is left out.
  virtual bool canDownloadDicts() = 0;
  virtual bool dictDownloadOpen() = 0;
  // Completes when the dialog has closed; `onComplete` runs on its "完成".
  virtual Task<void> downloadDicts(std::vector<std::string> dictIds, std::function<void()> onComplete) = 0;
  // Runs `fn` after the frame being drawn.
  virtual void afterFrame(std::function<void()> fn) = 0;
};

// The lists of today's new and old words; their module installs the launcher at start-up. Without one
// the count cards open nothing.
class TodayWordListLauncher {
 public:
  virtual ~TodayWordListLauncher() = default;
  // Opens the list of today's new words (`fresh`) or old words; completes when that page has closed.
  virtual Task<void> open(bool fresh) = 0;

  static void install(std::shared_ptr<TodayWordListLauncher> launcher);  // null removes it
  static std::shared_ptr<TodayWordListLauncher> current();
};

// The dictionary download dialog's module installs its launcher at start-up; without one the
// download is left out.
class DictDownloadLauncher {
 public:
  virtual ~DictDownloadLauncher() = default;
  virtual bool isOpen() = 0;
  // Downloads and imports the dictionaries one after another; completes when the dialog has closed.
  virtual Task<void> show(std::vector<std::string> dictIds, std::function<void()> onComplete) = 0;

  static void install(std::shared_ptr<DictDownloadLauncher> launcher);  // null removes it
  static std::shared_ptr<DictDownloadLauncher> current();
};

}  // namespace vokra
