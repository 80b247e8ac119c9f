#include "app/state/word_list/word_list_page_state.h"

#include <glib.h>

#include <algorithm>
#include <stdexcept>

#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/model/index_page_args.h"
#include "app/services/error_handler.h"
#include "app/state/kivo/models/word_detail_page_args.h"
#include "app/services/word_list_providers/wrong_words.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/router/app_router.h"
#include "app/services/audio/asr.h"
#include "app/services/audio/study_audio.h"
#include "app/services/platform_utils.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_meanings.h"
#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr double kEndAlignment = 0.3;
constexpr double kBookMarkAlignment = 0.5;
const std::vector<WordRow> kNoRows;

bool editableSource(const WordsProvider& source) {
  return source.kind() == WordListSourceKind::dict || source.kind() == WordListSourceKind::mastered;
}

Task<bool> bookIsEditable(WordsProvider& source) {
  auto* modifier = dynamic_cast<WordModifier*>(&source);
  if (!modifier) co_return false;
  const auto dictId = co_await modifier->resolveTargetDictId();
  if (!dictId) co_return false;
  const auto dict = co_await WordBo::instance().getDict(*dictId);
  co_return dict && dict->editable;
}

WordListPageState::Deps withDefaults(WordListPageState::Deps deps) {
  if (!deps.scheduler) deps.scheduler = &Scheduler::mainLoop();
  if (!deps.go) deps.go = [](const std::string& location, std::any extra) { goRouter().go(location, std::move(extra)); };
  if (!deps.isEditableOwnBook) deps.isEditableOwnBook = &bookIsEditable;
  if (!deps.stopAudioSession)
    deps.stopAudioSession = []() -> Task<void> { co_await StudyAudio::instance().controller.stopSession(true); };
  if (!deps.playWordSound)
    deps.playWordSound = [](const WordVo& word) {
      engine::detach([](std::string spell) -> Task<void> {
        co_await StudyAudio::instance().playback.playWordSoundBySpell(std::move(spell));
      }(word.spell));
    };
  if (!deps.recognizesSpeech) deps.recognizesSpeech = [] { return PlatformUtils::isAsrSupported(); };
  if (!deps.playWord)
    deps.playWord = [](const WordVo& word) -> Task<void> {
      co_await StudyAudio::instance().playback.playWordSound({word.spell, word.updateTime});
    };
  if (!deps.playSentence)
    deps.playSentence = [](std::string text) -> Task<void> {
      co_await StudyAudio::instance().playback.playSentenceSound(std::move(text));
    };
  if (!deps.pauseRecognition)
    deps.pauseRecognition = []() -> Task<void> { co_await StudyAudio::instance().controller.stopSession(false); };
  if (!deps.stopAsr) deps.stopAsr = []() -> Task<void> { co_await Asr::instance().stopAsr(); };
  if (!deps.updateAsrLanguage)
    deps.updateAsrLanguage = [](AsrLanguage language) -> Task<void> { co_await Asr::instance().updateLanguage(language); };
  if (!deps.startAsr)
    deps.startAsr = [](AsrLanguage language, std::vector<std::string> phrases) -> Task<void> {
      co_await StudyAudio::instance().controller.startSession(language, std::move(phrases));
    };
  if (!deps.asr) deps.asr = &Asr::instance();
  if (!deps.installAsrHandler)
    deps.installAsrHandler = [asr = deps.asr](std::function<void(const std::string&)> handler) -> Task<void> {
      co_await asr->initAsr(std::move(handler));
    };
  if (!deps.meterLevel) {
    try {
      deps.meterLevel = &StudyAudio::instance().controller.meterLevel;
    } catch (const std::logic_error&) {
      // No audio session in this process: the level stays at 0.
    }
  }
  if (!deps.asrPassRule) deps.asrPassRule = [] { return WordListPageState::asrPassRule(); };
  if (!deps.loadSentences)
    deps.loadSentences = [](WordVo& word) -> Task<std::vector<SentenceVo>> {
      WordSentences sentences([] { return MyDatabase::instance(); });
      co_return co_await sentences.getSentences(word);
    };
  if (!deps.randomIndex) deps.randomIndex = [](int n) { return n > 0 ? g_random_int_range(0, n) : 0; };
  if (!deps.push)
    deps.push = [](const std::string& location, std::any extra) { goRouter().push(location, std::move(extra)); };
  if (!deps.openWordDetail)
    deps.openWordDetail = [push = deps.push](const WordRow& row) {
      push("/word_detail", WordDetailPageArgs{.word = row->word,
                                              .needReQueryWord = true,
                                              .isThisAnswerWrong = false,
                                              .showNextWordButton = false,
                                              .autoPlayWordOnEnter = true});
    };
  if (!deps.playAddSuccessSound) deps.playAddSuccessSound = [] { StudyAudio::instance().effects.playAddSuccessSound(); };
  if (!deps.wrongWordsCounts)
    deps.wrongWordsCounts = []() -> Task<std::optional<WrongWordsCounts>> {
      const auto user = Global::getLoggedInUser();
      if (!user) co_return std::nullopt;
      co_return co_await WordBo::instance().getWrongWordsCounts(user->id);
    };
  if (!deps.wrongWordsProviders)
    deps.wrongWordsProviders = [](bool history) {
      return std::pair<std::shared_ptr<WordsProvider>, std::shared_ptr<BookMarkProvider>>(
          std::make_shared<WrongWordsProvider>(history), std::make_shared<WrongWordsBookMarkProvider>(history));
    };
  installMenuDefaults(deps);
  installExportDefaults(deps.exports);
  return deps;
}

}  // namespace

std::shared_ptr<WordListPageState> WordListPageState::create(Deps deps) {
  return std::shared_ptr<WordListPageState>(new WordListPageState(withDefaults(std::move(deps))));
}

WordListPageState::WordListPageState(Deps deps)
    : _deps(std::move(deps)), _asr(std::make_unique<WordListAsrController>(*_deps.asr, _deps.meterLevel)) {
  // Every clearing of an attempt also empties the recogniser's texts and drops judgements in flight.
  _deps.resetRecognitionAttempt = [this, given = std::move(_deps.resetRecognitionAttempt)] {
    ++_attempt;
    _asr->resetResult();
    if (given) given();
  };
}

const std::vector<WordRow>& WordListPageState::words() const { return _controller ? _controller->words() : kNoRows; }

// ---- opening

Task<bool> WordListPageState::checkArgs(const std::any* extra) {
  auto keep = shared_from_this();
  const auto* given = extra ? std::any_cast<WordListPageArgs>(extra) : nullptr;
  if (!given) {
    _redirect = _deps.scheduler->callAfter(std::chrono::milliseconds(0), [go = _deps.go] {
      go("/index", IndexPageArgs{.tab = NavTabKey::me});
    });
    co_return false;
  }
  args = *given;
  if (!args->showEditBtn && args->wordsProvider && editableSource(*args->wordsProvider)) {
    bool editable = false;
    try {
      editable = co_await _deps.isEditableOwnBook(*args->wordsProvider);
    } catch (...) {
      appLogger().w("WordListPage: 读取词书失败", std::current_exception());
    }
    if (editable) args->showEditBtn = args->showDelBtn = args->showImportMenu = true;
  }
  co_return true;
}

Task<void> WordListPageState::initAndLoadData(const std::any* extra, std::shared_ptr<WordListView> view) {
  auto keep = shared_from_this();
  if (!co_await checkArgs(extra) || _controller || _disposed) co_return;
  _view = std::move(view);
  _controller = WordListController::create(
      {.words = args->wordsProvider, .bookMark = args->bookMarkProvider, .progress = args->wordProgressProvider},
      _view, _deps.controller);
  _controller->setTitle(args->appBarTitle);
  _controllerSubscription = _controller->listen([this] { notify(); });
  _queryDoneSubscription = _controller->onQueryDone([this](bool reset) { onQueryDone(reset); });
  notify();
  co_await _controller->loadData(guideCheck(), asrRestore());
  if (_disposed) co_return;
  if (isWrongWordsList()) engine::detach(_loadWrongWordsCounts());
  if (_disposed) co_return;
  currentSortAlg = co_await _controller->getCurrentSortAlg();
  notify();
}

// ---- position control

void WordListPageState::afterFrame(std::function<void(WordListPageState&)> fn) {
  if (!_view) return;
  _view->afterNextFrame([weak = weak_from_this(), fn = std::move(fn)] {
    if (auto self = weak.lock(); self && !self->_disposed) fn(*self);
  });
}

Task<void> WordListPageState::startOver(int from, bool force, std::function<void(WordListPageState&)> then) {
  auto keep = shared_from_this();
  co_await _controller->doQuery(true, from, WordListController::kPageSize, false, force);
  if (!_disposed) afterFrame(std::move(then));
}

void WordListPageState::jumpToStart() {
  if (!_controller) return;
  if (baseIndex() == 0 && !words().empty() && _view->isAttached()) {
    _view->jumpTo(0, 0);
    return;
  }
  if (isQuerying()) return;
  engine::detach(startOver(0, true, [](WordListPageState& self) {
    if (self._view->isAttached()) self._view->jumpTo(0, 0);
  }));
}

void WordListPageState::jumpToEnd() {
  if (!_controller || totalWordCount() <= 0) return;
  const int last = static_cast<int>((totalWordCount() - 1) / WordListController::kPageSize) * WordListController::kPageSize;
  const auto base = baseIndex();
  const auto n = static_cast<int>(words().size());
  const auto toLastRow = [](WordListPageState& self) {
    const auto rows = static_cast<int>(self.words().size());
    if (rows > 0 && self._view->isAttached()) self._view->jumpTo(rows - 1, kEndAlignment);
  };
  if (base && last >= *base && *base + n >= totalWordCount() && n > 0 && _view->isAttached()) {
    toLastRow(*this);
    return;
  }
  if (isQuerying()) return;
  engine::detach(startOver(last, true, toLastRow));
}

std::string WordListPageState::bookMarkLabel() const {
  const auto* mark = _controller ? &_controller->bookMark() : nullptr;
  if (!mark || !*mark || (*mark)->position < 0) return "—";
  return std::to_string((*mark)->position + 1);
}

void WordListPageState::tapBookMarkLabel() {
  if (!_controller) return;
  const auto& mark = _controller->bookMark();
  if (!mark || mark->position < 0) return;
  const int u = getBookMarkUiPosition();
  if (u >= 0 && u < static_cast<int>(words().size())) {
    _controller->jumpToBookMark();
    return;
  }
  _controller->clearQueryResult();
  const int from = static_cast<int>(mark->position / WordListController::kPageSize) * WordListController::kPageSize;
  engine::detach(reloadAroundBookMark(from));
}

Task<void> WordListPageState::reloadAroundBookMark(int from) {
  auto keep = shared_from_this();
  co_await _controller->doQuery(true, from, WordListController::kPageSize, false, false);
  if (_disposed) co_return;
  _settle = _deps.scheduler->callAfter(kBookMarkSettle, [weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self || self->_disposed) return;
    self->afterFrame([](WordListPageState& s) {
      const int u = s.getBookMarkUiPosition();
      if (u >= 0 && u < static_cast<int>(s.words().size()) && s._view->isAttached())
        s._view->animateTo(u, kBookMarkAlignment, WordListController::kScrollAnimation);
    });
  });
}

// ---- the list

int WordListPageState::safeInitialScrollIndex() const {
  const auto initial = _controller ? _controller->initialScrollIndex() : std::nullopt;
  const auto n = static_cast<int>(words().size());
  if (!initial || *initial <= 0 || n == 0) return 0;
  return std::min(*initial, n - 1);
}

bool WordListPageState::rowsBelow() const {
  const auto total = totalWordCount();
  const auto base = baseIndex();
  return !(total >= 0 && (!base || *base + static_cast<std::int64_t>(words().size()) >= total));
}

void WordListPageState::onScrollUpdate(const ListScrollUpdate& update) {
  if (!_controller || _disposed) return;
  _controller->setLastExtentAfter(update.extentAfter());
  const auto n = static_cast<int>(words().size());
  const auto base = baseIndex();
  if (update.scrollBarReleased) {
    const bool toEnd = std::exchange(_barAtEnd, false) && rowsBelow();
    const bool toStart = !toEnd && std::exchange(_barAtStart, false) && base.value_or(0) > 0;
    _barAtStart = false;
    if (!toEnd && !toStart) return;
    appLogger().d(toEnd ? "WordListPage: 滚动条拖到底部, 跳到词表末尾" : "WordListPage: 滚动条拖到顶部, 跳到词表开头");
    // Not inside the bar's own handling of the release.
    _barRelease = _deps.scheduler->callAfter(std::chrono::milliseconds(0), [weak = weak_from_this(), toEnd] {
      auto self = weak.lock();
      if (!self || self->_disposed) return;
      if (self->isQuerying())
        (toEnd ? self->_endRequested : self->_startRequested) = true;
      else if (toEnd)
        self->jumpToEnd();
      else
        self->jumpToStart();
    });
    return;
  }
  if (update.byScrollBar) {
    _barAtEnd = update.extentAfter() < kPagingThreshold;
    _barAtStart = !_barAtEnd && update.extentBefore() < kPagingThreshold;
  }
  const bool down = update.delta > 0 && update.extentAfter() < kPagingThreshold;
  const bool up = update.delta < 0 && update.extentBefore() < kPagingThreshold;
  const bool wantsDown = down && rowsBelow();
  const bool wantsUp = up && base.value_or(0) > 0;
  if (up && !wantsUp)
    appLogger().d("WordListPage: 已到顶部, extentBefore=" + std::to_string(update.extentBefore()));
  if (!wantsDown && !wantsUp) return;
  if (deferredWhileBusy(wantsDown, wantsUp)) return;
  auto later = [this](std::function<void(WordListPageState&)> fn) {
    _scrollQuery = _deps.scheduler->callAfter(std::chrono::milliseconds(0), [weak = weak_from_this(), fn] {
      if (auto self = weak.lock(); self && !self->_disposed) fn(*self);
    });
  };
  if (wantsDown) {
    appLogger().d("WordListPage: 接近底部 extentAfter=" + std::to_string(update.extentAfter()) +
                  ", baseIndex=" + std::to_string(base.value_or(-1)) + ", words=" + std::to_string(n));
    const int from = base.value_or(0) + n;
    later([from](WordListPageState& self) {
      engine::detach(self._controller->doQuery(false, from, WordListController::kPageSize, false, false));
    });
  } else {
    appLogger().d("WordListPage: 接近顶部 extentBefore=" + std::to_string(update.extentBefore()) +
                  ", baseIndex=" + std::to_string(*base) + ", words=" + std::to_string(n));
    later([](WordListPageState& self) {
      const int now = self.baseIndex().value_or(0);
      if (now <= 0) return;
      engine::detach(self._controller->doQuery(false, std::max(0, now - WordListController::kPageSize),
                                               WordListController::kPageSize, false, false));
    });
  }
}

bool WordListPageState::deferredWhileBusy(bool down, bool up) {
  const auto last = _controller->lastQueryTime();
  const bool inGap = last && AppClock::now().millisecondsSinceEpoch() - last->millisecondsSinceEpoch() <
                                 WordListController::kQueryGap.count();
  if (!isQuerying() && !inGap) return false;
  keepPending(down, up);
  return true;
}

void WordListPageState::keepPending(bool down, bool up) {
  _pendingDown = _pendingDown || down;
  _pendingUp = _pendingUp || up;
  // A running query ends in onQueryDone; otherwise the gap since the last one has to pass.
  if (isQuerying() || !_controller) return;
  const auto last = _controller->lastQueryTime();
  const auto since = last ? AppClock::now().millisecondsSinceEpoch() - last->millisecondsSinceEpoch() : 0;
  const auto wait = std::max<std::int64_t>(0, WordListController::kQueryGap.count() - since) + 1;
  _endCheck = _deps.scheduler->callAfter(std::chrono::milliseconds(wait), [weak = weak_from_this()] {
    if (auto self = weak.lock(); self && !self->_disposed) self->checkEnds(self->_pendingDown, self->_pendingUp);
  });
}

void WordListPageState::onQueryDone(bool reset) {
  if (_disposed) return;
  const bool toEnd = std::exchange(_endRequested, false);
  const bool toStart = std::exchange(_startRequested, false);
  if (toEnd || toStart) {
    _pendingDown = _pendingUp = false;
    // Not inside the query's own ending.
    _barRelease = _deps.scheduler->callAfter(std::chrono::milliseconds(0), [weak = weak_from_this(), toEnd] {
      auto self = weak.lock();
      if (!self || self->_disposed) return;
      if (toEnd)
        self->jumpToEnd();
      else
        self->jumpToStart();
    });
    return;
  }
  if (reset) {
    // A new window with a jump of its own; what was pending concerned the old one.
    _pendingDown = _pendingUp = false;
    return;
  }
  const bool up = _pendingUp;
  afterFrame([up](WordListPageState& self) { self.checkEnds(true, up || self._pendingUp); });
}

void WordListPageState::checkEnds(bool down, bool up) {
  _pendingDown = _pendingUp = false;
  if (!_controller || _disposed || !_view || !_view->isAttached()) return;
  const auto extents = _view->scrollExtents();
  if (!extents) return;
  _controller->setLastExtentAfter(extents->after);
  const bool wantsDown = down && extents->after < kPagingThreshold && rowsBelow();
  const bool wantsUp = up && extents->before < kPagingThreshold && baseIndex().value_or(0) > 0;
  if (!wantsDown && !wantsUp) return;
  if (deferredWhileBusy(wantsDown, wantsUp)) return;
  const int base = baseIndex().value_or(0);
  if (wantsDown) {
    appLogger().d("WordListPage: 停在底部, 继续加载 extentAfter=" + std::to_string(extents->after));
    engine::detach(_controller->doQuery(false, base + static_cast<int>(words().size()), WordListController::kPageSize,
                                        false, false));
  } else {
    appLogger().d("WordListPage: 停在顶部, 继续加载 extentBefore=" + std::to_string(extents->before));
    engine::detach(_controller->doQuery(false, std::max(0, base - WordListController::kPageSize),
                                        WordListController::kPageSize, false, false));
  }
}

void WordListPageState::setAsrModelLoading(bool loading) {
  const bool next = loading && _deps.recognizesSpeech();
  if (next == _asr->isAsrModelLoading) return;
  _asr->isAsrModelLoading = next;
  notify();
}

Task<void> WordListPageState::showAllStatuses() {
  auto keep = shared_from_this();
  if (!_controller) co_return;
  isSwitchingMode = true;
  switchingModeText = "正在筛选词表...";
  notify();
  std::exception_ptr failure;
  try {
    co_await _controller->changeStatusFilter(WordStatusFilter::all());
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) ToastUtil::error("筛选失败: " + ErrorHandler::userMessageOf(failure));
  if (_disposed) co_return;
  isSwitchingMode = false;
  notify();
}

void WordListPageState::jumpToNextWord(int index, bool play, std::function<void()> done) {
  const auto& rows = words();
  const auto n = static_cast<int>(rows.size());
  if (index < 0 || index >= n) return;
  if (index < n - 1) {
    engine::detach(onWordPressed(rows[index + 1], index + 1, play, std::move(done)));
    if (studyMode == WordListStudyMode::dictation)
      afterFrame([index](WordListPageState& self) {
        if (index + 1 < static_cast<int>(self.words().size())) self.words()[index + 1]->focusNode().requestFocus();
      });
    switch (studyMode) {
      case WordListStudyMode::speakChinese:
      case WordListStudyMode::speakEnglish:
      case WordListStudyMode::translateSentence:
      case WordListStudyMode::dictation:
      case WordListStudyMode::dictationHandwriting: _controller->scrollToWord(index + 1); break;
      default: break;
    }
    return;
  }
  _deps.playWordSound(*rows[index]->word);
  _unfocus.emit();
}

void WordListPageState::clearWordStates() {
  for (const auto& row : words()) {
    row->hintLetterCount = 0;
    row->matchedMeaningParts.clear();
    row->revealedMeaningParts.clear();
    row->meaningsRevealed = false;
    row->pronunciationRevealed = false;
    row->asrMatchScore.reset();
    row->recognizedText.reset();
    row->sentenceScore.reset();
    row->heardNothing = false;
    row->wrongWordForm = false;
  }
}

// ---- closing

void WordListPageState::dispose() {
  if (_disposed) return;
  _disposed = true;
  _scrollQuery.cancel();
  _endCheck.cancel();
  _barRelease.cancel();
  _queryDoneSubscription = {};
  _settle.cancel();
  _guideTimer.cancel();
  asrTimer.cancel();
  hintTimer.cancel();
  _asr->dispose();
  engine::detach([](std::function<Task<void>()> stop) -> Task<void> {
    std::exception_ptr failure;
    try {
      co_await stop();
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) appLogger().w("dispose: 停止 ASR 失败：" + engine::describeError(failure));
  }(_deps.stopAudioSession));
  std::vector<WordRow> rows;
  if (_controller) {
    rows = _controller->words();
    _controller->dispose();
    _controller->clearQueryResult();
  }
  _controllerSubscription = {};
  // A turn later, so that closing returns at once.
  engine::detach([](std::vector<WordRow> rows) -> Task<void> {
    co_await engine::yieldToLoop();
    const auto started = std::chrono::steady_clock::now();
    for (const auto& row : rows) {
      try {
        row->releaseFieldHandles();
      } catch (...) {
      }
    }
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    appLogger().d("WordListPage.dispose: 释放 " + std::to_string(rows.size()) + " 行, " + std::to_string(us.count()) +
                  " us");
  }(std::move(rows)));
}

}  // namespace vokra
