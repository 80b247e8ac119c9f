/*
 * Pure text functions over a small GRegex wrapper; the only state is the compiled rules, each
 * built on first use. A raw answer goes through parseAiOutput and then cleanAiText before it is
 * stored, while suggestionsOf, withoutSuggestions and linkifyEnglishWordsInMarkdown work on the
 * stored text when it is shown. Match positions are byte offsets, so they can be used directly on
 * std::string.
 */
#include "app/state/word_detail/ai_chat_text.h"

#include <glib.h>

#include <stdexcept>

#include "app/util/text.h"

namespace vokra::ai_chat {

namespace {

// An ASCII word edge: GRegex's own \b treats CJK ideographs as word characters.
#define VOKRA_AI_WORD_START "(?<![A-Za-z0-9_])"
// Both edges are look-arounds and consume nothing, so neighbouring characters stay out of the
// match. A digit or underscore is no edge: "abc1" holds no word.
#define VOKRA_AI_WORD_END "(?![A-Za-z0-9_])"

// One compiled rule, kept for the life of the process.
class AiRule {
 public:
  AiRule(const char* pattern, int flags) {
    GError* error = nullptr;
    // With G_REGEX_DOLLAR_ENDONLY a "$" matches only at the very end of the text, not also before
    // a final newline.
    _regex = g_regex_new(pattern, static_cast<GRegexCompileFlags>(G_REGEX_OPTIMIZE | G_REGEX_DOLLAR_ENDONLY | flags),
                         static_cast<GRegexMatchFlags>(0), &error);
    if (!_regex) {
      const std::string why = error ? error->message : "?";
      if (error) g_error_free(error);
      throw std::logic_error(std::string("bad AI text rule ") + pattern + ": " + why);
    }
  }
  // The destructor gives back one reference, so a copy sharing the pointer would release it twice.
  AiRule(const AiRule&) = delete;
  AiRule& operator=(const AiRule&) = delete;
  ~AiRule() { g_regex_unref(_regex); }

  GRegex* get() const { return _regex; }

  // Every match replaced by `replacement` (with \1 for a group when `groups`).
  std::string replace(const std::string& text, const char* replacement, bool groups = false) const {
    GError* error = nullptr;
    // Only g_regex_replace expands "\1"; the literal variant would write the backslash and digit
    // into the text.
    gchar* out = groups ? g_regex_replace(_regex, text.c_str(), static_cast<gssize>(text.size()), 0, replacement,
                                          static_cast<GRegexMatchFlags>(0), &error)
                        : g_regex_replace_literal(_regex, text.c_str(), static_cast<gssize>(text.size()), 0,
                                                  replacement, static_cast<GRegexMatchFlags>(0), &error);
    if (!out) {
      if (error) g_error_free(error);
      return text;  // a match limit was hit: the text stays as it is
    }
    std::string result(out);
    g_free(out);
    return result;
  }

 private:
  GRegex* _regex = nullptr;
};

// Each match of `rule` in `text`: its whole range and the range of `group` (or -1, -1).
struct AiMatch {
  int start, end;
  int groupStart, groupEnd;
};
std::vector<AiMatch> aiMatches(const AiRule& rule, const std::string& text, int group = 0) {
  std::vector<AiMatch> out;
  GMatchInfo* info = nullptr;
  g_regex_match_full(rule.get(), text.c_str(), static_cast<gssize>(text.size()), 0, static_cast<GRegexMatchFlags>(0),
                     &info, nullptr);
  while (info && g_match_info_matches(info)) {
    AiMatch m{};
    g_match_info_fetch_pos(info, 0, &m.start, &m.end);
    // Set beforehand because GLib can leave the positions untouched when the group took no part in
    // the match; callers test for a negative start.
    m.groupStart = m.groupEnd = -1;
    if (group > 0) g_match_info_fetch_pos(info, group, &m.groupStart, &m.groupEnd);
    out.push_back(m);
    if (!g_match_info_next(info, nullptr)) break;
  }
  // GLib hands out match info even when nothing matched, so it is freed in both cases. It refers
  // to the text, which must stay unchanged during the loop.
  if (info) g_match_info_free(info);
  return out;
}

// The part must not be empty, since an empty one would be found at the same place forever.
std::string removePlain(std::string text, std::string_view part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
  return text;
}

const AiRule& suggestionRule() {
  // Group 1 is the label: "[More examples](suggest:x)" gives "More examples". Dot-all lets a label
  // run over several lines.
  static const AiRule rule("\\[(.*?)\\]\\(suggest:.*?\\)", G_REGEX_DOTALL);
  return rule;
}

// The word-link expression: what stays (code, addresses, links) and the words that become links.
const AiRule& markdownWordReplacerRegex() {
  // Alternatives are tried from left to right at each position, so code, addresses and links are
  // consumed whole before the word group can match inside them. Only group 5 marks a word to link;
  // moving or adding a group changes the number linkifyEnglishWordsInMarkdown passes.
  static const AiRule rule("(```[\\s\\S]*?```)|(`[^`\\n]+`)|(https?://[^\\s)]+)|(\\[[^\\]]+\\]\\([^\\)]+\\))|"
                           "(" VOKRA_AI_WORD_START "[a-zA-Z]{2,}" VOKRA_AI_WORD_END ")",
                           0);
  return rule;
}

}  // namespace

ParsedAiOutput parseAiOutput(std::string_view raw) {
  static constexpr std::string_view kOpen = "<think>", kClose = "</think>";
  ParsedAiOutput out;
  const auto open = raw.find(kOpen);
  if (open == std::string_view::npos) {
    out.answer = text::trim(raw);
    return out;
  }
  const auto inside = open + kOpen.size();
  // The search starts behind the opening tag, so a stray "</think>" before it is not taken as the
  // end.
  const auto close = raw.find(kClose, inside);
  if (close == std::string_view::npos) {
    out.thought = text::trim(raw.substr(inside));
    return out;
  }
  // For "<think>a</think> b", inside is 7 and close is 8, so the thought is the one character "a";
  // the answer starts at 16 and is trimmed to "b".
  out.thought = text::trim(raw.substr(inside, close - inside));
  out.answer = text::trim(raw.substr(close + kClose.size()));
  out.thinkClosed = true;
  return out;
}

std::string cleanAiText(std::string input) {
  // Takes the rest of the line with its newline, so "<|im_start|>assistant\nHi" becomes "Hi".
  static const AiRule imStart("<\\|im_start\\|>.*?(\\n|$)", 0);
  static const AiRule imEnd("<\\|im_end\\|>.*?(\\n|$)", 0);
  static const AiRule imgrRun("<\\|imgr\\|.*?\\|(?:imgr\\|)+", 0);
  static const AiRule imgrTail("(?:imgr\\|)+", 0);
  static const AiRule roles("(assistant|user|system)\\s*(:|\\n)", G_REGEX_CASELESS);
  // This rule and the next three cut from a fixed opening to the nearest fixed ending. Until the
  // ending has arrived in a streamed answer, nothing is removed.
  static const AiRule teacherPrompt("你是一个简洁的英语老师.*?解释：", G_REGEX_DOTALL);
  static const AiRule wordPrompt("解释单词:.*?词汇数据:.*?\\n", G_REGEX_DOTALL);
  static const AiRule helpfulPrompt("You are a helpful.*?Chinese learners\\.", G_REGEX_DOTALL);
  static const AiRule explainPrompt("You explain words.*?Chinese\\.", G_REGEX_DOTALL);
  static const AiRule blankLines("\\n{3,}", 0);
  static const AiRule contraction("[’‘”`]\\s*(s|m|t|ve|re|ll|d)" VOKRA_AI_WORD_END, G_REGEX_CASELESS);
  static const AiRule innerApostrophe("([a-zA-Z])\\s*[’‘”`]\\s*([a-zA-Z])", 0);

  // GRegex expects valid UTF-8 here, and a streamed buffer may stop in the middle of a character.
  std::string t = text::isUtf8(input) ? std::move(input) : text::validUtf8(input);
  t = imStart.replace(t, "");
  t = imEnd.replace(t, "");
  t = imgrRun.replace(t, "");
  t = imgrTail.replace(t, "");
  t = removePlain(std::move(t), "<|imgr|");
  t = roles.replace(t, "");
  t = teacherPrompt.replace(t, "");
  t = wordPrompt.replace(t, "");
  t = helpfulPrompt.replace(t, "");
  t = explainPrompt.replace(t, "");
  t = text::trim(t);
  t = blankLines.replace(t, "\n\n");
  // Turns "don’ t" into "don't". The next rule covers other letters around such a quote, as in "o’
  // clock", which becomes "o'clock".
  t = contraction.replace(t, "'\\1", true);
  t = innerApostrophe.replace(t, "\\1'\\2", true);
  return t;
}

std::vector<std::string> suggestionsOf(const std::string& content) {
  std::vector<std::string> out;
  for (const auto& m : aiMatches(suggestionRule(), content, 1)) {
    if (m.groupStart < 0) continue;
    std::string s = text::trim(std::string_view(content).substr(m.groupStart, m.groupEnd - m.groupStart));
    // Blank labels are skipped; repeated ones are kept.
    if (!s.empty()) out.push_back(std::move(s));
  }
  return out;
}

std::string withoutSuggestions(const std::string& content) {
  // A link needs its closing parenthesis to match, so a half-streamed suggestion stays in the text
  // until the rest arrives.
  return text::trim(suggestionRule().replace(content, ""));
}

std::string linkifyEnglishWordsInMarkdown(const std::string& markdown) {
  const auto matches = aiMatches(markdownWordReplacerRegex(), markdown, 5);
  if (matches.empty()) return markdown;
  std::string out;
  out.reserve(markdown.size() * 2);
  std::size_t at = 0;
  for (const auto& m : matches) {
    // The variable at marks the end of what has been copied, so the stretch before each match is
    // carried over unchanged. "see `x y`" becomes "[see](word:see) `x y`": the word is wrapped,
    // the code span is copied whole.
    out.append(markdown, at, m.start - at);
    const std::string_view whole(markdown.data() + m.start, m.end - m.start);
    if (m.groupStart >= 0) {
      out += '[';
      out += whole;
      out += "](word:";
      out += whole;
      out += ')';
    } else {
      out += whole;
    }
    at = m.end;
  }
  out.append(markdown, at, std::string::npos);
  return out;
}

std::vector<WordRun> splitClickableWords(const std::string& text) {
  static const AiRule word(VOKRA_AI_WORD_START "[a-zA-Z]{2,}" VOKRA_AI_WORD_END, 0);
  std::vector<WordRun> out;
  std::size_t at = 0;
  for (const auto& m : aiMatches(word, text)) {
    // Skipped when a word starts right at the current position, so no run is empty. Joined
    // together the runs give the text back, and an empty text gives no runs.
    if (static_cast<std::size_t>(m.start) > at) out.push_back({text.substr(at, m.start - at), false});
    out.push_back({text.substr(m.start, m.end - m.start), true});
    at = m.end;
  }
  if (at < text.size()) out.push_back({text.substr(at), false});
  return out;
}

std::string quickPromptQuestion(const std::string& label) {
  // Anchored at the start, so an emoji later in the label stays. The run stops at the blank after
  // the emoji, which the trim then removes.
  static const AiRule lead("^[^A-Za-z0-9_\\s\\x{4e00}-\\x{9fa5}]+", 0);
  return text::trim(lead.replace(label, ""));
}

}  // namespace vokra::ai_chat
