/*
 * Flattens a KivoState into plain values that can be compared and hashed cheaply. The constructor
 * takes the snapshot, the defaulted equality compares it member by member, and hashCode folds the
 * same members into one number.
 */
#include "app/state/kivo/models/kivo_state_ui_signature.h"

namespace vokra {

// Values behind shared pointers are copied out here, so a wrapper changed in place later still
// differs from an older signature. Large or opaque parts are reduced: the history to its length,
// the speech candidates to the first, the error cause to its type name. Two errors of the same
// type therefore look alike unless loadError differs. Unlike the state's own equality,
// isSpellingSuccess counts here.
KivoStateUiSignature::KivoStateUiSignature(const KivoState& s)
    : dataLoaded(s.dataLoaded),
      isGettingNextWord(s.isGettingNextWord),
      wordId(s.word ? s.word->id : std::nullopt),
      studyStep(s.studyStep),
      hasFinishedAnswering(s.hasFinishedAnswering),
      canLeaveCurrWord(s.canLeaveCurrWord),
      selectedAnswerIndex(s.selectedAnswerIndex),
      correctAnswerIndex(s.correctAnswerIndex),
      showSentenceTranslation(s.showSentenceTranslation),
      showSentenceWordMeaning(s.showSentenceWordMeaning),
      answerMode(s.answerMode),
      historyIndex(s.historyIndex),
      historyLength(s.history.size()),
      showHandwritingBoard(s.showHandwritingBoard),
      isSpellingSuccess(s.isSpellingSuccess),
      dictationMatchedCount(s.dictationMatchedCount),
      dictationRequiredCount(s.dictationRequiredCount),
      matchedMeaningPartCount(s.wordWrapper ? s.wordWrapper->matchedMeaningParts.size() : 0),
      hintLetterCount(s.wordWrapper ? s.wordWrapper->hintLetterCount : 0),
      buttonsEnabled(s.buttonsEnabled),
      isKeyboardVisible(s.isKeyboardVisible),
      loadError(s.loadError),
      loadErrorCauseType(exceptionTypeName(s.loadErrorCause)),
      progressBarTapCount(s.progressBarTapCount),
      showAnswerButtons(s.showAnswerButtons),
      isEditMode(s.isEditMode),
      highlightedWordImgId(s.highlightedWordImg ? std::optional<std::string>(s.highlightedWordImg->id) : std::nullopt),
      currentScore(s.currentScore),
      firstAsrCandidate(s.currentAsrCandidates.empty() ? std::nullopt
                                                       : std::optional<std::string>(s.currentAsrCandidates.front())),
      isAiEvaluating(s.isAiEvaluating),
      groupStepNo(s.groupStepNo),
      groupStepPosition(s.groupStepPosition),
      groupStepTotal(s.groupStepTotal),
      groupStepTrackName(s.groupStepTrackName),
      isGroupStepRetry(s.isGroupStepRetry),
      isLatestAnswerWrongToday(s.isLatestAnswerWrongToday) {}

namespace {
template <class T>
std::size_t hashOf(const T& v) {
  return std::hash<T>{}(v);
}
// Chosen over the plain template for optionals because it is more specialised. None yields a fixed
// value, so an absent field still takes its turn in the mix.
template <class T>
std::size_t hashOf(const std::optional<T>& v) {
  return v ? std::hash<T>{}(*v) : 0x9e3779b9u;
}
}  // namespace

// Equal signatures must give equal hashes, so mix in only values that the equality also compares.
// Different signatures may still collide.
std::size_t KivoStateUiSignature::hashCode() const {
  std::size_t h = 17;
  // Multiplying before adding makes the order count: from 17, mixing 1 then 2 gives 16370, while 2
  // then 1 gives 16400. Overflow just wraps, as size_t is unsigned.
  auto mix = [&h](std::size_t v) { h = h * 31 + v; };
  mix(hashOf(dataLoaded));
  mix(hashOf(isGettingNextWord));
  mix(hashOf(wordId));
  mix(hashOf(studyStep));
  mix(hashOf(hasFinishedAnswering));
  mix(hashOf(canLeaveCurrWord));
  mix(hashOf(selectedAnswerIndex));
  mix(hashOf(correctAnswerIndex));
  mix(hashOf(showSentenceTranslation));
  mix(hashOf(showSentenceWordMeaning));
  mix(static_cast<std::size_t>(answerMode));
  mix(hashOf(historyIndex));
  mix(historyLength);
  mix(hashOf(showHandwritingBoard));
  mix(hashOf(isSpellingSuccess));
  mix(hashOf(dictationMatchedCount));
  mix(hashOf(dictationRequiredCount));
  mix(matchedMeaningPartCount);
  mix(hashOf(hintLetterCount));
  mix(hashOf(buttonsEnabled));
  mix(hashOf(isKeyboardVisible));
  mix(hashOf(loadError));
  mix(hashOf(loadErrorCauseType));
  mix(hashOf(progressBarTapCount));
  mix(hashOf(showAnswerButtons));
  mix(hashOf(isEditMode));
  mix(hashOf(highlightedWordImgId));
  mix(hashOf(currentScore));
  mix(hashOf(firstAsrCandidate));
  mix(hashOf(isAiEvaluating));
  mix(hashOf(groupStepNo));
  mix(hashOf(groupStepPosition));
  mix(hashOf(groupStepTotal));
  mix(hashOf(groupStepTrackName));
  mix(hashOf(isGroupStepRetry));
  mix(hashOf(isLatestAnswerWrongToday));
  return h;
}

}  // namespace vokra
