/*
 * Runs the theme picker and the font-size picker on one view, which holds the card, the open
 * dialog and a subscription to the DarkMode holder. A tile press only hands the choice to
 * AppearanceChoice; when the holder announces a change, the card's content is thrown away and
 * built again from the holder's values, so tiles keep no state to update. Widget handlers hold the
 * view weakly, while the closing callback holds it strongly. The card is built before the dialog
 * opens, and the task ends when the dialog closes.
 */
#include "app/widget/before_next_frame.h"
#include "app/widget/appearance_dialogs.h"

#include <gtkmm.h>

#include "app/services/dialogs/appearance_choice.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/theme/theme_css.h"

namespace vokra {

namespace {

constexpr int kAppearanceCardWidth = 360;

// Must be owned by a shared_ptr before build runs: the tiles and buttons take weak_from_this,
// which would be empty otherwise, and their presses would do nothing.
struct AppearanceView : std::enable_shared_from_this<AppearanceView> {
  // Held by reference, so the holder has to outlive the view and its subscription.
  DarkMode& holder;
  std::shared_ptr<AppearanceChoice> choice;
  // True shows the theme grid, false the row of font sizes; it stays the same for the view's life.
  bool theme;
  Gtk::Box* card = nullptr;
  std::shared_ptr<GeneralDialog> dialog;
  engine::Subscription subscription;

  AppearanceView(DarkMode& h, std::shared_ptr<AppearanceChoice> c, bool t) : holder(h), choice(std::move(c)), theme(t) {}

  void close() {
    if (dialog) dialog->close();
  }

  // The look is computed from the style in force now, so the mark of the chosen tile moves only
  // through a rebuild.
  Gtk::Widget& themeTile(AppThemeStyle style) {
    const TileLook look = themeTileLook(style, holder.themeStyle());
    auto* tile = Gtk::make_managed<Gtk::EventBox>();
    tile->set_name("e2e_theme_tile_" + std::string(style.code()));
    // Three tiles share a row: (360 - 40 - 20) / 3 = 100 wide, where 20 is the two column gaps of
    // 10, and 100 / 1.12 cut to 89 high.
    tile->set_size_request((kAppearanceCardWidth - 40 - 20) / 3, static_cast<int>((kAppearanceCardWidth - 40 - 20) / 3 / 1.12));
    tile->add_events(Gdk::BUTTON_RELEASE_MASK);
    std::weak_ptr<AppearanceView> weak = weak_from_this();
    // The style is captured by value because the handler outlives this call. True ends the
    // handling of the event here.
    tile->signal_button_release_event().connect([weak, style](GdkEventButton*) {
      if (auto v = weak.lock()) v->choice->chooseStyle(style);
      return true;
    });
    // The tile is drawn by a box in the card's own window: a window of the tile's own would cut the
    // soft shadow of the chosen tile at its rectangle, a square halo behind the rounded tile.
    tile->set_visible_window(false);
    auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    face->set_name("theme_tile_face");
    // Only the chosen tile gets a shadow, in its border colour at a quarter of the opacity.
    setWidgetCss(*face, "background-color: " + cssColor(look.fill) + "; border: " + std::to_string(look.borderWidth) +
                            "px solid " + cssColor(look.border) + "; border-radius: 16px;" +
                            (look.selected ? " box-shadow: 0 4px 12px " + cssColor(look.border.withOpacity(0.25)) + ";"
                                           : std::string()));
    tile->add(*face);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    column->set_valign(Gtk::ALIGN_CENTER);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(std::string(style.icon()), Gtk::ICON_SIZE_LARGE_TOOLBAR);
    setWidgetCss(*icon, "color: " + cssColor(look.icon) + ";");
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(style.label()));
    // Long labels are cut with an ellipsis, so that they cannot widen a tile and upset the equal
    // columns.
    label->set_ellipsize(Pango::ELLIPSIZE_END);
    label->set_max_width_chars(6);
    setWidgetCss(*label, fontSizeCss(13) + " font-weight: " + (look.labelBold ? "700" : "500") +
                             "; color: " + cssColor(look.label) + ";");
    column->pack_start(*icon, Gtk::PACK_SHRINK);
    column->pack_start(*label, Gtk::PACK_SHRINK);
    face->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
    return *tile;
  }

  Gtk::Widget& fontTile(AppFontScale scale) {
    // The look depends on the theme as well as on the scale, so a theme change also needs these
    // tiles rebuilt.
    const TileLook look = fontTileLook(scale, holder.fontScale(), holder.themeStyle());
    auto* tile = Gtk::make_managed<Gtk::EventBox>();
    tile->set_name("e2e_font_tile_" + std::string(scale.code()));
    // The width is left to the homogeneous row; only the height is fixed.
    tile->set_size_request(-1, 52);
    tile->add_events(Gdk::BUTTON_RELEASE_MASK);
    std::weak_ptr<AppearanceView> weak = weak_from_this();
    tile->signal_button_release_event().connect([weak, scale](GdkEventButton*) {
      if (auto v = weak.lock()) v->choice->chooseScale(scale);
      return true;
    });
    setWidgetCss(*tile, "background-color: " + cssColor(look.fill) + "; border: " + std::to_string(look.borderWidth) +
                            "px solid " + cssColor(look.border) + "; border-radius: 14px;");
    auto* label = Gtk::make_managed<Gtk::Label>(std::string(scale.label()));
    label->set_name("font_tile_label");
    // Pixels, so that each tile previews its own size whatever the app's scale.
    setWidgetCss(*label, fontSizeCss(look.labelSize) + " font-weight: " +
                             (look.labelBold ? "700" : "500") + "; color: " + cssColor(look.label) + ";");
    tile->add(*label);
    return *tile;
  }

  // Can run again at any time while the dialog is open: the card widget itself stays, since the
  // dialog holds it, and only its children and style are replaced. The palette is read afresh on
  // each run, which is how a new theme reaches the header and the done button.
  void build() {
    const AppThemeConfig palette = AppThemeConfig::of(holder.themeStyle());
    clearChildren(*card);
    styleFrostedCard(*card, palette);
    std::weak_ptr<AppearanceView> weak = weak_from_this();
    auto onClose = [weak] {
      if (auto v = weak.lock()) v->close();
    };
    if (theme) {
      card->pack_start(pickerHeader("applications-graphics-symbolic", "外观主题", "选择契合当前心境的色彩风格", palette, onClose),
                       Gtk::PACK_SHRINK);
      auto* grid = Gtk::make_managed<Gtk::Grid>();
      grid->set_row_spacing(10);
      grid->set_column_spacing(10);
      grid->set_column_homogeneous(true);
      int i = 0;
      for (AppThemeStyle style : AppThemeStyle::values()) {
        // Fills the grid row by row: the fifth style has i = 4 and lands in column 1 of row 1.
        grid->attach(themeTile(style), i % 3, i / 3);
        ++i;
      }
      card->pack_start(*grid, Gtk::PACK_SHRINK);
    } else {
      card->pack_start(pickerHeader("font-select-symbolic", "字体大小", "调节整体界面文字的阅读大小", palette, onClose),
                       Gtk::PACK_SHRINK);
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
      row->set_homogeneous(true);
      for (AppFontScale scale : AppFontScale::values()) row->pack_start(fontTile(scale), Gtk::PACK_EXPAND_WIDGET);
      card->pack_start(*row, Gtk::PACK_SHRINK);
    }
    card->pack_start(doneButton(palette, onClose), Gtk::PACK_SHRINK);
    // New widgets start hidden in GTK 3, so each rebuild has to show them again.
    card->show_all();
  }
};

Task<void> openAppearance(bool theme, std::shared_ptr<AppearanceChoice> choice, DarkMode& holder, Gtk::Overlay* host) {
  auto view = std::make_shared<AppearanceView>(holder, std::move(choice), theme);
  const AppThemeConfig palette = AppThemeConfig::of(holder.themeStyle());
  view->card = &frostedCard(palette, kAppearanceCardWidth, theme ? "e2e_theme_select_dialog" : "e2e_font_scale_dialog");
  view->build();
  GeneralDialogOptions options;
  options.barrierLabel = theme ? "dismiss_theme_select" : "dismiss_font_scale";
  options.barrierOpacity = pickerBarrierOpacity(holder.themeStyle());  // fixed for the dialog's life
  view->dialog = GeneralDialog::open(*view->card, options, host);
  // Without an open dialog there is nothing to wait for, so the task completes at once.
  if (!view->dialog) co_return;
  std::weak_ptr<AppearanceView> weak = view;
  // Rebuilt when the loop is idle: the tapped tile is among the widgets replaced.
  view->subscription = holder.listen([weak] {
    runBeforeNextFrame([weak] {
      // The dialog may close between the change and this deferred call; the check keeps a closed
      // card from being rebuilt.
      if (auto v = weak.lock(); v && v->dialog && v->dialog->isOpen()) v->build();
    });
  });
  Completion<bool> closed;
  view->dialog->onClosed([closed, view]() mutable {
    // Ends the listening first, so that later changes schedule no more rebuilds.
    view->subscription.reset();
    closed.complete(true);
  });
  co_await closed.wait();
}

}  // namespace

// The short form makes an AppearanceChoice on the same holder the view listens to; with another
// holder, a choice would not redraw the dialog.
Task<void> ThemeSelectDialog::show(DarkMode& holder, Gtk::Overlay* host) {
  return show(std::make_shared<AppearanceChoice>(holder), holder, host);
}
Task<void> ThemeSelectDialog::show(std::shared_ptr<AppearanceChoice> choice, DarkMode& holder, Gtk::Overlay* host) {
  return openAppearance(true, std::move(choice), holder, host);
}
Task<void> FontScaleDialog::show(DarkMode& holder, Gtk::Overlay* host) {
  return show(std::make_shared<AppearanceChoice>(holder), holder, host);
}
Task<void> FontScaleDialog::show(std::shared_ptr<AppearanceChoice> choice, DarkMode& holder, Gtk::Overlay* host) {
  return openAppearance(false, std::move(choice), holder, host);
}

}  // namespace vokra
