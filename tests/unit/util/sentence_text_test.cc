// Word rules of example sentences: tokens, forms, cleaning, cloze masks, bold marks and the layout
// of the rich texts.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/util/sentence_text.h"

namespace vokra::sentence {
namespace {

using Strings = std::vector<std::string>;

// Blanks separate tokens and disappear, while a punctuation character becomes a token of its own.
// An apostrophe therefore cuts "it's" into three tokens, but a hyphen does not cut a word. The
// indices and spans tested further down count these tokens.
TEST(SentenceText, SplitEnglishText) {
  struct Case {
    const char* name;
    const char* text;
    Strings tokens;
  } cases[] = {
      {"comma after a word", "Hello, world", {"Hello", ",", "world"}},
      {"double blanks give no empty token", "a  b \t c", {"a", "b", "c"}},
      {"every punctuation character alone", "(it's)!", {"(", "it", "'", "s", ")", "!"}},
      {"hyphen stays in the word", "well-known.", {"well-known", "."}},
      {"blank text", "   ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(splitEnglishText(c.text), c.tokens);
  }
}

// Endings are attached mechanically, so non-words such as "studys" and "goed" are expected. A
// final y adds the "ies" form but no "ied" form; a final e takes a plain d and is dropped before
// "ing". The lists are compared in order, with the word itself first.
TEST(SentenceText, FormsOfAWord) {
  struct Case {
    const char* word;
    Strings forms;
  } cases[] = {
      {"study", {"study", "studys", "studyes", "study's", "studies", "studyed", "studying"}},
      {"make", {"make", "makes", "makees", "make's", "maked", "making"}},
      {"go", {"go", "gos", "goes", "go's", "goed", "going"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(getAllPossibleFormsOfWord(c.word), c.forms);
  }
}

// Punctuation is stripped from both ends for as long as it lasts, so nested quotes and a bracket
// followed by a comma go completely. An apostrophe between letters stays. A token of punctuation
// alone ends up empty, which callers must expect.
TEST(SentenceText, PurifySpell) {
  struct Case {
    const char* token;
    const char* expected;
  } cases[] = {
      {"\"word\".", "word"},
      {"“引号”。", "引号"},
      {"(apple),", "apple"},
      {"'\"nested\"'", "nested"},
      {"\"a phrase\".", "\"a phrase\"."},  // a blank: unchanged, quotes included
      {"it's", "it's"},
      {"...", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    EXPECT_EQ(purifySpell(c.token), c.expected);
  }
}

// The mask has one underscore per character of the form found, not of the word looked up:
// "Studies" gives seven for "study". The longer form has to win over the shorter one, as "dog's"
// is masked whole with five underscores rather than leaving "'s" behind. Case is ignored on both
// sides.
TEST(SentenceText, MaskWordInSentence) {
  struct Case {
    const char* name;
    const char* sentence;
    const char* word;
    // No value means that no form of the word was found, which a caller can tell apart from a
    // masked sentence.
    std::optional<std::string> expected;
  } cases[] = {
      {"capitalised inflection", "Studies show it.", "study", "_______ show it."},
      {"every occurrence, bold marks dropped", "I <b>make</b> what she makes.", "Make", "I ____ what she _____."},
      {"a word inside another is kept", "The studio is new.", "study", std::nullopt},
      {"absent word", "Nothing here.", "apple", std::nullopt},
      {"apostrophe form", "the dog's bone", "dog", "the _____ bone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(maskWordInSentence(c.sentence, c.word), c.expected);
  }
}

TEST(SentenceText, BoldWordIndices) {
  struct Case {
    const char* name;
    const char* sentence;
    std::vector<int> indices;
  } cases[] = {
      {"one marked word", "I <b>like</b> it, I like it.", {1}},
      {"the second occurrence marked", "I like it, I <b>like</b> it.", {5}},
      {"a marked phrase", "He <b>gave up</b> smoking.", {1, 2}},
      {"two marks in order", "<b>Run</b>, then <b>run</b> again.", {0, 3}},
      {"other tags are removed for counting", "<i>So</i> <b>good</b>!", {1}},
      {"a word not found uses up the list", "a<b>b</b> c <b>c</b>", {}},
      {"no marks", "plain text", {}},
  };
  // In the case that uses up the list, the text without tags is "ab c c". The marked b is no token
  // of its own there, and the c marked after it then gets no index either, although c is a token.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(getBoldWordIndices(c.sentence), c.indices);
  }
}

// The rich English text: each token with its highlight and the blank after it.
std::string layout(const std::vector<EnglishSpan>& spans) {
  // Square brackets stand for the highlight, so one string comparison checks the tokens, their
  // highlights and the blanks together.
  std::string out;
  for (const auto& s : spans) {
    out += s.highlighted ? "[" + s.text + "]" : s.text;
    if (s.blankAfter) out += " ";
  }
  return out;
}

// Bold marks take precedence: with a mark present, an unmarked "like" stays plain, and without
// marks the forms of the spelling are looked up, ignoring case. Blanks are decided per token
// rather than copied, so the one before an opening bracket is dropped even though the input has
// it, and the outer blanks vanish.
TEST(SentenceText, EnglishSpans) {
  struct Case {
    const char* name;
    const char* sentence;
    const char* spell;
    const char* expected;
  } cases[] = {
      {"both forms highlighted without marks", "  He studies; she is studying.  ", "Study",
       "He [studies]; she is [studying]."},
      {"studied is not one of the forms", "She studied.", "study", "She studied."},
      {"only the marked one with marks", "I <b>like</b> it, I like it.", "like", "I [like] it, I like it."},
      {"no blank before brackets and quotes", "Say (hello) \"now\" 'ok'.", "x", "Say(hello) \"now\"'ok'."},
      {"closing bracket then word", "(a) b", "x", "(a) b"},
      {"punctuation never highlighted", "Go. Go!", "go", "[Go]. [Go]!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layout(englishSpans(c.sentence, c.spell)), c.expected);
  }
  // The text splits into "end" and the full stop, so index 1 is the punctuation token.
  const auto spans = englishSpans("end.", "x");
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_TRUE(spans[1].punctuation);
  EXPECT_FALSE(spans[1].blankAfter);  // the last token
}

TEST(SentenceText, ChineseSegments) {
  using Segs = std::vector<std::pair<std::string, bool>>;
  // Reduces each segment to its text and highlight so that whole lists can be compared.
  auto segs = [](std::string_view text, std::string_view fallback) {
    Segs out;
    for (const auto& s : chineseSegments(text, fallback)) out.emplace_back(s.text, s.highlighted);
    return out;
  };
  // Marks decide alone when there are any: the fallback 步 stays plain beside the marked 跑. The
  // fallback is trimmed before the search and highlights one occurrence. No empty segment is
  // produced when a mark opens or closes the text, and an absent fallback leaves the text in one
  // plain segment.
  struct Case {
    const char* name;
    const char* text;
    const char* fallback;
    Segs expected;
  } cases[] = {
      {"bold marks", "我<b>喜欢</b>它", "", {{"我", false}, {"喜欢", true}, {"它", false}}},
      {"upper-case closing tag", "<b>放弃</b>吧<B>x</B>", "", {{"放弃", true}, {"吧", false}, {"x", true}}},
      {"marks win over the fallback", "他<b>跑</b>步", "步", {{"他", false}, {"跑", true}, {"步", false}}},
      {"fallback word, first occurrence", "学习再学习", " 学习 ", {{"学习", true}, {"再学习", false}}},
      {"fallback absent", "今天很好", "明天", {{"今天很好", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(segs(c.text, c.fallback), c.expected);
  }
}

// The width is the character count, held between 1 and 8, times the font size plus 10, and the
// height is 1.35 times the font size. Characters are counted, not UTF-8 bytes: 喜欢 has six bytes
// but gives 2 * 10 + 10 = 30.
TEST(SentenceText, MaskBoxSize) {
  struct Case {
    const char* name;
    const char* text;
    // Without a value the size 13.5 is used, giving a width of 13.5 + 10. That it equals the
    // height for size 10 is a coincidence of the numbers.
    std::optional<double> fontSize;
    double width;
    double height;
  } cases[] = {
      {"twenty characters cap at eight", "一二三四五六七八九十一二三四五六七八九十", 16, 8 * 16 + 10, 16 * 1.35},
      {"two characters", "喜欢", 10, 30, 13.5},
      {"empty counts as one", "", 10, 20, 13.5},
      {"no font size", "好", std::nullopt, 23.5, 13.5 * 1.35},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MaskBoxSize size = maskBoxSize(c.text, c.fontSize);
    EXPECT_DOUBLE_EQ(size.width, c.width);
    EXPECT_DOUBLE_EQ(size.height, c.height);
  }
}

}  // namespace
}  // namespace vokra::sentence
