// The rating change dialog's grade words: colours by theme style, the grade it checks, and the
// reason cut into plain runs and grade labels.

#include "app/state/kivo/models/rating_reason.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

using namespace rating_reason;
using R = FsrsRating;

// Checks three independent functions on plain values. ratingColor maps a grade and a theme style
// to a colour, currentGrade picks one of two optional grades, and spans cuts a reason into runs
// that carry a grade where they are a label. In these examples the runs, joined in order, give the
// input text back.
TEST(RatingReason, ColoursFollowTheThemeStyle) {
  struct Case {
    R rating;
    std::uint32_t light, dark;
  } cases[] = {{R::again, 0xFFD32F2F, 0xFFFF7E6C},
               {R::hard, 0xFFD97706, 0xFFFBBF24},
               {R::good, 0xFF18BA7C, 0xFF2CD88F},
               {R::easy, 0xFF0284C7, 0xFF38BDF8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(FsrsRatingExt::label(c.rating));
    // Looping over the declared styles means that a newly added one is tested too, and is expected
    // to use the light colours until it is named as dark here.
    for (AppThemeStyle style : AppThemeStyle::values()) {
      const bool dark = style == AppThemeStyle::twilight || style == AppThemeStyle::midnight;
      EXPECT_EQ(ratingColor(c.rating, style), Color(dark ? c.dark : c.light)) << style.code();
    }
  }
}

TEST(RatingReason, TheCheckedGradePrefersThePendingOneOnlyWhileItIsPending) {
  struct Case {
    const char* name;
    bool pending;
    std::optional<R> last, today, checked;
  } cases[] = {
      {"right after an answer", true, R::easy, R::good, R::easy},
      {"pending without a grade of its own", true, std::nullopt, R::hard, R::hard},
      {"stored already", false, R::easy, R::good, R::good},
      {"stored, nothing logged today", false, R::again, std::nullopt, R::again},
      {"never graded", false, std::nullopt, std::nullopt, std::nullopt},
      {"never graded, pending", true, std::nullopt, std::nullopt, std::nullopt},
  };
  // The two grades stand in for each other: while pending, the last grade wins and today's fills
  // in; once stored, it is the other way round.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(currentGrade(c.pending, c.last, c.today), c.checked);
  }
}

TEST(RatingReason, GradeLabelsAreFoundLeftToRight) {
  EXPECT_EQ(spans("手动修正本次评分: 良好"),
            (std::vector<Span>{{"手动修正本次评分: ", std::nullopt}, {"良好", R::good}}));
  EXPECT_EQ(spans("键盘输入，响应时间: 0s，判定为轻松"),
            (std::vector<Span>{{"键盘输入，响应时间: 0s，判定为", std::nullopt}, {"轻松", R::easy}}));
  EXPECT_EQ(spans("忘记模糊x良好轻松"),
            (std::vector<Span>{{"忘记", R::again}, {"模糊", R::hard}, {"x", std::nullopt}, {"良好", R::good},
                               {"轻松", R::easy}}));
  // The first "良" is followed by another "良" and stays plain. The second one joins the next "好" to
  // form the label, which leaves the last "好" plain.
  EXPECT_EQ(spans("良良好好"), (std::vector<Span>{{"良", std::nullopt}, {"良好", R::good}, {"好", std::nullopt}}));
  EXPECT_EQ(spans("AI裁判判定通过"), (std::vector<Span>{{"AI裁判判定通过", std::nullopt}}));
  EXPECT_TRUE(spans("").empty());
}

}  // namespace
}  // namespace vokra
