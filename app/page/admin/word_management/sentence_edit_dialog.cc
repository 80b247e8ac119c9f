/*
 * Shows a modal card for editing a sentence's English and Chinese text, backed by a shared editor
 * state. The coroutine builds the card, opens it and then stays suspended until the dialog closes,
 * so its locals, such as the listener, live as long as the dialog does. A click on save hands both
 * texts to the editor as a detached task, and the editor's notifications drive the button's saving
 * look.
 */
#include <gtkmm.h>

#include "app/page/admin/word_management/word_management_dialogs.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kSentenceNoteOrange{0xFFFF9800};
constexpr int kSentenceVisibleLines = 3;

// Appends a caption and a framed text view to the given box. The returned view belongs to that
// box, so the caller may use the reference only while the box's widgets live.
Gtk::TextView& sentenceEditField(Gtk::Box& into, const std::string& label, const std::string& text, const std::string& name,
                             const AppThemeConfig& palette) {
  auto& caption = cssLabel(label, fontSizeCss(13) + " color: " + cssColor(palette.textSecondary) + ";", name + "_label");
  caption.set_halign(Gtk::ALIGN_START);
  into.pack_start(caption, Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_shadow_type(Gtk::SHADOW_IN);
  auto* view = Gtk::make_managed<Gtk::TextView>();
  view->set_name(name);
  view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  view->get_buffer()->set_text(text);
  view->set_left_margin(6);
  view->set_top_margin(4);
  scroll->add(*view);
  // At most three lines show; longer texts scroll.
  const int line = view->create_pango_layout("Ag")->get_pixel_logical_extents().get_height();
  // Equal minimum and maximum pin the height whatever the text: a 20 px line gives 20 * 3 + 10 =
  // 70 px.
  scroll->set_min_content_height(line * kSentenceVisibleLines + 10);
  scroll->set_max_content_height(line * kSentenceVisibleLines + 10);
  into.pack_start(*scroll, Gtk::PACK_SHRINK);
  return *view;
}

}  // namespace

Task<void> showSentenceEditDialog(std::shared_ptr<SentenceEditState> editor) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 460, "e2e_sentence_edit_dialog");
  card.set_spacing(8);
  card.pack_start(cssLabel("编辑例句", fontSizeCss(17) + " font-weight: bold; color: " + cssColor(palette.textPrimary) + ";",
                           "e2e_sentence_edit_title"),
                  Gtk::PACK_SHRINK);
  const auto& s = editor->sentence();
  auto& english = sentenceEditField(card, "英文例句", s.english.value_or(""), "e2e_sentence_edit_english", palette);
  auto& chinese = sentenceEditField(card, "中文翻译", s.chinese.value_or(""), "e2e_sentence_edit_chinese", palette);
  auto& note = cssLabel("提示：修改后系统会自动通过 AI 重新生成配音、助记等资源。",
                        fontSizeCss(12) + " color: " + cssColor(kSentenceNoteOrange) + ";", "e2e_sentence_edit_note");
  note.set_halign(Gtk::ALIGN_START);
  note.set_line_wrap(true);
  card.pack_start(note, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto* cancel = Gtk::make_managed<Gtk::Button>("取消");
  cancel->set_name("e2e_sentence_edit_cancel");
  const SavingButton save = savingButton("e2e_sentence_edit_save", "e2e_sentence_edit_saving");
  buttons->pack_start(*cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(*save.button, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_sentence_edit_barrier"});
  // Nothing has been connected yet, so there is nothing to undo here.
  if (!dialog) co_return;
  std::weak_ptr<GeneralDialog> weak = dialog;
  Completion<bool> closed;
  auto escape = closeOnEscape(card, weak);
  closeWithEditor(dialog, editor, *cancel, [closed]() mutable { closed.complete(true); });
  // The texts are read at the click, not when the handler is connected. The captured references
  // name widgets in the same card as the button, and the editor is kept alive until the save ends,
  // even if the dialog goes first.
  save.button->signal_clicked().connect([editor, &english, &chinese] {
    // A thrown error is left to the app's handler of uncaught errors.
    engine::detachKeepingAlive(
        editor->save(english.get_buffer()->get_text(true), chinese.get_buffer()->get_text(true)), editor);
  });
  // The weak pointer keeps this listener from prolonging the dialog's life, and a closed dialog's
  // button is left alone.
  auto sub = editor->listen([weak, save, editor] {
    auto d = weak.lock();
    if (!d || !d->isOpen()) return;
    save.showSaving(editor->saving());
  });
  co_await closed.wait();
  escape.disconnect();
  sub.reset();
}

}  // namespace vokra
