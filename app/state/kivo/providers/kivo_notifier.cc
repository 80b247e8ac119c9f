// The session's spine: its start and end, the first load and the fetch of each word.

#include "app/state/kivo/providers/kivo_notifier.h"

#include <stdexcept>

#include "app/db/tables/users.h"
#include "app/state/kivo/models/answer_mode.h"
#include "app/services/error_handler.h"
#include "app/services/loading_service.h"
#include "app/services/prefs.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/util/errors.h"
#include "app/util/logger.h"

namespace vokra {

// The core must be built before the jobs and the timer, which take their references from it. No
// shared_ptr owns the engine yet at this point, so the callbacks ask weak_from_this when they run
// instead of taking a strong pointer here.
KivoNotifier::KivoNotifier(Collaborators collaborators)
    : _core(std::move(collaborators), this, [this] { return std::weak_ptr<void>(weak_from_this()); }),
      _studyTimer({.scheduler = _core.c().scheduler,
                   .database = _core.c().database,
                   .currentUser = _core.c().currentUser,
                   .setCurrentUser = _core.c().setCurrentUser,
                   .log = [this]() -> Logger& { return _core.log(); },
                   .keepAlive = [this] { return std::shared_ptr<void>(weak_from_this().lock()); }}) {
  // The jobs reach each other through the core, so they are attached in the body, when every one
  // of them has been constructed.
  _core.attach({.loop = this,
                .judge = &_judge,
                .grader = &_grader,
                .referee = &_referee,
                .playback = &_playback,
                .speech = &_speech,
                .hints = &_hints,
                .history = &_history});
}

// Covers a holder that let go without calling dispose; after an earlier dispose this does nothing.
KivoNotifier::~KivoNotifier() { dispose(); }

KivoState KivoNotifier::build() {
  // A second call returns the current state and does not register, listen or start the timer
  // again.
  if (_built) return state();
  _built = true;
  _core.c().audio.registerNotifier(this, "KivoNotifier");
  // The unknown page stays in place when nothing is stored or the stored text cannot be read.
  _args = KivoPageArgs{KivoPageArgs::kUnknown};
  try {
    if (auto text = Prefs::read<std::string>(KivoPageArgs::kPrefKey)) _args = KivoPageArgs::fromJson(*text);
  } catch (const std::exception& e) {
    // A damaged value counts as missing: the session opens all the same.
    log().w(std::string("KivoNotifier: unreadable ") + KivoPageArgs::kPrefKey + ": " + e.what());
  }
  _speech.listenToRecognizer();
  _judge.listenToInputs();
  _studyTimer.start();
  KivoState initial;
  initial.answerMode = AnswerModes::defaultFor(std::nullopt);
  _core.resetState(std::move(initial));
  return state();
}

// A session that was never built has nothing to release, and a second call returns at once.
void KivoNotifier::dispose() {
  if (!_built || disposed()) return;
  // Marked first, so that whatever the steps below set off already finds the session disposed.
  _core.markDisposed();
  _studyTimer.stop();
  // Timers that are still pending belong to a word or screen that is going away and would
  // otherwise fire into the ended session.
  _core.cancelPendingWordTimers();
  _buttonsTimer.cancel();
  _audioStartTimer.cancel();
  _summaryTimer.cancel();
  _hints.cancelProgressTaps();
  // The last write of the study time; it runs on after the engine is gone.
  if (!weak_from_this().expired()) {
    // The flush needs an owner to keep the engine alive while it writes. When dispose is reached
    // from the destructor the weak pointer has expired, and the flush is left out.
    engine::detach(_studyTimer.flush());
  }
  _speech.stopListening();
  detachIgnoringError("the session is ending; a failed release of microphone and sound has nobody to tell",
                      _core.c().audio.syncHardwareIntent(this, false, false, AsrLanguage::english, {}));
  _judge.stopListening();
  detachIgnoringError("the saved page arguments only reopen the page; a failed remove leaves the old ones",
                      Prefs::remove(KivoPageArgs::kPrefKey));
}

// Copies six settings into the state. KivoHints::refreshConfigAndAsr renews two of them,
// showWordDetailAfterCorrect and asrPassRuleCache; the four auto-jump settings change here.
void KivoNotifier::applyStudyConfig(const StudyConfig& config) {
  setState(state().copyWith({.autoJumpAfterCorrectCh2En = config.autoJumpAfterCorrectCh2En,
                            .autoJumpAfterCorrectEn2Ch = config.autoJumpAfterCorrectEn2Ch,
                            .autoJumpAfterCorrectChSentence2En = config.autoJumpAfterCorrectChSentence2En,
                            .autoJumpAfterCorrectEnSentence2Ch = config.autoJumpAfterCorrectEnSentence2Ch,
                            .showWordDetailAfterCorrect = config.showWordDetailAfterCorrect,
                            .asrPassRuleCache = config.asrPassRule}));
}

// ---- first load -----------------------------------------------------------------------------------

Task<void> KivoNotifier::loadData(std::optional<engine::Lifetime::Token> mounted) {
  auto self = shared_from_this();
  // Makes the call usable as a retry: it does nothing while a fetch is running or when a word is
  // already loaded.
  if (state().isGettingNextWord || (state().dataLoaded && state().word)) co_return;
  const auto started = std::chrono::steady_clock::now();
  // Shared with the delayed callback that opens the loading dialog, so that the load knows whether
  // there is a dialog to close.
  auto dialogShown = std::make_shared<bool>(false);
  co_await LoadingUtils::withoutApiLoading(loadDataInside(mounted, dialogShown));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log().i("⚡ [PERF] Total loadData cost: " + std::to_string(ms.count()) + "ms");
}

Task<void> KivoNotifier::loadDataInside(std::optional<engine::Lifetime::Token> screen,
                                        std::shared_ptr<bool> dialogShown) {
  auto self = shared_from_this();
  // Without a token the load counts as mounted throughout; with one, the dialog is opened and
  // closed only while the screen is alive.
  const auto mounted = [screen] { return !screen || screen->alive(); };
  ScheduledCall dialogTimer;
  try {
    if (!state().word) setState(state().copyWith({.dataLoaded = false}));
    // Read before the preparation starts, since it decides whether the learner may have to wait
    // and see the dialog.
    const bool modelsReady = _core.c().recognizer.modelsLoaded();
    // One completion serves three readers: the load and the phoneme task wait for it, and the
    // dialog callback asks whether it is done.
    auto prepared = std::make_shared<Completion<bool>>();
    engine::startTask(_core.c().recognizer.updateLanguage(AsrLanguage::english), [prepared](std::exception_ptr e) {
      if (e) prepared->fail(e);
      else prepared->complete(true);
    });
    if (_core.c().loadPhonemes) {
      // The phoneme dictionary loads in the background once the recogniser is prepared; the first word
      // does not wait for it.
      std::weak_ptr<KivoNotifier> weak = self;
      // The lambda captures nothing and takes its values as parameters. A coroutine copies its
      // parameters into its frame, while captures would be gone with the temporary lambda at the
      // first suspension.
      detachIgnoringError("phonemes that fail to load leave the speech hints without them",
          [](AudioClock clock, std::shared_ptr<Completion<bool>> ready, std::function<void()> load) -> Task<void> {
            // The delay and the wait add up to the later of the two: with the recogniser ready
            // after 400 ms the phonemes load at 1500 ms, with it ready after 3 s they load then.
            co_await clock.sleep(kPhonemeLoadDelay);
            try {
              co_await ready->wait();
            } catch (...) {
              logDropped("the phonemes load even when the models failed to get ready");
            }
            load();
          }(clock(), prepared, _core.c().loadPhonemes));
    }
    if (mounted() && !modelsReady) {
      std::weak_ptr<KivoNotifier> weak = self;
      // The dialog waits 150 ms, so a preparation that takes 100 ms shows none. The callback
      // checks everything again when it runs, because the screen or the session may have gone by
      // then.
      dialogTimer = _core.c().scheduler.callAfter(kLoadingDialogDelay, [weak, mounted, prepared, dialogShown] {
        auto s = weak.lock();
        if (!s || !mounted() || prepared->isCompleted() || *dialogShown) return;
        if (s->_core.c().showLoadingDialog) s->_core.c().showLoadingDialog();
        *dialogShown = true;
      });
    }
    try {
      // A recogniser that cannot be prepared does not stop the load: the failure is logged and the
      // word is fetched all the same.
      co_await prepared->wait();
    } catch (const std::exception& e) {
      log().w(std::string("loadData: recogniser preparation failed: ") + e.what());
    }
    // From here on a dialog that has not opened yet must stay closed; one that is already open is
    // closed after the fetch.
    dialogTimer.cancel();
    if (!modelsReady) co_await clock().sleep(std::chrono::milliseconds(50));
    co_await _core.c().audio.configureSession();
    // The settings go in before the first word is fetched, so that the word is put on screen under
    // them.
    applyStudyConfig(_core.c().studyConfig ? _core.c().studyConfig() : StudyConfig{});
    setState(state().copyWith({.loadError = std::nullopt, .loadErrorCause = std::nullopt}));
    // Fetches without moving on, naming the word kept from before, so a reopened session resumes
    // where it stopped. The last word's history is restored only if a word was put on screen.
    const bool put = co_await getNextWord(false, {.currentWordId = _history.currentStudyWordId()});
    if (put) co_await _history.restoreLastWordHistory();
    if (mounted() && *dialogShown && _core.c().closeLoadingDialog) _core.c().closeLoadingDialog();
    // Ends the loading page in one of three ways: with a word, with the error already set, or with
    // a general error. The jump to the summary is recognised by the text 跳转 inside loadError, so a
    // message for that case has to keep it.
    if (state().word) {
      setState(state().copyWith({.dataLoaded = true}));
    } else if (state().loadError) {
      // The jump to the batch summary keeps the loading page until the route changes.
      if (state().loadError->find("跳转") == std::string::npos) setState(state().copyWith({.dataLoaded = true}));
    } else if (!put) {
      // Reached when the fetch gave neither a word nor an error. An error is set here because the
      // loading page would otherwise stay up with no way to retry.
      log().e("loadData: getNextWord failed without loadError. State: word=null");
      setState(state().copyWith(
          {.dataLoaded = true, .loadError = "获取单词失败，请检查网络后重试", .loadErrorCause = std::nullopt}));
    }
  } catch (...) {
    const auto error = std::current_exception();
    // The dialog is closed before the error goes into the state, so that it does not cover the
    // error page.
    if (*dialogShown && mounted() && _core.c().closeLoadingDialog) _core.c().closeLoadingDialog();
    setState(state().copyWith({.dataLoaded = true, .loadError = ErrorHandler::userMessageOf(error), .loadErrorCause = error}));
    if (_core.c().handleError) _core.c().handleError(error, "loadData");
  }
}

// ---- fetching a word ------------------------------------------------------------------------------

Task<bool> KivoNotifier::getNextWord(bool gotoNext, NextWordOptions options) {
  // Moves on to the next word (gotoNext) or reloads the live one. The call first turns away what
  // must not go through, then lets the history save the word being left, and then either steps
  // through history or fetches. False means no word was put on screen.
  auto self = shared_from_this();
  // Two flags are checked because the history branch below raises only _fetchingNextWord, not the
  // one in the state.
  if (_fetchingNextWord || state().isGettingNextWord) co_return false;
  const std::string spelling = state().word ? state().word->spell : "";
  std::optional<FsrsRating> rating = options.fsrsRating;
  // Leaving an answered live word without a rating would lose its grade, so the move is refused.
  // Mastered words and words looked at in the history are exempt.
  if (!rating && gotoNext && state().historyIndex == -1 && !state().isWordMastered &&
      (state().hasFinishedAnswering || _grader.answerAccepted())) {
    log().w("getNextWord: 丢弃无评分的作答后流转 (word=" + spelling + ")");
    co_return false;
  }
  // A word looked at in the history is not graded again.
  if (state().historyIndex != -1) rating.reset();
  if (rating) {
    const auto wordId = state().word ? state().word->id : std::nullopt;
    const auto& accepted = _grader.acceptedAnswer();
    // The rating has to be the one the grader accepted for this very word. A delayed submission
    // that arrives when another word is on screen, or when the acceptance has been forgotten, ends
    // here.
    if (!accepted || accepted->wordId != wordId || accepted->rating != *rating) {
      log().w("getNextWord: 丢弃重复/迟到的作答提交 (word=" + spelling + ", rating=" + toString(*rating) + ")");
      co_return false;
    }
    // Clears just the local copy, which goes out with the request, so the grade is not stored
    // twice. options.fsrsRating still has it for the history step below.
    if (accepted->alreadyPersisted) rating.reset();  // stored already by the grade change
  }

  // The history side of the move: the word left gets its snapshot (none after Again) and, when the live
  // word is left for the next one, a history entry; while looking back the move steps through history.
  const bool lookingBack = state().historyIndex != -1;
  // lookingBack was read before this wait because the history step can change historyIndex, and
  // the branches below must go by where the move began.
  co_await _history.leaveForNext(gotoNext, lookingBack ? std::nullopt : options.fsrsRating);
  if (lookingBack && gotoNext) {
    _fetchingNextWord = true;
    // Stopping the timers and raising the sequence number together retire the old word's delayed
    // steps: those still waiting are cancelled, and those already running see a different number
    // when they check it.
    _core.cancelPendingWordTimers();
    _core.nextWordSeq();
    bool put = false;
    try {
      put = co_await _history.leaveLookedAtWord();
    } catch (...) {
      const auto error = std::current_exception();
      setState(state().copyWith({.loadError = ErrorHandler::userMessageOf(error), .loadErrorCause = error}));
      if (_core.c().handleError) _core.c().handleError(error, "getNextWord");
    }
    // Lowered after failure too, which is why the error is caught above; a flag left up would make
    // every later call return false.
    _fetchingNextWord = false;
    co_return put;
  }

  _fetchingNextWord = true;
  _core.cancelPendingWordTimers();
  const auto started = std::chrono::steady_clock::now();
  log().d("🕵️ [AudioDiag] getNextWord.enter | gotoNext=" + std::string(gotoNext ? "true" : "false") +
          " fastPath=" + (options.fastPath ? "true" : "false") + " word=" + spelling);
  _core.nextWordSeq();
  // The answered flag and the answer buttons go down before the fetch, so that the old word cannot
  // be answered or left a second time while the next one is on its way.
  setState(state().copyWith({.isGettingNextWord = true, .hasFinishedAnswering = false, .canLeaveCurrWord = false,
                            .selectedAnswerIndex = std::nullopt, .showAnswerButtons = false}));
  detachIgnoringError("the next word comes even when the playing sound cannot be stopped",
                      _core.c().audio.cancelPlayback());

  bool put = false;
  try {
    // Takes the checked rating, not the one in options, which may already be stored.
    put = co_await fetchInside(gotoNext, options, rating);
  } catch (...) {
    const auto error = std::current_exception();
    // Once forgotten, a rating for this word is refused until the grader accepts an answer again.
    _grader.forgetAcceptance();
    setState(state().copyWith({.loadError = ErrorHandler::userMessageOf(error), .loadErrorCause = error}));
    if (_core.c().handleError) _core.c().handleError(error, "getNextWord");
  }
  _fetchingNextWord = false;
  setState(state().copyWith({.isGettingNextWord = false}));
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  log().i("[PERF] Total getNextWord cost: " + std::to_string(ms.count()) + "ms");
  co_return put;
}

// Does the fetch itself without the checks or flags of getNextWord. refetchLiveWord calls it
// directly, so a caller has to see to those on its own.
Task<bool> KivoNotifier::fetchInside(bool gotoNext, NextWordOptions options, std::optional<FsrsRating> rating) {
  if (!options.fastPath && gotoNext && state().word && state().studyStep != "Ch2En")
    co_await clock().sleep(kNextWordPause);
  // Looking back steps through the history in its own part; without it the fetch reloads the live word.
  if (state().historyIndex != -1) gotoNext = false;
  // The recogniser gets a limited time to stop and go back to English. A timeout or an error is
  // logged and the fetch goes on, so a stuck recogniser cannot hold up the next word. The fast
  // path leaves this out.
  if (!options.fastPath) {
    std::string failure;
    try {
      if (!co_await withTimeout(clock(), cleanUpAsr(), kAsrCleanupLimit)) failure = "timed out";
    } catch (const std::exception& e) {
      failure = e.what();
    }
    if (!failure.empty()) log().w("getNextWord: clean up ASR failed or timed out: " + failure);
  }
  _judge.clearForFetch();

  const auto apiStarted = std::chrono::steady_clock::now();
  // The state still holds the word being left, since handleWord runs after the reply. That is why
  // its id can be sent as ratedWordId, next to the rating.
  auto result = co_await _core.c().study.getWord(GetWordArgs{.isWordMastered = state().isWordMastered,
                                                      .gotoNext = gotoNext,
                                                      .ratedWordId = state().word ? state().word->id : std::nullopt,
                                                      .currentWordId = options.currentWordId,
                                                      .fsrsRating = rating});
  log().d("[PERF] getNextWord -> StudyBo().getWord API cost: " +
          std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                apiStarted)
                             .count()) +
          "ms");
  if (result.success && result.data) {
    setState(state().copyWith({.loadError = std::nullopt, .loadErrorCause = std::nullopt}));
    // The data is moved out of the reply, so result.data must not be read after this. The answer
    // comes from handleWord: a successful reply alone does not mean that a word is on screen.
    co_return co_await handleWord(std::make_shared<GetWordResult>(std::move(*result.data)));
  }
  log().w("getNextWord: 获取单词失败: code=" + result.code + ", msg=" + result.msg.value_or("null"));
  // Also reached by a reply that reports success but has no data.
  _grader.forgetAcceptance();
  // A new day ends the session's plan, so the learner is sent to the index page instead of getting
  // an error to retry. Other codes show the reply's message, or a general one when it is absent or
  // empty.
  if (result.code == "NEW_DAY") {
    _core.c().toasts.info("已进入新的一天，请重新开始学习");
    _core.c().router.go("/index");
  } else {
    const std::string text = result.msg && !result.msg->empty() ? *result.msg : "获取单词失败";
    setState(state().copyWith({.loadError = text, .loadErrorCause = std::nullopt}));
    _core.c().toasts.error(text);
  }
  co_return false;
}

Task<void> KivoNotifier::cleanUpAsr() {
  // Stopped before the language changes, so that the switch does not meet a running recognition.
  // The caller's time limit covers both steps together.
  co_await _core.c().recognizer.stopAsr();
  co_await _core.c().recognizer.updateLanguage(AsrLanguage::english);
}

Task<void> KivoNotifier::reloadWord() {
  auto self = shared_from_this();
  // The preparation has to finish before the fetch asks for a word. The fetch itself is detached,
  // so this task ends before the word is on screen.
  co_await _core.c().study.prepareForStudy(false);
  engine::detach(getNextWord(false, {.currentWordId = _history.currentStudyWordId()}));
}

}  // namespace vokra
