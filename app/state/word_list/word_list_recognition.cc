/*
 * Turns raw recogniser output into text and candidates, then scores them against a drill row and
 * gives a verdict. parseRecognisedSpeech produces the RecognisedSpeech that judge takes; judge
 * picks the matcher by study mode and writes its findings into the row before it returns. The
 * English branch awaits a matcher, so the row must stay alive until the task ends. The meaning
 * rules sit in small static functions without state.
 */
#include "app/state/word_list/word_list_recognition.h"

#include <nlohmann/json.hpp>

#include "app/services/word/word_meanings.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/util/bounded_json.h"
#include "app/util/matching/asr_util.h"
#include "app/util/matching/word_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

std::vector<std::string> meaningTexts(const WordVo& word) {
  std::vector<std::string> out;
  for (const auto& item : getMergedMeaningItems(word)) out.push_back(item.meaning.value_or(""));
  return out;
}

// Lets spellings be compared by letters alone: "Ice-cream" and "ice cream" both become "icecream".
std::string lettersOf(std::string_view s) {
  std::string out;
  for (char c : text::asciiLower(s))
    if (c >= 'a' && c <= 'z') out += c;
  return out;
}

}  // namespace

RecognisedSpeech parseRecognisedSpeech(const std::string& raw) {
  RecognisedSpeech out;
  const auto j = boundedJson::parseOrDiscarded(raw);
  // Structured output needs a candidates array; any other input is taken whole as the spoken text,
  // with isFinal left false.
  if (j.is_object() && j.contains("candidates") && j["candidates"].is_array()) {
    for (const auto& c : j["candidates"])
      if (c.is_string()) out.candidates.push_back(c.get<std::string>());
    if (j.contains("best") && j["best"].is_string())
      out.best = j["best"].get<std::string>();
    else if (!out.candidates.empty())
      out.best = out.candidates.front();
    out.isFinal = j.contains("isFinal") && j["isFinal"].is_boolean() && j["isFinal"].get<bool>();
  } else {
    out.best = raw;
  }
  out.best = text::trim(out.best);
  // Keeps the two fields in step for judge: a plain text "apple" also becomes the single
  // candidate.
  if (out.candidates.empty() && !out.best.empty()) out.candidates.push_back(out.best);
  return out;
}

int WordListRecognitionJudge::requiredMeaningParts(const std::string& rule, int total) {
  if (rule == "ALL") return total;
  // Adding one before the division rounds up: 5 parts need 3, 4 parts need 2.
  if (rule == "HALF") return (total + 1) / 2;
  return 1;
}

bool WordListRecognitionJudge::meaningsPass(const std::string& rule, int total, int matched) {
  // With a total of 0 both "ALL" and "HALF" would ask for 0 parts, and 0 matches would pass.
  if (total <= 0) return false;
  return matched >= requiredMeaningParts(rule, total);
}

std::string WordListRecognitionJudge::referenceChinese(const WordWrapper& row) {
  if (row.practiceSentence && row.practiceSentence->chinese && !row.practiceSentence->chinese->empty())
    return *row.practiceSentence->chinese;
  return getMeaningStr(*row.word);
}

Task<RecognitionVerdict> WordListRecognitionJudge::judge(WordListStudyMode mode, WordWrapper& row,
                                                         RecognisedSpeech said, std::string passRule) {
  row.heardNothing = false;
  // Returns before the other row fields are touched, so the previous attempt's text and scores
  // stay.
  if (said.best.empty()) {
    row.heardNothing = true;
    co_return RecognitionVerdict::heardNothing;
  }
  switch (mode) {
    case WordListStudyMode::speakChinese: {
      std::vector<std::string> inputs;
      for (const auto& c : said.candidates) inputs.push_back(AsrUtil::preprocess(c));
      row.recognizedText = said.best;
      const auto match = matchInputChineseWithMeaningItems(row.word->spell, meaningTexts(*row.word),
                                                           row.matchedMeaningParts, &row.pinyinCache, inputs);
      co_return meaningsPass(passRule, match.totalCount, match.matchedCount) ? RecognitionVerdict::passed
                                                                              : RecognitionVerdict::tryAgain;
    }
    case WordListStudyMode::speakEnglish: {
      std::vector<std::string> inputs;
      for (const auto& c : said.candidates) inputs.push_back(AsrUtil::preprocessEnglish(c));
      const auto chosen = co_await AsrUtil::selectBestCandidateWithPhonemeAndScore(inputs, row.word->spell);
      row.recognizedText = chosen.text;
      row.asrMatchScore = chosen.score;
      row.sentenceScore = chosen.score;
      row.wrongWordForm = chosen.wrongWordForm;
      const bool spelled = lettersOf(chosen.text) == lettersOf(row.word->spell);
      // Another form of the word fails whatever its score; an exact spelling passes even at 40,
      // while a different text needs 60.
      if (chosen.wrongWordForm || (!spelled && chosen.score < kPassScore)) co_return RecognitionVerdict::tryAgain;
      row.pronunciationRevealed = true;
      co_return RecognitionVerdict::passed;
    }
    case WordListStudyMode::translateSentence: {
      const std::string reference = referenceChinese(row);
      const int score = KivoNotifier::getChineseSentenceMatchScore(said.best, reference);
      const bool keywords =
          isChineseSentenceCoreKeywordsMatched(said.best, reference, meaningTexts(*row.word), &row.pinyinCache);
      row.recognizedText = said.best;
      row.asrMatchScore = score;
      row.sentenceScore = score;
      // A score of 72 passes with the core keywords and fails without them; 93 passes either way.
      // The scores are already on the row, so a failed try keeps them too.
      if (!((keywords && score >= kPassScore) || score >= kSentenceSureScore)) co_return RecognitionVerdict::tryAgain;
      row.sentencePassed = true;
      co_return RecognitionVerdict::passed;
    }
    default: co_return RecognitionVerdict::tryAgain;
  }
}

}  // namespace vokra
