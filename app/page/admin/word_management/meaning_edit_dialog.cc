/*
 * Holds two dialogs: an editor for the meanings of a word, and a picker for the book a new meaning
 * goes to. The editor's rows live in a shared MeaningEditState; entries write into it by row
 * index, and its notifications decide whether the rows must be rebuilt. Typing alone causes no
 * rebuild, while adding, removing or choosing a book does, just before the next frame. The picker
 * is a coroutine that a row's button awaits, and its result goes back through setTarget(). Both
 * dialogs wait for their close callback and then disconnect Escape.
 */
#include <gtkmm.h>

#include "app/widget/before_next_frame.h"
#include "app/page/admin/word_management/word_management_dialogs.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kMeaningGreen{0xFF18BA7C};
constexpr Color kMeaningRed{0xFFF44336};
constexpr Color kMeaningGrey{0xFF9E9E9E};
constexpr int kPickerWidth = 360;
constexpr int kPickerHeight = 420;
constexpr int kCiXingWidth = 72;
constexpr double kEditorMaxShare = 0.6;  // of the window's height

std::string meaningEditCss(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

// Falls back to 800 when there is no host or it has no height yet, so the cap computed from it is
// not zero.
int meaningEditorHostHeight() {
  auto* host = DialogHost::current();
  const int h = host ? host->get_allocated_height() : 0;
  return h > 0 ? h : 800;
}

Gtk::Button& meaningActionButton(const std::string& label, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  return *b;
}

// The name of a field, over it.
Gtk::Label& fieldCaption(const std::string& text, const std::string& name, const AppThemeConfig& palette) {
  auto& l = cssLabel(text, meaningEditCss(palette.textSecondary, 12), name);
  l.set_halign(Gtk::ALIGN_START);
  return l;
}

// Rebuilds the rows from the editor; the entries write back into it as they are typed into.
void fillMeaningRows(Gtk::Box& rows, const std::shared_ptr<MeaningEditState>& editor) {
  // Destroys the old rows and their handlers, so this must not run inside a click of one of those
  // rows.
  clearChildren(rows);
  const auto palette = currentPalette();
  if (editor->rows().empty()) {
    rows.pack_start(cssLabel("暂无释义，请添加", meaningEditCss(palette.textSecondary, 14), "e2e_meaning_edit_empty"),
                    Gtk::PACK_SHRINK);
    rows.show_all();
    return;
  }
  // The handlers hold the editor weakly, so the widgets do not keep it alive. They also carry the
  // row's index, which goes stale when rows shift: after row 0 of three is removed, the old
  // handlers for 1 and 2 no longer fit, and the rows have to be rebuilt.
  std::weak_ptr<MeaningEditState> weak = editor;
  for (std::size_t i = 0; i < editor->rows().size(); ++i) {
    const auto& row = editor->rows()[i];
    const std::string name = "e2e_meaning_row_" + std::to_string(i);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    line->set_name(name);
    auto* ciXing = Gtk::make_managed<Gtk::Entry>();
    ciXing->set_name(name + "_cixing");
    ciXing->set_placeholder_text("n.");
    ciXing->set_tooltip_text("词性");
    ciXing->set_size_request(kCiXingWidth, -1);
    ciXing->set_width_chars(4);
    // The text is set before the change handler is connected, here and for the meaning below, so
    // that filling a row does not write back into the editor.
    ciXing->set_text(row.ciXing);
    ciXing->set_valign(Gtk::ALIGN_START);
    ciXing->signal_changed().connect([weak, i, ciXing] {
      if (auto e = weak.lock()) e->setCiXing(i, ciXing->get_text());
    });
    auto* left = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    left->pack_start(fieldCaption("词性", name + "_cixing_label", palette), Gtk::PACK_SHRINK);
    left->pack_start(*ciXing, Gtk::PACK_SHRINK);
    line->pack_start(*left, Gtk::PACK_SHRINK);

    auto* right = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    right->pack_start(fieldCaption("释义", name + "_meaning_label", palette), Gtk::PACK_SHRINK);
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroll->set_shadow_type(Gtk::SHADOW_IN);
    auto* meaning = Gtk::make_managed<Gtk::TextView>();
    meaning->set_name(name + "_meaning");
    meaning->set_tooltip_text("释义");
    meaning->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
    meaning->set_left_margin(6);
    meaning->get_buffer()->set_text(row.meaning);
    meaning->get_buffer()->signal_changed().connect([weak, i, meaning] {
      if (auto e = weak.lock()) e->setMeaning(i, meaning->get_buffer()->get_text(true));
    });
    // Measures a line in the view's own font. Equal minimum and maximum heights fix the field at
    // two lines plus 8 pixels, 44 for an 18 pixel line; longer text scrolls inside.
    const int lineHeight = meaning->create_pango_layout("Ag")->get_pixel_logical_extents().get_height();
    scroll->set_min_content_height(lineHeight * 2 + 8);
    scroll->set_max_content_height(lineHeight * 2 + 8);
    scroll->add(*meaning);
    right->pack_start(*scroll, Gtk::PACK_SHRINK);

    const std::string cellText = MeaningEditState::dictCellText(row);
    // A meaning that already has an id shows its book as plain grey text. One without an id gets a
    // green button, so its book can still be chosen.
    if (row.id) {
      auto& owner = cssLabel(cellText, meaningEditCss(kMeaningGrey, 11), name + "_dict");
      owner.set_halign(Gtk::ALIGN_START);
      right->pack_start(owner, Gtk::PACK_SHRINK);
    } else {
      auto* cell = Gtk::make_managed<Gtk::Button>();
      cell->set_name(name + "_dict");
      cell->set_relief(Gtk::RELIEF_NONE);
      cell->set_halign(Gtk::ALIGN_START);
      setWidgetCss(*cell, "background-image: none; border: none; box-shadow: none; padding: 0 2px;");
      auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
      content->pack_start(cssLabel(cellText, meaningEditCss(kMeaningGreen, 11), name + "_dict_text"), Gtk::PACK_SHRINK);
      content->pack_start(tintedIcon("pan-down-symbolic", 12, kMeaningGreen), Gtk::PACK_SHRINK);
      cell->add(*content);
      // Not updated in place: the end of loading changes the redraw key, and the rebuilt button
      // comes out enabled.
      cell->set_sensitive(!editor->loadingOptions());
      cell->signal_clicked().connect([weak, i] {
        auto e = weak.lock();
        // The row may have been removed since this button was built, so the index is checked
        // before it is used.
        if (!e || i >= e->rows().size()) return;
        // The coroutine lambda captures nothing and takes the editor and index as parameters.
        // Parameters are copied into the coroutine's frame, while captures would be gone with the
        // temporary lambda at the first suspension.
        engine::detach([](std::shared_ptr<MeaningEditState> e, std::size_t i) -> Task<void> {
          auto picked = co_await showDictPickerDialog(e->options(), e->rows()[i].targetBook);
          // A cancelled picker returns nothing and leaves the row as it was. The editor may have
          // closed while the picker was up, hence the second check.
          if (picked && e->open()) e->setTarget(i, std::move(*picked));
        }(e, i));
      });
      right->pack_start(*cell, Gtk::PACK_SHRINK);
    }
    line->pack_start(*right, Gtk::PACK_EXPAND_WIDGET);

    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->set_name(name + "_remove");
    remove->set_relief(Gtk::RELIEF_NONE);
    remove->set_tooltip_text("删除该释义");
    remove->set_valign(Gtk::ALIGN_CENTER);
    remove->add(tintedIcon("list-remove-symbolic", 18, kMeaningRed));
    remove->signal_clicked().connect([weak, i] {
      if (auto e = weak.lock()) e->removeRow(i);
    });
    line->pack_start(*remove, Gtk::PACK_SHRINK);
    rows.pack_start(*line, Gtk::PACK_SHRINK);
  }
  // The card's own show_all() ran before any later rebuild, so new rows have to be shown here.
  rows.show_all();
}

}  // namespace

Task<void> showMeaningEditDialog(std::shared_ptr<MeaningEditState> editor) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 560, "e2e_meaning_edit_dialog");
  card.set_spacing(10);
  card.pack_start(cssLabel("编辑释义 - " + editor->word().spell, meaningEditCss(palette.textPrimary, 17, "bold"),
                           "e2e_meaning_edit_title"),
                  Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The area grows with its rows until the cap and scrolls from there on. A host 1000 pixels high
  // gives a cap of 600, the fallback of 800 gives 480.
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(static_cast<int>(meaningEditorHostHeight() * kEditorMaxShare));
  auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  rows->set_name("e2e_meaning_edit_rows");
  scroll->add(*rows);
  card.pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  actions->set_halign(Gtk::ALIGN_END);
  auto& add = meaningActionButton("添加释义", "e2e_meaning_edit_add");
  auto& cancel = meaningActionButton("取消", "e2e_meaning_edit_cancel");
  const SavingButton save = savingButton("e2e_meaning_edit_save", "e2e_meaning_edit_saving");
  for (auto* b : {&add, &cancel, save.button}) actions->pack_start(*b, Gtk::PACK_SHRINK);
  card.pack_start(*actions, Gtk::PACK_SHRINK);

  // The options start loading before the first draw, so the book cells start disabled.
  engine::detachKeepingAlive(editor->loadDictOptions(), editor);
  fillMeaningRows(*rows, editor);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_meaning_edit_barrier"});
  // Without a dialog there is nothing to wait for. The load of the options still runs on and holds
  // the editor itself.
  if (!dialog) co_return;
  std::weak_ptr<GeneralDialog> weak = dialog;
  Completion<bool> closed;
  auto escape = closeOnEscape(card, weak);
  closeWithEditor(dialog, editor, cancel, [closed]() mutable { closed.complete(true); });
  add.signal_clicked().connect([editor] { editor->addRow(); });
  // The detached save keeps the editor alive until it ends, whatever happens to the dialog.
  save.button->signal_clicked().connect([editor] { engine::detachKeepingAlive(editor->save(), editor); });

  // Rows are rebuilt when their count, their books or the options' loading change; typed text lives
  // in the editor, so a rebuild keeps it.
  auto drawnKey = std::make_shared<std::string>();
  // Sums up what decides the layout of the rows. While loading, a row with id "7" and cell text
  // "A" followed by a new row with "B" gives "L7/A;+/B;". The typed texts are left out, so that a
  // keystroke does not rebuild the entry under the cursor.
  auto keyOf = [editor] {
    std::string key = editor->loadingOptions() ? "L" : "";
    for (const auto& r : editor->rows())
      key += (r.id ? *r.id : std::string("+")) + "/" + MeaningEditState::dictCellText(r) + ";";
    return key;
  };
  *drawnKey = keyOf();
  // The dialog is checked first, because `rows` and `save` refer to widgets inside it.
  auto sub = editor->listen([weak, rows, save, editor, drawnKey, keyOf] {
    auto d = weak.lock();
    if (!d || !d->isOpen()) return;
    save.showSaving(editor->saving());
    // The new key is stored at once, not at the rebuild, so further notifications before that
    // frame do not queue the same work again.
    if (auto key = keyOf(); key != *drawnKey) {
      *drawnKey = key;
      // After the click that asked for it has been handled: it may have come from a row's own button.
      runBeforeNextFrame([weak, rows, editor] {
        // The dialog can close between the request and the frame, so it is checked again. The rows
        // are read from the editor at this point and show its latest content.
        if (auto d = weak.lock(); d && d->isOpen()) fillMeaningRows(*rows, editor);
      });
    }
  });
  co_await closed.wait();
  escape.disconnect();
  // The listener owns the editor through its captures; this lets go of it.
  sub.reset();
}

// Returns the chosen book, or nothing when the dialog closes without a choice or cannot open.
// Options and current book are taken by value, so changes in the editor do not reach an open
// picker.
Task<std::optional<DictVo>> showDictPickerDialog(std::vector<DictVo> options, std::optional<DictVo> current) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, kPickerWidth, "e2e_dict_picker");
  card.set_size_request(kPickerWidth, kPickerHeight);
  card.set_spacing(8);
  card.pack_start(cssLabel("选择目标词书", meaningEditCss(palette.textPrimary, 17, "bold"), "e2e_dict_picker_title"),
                  Gtk::PACK_SHRINK);
  auto* search = Gtk::make_managed<Gtk::SearchEntry>();
  search->set_name("e2e_dict_picker_search");
  search->set_placeholder_text("搜索词书名称");
  card.pack_start(*search, Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  list->set_name("e2e_dict_picker_list");
  scroll->add(*list);
  card.pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  auto& cancel = meaningActionButton("取消", "e2e_dict_picker_cancel");
  cancel.set_halign(Gtk::ALIGN_END);
  card.pack_start(cancel, Gtk::PACK_SHRINK);

  // Shared between the item handlers, which write it, and this coroutine, which reads it after the
  // close.
  auto picked = std::make_shared<std::optional<DictVo>>();
  std::shared_ptr<GeneralDialog> dialog;
  // `fill` and the first items copy this pointer before the dialog exists. The extra level of
  // sharing lets the assignment after opening reach those copies.
  auto weakDialog = std::make_shared<std::weak_ptr<GeneralDialog>>();
  auto fill = [list, options, current, picked, weakDialog](const std::string& text) {
    clearChildren(*list);
    const auto palette = currentPalette();
    const auto shown = MeaningEditState::filterDictOptions(options, text);
    if (shown.empty())
      list->pack_start(cssLabel("没有匹配的词书", meaningEditCss(palette.textSecondary, 14), "e2e_dict_picker_none"),
                       Gtk::PACK_SHRINK);
    int i = 0;
    for (const auto& book : shown) {
      const std::string name = "e2e_dict_picker_item_" + std::to_string(i++);
      auto* item = Gtk::make_managed<Gtk::Button>();
      item->set_name(name);
      item->set_relief(Gtk::RELIEF_NONE);
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
      auto& label = cssLabel(MeaningEditState::pickerName(book), meaningEditCss(palette.textPrimary, 14), name + "_name");
      label.set_xalign(0);
      row->pack_start(label, Gtk::PACK_EXPAND_WIDGET);
      // The check mark goes to the book with the current one's id; without a current book there is
      // none.
      if (current && current->id == book.id) {
        auto& check = tintedIcon("object-select-symbolic", 16, kMeaningGreen);
        check.set_name(name + "_current");
        row->pack_end(check, Gtk::PACK_SHRINK);
      }
      item->add(*row);
      // The choice is stored before close(), because closing is what lets the coroutine go on and
      // read it.
      item->signal_clicked().connect([picked, weakDialog, book] {
        *picked = book;
        if (auto d = weakDialog->lock()) d->close();
      });
      list->pack_start(*item, Gtk::PACK_SHRINK);
    }
    list->show_all();
  };
  fill("");
  card.show_all();
  dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_dict_picker_barrier"});
  if (!dialog) co_return std::nullopt;
  *weakDialog = dialog;
  Completion<bool> closed;
  auto escape = closeOnEscape(card, dialog);
  // A choice, the cancel button and Escape all close the dialog, and this one callback ends the
  // wait for them.
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  // Filters on each edit without the short delay of the search entry's own search-changed signal.
  // The handler has its own copy of `fill`, and with it of the options.
  search->signal_changed().connect([search, fill] { fill(search->get_text()); });
  cancel.signal_clicked().connect([weakDialog] {
    if (auto d = weakDialog->lock()) d->close();
  });
  co_await closed.wait();
  escape.disconnect();
  co_return *picked;
}

}  // namespace vokra
