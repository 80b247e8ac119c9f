#pragma once
// The state of the word-list screen over its controller, as one face: the route argument and its
// checks, the opening load and the closing. Each job of the screen is a class of its own behind it:
//   WordListPaging       the position control ("S", the bookmark, "E") and paging as the list scrolls
//   WordListDrills       the rows' drill handlers: pressing a row, answers, spelling, hints
//   WordListSpeech       the voice drill's recognition: starts, restarts, the lifecycle, judging
//   WordListRowActions   slide tiles, the add-word and edit-meaning dialogs, selection mode, the status
//                        filter and the wrong-word switch
//   WordListMenuActions  the "更多" menu with the mode switches, imports, walkman, sort and drill
//                        settings, and the first-use guide
//   WordListExports      the PDF export and the AI story
// The face owns the jobs and the shared state value (WordListScreenState); a job reaches another only
// through the face. The dialogs open 350 ms after the tap, with `isDialogOpen` set until they close.
//
// Toolkit-free: the view hands it the list view (WordListView) and scroll updates; it navigates, waits
// and plays through its Deps. Held by shared pointer, so that a running operation keeps it alive.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/word_list/word_list_asr_controller.h"
#include "app/state/word_list/word_list_controller.h"
#include "app/state/word_list/word_list_drills.h"
#include "app/state/word_list/word_list_exports.h"
#include "app/state/word_list/word_list_menu_actions.h"
#include "app/state/word_list/word_list_page_types.h"
#include "app/state/word_list/word_list_paging.h"
#include "app/state/word_list/word_list_row_actions.h"
#include "app/state/word_list/word_list_speech.h"

namespace vokra {

class WordListPageState : public WordListScreenState, public std::enable_shared_from_this<WordListPageState> {
 public:
  static constexpr double kPagingThreshold = WordListPaging::kPagingThreshold;
  static constexpr std::chrono::milliseconds kBookMarkSettle = WordListPaging::kBookMarkSettle;
  static constexpr std::chrono::milliseconds kDialogDelay{350};
  static constexpr std::chrono::milliseconds kGuideDelay = WordListMenuActions::kGuideDelay;
  static constexpr const char* kAsrPassRuleKey = WordListMenuActions::kAsrPassRuleKey;
  static constexpr const char* kGuideShownKeyPrefix = WordListMenuActions::kGuideShownKeyPrefix;
  static constexpr std::chrono::milliseconds kPassedPause = WordListSpeech::kPassedPause;

  using Deps = WordListPageDeps;

  static std::shared_ptr<WordListPageState> create(Deps deps = {});
  ~WordListPageState();

  // Reads the route's extra: without a WordListPageArgs it goes to the Me tab of "/index" after a
  // zero delay and answers false. An editable own book behind a book or mastered source switches on
  // edit, delete and import.
  Task<bool> checkArgs(const std::any* extra);
  // checkArgs, then the controller over `view` (once) and its loadData.
  Task<void> initAndLoadData(const std::any* extra, std::shared_ptr<WordListView> view);

  // ---- position control
  void jumpToStart() { _paging->jumpToStart(); }
  void jumpToEnd() { _paging->jumpToEnd(); }
  // The bookmark's position + 1, or "—".
  std::string bookMarkLabel() const { return _paging->bookMarkLabel(); }
  void tapBookMarkLabel() { _paging->tapBookMarkLabel(); }

  // ---- the list
  // The opening row: 0 without one, clamped into the rows.
  int safeInitialScrollIndex() const { return _paging->safeInitialScrollIndex(); }
  // Pages in front or behind near the ends; queries run on the next turn of the loop. An update that
  // a running query or the gap between queries drops is looked at again once the query has ended or
  // the gap has passed, and so is the end after every page: the list never stays at an end with rows
  // left beyond it. A scroll bar let go at an end of the loaded rows goes to that end of the list,
  // as "S" and "E" do (the bar spans only the rows loaded so far).
  void onScrollUpdate(const ListScrollUpdate& update) { _paging->onScrollUpdate(update); }
  // "显示全部" of the empty list.
  Task<void> showAllStatuses() { return _rowActions->showAllStatuses(); }

  void jumpToNextWord(int index, bool play, std::function<void()> done = {}) {
    _drills->jumpToNextWord(index, play, std::move(done));
  }

  // ---- the rows' handlers
  // A tap toggles the row in selection mode, else presses it (playing it outside dictation).
  void handleWordTap(const WordRow& row, int index) { _rowActions->handleWordTap(row, index); }
  // Opens the word detail on a browse-only list, else enters selection mode with the row.
  void handleWordLongPress(const WordRow& row) { _rowActions->handleWordLongPress(row); }
  // Makes row `index` of `words` the current word; completes when the press is fully handled.
  Task<void> onWordPressed(WordRow row, int index, bool play, std::function<void()> done = {}) {
    return _drills->onWordPressed(std::move(row), index, play, std::move(done));
  }
  void onToggleAnswer(const WordRow& row, int index) { _drills->onToggleAnswer(row, index); }
  void onSpellChanged(const WordRow& row, int index, const std::string& text) {
    _drills->onSpellChanged(row, index, text);
  }
  void onHandwritingPressed(const WordRow& row, int index) { _drills->onHandwritingPressed(row, index); }
  void giveALittleHint(const WordRow& row) { _drills->giveALittleHint(row); }
  void clearHint(const WordRow& row) { _drills->clearHint(row); }

  // ---- row actions
  std::vector<RowActionTile> getSlidableActions(const WordRow& row, int index, bool isCurrent,
                                                LearningStatus learningStatus) const {
    return _rowActions->getSlidableActions(row, index, isCurrent, learningStatus);
  }
  void onRowAction(RowAction action, const WordRow& row, int index) { _rowActions->onRowAction(action, row, index); }
  // Start the operation and return at once.
  void onMasterBtnPressed(const WordRow& row, int index) { _rowActions->onMasterBtnPressed(row, index); }
  void onUnmasterBtnPressed(const WordRow& row, int index) { _rowActions->onUnmasterBtnPressed(row, index); }
  void onDelBtnPressed(const WordRow& row, int index) { _rowActions->onDelBtnPressed(row, index); }
  // After 350 ms; a save re-reads 30 rows from the window's base. Completes when the dialog closed.
  Task<void> showEditMeaningDialog(WordRow row) { return _rowActions->showEditMeaningDialog(std::move(row)); }

  // ---- adding a word (the app bar's add button)
  bool showsAddWordButton() const { return _rowActions->showsAddWordButton(); }
  Task<void> showAddWordDialog() { return _rowActions->showAddWordDialog(); }
  // Reloads so that the list shows its last rows, where the added word is.
  Task<void> refreshAfterAdd() { return _rowActions->refreshAfterAdd(); }

  // ---- the "更多" menu
  std::vector<WordListMenuGroup> menuGroups() const { return _menu->menuGroups(); }
  // Runs a chosen entry: "导出为 PDF" at once, any other queued behind the closing event under the
  // busy veil, which stays while the entry's work is awaited.
  Task<void> handleMenuSelected(std::string entry) { return _menu->handleMenuSelected(std::move(entry)); }
  // The app bar's headphones and "随身听": "/walkman" over this list, the bookmark followed on return.
  Task<void> openWalkman() { return _menu->openWalkman(); }

  // ---- the PDF export and the AI story
  // Reads every row in the order in force, writes the sheet under the loading overlay (a failure is a
  // toast "导出失败: …"), then hands the file to the share facility 250 ms after the overlay went.
  Task<void> handleExportPdf(PdfExportChoices choices) { return _exports->handleExportPdf(choices); }
  // The loaded rows' story: the cached one, else asked of the server under the loading overlay.
  Task<void> generateAiStory() { return _exports->generateAiStory(); }
  // The controller's cache; nothing while there is no controller.
  std::optional<AiStoryVo> aiStory() const { return _exports->aiStory(); }

  // ---- the voice drill
  // One start at a time: a start while another is processed is dropped. The model-loading card shows
  // across a start in another language than the last.
  Task<void> startAsr(AsrLanguage language) { return _speech->startAsr(language); }
  // Restarts recognition in the voice modes unless a start is under way.
  void restoreAsrIfNeeded(const std::string& reason) { _speech->restoreAsrIfNeeded(reason); }
  // Resumed restarts where needed, paused frees the microphone.
  void didChangeAppLifecycleState(AppLifecycleState state) { _speech->didChangeAppLifecycleState(state); }
  WordListAsrController& asrController() { return _speech->asrController(); }
  const std::string& asrResult() const { return _speech->asrController().asrResult(); }
  const std::string& handlingAsrChinese() const { return _speech->asrController().handlingAsrChinese(); }
  // The word's sentences, fetching missing ones (the translate row draws a word before it was pressed).
  Task<std::vector<SentenceVo>> loadSentences(WordRow row) { return _speech->loadSentences(std::move(row)); }
  // A start of recognition in a new language is under way: the list shows its model-loading card.
  // Where the platform does not recognise speech no start loads a model, so the flag stays off.
  void setAsrModelLoading(bool loading) { _speech->setAsrModelLoading(loading); }
  bool isAsrModelLoading() const { return _speech->asrController().isAsrModelLoading(); }

  // ---- sort and drill settings
  // Completes once a chosen order has been applied.
  Task<void> showSortSettingsDialog() { return _menu->showSortSettingsDialog(); }
  // The stored pass rule, "ONE" when absent; and its label ("说出一个意思即可" for an unknown code).
  static std::string asrPassRule() { return WordListMenuActions::asrPassRule(); }
  static std::string asrPassRuleLabel(const std::string& code) { return WordListMenuActions::asrPassRuleLabel(code); }
  static const std::vector<std::string>& asrPassRuleCodes() { return WordListMenuActions::asrPassRuleCodes(); }
  Task<void> setAsrPassRule(std::string code) { return _menu->setAsrPassRule(std::move(code)); }
  static const char* sortDescription(WordSortAlg alg) { return WordListMenuActions::sortDescription(alg); }

  // ---- the first-use guide
  void closeGuide() { _menu->closeGuide(); }
  Task<void> dismissGuideForever() { return _menu->dismissGuideForever(); }
  // The "更多" button's rectangle when the guide was last prepared.
  const std::optional<GuideRect>& menuRect() const { return _menu->menuRect(); }
  // Whether the speaking drills' lines belong in the guide.
  bool recognizesSpeech() const { return _deps.recognizesSpeech(); }

  // ---- selection mode
  void enterSelectionMode(const WordRow* row = nullptr) { _rowActions->enterSelectionMode(row); }
  // "取消" of the selection bar.
  void exitSelectionMode() { _rowActions->exitSelectionMode(); }
  Task<void> confirmBatchApply() { return _rowActions->confirmBatchApply(); }

  // ---- status filter and the wrong-word switch
  Task<void> showStatusFilterDialog() { return _rowActions->showStatusFilterDialog(); }
  WordStatusFilter statusFilter() const { return _rowActions->statusFilter(); }
  std::optional<WordStatusCounts> statusCounts() const { return _rowActions->statusCounts(); }
  bool isWrongWordsList() const { return _rowActions->isWrongWordsList(); }
  WrongWordsTitle wrongWordsTitle() const { return _rowActions->wrongWordsTitle(); }
  Task<void> switchWrongWordsMode(bool history) { return _rowActions->switchWrongWordsMode(history); }

  // Clears the handwriting board without callbacks; the overlay installs it, an empty one removes it.
  void setBoardClearer(std::function<void()> clear) { _drills->setBoardClearer(std::move(clear)); }
  void clearWordStates() { _drills->clearWordStates(); }
  // The system back: refused in dictationHandwriting. True when it may close the screen.
  bool allowsSystemBack() const { return studyMode != WordListStudyMode::dictationHandwriting; }
  void dispose();

  // ---- the rows, read through the controller
  bool controllerReady() const { return _controller != nullptr; }
  WordListController* controller() const { return _controller.get(); }
  bool dataLoaded() const { return _controller && _controller->dataLoaded(); }
  const std::vector<WordRow>& words() const;
  std::optional<int> baseIndex() const { return _controller ? _controller->baseIndex() : std::nullopt; }
  std::int64_t totalWordCount() const { return _controller ? _controller->totalWordCount() : -1; }
  bool isQuerying() const { return _controller && _controller->isQuerying(); }
  std::string titleCountLabel() const { return _controller ? _controller->titleCountLabel() : "-1"; }
  int getBookMarkUiPosition() const { return _controller ? _controller->getBookMarkUiPosition() : -1; }

  // Every change of the state or of its controller.
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }
  void notify() { _changed.emit(); }
  // Asks the view to take the focus from any text field.
  engine::Subscription onUnfocus(std::function<void()> fn) { return _unfocus.listen(std::move(fn)); }

 private:
  friend class WordListPaging;
  friend class WordListDrills;
  friend class WordListSpeech;
  friend class WordListRowActions;
  friend class WordListMenuActions;
  friend class WordListExports;

  explicit WordListPageState(Deps deps);
  void makeController();
  // Runs `fn` after the next frame while the page lives.
  void afterFrame(std::function<void(WordListPageState&)> fn);
  // Sets the dialog flag and takes the focus; false (flag cleared) when the page closed in the 350 ms.
  Task<bool> prepareDialog();
  // The bookmark callback of a load: the guide check, run on its own.
  std::function<void()> guideCheck() { return _menu->guideCheck(); }
  // The end-of-load callback of a load: restores recognition in the voice modes.
  std::function<void(const std::string&)> asrRestore() { return _speech->asrRestore(); }
  void stopAudioInBackground();
  void releaseRowsLater();

  Deps _deps;
  std::shared_ptr<WordListView> _view;
  std::shared_ptr<WordListController> _controller;
  engine::Subscription _controllerSubscription;
  engine::Subscription _queryDoneSubscription;
  engine::Signal<> _changed;
  engine::Signal<> _unfocus;
  ScheduledCall _redirect;
  bool _disposed = false;
  std::unique_ptr<WordListSpeech> _speech;
  std::unique_ptr<WordListPaging> _paging;
  std::unique_ptr<WordListDrills> _drills;
  std::unique_ptr<WordListRowActions> _rowActions;
  std::unique_ptr<WordListMenuActions> _menu;
  std::unique_ptr<WordListExports> _exports;
};

}  // namespace vokra
