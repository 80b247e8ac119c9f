// The session history: per-word snapshots of the answer area, looking back at words already left and
// returning to the live word, and the two remembered values that resume a session after a restart.
//
// Both remembered values carry the learner and the business day they were written for; a value of
// another learner or day is not used, so that nothing of one learner's session reaches another's.

#include <algorithm>

#include "app/db/dao/mastered_words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/services/prefs.h"
#include "app/util/app_clock.h"
#include "app/util/bounded_json.h"
#include "app/util/date_utils.h"
#include "app/util/logger.h"
#include "app/util/elapsed.h"

namespace vokra {

namespace {

// Any time within one business day gives the same text, so a plain comparison tells whether a
// remembered value is of today.
std::string businessDayNow() { return DateUtils::businessDayStart(AppClock::now()).toIso8601String(); }

// A missing key and a stored null both read as no value. A value of the wrong type throws, which
// the readers below catch, dropping the whole record.
template <class T>
std::optional<T> optionalOf(const nlohmann::json& o, const char* key) {
  const auto it = o.find(key);
  if (it == o.end() || it->is_null()) return std::nullopt;
  return it->get<T>();
}

// The counterpart of optionalOf: an empty value is written as null and comes back as empty.
template <class T>
nlohmann::json orNull(const std::optional<T>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

// Each choice by its place in the result: 0 the word, 1 and 2 the other words, 3 "[ 都不对 ]", -1 none.
std::vector<int> wordsIndices(const GetWordResult& result, const WordVoList& words) {
  // The list keeps one number per choice, in order. If the choices are the second other word, the
  // word itself, "[ 都不对 ]" and the first other word, it becomes 2, 0, 3, 1.
  std::vector<int> out;
  for (const auto& w : words) {
    if (!w) {
      out.push_back(-1);
    } else if (w->spell == WordVo::kNoneRight) {
      out.push_back(3);
    } else if (result.learningWord && w->id && result.learningWord->word.id == w->id) {
      // w->id is tested before the comparison, as two missing ids would compare equal and pass for
      // the same word.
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

std::optional<WordUIState> KivoNotifier::_buildCurrentWordUiState() const {
  // Without an id there is no key for wordUIStates, so no snapshot is made.
  if (!_state.word || !_state.word->id) return std::nullopt;
  WordUIState s;
  if (_state.currentGetWordResult) s.stepIndex = _state.currentGetWordResult->stepIndex;
  s.hasFinishedAnswering = _state.hasFinishedAnswering;
  s.canLeaveCurrWord = _state.canLeaveCurrWord;
  s.isScorePassed = _state.isScorePassed;
  s.showSentenceTranslation = _state.showSentenceTranslation;
  s.showSentenceWordMeaning = _state.showSentenceWordMeaning;
  s.selectedAnswerIndex = _state.selectedAnswerIndex;
  s.answerMode = _state.answerMode;
  s.currentScore = _state.currentScore;
  s.meaningText = _meaningController.text();
  s.words = _state.words;
  s.correctAnswerIndex = _state.correctAnswerIndex.value_or(0);
  s.fsrsItem = _state.fsrsItem;
  s.daysSinceLastReview = _state.daysSinceLastReview;
  s.lastFsrsRating = _state.lastFsrsRating;
  // These parts live on the wrapper, not directly in _state, so they are copied from there.
  if (_state.wordWrapper) {
    s.matchedMeaningParts = _state.wordWrapper->matchedMeaningParts;
    s.revealedMeaningParts = _state.wordWrapper->revealedMeaningParts;
  }
  s.currentAsrCandidates = _state.currentAsrCandidates;
  s.hintTapCount = _state.hintTapCount;
  s.groupStepNo = _state.groupStepNo;
  s.groupStepPosition = _state.groupStepPosition;
  s.groupStepTotal = _state.groupStepTotal;
  s.groupStepTrackName = _state.groupStepTrackName;
  s.isGroupStepRetry = _state.isGroupStepRetry;
  return s;
}

// Puts the snapshot under the word's id, replacing an older one of the same word, and hands it
// back so that leaveForNext stores the same one in the history. The map is copied, changed and set
// as a whole, so the state changes in one step.
std::optional<WordUIState> KivoNotifier::_saveCurrentWordState() {
  const auto started = std::chrono::steady_clock::now();
  auto snapshot = _buildCurrentWordUiState();
  if (snapshot) {
    auto states = _state.wordUIStates;
    states[*_state.word->id] = *snapshot;
    setState(_state.copyWith({.wordUIStates = std::move(states)}));
  }
  log().d("⚡ [PERF] _saveCurrentWordState cost: " + std::to_string(msSince(started)) + "ms");
  return snapshot;
}

// Puts a saved answer area back. A snapshot passed in, as from a history entry, wins over the one
// kept under the word's id; with neither, the state stays as it is.
void KivoNotifier::_restoreWordState(const GetWordResult& result, std::optional<WordUIState> uiStateOverride) {
  const auto started = std::chrono::steady_clock::now();
  std::optional<WordUIState> snapshot = std::move(uiStateOverride);
  if (!snapshot && result.learningWord && result.learningWord->word.id) {
    const auto it = _state.wordUIStates.find(*result.learningWord->word.id);
    if (it != _state.wordUIStates.end()) snapshot = it->second;
  }
  if (!snapshot) return;
  const WordUIState& s = *snapshot;
  // The full answer area returns only for the same step and no retry. At another step the old
  // answer would make a new question look already solved.
  if (s.stepIndex == result.stepIndex && !_state.isGroupStepRetry) {
    if (const auto& wrapper = _state.wordWrapper) {
      // Adds what is absent and keeps the order: {A} with {A, B} becomes {A, B}. Parts already on
      // the wrapper are neither lost nor doubled.
      auto addMissing = [](std::vector<MeaningPartAddress>& into, const std::optional<std::vector<MeaningPartAddress>>& from) {
        if (!from) return;
        for (const auto& p : *from)
          if (std::find(into.begin(), into.end(), p) == into.end()) into.push_back(p);
      };
      addMissing(wrapper->matchedMeaningParts, s.matchedMeaningParts);
      addMissing(wrapper->revealedMeaningParts, s.revealedMeaningParts);
    }
    // The saved answer mode goes through coerce with the current step, because the modes on offer
    // depend on the step.
    setState(_state.copyWith(
        {.hasFinishedAnswering = s.hasFinishedAnswering, .canLeaveCurrWord = s.canLeaveCurrWord,
         .selectedAnswerIndex = s.selectedAnswerIndex, .correctAnswerIndex = s.correctAnswerIndex,
         .currentScore = s.currentScore, .isScorePassed = s.isScorePassed,
         .showSentenceTranslation = s.showSentenceTranslation, .showSentenceWordMeaning = s.showSentenceWordMeaning,
         .answerMode = AnswerModes::coerce(_state.studyStep, s.answerMode), .fsrsItem = s.fsrsItem,
         .daysSinceLastReview = s.daysSinceLastReview, .lastFsrsRating = s.lastFsrsRating, .words = s.words,
         .currentAsrCandidates = s.currentAsrCandidates.value_or(kivo_state::Strings{}),
         .hintTapCount = s.hintTapCount, .isWordMastered = false, .groupStepNo = s.groupStepNo,
         .groupStepPosition = s.groupStepPosition, .groupStepTotal = s.groupStepTotal,
         .groupStepTrackName = s.groupStepTrackName, .isGroupStepRetry = s.isGroupStepRetry}));
    updateMeaningTextWithoutCheck(s.meaningText);
  } else {
    // Another step, or a retry of the step: the word shows afresh with its last grade.
    setState(_state.copyWith({.hasFinishedAnswering = false, .canLeaveCurrWord = false,
                              .selectedAnswerIndex = std::nullopt, .correctAnswerIndex = s.correctAnswerIndex,
                              .currentScore = std::nullopt, .isScorePassed = false, .fsrsItem = s.fsrsItem,
                              .lastFsrsRating = s.lastFsrsRating, .words = s.words, .hintTapCount = 0,
                              .isWordMastered = false}));
    updateMeaningTextWithoutCheck("");
    _sentenceAnswerController.clear();
  }
  log().d("⚡ [PERF] _restoreWordState cost: " + std::to_string(msSince(started)) + "ms");
}

// ---- looking back and returning -----------------------------------------------------------------

Task<void> KivoNotifier::showHistoryEntry(std::size_t index) {
  auto self = shared_from_this();
  if (index >= _state.history.size()) co_return;
  // Copied, because handleWord may suspend and the history may be replaced meanwhile.
  const KivoHistoryEntry entry = _state.history[index];
  co_await handleWord(entry.result, entry.uiState);
}

Task<void> KivoNotifier::goToPreviousWord() {
  auto self = shared_from_this();
  if (_state.history.empty()) co_return;
  // Taken before the wait, so that it shows the word as the learner left it.
  const auto snapshot = _buildCurrentWordUiState();
  try {
    co_await _c.audio.cancelPlayback();
  } catch (...) {
  }
  std::size_t target = 0;
  // Stepping back from the live word first stores it as the way back, then starts at the newest
  // entry. With 3 entries the index goes 2, 1, 0, and further calls leave it at 0.
  if (_state.historyIndex == -1) {
    if (_state.currentGetWordResult)
      setState(_state.copyWith({.reviewReturnTarget = KivoHistoryEntry{_state.currentGetWordResult, snapshot}}));
    target = _state.history.size() - 1;
  } else {
    if (_state.historyIndex < 1) co_return;
    target = static_cast<std::size_t>(_state.historyIndex - 1);
  }
  setState(_state.copyWith({.historyIndex = static_cast<std::int64_t>(target)}));
  engine::detach(showHistoryEntry(target));
}

Task<void> KivoNotifier::exitReviewMode() {
  auto self = shared_from_this();
  if (_state.historyIndex == -1) co_return;
  if (const auto target = _state.reviewReturnTarget) {
    try {
      co_await _c.audio.cancelPlayback();
    } catch (...) {
    }
    setState(_state.copyWith({.historyIndex = -1}));
    co_await handleWord(target->result, target->uiState, true);
  } else {
    // No way back was stored, so the word remembered for this learner and business day is asked
    // for, if there is one.
    setState(_state.copyWith({.historyIndex = -1}));
    co_await getNextWord(false, {.currentWordId = _currentStudyWordId()});
  }
}

Task<void> KivoNotifier::leaveForNext(bool gotoNext, std::optional<FsrsRating> rating) {
  auto self = shared_from_this();
  // A word looked at from the history is already in it, so its state is saved but no second entry
  // is made.
  if (_state.historyIndex != -1) {
    _saveCurrentWordState();
    co_return;
  }
  std::optional<WordUIState> snapshot;
  // After again the word is to be asked afresh: its snapshot is erased, the remembered item is
  // removed, and the history entry made below carries no snapshot.
  // _executePersistLastWordHistoryItem then finds none and writes nothing.
  if (rating == FsrsRating::again) {
    if (_state.word && _state.word->id) {
      auto states = _state.wordUIStates;
      states.erase(*_state.word->id);
      setState(_state.copyWith({.wordUIStates = std::move(states)}));
    }
    engine::startTask(Prefs::remove(kLastWordHistoryItemKey), [](std::exception_ptr) {});
  } else {
    snapshot = _saveCurrentWordState();
  }
  const auto& current = _state.currentGetWordResult;
  // A result that says finished or no word holds nothing to look back at.
  if (gotoNext && current && !current->finished && !current->noWord) {
    auto history = _state.history;
    history.push_back(KivoHistoryEntry{current, snapshot});
    setState(_state.copyWith({.history = std::move(history)}));
    _executePersistLastWordHistoryItem();
  }
}

// Goes forward from a word looked at in the history. With 3 entries, index 1 leads to entry 2,
// while index 2 passes the end and leads back to the live word, or to a fetch if no way back was
// stored. historyIndex must not be -1 here: the cast would make it huge and at() would throw.
Task<bool> KivoNotifier::leaveLookedAtWord() {
  auto self = shared_from_this();
  const auto at = static_cast<std::size_t>(_state.historyIndex);
  std::size_t target = at + 1;
  const auto looked = _state.history.at(at);
  if (_state.isWordMastered && looked.result && looked.result->learningWord) {
    const LearningWordVo learning = *looked.result->learningWord;
    // Stored before the entry is removed, so if the save throws, the history and the index stay as
    // they were.
    co_await _c.study.markWordAsMastered(learning);
    auto history = _state.history;
    std::erase_if(history, [&](const KivoHistoryEntry& e) {
      return e.result && e.result->learningWord && e.result->learningWord->word.id == learning.word.id;
    });
    target = at;  // now the entry after the removed one
    setState(_state.copyWith({.history = history, .isWordMastered = false}));
    // The remembered item has to follow the new last entry; otherwise it could still name the word
    // just removed.
    if (history.empty() || !history.back().uiState) {
      engine::startTask(Prefs::remove(kLastWordHistoryItemKey), [](std::exception_ptr) {});
    } else {
      _persistLastWordHistoryItemWith(*history.back().result, *history.back().uiState);
    }
  }
  if (target < _state.history.size()) {
    setState(_state.copyWith({.historyIndex = static_cast<std::int64_t>(target)}));
    co_await showHistoryEntry(target);
    co_return true;
  }
  setState(_state.copyWith({.historyIndex = -1}));
  if (const auto back = _state.reviewReturnTarget) co_return co_await handleWord(back->result, back->uiState, true);
  co_return co_await fetchInside(false, {}, std::nullopt);
}

Task<std::optional<BatchPhaseProgress>> KivoNotifier::_computeGroupStepProgress(std::string step, std::string wordId) {
  auto self = shared_from_this();
  co_return co_await _c.study.getBatchPhaseProgress(std::move(step), std::move(wordId));
}

// ---- the remembered word ------------------------------------------------------------------------

std::optional<std::string> KivoNotifier::_currentStudyWordId() const {
  try {
    const auto text = Prefs::read<std::string>(kCurrentStudyWordKey);
    if (!text || text->empty()) return std::nullopt;
    const auto j = boundedJson::parse(*text);
    const auto user = _c.currentUser ? _c.currentUser() : nullptr;
    if (!user || !j.is_object()) return std::nullopt;
    // A record without this field gives an empty value, which differs from the learner's id, so it
    // is refused too.
    if (optionalOf<std::string>(j, "userId") != user->id) return std::nullopt;
    if (optionalOf<std::string>(j, "businessDay") != businessDayNow()) return std::nullopt;
    return optionalOf<std::string>(j, "wordId");
  } catch (const std::exception& e) {
    // Unreadable text is treated like no remembered word, and the session goes on without it.
    log().w(std::string("读取当前词失败: ") + e.what());
    return std::nullopt;
  }
}

void KivoNotifier::_rememberCurrentStudyWord(const std::string& wordId) {
  // Saves a write when nothing has changed. As the reader also checks learner and day, the same
  // word on a new day is written again.
  if (_currentStudyWordId() == wordId) return;
  const auto user = _c.currentUser ? _c.currentUser() : nullptr;
  // Without a learner the id is null, and _currentStudyWordId does not accept such a record.
  const nlohmann::json value{{"userId", user ? nlohmann::json(user->id) : nlohmann::json(nullptr)},
                             {"businessDay", businessDayNow()},
                             {"wordId", wordId}};
  engine::startTask(Prefs::write(kCurrentStudyWordKey, value.dump()), [](std::exception_ptr) {});
}

// ---- the last word left -------------------------------------------------------------------------

void KivoNotifier::_executePersistLastWordHistoryItem() {
  try {
    if (!_state.word || !_state.word->id || !_state.currentGetWordResult) return;
    const auto it = _state.wordUIStates.find(*_state.word->id);
    // There is no snapshot after a word was left with again, and then nothing is written.
    if (it == _state.wordUIStates.end()) return;
    _persistLastWordHistoryItemWith(*_state.currentGetWordResult, it->second);
  } catch (const std::exception& e) {
    log().w(std::string("持久化上一个单词失败: ") + e.what());
  }
}

void KivoNotifier::_persistLastWordHistoryItemWith(const GetWordResult& result, const WordUIState& s) {
  try {
    const auto started = std::chrono::steady_clock::now();
    const auto user = _c.currentUser ? _c.currentUser() : nullptr;
    // lastFsrsRating is written one lower than its enum value, so 1 to 4 become 0 to 3, and
    // _restoreLastWordHistory adds the one back. The choices are written as the positions from
    // wordsIndices rather than as whole words.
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
    const nlohmann::json item{{"userId", user ? nlohmann::json(user->id) : nlohmann::json(nullptr)},
                              {"businessDay", businessDayNow()},
                              {"wordResult", nlohmann::json::parse(result.toJson().dump())},
                              {"state", std::move(state)}};
    // dump() throws on text that is not valid UTF-8; the catch below then logs it, and the record
    // stored before stays.
    const std::string encoded = item.dump();
    const auto encodedAt = std::chrono::steady_clock::now();
    Logger* logger = &log();
    // The lambda captures nothing and takes its data as parameters: these are copied into the
    // coroutine's frame, while captures would vanish with the temporary lambda once the coroutine
    // suspends. The write therefore does not need the notifier to stay alive.
    engine::startTask(
        [](std::string encoded, Logger* logger) -> Task<void> {
          const auto writeStarted = std::chrono::steady_clock::now();
          co_await Prefs::write(kLastWordHistoryItemKey, encoded);
          logger->d("⚡ [PERF] _persistLastWordHistoryItem -> Prefs.write cost: " + std::to_string(msSince(writeStarted)) +
                    "ms");
        }(encoded, logger),
        [](std::exception_ptr) {});
    log().d("⚡ [PERF] _persistLastWordHistoryItem -> JSON encode cost: " +
            std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(encodedAt - started).count()) +
            "ms, total dispatch sync cost: " + std::to_string(msSince(started)) + "ms");
  } catch (const std::exception& e) {
    log().w(std::string("_persistLastWordHistoryItemWith 失败: ") + e.what());
  }
}

// Puts the last word left back into the history, so that goToPreviousWord has an entry after a
// restart. The state is set in one step at the end, so a record that is refused, damaged or of a
// word mastered since leaves the session untouched.
Task<void> KivoNotifier::_restoreLastWordHistory() {
  auto self = shared_from_this();
  try {
    const auto text = Prefs::read<std::string>(kLastWordHistoryItemKey);
    if (!text || text->empty()) co_return;
    const auto item = boundedJson::parse(*text);
    const auto user = _c.currentUser ? _c.currentUser() : nullptr;
    // Another learner's or another day's last word is not this session's to replay.
    if (!user || optionalOf<std::string>(item, "userId") != user->id ||
        optionalOf<std::string>(item, "businessDay") != businessDayNow()) {
      log().d("💡 _restoreLastWordHistory: 跳过其他用户或其他业务日的记录");
      co_return;
    }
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
    // A record without a known mode name falls back to tabIndex: 1 means choose, and another or
    // missing number means speak.
    s.answerMode = mode ? *mode : (optionalOf<std::int64_t>(st, "tabIndex") == 1 ? AnswerMode::choose : AnswerMode::speak);
    s.currentScore = optionalOf<std::int64_t>(st, "currentScore");
    s.meaningText = optionalOf<std::string>(st, "meaningText").value_or("");
    s.correctAnswerIndex = optionalOf<std::int64_t>(st, "correctAnswerIndex").value_or(0);
    if (const auto it = st.find("fsrsItem"); it != st.end() && it->is_object()) s.fsrsItem = FSRSItem::fromMap(*it);
    s.daysSinceLastReview = optionalOf<std::int64_t>(st, "daysSinceLastReview");
    if (const auto r = optionalOf<std::int64_t>(st, "lastFsrsRating")) {
      // Checked before the conversion, as a number outside this range stands for no rating. A
      // stored 0 becomes 1 and a stored 3 becomes 4.
      if (*r < 0 || *r > 3) throw std::runtime_error("lastFsrsRating out of range: " + std::to_string(*r));
      s.lastFsrsRating = FsrsRatingExt::fromInt(static_cast<int>(*r) + 1);
    }
    s.hintTapCount = optionalOf<std::int64_t>(st, "hintTapCount").value_or(0);
    if (result->learningWord && result->learningWord->word.id) {
      const std::string wordId = *result->learningWord->word.id;
      // The word may have been marked as mastered since the record was written; it is then not
      // shown again.
      if (co_await _c.database()->dao<MasteredWordsDao>().isWordMastered(user->id, wordId)) {
        log().d("💡 _restoreLastWordHistory: 跳过已掌握单词 " + wordId);
        co_return;
      }
    }
    // Read after the wait for the database, so entries added in the meantime are kept.
    auto history = _state.history;
    history.push_back(KivoHistoryEntry{result, s});
    auto states = _state.wordUIStates;
    // The same snapshot also goes in under the word's id, where _restoreWordState looks when it is
    // given none.
    if (result->learningWord && result->learningWord->word.id) states[*result->learningWord->word.id] = s;
    setState(_state.copyWith({.history = std::move(history), .wordUIStates = std::move(states)}));
  } catch (const std::exception& e) {
    log().w(std::string("恢复上一个单词的历史状态失败: ") + e.what());
  }
}

}  // namespace vokra
