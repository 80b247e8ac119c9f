// The session's start and end, the first load, the fetch of each word and the study time.

#include "app/state/kivo/providers/kivo_notifier.h"

#include <stdexcept>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/user_study_daily_stats_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/services/error_handler.h"
#include "app/services/loading_service.h"
#include "app/services/prefs.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/logger.h"

namespace vokra {

KivoNotifier::KivoNotifier(Collaborators collaborators)
    : _c(std::move(collaborators)), _meaningController([this] { return _state.word ? _state.word->spell : ""; }) {}

KivoNotifier::~KivoNotifier() { dispose(); }

Logger& KivoNotifier::log() const { return _c.logger ? *_c.logger : appLogger(); }
AudioClock KivoNotifier::clock() const { return AudioClock{_c.scheduler, AudioClock::appClockMs()}; }

void KivoNotifier::setState(KivoState next) {
  _state = std::move(next);
  _changed.emit(_state);
}

void KivoNotifier::_updateState(KivoState next, std::string_view tag) {
  ++_stateSeq;
  setState(std::move(next));
  if (!tag.empty()) log().d("⚡ [PERF] KivoNotifier.state #" + std::to_string(_stateSeq) + " tag=" + std::string(tag));
}

std::size_t KivoNotifier::randomBelow(std::size_t n) {
  if (_c.random) return _c.random(n);
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(_rng);
}

KivoState KivoNotifier::build() {
  if (_built) return _state;
  _built = true;
  _c.audio.registerNotifier(this, "KivoNotifier");
  _args = KivoPageArgs{KivoPageArgs::kUnknown};
  try {
    if (auto text = Prefs::read<std::string>(KivoPageArgs::kPrefKey)) _args = KivoPageArgs::fromJson(*text);
  } catch (const std::exception& e) {
    // A damaged value counts as missing: the session opens all the same.
    log().w(std::string("KivoNotifier: unreadable ") + KivoPageArgs::kPrefKey + ": " + e.what());
  }
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  _c.recognizer.addStateListener(this, [weak](AsrState s) {
    if (auto self = weak.lock()) self->_onAsrStateChanged(s);
  });
  _meaningSubscription = _meaningController.listen([this] {
    if (_isSettingTextWithoutCheck) {
      _answerCheckTimer.cancel();
    } else if (_state.isChineseDictation) {
      _answerCheckTimer.cancel();
      scheduleTypedPassCheck();
    } else {
      restartAnswerCheckTimer();
    }
  });
  _sentenceSubscription = _sentenceAnswerController.listen([this] { restartAnswerCheckTimer(); });
  startLearningTimer();
  _state = KivoState{};
  _state.answerMode = AnswerModes::defaultFor(std::nullopt);
  return _state;
}

void KivoNotifier::restartAnswerCheckTimer() {
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  _answerCheckTimer = _c.scheduler.callAfter(std::chrono::milliseconds(150), [weak] {
    if (auto self = weak.lock(); self && !self->_disposed) engine::detach(self->checkAsrResult());
  });
}


void KivoNotifier::dispose() {
  if (!_built || _disposed) return;
  _disposed = true;
  _learningTimer.cancel();
  cancelPendingWordTimers();
  _buttonsTimer.cancel();
  _audioStartTimer.cancel();
  _summaryTimer.cancel();
  _progressTaps.cancel();
  // The last write of the study time; it runs on after the engine is gone.
  if (!weak_from_this().expired()) {
    engine::detach(_syncLearningTimeToDb());
  }
  _c.recognizer.removeStateListener(this);
  engine::startTask(_c.audio.syncHardwareIntent(this, false, false, AsrLanguage::english, {}),
                    [](std::exception_ptr) {});
  _meaningSubscription.reset();
  _sentenceSubscription.reset();
  engine::startTask(Prefs::remove(KivoPageArgs::kPrefKey), [](std::exception_ptr) {});
}

void KivoNotifier::applyStudyConfig(const StudyConfig& config) {
  setState(_state.copyWith({.autoJumpAfterCorrectCh2En = config.autoJumpAfterCorrectCh2En,
                            .autoJumpAfterCorrectEn2Ch = config.autoJumpAfterCorrectEn2Ch,
                            .autoJumpAfterCorrectChSentence2En = config.autoJumpAfterCorrectChSentence2En,
                            .autoJumpAfterCorrectEnSentence2Ch = config.autoJumpAfterCorrectEnSentence2Ch,
                            .showWordDetailAfterCorrect = config.showWordDetailAfterCorrect,
                            .asrPassRuleCache = config.asrPassRule}));
}

// ---- first load -----------------------------------------------------------------------------------

Task<void> KivoNotifier::loadData(std::function<bool()> mounted) {
  auto self = shared_from_this();
  if (!mounted) mounted = [] { return true; };
  if (_state.isGettingNextWord || (_state.dataLoaded && _state.word)) co_return;
  const auto started = std::chrono::steady_clock::now();
  auto dialogShown = std::make_shared<bool>(false);
  co_await LoadingUtils::withoutApiLoading(loadDataInside(mounted, dialogShown));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log().i("⚡ [PERF] Total loadData cost: " + std::to_string(ms.count()) + "ms");
}

Task<void> KivoNotifier::loadDataInside(std::function<bool()> mounted, std::shared_ptr<bool> dialogShown) {
  auto self = shared_from_this();
  ScheduledCall dialogTimer;
  try {
    if (!_state.word) setState(_state.copyWith({.dataLoaded = false}));
    const bool modelsReady = _c.recognizer.modelsLoaded();
    auto prepared = std::make_shared<Completion<bool>>();
    engine::startTask(_c.recognizer.updateLanguage(AsrLanguage::english), [prepared](std::exception_ptr e) {
      if (e) prepared->fail(e);
      else prepared->complete(true);
    });
    if (_c.loadPhonemes) {
      // The phoneme dictionary loads in the background once the recogniser is prepared; the first word
      // does not wait for it.
      std::weak_ptr<KivoNotifier> weak = self;
      engine::startTask(
          [](AudioClock clock, std::shared_ptr<Completion<bool>> ready, std::function<void()> load) -> Task<void> {
            co_await clock.sleep(kPhonemeLoadDelay);
            try {
              co_await ready->wait();
            } catch (...) {
            }
            load();
          }(clock(), prepared, _c.loadPhonemes),
          [](std::exception_ptr) {});
    }
    if (mounted() && !modelsReady) {
      std::weak_ptr<KivoNotifier> weak = self;
      dialogTimer = _c.scheduler.callAfter(kLoadingDialogDelay, [weak, mounted, prepared, dialogShown] {
        auto s = weak.lock();
        if (!s || !mounted() || prepared->isCompleted() || *dialogShown) return;
        if (s->_c.showLoadingDialog) s->_c.showLoadingDialog();
        *dialogShown = true;
      });
    }
    try {
      co_await prepared->wait();
    } catch (const std::exception& e) {
      log().w(std::string("loadData: recogniser preparation failed: ") + e.what());
    }
    dialogTimer.cancel();
    if (!modelsReady) co_await clock().sleep(std::chrono::milliseconds(50));
    co_await _c.audio.configureSession();
    applyStudyConfig(_c.studyConfig ? _c.studyConfig() : StudyConfig{});
    setState(_state.copyWith({.loadError = std::nullopt, .loadErrorCause = std::nullopt}));
    const bool put = co_await getNextWord(false, {.currentWordId = _currentStudyWordId()});
    if (put) co_await _restoreLastWordHistory();
    if (mounted() && *dialogShown && _c.closeLoadingDialog) _c.closeLoadingDialog();
    if (_state.word) {
      setState(_state.copyWith({.dataLoaded = true}));
    } else if (_state.loadError) {
      // The jump to the batch summary keeps the loading page until the route changes.
      if (_state.loadError->find("跳转") == std::string::npos) setState(_state.copyWith({.dataLoaded = true}));
    } else if (!put) {
      log().e("loadData: getNextWord failed without loadError. State: word=null");
      setState(_state.copyWith(
          {.dataLoaded = true, .loadError = "获取单词失败，请检查网络后重试", .loadErrorCause = std::nullopt}));
    }
  } catch (...) {
    const auto error = std::current_exception();
    if (*dialogShown && mounted() && _c.closeLoadingDialog) _c.closeLoadingDialog();
    setState(_state.copyWith({.dataLoaded = true, .loadError = ErrorHandler::userMessageOf(error), .loadErrorCause = error}));
    if (_c.handleError) _c.handleError(error, "loadData");
  }
}

// ---- fetching a word ------------------------------------------------------------------------------

Task<bool> KivoNotifier::getNextWord(bool gotoNext, NextWordOptions options) {
  auto self = shared_from_this();
  if (_fetchingNextWord || _state.isGettingNextWord) co_return false;
  const std::string spelling = _state.word ? _state.word->spell : "";
  std::optional<FsrsRating> rating = options.fsrsRating;
  if (!rating && gotoNext && _state.historyIndex == -1 && !_state.isWordMastered &&
      (_state.hasFinishedAnswering || _answerAccepted)) {
    log().w("getNextWord: 丢弃无评分的作答后流转 (word=" + spelling + ")");
    co_return false;
  }
  if (_state.historyIndex != -1) rating.reset();
  if (rating) {
    const auto wordId = _state.word ? _state.word->id : std::nullopt;
    if (!_acceptedAnswer || _acceptedAnswer->wordId != wordId || _acceptedAnswer->rating != *rating) {
      log().w("getNextWord: 丢弃重复/迟到的作答提交 (word=" + spelling + ", rating=" + toString(*rating) + ")");
      co_return false;
    }
    if (_acceptedAnswer->alreadyPersisted) rating.reset();  // stored already by the grade change
  }

  // The history side of the move: the word left gets its snapshot (none after Again) and, when the live
  // word is left for the next one, a history entry; while looking back the move steps through history.
  const bool lookingBack = _state.historyIndex != -1;
  co_await leaveForNext(gotoNext, lookingBack ? std::nullopt : options.fsrsRating);
  if (lookingBack && gotoNext) {
    _fetchingNextWord = true;
    cancelPendingWordTimers();
    ++_wordSeq;
    bool put = false;
    try {
      put = co_await leaveLookedAtWord();
    } catch (...) {
      const auto error = std::current_exception();
      setState(_state.copyWith({.loadError = ErrorHandler::userMessageOf(error), .loadErrorCause = error}));
      if (_c.handleError) _c.handleError(error, "getNextWord");
    }
    _fetchingNextWord = false;
    co_return put;
  }

  _fetchingNextWord = true;
  cancelPendingWordTimers();
  const auto started = std::chrono::steady_clock::now();
  log().d("🕵️ [AudioDiag] getNextWord.enter | gotoNext=" + std::string(gotoNext ? "true" : "false") +
          " fastPath=" + (options.fastPath ? "true" : "false") + " word=" + spelling);
  ++_wordSeq;
  setState(_state.copyWith({.isGettingNextWord = true, .hasFinishedAnswering = false, .canLeaveCurrWord = false,
                            .selectedAnswerIndex = std::nullopt, .showAnswerButtons = false}));
  engine::startTask(_c.audio.cancelPlayback(), [](std::exception_ptr) {});

  bool put = false;
  try {
    put = co_await fetchInside(gotoNext, options, rating);
  } catch (...) {
    const auto error = std::current_exception();
    _answerAccepted = false;
    setState(_state.copyWith({.loadError = ErrorHandler::userMessageOf(error), .loadErrorCause = error}));
    if (_c.handleError) _c.handleError(error, "getNextWord");
  }
  _fetchingNextWord = false;
  setState(_state.copyWith({.isGettingNextWord = false}));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log().i("[PERF] Total getNextWord cost: " + std::to_string(ms.count()) + "ms");
  co_return put;
}

Task<bool> KivoNotifier::fetchInside(bool gotoNext, NextWordOptions options, std::optional<FsrsRating> rating) {
  if (!options.fastPath && gotoNext && _state.word && _state.studyStep != "Ch2En")
    co_await clock().sleep(kNextWordPause);
  // Looking back steps through the history in its own part; without it the fetch reloads the live word.
  if (_state.historyIndex != -1) gotoNext = false;
  if (!options.fastPath) {
    std::string failure;
    try {
      if (!co_await withTimeout(clock(), cleanUpAsr(), kAsrCleanupLimit)) failure = "timed out";
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) log().w("getNextWord: clean up ASR failed or timed out: " + failure);
  }
  _meaningController.clear();
  _lastCheckedInput.reset();

  const auto apiStarted = std::chrono::steady_clock::now();
  auto result = co_await _c.study.getWord(GetWordArgs{.isWordMastered = _state.isWordMastered,
                                                      .gotoNext = gotoNext,
                                                      .ratedWordId = _state.word ? _state.word->id : std::nullopt,
                                                      .currentWordId = options.currentWordId,
                                                      .fsrsRating = rating});
  log().d("[PERF] getNextWord -> StudyBo().getWord API cost: " +
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                apiStarted)
                             .count()) +
          "ms");
  if (result.success && result.data) {
    setState(_state.copyWith({.loadError = std::nullopt, .loadErrorCause = std::nullopt}));
    co_return co_await handleWord(std::make_shared<GetWordResult>(std::move(*result.data)));
  }
  log().w("getNextWord: 获取单词失败: code=" + result.code + ", msg=" + result.msg.value_or("null"));
  _answerAccepted = false;
  if (result.code == "NEW_DAY") {
    _c.toasts.info("已进入新的一天，请重新开始学习");
    _c.router.go("/index");
  } else {
    const std::string text = result.msg && !result.msg->empty() ? *result.msg : "获取单词失败";
    setState(_state.copyWith({.loadError = text, .loadErrorCause = std::nullopt}));
    _c.toasts.error(text);
  }
  co_return false;
}

Task<void> KivoNotifier::cleanUpAsr() {
  co_await _c.recognizer.stopAsr();
  co_await _c.recognizer.updateLanguage(AsrLanguage::english);
}

Task<void> KivoNotifier::reloadWord() {
  auto self = shared_from_this();
  co_await _c.study.prepareForStudy(false);
  engine::detach(getNextWord(false, {.currentWordId = _currentStudyWordId()}));
}

// ---- study time -----------------------------------------------------------------------------------

void KivoNotifier::startLearningTimer() {
  _learningSince = AppClock::now();
  scheduleLearningTick();
}

void KivoNotifier::scheduleLearningTick() {
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  _learningTimer = _c.scheduler.callAfter(kStudyTimeTick, [weak] {
    auto self = weak.lock();
    if (!self || self->_disposed) return;
    self->scheduleLearningTick();
    engine::detach(self->_syncLearningTimeToDb());
  });
}

Task<void> KivoNotifier::_syncLearningTimeToDb() {
  auto self = weak_from_this().lock();  // none when called from the destructor's path
  if (!_learningSince) co_return;
  const DateTime now = AppClock::now();
  const std::int64_t seconds =
      std::chrono::duration_cast<std::chrono::seconds>(now.difference(*_learningSince)).count();
  if (seconds <= 0) co_return;
  _learningSince = now;
  const auto user = _c.currentUser ? _c.currentUser() : nullptr;
  if (!user) co_return;
  try {
    auto db = _c.database();
    auto row = co_await db->dao<UsersDao>().getUserById(user->id);
    if (!row) co_return;
    std::int64_t today = row->todayLearningSeconds.value_or(0);
    // A new business day starts the day's count afresh; before 03:00 the day is still yesterday's.
    if (row->lastLearningDate &&
        DateUtils::businessDate(*row->lastLearningDate) != DateUtils::businessDate(now))
      today = 0;
    row->totalLearningSeconds = row->totalLearningSeconds.value_or(0) + seconds;
    row->todayLearningSeconds = today + seconds;
    co_await db->dao<UsersDao>().saveUser(*row, true);
    if (_c.setCurrentUser) _c.setCurrentUser(std::make_shared<User>(*row));
    co_await db->dao<UserStudyDailyStatsDao>().incrementSeconds(user->id, now, seconds);
  } catch (const std::exception& e) {
    log().e("_syncLearningTimeToDb failed", std::current_exception());
  }
}

}  // namespace vokra
