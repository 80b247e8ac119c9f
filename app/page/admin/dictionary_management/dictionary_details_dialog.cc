/*
 * Shows one dictionary's fields in a dialog, as the label and value pairs that dictDetailRows()
 * gives, and suspends until it closes. The close button and Escape act on the dialog, and its
 * onClosed callback completes the awaited result, so the cleanup stands in one place.
 */
#include "app/page/admin/dictionary_management/dictionary_details_dialog.h"

#include <gtkmm.h>

#include "app/state/admin/dictionary_management/dictionary_management_state.h"
#include "app/theme/dark_mode.h"
#include "app/util/completion.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr int kDetailLabelWidth = 96;
constexpr Color kDetailsGreen{0xFF4CAF50};

}  // namespace

Task<void> showDictionaryDetailsDialog(DictStatsVo dict) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 440, "e2e_dict_details_dialog");
  card.set_spacing(10);
  card.pack_start(cssLabel("词典详情", "color: " + cssOf(palette.textPrimary) + "; font-size: 17px; font-weight: bold;",
                           "e2e_dict_details_title"),
                  Gtk::PACK_SHRINK);
  for (const auto& [label, value] : dictDetailRows(dict)) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    row->set_name("e2e_dict_detail_row");
    auto& key = cssLabel(label + ":", "color: " + cssOf(palette.textSecondary) + "; font-size: 14px; font-weight: 600;",
                         "e2e_dict_detail_label");
    // The shared minimum width lines the values up in one column beside labels of different
    // length.
    key.set_size_request(kDetailLabelWidth, -1);
    key.set_xalign(0);
    key.set_valign(Gtk::ALIGN_START);
    row->pack_start(key, Gtk::PACK_SHRINK);
    auto& shown = styledLabel(value, "color: " + cssOf(palette.textPrimary) + "; font-size: 14px;", "e2e_dict_detail_value");
    // Selectable text lets the user copy a value out of the dialog.
    shown.set_selectable(true);
    shown.set_max_width_chars(30);
    row->pack_start(shown, Gtk::PACK_EXPAND_WIDGET);
    card.pack_start(*row, Gtk::PACK_SHRINK);
  }
  auto* close = Gtk::make_managed<Gtk::Button>("关闭");
  close->set_name("e2e_dict_details_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_halign(Gtk::ALIGN_END);
  setWidgetCss(*close, "background-image: none; border: none; box-shadow: none; border-radius: 8px; padding: 6px 14px;");
  if (auto* child = close->get_child()) setWidgetCss(*child, "color: " + cssOf(kDetailsGreen) + "; font-weight: bold;");
  card.pack_start(*close, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_dict_details_barrier"});
  // With no dialog nothing would complete closed, and waiting for it would never end.
  if (!dialog) co_return;
  std::weak_ptr<GeneralDialog> weak = dialog;
  Completion<bool> closed;
  close->signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  sigc::connection escape = closeOnEscape(card, weak);
  // The lambda is mutable because it calls complete() on its own copy of closed; the wait below is
  // on the original.
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  escape.disconnect();
}

}  // namespace vokra
