#pragma once
// The values the word-list screen's state and its jobs share: a scroll step, the menu's rows, the
// sort dialog's request, the slide tiles, the batch confirmation, the wrong-word title, the services
// the page uses (WordListPageDeps), and the screen's state value that views read.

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
#include "app/services/word_list_providers/word_list_page_args.h"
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

// What the screen shows besides its rows: the route argument (checked), the mode in force
// (hideChinese at every opening, never stored), the busy veil and its text, the dialog flag, the guide,
// the order in force, the current row and the wrong-word counts.
struct WordListScreenState {
  static constexpr const char* kDefaultSwitchingText = "模式切换中...";

  std::optional<WordListPageArgs> args;
  WordListStudyMode studyMode = WordListStudyMode::hideChinese;
  bool showHandwritingOverlay = true;
  bool isSwitchingMode = false;
  std::string switchingModeText = kDefaultSwitchingText;
  bool isDialogOpen = false;
  bool showGuide = false;
  WordSortAlg currentSortAlg = WordSortAlg::original;
  // The current row's index in `words`; the view sets it to getBookMarkUiPosition at each build.
  engine::Observable<int> currentIndex{-1};
  std::optional<std::int64_t> todayWrongCount, historyWrongCount;
};

}  // namespace vokra
