// The Chinese meaning matcher and the answer puzzle agree on which part is which.
#include <gtest/gtest.h>

#include "app/services/meaning/meaning_render_util.h"
#include "tests/support/meaning_items.h"
#include "app/services/word/word_meanings.h"
#include "tests/support/bundled_matching_assets.h"

namespace vokra {
namespace {

using test::meaningItem;

// Matches typed Chinese answers against a word's meanings, draws the same word as a puzzle and
// compares the two by part address, a pair of meaning index and part index. Each matched address
// must be drawn green with the very text the matcher split off, and no other run may be green.
TEST(MeaningPuzzleMatch, EveryRecordedPairIsDrawnGreenAtThatPart) {
  test::useBundledPinyinReadings();
  WordVo w;
  w.spell = "pay";
  // Blank and bracketed pieces, a repeated part and two books of the same part of speech.
  w.meaningItems = std::vector<MeaningItemVo>{meaningItem("n.", " ；工资； ；（口）工钱"), meaningItem("vt.", "支付；付钱"),
                                              meaningItem("n.", "薪水，；[复数]报酬；工资"), meaningItem("vi.", "支付；付钱")};
  std::vector<std::string> meanings;
  // A missing meaning becomes an empty text instead of being skipped, so the indexes stay in step
  // with the drawn rows.
  for (const auto& m : getMergedMeaningItems(w)) meanings.push_back(m.meaning.value_or(""));

  MeaningAnswerState state;
  matchInputChineseWithMeaningItems("pay", meanings, state.matchedMeaningParts, nullptr, {"报酬", "付钱", "工钱"});
  ASSERT_GE(state.matchedMeaningParts.size(), 3u);

  const auto rows = renderAsrMeaningItems(w, state, false);
  // Joins the runs of one part. With no run at all green stays true, so the text comparison has to
  // catch a part that was not drawn.
  const auto parts = [&](const MeaningPartAddress& a) {
    std::string text;
    bool green = true;
    for (const auto& r : rows[a.first].runs) {
      if (r.part != a) continue;
      text += r.text;
      green = green && r.kind == MeaningRun::Kind::text && r.look.color == puzzleMatchedColor(false);
    }
    return std::make_pair(text, green);
  };
  for (const auto& address : state.matchedMeaningParts) {
    SCOPED_TRACE(std::to_string(address.first) + "," + std::to_string(address.second));
    const auto [text, green] = parts(address);
    EXPECT_TRUE(green);
    EXPECT_EQ(text, splitMeaning2Parts(meanings[address.first])[address.second]) << "the very part the matcher named";
  }
  // And nothing else is green.
  int greenRuns = 0;
  for (const auto& row : rows)
    for (const auto& r : row.runs) greenRuns += r.look.color == puzzleMatchedColor(false) ? 1 : 0;
  // Expects one green run per matched part.
  EXPECT_EQ(greenRuns, static_cast<int>(state.matchedMeaningParts.size()));
}

}  // namespace
}  // namespace vokra
