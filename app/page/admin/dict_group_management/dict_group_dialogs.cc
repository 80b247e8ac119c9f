/*
 * Shows the two dialogs for dictionary groups: a form for a group's name and sort index, and a
 * sheet that moves dictionaries into and out of a group. Both are coroutines that build their
 * widgets, open them and then wait until they are closed. User input goes into the shared editor
 * or assignment object, and a listener on that object updates the widgets in return. A timer moves
 * the progress bar while work is under way. After the wait the timer and the subscription are
 * ended, because both reach into widgets that belong to the dialog.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/admin/dict_group_management/dict_group_dialogs.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/admin/chip_row.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kAddGreen{0xFF4CAF50};
constexpr int kCurrentChipsMaxHeight = 120;

// The box owns the managed entry, so the returned reference is good for as long as `into` lives.
Gtk::Entry& labelledEntry(Gtk::Box& into, const std::string& label, const std::string& name,
                          const AppThemeConfig& palette) {
  auto& caption = cssLabel(label, fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";");
  caption.set_halign(Gtk::ALIGN_START);
  into.pack_start(caption, Gtk::PACK_SHRINK);
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_name(name);
  into.pack_start(*entry, Gtk::PACK_SHRINK);
  return *entry;
}

}  // namespace

// Returns when the dialog has closed, without saying whether anything was saved. `editor` is taken
// by value, so the coroutine's frame keeps it alive over the wait.
Task<void> showGroupEditDialog(std::shared_ptr<DictGroupEditor> editor) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 420, "e2e_group_dialog");
  card.set_spacing(8);
  card.pack_start(cssLabel(editor->title(), "color: " + cssOf(palette.textPrimary) + "; font-size: 17px; font-weight: bold;",
                           "e2e_group_dialog_title"),
                  Gtk::PACK_SHRINK);
  auto& name = labelledEntry(card, "分组名称", "e2e_group_name", palette);
  name.set_text(editor->name());
  // Connected after set_text(), so that filling in the present name doesn't count as an edit; the
  // index below follows the same order.
  name.signal_changed().connect([&name, editor] { editor->setName(name.get_text()); });
  auto& index = labelledEntry(card, "排序索引", "e2e_group_index", palette);
  // Only advises on-screen keyboards. Other characters can still be typed, which is why the editor
  // receives text and not a number.
  index.set_input_purpose(Gtk::INPUT_PURPOSE_DIGITS);
  index.set_text(editor->indexText());
  index.signal_changed().connect([&index, editor] { editor->setIndexText(index.get_text()); });
  auto* progress = Gtk::make_managed<Gtk::ProgressBar>();
  progress->set_name("e2e_group_saving");
  progress->set_no_show_all(true);
  card.pack_start(*progress, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& cancel =
      filledDialogButton("取消", "e2e_group_cancel", {.fill = palette.subtleBg, .text = palette.textPrimary});
  auto& save = filledDialogButton("保存", "e2e_group_save", {.fill = palette.primary, .text = Color{0xFFFFFFFFu}});
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(save, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_group_barrier", .barrierDismissible = false});
  // The timer and the subscription don't exist yet, so there is nothing to undo here.
  if (!dialog) co_return;
  std::weak_ptr<GeneralDialog> weak = dialog;
  Completion<bool> closed;
  // The callback completes `closed`, which is what lets the wait further down go on; the value
  // itself isn't used.
  closeWithEditor(dialog, editor, cancel, [closed]() mutable { closed.complete(true); });
  // Starts the save without closing the dialog here. The callback captures `editor` so that it
  // lives until the task ends, and passes on an exception that would otherwise be lost.
  save.signal_clicked().connect([editor] {
    engine::startTask(editor->save(), [editor](std::exception_ptr e) {
      if (e) engine::reportUncaughtError(e);
    });
  });
  // Ticks every 100 ms for as long as the dialog is open, since returning true keeps the timer,
  // but moves the bar only during a save.
  auto pulse = Glib::signal_timeout().connect(
      [progress, editor] {
        if (editor->saving()) progress->pulse();
        return true;
      },
      100);
  // The widgets are captured as plain references and pointers, so the check for an open dialog
  // comes first: a late notification must not touch them.
  auto sub = editor->listen([weak, &name, &index, &cancel, &save, progress, editor] {
    auto d = weak.lock();
    if (!d || !d->isOpen()) return;
    const bool saving = editor->saving();
    // Cancel is locked along with the fields, so the form can be neither changed nor cancelled in
    // the middle of a save.
    for (Gtk::Widget* w : std::initializer_list<Gtk::Widget*>{&name, &index, &cancel, &save}) w->set_sensitive(!saving);
    progress->set_visible(saving);
  });
  co_await closed.wait();
  // A signal connection doesn't end when its variable goes out of scope; without this the timer
  // would go on using a progress bar that went with the dialog.
  pulse.disconnect();
  sub.reset();
}

// There is no save step: each removal or addition starts its own task at once. Returns when the
// sheet has been closed.
Task<void> showDictAssignmentSheet(std::shared_ptr<DictAssignment> sheet) {
  const auto palette = currentPalette();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  content->set_name("e2e_assign_content");
  content->set_margin_start(16);
  content->set_margin_end(16);
  content->set_margin_bottom(16);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto& title = cssLabel("管理分组: " + sheet->group().name,
                         fontSizeCss(17) + " font-weight: bold; color: " + cssColor(palette.textPrimary) + ";",
                         "e2e_assign_title");
  title.set_halign(Gtk::ALIGN_START);
  header->pack_start(title, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_assign_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->add(tintedIcon("window-close-symbolic", 18, palette.textSecondary));
  header->pack_end(*close, Gtk::PACK_SHRINK);
  content->pack_start(*header, Gtk::PACK_SHRINK);

  auto* currentArea = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  auto* currentLabel =
      &cssLabel("", fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";", "e2e_assign_current_label");
  currentLabel->set_halign(Gtk::ALIGN_START);
  currentArea->pack_start(*currentLabel, Gtk::PACK_SHRINK);
  auto* chipScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  chipScroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // A few chips take just the height they need; beyond 120 pixels they scroll, so a large group
  // doesn't push the search field away.
  chipScroll->set_max_content_height(kCurrentChipsMaxHeight);
  chipScroll->set_propagate_natural_height(true);
  auto* chips = Gtk::make_managed<ChipRow>("e2e_assign_current");
  chipScroll->add(*chips);
  currentArea->pack_start(*chipScroll, Gtk::PACK_SHRINK);
  currentArea->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  currentArea->set_no_show_all(true);  // shown by the lists alone, not by the sheet's show_all
  content->pack_start(*currentArea, Gtk::PACK_SHRINK);

  auto& addLabel = cssLabel("添加词书:", fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";");
  addLabel.set_halign(Gtk::ALIGN_START);
  content->pack_start(addLabel, Gtk::PACK_SHRINK);
  auto* search = Gtk::make_managed<Gtk::Entry>();
  search->set_name("e2e_assign_search");
  search->set_placeholder_text("搜索词书...");
  search->set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  // The filtering is left to `sheet`; refill() reads the outcome back through
  // shownAvailableDicts().
  search->signal_changed().connect([search, sheet] { sheet->setSearchText(search->get_text()); });
  content->pack_start(*search, Gtk::PACK_SHRINK);
  auto* busy = Gtk::make_managed<Gtk::ProgressBar>();
  busy->set_name("e2e_assign_busy");
  busy->set_no_show_all(true);
  content->pack_start(*busy, Gtk::PACK_SHRINK);
  auto* available = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  available->set_name("e2e_assign_available");
  content->pack_start(*available, Gtk::PACK_SHRINK);

  // The callback holds `sheet` although it doesn't use it, which keeps the object alive until the
  // task is done.
  auto run = [sheet](Task<void> task) {
    engine::startTask(std::move(task), [sheet](std::exception_ptr e) {
      if (e) engine::reportUncaughtError(e);
    });
  };
  // A chip knows only its id, so the dictionary is looked up; an id that is no longer in the group
  // does nothing. The loop is left right away, as the removal may change the list it runs over.
  chips->onRemove([sheet, run](const std::string& id) {
    for (const auto& d : sheet->currentDicts())
      if (d.id == id) return run(sheet->remove(d));
  });
  // Everything below the search field follows the sheet's lists.
  auto refill = [=] {
    // Chips and rows are built anew on every call. During a move they are all made inactive, so a
    // second one can't be started from here.
    const bool isBusy = sheet->busy();
    const auto& current = sheet->currentDicts();
    currentLabel->set_text("当前词书 (" + std::to_string(current.size()) + "):");
    std::vector<AdminChip> list;
    for (const auto& d : current)
      list.push_back(AdminChip{.key = d.id, .label = dictDisplayName(d), .enabled = !isBusy, .removable = true});
    chips->setChips(std::move(list));
    if (current.empty()) {
      currentArea->hide();
    } else {
      // show_all() on the area itself would do nothing because of its flag, so its children are
      // shown one by one and then the area.
      for (Gtk::Widget* child : currentArea->get_children()) child->show_all();
      currentArea->show();
    }
    busy->set_visible(isBusy);
    clearChildren(*available);
    for (const auto& d : sheet->shownAvailableDicts()) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      row->set_name("e2e_assign_row_" + d.id);
      auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
      auto& n = cssLabel(dictDisplayName(d), fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";",
                         "e2e_assign_row_name");
      n.set_halign(Gtk::ALIGN_START);
      texts->pack_start(n, Gtk::PACK_SHRINK);
      auto& c = cssLabel(dictWordCountText(d), fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";");
      c.set_halign(Gtk::ALIGN_START);
      texts->pack_start(c, Gtk::PACK_SHRINK);
      row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
      auto* add = Gtk::make_managed<Gtk::Button>();
      add->set_name("e2e_assign_add_" + d.id);
      add->set_relief(Gtk::RELIEF_NONE);
      add->set_sensitive(!isBusy);
      add->add(tintedIcon("list-add-symbolic", 18, kAddGreen));
      // After the click is over: the move rebuilds this list and so destroys the button.
      add->signal_clicked().connect([sheet, run, d] { runBeforeNextFrame([sheet, run, d] { run(sheet->add(d)); }); });
      row->pack_end(*add, Gtk::PACK_SHRINK);
      available->pack_start(*row, Gtk::PACK_SHRINK);
    }
    available->show_all();
  };
  content->show_all();
  // The first fill is done by hand, so the sheet opens with its lists in place; later ones come
  // from the listener below.
  refill();

  auto opened = BottomSheet::open(*content, {.name = "e2e_assign_sheet", .maxHeightFraction = 0.8});
  if (!opened) co_return;
  std::weak_ptr<BottomSheet> weak = opened;
  // The button lives inside the sheet, so a shared pointer in its handler could make the sheet
  // keep itself alive.
  close->signal_clicked().connect([weak] {
    if (auto s = weak.lock()) s->close();
  });
  auto pulse = Glib::signal_timeout().connect(
      [busy, sheet] {
        if (sheet->busy()) busy->pulse();
        return true;
      },
      100);
  // Once the sheet is closed, the widgets refill() points to can no longer be relied on, so it
  // runs only while the sheet is open.
  auto sub = sheet->listen([weak, refill] {
    if (auto s = weak.lock(); s && s->isOpen()) refill();
  });
  co_await opened->closed();
  // Reached whichever way the sheet was closed, so `sheet` hears of it without the close button
  // having to say so.
  sheet->sheetGone();
  pulse.disconnect();
  sub.reset();
}

}  // namespace vokra
