/*
 * Puts a card of role switches over the window and waits, as a coroutine, until its dialog has
 * closed. The rows come from a table that pairs texts with pointers to the editor's getters and
 * setters, so the shared editor holds the values and the switches mirror them. Saving runs as a
 * separate task, and the editor's notifications then drive the look of the buttons. The lines
 * after the wait drop the Escape handler and the subscription.
 */
#include "app/page/admin/user_management/edit_permission_dialog.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/util/completion.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

// One row of the table: `key` ends the widget names, and the two member pointers let switchRow()
// serve any role without a branch.
struct RoleSwitch {
  const char* key;
  const char* title;
  const char* subtitle;
  bool (UserPermissionEditor::*get)() const;
  void (UserPermissionEditor::*set)(bool);
};

constexpr RoleSwitch kRoleSwitches[] = {
    {"admin", "管理员", "具有管理员权限，可以管理系统", &UserPermissionEditor::isAdmin, &UserPermissionEditor::setIsAdmin},
    {"super_admin", "超级管理员", "具有超级管理员权限", &UserPermissionEditor::isSuperAdmin,
     &UserPermissionEditor::setIsSuperAdmin},
    {"inputor", "录入员", "具有录入员权限，可以录入数据", &UserPermissionEditor::isInputor,
     &UserPermissionEditor::setIsInputor},
};

// The switch's handler copies the setter but keeps a bare reference to the editor, so the editor
// must outlive the row. The save button in the same card holds shared ownership of it.
Gtk::Widget& switchRow(const RoleSwitch& role, UserPermissionEditor& editor, const AppThemeConfig& palette) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_name("e2e_perm_row_" + std::string(role.key));
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->pack_start(cssLabel(role.title, "color: " + cssOf(palette.textPrimary) + "; font-size: 15px;",
                             "e2e_perm_title_" + std::string(role.key)),
                    Gtk::PACK_SHRINK);
  auto& subtitle = styledLabel(role.subtitle, "color: " + cssOf(palette.textSecondary) + "; font-size: 12px;",
                               "e2e_perm_subtitle_" + std::string(role.key));
  texts->pack_start(subtitle, Gtk::PACK_SHRINK);
  for (auto* child : texts->get_children()) child->set_halign(Gtk::ALIGN_START);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* sw = Gtk::make_managed<Gtk::Switch>();
  sw->set_name("e2e_perm_switch_" + std::string(role.key));
  sw->set_valign(Gtk::ALIGN_CENTER);
  // Set before the handler is connected, so that showing the stored value does not come back as a
  // change.
  sw->set_active((editor.*role.get)());
  sw->property_active().signal_changed().connect([sw, &editor, set = role.set] { (editor.*set)(sw->get_active()); });
  row->pack_end(*sw, Gtk::PACK_SHRINK);
  return *row;
}

}  // namespace

Task<void> showEditPermissionDialog(std::shared_ptr<UserPermissionEditor> editor) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 420, "e2e_perm_dialog");
  card.set_spacing(12);
  card.pack_start(cssLabel("设置用户权限", "color: " + cssOf(palette.textPrimary) + "; font-size: 17px; font-weight: bold;",
                           "e2e_perm_dialog_title"),
                  Gtk::PACK_SHRINK);
  auto& userLine =
      cssLabel(editor->userLine(), "color: " + cssOf(palette.textSecondary) + "; font-size: 14px;", "e2e_perm_user");
  userLine.set_halign(Gtk::ALIGN_START);
  card.pack_start(userLine, Gtk::PACK_SHRINK);
  // Separators go between rows, not above the first: three roles give two lines.
  bool first = true;
  for (const auto& role : kRoleSwitches) {
    if (!first) card.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
    first = false;
    card.pack_start(switchRow(role, *editor, palette), Gtk::PACK_SHRINK);
  }
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto& cancel = filledDialogButton("取消", "e2e_perm_cancel", {.fill = palette.subtleBg, .text = palette.textPrimary});
  auto& save = filledDialogButton("", "e2e_perm_save", {.fill = palette.primary, .text = Color{0xFFFFFFFFu}});
  // "保存", or a white ring while saving.
  save.remove();
  auto* saveContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  auto& saveLabel = cssLabel("保存", "color: #ffffff; font-weight: bold;", "e2e_perm_save_label");
  auto* ring = Gtk::make_managed<Gtk::Spinner>();
  ring->set_name("e2e_perm_saving");
  ring->set_size_request(16, 16);
  // Without this the card's show_all() would reveal the ring before a save has begun.
  ring->set_no_show_all(true);
  setWidgetCss(*ring, "color: #ffffff;");
  saveContent->pack_start(saveLabel, Gtk::PACK_SHRINK);
  saveContent->pack_start(*ring, Gtk::PACK_SHRINK);
  save.add(*saveContent);
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(save, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_perm_barrier"});
  if (!dialog) co_return;
  std::weak_ptr<GeneralDialog> weak = dialog;
  // The close callback completes its own copy, which stands for the same completion as the one
  // awaited below.
  Completion<bool> closed;
  closeWithEditor(dialog, editor, cancel, [closed]() mutable { closed.complete(true); });
  // The completion callback holds the editor too, so it lives until the save ends. Nothing awaits
  // this task, so its error is handed to the runtime's reporter.
  save.signal_clicked().connect([editor] {
    engine::startTask(editor->savePermission(), [editor](std::exception_ptr e) {
      if (e) engine::reportUncaughtError(e);
    });
  });
  // While saving: both buttons off and the ring in place of the label.
  auto showSaving = [&cancel, &save, &saveLabel, ring, editor] {
    const bool saving = editor->saving();
    cancel.set_sensitive(!saving);
    save.set_sensitive(!saving);
    saveLabel.set_visible(!saving);
    ring->set_visible(saving);
    if (saving) {
      ring->start();
    } else {
      ring->stop();
    }
  };
  // showSaving touches widgets by reference, hence the check that the dialog still exists and is
  // open. The weak pointer keeps the listener from holding the dialog alive.
  auto sub = editor->listen([token = std::weak_ptr<GeneralDialog>(dialog), showSaving] {
    if (auto d = token.lock(); d && d->isOpen()) showSaving();
  });
  // Escape anywhere in the window answers as the barrier does.
  sigc::connection escape = closeOnEscape(card, weak);
  co_await closed.wait();
  escape.disconnect();
  // The listener owns the editor through showSaving; dropping it here ends that hold.
  sub.reset();
}

}  // namespace vokra
