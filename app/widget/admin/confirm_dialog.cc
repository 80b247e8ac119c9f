/*
 * Builds the confirmation card and waits for its answer. One coroutine does all the work, and the
 * public functions only pick its colours and pass the texts on. The colours are read from the
 * palette when the card is built, so they stay as they were while the dialog is open.
 */
#include "app/widget/admin/confirm_dialog.h"

#include <gtkmm.h>

#include <optional>

#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"

namespace vokra {
namespace {

constexpr Color kConfirmRed{0xFFE53935u};

// The confirm button's fill and label.
struct ConfirmLook {
  Color fill, label;
};

// A coroutine, so its parameters are taken by value: they live in its frame across the wait,
// whereas references could outlast the caller's strings. Without a look the button's colours
// follow from destructive.
Task<bool> askConfirmDialog(std::string title, std::string text, std::string confirmLabel, bool destructive,
                            bool redTitle, std::optional<ConfirmLook> look = std::nullopt) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 400, "e2e_confirm_dialog");
  card.set_spacing(12);
  const Color titleColour = redTitle ? kConfirmRed : palette.textPrimary;
  card.pack_start(cssLabel(title, "color: " + cssOf(titleColour) + "; font-size: 17px; font-weight: bold;",
                           "e2e_confirm_title"),
                  Gtk::PACK_SHRINK);
  auto& body = styledLabel(text, "color: " + cssOf(palette.textSecondary) + "; font-size: 14px;", "e2e_confirm_text");
  body.set_max_width_chars(32);
  card.pack_start(body, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& cancel =
      filledDialogButton("取消", "e2e_confirm_cancel", {.fill = palette.subtleBg, .text = palette.textPrimary});
  // A given look wins outright and destructive is not consulted; otherwise the fill is red or the
  // theme's primary, with a white label in both cases.
  const ConfirmLook okLook = look ? *look : ConfirmLook{destructive ? kConfirmRed : palette.primary, Color{0xFFFFFFFFu}};
  auto& ok = filledDialogButton(confirmLabel, "e2e_confirm_ok", {.fill = okLook.fill, .text = okLook.label});
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(ok, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  // The order of the buttons matters: the refusing one comes first, the confirming one second.
  co_return co_await askWithButtons(card, {.barrierLabel = "e2e_confirm_barrier"}, cancel, ok);
}

}  // namespace

Task<bool> confirmDialog(std::string title, std::string text, std::string confirmLabel, bool destructive) {
  return askConfirmDialog(std::move(title), std::move(text), std::move(confirmLabel), destructive, false);
}

Task<bool> confirmAccentDialog(std::string title, std::string text, std::string confirmLabel,
                               std::uint32_t accent) {
  // The accent is used as given, alpha included, so an opaque colour needs 0xFF in its top byte.
  return askConfirmDialog(std::move(title), std::move(text), std::move(confirmLabel), false, false,
                          ConfirmLook{Color{accent}, Color{0xFFFFFFFFu}});
}

Task<bool> confirmRedLabelDialog(std::string title, std::string text, std::string confirmLabel) {
  // Alpha zero makes the fill invisible, which leaves just the red label.
  return askConfirmDialog(std::move(title), std::move(text), std::move(confirmLabel), true, false,
                          ConfirmLook{Color{0x00000000u}, kConfirmRed});
}

Task<bool> confirmWarningDialog(std::string title, std::string text, std::string confirmLabel) {
  return askConfirmDialog(std::move(title), std::move(text), std::move(confirmLabel), true, true);
}

}  // namespace vokra
