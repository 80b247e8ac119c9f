// The app's own line icons: each one is read and drawn in the given colour, none is blank or a filled
// square, no two look alike, and a name the set lacks falls back to the theme's icon of that name.
#include "app/widget/line_icon.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "tests/support/ui/ink.h"
#include "tests/support/ui/snapshot.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

TEST(LineIcon, EveryIconDrawsItsOwnShapeInTheGivenColour) {
  test::DialogTestWindow ui;
  constexpr int kPx = 24;
  constexpr Color kTint{0xFFD81B60};
  std::vector<Gtk::Image*> images;
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  for (const auto& name : lineIconNames()) {
    auto& image = lineIcon(name, kPx, kTint);
    row->pack_start(image, Gtk::PACK_SHRINK);
    images.push_back(&image);
  }
  row->set_valign(Gtk::ALIGN_START);  // each image its own 24 × 24
  ui.root.pack_start(*row, Gtk::PACK_SHRINK);
  row->show_all();
  ui.settle();
  ASSERT_GE(images.size(), 8u);
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string& name = lineIconNames()[i];
    SCOPED_TRACE(name);
    EXPECT_EQ(shownIconName(*images[i]), name);
    EXPECT_EQ(images[i]->get_allocated_width(), kPx);
    EXPECT_EQ(images[i]->get_allocated_height(), kPx);
    const int ink = test::inkPixelsNear(*images[i], kTint.argb & 0xFFFFFFu);
    EXPECT_GT(ink, kPx * kPx / 12) << "drawn, in the tint";
    EXPECT_LT(ink, kPx * kPx * 3 / 4) << "a shape, not a block";
    for (size_t j = 0; j < i; ++j)
      EXPECT_GT(test::differingPixelShare(*images[i], *images[j]), 0.05) << "unlike " << lineIconNames()[j];
  }
  ui.snapshot("line-icons.png");
}

TEST(LineIcon, ANameOutsideTheSetIsTheThemesIcon) {
  EXPECT_TRUE(hasLineIcon("rocket_launch"));
  EXPECT_FALSE(hasLineIcon("user-trash-symbolic"));
  auto& own = appIcon("rocket_launch", 18, Color(0xFF000000));
  auto& themed = appIcon("user-trash-symbolic", 18, Color(0xFF000000));
  EXPECT_EQ(shownIconName(own), "rocket_launch");
  EXPECT_EQ(shownIconName(themed), "user-trash-symbolic");
  EXPECT_EQ(themed.get_storage_type(), Gtk::IMAGE_ICON_NAME);
  for (Gtk::Image* i : {&own, &themed}) delete i;
}

}  // namespace
}  // namespace vokra
