// The session history: per-word snapshots of the answer area, looking back at words already left and
// returning to the live word, the two remembered values that resume a session after a restart, and
// the words shown while a session loads.
//
// Both remembered values carry the learner and the business day they were written for; a value of
// another learner or day is not used, so that nothing of one learner's session reaches another's.

#include <algorithm>

#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/users_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/state/kivo/models/answer_mode.h"
#include "app/state/kivo/providers/kivo_answer_judge.h"
#include "app/state/kivo/providers/kivo_session_history.h"
#include "app/services/prefs.h"
#include "app/util/app_clock.h"
#include "app/util/bounded_json.h"
#include "app/util/date_utils.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "app/util/elapsed.h"

namespace vokra {

namespace {

// Both remembered values are compared with this text by plain equality, so the writers and the
// readers must build it in the same way; a change of format would make every stored mark look like
// one of another day.
std::string businessDayNow() { return DateUtils::businessDayStart(AppClock::now()).toIso8601String(); }

// A missing key and an explicit null both read as nullopt, and so does any key asked of a value
// that is not an object. A value of the wrong type throws from get, so callers sit inside a try
// block.
template <class T>
std::optional<T> optionalOf(const nlohmann::json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

// The counterpart of optionalOf for writing: an empty optional becomes an explicit null, which
// optionalOf reads back as nullopt.
template <class T>
nlohmann::json orNull(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// Each choice by its place in the result: 0 the word, 1 and 2 the other words, 3 "[ 都不对 ]", -1 none.
std::vector<int> wordsIndices(const GetWordResult& result, const WordVoList& words) {
  // One entry comes out for each choice, in the same order, so that positions keep their meaning.
  // The choices {first other word, learning word, none-right} give [1, 0, 3]; a null choice still
  // takes a place, as -1.
  std::vector<int> out;
  for (const auto& w : words) {
    if (!w) {
      out.push_back(-1);
    } else if (w->spell == WordVo::kNoneRight) {
      // This choice is told by its spelling, before any id is compared, so it needs no id of its
      // own.
      out.push_back(3);
    } else if (result.learningWord && w->id && result.learningWord->word.id == w->id) {
      out.push_back(0);
    } else if (result.otherWords && !result.otherWords->empty() && w->id && (*result.otherWords)[0].id == w->id) {
      out.push_back(1);
    } else if (result.otherWords && result.otherWords->size() >= 2 && w->id && (*result.otherWords)[1].id == w->id) {
      out.push_back(2);
    } else {
      out.push_back(-1);
    }
  }
  return out;
}

}  // namespace

// ---- snapshots --------------------------------------------------------------------------------------

std::optional<WordUIState> KivoSessionHistory::_buildCurrentWordUiState() const {
  // Snapshots are filed by word id, so a word without one yields none. Callers must cope with the
  // empty result.
  if (!state().word || !state().word->id) return std::nullopt;
  WordUIState s;
  if (state().currentGetWordResult) s.stepIndex = state().currentGetWordResult->stepIndex;
  s.hasFinishedAnswering = state().hasFinishedAnswering;
  s.canLeaveCurrWord = state().canLeaveCurrWord;
  s.isScorePassed = state().isScorePassed;
  s.showSentenceTranslation = state().showSentenceTranslation;
  s.showSentenceWordMeaning = state().showSentenceWordMeaning;
  s.selectedAnswerIndex = state().selectedAnswerIndex;
  s.answerMode = state().answerMode;
  s.currentScore = state().currentScore;
  // The typed meaning is held by the judge's text controller, not by KivoState, so it has to be
  // fetched separately here and put back separately in restoreWordState.
  s.meaningText = core().judge().meaningController().text();
  s.words = state().words;
  s.correctAnswerIndex = state().correctAnswerIndex.value_or(0);
  s.fsrsItem = state().fsrsItem;
  s.daysSinceLastReview = state().daysSinceLastReview;
  s.lastFsrsRating = state().lastFsrsRating;
  // The meaning parts belong to the word wrapper. Without a wrapper they stay unset in the
  // snapshot, and restoring then adds nothing.
  if (state().wordWrapper) {
    s.matchedMeaningParts = state().wordWrapper->matchedMeaningParts;
    s.revealedMeaningParts = state().wordWrapper->revealedMeaningParts;
  }
  s.currentAsrCandidates = state().currentAsrCandidates;
  s.hintTapCount = state().hintTapCount;
  s.groupStepNo = state().groupStepNo;
  s.groupStepPosition = state().groupStepPosition;
  s.groupStepTotal = state().groupStepTotal;
  s.groupStepTrackName = state().groupStepTrackName;
  s.isGroupStepRetry = state().isGroupStepRetry;
  return s;
}

// Files the snapshot under the word's id, replacing an earlier one of the same word, and also
// returns it so that leaveForNext can put the same values into the history entry. Without a word
// id the state is left as it was.
std::optional<WordUIState> KivoSessionHistory::_saveCurrentWordState() {
  const auto started = std::chrono::steady_clock::now();
  auto snapshot = _buildCurrentWordUiState();
  if (snapshot) {
    // The map is copied, changed and handed to a new state, because state() is read-only and
    // listeners hear of changes only through setState. The id read on the next line is present,
    // since a snapshot is built only for a word that has one.
    auto states = state().wordUIStates;
    states[*state().word->id] = *snapshot;
    setState(state().copyWith({.wordUIStates = std::move(states)}));
  }
  log().d("⚡ [PERF] _saveCurrentWordState cost: " + std::to_string(msSince(started)) + "ms");
  return snapshot;
}

// Brings back an answer area for a word about to be shown. A snapshot passed in wins over the one
// filed under the word's id; with neither, the state is left untouched.
void KivoSessionHistory::restoreWordState(const GetWordResult& result, std::optional<WordUIState> uiStateOverride) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<WordUIState> snapshot = std::move(uiStateOverride);
  if (!snapshot && result.learningWord && result.learningWord->word.id) {
    const auto it = state().wordUIStates.find(*result.learningWord->word.id);
    // The snapshot is copied out of the map, because the setState calls below replace the state
    // that owns the map while the snapshot is still being read.
    if (it != state().wordUIStates.end()) snapshot = it->second;
  }
  if (!snapshot) return;
  const WordUIState& s = *snapshot;
  // The whole answer area returns only when the snapshot was taken at the very step now shown and
  // that step is not a retry. A snapshot of step 1 met by a result at step 2 takes the other
  // branch, so old answers do not fill a new question.
  if (s.stepIndex == result.stepIndex && !state().isGroupStepRetry) {
    // The parts are merged into the wrapper in place, before setState notifies, so listeners see
    // them together with the restored fields. Merging keeps what the wrapper already has: [A] with
    // a saved [A, B] becomes [A, B], without a second A.
    if (const auto& wrapper = state().wordWrapper) {
      auto addMissing = [](std::vector<MeaningPartAddress>& into, const std::optional<std::vector<MeaningPartAddress>>& from) {
        if (!from) return;
        for (const auto& p : *from)
          if (std::find(into.begin(), into.end(), p) == into.end()) into.push_back(p);
      };
      addMissing(wrapper->matchedMeaningParts, s.matchedMeaningParts);
      addMissing(wrapper->revealedMeaningParts, s.revealedMeaningParts);
    }
    // The saved answer mode goes through coerce with the live study step rather than being taken
    // as it is. The mastered flag is not part of the snapshot and starts again as false.
    setState(state().copyWith(
        {.hasFinishedAnswering = s.hasFinishedAnswering, .canLeaveCurrWord = s.canLeaveCurrWord,
         .selectedAnswerIndex = s.selectedAnswerIndex, .correctAnswerIndex = s.correctAnswerIndex,
         .currentScore = s.currentScore, .isScorePassed = s.isScorePassed,
         .showSentenceTranslation = s.showSentenceTranslation, .showSentenceWordMeaning = s.showSentenceWordMeaning,
         .answerMode = AnswerModes::coerce(state().studyStep, s.answerMode), .fsrsItem = s.fsrsItem,
         .daysSinceLastReview = s.daysSinceLastReview, .lastFsrsRating = s.lastFsrsRating, .words = s.words,
         .currentAsrCandidates = s.currentAsrCandidates.value_or(kivo_state::Strings{}),
         .hintTapCount = s.hintTapCount, .isWordMastered = false, .groupStepNo = s.groupStepNo,
         .groupStepPosition = s.groupStepPosition, .groupStepTotal = s.groupStepTotal,
         .groupStepTrackName = s.groupStepTrackName, .isGroupStepRetry = s.isGroupStepRetry}));
    // The text is outside KivoState and has to follow by this separate call. It uses the variant
    // without a check, since a text put back is not a new answer.
    core().judge().updateMeaningTextWithoutCheck(s.meaningText);
  } else {
    // Another step, or a retry of the step: the word shows afresh with its last grade.
    setState(state().copyWith({.hasFinishedAnswering = false, .canLeaveCurrWord = false,
                              .selectedAnswerIndex = std::nullopt, .correctAnswerIndex = s.correctAnswerIndex,
                              .currentScore = std::nullopt, .isScorePassed = false, .fsrsItem = s.fsrsItem,
                              .lastFsrsRating = s.lastFsrsRating, .words = s.words, .hintTapCount = 0,
                              .isWordMastered = false}));
    // Both answer fields are emptied, the meaning and the sentence, so nothing typed at the
    // earlier step remains.
    core().judge().updateMeaningTextWithoutCheck("");
    core().judge().sentenceAnswerController().clear();
  }
  log().d("⚡ [PERF] _restoreWordState cost: " + std::to_string(msSince(started)) + "ms");
}

// ---- looking back and returning -----------------------------------------------------------------

Task<void> KivoSessionHistory::showHistoryEntry(std::size_t index) {
  // This handle is held but not read. goToPreviousWord starts this coroutine detached, so it needs
  // its own hold on the engine while handleWord runs.
  auto self = keepAlive();
  if (index >= state().history.size()) co_return;
  // The entry is copied because handleWord may replace the state, and with it the history vector a
  // reference would point into.
  const KivoHistoryEntry entry = state().history[index];
  co_await core().loop().handleWord(entry.result, entry.uiState);
}

// Steps one entry towards the oldest. With three entries, the first call from the live word shows
// index 2, then 1, then 0, and a further call changes nothing on screen.
Task<void> KivoSessionHistory::goToPreviousWord() {
  auto self = keepAlive();
  if (state().history.empty()) co_return;
  // The live answer area is captured before the first co_await, so that changes made while the
  // sound is being stopped do not get into it.
  const auto snapshot = _buildCurrentWordUiState();
  try {
    co_await c().audio.cancelPlayback();
  } catch (...) {
    logDropped("the previous word shows even when the playing sound cannot be stopped");
  }
  std::size_t target = 0;
  // Index -1 means the live word is on screen. Only this first step back records the return
  // target; later steps must not overwrite it with a word that is itself being looked at.
  if (state().historyIndex == -1) {
    if (state().currentGetWordResult)
      setState(state().copyWith({.reviewReturnTarget = KivoHistoryEntry{state().currentGetWordResult, snapshot}}));
    target = state().history.size() - 1;
  } else {
    // Index 0 is the oldest entry. The playing sound has already been stopped by then, even though
    // the word stays.
    if (state().historyIndex < 1) co_return;
    target = static_cast<std::size_t>(state().historyIndex - 1);
  }
  // The index is set before the entry is shown, so isReviewMode() already holds while handleWord
  // runs.
  setState(state().copyWith({.historyIndex = static_cast<std::int64_t>(target)}));
  engine::detach(showHistoryEntry(target));
}

Task<void> KivoSessionHistory::exitReviewMode() {
  auto self = keepAlive();
  if (state().historyIndex == -1) co_return;
  // The target is copied out of the state, as it is still needed after setState and across the
  // co_await.
  if (const auto target = state().reviewReturnTarget) {
    try {
      co_await c().audio.cancelPlayback();
    } catch (...) {
      logDropped("review mode ends even when the playing sound cannot be stopped");
    }
    // Review mode has to end before the live word is handed to the loop, otherwise that word would
    // be handled as one being looked back at.
    setState(state().copyWith({.historyIndex = -1}));
    co_await core().loop().handleWord(target->result, target->uiState, true);
  } else {
    setState(state().copyWith({.historyIndex = -1}));
    // With no recorded target, the loop is asked for a word without moving on, and the remembered
    // word id tells it which one was on screen.
    co_await core().loop().getNextWord(false, {.currentWordId = currentStudyWordId()});
  }
}

// During a look back only the snapshot is refreshed and the history stays as it is. For the live
// word, a history entry is added only when moving on from a result that is neither finished nor
// without a word.
Task<void> KivoSessionHistory::leaveForNext(bool gotoNext, std::optional<FsrsRating> rating) {
  auto self = keepAlive();
  if (state().historyIndex != -1) {
    _saveCurrentWordState();
    co_return;
  }
  std::optional<WordUIState> snapshot;
  // A word graded again must not come back with its old answers, so its snapshot is erased and the
  // stored mark removed. The history entry below then carries no snapshot, and the persist step
  // finds none under the word's id and writes nothing, so the mark stays removed.
  if (rating == FsrsRating::again) {
    if (state().word && state().word->id) {
      auto states = state().wordUIStates;
      states.erase(*state().word->id);
      setState(state().copyWith({.wordUIStates = std::move(states)}));
    }
    detachIgnoringError("the last-word mark only offers a review; a failed remove leaves the old one",
                        Prefs::remove(kLastWordHistoryItemKey));
  } else {
    snapshot = _saveCurrentWordState();
  }
  const auto& current = state().currentGetWordResult;
  if (gotoNext && current && !current->finished && !current->noWord) {
    auto history = state().history;
    history.push_back(KivoHistoryEntry{current, snapshot});
    setState(state().copyWith({.history = std::move(history)}));
    // This reads the snapshot back from wordUIStates, so it has to come after
    // _saveCurrentWordState has filed it.
    _executePersistLastWordHistoryItem();
  }
}

Task<bool> KivoSessionHistory::leaveLookedAtWord() {
  auto self = keepAlive();
  const auto at = static_cast<std::size_t>(state().historyIndex);
  std::size_t target = at + 1;
  const auto looked = state().history.at(at);
  if (state().isWordMastered && looked.result && looked.result->learningWord) {
    // A copy is taken, since the word is used again after the co_await, both to mark it and to
    // find its entries.
    const LearningWordVo learning = *looked.result->learningWord;
    co_await c().study.markWordAsMastered(learning);
    // The history is read again after the wait, so entries added in the meantime are kept.
    auto history = state().history;
    // Entries are matched by word id, so a word that was left more than once loses all its
    // entries, not just the one on screen.
    std::erase_if(history, [&](const KivoHistoryEntry& e) {
      return e.result && e.result->learningWord && e.result->learningWord->word.id == learning.word.id;
    });
    target = at;  // now the entry after the removed one
    // The list is copied into the state, not moved, because its last entry is read just below.
    setState(state().copyWith({.history = history, .isWordMastered = false}));
    // The stored mark follows the end of the history. If no entry is left, or the last one has no
    // snapshot, there is nothing to write and the mark is removed; otherwise it is rewritten from
    // the last entry.
    if (history.empty() || !history.back().uiState) {
      detachIgnoringError("the last-word mark only offers a review; a failed remove leaves the old one",
                          Prefs::remove(kLastWordHistoryItemKey));
    } else {
      _persistLastWordHistoryItemWith(*history.back().result, *history.back().uiState);
    }
  }
  if (target < state().history.size()) {
    setState(state().copyWith({.historyIndex = static_cast<std::int64_t>(target)}));
    co_await showHistoryEntry(target);
    co_return true;
  }
  // From here the live word is shown again: from the return target if one was recorded, else by
  // fetching it once more.
  setState(state().copyWith({.historyIndex = -1}));
  if (const auto back = state().reviewReturnTarget) co_return co_await core().loop().handleWord(back->result, back->uiState, true);
  co_return co_await core().loop().refetchLiveWord();
}

// ---- the remembered word ------------------------------------------------------------------------

std::optional<std::string> KivoSessionHistory::currentStudyWordId() const {
  try {
    const auto text = Prefs::read<std::string>(kCurrentStudyWordKey);
    if (!text || text->empty()) return std::nullopt;
    const auto j = boundedJson::parse(*text);
    const auto user = c().currentUser ? c().currentUser() : nullptr;
    // With nobody logged in there is no learner to match, so the mark is not used.
    if (!user || !j.is_object()) return std::nullopt;
    // An id that is missing or null in the record reads as nullopt, which never equals a real id,
    // so such a mark is refused.
    if (optionalOf<std::string>(j, "userId") != user->id) return std::nullopt;
    if (optionalOf<std::string>(j, "businessDay") != businessDayNow()) return std::nullopt;
    return optionalOf<std::string>(j, "wordId");
  } catch (const std::exception& e) {
    // Text that does not parse and fields of the wrong type end here and count as no remembered
    // word.
    log().w(std::string("读取当前词失败: ") + e.what());
    return std::nullopt;
  }
}

void KivoSessionHistory::rememberCurrentStudyWord(const std::string& wordId) {
  // Saves a write when the mark is already right. On a new business day the read gives nullopt
  // even for the same word, so the mark is written again with the new day.
  if (currentStudyWordId() == wordId) return;
  const auto user = c().currentUser ? c().currentUser() : nullptr;
  // Without a user the id is stored as null, and currentStudyWordId does not accept such a mark.
  const nlohmann::json value{{"userId", user ? nlohmann::json(user->id) : nlohmann::json(nullptr)},
                             {"businessDay", businessDayNow()},
                             {"wordId", wordId}};
  detachIgnoringError("the current-word mark only resumes a session; a failed write leaves the old one",
                      Prefs::write(kCurrentStudyWordKey, value.dump()));
}

// ---- the last word left -------------------------------------------------------------------------

void KivoSessionHistory::_executePersistLastWordHistoryItem() {
  try {
    if (!state().word || !state().word->id || !state().currentGetWordResult) return;
    const auto it = state().wordUIStates.find(*state().word->id);
    // No filed snapshot means there is no answer area to remember, as after a grade of again.
    if (it == state().wordUIStates.end()) return;
    _persistLastWordHistoryItemWith(*state().currentGetWordResult, it->second);
  } catch (const std::exception& e) {
    log().w(std::string("持久化上一个单词失败: ") + e.what());
  }
}

void KivoSessionHistory::_persistLastWordHistoryItemWith(const GetWordResult& result, const WordUIState& s) {
  try {
    const auto started = std::chrono::steady_clock::now();
    const auto user = c().currentUser ? c().currentUser() : nullptr;
    // From here the local name hides the state() accessor. Grades are stored one below their enum
    // value, so 3 is written as 2 and restoreLastWordHistory adds the 1 back. The answer mode is
    // stored by name, not by number.
    nlohmann::json state{
        {"hasFinishedAnswering", s.hasFinishedAnswering},
        {"canLeaveCurrWord", s.canLeaveCurrWord},
        {"isScorePassed", s.isScorePassed},
        {"showSentenceTranslation", s.showSentenceTranslation},
        {"showSentenceWordMeaning", s.showSentenceWordMeaning},
        {"selectedAnswerIndex", orNull(s.selectedAnswerIndex)},
        {"answerMode", answerModeName(s.answerMode)},
        {"currentScore", orNull(s.currentScore)},
        {"meaningText", s.meaningText},
        {"correctAnswerIndex", s.correctAnswerIndex},
        {"fsrsItem", s.fsrsItem ? nlohmann::json::parse(s.fsrsItem->toMap().dump()) : nlohmann::json(nullptr)},
        {"daysSinceLastReview", orNull(s.daysSinceLastReview)},
        {"lastFsrsRating", s.lastFsrsRating ? nlohmann::json(static_cast<int>(*s.lastFsrsRating) - 1)
                                            : nlohmann::json(nullptr)},
        {"currentAsrCandidates", s.currentAsrCandidates.value_or(std::vector<std::string>{})},
        {"hintTapCount", s.hintTapCount},
        {"wordsIndices", s.words ? nlohmann::json(wordsIndices(result, *s.words)) : nlohmann::json(nullptr)},
    };
    // The learner and the day stand beside the payload, so a reader can refuse the record before
    // decoding the word or its state.
    const nlohmann::json item{{"userId", user ? nlohmann::json(user->id) : nlohmann::json(nullptr)},
                              {"businessDay", businessDayNow()},
                              {"wordResult", nlohmann::json::parse(result.toJson().dump())},
                              {"state", std::move(state)}};
    const std::string encoded = item.dump();
    const auto encodedAt = std::chrono::steady_clock::now();
    Logger* logger = &log();
    // The lambda captures nothing and takes its values as parameters on purpose. Parameters are
    // copied into the coroutine frame, whereas captures would live in the temporary lambda, gone
    // at the end of this statement while the write may still be waiting. The logger goes in as a
    // pointer, so the write does not touch this object but the logger must outlive it.
    detachIgnoringError("the last-word mark only offers a review; a failed write leaves the old one",
        [](std::string encoded, Logger* logger) -> Task<void> {
          const auto writeStarted = std::chrono::steady_clock::now();
          co_await Prefs::write(kLastWordHistoryItemKey, encoded);
          logger->d("⚡ [PERF] _persistLastWordHistoryItem -> Prefs.write cost: " + std::to_string(msSince(writeStarted)) +
                    "ms");
        }(encoded, logger));
    // These times cover only encoding and starting the write; the write itself is timed inside the
    // detached task.
    log().d("⚡ [PERF] _persistLastWordHistoryItem -> JSON encode cost: " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(encodedAt - started).count()) +
            "ms, total dispatch sync cost: " + std::to_string(msSince(started)) + "ms");
  } catch (const std::exception& e) {
    // An encoding failure, such as dump throwing on text that is not valid UTF-8, is logged and
    // goes no further, so leaving the word continues.
    log().w(std::string("_persistLastWordHistoryItemWith 失败: ") + e.what());
  }
}

// The state is changed only in the last step, so a refused, broken or mastered record leaves the
// session's history as it was.
Task<void> KivoSessionHistory::restoreLastWordHistory() {
  auto self = keepAlive();
  try {
    const auto text = Prefs::read<std::string>(kLastWordHistoryItemKey);
    if (!text || text->empty()) co_return;
    const auto item = boundedJson::parse(*text);
    const auto user = c().currentUser ? c().currentUser() : nullptr;
    // Another learner's or another day's last word is not this session's to replay.
    if (!user || optionalOf<std::string>(item, "userId") != user->id ||
        optionalOf<std::string>(item, "businessDay") != businessDayNow()) {
      log().d("💡 _restoreLastWordHistory: 跳过其他用户或其他业务日的记录");
      co_return;
    }
    // Here at throws when a key is missing, unlike optionalOf, so a record without its word or its
    // state is dropped as a whole.
    auto result = std::make_shared<GetWordResult>(GetWordResult::fromJson(item.at("wordResult")));
    const auto& st = item.at("state");
    WordUIState s;
    s.hasFinishedAnswering = optionalOf<bool>(st, "hasFinishedAnswering").value_or(false);
    s.canLeaveCurrWord = optionalOf<bool>(st, "canLeaveCurrWord").value_or(false);
    s.isScorePassed = optionalOf<bool>(st, "isScorePassed").value_or(false);
    s.showSentenceTranslation = optionalOf<bool>(st, "showSentenceTranslation").value_or(false);
    s.showSentenceWordMeaning = optionalOf<bool>(st, "showSentenceWordMeaning").value_or(false);
    s.selectedAnswerIndex = optionalOf<std::int64_t>(st, "selectedAnswerIndex");
    const auto modeName = optionalOf<std::string>(st, "answerMode");
    const auto mode = modeName ? AnswerModeExt::fromName(std::string_view(*modeName)) : std::nullopt;
    // A missing or unknown mode name falls back to tabIndex: 1 gives choose, and anything else,
    // including no tabIndex, gives speak.
    s.answerMode = mode ? *mode : (optionalOf<std::int64_t>(st, "tabIndex") == 1 ? AnswerMode::choose : AnswerMode::speak);
    s.currentScore = optionalOf<std::int64_t>(st, "currentScore");
    s.meaningText = optionalOf<std::string>(st, "meaningText").value_or("");
    s.correctAnswerIndex = optionalOf<std::int64_t>(st, "correctAnswerIndex").value_or(0);
    // The writer stores null when there was no item, so only an object is decoded.
    if (const auto it = st.find("fsrsItem"); it != st.end() && it->is_object()) s.fsrsItem = FSRSItem::fromMap(*it);
    s.daysSinceLastReview = optionalOf<std::int64_t>(st, "daysSinceLastReview");
    if (const auto r = optionalOf<std::int64_t>(st, "lastFsrsRating")) {
      // Stored grades run from 0 to 3 and become 1 to 4. Any other number throws, which discards
      // the whole record instead of restoring it with a made-up grade.
      if (*r < 0 || *r > 3) throw std::runtime_error("lastFsrsRating out of range: " + std::to_string(*r));
      s.lastFsrsRating = FsrsRatingExt::fromInt(static_cast<int>(*r) + 1);
    }
    s.hintTapCount = optionalOf<std::int64_t>(st, "hintTapCount").value_or(0);
    if (result->learningWord && result->learningWord->word.id) {
      const std::string wordId = *result->learningWord->word.id;
      // A word mastered since the record was written is not offered for looking back. A result
      // without a learning word has no id to ask about and skips this question.
      if (co_await c().database()->dao<MasteredWordsDao>().isWordMastered(user->id, wordId)) {
        log().d("💡 _restoreLastWordHistory: 跳过已掌握单词 " + wordId);
        co_return;
      }
    }
    // The history is read only after the database wait, so the entry is added to the list as it is
    // now. The history index is not touched, so the word on screen stays and goToPreviousWord can
    // reach the entry.
    auto history = state().history;
    history.push_back(KivoHistoryEntry{result, s});
    auto states = state().wordUIStates;
    if (result->learningWord && result->learningWord->word.id) states[*result->learningWord->word.id] = s;
    // The history entry and the filed snapshot go in with one replacement, so listeners do not see
    // one without the other.
    setState(state().copyWith({.history = std::move(history), .wordUIStates = std::move(states)}));
  } catch (const std::exception& e) {
    log().w(std::string("恢复上一个单词的历史状态失败: ") + e.what());
  }
}

// ---- the loading dialog's words -------------------------------------------------------------------

Task<std::vector<std::string>> KivoSessionHistory::getDisplayWords() {
  auto self = keepAlive();
  const auto started = std::chrono::steady_clock::now();
  std::vector<std::string> out;
  try {
    auto db = c().database();
    // The learner comes from the database, not from the cached current user, so this does not
    // depend on that cache being filled.
    const auto user = co_await db->dao<UsersDao>().getLastLoggedInUser();
    if (user) {
      co_await db->connection();
      auto rows = db->learningWords().select(R"(WHERE "user_id" = ? AND "batch_id" > 0)", {user->id});
      std::vector<LearningWord> fresh, others;
      // A row without a state counts as 0 and so joins the new words.
      for (auto& r : rows) (r.state.value_or(0) == 0 ? fresh : others).push_back(std::move(r));
      auto shuffle = [this](std::vector<LearningWord>& v) {
        // A Fisher-Yates shuffle: each step swaps the last open place with a random one at or
        // before it. Stopping at i > 1 means randomBelow is not asked for a number below 0, and
        // empty lists pass through unchanged.
        for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[core().randomBelow(i)]);
      };
      shuffle(fresh);
      shuffle(others);
      // New words fill the list first and the others only top it up: two new and ten others give
      // two new and three others. The min keeps the end iterator inside a list shorter than five.
      std::vector<LearningWord> picks(fresh.begin(), fresh.begin() + std::min<std::size_t>(5, fresh.size()));
      for (std::size_t k = 0; picks.size() < 5 && k < others.size(); ++k) picks.push_back(others[k]);
      for (const auto& p : picks) {
        const auto row = co_await db->dao<WordsDao>().getWordById(p.wordId);
        // A pick without a word row or a spelling is dropped and not replaced, so fewer than five
        // can come back.
        if (row && !row->spell.empty()) out.push_back(row->spell);
      }
    }
  } catch (...) {
    // The words are only for display, so a failure is logged and the spellings gathered so far are
    // still returned.
    log().w("获取展示单词失败: " + engine::describeError(std::current_exception()));
  }
  log().d("⚡ [PERF] _getDisplayWords cost: " + std::to_string(msSince(started)) + "ms");
  co_return out;
}

}  // namespace vokra
