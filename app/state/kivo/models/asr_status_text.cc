/*
 * Picks the status text through a chain of early returns whose order is the rule: passed, wrong
 * word form, nothing heard, recogniser state, then score band. A band is therefore shown for an
 * answer not passed only when the recogniser is neither started nor unknown.
 */
#include "app/state/kivo/models/asr_status_text.h"

namespace vokra {

namespace {

// The score's band once the recogniser has nothing more to say.
std::string byScore(int score, const char* top, const char* fair, const char* weak, const char* idle) {
  // Lower bounds are inclusive and tested from the top down: 85 gives top, 84 fair, 59 weak, 0
  // idle.
  if (score >= 85) return top;
  if (score >= 60) return fair;
  if (score >= 1) return weak;
  return idle;
}

}  // namespace

AsrAnswerLanguage asrAnswerLanguageOf(const std::optional<std::string>& step) {
  // An empty step equals neither literal, so it counts as Chinese.
  return step == "Ch2En" || step == "ChSentence2En" ? AsrAnswerLanguage::english : AsrAnswerLanguage::chinese;
}

std::string asrStatusText(AsrAnswerLanguage language, const AsrStatusInputs& in) {
  const int score = in.score.value_or(0);
  const bool english = language == AsrAnswerLanguage::english;
  if (in.passed) {
    if (!english) return "回答正确";
    // A passed spoken word still says how good the pronunciation was.
    if (score >= 85) return "发音优异";
    if (score >= 60) return "发音达标";
    return "回答正确";
  }
  if (english && in.wrongWordForm) return "说的是另一个词形，请再说一次";
  if (in.heardNothing) return "没听清，再说一遍";
  if (in.asrState == AsrState::started) return "正在倾听...";
  if (in.asrState == AsrState::unknown) return "正在处理中...";
  if (english) return byScore(score, "发音优异", "发音达标", "发音可提升", in.sentenceStep ? "请说例句英文" : "请说单词发音");
  return byScore(score, "释义精准", "释义达标", "释义可提升", in.sentenceStep ? "请说例句中文" : "请说中文释义");
}

const char* asrScoreTooltip(AsrAnswerLanguage language) {
  return language == AsrAnswerLanguage::english ? "发音评分" : "匹配度得分";
}

}  // namespace vokra
