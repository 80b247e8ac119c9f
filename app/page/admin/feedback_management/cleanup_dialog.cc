/*
 * Asks for an age in days on a modal card and hands back the typed text unparsed. The coroutine
 * fills the card from top to bottom, then suspends in askWithButtons() until there is an answer. A
 * refusal becomes nullopt, a confirmation the text copied at the click. Since the text is not
 * checked here, the caller has to cope with an empty or non-numeric string.
 */
#include "app/page/admin/feedback_management/cleanup_dialog.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kCleanupNoteOrange{0xFFFF9800};
constexpr Color kCleanupRed{0xFFE53935};

}  // namespace

Task<std::optional<std::string>> askCleanupDays() {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 400, "e2e_cleanup_dialog");
  card.set_spacing(12);
  card.pack_start(cssLabel("清理旧反馈", "color: " + cssOf(palette.textPrimary) + "; font-size: 17px; font-weight: bold;",
                           "e2e_cleanup_title"),
                  Gtk::PACK_SHRINK);
  auto& text = styledLabel("确定要删除指定天数以前的意见建议吗？此操作不可撤销。",
                           "color: " + cssOf(palette.textSecondary) + "; font-size: 14px;", "e2e_cleanup_text");
  text.set_max_width_chars(32);
  card.pack_start(text, Gtk::PACK_SHRINK);
  auto& note = styledLabel("（提示：被标记为「需求」的消息、以及已经被回复引用的消息都会自动保留）",
                           "color: " + cssOf(kCleanupNoteOrange) + "; font-size: 12px;", "e2e_cleanup_note");
  note.set_max_width_chars(32);
  card.pack_start(note, Gtk::PACK_SHRINK);

  auto& fieldLabel = cssLabel("删除多少天以前的？", "color: " + cssOf(palette.textSecondary) + "; font-size: 13px;",
                              "e2e_cleanup_days_label");
  fieldLabel.set_halign(Gtk::ALIGN_START);
  card.pack_start(fieldLabel, Gtk::PACK_SHRINK);
  auto* field = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* days = Gtk::make_managed<Gtk::Entry>();
  days->set_name("e2e_cleanup_days");
  days->set_text("30");
  // The purpose is only a hint to input methods. GTK still accepts other characters, so "abc" can
  // be returned just as "30" can.
  days->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
  days->set_activates_default(false);
  field->pack_start(*days, Gtk::PACK_EXPAND_WIDGET);
  field->pack_start(cssLabel("天", "color: " + cssOf(palette.textPrimary) + "; font-size: 14px;", "e2e_cleanup_days_suffix"),
                    Gtk::PACK_SHRINK);
  card.pack_start(*field, Gtk::PACK_SHRINK);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& cancel =
      filledDialogButton("取消", "e2e_cleanup_cancel", {.fill = palette.subtleBg, .text = palette.textPrimary});
  auto& ok = filledDialogButton("确定删除", "e2e_cleanup_ok", {.fill = kCleanupRed, .text = Color{0xFFFFFFFFu}});
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(ok, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  // The days as they stand when "确定删除" is pressed.
  auto answer = std::make_shared<std::string>();
  // The text is copied at the click because the entry belongs to the card and may be gone once the
  // coroutine resumes. The handler holds a share of the string, so writing to it stays valid
  // whichever of button and coroutine ends first. It is connected before askWithButtons() sees the
  // button, so it runs ahead of handlers connected there.
  ok.signal_clicked().connect([answer, days] { *answer = days->get_text(); });
  if (!co_await askWithButtons(card, {.barrierLabel = "e2e_cleanup_barrier"}, cancel, ok)) co_return std::nullopt;
  co_return *answer;
}

}  // namespace vokra
