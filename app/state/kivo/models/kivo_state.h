#pragma once
// The study session's observable state: one immutable value per moment, replaced through copyWith.
// One list of fields drives the members, the change set copyWith takes and the equality.
//
// copyWith takes a KivoStatePatch: every field left out keeps its value; a Keep field given a value
// takes it; a Clear field may also be given std::nullopt, which sets it back to none. Patches are
// written with designated initializers, in field order: state.copyWith({.dataLoaded = true, .word = std::nullopt}).
//
// Whatever the patch says, copyWith keeps Chinese dictation consistent: En2Ch writing (board closed,
// step "En2Ch", mode write) is always dictation; outside it dictation needs the handwriting board, and
// the dictation counts are zero unless one of the two holds.
//
// Equality ignores isSpellingSuccess (a display pulse) and adds a digest of the word wrapper's answer
// fields, which the judges change in place.

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "app/api/vo/word_vo.h"
#include "app/model/enums.h"
#include "app/services/audio/asr.h"
#include "app/state/kivo/models/answer_mode.h"
#include "app/state/kivo/models/word_ui_state.h"
#include "app/services/study/word_wrapper.h"
#include "app/util/date_time.h"
#include "app/util/fsrs/fsrs_item.h"

namespace vokra {

// A word left in the session, or the live word to return to, with its answer area as it was.
struct KivoHistoryEntry {
  std::shared_ptr<GetWordResult> result;
  std::optional<WordUIState> uiState;
  bool operator==(const KivoHistoryEntry&) const = default;
};

// A patch value that can keep, set or clear (std::nullopt) a field.
template <class T>
class Clearable {
 public:
  Clearable() = default;
  Clearable(std::nullopt_t) : _given(true) {}
  template <class U>
    requires std::is_constructible_v<T, U&&>
  Clearable(U&& value) : _given(true), _value(std::forward<U>(value)) {}
  void applyTo(T& field) const {
    if (_given) field = _value;
  }

 private:
  bool _given = false;
  T _value{};
};

namespace kivo_state {
using WordUIStates = std::map<std::string, WordUIState>;
using PlayingStates = std::map<std::string, bool>;
using History = std::vector<KivoHistoryEntry>;
using Strings = std::vector<std::string>;
PlayingStates initialPlayingStates();
}  // namespace kivo_state

// KEEP / CLEAR: (type, name, initial value); NOEQ: a Keep field outside equality.
#define VOKRA_KIVO_STATE_FIELDS(KEEP, CLEAR, NOEQ)                                          \
  KEEP(bool, dataLoaded, false)                                                             \
  KEEP(bool, isGettingNextWord, false)                                                      \
  CLEAR(std::shared_ptr<GetWordResult>, currentGetWordResult, nullptr)                      \
  CLEAR(std::optional<KivoHistoryEntry>, reviewReturnTarget, std::nullopt)                  \
  CLEAR(std::shared_ptr<WordVo>, word, nullptr)                                             \
  CLEAR(std::shared_ptr<WordWrapper>, wordWrapper, nullptr)                                 \
  CLEAR(std::optional<std::string>, studyStep, std::nullopt)                                \
  KEEP(bool, hasFinishedAnswering, false)                                                   \
  KEEP(bool, canLeaveCurrWord, false)                                                       \
  CLEAR(std::optional<std::int64_t>, selectedAnswerIndex, std::nullopt)                     \
  CLEAR(std::optional<std::int64_t>, correctAnswerIndex, std::nullopt)                      \
  CLEAR(std::optional<std::int64_t>, currentScore, std::nullopt)                            \
  KEEP(bool, isScorePassed, false)                                                          \
  KEEP(bool, showSentenceTranslation, false)                                                \
  KEEP(bool, showSentenceWordMeaning, false)                                                \
  KEEP(AnswerMode, answerMode, AnswerModes::defaultFor(std::nullopt))                       \
  KEEP(kivo_state::History, history, {})                                                    \
  KEEP(std::int64_t, historyIndex, -1)                                                      \
  KEEP(kivo_state::WordUIStates, wordUIStates, {})                                          \
  CLEAR(std::optional<FSRSItem>, fsrsItem, std::nullopt)                                    \
  CLEAR(std::optional<std::int64_t>, daysSinceLastReview, std::nullopt)                     \
  CLEAR(std::optional<FsrsRating>, lastFsrsRating, std::nullopt)                            \
  CLEAR(std::optional<std::string>, lastFsrsRatingReason, std::nullopt)                     \
  CLEAR(std::optional<WordVoList>, words, std::nullopt)                                     \
  KEEP(bool, buttonsEnabled, true)                                                          \
  KEEP(bool, showHandwritingBoard, false)                                                   \
  KEEP(bool, isChineseDictation, false)                                                     \
  KEEP(std::int64_t, dictationMatchedCount, 0)                                              \
  KEEP(std::int64_t, dictationRequiredCount, 0)                                             \
  NOEQ(bool, isSpellingSuccess, false)                                                      \
  KEEP(AsrState, asrState, AsrState::unknown)                                               \
  KEEP(kivo_state::Strings, currentAsrCandidates, {})                                       \
  KEEP(bool, asrRoundHeardNothing, false)                                                   \
  KEEP(bool, asrWrongWordForm, false)                                                       \
  KEEP(bool, isKeyboardVisible, false)                                                      \
  KEEP(bool, autoJumpAfterCorrectCh2En, true)                                               \
  KEEP(bool, autoJumpAfterCorrectEn2Ch, true)                                               \
  KEEP(bool, autoJumpAfterCorrectChSentence2En, true)                                       \
  KEEP(bool, autoJumpAfterCorrectEnSentence2Ch, true)                                       \
  KEEP(bool, showWordDetailAfterCorrect, false)                                             \
  KEEP(std::string, asrPassRuleCache, "ONE")                                                \
  CLEAR(std::optional<FsrsRating>, todayLatestRating, std::nullopt)                         \
  CLEAR(std::optional<std::int64_t>, todayLatestScheduledDays, std::nullopt)                \
  CLEAR(std::optional<std::string>, englishDigestOfFirstSentence, std::nullopt)             \
  KEEP(kivo_state::PlayingStates, playingStates, kivo_state::initialPlayingStates())        \
  KEEP(std::int64_t, hintTapCount, 0)                                                       \
  KEEP(bool, isWordMastered, false)                                                         \
  KEEP(std::int64_t, groupStepNo, 0)                                                        \
  KEEP(std::int64_t, groupStepPosition, 0)                                                  \
  KEEP(std::int64_t, groupStepTotal, 0)                                                     \
  CLEAR(std::optional<std::string>, groupStepTrackName, std::nullopt)                       \
  KEEP(bool, isGroupStepRetry, false)                                                       \
  KEEP(bool, isLatestAnswerWrongToday, false)                                               \
  CLEAR(std::optional<DateTime>, wordStartTime, std::nullopt)                               \
  KEEP(bool, isUpdatingByHint, false)                                                       \
  KEEP(std::int64_t, progressBarTapCount, 0)                                                \
  KEEP(bool, showAnswerButtons, false)                                                      \
  KEEP(bool, isEditMode, false)                                                             \
  CLEAR(std::shared_ptr<WordImageVo>, highlightedWordImg, nullptr)                          \
  CLEAR(std::optional<std::string>, loadError, std::nullopt)                                \
  CLEAR(std::exception_ptr, loadErrorCause, nullptr)                                        \
  KEEP(bool, isPttPressed, false)                                                           \
  KEEP(bool, isAiEvaluating, false)                                                         \
  KEEP(bool, isPracticeMode, false)

#define VOKRA_KIVO_MEMBER(type, name, init) type name = init;
#define VOKRA_KIVO_KEEP_PATCH(type, name, init) std::optional<type> name;
#define VOKRA_KIVO_CLEAR_PATCH(type, name, init) Clearable<type> name;

struct KivoStatePatch {
  VOKRA_KIVO_STATE_FIELDS(VOKRA_KIVO_KEEP_PATCH, VOKRA_KIVO_CLEAR_PATCH, VOKRA_KIVO_KEEP_PATCH)
};

struct KivoState {
  VOKRA_KIVO_STATE_FIELDS(VOKRA_KIVO_MEMBER, VOKRA_KIVO_MEMBER, VOKRA_KIVO_MEMBER)

  KivoState copyWith(const KivoStatePatch& patch) const;

  // The auto-jump flag of the step on screen; En2Ch's for any step not named by the other three.
  bool autoJumpAfterCorrect() const;

  // (matched parts, revealed parts, hint letters, AI judging, meanings completed); none without a wrapper.
  using WrapperDigest = std::tuple<std::size_t, std::size_t, int, bool, bool>;
  std::optional<WrapperDigest> wrapperDigest() const;

  bool operator==(const KivoState& other) const;
};

// The runtime type of an error, none for no error ("std::exception" for errors outside that family).
std::optional<std::string> exceptionTypeName(const std::exception_ptr& error);

}  // namespace vokra
