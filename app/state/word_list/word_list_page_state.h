#pragma once
// The state of the word-list screen over its controller: the route argument and its checks, the mode
// in force (hideChinese at every opening, never stored), the busy veil, the current row, the three
// parts of the position control ("S", the bookmark, "E"), paging as the list scrolls near an end,
// moving to the next word, clearing the rows' drill state, and closing; the rows' slide tiles, the
// add-word and edit-meaning dialogs, selection mode's confirmation, the status filter and the
// wrong-word switch. The dialogs open 350 ms after the tap, with `isDialogOpen` set until they close.
//
// Toolkit-free: the view hands it the list view (WordListView) and scroll updates; it navigates, waits
// and plays through its Deps. Held by shared pointer, so that a running operation keeps it alive.

#include <any>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/model/guide_rect.h"
#include "app/my_app.h"
#include "app/services/audio/asr.h"
#include "app/services/word/custom_word_types.h"
#include "app/state/word_list/models/word_list_page_args.h"
#include "app/state/word_list/word_list_asr_controller.h"
#include "app/state/word_list/word_list_controller.h"
#include "app/state/word_list/word_list_export.h"
#include "app/util/scheduler.h"
#include "engine/observable.h"

namespace vokra {

// One scroll step of the list: `delta` > 0 moves towards the end.
struct ListScrollUpdate {
  double delta = 0;
  double pixels = 0;
  double minExtent = 0;
  double maxExtent = 0;
  // Moved by the scroll bar held by the pointer; and the release of that bar (no move).
  bool byScrollBar = false;
  bool scrollBarReleased = false;
  double extentBefore() const { return std::max(0.0, pixels - minExtent); }
  double extentAfter() const { return std::max(0.0, maxExtent - pixels); }
};

class WordModifier;
class WordListPageState;

// One row of the "更多" menu: `text` is what a choice returns, `label` what the row shows.
struct WordListMenuEntry {
  std::string text, label, icon;
  bool current = false;  // the row of the mode in force
  bool operator==(const WordListMenuEntry&) const = default;
};
// The status filter's icon: a funnel outline, which the view draws itself.
inline constexpr const char* kFunnelOutlineIcon = "vokra-funnel-outline";
// The menu's groups, in order: modes, import, tools, settings; an empty group is left out.
using WordListMenuGroup = std::vector<WordListMenuEntry>;

// What the sort dialog offers: the orders in declaration order and the one in force.
struct SortChoiceRequest {
  std::vector<WordSortAlg> options;
  WordSortAlg current = WordSortAlg::original;
};

// The tiles a row uncovers when slid, in this order; exactly one of the first three.
enum class RowAction { relearn, unmaster, master, edit, reset, remove, detail };
struct RowActionTile {
  RowAction action;
  std::string label;  // "重学", "已掌握", "掌握", "编辑", "重置", "移出" / "删除", "详情"
  bool operator==(const RowActionTile&) const = default;
};

// The confirmation before a batch apply.
struct BatchConfirmation {
  std::string title, text, confirmLabel;
};

// The two-way title of the wrong-word lists.
struct WrongWordsTitle {
  bool historyShown = false;
  std::int64_t todayCount = 0, historyCount = 0;
};

// What the page state uses of the rest of the app.
struct WordListPageDeps {
  Scheduler* scheduler = nullptr;  // default: the main loop
  // Default: the app router's go.
  std::function<void(const std::string&, std::any)> go;
  // Default: the book behind a WordModifier source exists and is editable.
  std::function<Task<bool>(WordsProvider&)> isEditableOwnBook;
  // Default: the process's study audio session, microphone freed.
  std::function<Task<void>()> stopAudioSession;
  // Default: the process's study audio, not awaited.
  std::function<void(const WordVo&)> playWordSound;
  // Both awaited to the end of playback; default: the process's study audio.
  std::function<Task<void>(const WordVo&)> playWord;
  std::function<Task<void>(std::string)> playSentence;
  // Stops recognition, the microphone kept; default: the process's audio session.
  std::function<Task<void>()> pauseRecognition;
  // Default: the process's recogniser (does nothing where the platform recognises no speech).
  std::function<Task<void>()> stopAsr;
  std::function<Task<void>(AsrLanguage)> updateAsrLanguage;
  // Starts a recognition session in the language, primed with the phrases; default: the process's
  // audio session (which only tells the learner where the platform recognises no speech).
  std::function<Task<void>(AsrLanguage, std::vector<std::string>)> startAsr;
  // Hands the recogniser the page's result handler; default: `asr`'s initAsr.
  std::function<Task<void>(std::function<void(const std::string&)>)> installAsrHandler;
  // Default: the process's recogniser and its audio session's microphone level (none without one).
  Asr* asr = nullptr;
  engine::Observable<double>* meterLevel = nullptr;
  // The voice drill's pass rule of Chinese meanings; default: the stored "wordListAsrPassRule".
  std::function<std::string()> asrPassRule;
  // Clears the voice drill's per-attempt state and the recogniser's texts; default: nothing to clear.
  std::function<void()> resetRecognitionAttempt;
  // Default: the word's sentences, fetching missing ones.
  std::function<Task<std::vector<SentenceVo>>(WordVo&)> loadSentences;
  // A uniform index below `n`; default: the process's random source.
  std::function<int(int)> randomIndex;
  // Opens the word detail of a row on a browse-only list, and enters selection mode with a row.
  // Default: "/word_detail" pushed for the row's word, read again, auto-played.
  std::function<void(const WordRow&)> openWordDetail;
  // Default: the app router's push.
  std::function<void(const std::string&, std::any)> push;
  // Opens the dialogs over the list's source; each completes when its dialog has closed. The screen
  // installs them; without one nothing opens.
  std::function<Task<void>(WordModifier&, std::function<Task<void>()> onAdded)> showAddWordDialog;
  std::function<Task<void>(WordRow, WordModifier&, std::function<void()> onSaved)> showEditMeaningDialog;
  // True when confirmed; the screen installs it, without one nothing is confirmed.
  std::function<Task<bool>(BatchConfirmation)> confirmBatch;
  // "词表筛选" over the filter in force and the fresh counts: the chosen filter, none when dismissed.
  std::function<Task<std::optional<WordStatusFilter>>(WordStatusFilter, std::optional<WordStatusCounts>)>
      chooseStatusFilter;
  // Default: the process's sound effects.
  std::function<void()> playAddSuccessSound;
  // Both wrong-word counts of the logged-in user, none without one; default: the word domain.
  std::function<Task<std::optional<WrongWordsCounts>>()> wrongWordsCounts;
  // The source and bookmark of the today or history wrong-word list; default: the app's.
  std::function<std::pair<std::shared_ptr<WordsProvider>, std::shared_ptr<BookMarkProvider>>(bool history)>
      wrongWordsProviders;
  // Whether the platform recognises speech; default: the platform's answer (none on Linux).
  std::function<bool()> recognizesSpeech;
  // Pushes a route and completes with its result when it has closed; default: the app router's push,
  // completing with the value the page was popped with.
  std::function<Task<std::any>(const std::string&, std::any)> pushForResult;
  // The sort dialog "词表排序设置": the chosen order, none on "取消". Without one nothing opens.
  std::function<Task<std::optional<WordSortAlg>>(SortChoiceRequest)> chooseSortAlg;
  // The drill settings dialog over this state; completes when it has closed. Without one nothing opens.
  std::function<Task<void>(WordListPageState&)> showDrillSettings;
  // The menu's dialogs and sheets that need the toolkit; without one the entry does nothing.
  std::function<void()> showThemeDialog;
  // The PDF export and the AI story.
  WordListExportDeps exports;
  // Default: ContentConfig.
  std::function<bool()> aiFeatureVisible;
  // The "更多" button's rectangle in the window, none when it is not laid out; the screen installs it.
  std::function<std::optional<GuideRect>()> menuButtonRect;
  // The device-wide "wordListGuideShown" mark; default: the local parameters of the app's database.
  std::function<Task<bool>()> guideShownOnDevice;
  std::function<Task<void>()> markGuideShownOnDevice;
  // Default: Global's current user id.
  std::function<std::optional<std::string>()> userId;
  WordListController::Deps controller;
};

// Fills the menu's services left empty with the app's.
void installMenuDefaults(WordListPageDeps& deps);

class WordListPageState : public std::enable_shared_from_this<WordListPageState> {
 public:
  static constexpr double kPagingThreshold = 100;
  static constexpr std::chrono::milliseconds kBookMarkSettle{100};
  static constexpr const char* kDefaultSwitchingText = "模式切换中...";
  static constexpr std::chrono::milliseconds kDialogDelay{350};
  static constexpr std::chrono::milliseconds kGuideDelay{500};
  static constexpr const char* kAsrPassRuleKey = "wordListAsrPassRule";
  static constexpr const char* kGuideShownKeyPrefix = "wordListGuideShown_";

  using Deps = WordListPageDeps;

  static std::shared_ptr<WordListPageState> create(Deps deps = {});

  // Reads the route's extra: without a WordListPageArgs it goes to the Me tab of "/index" after a
  // zero delay and answers false. An editable own book behind a book or mastered source switches on
  // edit, delete and import.
  Task<bool> checkArgs(const std::any* extra);
  // checkArgs, then the controller over `view` (once) and its loadData.
  Task<void> initAndLoadData(const std::any* extra, std::shared_ptr<WordListView> view);

  // ---- position control
  void jumpToStart();
  void jumpToEnd();
  // The bookmark's position + 1, or "—".
  std::string bookMarkLabel() const;
  void tapBookMarkLabel();

  // ---- the list
  // The opening row: 0 without one, clamped into the rows.
  int safeInitialScrollIndex() const;
  // Pages in front or behind near the ends; queries run on the next turn of the loop. An update that
  // a running query or the gap between queries drops is looked at again once the query has ended or
  // the gap has passed, and so is the end after every page: the list never stays at an end with rows
  // left beyond it. A scroll bar let go at an end of the loaded rows goes to that end of the list,
  // as "S" and "E" do (the bar spans only the rows loaded so far).
  void onScrollUpdate(const ListScrollUpdate& update);
  // "显示全部" of the empty list.
  Task<void> showAllStatuses();

  void jumpToNextWord(int index, bool play, std::function<void()> done = {});

  // ---- the rows' handlers
  void _handleWordTap(const WordRow& row, int index);
  void _handleWordLongPress(const WordRow& row);
  // Makes row `index` of `words` the current word; completes when the press is fully handled.
  Task<void> onWordPressed(WordRow row, int index, bool play, std::function<void()> done = {});
  void onToggleAnswer(const WordRow& row, int index);
  void onSpellChanged(const WordRow& row, int index, const std::string& text);
  void onHandwritingPressed(const WordRow& row, int index);
  void giveALittleHint(const WordRow& row);
  void clearHint(const WordRow& row);

  // ---- row actions
  std::vector<RowActionTile> _getSlidableActions(const WordRow& row, int index, bool isCurrent,
                                                 LearningStatus learningStatus) const;
  void onRowAction(RowAction action, const WordRow& row, int index);
  // Start the operation and return at once.
  void onMasterBtnPressed(const WordRow& row, int index);
  void onUnmasterBtnPressed(const WordRow& row, int index);
  void onDelBtnPressed(const WordRow& row, int index);
  void _openWordDetail(const WordRow& row);
  // After 350 ms; a save re-reads 30 rows from the window's base. Completes when the dialog closed.
  Task<void> _showEditMeaningDialog(WordRow row);

  // ---- adding a word (the app bar's add button)
  bool showsAddWordButton() const;
  Task<void> _showAddWordDialog();
  // Reloads so that the list shows its last rows, where the added word is.
  Task<void> _refreshAfterAdd();

  // ---- the "更多" menu
  std::vector<WordListMenuGroup> menuGroups() const;
  // Runs a chosen entry: "导出为 PDF" at once, any other queued behind the closing event under the
  // busy veil, which stays while the entry's work is awaited.
  Task<void> _handleMenuSelected(std::string entry);
  // The app bar's headphones and "随身听": "/walkman" over this list, the bookmark followed on return.
  Task<void> _openWalkman();
  Task<void> _syncBookMarkAfterWalkman();

  // ---- the PDF export and the AI story
  void _showExportPdfBottomSheet();
  // Reads every row in the order in force, writes the sheet under the loading overlay (a failure is a
  // toast "导出失败: …"), then hands the file to the share facility 250 ms after the overlay went.
  Task<void> _handleExportPdf(PdfExportChoices choices);
  // The loaded rows' story: the cached one, else asked of the server under the loading overlay.
  Task<void> _generateAiStory();
  void _showAiStoryDialog(const AiStoryVo& story);
  // The controller's cache; nothing while there is no controller.
  std::optional<AiStoryVo> _aiStory() const;
  void _setAiStory(std::optional<AiStoryVo> story);

  // ---- the voice drill (word_list_page_asr.cc)
  // One start at a time: a start while another is processed is dropped. The model-loading card shows
  // across a start in another language than the last.
  Task<void> _startAsr(AsrLanguage language);
  // Installs the result handler and starts (not awaited) in the mode's language.
  void _initializeAndStartAsr();
  // Restarts recognition in the voice modes unless a start is under way.
  void _restoreAsrIfNeeded(const std::string& reason);
  // Resumed restarts where needed, paused frees the microphone.
  void didChangeAppLifecycleState(AppLifecycleState state);
  // Ignored once the page is gone and while a menu, dialog, sheet or the guide is open.
  void _unifiedOnAsrResult(const std::string& result);
  WordListAsrController& asrController() { return *_asr; }
  const std::string& asrResult() const { return _asr->asrResult; }
  const std::string& handlingAsrChinese() const { return _asr->handlingAsrChinese; }
  // The word's sentences, fetching missing ones (the translate row draws a word before it was pressed).
  Task<std::vector<SentenceVo>> loadSentences(WordRow row);
  static constexpr std::chrono::milliseconds kPassedPause{800};

  // ---- sort and drill settings
  // Completes once a chosen order has been applied.
  Task<void> _showSortSettingsDialog();
  Task<void> _updateCurrentSortAlg();
  Task<void> _showSettingsDialog();
  // The stored pass rule, "ONE" when absent; and its label ("说出一个意思即可" for an unknown code).
  static std::string asrPassRule();
  static std::string asrPassRuleLabel(const std::string& code);
  static const std::vector<std::string>& asrPassRuleCodes();  // ONE, HALF, ALL
  Task<void> setAsrPassRule(std::string code);
  static const char* sortDescription(WordSortAlg alg);

  // ---- the first-use guide
  Task<void> _checkAndShowGuide();
  void _closeGuide();
  Task<void> _dismissGuideForever();
  std::optional<GuideRect> _menuRect;
  // Whether the speaking drills' lines belong in the guide.
  bool recognizesSpeech() const { return _deps.recognizesSpeech(); }

  // ---- selection mode
  void _enterSelectionMode(const WordRow* row = nullptr);
  // "取消" of the selection bar.
  void exitSelectionMode();
  Task<void> _confirmBatchApply();

  // ---- status filter and the wrong-word switch
  Task<void> _showStatusFilterDialog();
  WordStatusFilter statusFilter() const;
  std::optional<WordStatusCounts> statusCounts() const;
  bool isWrongWordsList() const;
  WrongWordsTitle wrongWordsTitle() const;
  Task<void> _switchWrongWordsMode(bool history);
  Task<void> _loadWrongWordsCounts();
  std::optional<std::int64_t> todayWrongCount, historyWrongCount;
  void _revealWordAnswer(WordWrapper& row);
  static bool _isWholeBracketed(std::string_view text);
  Task<void> _prepareSentenceForWord(WordRow row);
  // Clears the handwriting board without callbacks; the overlay installs it.
  std::function<void()> clearBoardSilently;
  void clearWordStates();
  // The system back: refused in dictationHandwriting. True when it may close the screen.
  bool allowsSystemBack() const { return studyMode != WordListStudyMode::dictationHandwriting; }
  void dispose();

  // ---- state
  std::optional<WordListPageArgs> args;
  WordListStudyMode studyMode = WordListStudyMode::hideChinese;
  bool showHandwritingOverlay = true;
  bool isSwitchingMode = false;
  std::string switchingModeText = kDefaultSwitchingText;
  bool isDialogOpen = false;
  // A start of recognition in a new language is under way: the list shows its model-loading card.
  // Where the platform does not recognise speech no start loads a model, so the flag stays off.
  void setAsrModelLoading(bool loading);
  bool isAsrModelLoading() const { return _asr->isAsrModelLoading; }
  bool showGuide = false;
  ScheduledCall asrTimer;
  ScheduledCall hintTimer;
  WordSortAlg currentSortAlg = WordSortAlg::original;
  // The current row's index in `words`; the view sets it to getBookMarkUiPosition at each build.
  engine::Observable<int> currentIndex{-1};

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
  explicit WordListPageState(Deps deps);
  Task<void> startOver(int from, bool force, std::function<void(WordListPageState&)> then);
  Task<void> reloadAroundBookMark(int from);
  // Sets the dialog flag and takes the focus; false (flag cleared) when the page closed in the 350 ms.
  Task<bool> prepareDialog();
  void afterFrame(std::function<void(WordListPageState&)> fn);
  void clearSpokenAnswer(WordWrapper& row);
  Task<void> runMenuEntry(const std::string& entry);
  Task<void> switchMode(const std::string& entry);
  Task<void> openImport(std::string route);
  void jumpAfterFrame();
  // Paging at the ends as the list stands now (see onScrollUpdate); `down`/`up`: which ends to look at.
  void checkEnds(bool down, bool up);
  void onQueryDone(bool reset);
  // A page that a running query or the gap dropped, to be asked for again.
  void keepPending(bool down, bool up);
  // While a query runs or the gap since the last has not passed, keeps the page for later: true.
  bool deferredWhileBusy(bool down, bool up);
  bool rowsBelow() const;
  // The bookmark callback of a load: the guide check, run on its own.
  std::function<void()> guideCheck();
  // The end-of-load callback of a load: restores recognition in the voice modes.
  std::function<void(const std::string&)> asrRestore();

  Deps _deps;
  std::shared_ptr<WordListView> _view;
  std::shared_ptr<WordListController> _controller;
  engine::Subscription _controllerSubscription;
  engine::Subscription _queryDoneSubscription;
  ScheduledCall _endCheck;
  ScheduledCall _barRelease;
  bool _pendingDown = false, _pendingUp = false;
  // The scroll bar's last move left it at that end of the loaded rows.
  bool _barAtEnd = false, _barAtStart = false;
  // A scroll bar let go at an end while a query ran: that end, once the query has ended.
  bool _endRequested = false, _startRequested = false;
  engine::Signal<> _changed;
  engine::Signal<> _unfocus;
  ScheduledCall _scrollQuery;
  ScheduledCall _settle;
  ScheduledCall _redirect;
  ScheduledCall _release;
  ScheduledCall _guideTimer;
  bool _disposed = false;
  std::unique_ptr<WordListAsrController> _asr;
  // Counts attempts: a judgement that completes in a later attempt is dropped.
  std::uint64_t _attempt = 0;
  Task<void> judgeRecognition(std::string result);
};

}  // namespace vokra
