/*
 * Runs the AI import page: it gathers the form's choices, submits them as one task, follows that
 * task by polling, and deletes system dictionaries by id. Changes of the form and of the task's
 * status go through one signal that listeners redraw on. A submission checks the form, drops
 * cached sounds, sends the request, then starts polling with the returned task id; a completed
 * task triggers a sync and a second sound cleanup. Coroutines resume after the page may have
 * closed, so they test the shown flag before touching the form or showing a toast.
 */
#include "app/state/admin/dict_import_management/dict_import_management_state.h"

#include <algorithm>
#include <exception>

#include "app/api/api.h"
#include "app/api/endpoints/admin_endpoints.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/services/audio/download_cache.h"
#include "app/services/audio/sound_util.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/state/admin/chip_selection.h"
#include "app/state/admin/dictionary_management/edit_dictionary_state.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr const char* kShuffleWarning =
    "\u26A0\uFE0F您刚才已在文本框内将单词物理打乱，此时再勾选生成衍生乱序版可能失去意义";

}  // namespace

DictImportManagementState::DictImportManagementState(Deps deps) : _d(std::move(deps)) {}

// Cancels the poll's token, so a poll that outlives the state is told to stop.
DictImportManagementState::~DictImportManagementState() { stopPolling(); }

// Runs a task nobody awaits. The completion callback holds the state until the task ends, so the
// state must already be owned by a shared_ptr, and an error that escapes the task is reported
// instead of lost.
void DictImportManagementState::start(Task<void> task) {
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

void DictImportManagementState::open() {
  // Set before the tasks start: both drop their results while the page does not count as shown.
  _shown = true;
  start(checkDictMatch(_dictName));
  start(loadOptions());
}

void DictImportManagementState::pageGone() {
  _shown = false;
  stopPolling();
}

// ---- the import form

void DictImportManagementState::setDictName(std::string name) {
  _dictName = std::move(name);
  start(checkDictMatch(_dictName));
}

void DictImportManagementState::editWordList(std::string text) {
  _wordList = std::move(text);
  _shuffledByHand = false;
  changed();
}

std::string DictImportManagementState::wordListLabel() const { return vokra::wordListLabel(wordListCounts(_wordList)); }

void DictImportManagementState::shuffleByMd5() {
  auto shuffled = md5ShuffledWordList(_wordList);
  if (!shuffled) {
    _d.toastInfo("列表为空，无需打乱", kToastTime);
    return;
  }
  // Assigned directly, since editWordList would clear the shuffled flag that the next line sets.
  _wordList = std::move(*shuffled);
  _shuffledByHand = true;
  changed();
  _d.toastSuccess("已利用 MD5 算法对列表重新打乱排序");
}

void DictImportManagementState::setGenerateWordImage(bool on) {
  // The switches are frozen while a submission runs, and setting the present value emits no
  // change.
  if (_submitting || _generateWordImage == on) return;
  _generateWordImage = on;
  changed();
}

void DictImportManagementState::setGenerateShuffledVersion(bool on) {
  if (_submitting || _generateShuffledVersion == on) return;
  if (on && _shuffledByHand) _d.toastInfo(kShuffleWarning, kShuffleWarningTime);
  _generateShuffledVersion = on;
  changed();
}

void DictImportManagementState::toggleVoice(const std::string& voiceId) {
  const bool selected = std::find(_selectedVoices.begin(), _selectedVoices.end(), voiceId) != _selectedVoices.end();
  // Refuses to empty the selection, so a request always names at least one voice. With two voices
  // selected, tapping one removes it; tapping the other then only shows the toast.
  if (selected && _selectedVoices.size() == 1) {
    _d.toastInfo("至少保留一个发音人", kToastTime);
    return;
  }
  _selectedVoices = toggledSelection(std::move(_selectedVoices), voiceId);
  changed();
}

void DictImportManagementState::selectGroup(std::optional<std::string> groupId) {
  if (_targetGroupId == groupId) return;
  _targetGroupId = std::move(groupId);
  changed();
}

// Compares the target with the loaded options without altering it: a target set before the options
// arrive shows as none, then appears once a group with its id is offered.
std::optional<std::string> DictImportManagementState::shownGroupId() const {
  if (!_targetGroupId || !_groupOptions) return std::nullopt;
  const bool offered = std::any_of(_groupOptions->begin(), _groupOptions->end(),
                                   [&](const DictGroup& g) { return g.id == *_targetGroupId; });
  return offered ? _targetGroupId : std::nullopt;
}

void DictImportManagementState::toggleHall(const std::string& hallId) {
  _targetHallIds = toggledSelection(std::move(_targetHallIds), hallId);
  changed();
}

std::string DictImportManagementState::hallChipLabel(const HallGroupVo& group, const GameHallVo& hall) {
  return group.groupName + " - " + hall.hallName;
}

// A final status such as "COMPLETED" frees the button again, as does having no status at all.
bool DictImportManagementState::submitEnabled() const {
  return !_submitting && !(_latestStatus && importTaskStatus(*_latestStatus) == "RUNNING");
}

void DictImportManagementState::setLatestTaskStatus(std::optional<JsonMap> status) {
  _latestStatus = std::move(status);
  changed();
}

// Reads the form's present values but takes the lines and name from the caller, which has trimmed
// and checked them. The hall ids are set only when at least one is chosen.
DictImportRequest DictImportManagementState::pendingRequest(std::vector<std::string> lines, std::string name) const {
  DictImportRequest r;
  r.dictName = std::move(name);
  r.domain = _domain;
  r.ttsVoices = _selectedVoices;
  r.lines = std::move(lines);
  r.generateWordImage = _generateWordImage;
  r.generateShuffledVersion = _generateShuffledVersion;
  r.targetDictGroupId = _targetGroupId.value_or("");
  if (!_targetHallIds.empty()) r.targetGameHallIds = _targetHallIds;
  r.sentenceRequirement = _sentenceRequirement;
  r.voiceRequirement = _voiceRequirement;
  r.meaningRequirement = _meaningRequirement;
  r.description = _description;
  return r;
}

Task<void> DictImportManagementState::loadOptions() {
  auto self = shared_from_this();
  try {
    const std::vector<DictGroup> rows = co_await _d.readDictGroups();
    // With no local groups the halls are not requested either, and both options stay unloaded.
    if (rows.empty()) co_return;
    std::vector<DictGroup> offered = offeredDictGroups(rows);
    GetGameHallDataResult halls = co_await _d.getGameHallData();
    // Nothing is stored until both loads are done, so a failed hall request leaves the groups
    // unloaded too.
    if (!_shown) co_return;
    _groupOptions = std::move(offered);
    if (!halls.hallGroups.empty()) _hallGroups = std::move(halls.hallGroups);
    changed();
  } catch (...) {
    Global::logger().e("加载词书分组或游戏大厅失败", std::current_exception());
  }
}

// The query uses the trimmed name, but the stale check compares the text as typed, so `name` must
// be passed exactly as the field holds it. It is taken by value because the coroutine still needs
// it after the field has changed.
Task<void> DictImportManagementState::checkDictMatch(std::string name) {
  auto self = shared_from_this();
  const std::string trimmed = text::trim(name);
  if (trimmed.empty()) {
    // A blank name needs no query; listeners are told only if a match was showing.
    if (_shown && _existingFound) {
      _existingFound = false;
      changed();
    }
    co_return;
  }
  try {
    const std::vector<Dict> rows = co_await _d.readDictsNamed(trimmed);
    // An answer about a text the field no longer holds is stale.
    if (!_shown || _dictName != name) co_return;
    if (rows.empty()) {
      _existingFound = false;
    } else {
      const Dict& found = rows.front();
      _existingFound = true;
      _foundWordCount = found.wordCount;
      // Only non-empty values of the found book replace the fields; otherwise what the user typed
      // stays. With several books of the same name the first row decides.
      if (found.domain && !found.domain->empty()) _domain = *found.domain;
      if (found.description && !found.description->empty()) _description = *found.description;
    }
    changed();
  } catch (...) {
    Global::logger().e("查询本地词库失败", std::current_exception());
  }
}

// `lines` is a reference held across awaits, so the caller must keep the vector alive and
// unchanged until this finishes. Without a cache there is nothing to do, and words without a sound
// URL are skipped.
Task<void> DictImportManagementState::removeCachedSounds(const std::vector<std::string>& lines) {
  DownloadCache* cache = _d.downloadCache ? _d.downloadCache() : nullptr;
  if (!cache) co_return;
  for (const auto& line : lines) {
    const std::string url = _d.soundUrl(wordOfImportLine(line));
    if (!url.empty()) co_await cache->remove(url);
  }
  co_await cache->clear();
}

Task<void> DictImportManagementState::submitTask() {
  if (_submitting) co_return;
  auto self = shared_from_this();
  std::vector<std::string> lines = wordListLines(_wordList);
  std::string name = text::trim(_dictName);
  if (const auto refusal = validateImportForm(lines, name, _targetGroupId.has_value(), !_targetHallIds.empty())) {
    if (refusal->kind == ImportFormRefusal::Kind::info) {
      _d.toastInfo(refusal->text, kToastTime);
    } else {
      _d.toastError(refusal->text);
    }
    co_return;
  }
  // Set before the first await, so a second tap during the cleanup or the request ends at the
  // guard above.
  _submitting = true;
  // The previous task is let go before the new request: its poll is cancelled first, so a late
  // answer cannot refill the status cleared here.
  stopPolling();
  _taskId.reset();
  _latestStatus.reset();
  changed();
  try {
    // Re-imported words get new sounds: the cached ones must not be played again.
    co_await removeCachedSounds(lines);
    // The lines may be moved out only now, as the sound cleanup above was reading them by
    // reference.
    const DictImportRequest request = pendingRequest(std::move(lines), std::move(name));
    const auto result = co_await _d.submitDictImportTask(request);
    // If the page closed during the request, the answer is dropped and no polling starts.
    if (_shown) {
      if (!result.success || !result.data) {
        _d.toastError("任务提交失败：" + result.msg.value_or("未知错误"));
      } else {
        // The id must be stored before startPolling, which reads it from here and does nothing
        // without one.
        _taskId = *result.data;
        _d.toastSuccess("任务提交成功：" + *_taskId);
        startPolling();
      }
    }
  } catch (...) {
    Global::logger().e("提交词书导入任务失败", std::current_exception());
    if (_shown) _d.toastError("请求出错：" + engine::describeError(std::current_exception()));
  }
  if (!_shown) co_return;
  _submitting = false;
  changed();
}

// ---- the task monitor

std::optional<ImportTaskView> DictImportManagementState::taskView() const {
  if (!_latestStatus) return std::nullopt;
  return ImportTaskView::read(*_latestStatus);
}

void DictImportManagementState::stopPolling() {
  if (_poll) _poll->cancel();
  _poll.reset();
}

// Each following gets a token of its own. It is handed to the poll, to the progress callback and,
// through the poll, to followTask, so cancelling it ends just this following and not the one that
// replaces it.
void DictImportManagementState::startPolling() {
  stopPolling();
  if (!_taskId) return;
  _poll.emplace();
  JobPoll<JsonMap> poll = _d.taskPoll(*_taskId);
  poll.cancel = *_poll;
  if (_d.pollWait) poll.wait = _d.pollWait;
  // Both the callback and the followed task get a weak pointer; a shared one would keep the state
  // alive for as long as the task runs.
  std::weak_ptr<DictImportManagementState> weak = weak_from_this();
  poll.onProgress = [weak, token = *_poll](const JsonMap& status) {
    const auto self = weak.lock();
    // The token check drops an answer that arrives after its poll was cancelled, so it cannot
    // overwrite the status of a newer task.
    if (self && self->_shown && !token.isCancelled()) self->setLatestTaskStatus(status);
  };
  engine::startTask(followTask(std::move(weak), std::move(poll)), [](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

Task<void> DictImportManagementState::followTask(std::weak_ptr<DictImportManagementState> weak, JobPoll<JsonMap> poll) {
  // The token is copied first because the next line moves the poll away.
  const CancelToken token = *poll.cancel;
  const std::optional<JsonMap> final = co_await pollJob(std::move(poll));
  const auto self = weak.lock();
  if (!self || token.isCancelled()) co_return;
  self->_poll.reset();  // still this poll's token: a new one cancels the old first
  // Sync and cleanup follow completion only; a task that ended in any other state, or a poll
  // without a final status, stops here.
  if (!final || importTaskStatus(*final) != "COMPLETED") co_return;
  // The new words reach the local copy by the sync; their old sounds must not be played again.
  if (self->_d.requestImmediateSync) self->_d.requestImmediateSync();
  // The locked pointer keeps the state alive through the cleanup, which may run on after the page
  // has closed.
  co_await self->removeCompletedSounds(*final);
}

// Takes the status by value, so a newer status arriving during the awaits does not affect it.
// Results that are present but unreadable are logged; absent ones end it quietly.
Task<void> DictImportManagementState::removeCompletedSounds(JsonMap finalStatus) {
  const ImportTaskView view = ImportTaskView::read(finalStatus);
  if (!view.results) {
    if (view.hasResults) Global::logger().e("读取导入结果失败，未清理单词发音缓存");
    co_return;
  }
  DownloadCache* cache = _d.downloadCache ? _d.downloadCache() : nullptr;
  if (!cache) co_return;
  for (const auto& detail : view.results->wordDetails) {
    if (!detail.spell) continue;
    const std::string url = _d.soundUrl(*detail.spell);
    if (url.empty()) continue;
    // Caught per word, so one failed removal does not keep the remaining words' sounds in the
    // cache.
    try {
      co_await cache->remove(url);
      if (_d.logInfo) _d.logInfo("已清理单词发音缓存: " + url);
    } catch (...) {
      Global::logger().w("清理单词发音缓存失败: " + url, std::current_exception());
    }
  }
}

// Works on a copy of the id, since a new submission may reset the stored one during the request.
// Success means only that the server took the order, so neither the id nor the polling is touched
// here.
Task<void> DictImportManagementState::cancelTask() {
  if (!_taskId) co_return;
  auto self = shared_from_this();
  const std::string taskId = *_taskId;
  try {
    const auto result = co_await _d.cancelDictImportTask(taskId);
    if (!_shown) co_return;
    if (result.success) {
      _d.toastSuccess("已发送终止指令，任务将在稍后停止");
    } else {
      _d.toastError("终止失败: " + result.msg.value_or("未知错误"));
    }
  } catch (...) {
    Global::logger().e("终止导入任务失败", std::current_exception());
    if (_shown) _d.toastError("强退指令发送失败: " + engine::describeError(std::current_exception()));
  }
}

void DictImportManagementState::showFailedEntry(const std::string& text) {
  _d.toastInfo("处理失败: " + text, kToastTime);
}

Task<void> DictImportManagementState::openImportedWord(std::string spell, std::string notFound) {
  auto self = shared_from_this();
  std::optional<std::string> dictId;
  // The dictionary id is read before the search is awaited, so it belongs to the task whose chip
  // was tapped.
  if (const auto view = taskView()) {
    if (view->configError) Global::logger().e("读取导入任务配置失败: " + *view->configError);
    dictId = view->dictId;
  }
  SearchWordResult found;
  try {
    // A search that throws is logged and leaves `found` empty, so the user gets the same toast as
    // for a word that is not there.
    found = co_await _d.searchWordLocalOnly(spell);
  } catch (...) {
    Global::logger().e("本地查词失败", std::current_exception());
  }
  if (!_shown) co_return;
  if (!found.word) {
    _d.toastError(notFound);
    co_return;
  }
  WordDetailPageArgs args;
  args.word = std::make_shared<WordVo>(std::move(*found.word));
  args.needReQueryWord = true;
  args.isThisAnswerWrong = false;
  // Names the imported book as the priority dictionary when the task's status carries its id.
  if (dictId) args.priorityDictIds = std::vector<std::string>{*dictId};
  args.showNextWordButton = false;
  args.autoPlayWordOnEnter = true;
  _d.push("/word_detail", std::any(std::move(args)));
}

// ---- removal

void DictImportManagementState::setRemoveDictId(std::string id) {
  if (_removeDictId == id) return;
  _removeDictId = std::move(id);
  changed();
}

// Deletes in two stages: the server first, then a sync that brings the deletion to the local copy.
// Each failure has its own toast and ends the method, so an error after the first success toast
// means the server copy is gone while the local one may remain.
Task<void> DictImportManagementState::deleteDict() {
  const std::string dictId = text::trim(_removeDictId);
  if (dictId.empty()) {
    _d.toastInfo("请输入要删除的系统词书ID", kToastTime);
    co_return;
  }
  auto self = shared_from_this();
  try {
    const auto result = co_await _d.deleteSystemDict(dictId);
    if (!_shown) co_return;
    if (!result.success) {
      _d.toastError("删除词书失败: " + result.msg.value_or("未知错误"));
      co_return;
    }
    _d.toastSuccess("服务端粉碎成功，正在同步到本地...");
    const SyncResult sync = co_await _d.syncAndWait();
    if (!_shown) co_return;
    // A sync that did not run (suspended, offline, failed) has not removed the local copy.
    if (!sync.ok()) {
      _d.toastError("删除异常: " + describeSyncFailure(sync));
      co_return;
    }
    _d.toastSuccess("同步完成，本地词典已清理");
  } catch (...) {
    Global::logger().e("删除系统词书失败", std::current_exception());
    if (_shown) _d.toastError("删除异常: " + engine::describeError(std::current_exception()));
    co_return;
  }
  // Reached only after a successful sync. The name in the form may have matched the deleted book,
  // so it is looked up again to refresh the match shown.
  co_await checkDictMatch(_dictName);
}

}  // namespace vokra
