// The AI tab's text rules: the think block split, the thirteen clean-up rules one case each (and
// their order), suggestion links, word links in Markdown, tappable words and the quick prompts.

#include "app/state/word_detail/ai_chat_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vokra::ai_chat {
namespace {

// The thought is nullopt only when no opening tag appears, so an empty block gives an empty string
// instead, and closed stays false while the end tag has not come. In "<think>a</think>b</think>c"
// the first end tag closes the thought "a", and the rest, "b</think>c", is the answer with its
// stray tag kept. Both parts are trimmed.
TEST(AiChatText, ThinkBlocks) {
  struct Case {
    const char* name;
    std::string raw;
    std::string answer;
    std::optional<std::string> thought;
    bool closed;
  } cases[] = {
      {"no block", "  plain answer \n", "plain answer", std::nullopt, false},
      {"open block", "<think> weighing it", "", "weighing it", false},
      {"closed block", "<think> a </think>\n answer ", "answer", "a", true},
      {"text before the block is dropped", "preamble <think>t</think>ans", "ans", "t", true},
      {"text before an open block too", "preamble<think>t", "", "t", false},
      {"only the first close counts", "<think>a</think>b</think>c", "b</think>c", "a", true},
      {"an empty block", "<think></think>", "", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto p = parseAiOutput(c.raw);
    EXPECT_EQ(p.answer, c.answer);
    EXPECT_EQ(p.thought, c.thought);
    EXPECT_EQ(p.thinkClosed, c.closed);
  }
}

// The number in front of each name is the rule under test, and each input goes through the whole
// chain, so an expected text shows what earlier rules left over. Rules 1 and 2 take the line break
// along with the rest of the line, which joins "a" and "b". In "5’ s 5’ sun" only the first mark
// changes, because the "s" of "sun" is followed by more letters.
TEST(AiChatText, CleanUpRules) {
  struct Case {
    const char* rule;
    std::string in, out;
  } cases[] = {
      {"1 im_start to the line end", "a<|im_start|>system x\nb", "ab"},
      {"1 im_start at the text end", "ab<|im_start|>tail", "ab"},
      {"2 im_end to the line end", "a<|im_end|> junk\nb", "ab"},
      {"3 imgr run", "a<|imgr|xx|imgr|imgr|b", "ab"},
      {"4 bare imgr| runs", "aimgr|imgr|b", "ab"},
      {"5 comes after 4, which has taken the imgr| of a plain <|imgr|", "a<|imgr|b", "a<|b"},
      {"6 role labels, any case", "ASSISTANT: hi User\nthere", "hi there"},
      {"7 teacher prompt over lines", "你是一个简洁的英语老师。\n请解释：好", "好"},
      {"8 word prompt over lines", "解释单词: run\n词汇数据: {}\nok", "ok"},
      {"9 helpful prompt", "You are a helpful tutor\nfor Chinese learners. Go", "Go"},
      {"10 explain prompt, then trimmed", "You explain words in\nChinese.   Done  ", "Done"},
      {"11 three or more line breaks", "a\n\n\n\nb", "a\n\nb"},
      {"12 curly apostrophe before an ending", "it’ s I‘M we’ll", "it's I'M we'll"},
      {"12 only before a whole ending", "5’ s 5’ sun", "5's 5’ sun"},
      {"13 apostrophe between letters", "rock ` n roll", "rock'n roll"},
      {"12 ends at a Chinese character", "don’t吗", "don't吗"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(cleanAiText(c.in), c.out);
  }
  // Rule 6 runs before 8, so the label inside the word prompt is gone before 8 looks for its line end.
  EXPECT_EQ(cleanAiText("user: 解释单词: a 词汇数据: b\nanswer"), "answer");
  // Invalid bytes do not stop the rules.
  EXPECT_EQ(cleanAiText(std::string("ok\xff<|im_end|>x")), "ok\xEF\xBF\xBD");
}

TEST(AiChatText, Suggestions) {
  // Three suggestion links: a plain one, one whose label is a single space, and one with line
  // breaks in both label and target. The blank one is left out of the list but still taken out of
  // the text, so only the line before the links remains.
  const std::string content = "答案\n[它和optimistic有什么区别？](suggest:x)\n[ ](suggest:)[多行\n问题](suggest:\n)";
  EXPECT_EQ(suggestionsOf(content), (std::vector<std::string>{"它和optimistic有什么区别？", "多行\n问题"}));
  EXPECT_EQ(withoutSuggestions(content), "答案");
  // Only suggest: targets are cut; a web link keeps its label and its brackets.
  EXPECT_EQ(withoutSuggestions("[a](http://x) b"), "[a](http://x) b");
}

// A word needs at least two letters and no digit beside it, while a Chinese character does count
// as an edge. That is why "don't" links "don" and leaves "'t", whose "t" is a single letter. Code,
// web addresses and existing links are copied through unchanged, since a link put inside them
// would break them.
TEST(AiChatText, WordLinks) {
  struct Case {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"words", "run fast", "[run](word:run) [fast](word:fast)"},
      {"one letter is no word", "a I x", "a I x"},
      {"contraction", "don't", "[don](word:don)'t"},
      {"next to Chinese", "它和optimistic有", "它和[optimistic](word:optimistic)有"},
      {"inline code", "use `set up` now", "[use](word:use) `set up` [now](word:now)"},
      {"fenced code", "```\nlet it be\n```", "```\nlet it be\n```"},
      {"web address", "see https://ex.com/path now", "[see](word:see) https://ex.com/path [now](word:now)"},
      {"existing link", "[go on](http://x)", "[go on](http://x)"},
      {"digits are no edge", "mp3 abc1", "mp3 abc1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(linkifyEnglishWordsInMarkdown(c.in), c.out);
  }
}

TEST(AiChatText, ClickableWordsAndQuickPrompts) {
  // The runs joined in order give back the input, spaces included. The single letter "a" does not
  // end a run, so it stays in the plain text before "go".
  const auto runs = splitClickableWords("它和optimistic有什么区别？ a go");
  std::vector<std::string> words, all;
  for (const auto& r : runs) {
    all.push_back(r.text);
    if (r.isWord) words.push_back(r.text);
  }
  EXPECT_EQ(words, (std::vector<std::string>{"optimistic", "go"}));
  EXPECT_EQ(all, (std::vector<std::string>{"它和", "optimistic", "有什么区别？ a ", "go"}));
  EXPECT_TRUE(splitClickableWords("").empty());

  // The sign here is followed by an invisible variation selector, so the leading run to drop is
  // more than one code point plus the space.
  EXPECT_EQ(quickPromptQuestion("⚠️ 常见易错辨析"), "常见易错辨析");
  EXPECT_EQ(quickPromptQuestion("🎯 常用高频搭配与例句"), "常用高频搭配与例句");
  EXPECT_EQ(quickPromptQuestion("Why ⚠️"), "Why ⚠️");  // only a leading run goes
}

}  // namespace
}  // namespace vokra::ai_chat
