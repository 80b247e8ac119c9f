/*
 * Derives what a translate-sentence row shows from the row's state and whether it is the current
 * one. Sentence text is cut into plain and emphasised pieces, while judging constants and the
 * reference text come from WordListRecognitionJudge. The functions only read the row, except
 * pickSentence, which may store its choice in it.
 */
#include "app/state/word_list/models/translate_sentence_row.h"

#include <regex>

#include "app/services/word/word_meanings.h"
#include "app/state/word_list/word_list_recognition.h"

namespace vokra::translate_row {

namespace {

std::string withoutTags(const std::string& s) {
  static const std::regex tag("<[^>]*>");
  return std::regex_replace(s, tag, "");
}

bool hasEnglish(const SentenceVo& s) { return s.english && !s.english->empty(); }

}  // namespace

std::vector<Piece> richPieces(std::string_view text) {
  // The lazy group ends at the nearest closing mark, so two marked words in one sentence stay
  // separate pieces.
  static const std::regex marked("<b>(.*?)</b>", std::regex::icase);
  const std::string all(text);
  std::vector<Piece> out;
  const auto add = [&out](const std::string& raw, bool emphasised) {
    auto cleaned = withoutTags(raw);
    if (!cleaned.empty()) out.push_back({std::move(cleaned), emphasised});
  };
  auto from = all.cbegin();
  // "I <b>ran</b> home" yields "I ", "ran" emphasised and " home". The matches point into the
  // local copy, which must outlive the loop.
  for (std::sregex_iterator it(all.cbegin(), all.cend(), marked), end; it != end; ++it) {
    add(std::string(from, (*it)[0].first), false);
    add((*it)[1].str(), true);
    from = (*it)[0].second;
  }
  add(std::string(from, all.cend()), false);
  if (out.empty()) {
    if (auto plain = withoutTags(all); !plain.empty()) out.push_back({std::move(plain), false});
  }
  return out;
}

AnswerBox answerBox(const WordWrapper& row, bool isCurrent) {
  // Tested before isCurrent, so a passed or revealed row keeps this box even while it is current.
  if (row.sentencePassed || row.answerVisible) return AnswerBox::passed;
  return isCurrent ? AnswerBox::open : AnswerBox::none;
}

std::optional<std::string> utterance(const WordWrapper& row, bool isCurrent) {
  if (!isCurrent || !row.recognizedText || row.recognizedText->empty()) return std::nullopt;
  return row.recognizedText;
}

BadgeColour scoreBadgeColour(bool passedBox, int score, bool keywordsMatched) {
  if (passedBox) return BadgeColour::green;
  return score >= WordListRecognitionJudge::kPassScore && keywordsMatched ? BadgeColour::green : BadgeColour::orange;
}

std::string referenceChinese(const WordWrapper& row) { return WordListRecognitionJudge::referenceChinese(row); }

std::optional<SentenceVo> pickSentence(WordWrapper& row) {
  if (row.practiceSentence && hasEnglish(*row.practiceSentence)) return row.practiceSentence;
  const auto loaded = loadedSentences(*row.word);
  if (loaded.empty()) return std::nullopt;
  // Stored only when nothing was chosen before, so an earlier choice is not overwritten even when
  // the first loaded sentence is returned instead.
  if (!row.practiceSentence) row.practiceSentence = loaded.front();
  return hasEnglish(loaded.front()) ? std::optional<SentenceVo>(loaded.front()) : std::nullopt;
}

}  // namespace vokra::translate_row
