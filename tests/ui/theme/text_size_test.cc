// The design's pixel sizes as drawn: through style declarations and through Pango markup alike, at
// the design size for "medium" and scaled for the other font scales.

#include "app/theme/ui/text_size.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "app/page/kivo/widgets/kivo_group_indicator.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/widget/dialog_kit.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

// The size in pixels of the font Pango chose for the label's first character.
double firstRunPx(Gtk::Label& label) {
  PangoLayoutIter* it = pango_layout_get_iter(label.get_layout()->gobj());
  PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
  double px = 0;
  if (run) {
    PangoFontDescription* d = pango_font_describe_with_absolute_size(run->item->analysis.font);
    px = pango_font_description_get_size(d) / static_cast<double>(PANGO_SCALE);
    pango_font_description_free(d);
  }
  pango_layout_iter_free(it);
  return px;
}

TEST(TextSize, DesignPixelsAreDrawnScaledByTheFontScale) {
  test::DialogTestWindow ui;
  KivoState state;
  state.studyStep = "En2Ch";
  state.groupStepNo = 1;
  state.groupStepPosition = 2;
  state.groupStepTotal = 5;
  struct Case {
    AppFontScale scale;
    double factor;
  } cases[] = {{AppFontScale::small, 0.9}, {AppFontScale::medium, 1.0}, {AppFontScale::large, 1.15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.scale.code()));
    DarkMode::instance().setFontScale(c.scale);
    EXPECT_NEAR(textPx(14), 14 * c.factor, 1e-9);
    auto& styled = cssLabel("学习日期说明", fontSizeCss(18));
    auto* indicator = dynamic_cast<Gtk::Label*>(buildGroupStepIndicator(state, false));
    ASSERT_NE(indicator, nullptr);
    ui.root.pack_start(styled, Gtk::PACK_SHRINK);
    ui.root.pack_start(*indicator, Gtk::PACK_SHRINK);
    ui.root.show_all();
    ui.settle();
    EXPECT_NEAR(test::fontPx(styled), 18 * c.factor, 0.05) << "a label's own size";
    // The indicator's 11.5 is in pixels, as every size of the design is, not in points (15.3 px).
    EXPECT_NEAR(firstRunPx(*indicator), 11.5 * c.factor, 0.05) << "a size in markup";
    ui.discard(styled);
    ui.discard(*indicator);
  }
}

}  // namespace
}  // namespace vokra
