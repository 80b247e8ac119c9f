/*
 * Answers taps, slides, dialogs and filter choices on the word list by calling the page's
 * controller and its injected hooks. Plain handlers start their work detached. Coroutines run
 * under a shared pointer to the page, their own or their caller's, and look at _disposed before
 * notifying, because the page may be closed during an await. Dialogs share one pattern:
 * prepareDialog must agree, the hook runs, then isDialogOpen is cleared and listeners are told,
 * even if the hook threw. The title and providers live in both the page's args and the controller
 * and are replaced together.
 */
#include "app/state/word_list/word_list_row_actions.h"

#include <algorithm>

#include "app/services/error_handler.h"
#include "app/services/toast_util.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

namespace titles = word_list_titles;
using Mode = WordListStudyMode;

bool isHintMode(Mode m) {
  return m == Mode::dictation || m == Mode::dictationHandwriting || m == Mode::speakChinese || m == Mode::speakEnglish;
}

bool editableKind(WordListSourceKind kind) {
  return kind == WordListSourceKind::dict || kind == WordListSourceKind::mastered;
}

}  // namespace

// ---- taps on rows

void WordListRowActions::handleWordTap(const WordRow& row, int index) {
  auto* controller = _page._controller.get();
  if (controller && controller->selection.isSelectionMode) {
    controller->toggleSelection(row);
    return;
  }
  const Mode mode = _page.studyMode;
  engine::detach(_page.onWordPressed(row, index, !(mode == Mode::dictation || mode == Mode::dictationHandwriting)));
}

void WordListRowActions::handleWordLongPress(const WordRow& row) {
  const auto& args = _page.args;
  // Browse-only sources open the word detail instead, so a long press never starts selection
  // there.
  if (args && args->wordsProvider && args->wordsProvider->isBrowseOnly()) {
    if (_page._deps.openWordDetail) _page._deps.openWordDetail(row);
    return;
  }
  if (_page._controller && _page._controller->selection.isSelectionMode) {
    // The index is unused here: handleWordTap meets the same selection check and toggles the row
    // before it would need one.
    handleWordTap(row, -1);
    return;
  }
  enterSelectionMode(&row);
}

// ---- the slide tiles

std::vector<RowActionTile> WordListRowActions::getSlidableActions(const WordRow& row, int, bool isCurrent,
                                                                  LearningStatus learningStatus) const {
  std::vector<RowActionTile> tiles;
  const auto& args = _page.args;
  if (!args || !args->wordsProvider) return tiles;
  const std::string& title = args->appBarTitle;
  const bool masteredList = title == titles::kMastered;
  const bool wrongList = titles::isWrongWords(title);
  const auto kind = args->wordsProvider->kind();
  if (masteredList)
    tiles.push_back({RowAction::relearn, "重学"});
  else if (learningStatus == true)
    tiles.push_back({RowAction::unmaster, "已掌握"});
  else
    tiles.push_back({RowAction::master, "掌握"});
  if (args->showEditBtn && editableKind(kind) && !masteredList) tiles.push_back({RowAction::edit, "编辑"});
  // Reset needs all three: the current row, one of the four hint modes and a hint letter count
  // above zero.
  if (isCurrent && isHintMode(_page.studyMode) && row->hintLetterCount > 0) tiles.push_back({RowAction::reset, "重置"});
  // The mastered list has relearn in place of remove. Wrong-word lists offer removal even when
  // showDelBtn is off, unless the title counts as a study title.
  if (!masteredList && !titles::isStudyTitle(title) && (args->showDelBtn || wrongList))
    tiles.push_back({RowAction::remove, wrongList ? "移出" : "删除"});
  tiles.push_back({RowAction::detail, "详情"});
  return tiles;
}

void WordListRowActions::onRowAction(RowAction action, const WordRow& row, int index) {
  switch (action) {
    case RowAction::relearn:
    // Relearning is a delete from the mastered list's own source, so both actions take the same
    // path.
    case RowAction::remove: onDelBtnPressed(row, index); return;
    case RowAction::unmaster: onUnmasterBtnPressed(row, index); return;
    case RowAction::master: onMasterBtnPressed(row, index); return;
    case RowAction::edit: engine::detach(showEditMeaningDialog(row)); return;
    case RowAction::reset: _page.clearHint(row); return;
    case RowAction::detail: _openWordDetail(row); return;
  }
}

void WordListRowActions::onMasterBtnPressed(const WordRow& row, int index) {
  if (_page._controller) engine::detach(_page._controller->masterWord(row, index));
}

void WordListRowActions::onUnmasterBtnPressed(const WordRow& row, int index) {
  if (_page._controller) engine::detach(_page._controller->unmasterWord(row, index));
}

void WordListRowActions::onDelBtnPressed(const WordRow& row, int index) {
  if (!_page._controller) return;
  engine::detach(_page._controller->deleteWord(row, index));
  if (isWrongWordsList()) engine::detach(loadWrongWordsCounts());
}

void WordListRowActions::_openWordDetail(const WordRow& row) {
  if (_page._deps.openWordDetail) _page._deps.openWordDetail(row);
}

Task<void> WordListRowActions::showEditMeaningDialog(WordRow row) {
  // Keeps the page alive until the dialog is closed, since this coroutine works through a
  // reference to it.
  auto keep = _page.shared_from_this();
  if (!co_await _page.prepareDialog()) co_return;
  // A source that is not a WordModifier gives null here; the dialog is then skipped, but the flag
  // below is still cleared.
  auto* modifier = _page.args ? dynamic_cast<WordModifier*>(_page.args->wordsProvider.get()) : nullptr;
  // The exception is parked so that the flag is reset and listeners are told first; it is rethrown
  // at the end.
  std::exception_ptr failure;
  try {
    if (modifier && _page._deps.showEditMeaningDialog)
      co_await _page._deps.showEditMeaningDialog(row, *modifier, [weak = _page.weak_from_this()] {
        // The dialog's callback holds the page weakly, so a callback that outlives the page does
        // nothing instead of keeping it alive.
        auto self = weak.lock();
        if (!self || self->_disposed || !self->_controller) return;
        // The page is passed as a parameter, not captured: a coroutine copies its parameters into
        // its frame, while captures die with the lambda object, which is a temporary here.
        engine::detach([](std::shared_ptr<WordListPageState> s) -> Task<void> {
          co_await s->_controller->doQuery(true, s->baseIndex().value_or(0), WordListController::kPageSize, false);
          if (!s->_disposed) s->notify();
        }(self));
      });
  } catch (...) {
    failure = std::current_exception();
  }
  _page.isDialogOpen = false;
  if (!_page._disposed) _page.notify();
  if (failure) std::rethrow_exception(failure);
}

// ---- adding a word

bool WordListRowActions::showsAddWordButton() const {
  const auto& args = _page.args;
  if (!args || !args->showImportMenu || !args->wordsProvider) return false;
  return editableKind(args->wordsProvider->kind());
}

Task<void> WordListRowActions::showAddWordDialog() {
  auto keep = _page.shared_from_this();
  if (!co_await _page.prepareDialog()) co_return;
  auto* modifier = _page.args ? dynamic_cast<WordModifier*>(_page.args->wordsProvider.get()) : nullptr;
  std::exception_ptr failure;
  try {
    if (modifier && _page._deps.showAddWordDialog)
      co_await _page._deps.showAddWordDialog(*modifier, [weak = _page.weak_from_this()]() -> Task<void> {
        if (auto self = weak.lock(); self && !self->_disposed) co_await self->refreshAfterAdd();
      });
  } catch (...) {
    failure = std::current_exception();
  }
  _page.isDialogOpen = false;
  if (!_page._disposed) _page.notify();
  if (failure) std::rethrow_exception(failure);
}

Task<void> WordListRowActions::refreshAfterAdd() {
  auto keep = _page.shared_from_this();
  auto* controller = _page._controller.get();
  _page._deps.playAddSuccessSound();
  // -1 marks the total as unknown, because the count held so far lacks the new word.
  if (controller) controller->setTotalWordCount(-1);
  int start = controller ? _page.baseIndex().value_or(0) : 0;
  int count = WordListController::kPageSize;
  std::exception_ptr failure;
  try {
    const auto total = static_cast<int>((co_await _page.args->wordsProvider->getAPageOfWords(0, 1)).total);
    // With pages of 30 and start 30, a total of 145 lies more than 100 rows ahead, so the window
    // jumps to the last page: 144 / 30 * 30 = 120. A total of 95 keeps the start and loads 65
    // rows, up to the end of the list. Using total - 1 matters at a total of 120, where the last
    // page begins at 90 and nothing lies at 120.
    if (total - start > 100) {
      start = ((total - 1) / WordListController::kPageSize) * WordListController::kPageSize;
      if (_page._controller) _page._controller->setBaseIndex(start);
    } else {
      count = std::max(total - start, WordListController::kPageSize);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A failed count is logged and no more: start and count still hold their defaults, so one page
  // is reloaded from the old start.
  if (failure) appLogger().e("计算添加单词后的分页参数失败: " + engine::describeError(failure));
  if (!_page._controller || _page._disposed) co_return;
  co_await _page._controller->doQuery(true, start, count, true);
  if (!_page._disposed) _page.notify();
}

// ---- selection mode

void WordListRowActions::enterSelectionMode(const WordRow* row) {
  if (_page._disposed || !_page._controller) return;
  _page._unfocus.emit();
  engine::detach(_page._deps.pauseRecognition());
  _page._controller->enterSelection(row);
}

void WordListRowActions::exitSelectionMode() {
  if (!_page._controller) return;
  _page._controller->exitSelection();
  _page.restoreAsrIfNeeded("exitSelection");
}

BatchConfirmation WordListRowActions::batchConfirmation(bool unmaster, std::size_t n) {
  const std::string count = std::to_string(n);
  if (unmaster)
    return {"将 " + count + " 个词重新学习？", "它们会移出「已掌握」并加进生词本，学习进度清零，之后按新词重新安排。",
            "重新学习"};
  return {"将 " + count + " 个词标记为已掌握？",
          "它们会立即进入「已掌握」词表，不再出现在今天的学习任务里；当天已开始的学习进度不会倒退。"
          "之后想重新背，需要到「已掌握」里点「重学」。",
          "标记掌握"};
}

Task<void> WordListRowActions::confirmBatchApply() {
  auto keep = _page.shared_from_this();
  if (!_page._controller || _page._controller->selection.isApplyingSelection) co_return;
  const auto n = _page._controller->selectedCount();
  if (n == 0) co_return;
  // Read before the dialog opens, so the question and the closing toast speak of the same
  // direction.
  const bool unmaster = _page._controller->batchActionIsUnmaster();
  const bool confirmed = _page._deps.confirmBatch && co_await _page._deps.confirmBatch(batchConfirmation(unmaster, n));
  if (!confirmed || _page._disposed || !_page._controller) co_return;
  const auto changed = co_await _page._controller->applySelection();
  if (_page._disposed) co_return;
  if (changed < 1)
    ToastUtil::info("所选单词无需变更");
  else if (unmaster)
    ToastUtil::success("已重新学习 " + std::to_string(changed) + " 个单词");
  else
    ToastUtil::success("已掌握 " + std::to_string(changed) + " 个单词");
}

// ---- status filter

WordStatusFilter WordListRowActions::statusFilter() const {
  return _page._controller ? _page._controller->statusFilter() : WordStatusFilter::all();
}

std::optional<WordStatusCounts> WordListRowActions::statusCounts() const {
  return _page._controller ? _page._controller->statusCounts() : std::nullopt;
}

Task<void> WordListRowActions::applyStatusFilter(WordStatusFilter filter) {
  // Callers must have checked the controller and must hold the page. The veil flag is cleared at
  // the end without a notification, which both callers send afterwards.
  _page.isSwitchingMode = true;
  _page.switchingModeText = "正在筛选词表...";
  _page.notify();
  std::exception_ptr failure;
  try {
    co_await _page._controller->changeStatusFilter(filter);
  } catch (...) {
    failure = std::current_exception();
  }
  // A failure ends here as a toast, so callers carry on as after a success.
  if (failure) ToastUtil::error("筛选失败: " + ErrorHandler::userMessageOf(failure));
  if (!_page._disposed) _page.isSwitchingMode = false;
}

Task<void> WordListRowActions::showAllStatuses() {
  auto keep = _page.shared_from_this();
  if (!_page._controller) co_return;
  co_await applyStatusFilter(WordStatusFilter::all());
  if (_page._disposed) co_return;
  _page.notify();
}

Task<void> WordListRowActions::showStatusFilterDialog() {
  auto keep = _page.shared_from_this();
  const auto& args = _page.args;
  if (!args || !args->wordsProvider || args->wordsProvider->hideStatusFilter()) co_return;
  std::exception_ptr failure;
  try {
    if (co_await _page.prepareDialog()) {
      auto counts = co_await args->wordsProvider->getStatusCounts();
      std::optional<WordStatusFilter> chosen;
      // The page may have closed while the counts were loading, and again while the learner was
      // choosing, hence a check before and after.
      if (!_page._disposed && _page._deps.chooseStatusFilter)
        chosen = co_await _page._deps.chooseStatusFilter(statusFilter(), counts);
      if (chosen && *chosen != statusFilter() && !_page._disposed && _page._controller)
        co_await applyStatusFilter(*chosen);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  _page.isDialogOpen = false;
  if (!_page._disposed) _page.notify();
  if (failure) std::rethrow_exception(failure);
}

// ---- the wrong-word switch

bool WordListRowActions::isWrongWordsList() const {
  return _page.args && titles::isWrongWords(_page.args->appBarTitle);
}

WrongWordsTitle WordListRowActions::wrongWordsTitle() const {
  WrongWordsTitle t;
  t.historyShown = _page.args && _page.args->appBarTitle == titles::kHistoryWrong;
  t.todayCount = _page.todayWrongCount.value_or(0);
  t.historyCount = _page.historyWrongCount.value_or(0);
  // Once data is loaded, the list's own total replaces the fetched count for the side on show, so
  // it follows removals; the other side keeps its fetched count. An unknown total of -1 is shown
  // as 0.
  if (_page.dataLoaded())
    (t.historyShown ? t.historyCount : t.todayCount) = std::max<std::int64_t>(0, _page.totalWordCount());
  return t;
}

Task<void> WordListRowActions::switchWrongWordsMode(bool history) {
  auto keep = _page.shared_from_this();
  auto& args = _page.args;
  auto* controller = _page._controller.get();
  // A switch during a running query is ignored, as is one to the side already shown.
  if (!args || (controller && controller->isQuerying())) co_return;
  if ((args->appBarTitle == titles::kHistoryWrong) == history) co_return;
  auto [words, bookMark] = _page._deps.wrongWordsProviders(history);
  // Title and providers change together in args and controller before the first await, because the
  // title decides tiles and removal rules while the provider supplies the rows.
  args->appBarTitle = history ? titles::kHistoryWrong : titles::kTodayWrong;
  args->wordsProvider = words;
  args->bookMarkProvider = bookMark;
  if (controller) {
    controller->setTitle(args->appBarTitle);
    controller->replaceProviders(words, bookMark);
  }
  _page.notify();
  if (controller) co_await controller->loadData(_page.guideCheck(), _page.asrRestore());
  if (_page._disposed) co_return;
  engine::detach(loadWrongWordsCounts());
  _page.notify();
}

Task<void> WordListRowActions::loadWrongWordsCounts() {
  auto keep = _page.shared_from_this();
  std::optional<WrongWordsCounts> counts;
  std::exception_ptr failure;
  try {
    counts = co_await _page._deps.wrongWordsCounts();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The counts are a side matter: a failure is logged and the earlier numbers stay.
    appLogger().w("获取错词数量统计失败: " + engine::describeError(failure));
    co_return;
  }
  if (!counts || _page._disposed) co_return;
  _page.todayWrongCount = counts->today;
  _page.historyWrongCount = counts->history;
  _page.notify();
}

}  // namespace vokra
