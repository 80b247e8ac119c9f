/*
 * Builds the dictionary edit page and keeps it in step with its EditDictionaryState. The widgets
 * write each edit into the state through its setters, and the state's listener calls update(),
 * which repaints the two bar buttons, the group drop-down and the hall chips. The name field and
 * the two switches read the state once, while they are built, and from then on only write to it.
 * Loading and saving run as detached tasks that hold the state, not the page, while leaving goes
 * through the close callback, from "取消" or from the state's own close request.
 */
#include "app/widget/wheel_passes.h"
#include "app/page/admin/dictionary_management/edit_dictionary_page.h"

#include <gtkmm.h>

#include "app/page/admin/dictionary_management/word_management_tab.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/chip_row.h"
#include "app/widget/admin/segmented_tabs.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kEditGreen{0xFF4CAF50};
constexpr Color kEditWhite{0xFFFFFFFF};
// Row 0 of the drop-down, both before and after the groups arrive; it shifts each offered group
// down by one row.
constexpr const char* kNoGroupEntry = "不加入选书分组";

// The bar's title with an edit icon before it.
void putIconBeforeTitle(GradientBar& bar) {
  // A widget has only one parent in GTK, so the title must leave the toolbar before it is packed
  // into the new row. If its parent is not a Gtk::Box, the bar stays as it was, without the icon.
  Gtk::Label& title = bar.title();
  auto* toolbar = dynamic_cast<Gtk::Box*>(title.get_parent());
  if (!toolbar) return;
  toolbar->remove(title);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_name("e2e_edit_dict_title");
  row->pack_start(tintedIcon("document-edit-symbolic", 20, kEditWhite), Gtk::PACK_SHRINK);
  row->pack_start(title, Gtk::PACK_SHRINK);
  toolbar->set_center_widget(*row);
  row->show_all();
}

// Returns a managed card that holds just its heading; the caller packs the rows below it. The
// palette's colours are written into the CSS text here, so a later change of theme does not reach
// a card already built.
Gtk::Box& settingsCard(const std::string& heading, const std::string& name, const AppThemeConfig& palette) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name(name);
  setWidgetCss(*card, std::string("background-color: ") + (palette.isDark ? "rgba(255,255,255,0.08)" : "#ffffff") +
                          "; border-radius: 12px; box-shadow: 0 1px 4px rgba(0,0,0,0.12); padding: 16px;");
  auto& title = cssLabel(heading, fontSizeCss(16) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";");
  title.set_halign(Gtk::ALIGN_START);
  card->pack_start(title, Gtk::PACK_SHRINK);
  return *card;
}

// halign puts the label at the start of its slot and xalign puts the text at the start of the
// label, which shows when the label is wider than its text.
Gtk::Label& startLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& label = cssLabel(text, css, name);
  label.set_halign(Gtk::ALIGN_START);
  label.set_xalign(0);
  return label;
}

}  // namespace

EditDictionaryPage::EditDictionaryPage(std::shared_ptr<EditDictionaryState> state, std::function<void()> close)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _close(std::move(close)) {
  set_name("e2e_edit_dict_page");
  _cancel = Gtk::make_managed<Gtk::Button>("取消");
  _cancel->set_name("e2e_edit_dict_cancel");
  _cancel->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*_cancel, "background-image: none; border: none; box-shadow: none; padding: 6px 12px;");
  if (auto* child = _cancel->get_child()) setWidgetCss(*child, fontSizeCss(15) + " color: #ffffff;");
  _cancel->signal_clicked().connect([this] {
    if (_close) _close();
  });

  _save = Gtk::make_managed<Gtk::Button>();
  _save->set_name("e2e_edit_dict_save");
  _save->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*_save, "background-image: none; background-color: rgba(255,255,255,0.25); border: none; "
                       "box-shadow: none; border-radius: 8px; padding: 6px 16px; margin-left: 4px;");
  auto* saveContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  _saveLabel = &cssLabel("保存", fontSizeCss(15) + " font-weight: 700; color: #ffffff;", "e2e_edit_dict_save_label");
  _saving = Gtk::make_managed<Gtk::Spinner>();
  _saving->set_name("e2e_edit_dict_saving");
  _saving->set_size_request(16, 16);
  // Keeps the page's show_all() from revealing the ring; update() alone decides when it is
  // visible.
  _saving->set_no_show_all(true);
  setWidgetCss(*_saving, "color: #ffffff;");
  saveContent->pack_start(*_saveLabel, Gtk::PACK_SHRINK);
  saveContent->pack_start(*_saving, Gtk::PACK_SHRINK);
  _save->add(*saveContent);
  _save->signal_clicked().connect([this] { run(_state->saveChanges()); });

  auto* tabs = Gtk::make_managed<SegmentedTabs>(
      "e2e_edit_dict_tabs",
      std::vector<SegmentedTab>{{"词典设置", "emblem-system-symbolic"}, {"单词管理", "view-list-symbolic"}},
      SegmentedTabs::Look::onAppBar);
  auto* bar = Gtk::make_managed<AppAppBar>("编辑词典", std::vector<Gtk::Widget*>{_cancel, _save}, nullptr, tabs);
  putIconBeforeTitle(*bar);

  auto* pages = Gtk::make_managed<TabbedPages>(*tabs, "e2e_edit_dict_pages");
  // Added in the same order as the tabs above: settings first, words second.
  pages->addPage(buildSettingsTab());
  pages->addPage(buildWordManagementTab(_state->dict()));

  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = pages}), true, true);
  show_all();
  // From here the order matters. update() uses _groups, _halls and _hallChips, so the settings tab
  // has to be built before it can run. Listening starts before the load does, so that changes made
  // by the load reach the page, and the direct update() paints the state as it is now.
  _state->onCloseRequest([this] {
    if (_close) _close();
  });
  _sub = _state->listen([this] { update(); });
  update();
  run(_state->syncAndLoadOptions());
}

EditDictionaryPage::~EditDictionaryPage() {
  // The callback captures this page, and the state can outlive it because others share it and
  // running tasks hold it. Without the reset, a save that ends late would call into a destroyed
  // page.
  _state->onCloseRequest({});
  _state->pageGone();
}

// Hands the task a share of the state, so a load or save still under way when the page closes
// keeps the object it works on.
void EditDictionaryPage::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

Gtk::Widget& EditDictionaryPage::buildSettingsTab() {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(16);
  column->pack_start(buildNameCard(), Gtk::PACK_SHRINK);
  column->pack_start(buildSettingsCard(), Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_edit_dict_settings");
  // With no horizontal scrolling the cards take the width of the page, and only the height can
  // overflow.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*column);
  return *scroll;
}

Gtk::Widget& EditDictionaryPage::buildNameCard() {
  const auto palette = currentPalette();
  auto& card = settingsCard("词典名称", "e2e_edit_dict_name_card", palette);
  auto* name = Gtk::make_managed<Gtk::Entry>();
  name->set_name("e2e_edit_dict_name");
  name->set_placeholder_text("请输入词典名称");
  // Set before the handler is connected, so filling the field does not count as an edit.
  name->set_text(_state->name());
  name->signal_changed().connect([this, name] { _state->setName(name->get_text()); });
  card.pack_start(*name, Gtk::PACK_SHRINK);
  return card;
}

// Builds a row whose switch and subtitle share one value: subtitle() gives the text for the
// initial `on` and again after each flip. For "ready", switching off calls setIsReady(false) and
// then shows "词典正在编辑中".
Gtk::Widget& EditDictionaryPage::switchRow(const std::string& key, const std::string& title, bool on,
                                           std::function<void(bool)> set, std::function<std::string(bool)> subtitle) {
  const auto palette = currentPalette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_name("e2e_edit_dict_row_" + key);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->pack_start(startLabel(title, fontSizeCss(15) + " color: " + cssColor(palette.textPrimary) + ";",
                               "e2e_edit_dict_title_" + key),
                    Gtk::PACK_SHRINK);
  auto& sub = startLabel(subtitle(on), fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";",
                         "e2e_edit_dict_subtitle_" + key);
  texts->pack_start(sub, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* sw = Gtk::make_managed<Gtk::Switch>();
  sw->set_name("e2e_edit_dict_switch_" + key);
  sw->set_valign(Gtk::ALIGN_CENTER);
  sw->set_active(on);
  // Connected after set_active(), so the initial value is not written back through set(). The
  // signal carries no value, hence the reads from the switch. The label is captured by reference,
  // which relies on it staying in the same row as the switch.
  sw->property_active().signal_changed().connect([sw, &sub, set = std::move(set), subtitle = std::move(subtitle)] {
    set(sw->get_active());
    sub.set_text(subtitle(sw->get_active()));
  });
  row->pack_end(*sw, Gtk::PACK_SHRINK);
  return *row;
}

Gtk::Widget& EditDictionaryPage::buildSettingsCard() {
  const auto palette = currentPalette();
  auto& card = settingsCard("词典设置", "e2e_edit_dict_settings_card", palette);
  card.pack_start(switchRow(
                      "ready", "词典就绪", _state->isReady(), [this](bool on) { _state->setIsReady(on); },
                      [](bool on) { return std::string(on ? "用户可以选择此词典" : "词典正在编辑中"); }),
                  Gtk::PACK_SHRINK);
  card.pack_start(switchRow(
                      "visible", "词典可见", _state->visible(), [this](bool on) { _state->setVisible(on); },
                      [](bool on) { return std::string(on ? "用户可以看到此词典" : "词典对用户隐藏"); }),
                  Gtk::PACK_SHRINK);
  card.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  card.pack_start(startLabel("分类归属", fontSizeCss(15) + " font-weight: 600; color: " + cssColor(palette.textPrimary) + ";"),
                  Gtk::PACK_SHRINK);

  auto* field = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  field->pack_start(startLabel("选书页面分组", fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";",
                               "e2e_edit_dict_group_label"),
                    Gtk::PACK_SHRINK);
  _groups = Gtk::make_managed<Gtk::ComboBoxText>();
  _groups->set_name("e2e_edit_dict_group");
  // A GTK combo box takes a turn of the wheel as a new selection, so scrolling this tab with the
  // pointer over it could change the group unnoticed.
  wheelScrollsPage(*_groups);
  _groups->append(kNoGroupEntry);
  _groups->set_active(0);
  // Row 0 means no group and row n means offered[n - 1], so row 3 selects (*offered)[2]. Row -1,
  // when nothing is active, and rows beyond the offered list leave the state alone.
  _groups->signal_changed().connect([this] {
    // updateGroups() fires this signal as well. Without the guard, showing row 0 for a selected
    // group that is not on offer would clear the id the state still keeps.
    if (_fillingGroups) return;
    const int row = _groups->get_active_row_number();
    const auto& offered = _state->offeredGroups();
    if (row <= 0 || !offered || row > static_cast<int>(offered->size())) {
      if (row == 0) _state->selectGroup(std::nullopt);
      return;
    }
    _state->selectGroup((*offered)[static_cast<size_t>(row - 1)].id);
  });
  field->pack_start(*_groups, Gtk::PACK_SHRINK);
  card.pack_start(*field, Gtk::PACK_SHRINK);

  card.pack_start(startLabel("关联游戏大厅 (受影响的分组会自动加入)",
                             fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";", "e2e_edit_dict_halls_title"),
                  Gtk::PACK_SHRINK);
  _halls = Gtk::make_managed<Gtk::Stack>();
  _halls->set_name("e2e_edit_dict_halls_area");
  // Lets the area take the height of the child on show instead of the tallest one, so the spinner
  // does not reserve the room of the chips.
  _halls->set_vhomogeneous(false);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_name("e2e_edit_dict_halls_loading");
  spinner->set_size_request(24, 24);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->start();
  _halls->add(*spinner, "spinner");
  _hallChips = Gtk::make_managed<ChipRow>("e2e_edit_dict_halls");
  _hallChips->onTap([this](const std::string& id) { _state->toggleHall(id); });
  _halls->add(*_hallChips, "chips");
  card.pack_start(*_halls, Gtk::PACK_SHRINK);
  return card;
}

// Fills the entries once, on the first update that finds the groups, and afterwards only moves the
// selection. The signal handler turns rows into ids by position, so the offered list must keep its
// order once it has been shown.
void EditDictionaryPage::updateGroups() {
  const auto& offered = _state->offeredGroups();
  _fillingGroups = true;
  if (offered && !_groupsFilled) {
    _groupsFilled = true;
    _groups->remove_all();
    _groups->append(kNoGroupEntry);
    for (const auto& g : *offered) _groups->append(g.name);
  }
  // The selected group when it is on offer, else the first entry; the state keeps its id either way.
  int row = 0;
  // With offered ids a, b, c and b shown, i is 1 and the row becomes 2. Without offered groups or
  // a shown id the row stays 0.
  if (const auto shown = _state->shownGroupId(); shown && offered) {
    for (size_t i = 0; i < offered->size(); ++i)
      if ((*offered)[i].id == *shown) row = static_cast<int>(i) + 1;
  }
  // remove_all() leaves no active row (-1), so after a fill the row is set again even when it is
  // 0. On other updates an unchanged row is left alone.
  if (_groups->get_active_row_number() != row) _groups->set_active(row);
  _fillingGroups = false;
}

// Puts the halls of all groups into one flat run of chips, in group order. A hall listed under two
// groups gets two chips with the same key. Groups that have arrived but hold no halls give an
// empty row, not the spinner.
void EditDictionaryPage::updateHalls() {
  const auto& groups = _state->hallGroups();
  if (!groups) {
    _halls->set_visible_child("spinner");
    return;
  }
  const auto& selected = _state->selectedHallIds();
  std::vector<AdminChip> chips;
  for (const auto& group : *groups) {
    for (const auto& hall : group.gameHalls) {
      AdminChip chip;
      chip.key = hall.id;
      chip.label = hall.hallName;
      chip.selected = std::find(selected.begin(), selected.end(), hall.id) != selected.end();
      chip.accent = kEditGreen;
      chips.push_back(std::move(chip));
    }
  }
  _hallChips->setChips(std::move(chips));
  // GTK 3 widgets start hidden, and these chips come after the page's own show_all(). A Gtk::Stack
  // also switches by name only to a child that is visible, so this precedes the switch.
  _hallChips->show_all();
  _halls->set_visible_child("chips");
}

// Runs on each notification from the state, so it has to be repeatable. While saving, both buttons
// are off, which rules out a second save or a cancel by click, and the ring takes the label's
// place inside "保存".
void EditDictionaryPage::update() {
  const bool saving = _state->saving();
  _cancel->set_sensitive(!saving);
  _save->set_sensitive(!saving);
  _saveLabel->set_visible(!saving);
  _saving->set_visible(saving);
  if (saving) {
    _saving->start();
  } else {
    _saving->stop();
  }
  updateGroups();
  updateHalls();
}

}  // namespace vokra
