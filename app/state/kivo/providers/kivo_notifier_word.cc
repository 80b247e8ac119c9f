// Putting a step engine result on screen: status results, the word's track and step, the word with
// its answer mode and choice options, the batch summary, and the background work after a word.

#include <algorithm>

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/services/study/unsupported_study_step_exception.h"
#include "app/util/app_clock.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "app/util/elapsed.h"

namespace vokra {

// The per-word bookkeeping of every job, for a new word.
void KivoNotifier::resetForWord() {
  _core.cancelPendingWordTimers();
  _judge.setHandlingCorrectAnswer(false);
  _playback.resetForWord();
  _referee.resetForWord();
  _speech.resetForWord();
}

// Returns true when a word is on screen, either freshly placed by putWordOnScreen or because the
// same result object came in again. It returns false when a message, another route or the batch
// summary took its place. The track is worked out before anything of the word is shown, because
// the step decides which of these endings applies.
Task<bool> KivoNotifier::handleWord(std::shared_ptr<GetWordResult> result, std::optional<WordUIState> uiStateOverride,
                                    bool isFromBatchWordList) {
  // Holding a strong pointer in the coroutine frame keeps the notifier alive across each
  // suspension, even if the screen lets go of it meanwhile.
  auto self = shared_from_this();
  if (!result) co_return false;
  resetForWord();
  // This compares pointers, not contents: a second result object for the same word is handled in
  // full. Coming from the batch word list, even the same object is shown again.
  if (result == state().currentGetWordResult && !isFromBatchWordList) co_return true;

  // Neither case has a word to show, so the old one is removed from the state and loadError
  // carries the text for the user. A finished result wins if both flags are set.
  if (result->finished || result->noWord) {
    const bool finished = result->finished;
    setState(state().copyWith({.word = std::nullopt, .wordWrapper = std::nullopt, .isGroupStepRetry = false,
                              .isLatestAnswerWrongToday = false,
                              .loadError = finished ? "学习已完成" : "当前书本没有正在学习的单词",
                              .loadErrorCause = std::nullopt}));
    if (finished) {
      if (_core.c().publishTodayStudyListChanged) _core.c().publishTodayStudyListChanged();
      _core.c().router.replace("/finish");
    } else {
      _core.c().router.push("/select_book");
    }
    co_return false;
  }

  // Buttons stay off for kButtonsDelay after a new word arrives. The timer holds only a weak
  // pointer, so it neither prolongs the notifier's life nor touches a disposed one.
  setState(state().copyWith({.buttonsEnabled = false}));
  std::weak_ptr<KivoNotifier> weak = self;
  _buttonsTimer = _core.c().scheduler.callAfter(kButtonsDelay, [weak] {
    if (auto s = weak.lock(); s && !s->disposed()) s->setState(s->state().copyWith({.buttonsEnabled = true}));
  });

  WordTrack track = co_await _trackOfCurrentWord(*result);
  const auto& steps = track.track;
  // An index outside the track falls back to the last step rather than reading out of bounds. With
  // three steps, index 1 gives position 1, while 5 and -1 both give 2. An empty track gives
  // position 0, which is never read, since step then becomes an empty string.
  const std::size_t position =
      result->stepIndex >= 0 && static_cast<std::size_t>(result->stepIndex) < steps.size()
          ? static_cast<std::size_t>(result->stepIndex)
          : (steps.empty() ? 0 : steps.size() - 1);
  // A copy, not a reference into the track: the track is moved into putWordOnScreen in the same
  // call that passes the step.
  const std::string step = steps.empty() ? "" : steps[position];

  // An unsupported step stops here, before the recognizer or the answer area is prepared for it.
  // The exception is stored as the cause next to the readable text, not thrown, so the caller just
  // gets false. An empty step passes this check.
  if (!step.empty() && !StudyStepExt::isSupported(step)) {
    setState(state().copyWith(
        {.word = std::nullopt, .wordWrapper = std::nullopt, .isGroupStepRetry = false,
         .isLatestAnswerWrongToday = false,
         .loadError = "这个词的轨道里有本版本不支持的环节（" + step + "），请升级 App 后继续。",
         .loadErrorCause = std::make_exception_ptr(UnsupportedStudyStepException({step}))}));
    co_return false;
  }
  // The list step stands for the whole batch, so it has a summary instead of a word, and
  // putWordOnScreen is not reached.
  if (step == StudyTrack::kListStep) {
    showGroupSummary(*result);
    co_return false;
  }
  co_return co_await putWordOnScreen(std::move(result), step, std::move(track), std::move(uiStateOverride),
                                     isFromBatchWordList);
}

// Shows one word in a fixed order: recognizer, word data, answer mode, one large state update,
// restored inputs, sentences, choice options, and at last the delayed sound. The state update
// clears what belonged to the previous word, so whatever restores or fills in details has to come
// after it.
Task<bool> KivoNotifier::putWordOnScreen(std::shared_ptr<GetWordResult> result, std::string step, WordTrack track,
                                         std::optional<WordUIState> uiStateOverride, bool isFromBatchWordList) {
  const auto started = std::chrono::steady_clock::now();
  // Consecutive words of the same step keep the recognizer as it was set up. With no step in the
  // state yet, an empty step counts as unchanged too.
  if (step != state().studyStep.value_or("") || isFromBatchWordList) {
    // The phase record is dropped only on a real change, such as En2Ch to Ch2En. The first step of
    // a session has no predecessor, and a batch-list visit with the same step leaves the record
    // alone.
    if (state().studyStep && *state().studyStep != step && _core.c().clearPhaseRecord) _core.c().clearPhaseRecord();
    const auto t = std::chrono::steady_clock::now();
    std::weak_ptr<KivoNotifier> weak = weak_from_this();
    // The callback may outlive this word and this notifier, hence the weak pointer. Each
    // recognized text runs as a detached task, so the recognizer does not wait for the judging.
    co_await _core.c().recognizer.initAsr([weak](const std::string& text) {
      if (auto s = weak.lock()) engine::detach(s->onAsrResult(text));
    });
    log().d("[PERF] handleWord -> asr.initAsr cost: " + std::to_string(msSince(t)) + "ms");
  }
  // A result without a learning word also has an empty track, so it slips through the step checks
  // in handleWord with an empty step and is stopped here, before the dereference below.
  if (!result->learningWord) throw std::runtime_error("GetWordResult without a learning word");
  const auto& learning = *result->learningWord;
  // A fresh object, so filling in fields below does not alter the word inside the result. Its
  // pointer identity matters later: initChoiceData finds the right option by it, and
  // playWordAndFirstSentence uses it to notice that the word has changed.
  auto word = std::make_shared<WordVo>(learning.word);
  const auto user = _core.c().currentUser ? _core.c().currentUser() : nullptr;

  // An empty spelling together with an id means that only a reference to the word arrived, so the
  // text and pronunciations are read from the local database. If no row is found, the word goes on
  // with what it has.
  if (word->spell.empty() && word->id) {
    const auto t = std::chrono::steady_clock::now();
    if (auto row = co_await _core.c().database()->dao<WordsDao>().getWordById(*word->id)) {
      word->spell = row->spell;
      word->shortDesc = row->shortDesc;
      word->pronounce = row->pronounce;
      word->britishPronounce = row->britishPronounce;
      word->americaPronounce = row->americaPronounce;
      // The sound's address carries the word's version, as the batch's prefetch asked for it.
      word->updateTime = row->updateTime;
    }
    if (user && _core.c().meaningItems) word->meaningItems = co_await _core.c().meaningItems(*word->id, user->id);
    log().d("[PERF] handleWord -> fetch local word/meaning items cost: " + std::to_string(msSince(t)) + "ms");
  }
  auto wrapper = std::make_shared<WordWrapper>(word);
  const bool sentenceStep = AnswerModes::isSentenceStep(step);
  // The stored preference is kept separately for sentence steps and word steps, and is then fitted
  // to this step, so the mode used here can differ from the preferred one.
  const AnswerMode mode = AnswerModes::coerce(step, AnswerModes::readPreferred(sentenceStep));
  _core.c().audio.setKeepMicWarm(mode == AnswerMode::speak);
  _judge.sentenceAnswerController().clear();
  _grader.resetForWord();

  std::optional<FsrsRating> latestRating;
  // Only 1 to 4 are converted to a rating. Anything else counts as no rating, and the scheduled
  // days are then left out as well, so the two are present or absent together.
  if (track.todayLatestLogRating && *track.todayLatestLogRating >= 1 && *track.todayLatestLogRating <= 4)
    latestRating = FsrsRatingExt::fromInt(*track.todayLatestLogRating);
  const auto latestScheduled = latestRating ? track.todayLatestLogScheduledDays : std::nullopt;
  _playback.forgetCorrectSound();

  std::optional<BatchPhaseProgress> progress;
  if (word->id) progress = co_await _computeGroupStepProgress(step, *word->id);
  // An index of -1 means the current word rather than an entry looked at in the history. The retry
  // mark below is shown only for the current word.
  const bool live = state().historyIndex == -1;

  // One update replaces everything that belonged to the previous word, so listeners do not see the
  // new word beside the old score, hints or options. The wrong-answer flag is true only for a
  // latest rating of exactly 1; with no log today the comparison is false.
  _core.updateState(
      state().copyWith({.currentGetWordResult = result, .word = word, .wordWrapper = wrapper, .studyStep = step,
                       .hasFinishedAnswering = false, .canLeaveCurrWord = false,
                       .selectedAnswerIndex = std::nullopt, .correctAnswerIndex = std::nullopt,
                       .currentScore = std::nullopt, .isScorePassed = false, .showSentenceTranslation = false,
                       .showSentenceWordMeaning = false, .answerMode = mode, .fsrsItem = std::nullopt,
                       .daysSinceLastReview = std::nullopt, .lastFsrsRating = std::nullopt,
                       .lastFsrsRatingReason = std::nullopt, .words = std::nullopt, .showHandwritingBoard = false,
                       .dictationMatchedCount = 0, .dictationRequiredCount = 0, .currentAsrCandidates = kivo_state::Strings{},
                       .asrRoundHeardNothing = false, .asrWrongWordForm = false, .isKeyboardVisible = false,
                       .todayLatestRating = latestRating, .todayLatestScheduledDays = latestScheduled,
                       .englishDigestOfFirstSentence = std::nullopt, .hintTapCount = 0, .isWordMastered = false,
                       .groupStepNo = progress ? progress->groupNo : 0,
                       .groupStepPosition = progress ? progress->position : 0,
                       .groupStepTotal = progress ? progress->total : 0,
                       .groupStepTrackName = progress ? Clearable<std::optional<std::string>>(progress->trackName)
                                                      : Clearable<std::optional<std::string>>(std::nullopt),
                       .isGroupStepRetry = progress && live ? progress->isRetry : false,
                       .isLatestAnswerWrongToday = track.todayLatestLogRating == 1,
                       .wordStartTime = AppClock::now(), .showAnswerButtons = false, .loadError = std::nullopt,
                       .loadErrorCause = std::nullopt, .isPttPressed = false, .isPracticeMode = false}),
      "handleWord");
  if (word->id) _history.rememberCurrentStudyWord(*word->id);
  // The word's answer area as it was left: the snapshot handed over, the looked-at entry's, or the one
  // saved in this session; without any both inputs start empty.
  std::optional<WordUIState> snapshot = std::move(uiStateOverride);
  if (!snapshot && state().historyIndex >= 0 && static_cast<std::size_t>(state().historyIndex) < state().history.size())
    snapshot = state().history[static_cast<std::size_t>(state().historyIndex)].uiState;
  if (!snapshot && word->id) {
    if (const auto it = state().wordUIStates.find(*word->id); it != state().wordUIStates.end()) snapshot = it->second;
  }
  // Clearing has to come before restoring, or it would wipe the inputs that the snapshot brings
  // back.
  _judge.clearInputsQuietly();
  if (snapshot) _history.restoreWordState(*result, snapshot);

  _grader.startLearningHistoryRead();

  const auto t = std::chrono::steady_clock::now();
  std::vector<SentenceVo> sentences;
  if (_core.c().sentences) sentences = co_await _core.c().sentences(*word);
  // Stored ahead of the sound timer, because playWordAndFirstSentence takes the digest from the
  // state and searches the loaded sentences only when it is absent.
  setState(state().copyWith(
      {.englishDigestOfFirstSentence =
           sentences.empty() ? Clearable<std::optional<std::string>>(std::nullopt)
                             : Clearable<std::optional<std::string>>(sentences.front().englishDigest)}));
  log().d("[PERF] handleWord -> getSentences cost: " + std::to_string(msSince(t)) + "ms");
  // The large update above emptied the options, so options present here were put in since then.
  // Drawing again would reshuffle them and move the correct index under an answer already given.
  if (!state().words) initChoiceData(*result);
  setState(state().copyWith({.dataLoaded = true}));

  const bool shouldSpeak = !sentenceStep && mode == AnswerMode::speak;
  // The new token marks all sound work started for earlier words as outdated. The pending flag is
  // raised before the timer is set, so handleTabChangeForAsr leaves the microphone alone until the
  // word's sound is over.
  const auto seq = _core.nextWordSeq();
  _playback.setWordAudioPending(true);
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  _audioStartTimer = _core.c().scheduler.callAfter(kAudioStartDelay, [weak, seq, shouldSpeak] {
    if (auto s = weak.lock()) engine::detach(s->delayedAudioStart(seq, shouldSpeak));
  });
  log().i("[PERF] Total handleWord cost: " + std::to_string(msSince(started)) + "ms");
  // Neither task holds up the word: both run detached and catch the failures of their own
  // requests.
  engine::detach(prefetchWordDetail());
  engine::detach(reportStudyConsistencyIfNeeded());
  co_return true;
}


// Builds the track from the step configuration and today's answers to this word. Without a
// learning word the result is empty; without a user or word id the log fields stay unset, but the
// track is still built.
Task<WordTrack> KivoNotifier::_trackOfCurrentWord(const GetWordResult& result) {
  auto self = shared_from_this();
  WordTrack out;
  if (!result.learningWord) co_return out;
  const auto& learning = *result.learningWord;
  const auto user = _core.c().currentUser ? _core.c().currentUser() : nullptr;
  if (user && learning.word.id) {
    const auto logs = logsWithValidRating(co_await _core.c().database()->dao<LearningLogsDao>().getInBusinessDay(
        user->id, std::nullopt, std::vector<std::string>{*learning.word.id}));
    if (!logs.empty()) {
      // First and latest are taken from the two ends, which relies on the logs being in time
      // order. With ratings 1, 3, 4 today, the first is 1, the latest 4 and the count 3.
      out.todayFirstLogRating = static_cast<int>(logs.front().rating);
      out.todayFirstLogScheduledDays = logs.front().scheduledDays;
      out.todayLatestLogRating = static_cast<int>(logs.back().rating);
      out.todayLatestLogScheduledDays = logs.back().scheduledDays;
      out.todayLatestLogCount = static_cast<std::int64_t>(logs.size());
    }
  }
  const auto newConfig = co_await _core.c().stepConfig("new");
  const auto reviewConfig = co_await _core.c().stepConfig("review");
  out.isReview = !learning.isTodayNewWord;
  // The track depends on the day's first rating, not the latest, so further answers on the same
  // day do not change the track under a word that is partway through it.
  out.track = StudyTrack::trackOf(learning.isTodayNewWord, newConfig, reviewConfig, out.todayFirstLogRating);
  co_return out;
}

// Takes its strings by value, so they live in the coroutine frame while the study source is
// awaited.
Task<std::optional<BatchPhaseProgress>> KivoNotifier::_computeGroupStepProgress(std::string step, std::string wordId) {
  auto self = shared_from_this();
  co_return co_await _core.c().study.getBatchPhaseProgress(std::move(step), std::move(wordId));
}

void KivoNotifier::initChoiceData(const GetWordResult& result) {
  // With fewer than two other words the options stay unset and no correct index is given.
  if (!result.otherWords || result.otherWords->size() < 2 || !state().word) return;
  WordVoList options{state().word};
  for (const auto& w : *result.otherWords) options.push_back(std::make_shared<WordVo>(w));
  // Fisher-Yates shuffle from the end: each position i swaps with a random one from 0 to i. The
  // loop stops at 1, so the unsigned index never goes below zero.
  for (std::size_t i = options.size() - 1; i > 0; --i) std::swap(options[i], options[_core.randomBelow(i + 1)]);
  // Looks for the same object, not an equal spelling, so another option that reads the same is not
  // taken for the answer.
  auto correctOf = [&] {
    return static_cast<std::size_t>(std::find(options.begin(), options.end(), state().word) - options.begin());
  };
  std::size_t correct = correctOf();
  const auto config = _core.c().studyConfig ? _core.c().studyConfig() : StudyConfig{};
  if (config.enableAllWrong) {
    // One option makes way for "none right", which goes last, so the count stays the same. If the
    // word itself was removed from four options, the answer is index 3, the new entry. If the word
    // was at 2 and option 0 was removed, it has moved to 1, hence the second search.
    const std::size_t removeAt = _core.randomBelow(options.size());
    const bool removedTheWord = options[removeAt] == state().word;
    options.erase(options.begin() + static_cast<std::ptrdiff_t>(removeAt));
    auto none = std::make_shared<WordVo>();
    none->spell = WordVo::kNoneRight;
    none->setMeaningStr();
    options.push_back(none);
    correct = removedTheWord ? options.size() - 1 : correctOf();
  }
  // The index in the state counts from 1: position 1 in the list is stored as 2.
  setState(state().copyWith({.correctAnswerIndex = static_cast<std::int64_t>(correct + 1), .words = options}));
}

void KivoNotifier::showGroupSummary(const GetWordResult& result) {
  setState(state().copyWith({.word = std::nullopt, .wordWrapper = std::nullopt, .groupStepNo = 0,
                            .groupStepPosition = 0, .groupStepTotal = 0, .groupStepTrackName = std::nullopt,
                            .isGroupStepRetry = false, .isLatestAnswerWrongToday = false,
                            .loadError = "正在跳转到单词列表...", .loadErrorCause = std::nullopt}));
  // Read now and captured by value, because the button may be pressed when there is no notifier
  // left to ask.
  const bool speaking = _core.isSpeaking();
  _core.c().audio.setKeepMicWarm(speaking);

  GroupSummaryArgs args;
  if (result.learningWord) {
    args.bookMarkBatchId = result.learningWord->batchId;
    // The learning order counts from 1 and the bookmark from 0, so order 7 becomes position 6. A
    // missing order starts at the top.
    args.bookMarkPosition = result.learningWord->learningOrder ? *result.learningWord->learningOrder - 1 : 0;
  }
  // The button outlives this session (the summary replaces the study route), so it holds only the
  // process's collaborators.
  KivoAudio* audio = &_core.c().audio;
  KivoStudySource* study = &_core.c().study;
  KivoNavigator* router = &_core.c().router;
  args.continueButton.onPressed = [audio, study, router, speaking] {
    audio->setKeepMicWarm(speaking);
    // The lambda captures nothing and takes the pointers as parameters, which are copied into the
    // coroutine frame. Captures would be gone with the temporary lambda at the first suspension.
    // The route changes only after the list step is completed; if that throws, the summary stays.
    engine::detach([](KivoStudySource* study, KivoNavigator* router) -> Task<void> {
      co_await study->completeListStepForCurrentBatch();
      router->replace("/kivo");
    }(study, router));
  };
  std::any value = _core.c().groupSummaryRouteValue ? _core.c().groupSummaryRouteValue(std::move(args)) : std::any(std::move(args));
  // On the next turn of the loop, so that the state change is seen before the route changes.
  _summaryTimer = _core.c().scheduler.callAfter(std::chrono::milliseconds(0), [router, value = std::move(value)] {
    router->replace("/word_list", value);
  });
}

// Plays the word's sound after the start delay. The token is compared after each wait, because the
// user may have moved on; an outdated call ends without playing.
Task<void> KivoNotifier::delayedAudioStart(std::uint64_t seq, bool shouldSpeak) {
  auto self = shared_from_this();
  auto stale = [&] { return _core.wordSeq() != seq || disposed(); };
  if (stale()) {
    _playback.setWordAudioPending(false);
    co_return;
  }
  // While the detail page is still closing, the sound waits for that transition, and the token is
  // checked again since the word may have changed during it.
  if (auto detailReturn = _grader.detailReturn()) {
    log().d("🕵️ [AudioDiag] handleWord.delayedCallback.waitingTransition");
    co_await detailReturn->wait();
    if (stale()) {
      _playback.setWordAudioPending(false);
      co_return;
    }
    log().d("🕵️ [AudioDiag] handleWord.delayedCallback.transitionDone");
  }
  const auto word = state().word;
  log().d("🕵️ [AudioDiag] handleWord.delayedCallback.enter | word=" + (word ? word->spell : std::string()) +
          " shouldSpeak=" + (shouldSpeak ? "true" : "false"));
  const auto started = std::chrono::steady_clock::now();
  try {
    co_await _core.c().audio.cancelPlayback();
  } catch (...) {
    logDropped("the new word's sound starts even when the old one cannot be stopped");
  }
  log().d("🕵️ [AudioDiag] handleWord.delayedCallback.afterCancelPlayback");
  try {
    if (word && !stale()) co_await playWordAndFirstSentence(false, shouldSpeak);
  } catch (...) {
    log().w("handleWord: the word's audio failed", std::current_exception());
  }
  // If another word took the token during playback, the pending flag now speaks for that word's
  // sound and must not be cleared here.
  if (_core.wordSeq() == seq) _playback.setWordAudioPending(false);
  log().d("[PERF] handleWord -> playWordAndFirstSentence (background) cost: " + std::to_string(msSince(started)) +
          "ms");
}

// Hands out the prefetched detail at most once: the exchange empties the slot. A detail for a
// different word gives null and stays where it is.
std::shared_ptr<WordVo> KivoNotifier::takePrefetchedWordDetail(const std::shared_ptr<WordVo>& word) {
  if (_prefetchedWordDetail && word && _prefetchedWordDetail->id == word->id)
    return std::exchange(_prefetchedWordDetail, nullptr);
  return nullptr;
}

Task<void> KivoNotifier::prefetchWordDetail() {
  auto self = shared_from_this();
  if (!state().word || !state().word->id || !_core.c().wordDetail) co_return;
  const std::string id = *state().word->id;
  const auto user = _core.c().currentUser ? _core.c().currentUser() : nullptr;
  try {
    auto found = co_await _core.c().wordDetail(id, user ? std::optional<std::string>(user->id) : std::nullopt);
    // The user may have moved on during the request, so the answer is kept only if it is for the
    // id asked for and that word is still on screen.
    if (found.word && found.word->id == id && state().word && state().word->id == id)
      _prefetchedWordDetail = std::make_shared<WordVo>(std::move(*found.word));
  } catch (...) {
    log().d("prefetchWordDetail failed", std::current_exception());
  }
}

// Sends the report only with a callback, a user and a word with an id. A failure is logged and
// goes no further, since the study itself does not depend on it.
Task<void> KivoNotifier::reportStudyConsistencyIfNeeded() {
  auto self = shared_from_this();
  const auto user = _core.c().currentUser ? _core.c().currentUser() : nullptr;
  if (!_core.c().reportConsistency || !user || !state().word || !state().word->id || disposed()) co_return;
  try {
    co_await _core.c().reportConsistency(user->id, *state().word->id);
  } catch (...) {
    log().w("study consistency report failed", std::current_exception());
  }
}

}  // namespace vokra
