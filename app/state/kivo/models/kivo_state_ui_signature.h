#pragma once
// The projection of a KivoState that the study screen rebuilds on: it watches the holder through
// this signature and redraws only when it changes. Everything else in the state reaches the screen
// through a rebuild caused by one of these values or through the screen's own finer watches.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/state/kivo/models/kivo_state.h"

namespace vokra {

struct KivoStateUiSignature {
  explicit KivoStateUiSignature(const KivoState& s);

  bool dataLoaded;
  bool isGettingNextWord;
  std::optional<std::string> wordId;
  std::optional<std::string> studyStep;
  bool hasFinishedAnswering;
  bool canLeaveCurrWord;
  std::optional<std::int64_t> selectedAnswerIndex;
  std::optional<std::int64_t> correctAnswerIndex;
  bool showSentenceTranslation;
  bool showSentenceWordMeaning;
  AnswerMode answerMode;
  std::int64_t historyIndex;
  std::size_t historyLength;
  bool showHandwritingBoard;
  bool isSpellingSuccess;
  std::int64_t dictationMatchedCount;
  std::int64_t dictationRequiredCount;
  std::size_t matchedMeaningPartCount;  // 0 without a wrapper
  int hintLetterCount;                  // 0 without a wrapper
  bool buttonsEnabled;
  bool isKeyboardVisible;
  std::optional<std::string> loadError;
  std::optional<std::string> loadErrorCauseType;
  std::int64_t progressBarTapCount;
  bool showAnswerButtons;
  bool isEditMode;
  std::optional<std::string> highlightedWordImgId;
  std::optional<std::int64_t> currentScore;
  std::optional<std::string> firstAsrCandidate;
  bool isAiEvaluating;
  std::int64_t groupStepNo;
  std::int64_t groupStepPosition;
  std::int64_t groupStepTotal;
  std::optional<std::string> groupStepTrackName;
  bool isGroupStepRetry;
  bool isLatestAnswerWrongToday;

  bool operator==(const KivoStateUiSignature&) const = default;
  std::size_t hashCode() const;
};

}  // namespace vokra

template <>
struct std::hash<vokra::KivoStateUiSignature> {
  std::size_t operator()(const vokra::KivoStateUiSignature& s) const noexcept { return s.hashCode(); }
};
