/*
 * Builds the study page's top row as a tree of managed GTK widgets from a state snapshot and a set
 * of callbacks. The history fields are read once, while buildTopButtonsRow runs, so a switch into
 * or out of review mode shows only after the row is built again. Its labelled buttons come from
 * buildTopActionButton, and each menu entry takes its label, icon and widget name from three
 * switches over the same enum. The callbacks are copied into the signal handlers, so the
 * KivoTopRowActions passed in need not outlive the call.
 */
#include "app/page/kivo/widgets/kivo_top_row.h"

#include <gtkmm.h>

#include "app/state/kivo/models/kivo_state.h"
#include "app/page/kivo/widgets/kivo_rating_colors.h"
#include "app/theme/app_theme.h"
#include "app/theme/dark_mode.h"
#include "app/page/kivo/widgets/mastered_fly.h"
#include "app/theme/ui/text_size.h"

namespace vokra {

std::string studyTopMoreLabel(StudyTopMoreAction a) {
  switch (a) {
    case StudyTopMoreAction::searchWord: return "查词";
    case StudyTopMoreAction::reportError: return "报错";
    case StudyTopMoreAction::studySetting: return "学习设置";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler that checks
  // enum switches can point out an action added without a case.
  return "";
}

std::string studyTopMoreIcon(StudyTopMoreAction a) {
  switch (a) {
    case StudyTopMoreAction::searchWord: return "system-search-symbolic";
    case StudyTopMoreAction::reportError: return "dialog-warning-symbolic";
    case StudyTopMoreAction::studySetting: return "preferences-system-symbolic";
  }
  return "";
}

// The menu items use this string as their widget name, so a change here also changes what a style
// rule or a lookup by name must match.
std::string toString(StudyTopMoreAction a) {
  switch (a) {
    case StudyTopMoreAction::searchWord: return "_StudyTopMoreAction.searchWord";
    case StudyTopMoreAction::reportError: return "_StudyTopMoreAction.reportError";
    case StudyTopMoreAction::studySetting: return "_StudyTopMoreAction.studySetting";
  }
  return "";
}

namespace {

// Only the text is escaped. The weight goes into the attribute as it is, so it must be a valid
// Pango weight without quotes.
std::string textMarkup(const std::string& text, double px, Color c, const std::string& weight = "500") {
  return "<span font_desc='" + markupPx(px) + "' weight='" + weight + "' foreground='" +
         kivoHex(c) + "'>" + kivoEscape(text) + "</span>";
}

Gtk::Widget* icon(const std::string& name, double size) {
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
  // Adding 0.5 before the cast rounds to the nearest pixel: the 16.5 of 掌握 becomes 17, where a
  // bare cast would give 16. The pixel size takes precedence over the ICON_SIZE_BUTTON above.
  image->set_pixel_size(static_cast<int>(size + 0.5));
  return image;
}

}  // namespace

Gtk::Widget* buildTopActionButton(const std::string& iconName, const std::string& label, std::function<void()> onTap,
                                  const KivoTopActionButtonOptions& o, bool dark) {
  const AppThemeConfig palette = currentPalette();
  (void)dark;
  auto* button = Gtk::make_managed<Gtk::Button>();
  button->set_relief(Gtk::RELIEF_NONE);
  button->get_style_context()->add_class("kivo-top-action");
  if (o.key) button->get_style_context()->add_class(*o.key);
  if (o.identifier) {
    button->set_name(*o.identifier);
    // An explicit accessible name replaces the one GTK would take from the button's label, so
    // accessibility tools find the identifier.
    if (auto acc = button->get_accessible()) acc->set_name(*o.identifier);
  }
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->set_spacing(3);
  row->set_margin_start(o.padX);
  row->set_margin_end(o.padX);
  row->set_margin_top(o.padY);
  row->set_margin_bottom(o.padY);
  row->pack_start(*icon(iconName, o.iconSize), false, false);
  auto* text = Gtk::make_managed<Gtk::Label>();
  text->set_markup(textMarkup(label, o.fontSize, palette.textPrimary));
  row->pack_start(*text, false, false);
  button->add(*row);
  button->signal_clicked().connect([onTap] {
    // Calling an empty std::function throws, so a button without a callback must do nothing here.
    if (onTap) onTap();
  });
  return button;
}

Gtk::Widget* buildTopButtonsRow(const KivoState& s, const KivoTopRowActions& actions, bool dark,
                                Gtk::Widget** masteredButton) {
  const AppThemeConfig palette = currentPalette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  row->set_name("kivo_top_row");
  row->set_margin_start(4);
  row->set_margin_end(8);

  auto* back = Gtk::make_managed<Gtk::Button>();
  back->set_name("kivo_back");
  back->set_relief(Gtk::RELIEF_NONE);
  back->add(*icon("go-previous-symbolic", 20));
  back->signal_clicked().connect([f = actions.back] {
    if (f) f();
  });
  row->pack_start(*back, false, false);

  auto* group = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  group->set_spacing(6);
  group->set_halign(Gtk::ALIGN_END);
  group->set_hexpand(true);
  // At most one of the two buttons appears. An index of 2 gives 返回; an index of -1 gives 回看 when
  // the history has entries and neither button when it is empty.
  if (s.historyIndex != -1) {
    group->pack_start(*buildTopActionButton("edit-redo-symbolic", "返回", actions.exitReview,
                                            {.identifier = std::string("kivo_exit_review")}, dark),
                      false, false);
  } else if (!s.history.empty()) {
    group->pack_start(*buildTopActionButton("edit-undo-symbolic", "回看", actions.review,
                                            {.identifier = std::string("e2e_study_review")}, dark),
                      false, false);
  }
  auto* mastered = buildTopActionButton("emblem-ok-symbolic", "掌握", actions.mastered,
                                        {.key = std::string("kivo_mastered_button"),
                                         .identifier = std::string("e2e_study_master"),
                                         .iconSize = 16.5,
                                         .fontSize = 12.5},
                                        dark);
  // The flight ends on 掌握 with a pulse: the button sits in a scale-and-fade container.
  auto* masteredBin = Gtk::make_managed<ScaleFadeBin>();
  masteredBin->add(*mastered);
  // Hands out the bin, not the button inside it, since scaling is done by the bin. The row's
  // widget tree owns it, so the pointer must not be used once the row is destroyed.
  if (masteredButton) *masteredButton = masteredBin;
  group->pack_start(*masteredBin, false, false);

  auto* more = Gtk::make_managed<Gtk::MenuButton>();
  more->set_name("kivo_more_menu");
  more->set_relief(Gtk::RELIEF_NONE);
  more->set_margin_start(4);
  more->add(*icon("view-more-symbolic", 18));
  auto* menu = Gtk::make_managed<Gtk::Menu>();
  for (StudyTopMoreAction a : kStudyTopMoreActions) {
    auto* item = Gtk::make_managed<Gtk::MenuItem>();
    item->set_name(toString(a));
    item->set_size_request(-1, 40);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    box->set_spacing(8);
    box->pack_start(*icon(studyTopMoreIcon(a), 15), false, false);
    auto* label = Gtk::make_managed<Gtk::Label>();
    label->set_markup(textMarkup(studyTopMoreLabel(a), 13, palette.textPrimary));
    box->pack_start(*label, false, false);
    item->add(*box);
    // The action is captured by value because the loop variable is gone by the time an item is
    // activated.
    item->signal_activate().connect([f = actions.more, a] {
      if (f) f(a);
    });
    menu->append(*item);
  }
  // The menu is a popup and not a child of the row, so showing the row would leave its items
  // hidden.
  menu->show_all();
  more->set_popup(*menu);
  group->pack_start(*more, false, false);
  row->pack_start(*group, true, true);
  return row;
}

}  // namespace vokra
