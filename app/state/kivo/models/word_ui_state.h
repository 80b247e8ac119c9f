#pragma once
// A snapshot of one word's answer area, kept per word in a session and with every history entry so
// that looking back at a word, or returning to it, shows it as it was left.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/model/enums.h"
#include "app/state/kivo/models/answer_mode.h"
#include "app/util/fsrs/fsrs_item.h"
#include "app/util/matching/word_util.h"

namespace vokra {

using WordVoList = std::vector<std::shared_ptr<WordVo>>;

struct WordUIState {
  std::optional<std::int64_t> stepIndex;
  bool hasFinishedAnswering = false;
  bool canLeaveCurrWord = false;
  bool isScorePassed = false;
  bool showSentenceTranslation = false;
  bool showSentenceWordMeaning = false;
  std::optional<std::int64_t> selectedAnswerIndex;
  AnswerMode answerMode = AnswerMode::write;
  std::optional<std::int64_t> currentScore;
  std::string meaningText;
  std::optional<WordVoList> words;  // the choice options in display order
  std::int64_t correctAnswerIndex = 0;  // 0 when the state had none
  std::optional<FSRSItem> fsrsItem;
  std::optional<std::int64_t> daysSinceLastReview;
  std::optional<FsrsRating> lastFsrsRating;
  std::optional<std::vector<MeaningPartAddress>> matchedMeaningParts;
  std::optional<std::vector<MeaningPartAddress>> revealedMeaningParts;
  std::optional<std::vector<std::string>> currentAsrCandidates;
  std::int64_t hintTapCount = 0;
  std::int64_t groupStepNo = 0;
  std::int64_t groupStepPosition = 0;
  std::int64_t groupStepTotal = 0;
  std::optional<std::string> groupStepTrackName;
  bool isGroupStepRetry = false;

  bool operator==(const WordUIState&) const = default;
};

}  // namespace vokra
