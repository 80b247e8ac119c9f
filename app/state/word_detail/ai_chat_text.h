#pragma once
// The text rules of the AI tab: splitting a streamed answer into its reasoning and its answer,
// cleaning chat-template debris out of it, finding the suggested follow-up questions, and marking the
// English words that can be looked up. The rules are regular expressions of GLib's GRegex (lazy
// quantifiers, look-behind, per-rule dot-all and caseless), each compiled once. Word edges are ASCII
// edges, so a word runs up to a Chinese character ("和optimistic有" holds the word "optimistic").

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vokra::ai_chat {

struct ParsedAiOutput {
  std::string answer;                  // trimmed, before clean-up
  std::optional<std::string> thought;  // the inside of the think block, trimmed
  bool thinkClosed = false;
};

// Text before "<think>" is dropped; an open think block gives the thought alone.
ParsedAiOutput parseAiOutput(std::string_view raw);

// The thirteen clean-up rules, in order.
std::string cleanAiText(std::string text);

// The follow-up questions of an answer: the trimmed texts of its "[…](suggest:…)" links, in order.
std::vector<std::string> suggestionsOf(const std::string& content);
// The answer as shown: without its suggestion links, trimmed.
std::string withoutSuggestions(const std::string& content);

// Every English word of two or more letters becomes "[word](word:word)"; fenced and inline code, bare
// web addresses and existing links stay as they are.
std::string linkifyEnglishWordsInMarkdown(const std::string& markdown);

// A text cut into words of two or more ASCII letters and the stretches between them.
struct WordRun {
  std::string text;
  bool isWord = false;
};
std::vector<WordRun> splitClickableWords(const std::string& text);

// A quick prompt's label without its leading run of characters that are neither word characters,
// blanks nor CJK ideographs (the emoji and its variation selector), trimmed.
std::string quickPromptQuestion(const std::string& label);

}  // namespace vokra::ai_chat
