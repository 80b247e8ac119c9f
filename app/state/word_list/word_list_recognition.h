#pragma once
// Judging one recognised text against the current row of a voice drill, with the study session's
// matchers: speakChinese names the word's meaning parts (as many as the pass rule asks), speakEnglish
// says the word (the best candidate by sound, 60 or more and not another form of the word), and
// translateSentence says the Chinese of the drilled sentence (60 or more with the core keywords, or 90
// or more without). The row's spoken-answer fields are filled in place; nothing is shown or played.

#include <string>
#include <vector>

#include "app/services/study/word_wrapper.h"
#include "app/services/word_list_providers/word_list_page_args.h"
#include "engine/async/task.h"

namespace vokra {

// What the recogniser delivered: its best text and candidates, best first. A JSON object
// {"best", "candidates", "isFinal"} or a plain text.
struct RecognisedSpeech {
  std::string best;
  std::vector<std::string> candidates;
  bool isFinal = false;
};
RecognisedSpeech parseRecognisedSpeech(const std::string& raw);

enum class RecognitionVerdict { heardNothing, tryAgain, passed };

struct WordListRecognitionJudge {
  static constexpr int kPassScore = 60;
  static constexpr int kSentenceSureScore = 90;

  // Meaning parts a Chinese answer must name: all for "ALL", half rounded up for "HALF", else one.
  static int requiredMeaningParts(const std::string& rule, int total);
  // "ALL" never passes a word without parts.
  static bool meaningsPass(const std::string& rule, int total, int matched);
  // The Chinese a translation is judged against: the sentence's, else the word's meaning text.
  static std::string referenceChinese(const WordWrapper& row);

  // `passRule` is used by speakChinese only. Other modes are never judged (tryAgain).
  static Task<RecognitionVerdict> judge(WordListStudyMode mode, WordWrapper& row, RecognisedSpeech said,
                                        std::string passRule);
};

}  // namespace vokra
