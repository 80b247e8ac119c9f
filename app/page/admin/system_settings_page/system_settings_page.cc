/*
 * Shows the system parameters as a searchable list of cards, with one dialog for adding and
 * editing and a confirmation before deleting. The page keeps no parameters itself: typing, saving
 * and deleting go to the shared state, whose notifications make the page rebuild its list. Work is
 * started as detached tasks that keep the state alive, not the page, so a task may finish after
 * the page has gone. For the same reason the dialog's handlers hold the state and never the page.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/admin/system_settings_page/system_settings_page.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/admin/search_entry.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/tap_area.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kParamDeleteRed{0xFFE53935};
constexpr Color kParamWhite{0xFFFFFFFF};

// `extra` is added after a finished declaration, so it must be complete CSS of its own, such as "
// font-weight: 700;".
Gtk::Label& settingsText(const std::string& text, double size, Color colour, const std::string& name,
                         const std::string& extra = {}) {
  auto& label = cssLabel(text, fontSizeCss(size) + " color: " + cssColor(colour) + ";" + extra, name);
  label.set_xalign(0);
  return label;
}

// Without a fill the button is transparent and flat, as for cancel and delete; with one it gets
// the colour and a shadow, which marks save as the main choice.
Gtk::Button& settingsDialogButton(const std::string& label, const std::string& name, std::optional<Color> fill,
                                  Color text) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*b, "background-image: none; background-color: " + (fill ? cssOf(*fill) : std::string("transparent")) +
                       "; border-radius: 10px; border: none; padding: 8px 18px;" +
                       (fill ? " box-shadow: 0 2px 4px rgba(0,0,0,0.25);" : " box-shadow: none;"));
  if (auto* child = b->get_child()) setWidgetCss(*child, "color: " + cssOf(text) + "; font-weight: bold;");
  return *b;
}

void paramCaption(Gtk::Box& into, const std::string& text, const AppThemeConfig& palette) {
  auto& label = settingsText(text, 12, palette.textSecondary, {});
  into.pack_start(label, Gtk::PACK_SHRINK);
}

// The dialog's fields, one line or growing, sit in frames drawn alike: the frame draws the border and
// fill, the field only its text.
void paramFieldFrame(Gtk::Box& into, Gtk::Widget& field, const AppThemeConfig& palette) {
  // The frame's name is derived from the field's, for example "e2e_sys_param_name_field_frame".
  // The field must therefore have its name before it is passed in, as both helpers below see to.
  auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  frame->set_name(field.get_name() + "_frame");
  setWidgetCss(*frame, "border: 1px solid " + cssColor(palette.cardBorder) + "; border-radius: 6px; padding: 6px 8px;"
                       " background-color: " + cssColor(AppTheme::surface(palette)) + ";");
  // Strips the field's own border, background, outline and minimum height. Otherwise GTK's theme
  // would draw a second box within the frame, and entry and text view would look different.
  setWidgetCss(field, fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) +
                          "; background-image: none; background-color: transparent; border: none; box-shadow: none;"
                          " outline: none; padding: 0; margin: 0; min-height: 0;");
  frame->pack_start(field, Gtk::PACK_SHRINK);
  into.pack_start(*frame, Gtk::PACK_SHRINK);
}

// A one-line field.
Gtk::Entry& lineField(Gtk::Box& into, const std::string& name, const std::string& text, const AppThemeConfig& palette) {
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_name(name);
  entry->set_has_frame(false);
  entry->set_text(text);
  paramFieldFrame(into, *entry, palette);
  return *entry;
}

// A multi-line field: one line high when empty, growing with its text.
Gtk::TextView& growingField(Gtk::Box& into, const std::string& name, const std::string& text,
                            const AppThemeConfig& palette) {
  auto* view = Gtk::make_managed<Gtk::TextView>();
  view->set_name(name);
  view->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab moves the focus to the next field instead of writing a tab character into the value.
  view->set_accepts_tab(false);
  view->get_buffer()->set_text(text);
  // The view is packed without a scroller, so its requested height follows its lines and the
  // dialog grows as text is added.
  paramFieldFrame(into, *view, palette);
  return *view;
}

// The argument includes any hidden characters, so the whole buffer is returned, line breaks too.
std::string paramFieldText(Gtk::TextView& view) { return view.get_buffer()->get_text(true); }

}  // namespace

// The order matters: update() fills _list, so the widgets come first; the listener is set before
// loading starts, so changes reported by loadParams() reach the page.
SystemSettingsPage::SystemSettingsPage(std::shared_ptr<SystemSettingsState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_sys_settings_page");
  const auto palette = currentPalette();
  setWidgetCss(*this, "background-color: " + cssColor(AppTheme::windowBackground(palette)) + ";");
  auto* add = Gtk::make_managed<Gtk::Button>();
  add->set_name("e2e_sys_settings_add");
  add->set_relief(Gtk::RELIEF_NONE);
  add->set_tooltip_text("新增参数");
  add->add(tintedIcon("list-add-symbolic", 22, kParamWhite));
  setWidgetCss(*add, "background-image: none; border: none; box-shadow: none; border-radius: 999px;");
  // No parameter means the dialog opens empty, for a new one.
  add->signal_clicked().connect([this] { showEditDialog(std::nullopt); });
  // In the bar's default colours: no palette is passed.
  pack_start(*AppTheme::createGradientAppBar("系统参数管理", nullptr, {add},
                                             Gtk::make_managed<PageBackButton>(kParamWhite, 20)),
             Gtk::PACK_SHRINK);

  _search = makeAdminSearchEntry("e2e_sys_settings_search", "搜索参数...",
                                 [this](const std::string& text) { _state->setSearchText(text); });
  _search->set_margin_start(16);
  _search->set_margin_end(16);
  _search->set_margin_top(12);
  _search->set_margin_bottom(8);
  pack_start(*_search, Gtk::PACK_SHRINK);

  _list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  _list->set_name("e2e_sys_settings_list");
  _list->set_margin_start(12);
  _list->set_margin_end(12);
  _list->set_margin_bottom(16);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_sys_settings_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*_list);
  pack_start(*scroll, true, true);
  update();
  show_all();
  // The callback holds a bare `this`, so the subscription must not outlast the page; _sub belongs
  // to the page for that reason.
  _sub = _state->listen([this] { update(); });
  run(_state->loadParams());
}

// The state can outlive the page, because running tasks and open dialogs share it, so it is told
// that its page has gone.
SystemSettingsPage::~SystemSettingsPage() { _state->pageGone(); }

// Starts the task without waiting for it. The state is held until the task ends, but the page is
// not, so a task passed in here must not touch the page's widgets.
void SystemSettingsPage::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

// The list follows the search text and the loaded parameters; the search field is never rebuilt.
void SystemSettingsPage::update() {
  // The whole list is rebuilt on each notification: a spinner alone while loading, otherwise a
  // card for each parameter that matches the search. With no match the list is simply empty.
  clearChildren(*_list);
  if (_state->loading()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("e2e_sys_settings_loading");
    spinner->set_size_request(32, 32);
    spinner->set_halign(Gtk::ALIGN_CENTER);
    spinner->set_margin_top(48);
    spinner->start();
    _list->pack_start(*spinner, Gtk::PACK_SHRINK);
  } else {
    for (const auto& p : _state->shownParams()) _list->pack_start(buildCard(p), Gtk::PACK_SHRINK);
  }
  // New GTK widgets start hidden, and the page's own show_all() ran only once, so each rebuild has
  // to show its children.
  _list->show_all();
}

// The whole card is the tap area; the pencil is just an icon without a handler of its own. The
// widget name contains the parameter's name, so each card can be found by it.
Gtk::Widget& SystemSettingsPage::buildCard(const SysParamVo& param) {
  const auto palette = currentPalette();
  const std::string name = "e2e_sys_param_" + param.paramName;
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  texts->pack_start(settingsText(param.paramName, 15, palette.primary, "e2e_sys_param_name", " font-weight: 700;"),
                    Gtk::PACK_SHRINK);
  auto& value = settingsText("值: " + param.paramValue, 14, palette.textPrimary, "e2e_sys_param_value");
  value.set_line_wrap(true);
  value.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // Together with the ellipsis this caps a long value at two lines; the full text is seen in the
  // edit dialog.
  value.set_lines(2);
  value.set_ellipsize(Pango::ELLIPSIZE_END);
  value.set_max_width_chars(1);  // the card's width decides where the lines break
  texts->pack_start(value, Gtk::PACK_SHRINK);
  // A missing comment and an empty one both leave the line out.
  if (param.comment && !param.comment->empty()) {
    auto& comment = settingsText("备注: " + *param.comment, 12, Color(0xFF9E9E9E), "e2e_sys_param_comment");
    comment.set_ellipsize(Pango::ELLIPSIZE_END);
    // As with the value, a tiny natural width keeps a long comment from widening the card; it
    // stays on one line and is cut with an ellipsis.
    comment.set_max_width_chars(1);
    texts->pack_start(comment, Gtk::PACK_SHRINK);
  }
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto& pencil = tintedIcon("document-edit-symbolic", 20, palette.textSecondary);
  pencil.set_valign(Gtk::ALIGN_CENTER);
  row->pack_end(pencil, Gtk::PACK_SHRINK);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  setWidgetCss(*card, "background-color: " + cssColor(AppTheme::surface(palette)) +
                          "; border-radius: 10px; padding: 12px 16px; box-shadow: 0 1px 3px rgba(0,0,0,0.18);");
  card->pack_start(*row, Gtk::PACK_SHRINK);
  // The parameter is copied into the handler, because the reference ends with the rebuild that
  // made the card. The dialog thus starts from the values the card shows.
  return tapArea(*card, name, [this, param] { showEditDialog(param); });
}

// Serves both cases: with a parameter it edits, with the name locked and a delete button; without
// one it adds, with empty fields and a free name.
void SystemSettingsPage::showEditDialog(std::optional<SysParamVo> param) {
  const auto palette = currentPalette();
  const bool existing = param.has_value();
  auto& card = frostedCard(palette, 420, "e2e_sys_param_dialog");
  card.set_spacing(8);
  card.pack_start(settingsText(existing ? "编辑参数" : "新增参数", 17, palette.textPrimary, "e2e_sys_param_dialog_title",
                               " font-weight: 700;"),
                  Gtk::PACK_SHRINK);
  paramCaption(card, "参数名称", palette);
  auto* name = &lineField(card, "e2e_sys_param_name_field", existing ? param->paramName : "", palette);
  name->set_sensitive(!existing);  // a parameter is known by its name
  paramCaption(card, "参数值", palette);
  auto& value = growingField(card, "e2e_sys_param_value_field", existing ? param->paramValue : "", palette);
  paramCaption(card, "备注", palette);
  auto& comment =
      growingField(card, "e2e_sys_param_comment_field", existing ? param->comment.value_or("") : "", palette);

  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  buttons->set_halign(Gtk::ALIGN_END);
  buttons->set_margin_top(8);
  auto& cancel = settingsDialogButton("取消", "e2e_sys_param_cancel", std::nullopt, palette.primary);
  buttons->pack_start(cancel, Gtk::PACK_SHRINK);
  // Null when adding, as there is nothing to delete yet; the wiring below tests it.
  Gtk::Button* remove = nullptr;
  if (existing) {
    remove = &settingsDialogButton("删除", "e2e_sys_param_delete", std::nullopt, kParamDeleteRed);
    buttons->pack_start(*remove, Gtk::PACK_SHRINK);
  }
  auto& save = settingsDialogButton("保存", "e2e_sys_param_save", palette.primary, kParamWhite);
  buttons->pack_start(save, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_sys_param_barrier"});
  if (!dialog) return;
  // The open dialog keeps itself until it closes; its buttons hold it only weakly.
  auto holder = std::make_shared<std::shared_ptr<GeneralDialog>>(dialog);
  std::weak_ptr<GeneralDialog> weak = dialog;
  // Shared, so that copies of the close callback all disconnect the same connection.
  auto escape = std::make_shared<sigc::connection>(closeOnEscape(card, weak));
  dialog->onClosed([holder, escape] {
    escape->disconnect();
    // The last strong reference may be this holder. Dropping it at once could destroy the dialog
    // while it is still running its close callbacks, so the release waits until just before the
    // next frame.
    runBeforeNextFrame([holder] { holder->reset(); });
  });
  auto closeDialog = [weak] {
    if (auto d = weak.lock()) d->close();
  };
  cancel.signal_clicked().connect(closeDialog);
  if (remove) {
    // Takes the state and the name by value and not `this`, since the page may be gone by the time
    // of the click. The edit dialog closes before the question opens, so the two are not stacked.
    remove->signal_clicked().connect([state = _state, closeDialog, paramName = param->paramName] {
      closeDialog();
      confirmDelete(state, paramName);
    });
  }
  save.signal_clicked().connect([state = _state, closeDialog, name, &value, &comment] {
    const std::string n = name->get_text();
    const std::string v = paramFieldText(value);
    // A refused name or value leaves the dialog open with everything typed still in place.
    if (!state->acceptForSave(n, v)) return;
    // All three fields are read before closing, because the captured widgets belong to the card
    // and may not exist once the dialog is closed.
    const std::string c = paramFieldText(comment);
    closeDialog();  // the answer is not waited for
    engine::detachKeepingAlive(state->saveParam(n, v, c), state);
  });
}

// Works from the state alone, without the page, so a deletion can be confirmed and finished after
// the page was left.
void SystemSettingsPage::confirmDelete(std::shared_ptr<SystemSettingsState> state, const std::string& name) {
  // The lambda captures nothing on purpose: `ask` ends when this function returns, while the
  // coroutine is still waiting for the answer. Captures would go with it, but parameters taken by
  // value live in the coroutine's frame.
  auto ask = [](std::shared_ptr<SystemSettingsState> state, std::string name) -> Task<void> {
    const bool confirmed =
        co_await confirmDialog("确认删除", "确定要删除参数 \"" + name + "\" 吗？", "确认", /*destructive=*/true);
    // Any answer other than the confirmation ends the task without a request to the state.
    if (confirmed) co_await state->deleteParam(name);
  };
  engine::detachKeepingAlive(ask(state, name), state);
}

// The factory runs for each opening, so every page gets a new state with an empty search and its
// own load. The page is a managed widget, to be owned by the container it is placed in.
void registerSystemSettingsScreen() {
  AdminScreens::registerScreen("SystemSettingsPage", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<SystemSettingsPage>(std::make_shared<SystemSettingsState>(systemSettingsAppDeps()));
  });
}

}  // namespace vokra
