#pragma once
// The AI dictionary import page ("AI 词书资源管理"): the form that hands a word list with its settings to
// the server as one import task, and the removal of a system dictionary by id, followed by a sync so
// that the local copy goes too.
//
// The page opens with a check of the default name against the local books and a single load of the
// options: the book-choice groups from the local catalogue, then the game halls. Each change of the
// name checks it again; an answer counts only while the name still reads what it asked about, so a
// slow answer for an earlier text never fills the domain and description with another book's values.
// Answers that arrive after the page went change nothing and show nothing.
//
// An accepted task is followed until it ends: its status is asked for every 2 s, the first time 2 s
// after the acceptance, one request at a time, so an answer can never overtake a later one and a final
// state stays final. A new submission or the page's end stops the following. On completion the local
// copy is brought up to date by an immediate sync and the imported words' cached sounds are dropped.

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/content_job_endpoints.h"
#include "app/api/endpoints/game_endpoints.h"
#include "app/api/http_types.h"
#include "app/api/job_poll.h"
#include "app/api/vo/word_vo.h"
#include "app/api/result.h"
#include "app/db/tables/catalogue.h"
#include "app/db/tables/words.h"
#include "app/services/sync/sync_status.h"
#include "app/state/admin/dict_import_management/dict_import_form.h"
#include "app/state/admin/dict_import_management/import_task_status.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class DownloadCache;

class DictImportManagementState : public std::enable_shared_from_this<DictImportManagementState> {
 public:
  struct Deps {
    // Every row of the local dict_groups table.
    std::function<Task<std::vector<DictGroup>>()> readDictGroups;
    // The local books whose name is exactly this text.
    std::function<Task<std::vector<Dict>>(const std::string& name)> readDictsNamed;
    std::function<Task<GetGameHallDataResult>()> getGameHallData;
    std::function<Task<Result<std::string>>(const DictImportRequest&)> submitDictImportTask;
    std::function<Task<Result<std::string>>(const std::string& dictId)> deleteSystemDict;
    std::function<Task<SyncResult>()> syncAndWait;
    // The pronunciation URL of a word in the current accent.
    std::function<std::string(const std::string& word)> soundUrl;
    // The shared download cache of sounds and pictures; null when there is none.
    std::function<DownloadCache*()> downloadCache;
    std::function<void(const std::string&, std::chrono::milliseconds)> toastInfo;
    std::function<void(const std::string&)> toastSuccess, toastError;

    // ---- the task monitor
    // How a task's status is asked for, and how long a wait between two polls is.
    std::function<JobPoll<JsonMap>(const std::string& taskId)> taskPoll;
    PollWait pollWait;
    std::function<Task<Result<nlohmann::json>>(const std::string& taskId)> cancelDictImportTask;
    // Not awaited.
    std::function<void()> requestImmediateSync;
    std::function<Task<SearchWordResult>(std::string spell)> searchWordLocalOnly;
    std::function<void(const std::string& location, std::any extra)> push;
    std::function<void(const std::string&)> logInfo;
  };

  static constexpr std::chrono::milliseconds kToastTime{3000};
  static constexpr std::chrono::milliseconds kShuffleWarningTime{4000};

  explicit DictImportManagementState(Deps deps);
  ~DictImportManagementState();

  // The name check of the default name and the option load; once, when the page opens.
  void open();
  void pageGone();
  bool shown() const { return _shown; }

  // ---- the import form
  const std::string& dictName() const { return _dictName; }
  // Checks the new name against the local books.
  void setDictName(std::string name);
  const std::string& description() const { return _description; }
  void setDescription(std::string text) { _description = std::move(text); }
  const std::string& domain() const { return _domain; }
  void setDomain(std::string text) { _domain = std::move(text); }
  const std::string& sentenceRequirement() const { return _sentenceRequirement; }
  void setSentenceRequirement(std::string text) { _sentenceRequirement = std::move(text); }
  const std::string& voiceRequirement() const { return _voiceRequirement; }
  void setVoiceRequirement(std::string text) { _voiceRequirement = std::move(text); }
  const std::string& meaningRequirement() const { return _meaningRequirement; }
  void setMeaningRequirement(std::string text) { _meaningRequirement = std::move(text); }

  bool existingFound() const { return _existingFound; }
  std::int64_t foundWordCount() const { return _foundWordCount; }

  const std::string& wordList() const { return _wordList; }
  // An edit typed by the user: the list no longer counts as shuffled by hand.
  void editWordList(std::string text);
  std::string wordListLabel() const;
  bool shuffledByHand() const { return _shuffledByHand; }
  // "按MD5打乱排序".
  void shuffleByMd5();

  bool generateWordImage() const { return _generateWordImage; }
  void setGenerateWordImage(bool on);
  bool generateShuffledVersion() const { return _generateShuffledVersion; }
  // Warns, and turns on all the same, when the list was shuffled by hand.
  void setGenerateShuffledVersion(bool on);

  const std::vector<std::string>& voiceChoices() const { return dictImportVoiceIds(); }
  const std::vector<std::string>& selectedVoices() const { return _selectedVoices; }
  // A tapped voice chip: joins the selection at its end, or leaves it unless it is the last one.
  void toggleVoice(const std::string& voiceId);

  // None until loaded.
  const std::optional<std::vector<DictGroup>>& groupOptions() const { return _groupOptions; }
  const std::optional<std::string>& targetGroupId() const { return _targetGroupId; }
  // None is the placeholder entry.
  void selectGroup(std::optional<std::string> groupId);
  // The target group while it is among the options, else none (the placeholder shows).
  std::optional<std::string> shownGroupId() const;

  const std::optional<std::vector<HallGroupVo>>& hallGroups() const { return _hallGroups; }
  const std::vector<std::string>& targetHallIds() const { return _targetHallIds; }
  void toggleHall(const std::string& hallId);
  // "<hall group name> - <hall name>".
  static std::string hallChipLabel(const HallGroupVo& group, const GameHallVo& hall);

  bool submitting() const { return _submitting; }
  bool switchesEnabled() const { return !_submitting; }
  // Off while submitting and while the latest task status says "RUNNING".
  bool submitEnabled() const;

  // The task being followed and its latest status; the status card and its polling follow them.
  const std::optional<std::string>& taskId() const { return _taskId; }
  const std::optional<JsonMap>& latestTaskStatus() const { return _latestStatus; }
  void setLatestTaskStatus(std::optional<JsonMap> status);
  // The latest status as the card reads it; none before the first answer.
  std::optional<ImportTaskView> taskView() const;
  // Follows the current task id, stopping any earlier following; after the acceptance of a task.
  void startPolling();
  bool polling() const { return _poll.has_value() && !_poll->isCancelled(); }
  // "强行终止", after the view's confirmation: asks the server to stop the task; polling goes on
  // until the server reports a final state.
  Task<void> cancelTask();
  // A word chip of the card: the local word's detail screen, or `notFound` as an error toast.
  Task<void> openImportedWord(std::string spell, std::string notFound);
  // A "Failed:" chip of the log.
  void showFailedEntry(const std::string& text);
  static constexpr const char* kWordNotLocalYet = "未在本地找到单词，可能同步还在进行中";
  static constexpr const char* kWordStillProcessing = "单词正在处理或同步中，请稍后查看";

  // What "开始执行导入" would send now for these lines and this name.
  DictImportRequest pendingRequest(std::vector<std::string> lines, std::string name) const;

  Task<void> loadOptions();
  Task<void> checkDictMatch(std::string name);
  // "开始执行导入".
  Task<void> submitTask();

  // ---- removal of a system dictionary
  const std::string& removeDictId() const { return _removeDictId; }
  void setRemoveDictId(std::string id);
  // "彻底粉碎此词书": no confirmation.
  Task<void> deleteDict();

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void start(Task<void> task);
  void changed() { _changed.emit(); }
  Task<void> removeCachedSounds(const std::vector<std::string>& lines);
  void stopPolling();
  // Holds the state only between polls, so a state nobody keeps any more ends its following.
  static Task<void> followTask(std::weak_ptr<DictImportManagementState> weak, JobPoll<JsonMap> poll);
  Task<void> removeCompletedSounds(JsonMap finalStatus);

  Deps _d;
  bool _shown = false;
  std::string _dictName = kDefaultImportDictName;
  std::string _description, _domain, _sentenceRequirement, _voiceRequirement, _meaningRequirement;
  bool _existingFound = false;
  std::int64_t _foundWordCount = 0;
  std::string _wordList = kDefaultImportWordList;
  bool _shuffledByHand = false;
  bool _generateWordImage = false;
  bool _generateShuffledVersion = false;
  std::vector<std::string> _selectedVoices = dictImportVoiceIds();
  std::optional<std::vector<DictGroup>> _groupOptions;
  std::optional<std::string> _targetGroupId;
  std::optional<std::vector<HallGroupVo>> _hallGroups;
  std::vector<std::string> _targetHallIds;
  bool _submitting = false;
  std::optional<std::string> _taskId;
  std::optional<JsonMap> _latestStatus;
  std::optional<CancelToken> _poll;
  std::string _removeDictId;
  engine::Signal<> _changed;
};

}  // namespace vokra
