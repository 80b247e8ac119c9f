/*
 * Puts together the error card for a core-data failure and shows it through DialogService. show()
 * builds a new card for every call and returns without waiting for an answer. The card closes
 * itself from its one button, in a step put off until the click is over.
 */
#include "app/widget/before_next_frame.h"
#include "app/widget/core_data_dialog_gtk.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/router/dialog_service.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {
constexpr const char* kCoreDataRed = "#D32F2F";
}

// Returns a managed card without a parent; whoever receives it must put it into a container, which
// then owns it.
Gtk::Widget* CoreDataDialogGtk::build(const CoreDataDialogContent& content) {
  const AppThemeConfig palette = currentPalette();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name("e2e_core_data_dialog");
  card->set_size_request(340, -1);
  setWidgetCss(*card, "background-color: " + cssColor(AppTheme::surface(palette)) +
                          "; border-radius: 16px; padding: 20px 20px 12px 20px;");

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("dialog-error-symbolic", Gtk::ICON_SIZE_LARGE_TOOLBAR);
  setWidgetCss(*icon, std::string("color: ") + kCoreDataRed + ";");
  header->pack_start(*icon, Gtk::PACK_SHRINK);
  auto& title = cssLabel(content.title, fontSizeCss(18) + " font-weight: 700; color: " + kCoreDataRed + ";",
                         "e2e_core_data_title");
  header->pack_start(title, Gtk::PACK_SHRINK);
  card->pack_start(*header, Gtk::PACK_SHRINK);

  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  auto& message = styledLabel(content.message, fontSizeCss(15) + " color: " + cssColor(palette.textPrimary) + ";",
                              "e2e_core_data_message");
  // Bounds the natural width to about 30 characters, so a long message wraps instead of stretching
  // the card.
  message.set_max_width_chars(30);
  // Lets the user select and copy the failure text.
  message.set_selectable(true);
  body->pack_start(message, Gtk::PACK_SHRINK);
  auto& hint = styledLabel(content.hint, fontSizeCss(13) + " color: #8A8A8A;", "e2e_core_data_hint");
  hint.set_max_width_chars(30);
  body->pack_start(hint, Gtk::PACK_SHRINK);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // No sideways scrolling, so the text has to wrap. The area follows its content's height up to
  // 320 px and scrolls beyond that, which keeps the button in reach.
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(320);
  scroller->add(*body);
  card->pack_start(*scroller, Gtk::PACK_EXPAND_WIDGET);

  auto* ok = Gtk::make_managed<Gtk::Button>("确定");
  ok->set_name("e2e_core_data_ok");
  ok->set_halign(Gtk::ALIGN_END);
  ok->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*ok, "font-weight: 600; color: " + cssColor(palette.primary) + ";");
  // Closed once the click has been handled: the button goes with the dialog.
  ok->signal_clicked().connect([card] {
    // The delayed call holds a bare pointer to the card, so track_obj ties it to the card's
    // lifetime in case the card goes first.
    runBeforeNextFrame(sigc::track_obj([card] { DialogService::close(*card); }, *card));
  });
  card->pack_start(*ok, Gtk::PACK_SHRINK);
  return card;
}

// Each call opens a card of its own; nothing here merges repeated failures.
void CoreDataDialogGtk::show(const CoreDataDialogContent& content) {
  // Not awaited: the failed run goes on to release its waiters.
  engine::detach(DialogService::showDialog(build(content)));
}

}  // namespace vokra
