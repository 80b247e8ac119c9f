#include "app/page/me/me_guest_prompt.h"

#include <gtkmm.h>

#include <memory>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"

namespace vokra {

namespace {

constexpr int kGuestPromptWidth = 340;

Gtk::Button& guestPromptButton(const std::string& label, const std::string& name, const std::string& css) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  setWidgetCss(*b, "background-image: none; box-shadow: none; border-radius: 12px; padding: 9px 12px; " +
                       fontSizeCss(15) + " " + css);
  return *b;
}

}  // namespace

Task<bool> showGuestLoginPrompt(bool dark, Gtk::Overlay* host) {
  const auto p = currentPalette();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name("e2e_me_guest_prompt");
  card->set_size_request(kGuestPromptWidth, -1);
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*card, "background-color: " + cssColor(Color(p.isDark ? 0xFF2C2C2E : 0xFFFFFFFF)) +
                          "; border-radius: 20px; padding: 22px 20px 16px 20px;");
  auto& icon = tintedIcon("dialog-information-symbolic", 36, p.primary);
  card->pack_start(icon, Gtk::PACK_SHRINK);
  auto& title = cssLabel("温馨提示", fontSizeCss(18) + " font-weight: 700; color: " + cssColor(p.textPrimary) + ";",
                         "e2e_me_guest_title");
  card->pack_start(title, Gtk::PACK_SHRINK);
  auto& text = styledLabel("当前处于游客模式，登录后方可提交意见并接收客服回复。\n\n是否前往登录？",
                           fontSizeCss(14) + " color: " + cssColor(p.textSecondary) + ";", "e2e_me_guest_text");
  text.set_justify(Gtk::JUSTIFY_CENTER);
  text.set_xalign(0.5);
  text.set_max_width_chars(22);
  card->pack_start(text, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_homogeneous(true);
  const Color line = dark ? Color(0xFFFFFFFF).withOpacity(0.12) : Color(0xFF000000).withOpacity(0.08);
  auto& cancel = guestPromptButton("取消", "e2e_me_guest_cancel",
                                   "background-color: transparent; border: 1px solid " + cssColor(line) +
                                       "; color: " + cssColor(p.textSecondary) + ";");
  auto& go = guestPromptButton("前往登录", "e2e_me_guest_go",
                               "background-color: " + cssColor(p.primary) +
                                   "; border: none; color: #ffffff; font-weight: 700;");
  buttons->pack_start(cancel, true, true);
  buttons->pack_start(go, true, true);
  card->pack_start(*buttons, Gtk::PACK_SHRINK);
  card->show_all();

  auto dialog = GeneralDialog::open(
      *card, {.barrierLabel = "dismiss_guest_login", .barrierOpacity = dark ? 0.40 : 0.18, .barrierDismissible = true},
      host);
  if (!dialog) co_return false;
  auto result = std::make_shared<bool>(false);
  Completion<bool> closed;
  std::weak_ptr<GeneralDialog> weak = dialog;
  auto escape = std::make_shared<sigc::connection>(closeOnEscape(*card, weak));
  cancel.signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  go.signal_clicked().connect([weak, result] {
    *result = true;
    if (auto d = weak.lock()) d->close();
  });
  dialog->onClosed([closed, escape]() mutable {
    escape->disconnect();
    closed.complete(true);
  });
  co_await closed.wait();
  co_return *result;
}

}  // namespace vokra
