/*
 * Works out the answer card's texts from the step name, the word and the learner's matches.
 * Meaning lines and revealed pieces both end in `stripTrailing`, each with its own separator list,
 * so options and answers show no dangling punctuation. The functions keep no state between calls,
 * and a missing step is accepted throughout.
 */
#include "app/state/kivo/models/answer_area_text.h"

#include <algorithm>
#include <regex>

#include "app/services/meaning/meaning_render_util.h"
#include "app/services/word/word_meanings.h"
#include "app/services/study/word_wrapper.h"
#include "app/util/text.h"

namespace vokra {

namespace {

bool endsWith(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Drops trailing separators from `suffixes` (and blanks between them).
std::string stripTrailing(std::string text, std::initializer_list<std::string_view> suffixes) {
  text = text::trim(text);
  // Starts over after each cut, because removing one separator can expose another: "苹果 ；," becomes
  // "苹果 ；" and then "苹果". Separators are compared as whole byte strings, so a multi-byte one is
  // removed in full.
  for (bool cut = true; cut && !text.empty();) {
    cut = false;
    for (auto s : suffixes) {
      if (endsWith(text, s)) {
        text = text::trim(std::string_view(text).substr(0, text.size() - s.size()));
        cut = true;
        break;
      }
    }
  }
  return text;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  // An empty search text matches at every position, so the loop would keep inserting without end.
  // After a replacement the search resumes behind the new text and doesn't look into it again.
  if (from.empty()) return;
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

bool isAnswerableStep(std::optional<std::string_view> step) {
  return step && (*step == "En2Ch" || *step == "Ch2En" || *step == "EnSentence2Ch" || *step == "ChSentence2En");
}

// A missing or unlisted step gets the spelling prompt in write mode and the pronunciation prompt
// in speak mode.
std::optional<std::string> answerPromptLabel(AnswerMode mode, std::optional<std::string_view> step) {
  const std::string_view s = step.value_or("");
  switch (mode) {
    case AnswerMode::write: return s == "En2Ch" ? "写释义" : "拼单词";
    case AnswerMode::speak:
      if (s == "EnSentence2Ch") return "说例句";
      if (s == "ChSentence2En") return "读例句";
      if (s == "En2Ch") return "说释义";
      return "说发音";
    case AnswerMode::choose: return std::nullopt;
  }
  return std::nullopt;
}

std::vector<MeaningLine> parseMeaningLines(std::string_view text, std::optional<std::string_view> step,
                                           std::string_view currentSpelling) {
  static const std::regex kPartOfSpeech(R"(^([a-z\.\s]+)\s*(.*)$)");
  std::vector<MeaningLine> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text::trim(text.substr(start, end - start));
    start = end + 1;
    if (line.empty()) continue;
    MeaningLine parsed;
    std::smatch m;
    // The pattern alone would also accept plain lower-case words, so the dot decides: "n. 苹果；"
    // splits into "n." and "苹果；", while "apple pie" stays whole as the meaning.
    if (std::regex_match(line, m, kPartOfSpeech) && m[1].str().find('.') != std::string::npos) {
      parsed.partOfSpeech = text::trim(m[1].str());
      parsed.meaning = text::trim(m[2].str());
    } else {
      parsed.meaning = line;
    }
    if (step == "Ch2En") replaceAll(parsed.meaning, currentSpelling, "___");
    parsed.meaning = stripTrailing(std::move(parsed.meaning), {";", "；", ",", "，", "。"});
    out.push_back(std::move(parsed));
  }
  return out;
}

std::string meaningProgressText(int matched, int required, std::string_view verb) {
  // With 2 of 3 matched, 1 is left. Matches beyond the required number give 0, not a negative
  // count.
  if (matched > 0) {
    return "已答对 " + std::to_string(matched) + "/" + std::to_string(required) + " · 还差 " +
           std::to_string(std::max(0, required - matched)) + " 个即可通过";
  }
  return std::string(verb) + "对 " + std::to_string(required) + " 个释义即可通过";
}

// On steps other than the two handled here the list is empty. Without a wrapper the meaning parts
// are still listed, all unmatched.
std::vector<RevealedPiece> revealedAnswerPieces(const WordVo& word, const WordWrapper* wrapper,
                                                std::optional<std::string_view> step) {
  std::vector<RevealedPiece> raw;
  if (step == "En2Ch") {
    const auto items = getMergedMeaningItems(word);
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
      const auto parts = MeaningRenderUtil::resolveParts(items[i]);
      const std::string pos = text::trim(items[i].ciXing.value_or(""));
      for (int j = 0; j < static_cast<int>(parts.size()); ++j) {
        RevealedPiece piece{.text = parts[j].text, .popularityPercent = parts[j].popularityPercent};
        if (j == 0 && !pos.empty()) piece.text = pos + " " + piece.text;
        if (wrapper) {
          const auto& named = wrapper->matchedMeaningParts;
          // The address is the item's index in the merged list and the part's index within it, so
          // the wrapper's matches must be numbered over the same merged order.
          piece.matched = std::find(named.begin(), named.end(), MeaningPartAddress{i, j}) != named.end();
        }
        raw.push_back(std::move(piece));
      }
    }
  } else if (step == "Ch2En") {
    raw.push_back({.text = word.spell, .matched = true});
  }
  // Filtering comes after the matching, so dropping an empty piece can't shift the indexes used
  // above.
  std::vector<RevealedPiece> out;
  for (auto& piece : raw) {
    piece.text = stripTrailing(std::move(piece.text), {"；", ";", "，", ",", "、"});
    if (!piece.text.empty()) out.push_back(std::move(piece));
  }
  return out;
}

}  // namespace vokra
