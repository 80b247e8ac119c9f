// Folding a word's meanings into one entry per part of speech, and the display text of the result.

#include <gtest/gtest.h>

#include "app/util/meaning_merge.h"

namespace vokra {
namespace {

using Strings = std::vector<std::string>;

// An omitted weight is absent, which differs from a weight of 0: the summary prints it as "-".
MeaningText m(std::optional<std::string> ciXing, std::optional<std::string> meaning,
              std::optional<std::int64_t> weight = std::nullopt) {
  return {std::move(ciXing), std::move(meaning), weight};
}

// "<ciXing>|<meaning>|<weight or ->" per merged meaning.
Strings summary(const std::vector<MergedMeaning>& merged) {
  Strings out;
  for (const auto& x : merged) {
    // The meaning is copied raw, with the trailing "；" it has in the merged data, so the cases can
    // check the stored text apart from the display text.
    out.push_back(x.ciXing + "|" + x.meaning + "|" + (x.popularityPercent ? std::to_string(*x.popularityPercent) : "-"));
  }
  return out;
}

TEST(MeaningMerge, NormalizeCiXing) {
  struct Case {
    std::optional<std::string> in;
    const char* out;
  };
  // Blanks and separators are stripped from the ends. The full-width "。" goes as well but the
  // ASCII "." stays, so "n。" becomes "n" and does not equal "n.". Absent input and input made only
  // of separators both end as "".
  const Case cases[] = {{"n.", "n."}, {" vt.；", "vt."}, {"adj. ,；", "adj."}, {"n。", "n"}, {std::nullopt, ""},
                        {" ; ", ""}, {".", "."}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.in.value_or("<absent>"));
    EXPECT_EQ(normalizeCiXing(k.in), k.out);
  }
}

TEST(MeaningMerge, GroupsFoldAndDisplay) {
  struct Case {
    const char* name;
    std::vector<MeaningText> in;
    Strings merged;
    const char* display;
  };
  // Stored texts end in "；", and display removes it. In "a，b" with "c，b", the repeated b goes but
  // the comma after c remains, giving "a，b；c，；"; display then cuts the whole tail. A group takes
  // its largest weight (30 and 60 give 60), but a vt./vi. fold takes that of vt. (10, not 20). The
  // folded "v." goes to the end unless a "v." exists, whose place it takes and whose text it
  // replaces. An unlabelled meaning with one new part keeps its whole text, repeats included.
  const Case cases[] = {
      {"two books of one part of speech",
       {m("n.", "苹果；苹果树", 30), m("n.", "苹果，果实", 60)},
       {"n.|苹果；苹果树；果实；|60"},
       "n. 苹果；苹果树；果实"},
      {"a comma stays after a piece followed by a repeated one",
       {m("n.", "a，b"), m("n.", "c，b")},
       {"n.|a，b；c，；|-"},
       "n. a，b；c"},
      {"vt. and vi. of one text fold into v.",
       {m("vt.", "打开", 10), m("vi.", "打开", 20), m("n.", "开口")},
       {"n.|开口；|-", "v.|打开；|10"},
       "n. 开口\nv. 打开"},
      {"vt. and vi. of different texts stay", {m("vt.", "跑"), m("vi.", "走")}, {"vt.|跑；|-", "vi.|走；|-"}, "vt. 跑\nvi. 走"},
      {"v. absorbs the one that repeats it",
       {m("v.", "跑"), m("vt.", "跑"), m("vi.", "走")},
       {"v.|跑；|-", "vi.|走；|-"},
       "v. 跑\nvi. 走"},
      {"an existing v. is replaced in place",
       {m("v.", "行"), m("vt.", "跑"), m("n.", "x"), m("vi.", "跑")},
       {"v.|跑；|-", "n.|x；|-"},
       "v. 跑\nn. x"},
      {"unlabelled with nothing new disappears", {m("n.", "苹果"), m("", "苹果")}, {"n.|苹果；|-"}, "n. 苹果"},
      {"unlabelled with a new part stays", {m("n.", "苹果"), m(std::nullopt, "苹果；梨")}, {"n.|苹果；|-", "|苹果；梨；|-"},
       "n. 苹果\n苹果；梨"},
      {"labels normalise into one group; a bare n stays apart",
       {m("n.", "甲"), m("n.；", "乙"), m("n", "丙")},
       {"n.|甲；乙；|-", "n|丙；|-"},
       "n. 甲；乙\nn 丙"},
      {"only separators without label: nothing", {m(std::nullopt, "；")}, {}, ""},
      {"only separators with label: the label and a space", {m("n.", "；", 5)}, {"n.||5"}, "n. "},
      {"an absent meaning still weighs", {m("n.", std::nullopt, 70), m("n.", "x", 20)}, {"n.|x；|70"}, "n. x"},
      {"repeated separators collapse on display", {m("adj.", "好,, 佳；；")}, {"adj.|好，佳；|-"}, "adj. 好，佳"},
      {"no meanings", {}, {}, ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const auto merged = mergeMeanings(k.in);
    EXPECT_EQ(summary(merged), k.merged);
    // The display text is made from the merged list, not from the input, so a wrong merge usually
    // fails both checks.
    EXPECT_EQ(meaningDisplayText(merged), k.display);
  }
}

TEST(MeaningMerge, PartsKeepTheWeightOfTheirFirstMeaning) {
  const auto merged = mergeMeanings({m("n.", "苹果；苹果树", 30), m("n.", "苹果，果实", 60)});
  ASSERT_EQ(merged.size(), 1u);
  Strings parts;
  // An absent weight is printed as -1, which keeps it distinct from a real 0.
  for (const auto& p : merged[0].parts) parts.push_back(p.text + "@" + std::to_string(p.popularityPercent.value_or(-1)));
  // Parts do not share the group's weight: 苹果 occurs in both meanings but keeps the 30 of the
  // first, and only 果实, new in the second, has 60.
  EXPECT_EQ(parts, (Strings{"苹果@30", "苹果树@30", "果实@60"}));

  const auto folded = mergeMeanings({m("vt.", "打开", 10), m("vi.", "打开", 20)});
  ASSERT_EQ(folded.size(), 1u);
  EXPECT_EQ(folded[0].ciXing, "v.");
  ASSERT_EQ(folded[0].parts.size(), 1u);
  EXPECT_EQ(folded[0].parts[0].popularityPercent, 10) << "v. takes the vt. item's parts";
}

}  // namespace
}  // namespace vokra
