/*
 * Shows a promotion card and, from it, opens the growth path page while keeping the card for the
 * return. levelUpCard builds the widgets and takes the two button actions as callbacks;
 * LevelUpDialog::show opens the card and supplies the closing action.
 * LevelCelebrationsGtk::showPromotion supplies the other one, which pushes the page, hides the
 * dialog and listens to the router until that page has left the stack. The handlers reach the
 * dialog through heap-held slots, filled only after the handlers are made.
 */
#include "app/widget/level_up_dialog.h"

#include <gtkmm.h>

#include <string>

#include "app/db/tables/users.h"
#include "app/router/app_router.h"
#include "app/services/progression/level_util.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

std::string levelUpRgba(Color c, double opacity) { return cssColor(c.withOpacity(opacity)); }
std::string levelUpInk(Color c) { return "color: " + cssColor(c) + ";"; }

// Builds the card from top to bottom and returns it managed, so it needs a parent to own it. Both
// callbacks are moved into the button signals and live as long as those connections.
Gtk::Widget& levelUpCard(const Level& level, std::int64_t reward, const AppThemeConfig& palette,
                         std::function<void()> onOpenPath, std::function<void()> onAccept) {
  const Color tint(level.color);
  const bool dark = palette.isDark;
  auto& card = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  card.set_name("e2e_level_up_dialog");
  card.set_size_request(300, -1);
  card.set_margin_start(32);
  card.set_margin_end(32);
  card.set_margin_top(24);
  card.set_margin_bottom(24);
  // The fill carries its own alpha, so what lies behind the card shows through: 0xA6 is about 65%
  // in light mode, 0xC7 about 78% in dark.
  setWidgetCss(card, "border-radius: 24px; padding: 22px 20px; background-color: " +
                         cssColor(Color(dark ? 0xC71C2127 : 0xA6FFFFFF)) + "; border: 1.2px solid " +
                         levelUpRgba(tint, 0.35) + "; box-shadow: 0 0 30px 2px " +
                         levelUpRgba(tint, dark ? 0.22 : 0.16) + "; ");

  card.pack_start(cssLabel("段 位 晋 升", "font-size: 11px; " + levelUpInk(palette.textSecondary) + " "),
                  Gtk::PACK_SHRINK);
  // Minimum sides of 106 with a radius of 53 give a circle, as long as the emoji fits inside them.
  auto& badge = cssLabel(std::string(level.emoji),
                         "font-size: 52px; min-width: 106px; min-height: 106px; border-radius: 53px; "
                         "background-color: " + levelUpRgba(tint, 0.10) + "; box-shadow: 0 0 34px 6px " +
                             levelUpRgba(tint, 0.30) + "; ",
                         "e2e_level_up_emoji");
  badge.set_halign(Gtk::ALIGN_CENTER);
  card.pack_start(badge, Gtk::PACK_SHRINK);
  card.pack_start(cssLabel(std::string(level.name), "font-size: 24px; font-weight: bold; " + levelUpInk(palette.textPrimary) + " ",
                           "e2e_level_up_name"),
                  Gtk::PACK_SHRINK);
  card.pack_start(cssLabel("LV." + std::to_string(level.index), "font-size: 12px; " + levelUpInk(palette.textSecondary) + " ",
                           "e2e_level_up_lv"),
                  Gtk::PACK_SHRINK);
  auto& quote = cssLabel("“" + LevelUtil::getTitleQuote(level.index) + "”",
                         "color: " + levelUpRgba(palette.textPrimary, 0.72) + "; ", "e2e_level_up_quote");
  quote.set_line_wrap(true);
  quote.set_justify(Gtk::JUSTIFY_CENTER);
  quote.set_max_width_chars(18);
  card.pack_start(quote, Gtk::PACK_SHRINK);
  // A reward of zero or less leaves out the whole line, cherry included.
  if (reward > 0) {
    auto& line = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    line.set_halign(Gtk::ALIGN_CENTER);
    line.pack_start(cssLabel("🍒", "font-size: 16px; "), Gtk::PACK_SHRINK);
    line.pack_start(cssLabel("晋升奖励 +" + std::to_string(reward) + " 智慧果",
                             "font-weight: bold; " + levelUpInk(palette.primary) + " ", "e2e_level_up_reward"),
                    Gtk::PACK_SHRINK);
    card.pack_start(line, Gtk::PACK_SHRINK);
  }
  auto& buttons = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  buttons.set_homogeneous(true);
  buttons.set_margin_top(8);
  auto& path = *Gtk::make_managed<Gtk::Button>("成长之路");
  path.set_name("e2e_level_up_path");
  setWidgetCss(path, "border-radius: 14px; padding: 8px; background: none; border: 1px solid " +
                         cssColor(palette.cardBorder) + "; " + levelUpInk(palette.textPrimary) + " ");
  path.signal_clicked().connect(std::move(onOpenPath));
  auto& accept = *Gtk::make_managed<Gtk::Button>("开心收下");
  accept.set_name("e2e_level_up_accept");
  setWidgetCss(accept, "border-radius: 14px; padding: 8px; border: none; background: " + cssColor(palette.primary) +
                           "; color: white; ");
  accept.signal_clicked().connect(std::move(onAccept));
  buttons.pack_start(path);
  buttons.pack_start(accept);
  card.pack_start(buttons, Gtk::PACK_SHRINK);
  return card;
}

}  // namespace

std::shared_ptr<GeneralDialog> LevelUpDialog::show(const Level& level, std::int64_t reward,
                                                   std::function<void()> onOpenPath) {
  if (!DialogHost::current()) return nullptr;
  const AppThemeConfig palette = AppThemeConfig::of(DarkMode::instance().themeStyle());
  // The accept button needs the dialog, which exists only after its card is built. Its handler
  // therefore captures an empty slot that is filled once open() returns. The slot is weak, so the
  // card does not keep its own dialog alive.
  auto self = std::make_shared<std::weak_ptr<GeneralDialog>>();
  auto& card = levelUpCard(level, reward, palette, std::move(onOpenPath), [self] {
    if (auto d = self->lock()) d->close();
  });
  GeneralDialogOptions options;
  options.barrierLabel = "段位晋升";
  options.barrierOpacity = palette.isDark ? 0.40 : 0.18;
  options.transition = std::chrono::milliseconds(200);
  auto dialog = GeneralDialog::open(card, options);
  *self = dialog;
  return dialog;
}

void LevelCelebrationsGtk::showPromotion(const Level& level, std::int64_t reward) {
  // The dialog keeps itself alive through its close handler; the path page's subscription with it.
  auto held = std::make_shared<std::shared_ptr<GeneralDialog>>();
  // Shared by the path handler, which fills it, and the close handler, which empties it. `held` is
  // captured by a button of the very dialog it holds, a cycle that lasts until the close handler
  // resets it.
  auto watch = std::make_shared<engine::Subscription>();
  AppRouter* router = &_router;
  // Copied out, like the router pointer and the two functions below, because the handler runs
  // after this call has returned and must not depend on `level`.
  const int index = level.index;
  *held = LevelUpDialog::show(level, reward, [held, watch, router, index, pathPage = _pathPage,
                                               currentUser = _currentUser] {
    // Read at the click, so the page gets the count of that moment; without a user, or without the
    // function, it gets nullopt.
    const auto user = currentUser ? currentUser() : nullptr;
    const std::optional<std::int64_t> count = user ? std::optional(user->masteredWordsCount) : std::nullopt;
    router->pushPage("成长之路", ScreenBuilder([pathPage, index, count](const RoutePage&) -> Gtk::Widget* {
                       return pathPage(index, count);
                     }));
    // Taken right after the push, while the new page is on top. The key tells the listener whether
    // that page is still in the stack, even with other pages above it.
    const auto key = router->top().key;
    // Only the barrier is hidden: the dialog remains open, which the listener checks before
    // showing it again.
    if (auto* d = held->get(); d && d->barrier()) d->barrier()->hide();
    *watch = router->listen([held, watch, router, key](const RouteChange&) {
      // A route change that leaves the page in the stack is ignored. Once its key is gone, the
      // dialog comes back unless it was closed meanwhile, and the subscription ends.
      for (const auto& p : router->stack())
        if (p.key == key) return;
      if (auto* d = held->get(); d && d->isOpen()) d->barrier()->show();
      watch->reset();
    });
  });
  // Closing ends the subscription and then drops the reference that kept the dialog alive. When
  // show() returned null there is nothing to attach to.
  if (*held) (*held)->onClosed([held, watch] {
    watch->reset();
    held->reset();
  });
}

}  // namespace vokra
