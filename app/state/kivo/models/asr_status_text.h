#pragma once
// What the speak page's status row says: one short status text and the tooltip of the score badge,
// for the view of answers spoken in Chinese ("En2Ch", "EnSentence2Ch") and the view of answers spoken
// in English ("Ch2En", "ChSentence2En").

#include <optional>
#include <string>

#include "app/services/audio/asr.h"

namespace vokra {

enum class AsrAnswerLanguage { chinese, english };

// The status row's inputs, as the speak page hands them over from the session state.
struct AsrStatusInputs {
  AsrState asrState = AsrState::unknown;
  std::optional<int> score;  // 0..100, none before the first voice answer
  bool passed = false;
  bool sentenceStep = false;
  bool aiJudging = false;
  bool heardNothing = false;
  bool wrongWordForm = false;  // read by the English view only
  bool operator==(const AsrStatusInputs&) const = default;
};

// The answer language of a step: English on "Ch2En" and "ChSentence2En", else Chinese.
AsrAnswerLanguage asrAnswerLanguageOf(const std::optional<std::string>& step);

// The status text; the first rule that applies wins (a passed answer before anything the recogniser
// does, then what it did, then the score's band, 0 when there is none).
std::string asrStatusText(AsrAnswerLanguage language, const AsrStatusInputs& in);

// "匹配度得分" (Chinese) or "发音评分" (English).
const char* asrScoreTooltip(AsrAnswerLanguage language);

inline constexpr const char* kAiJudgingText = "AI判定中...";

}  // namespace vokra
