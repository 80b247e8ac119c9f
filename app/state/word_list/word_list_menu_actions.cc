/*
 * Builds the word-list menu, carries out the chosen entry and runs the first-use guide. An entry
 * is identified by its Chinese text all the way: menuGroups offers it, handleMenuSelected raises
 * the veil and runMenuEntry matches the text again, so both ends must use the same string. Work
 * that should hold the veil is awaited, while the walkman, the story and the drill settings are
 * started on their own. The mode switches change the page's studyMode and the rows' state, then
 * scroll back to the bookmark after the next frame.
 */
#include "app/state/word_list/word_list_menu_actions.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/router/app_router.h"
#include "app/router/route_result.h"
#include "app/services/content_config.h"
#include "app/services/error_handler.h"
#include "app/services/external/external_import_file.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/services/walkman_params.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

using Mode = WordListStudyMode;

// "Rect.fromLTRB(l, t, r, b)", or "null" for none.
std::string guideRectText(const std::optional<GuideRect>& r) {
  if (!r) return "null";
  char text[128];
  // Right and bottom are computed from the size: x 10 and width 24 print a right edge of 34.0.
  // snprintf cuts off what would not fit the buffer.
  std::snprintf(text, sizeof text, "Rect.fromLTRB(%.1f, %.1f, %.1f, %.1f)", r->x, r->y, r->x + r->width, r->bottom());
  return text;
}

// One study mode as the menu shows it. `text` is both the label and the key by which the mode is
// found again; needsSpeech hides the entry where speech is not recognized.
struct ModeEntry {
  const char* text;
  const char* icon;
  Mode mode;
  bool needsSpeech;
};

// The order here is the order in the menu.
constexpr ModeEntry kModeEntries[] = {
    {"浏览模式", "view-list-symbolic", Mode::list, false},
    {"说中文", "user-available-symbolic", Mode::speakChinese, true},
    {"说英文", "audio-input-microphone-symbolic", Mode::speakEnglish, true},
    {"翻译例句", "audio-speakers-symbolic", Mode::translateSentence, true},
    {"拼写(打字)", "input-keyboard-symbolic", Mode::dictation, false},
    {"拼写(手写)", "document-edit-symbolic", Mode::dictationHandwriting, false},
    {"遮挡中文", "view-conceal-symbolic", Mode::hideChinese, false},
    {"遮挡英文", "view-conceal-symbolic", Mode::hideEnglish, false},
};

// Null means that the text is not a study mode, which runMenuEntry uses as its test. The pointer
// leads into the constant table and stays valid.
const ModeEntry* modeEntry(const std::string& text) {
  for (const auto& e : kModeEntries)
    if (text == e.text) return &e;
  return nullptr;
}

const char* importRoute(const std::string& entry) {
  if (entry == "从词书导入") return "/import_from_book";
  if (entry == "扫描导入") return "/import_from_scan";
  if (entry == "从 Excel 导入") return "/import_from_excel";
  return nullptr;
}

bool editableKind(const WordsProvider& source) {
  return source.kind() == WordListSourceKind::dict || source.kind() == WordListSourceKind::mastered;
}

// Each user has a key of their own: user "u1" gives the prefix followed by "u1", and with no user
// the bare prefix is the key.
std::string guideKey(const std::optional<std::string>& user) {
  return std::string(WordListMenuActions::kGuideShownKeyPrefix) + user.value_or("");
}

// Runs a task left to itself; a failure goes to the log.
void startLogged(Task<void> task, std::string what) {
  engine::startTask(std::move(task), [what = std::move(what)](std::exception_ptr error) {
    if (error) appLogger().e(what, error);
  });
}

}  // namespace

// ---- the menu

std::vector<WordListMenuGroup> WordListMenuActions::menuGroups() const {
  // Four fixed slots: modes, imports, actions and settings. They are filled by index, so empty
  // ones may be removed only at the end.
  std::vector<WordListMenuGroup> groups(4);
  const auto& args = _page.args;
  const bool speech = _page._deps.recognizesSpeech();
  for (const auto& e : kModeEntries) {
    if (e.needsSpeech && !speech) continue;
    groups[0].push_back({e.text, e.text, e.icon, _page.studyMode == e.mode});
  }
  // Without page arguments there is no source, and the entries that depend on one are left out.
  const WordsProvider* source = args ? args->wordsProvider.get() : nullptr;
  if (source && args->showImportMenu && editableKind(*source)) {
    groups[1].push_back({"从词书导入", "从词书导入", "accessories-dictionary-symbolic"});
    groups[1].push_back({"扫描导入", "扫描导入", "camera-photo-symbolic"});
    groups[1].push_back({"从 Excel 导入", "从 Excel 导入", "x-office-spreadsheet-symbolic"});
  }
  if (source && !source->isBrowseOnly()) groups[2].push_back({"批量选择", "批量选择", "checkbox-checked-symbolic"});
  groups[2].push_back({"随身听", "随身听", "audio-headphones-symbolic"});
  if (args && args->showAiStory && _page._deps.aiFeatureVisible())
    groups[2].push_back({"AI短文", "AI短文", "starred-symbolic"});
  // The first text is the key handleMenuSelected receives, the second is what the learner sees.
  // They differ here because the label also names the current order.
  if (source && !source->hideSortOption())
    groups[3].push_back(
        {"排序设置", std::string("排序: ") + WordSortAlgExt::label(_page.currentSortAlg), "view-sort-ascending-symbolic"});
  if (source && !source->hideStatusFilter())
    groups[3].push_back({"状态筛选", "筛选: " + _page.statusFilter().label(), kFunnelOutlineIcon});
  groups[3].push_back({"外观主题", "外观主题", "applications-graphics-symbolic"});  // a palette
  groups[3].push_back({"导出为 PDF", "导出为 PDF", "x-office-document-symbolic"});
  if (_page.studyMode == Mode::speakChinese) groups[3].push_back({"学习设置", "学习设置", "emblem-system-symbolic"});
  std::erase_if(groups, [](const WordListMenuGroup& g) { return g.empty(); });
  return groups;
}

Task<void> WordListMenuActions::handleMenuSelected(std::string entry) {
  auto keep = _page.shared_from_this();
  appLogger().d("【MENU】选择了: " + entry);
  // The export has a sheet and an overlay of its own, so it leaves before the switching veil is
  // raised.
  if (entry == "导出为 PDF") {
    _page._exports->showExportPdfBottomSheet();
    co_return;
  }
  _page.isSwitchingMode = true;
  _page.switchingModeText = WordListScreenState::kDefaultSwitchingText;
  _page.notify();
  // Behind the event that closed the menu, so the veil is drawn first.
  co_await delayOn(*_page._deps.scheduler, std::chrono::milliseconds(0));
  std::exception_ptr failure;
  // The page may have been closed during the wait; then the entry is not run at all.
  if (!_page._disposed) {
    try {
      co_await runMenuEntry(entry);
    } catch (...) {
      // Kept until the veil is down and rethrown after that, so a failing entry does not leave the
      // page covered.
      failure = std::current_exception();
    }
  }
  if (!_page._disposed) {
    _page.isSwitchingMode = false;
    _page.notify();
  }
  if (failure) std::rethrow_exception(failure);
}

Task<void> WordListMenuActions::runMenuEntry(const std::string& entry) {
  auto keep = _page.shared_from_this();
  // Mode texts are tried first, then the import texts, then the single entries. A text that
  // matches none does nothing.
  if (modeEntry(entry)) {
    co_await switchMode(entry);
  } else if (const char* route = importRoute(entry)) {
    co_await openImport(route);
  } else if (entry == "批量选择") {
    _page.enterSelectionMode();
  } else if (entry == "随身听") {
    // Not awaited: the task lasts as long as the walkman page is open, and the veil would stay up
    // all that time.
    startLogged(openWalkman(), "打开随身听失败");
  } else if (entry == "AI短文") {
    // The request has a loading veil of its own, with its own text, for as long as it runs.
    startLogged(_page.generateAiStory(), "生成 AI 短文失败");
  } else if (entry == "排序设置") {
    co_await showSortSettingsDialog();
    // Read again whether or not a choice was made, because the menu label is built from
    // currentSortAlg.
    co_await _updateCurrentSortAlg();
  } else if (entry == "状态筛选") {
    co_await _page.showStatusFilterDialog();
  } else if (entry == "外观主题") {
    if (_page._deps.showThemeDialog) _page._deps.showThemeDialog();
  } else if (entry == "学习设置") {
    startLogged(_showSettingsDialog(), "打开学习设置失败");
  }
}

// ---- the mode switches

void WordListMenuActions::jumpAfterFrame() {
  _page.afterFrame([](WordListPageState& self) {
    if (self._controller) self._controller->jumpToBookMark(true);
  });
}

// Puts the loaded rows back to an unanswered spelling. It does not notify; both callers do so
// right after.
void WordListMenuActions::resetSpelling() {
  for (const auto& row : _page.words()) {
    row->spellController().clear();
    row->hintLetterCount = 0;
    row->answerRevealed = false;
  }
}

Task<void> WordListMenuActions::switchMode(const std::string& entry) {
  auto keep = _page.shared_from_this();
  // Dereferenced without a test, so the text has to be one of kModeEntries; runMenuEntry has
  // checked that.
  const Mode mode = modeEntry(entry)->mode;
  const bool already = _page.studyMode == mode;
  switch (mode) {
    case Mode::list:
      if (already) {
        ToastUtil::info("当前已处于浏览模式");
        co_return;
      }
      // The mode is set and drawn before the audio session is stopped, so the screen does not wait
      // for the audio. The speaking modes go the other way round.
      _page.studyMode = mode;
      _page.notify();
      co_await _page._deps.stopAudioSession();
      jumpAfterFrame();
      co_return;
    case Mode::dictation:
      // Choosing typed dictation again keeps what was typed and only scrolls back to the bookmark.
      if (!already) {
        _page.studyMode = mode;
        resetSpelling();
        _page.notify();
        co_await _page._deps.stopAudioSession();
      }
      jumpAfterFrame();
      co_return;
    case Mode::dictationHandwriting: co_await switchToHandwriting(already); co_return;
    case Mode::hideChinese:
    case Mode::hideEnglish:
      // Again in the same mode, too: every revealed answer is hidden anew.
      _page.studyMode = mode;
      for (const auto& row : _page.words()) row->answerVisible = false;
      _page.notify();
      co_await _page._deps.stopAudioSession();
      jumpAfterFrame();
      co_return;
    case Mode::speakChinese:
    case Mode::speakEnglish: co_await switchToSpeaking(mode, already); co_return;
    case Mode::translateSentence: co_await switchToTranslation(already); co_return;
  }
}

Task<void> WordListMenuActions::switchToHandwriting(bool already) {
  auto keep = _page.shared_from_this();
  // With the overlay already open only the board is wiped. If the mode is on but the overlay was
  // closed, the full switch below runs, opens it again and clears the spellings.
  if (already && _page.showHandwritingOverlay) {
    _page._drills->clearBoard();
    jumpAfterFrame();
    co_await _page._deps.stopAudioSession();
    co_return;
  }
  const auto started = std::chrono::steady_clock::now();
  const auto ms = [&] {
    return std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count());
  };
  // The field that holds the focus gives it up before the pen overlay appears.
  _page._unfocus.emit();
  _page.studyMode = Mode::dictationHandwriting;
  _page.showHandwritingOverlay = true;
  resetSpelling();
  if (_page._deps.resetRecognitionAttempt) _page._deps.resetRecognitionAttempt();
  _page.notify();
  appLogger().d("手写模式: 状态切换 " + ms() + " ms");
  // Asked for before the wait, so the scroll is not held up by the audio session.
  jumpAfterFrame();
  co_await _page._deps.stopAudioSession();
  appLogger().d("手写模式: 音频停止 " + ms() + " ms");
}

Task<void> WordListMenuActions::switchToSpeaking(Mode mode, bool already) {
  auto keep = _page.shared_from_this();
  if (!already) {
    // The old session must have ended before the rows are cleared and the mode changes;
    // recognition in the new language starts only after all that.
    co_await _page._deps.stopAudioSession();
    if (_page._disposed) co_return;
    _page.clearWordStates();
    if (_page._deps.resetRecognitionAttempt) _page._deps.resetRecognitionAttempt();
    _page.studyMode = mode;
    _page.notify();
    co_await _page.startAsr(mode == Mode::speakChinese ? AsrLanguage::chinese : AsrLanguage::english);
  }
  jumpAfterFrame();
}

Task<void> WordListMenuActions::switchToTranslation(bool already) {
  auto keep = _page.shared_from_this();
  if (!already) {
    co_await _page._deps.stopAudioSession();
    if (_page._disposed) co_return;
    _page.clearWordStates();
    if (_page._deps.resetRecognitionAttempt) _page._deps.resetRecognitionAttempt();
    _page.studyMode = Mode::translateSentence;
    _page.notify();
  }
  // No startAsr here: the press on the bookmarked row chooses a sentence, plays it and starts
  // recognition as its last step. This runs on a repeated choice as well.
  _page.afterFrame([](WordListPageState& self) {
    if (!self._controller) return;
    self._controller->jumpToBookMark(true);
    // If the bookmarked row is not among the loaded rows, the mode is on but no row is pressed.
    const int u = self.getBookMarkUiPosition();
    if (u >= 0 && u < static_cast<int>(self.words().size()))
      startLogged(self.onWordPressed(self.words()[u], u, true), "开始翻译例句失败");
  });
}

// ---- imports and the walkman

Task<void> WordListMenuActions::openImport(std::string route) {
  auto keep = _page.shared_from_this();
  const auto& args = _page.args;
  if (_page._disposed || !args || !_page._deps.pushForResult) co_return;
  // Null when the source does not implement WordModifier; the import page receives that null as it
  // is.
  auto modifier = std::dynamic_pointer_cast<WordModifier>(args->wordsProvider);
  std::any argument;
  // The Excel page takes the modifier together with a slot for a file, left empty here; the other
  // two take the modifier alone.
  if (route == "/import_from_excel")
    argument = ExcelImportArgs{.file = std::nullopt, .modifier = modifier};
  else
    argument = modifier;
  const std::any result = co_await _page._deps.pushForResult(route, std::move(argument));
  // The pointer form of any_cast gives null for an empty result or another type and does not
  // throw, so leaving the page without a result counts as no import.
  const bool* imported = std::any_cast<bool>(&result);
  auto* controller = _page._controller.get();
  if (!imported || !*imported || _page._disposed || !controller) co_return;
  controller->setTotalWordCount(-1);
  // The query below dereferences the base index, so a list that has none yet starts at 0.
  if (!controller->baseIndex()) controller->setBaseIndex(0);
  // Loads one page from the same base again, so the learner stays at the same place with the new
  // words included.
  co_await controller->doQuery(true, *controller->baseIndex(), WordListController::kPageSize, false);
  if (!_page._disposed) _page.notify();
}

Task<void> WordListMenuActions::openWalkman() {
  auto keep = _page.shared_from_this();
  if (_page.studyMode == Mode::speakChinese || _page.studyMode == Mode::speakEnglish) co_await _page._deps.stopAsr();
  const auto& args = _page.args;
  if (_page._disposed || !args || !_page._deps.pushForResult) co_return;
  WalkmanParams params{.wordsProvider = args->wordsProvider,
                       .bookMarkProvider = args->bookMarkProvider,
                       .initialWordIndex = std::nullopt,
                       .title = args->appBarTitle};
  auto* controller = _page._controller.get();
  // The walkman opens at the bookmarked word; without a bookmark the start is left unset.
  if (controller && controller->bookMark()) params.initialWordIndex = static_cast<int>(controller->bookMark()->position);
  co_await _page._deps.pushForResult("/walkman", std::move(params));
  // The walkman was given the same bookmark provider and may have moved the mark, so the list is
  // loaded again once it closes.
  co_await _syncBookMarkAfterWalkman();
}

Task<void> WordListMenuActions::_syncBookMarkAfterWalkman() {
  auto keep = _page.shared_from_this();
  if (_page._disposed || !_page._controller) co_return;
  // A veil of its own, since the menu's was lowered long before the walkman closed.
  _page.isSwitchingMode = true;
  _page.switchingModeText = "同步随身听进度...";
  _page.notify();
  std::exception_ptr failure;
  try {
    co_await _page._controller->loadData();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!_page._disposed) {
    _page.isSwitchingMode = false;
    _page.notify();
  }
  // Rethrown only after the veil is down; startLogged in runMenuEntry puts it in the log.
  if (failure) std::rethrow_exception(failure);
}

// ---- sort and drill settings

const char* WordListMenuActions::sortDescription(WordSortAlg alg) {
  switch (alg) {
    case WordSortAlg::original: return "词书的原始单词顺序";
    case WordSortAlg::random: return "单词随机排列";
    case WordSortAlg::alphabetical: return "单词按拼写顺序排列";
    case WordSortAlg::unit: return "单词按单元顺序排列";
    case WordSortAlg::semantic: return "按单词语境和意思关联度排列";
  }
  return "";
}

// A dictionary source keeps the order itself, for other sources it is stored in the bookmark. A
// missing bookmark or a mark without a code both give the original order. The page arguments must
// be present, which showSortSettingsDialog checks.
Task<WordSortAlg> WordListMenuActions::storedSortAlg() {
  WordsProvider& source = *_page.args->wordsProvider;
  if (source.kind() == WordListSourceKind::dict) co_return co_await source.getSortAlg();
  if (const auto mark = co_await _page.args->bookMarkProvider->getBookMark())
    co_return WordSortAlgExt::fromCode(mark->sortAlg.value_or("ORIGINAL"));
  co_return WordSortAlg::original;
}

Task<void> WordListMenuActions::applySortAlg(WordSortAlg alg) {
  _page.isSwitchingMode = true;
  _page.switchingModeText = alg == WordSortAlg::semantic ? "正在计算语境排序，请稍候..." : "正在重新排序，请稍候...";
  _page.notify();
  try {
    if (_page._controller) co_await _page._controller->changeSortAlg(alg);
  } catch (...) {
    // A failed sort ends here as a toast, so the dialog's own clean-up runs as usual.
    ToastUtil::error("切换排序失败: " + ErrorHandler::userMessageOf(std::current_exception()));
  }
  // Not followed by a notify: showSortSettingsDialog sends one when it finishes, and the veil
  // disappears with it.
  if (!_page._disposed) _page.isSwitchingMode = false;
}

Task<void> WordListMenuActions::showSortSettingsDialog() {
  auto keep = _page.shared_from_this();
  if (!_page.args || !co_await _page.prepareDialog()) co_return;
  std::exception_ptr failure;
  try {
    const WordSortAlg current = co_await storedSortAlg();
    const bool units = co_await _page.args->wordsProvider->hasUnits();
    SortChoiceRequest request{.options = {}, .current = current};
    // Sorting by unit is offered only when the source has units.
    for (const auto alg : WordSortAlgExt::values())
      if (alg != WordSortAlg::unit || units) request.options.push_back(alg);
    std::optional<WordSortAlg> chosen;
    if (!_page._disposed && _page._deps.chooseSortAlg) chosen = co_await _page._deps.chooseSortAlg(std::move(request));
    // The dialog counts as closed before sorting starts. The same line further down serves the
    // path where an exception skipped this one.
    _page.isDialogOpen = false;
    // Choosing the current order again does nothing, so random to random keeps the present
    // shuffle. The semantic order is the exception and is worked out anew.
    if (chosen && !_page._disposed && (*chosen != current || *chosen == WordSortAlg::semantic))
      co_await applySortAlg(*chosen);
  } catch (...) {
    failure = std::current_exception();
  }
  _page.isDialogOpen = false;
  if (!_page._disposed) _page.notify();
  if (failure) std::rethrow_exception(failure);
}

Task<void> WordListMenuActions::_updateCurrentSortAlg() {
  auto keep = _page.shared_from_this();
  if (_page._disposed || !_page._controller) co_return;
  try {
    const WordSortAlg alg = co_await _page._controller->getCurrentSortAlg();
    if (_page._disposed) co_return;
    _page.currentSortAlg = alg;
    _page.notify();
  } catch (...) {
    // A failed read is only logged, and the menu keeps the label it had.
    appLogger().d("读取排序失败", std::current_exception());
  }
}

const std::vector<std::string>& WordListMenuActions::asrPassRuleCodes() {
  static const std::vector<std::string> codes{"ONE", "HALF", "ALL"};
  return codes;
}

// With nothing stored the rule is "ONE", and asrPassRuleLabel gives an unknown code the text of
// that same rule.
std::string WordListMenuActions::asrPassRule() { return Prefs::read<std::string>(kAsrPassRuleKey).value_or("ONE"); }

std::string WordListMenuActions::asrPassRuleLabel(const std::string& code) {
  if (code == "HALF") return "说出半数意思";
  if (code == "ALL") return "说出全部意思";
  return "说出一个意思即可";
}

Task<void> WordListMenuActions::setAsrPassRule(std::string code) {
  auto keep = _page.shared_from_this();
  co_await Prefs::write(kAsrPassRuleKey, code);
  // Notified after the write, so listeners that read the rule again get the new code.
  if (!_page._disposed) _page.notify();
}

Task<void> WordListMenuActions::_showSettingsDialog() {
  auto keep = _page.shared_from_this();
  if (!co_await _page.prepareDialog()) co_return;
  std::exception_ptr failure;
  try {
    if (_page._deps.showDrillSettings) co_await _page._deps.showDrillSettings(_page);
  } catch (...) {
    failure = std::current_exception();
  }
  // Reset after a failure too, so the page does not go on believing that a dialog is open.
  _page.isDialogOpen = false;
  if (!_page._disposed) _page.notify();
  if (failure) std::rethrow_exception(failure);
}

// ---- the first-use guide

Task<void> WordListMenuActions::_checkAndShowGuide() {
  auto keep = _page.shared_from_this();
  try {
    const auto user = _page._deps.userId();
    bool shown = Prefs::read<bool>(guideKey(user)).value_or(false);
    if (!shown) {
      try {
        shown = co_await _page._deps.guideShownOnDevice();
      } catch (...) {
        // An unreadable device mark counts as not shown, so the guide appears in doubt.
        shown = false;
      }
      // Dismissed by another learner on this device: this learner's mark follows.
      if (shown) co_await Prefs::write(guideKey(user), true);
    }
    appLogger().d(std::string("新手引导检查: hasShown=") + (shown ? "true" : "false"));
    if (shown || _page._disposed || !_page._view) co_return;
  } catch (...) {
    appLogger().w("检查新手引导失败", std::current_exception());
    co_return;
  }
  _page.afterFrame([this](WordListPageState&) { showGuideSoon(); });
}

void WordListMenuActions::showGuideSoon() {
  // `this` lives inside the page, so it may be used only after the weak pointer was locked. The
  // delayed call is kept in _guideTimer.
  _guideTimer = _page._deps.scheduler->callAfter(kGuideDelay, [weak = _page.weak_from_this(), this] {
    auto self = weak.lock();
    if (!self || self->_disposed) return;
    try {
      // Measured when the guide is about to open, not when it was planned. Without a button, or if
      // measuring fails, the guide still opens and the log says so.
      _menuRect = _page._deps.menuButtonRect ? _page._deps.menuButtonRect() : std::nullopt;
      if (_menuRect)
        appLogger().d("菜单按钮位置: " + guideRectText(_menuRect));
      else
        appLogger().w("新手引导: 找不到菜单按钮");
    } catch (...) {
      appLogger().w("获取菜单按钮位置失败", std::current_exception());
    }
    appLogger().d(std::string("准备显示引导: mounted=true, dataLoaded=") + (_page.dataLoaded() ? "true" : "false") +
                  ", _menuRect=" + guideRectText(_menuRect));
    _page.showGuide = true;
    _page.notify();
  });
}

// The returned callback may be called after the page is gone and then does nothing.
std::function<void()> WordListMenuActions::guideCheck() {
  return [weak = _page.weak_from_this(), this] {
    if (auto self = weak.lock(); self && !self->_disposed) startLogged(_checkAndShowGuide(), "检查新手引导失败");
  };
}

// Hides the guide for now and stores nothing, so a later check can bring it back;
// dismissGuideForever is the lasting form.
void WordListMenuActions::closeGuide() {
  _page.showGuide = false;
  _page.notify();
}

Task<void> WordListMenuActions::dismissGuideForever() {
  auto keep = _page.shared_from_this();
  _page.showGuide = false;
  _page.notify();
  try {
    // The device mark comes first. If storing it throws, the user's own mark is not written
    // either, and the guide is merely closed for this time.
    co_await _page._deps.markGuideShownOnDevice();
    co_await Prefs::write(guideKey(_page._deps.userId()), true);
  } catch (...) {
    appLogger().w("关闭新手引导失败", std::current_exception());
  }
}

// ---- defaults of the menu's services

void installMenuDefaults(WordListPageDeps& deps) {
  if (!deps.pushForResult)
    deps.pushForResult = [](const std::string& location, std::any extra) {
      return pushForResult(goRouter(), location, std::move(extra));
    };
  if (!deps.aiFeatureVisible) deps.aiFeatureVisible = [] { return ContentConfig::isAiFeatureVisible(); };
  // Reads the current user at each call, so the guide keys follow a change of user.
  if (!deps.userId) deps.userId = [] { return Global::currentUserId; };
  // Without an open database there is no store to keep a dismissal in, so the guide stays away
  // rather than coming back at every opening.
  if (!deps.guideShownOnDevice)
    deps.guideShownOnDevice = []() -> Task<bool> {
      if (!MyDatabase::hasInstance()) co_return true;
      co_return co_await MyDatabase::instance()->localParamsDao().getWordListGuideShown();
    };
  if (!deps.markGuideShownOnDevice)
    deps.markGuideShownOnDevice = []() -> Task<void> {
      // Without a database nothing is stored here, but dismissGuideForever still writes the user's
      // own mark.
      if (MyDatabase::hasInstance()) co_await MyDatabase::instance()->localParamsDao().setWordListGuideShown();
    };
}

}  // namespace vokra
