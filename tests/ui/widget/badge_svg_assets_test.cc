// The badge pictures through librsvg: every document draws, the locked look greys a badge's own
// motif, codes are read loosely, and the tier and category names and colours.

#include <gtest/gtest.h>

#include <librsvg/rsvg.h>

#include <cmath>
#include <string>

#include "app/widget/badge_svg_assets.h"
#include "tests/support/loop.h"
#include "tests/support/ui/snapshot.h"

namespace vokra {
namespace {

// Draws the badge pictures and judges them by their pixels: how much is covered, how far two
// pictures differ, whether a locked one is grey. This code list feeds the two drawing tests, one
// of which also renders the raw documents through librsvg itself. The two helpers read raw ARGB32
// bytes, so they step 4 bytes a pixel and one stride a row. The remaining tests cover code lookup,
// the widget in a window and the tier and category tables.
const char* const kBadgeCodes[] = {"STREAK_3",      "STREAK_21",   "STREAK_100",    "STREAK_365",
                                   "VOCAB_100",     "VOCAB_1000",  "VOCAB_5000",    "VOCAB_FINISH_BOOK",
                                   "PERFECT_SCORE", "EASY_FLOW",   "DAWN_LEARN",    "NIGHT_LEARN",
                                   "INVITE_FRIEND", "GROUP_CHECKIN", "RANK_TOP3",   "AI_ORACLE"};

// The share of the picture's pixels that are not transparent.
double badgeCoverage(const Cairo::RefPtr<Cairo::ImageSurface>& image) {
  // On a little-endian machine the fourth byte of an ARGB32 pixel is its alpha, so adding the
  // comparison counts a pixel with even the faintest ink.
  int covered = 0;
  for (int y = 0; y < image->get_height(); ++y)
    for (int x = 0; x < image->get_width(); ++x)
      covered += image->get_data()[y * image->get_stride() + x * 4 + 3] > 0;
  // The double divisor avoids integer division: 4232 covered pixels of 92 × 92 = 8464 give 0.5,
  // not 0.
  return covered / double(image->get_width() * image->get_height());
}

// Counts differing channel bytes, not pixels, so one pixel can add up to 4. A change of 20 in red
// and blue and 5 in green adds 2. The loops and the stride come from the first image, so both must
// have the same size.
int badgeDifference(const Cairo::RefPtr<Cairo::ImageSurface>& a, const Cairo::RefPtr<Cairo::ImageSurface>& b) {
  int differ = 0;
  for (int y = 0; y < a->get_height(); ++y)
    for (int x = 0; x < a->get_width(); ++x)
      for (int c = 0; c < 4; ++c) {
        const int i = y * a->get_stride() + x * 4 + c;
        differ += std::abs(a->get_data()[i] - b->get_data()[i]) > 8;
      }
  return differ;
}

TEST(BadgeSvgAssetsTest, EveryDocumentDrawsThroughLibrsvg) {
  // Matches the length of the code list, so a document added without its code there fails here.
  ASSERT_EQ(BadgeSvgAssets::documents().size(), 16u);
  std::vector<std::string> all;
  for (const char* code : kBadgeCodes) {
    // Checked first because an unknown code yields the fallback, which would draw well and hide a
    // missing badge.
    ASSERT_TRUE(BadgeSvgAssets::hasSvg(code)) << code;
    all.push_back(BadgeSvgAssets::getSvgByCode(code));
  }
  all.push_back(BadgeSvgAssets::fallbackSvg());
  for (const std::string& svg : all) {
    EXPECT_NE(svg.find(R"(viewBox="0 0 100 100")"), std::string::npos);
    EXPECT_NE(svg.find(R"(<linearGradient id="cyanGrad")"), std::string::npos);
    // Starts as null for each document, as the GError convention requires of a call that may fill
    // it in.
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    ASSERT_NE(handle, nullptr) << (error ? error->message : "") << svg.substr(svg.find("</defs>"), 120);
    auto image = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, 92, 92);
    auto cr = Cairo::Context::create(image);
    const RsvgRectangle viewport{0, 0, 92, 92};
    // The viewport scales the 100-unit view box to 92 pixels, 0.92 of a pixel for each unit.
    EXPECT_TRUE(rsvg_handle_render_document(handle, cr->cobj(), &viewport, &error)) << (error ? error->message : "");
    g_object_unref(handle);
    // Cairo must finish pending drawing before the bytes are read directly.
    image->flush();
    EXPECT_GT(badgeCoverage(image), 0.5) << svg.substr(svg.find("</defs>"), 120);
  }
  // Each code has a picture of its own.
  for (std::size_t i = 0; i < std::size(kBadgeCodes); ++i)
    for (std::size_t j = i + 1; j < std::size(kBadgeCodes); ++j)
      EXPECT_GT(badgeDifference(BadgeSvgAssets::renderBadge(kBadgeCodes[i], true, 92),
                                BadgeSvgAssets::renderBadge(kBadgeCodes[j], true, 92)),
                200)
          << kBadgeCodes[i] << " " << kBadgeCodes[j];
}

TEST(BadgeSvgAssetsTest, ALockedBadgeIsItsOwnMotifInGrey) {
  for (const char* code : kBadgeCodes) {
    auto locked = BadgeSvgAssets::renderBadge(code, false, 92);
    auto unlocked = BadgeSvgAssets::renderBadge(code, true, 92);
    // The pixel loop dereferences both images, so a null one has to end the test here.
    ASSERT_TRUE(locked && unlocked);
    int coloured = 0, maxAlpha = 0;
    for (int y = 0; y < 92; ++y)
      for (int x = 0; x < 92; ++x) {
        const unsigned char* p = locked->get_data() + y * locked->get_stride() + x * 4;
        // Grey means that the three colour bytes agree; a gap of 1 is allowed for rounding.
        coloured += std::abs(p[0] - p[1]) > 1 || std::abs(p[1] - p[2]) > 1;
        maxAlpha = std::max<int>(maxAlpha, p[3]);
        // The same coverage at 0.9 × 0.38 of its alpha.
        const int alpha = unlocked->get_data()[y * unlocked->get_stride() + x * 4 + 3];
        // An alpha of 200 becomes 68.4, so 67 to 69 pass.
        EXPECT_NEAR(p[3], alpha * 0.9 * 0.38, 1.5) << code;
        // Stops at the first bad pixel; otherwise one wrong picture could print 8464 messages.
        if (::testing::Test::HasFailure()) return;
      }
    EXPECT_EQ(coloured, 0) << code;
    // Full alpha gives 255 × 0.342 = 87.2, hence the bound of 88.
    EXPECT_LE(maxAlpha, 88) << code;
    // A locked badge must not collapse into the locked picture of an unknown code.
    EXPECT_GT(badgeDifference(locked, BadgeSvgAssets::renderBadge("NOPE", false, 92)), 100) << code;
  }
}

TEST(BadgeSvgAssetsTest, CodesAreTrimmedAndUpperCased) {
  // Compares addresses: both spellings must reach the same stored string, not just equal text.
  EXPECT_EQ(&BadgeSvgAssets::getSvgByCode(" streak_3 "), &BadgeSvgAssets::getSvgByCode("STREAK_3"));
  EXPECT_EQ(&BadgeSvgAssets::getSvgByCode("NOPE"), &BadgeSvgAssets::fallbackSvg());
  EXPECT_EQ(&BadgeSvgAssets::getSvgByCode(""), &BadgeSvgAssets::fallbackSvg());
  // These are pointer comparisons, so the second call must return the very surface of the first,
  // with the trimmed code as its key.
  EXPECT_EQ(BadgeSvgAssets::renderBadge(" streak_3 ", true, 68), BadgeSvgAssets::renderBadge("STREAK_3", true, 68));
  EXPECT_NE(BadgeSvgAssets::renderBadge("STREAK_3", true, 68), BadgeSvgAssets::renderBadge("STREAK_3", false, 68));
  EXPECT_EQ(BadgeSvgAssets::renderBadge("STREAK_3", true, 18)->get_width(), 18);
  // The last argument multiplies the pixel size: 120 × 2 = 240.
  EXPECT_EQ(BadgeSvgAssets::renderBadge("STREAK_3", true, 120, 2)->get_width(), 240);
}

// The screens' view: the same picture, centred in its box.
TEST(BadgeSvgAssetsTest, TheViewDrawsThePicture) {
  Gtk::Window window;
  // A 92-pixel picture centred in 120 leaves a margin of 14, so (2, 2) lies outside it and (60,
  // 60) is its middle.
  window.set_default_size(120, 120);
  auto* box = Gtk::make_managed<Gtk::Box>();
  box->pack_start(*Gtk::make_managed<BadgeView>("PERFECT_SCORE", true, 92), Gtk::PACK_EXPAND_WIDGET);
  window.add(*box);
  window.show_all();
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  // The bullseye is red (fireGrad) at the centre; the corner keeps the window's own colour.
  const unsigned centre = test::pixelAt(window, 60, 60), corner = test::pixelAt(window, 2, 2);
  EXPECT_GT((centre >> 16) & 0xFF, 0xB0) << std::hex << centre;
  EXPECT_LT((centre >> 8) & 0xFF, 0x80) << std::hex << centre;
  EXPECT_NE(centre, corner);
}

TEST(BadgeSvgAssetsTest, TierAndCategoryNames) {
  // The mixed case of the tiers shows that case is ignored; an empty and an unknown tier share the
  // default row.
  const struct {
    const char* tier;
    const char* name;
    unsigned color, glow;
  } tiers[] = {{"bronze", "青铜", 0xFFC25E3E, 0xFFE07A5F}, {"SILVER", "白银", 0xFF94A3B8, 0xFF38BDF8},
               {"gold", "黄金", 0xFFFBBF24, 0xFFFBBF24},   {"Legendary", "传说", 0xFFC084FC, 0xFFA855F7},
               {"", "常规", 0xFF94A3B8, 0xFF64748B},       {"PLATINUM", "常规", 0xFF94A3B8, 0xFF64748B}};
  for (const auto& t : tiers) {
    EXPECT_EQ(BadgeSvgAssets::getTierName(t.tier), t.name) << t.tier;
    EXPECT_EQ(BadgeSvgAssets::getTierColor(t.tier), Color(t.color)) << t.tier;
    EXPECT_EQ(BadgeSvgAssets::getTierGlowColor(t.tier), Color(t.glow)) << t.tier;
  }
  const struct {
    const char *category, *name;
  } categories[] = {{"habit", "恒心 · 打卡印记"}, {"vocab", "博学 · 词汇殿堂"}, {"MASTERY", "精进 · 巅峰学霸"},
                    {"social", "共鸣 · 探索先锋"}, {"", "成就徽章"},          {"OTHER", "成就徽章"}};
  for (const auto& c : categories) EXPECT_EQ(BadgeSvgAssets::getCategoryName(c.category), c.name) << c.category;
}

}  // namespace
}  // namespace vokra
