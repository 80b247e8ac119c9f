/*
 * Builds the sheet in which the learner pairs Excel columns with word fields, and keeps the
 * choices in a state object until they are applied. show() creates one shared view, build() lays
 * out its widgets, and the content widget then owns the view for as long as it exists. A click on
 * a field or an option changes the state first and then asks for a rebuild before the next frame,
 * so the rows are drawn from the state and hold no choices themselves. Signal handlers reach the
 * view through weak pointers and do nothing once it is gone.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/word_list/column_mapping_sheet.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kMappingRequiredRed{0xFFE54D3Bu};
// Top-to-bottom order of the rows. rebuildFields() walks this array, so a field missing here gets
// no row in the sheet.
constexpr MappingField kMappingFields[] = {MappingField::spell, MappingField::meaning, MappingField::partOfSpeech,
                                           MappingField::unit};

// Must already be owned by a shared_ptr when build() runs: the handlers take weak_from_this(),
// which is empty for an unowned object and would leave the clicks without effect.
struct MappingSheetView : std::enable_shared_from_this<MappingSheetView> {
  ColumnMappingSheetState state;
  std::function<void(ExcelColumnMapping)> onApply;
  // Weak because the content shown in the sheet owns this view; a strong pointer here would let
  // the view hold on to the sheet that shows it.
  std::weak_ptr<BottomSheet> sheet;
  // Read once when the view is made, so rows rebuilt later keep the same colours even if the theme
  // changes while the sheet is open.
  AppThemeConfig palette = currentPalette();
  // Both pointers are null until build() sets them. The widgets are managed, so their containers
  // own them and nothing here may delete them.
  Gtk::Box* fields = nullptr;
  Gtk::Button* apply = nullptr;

  MappingSheetView(std::vector<ExcelColumnOption> options, ExcelColumnMapping initial)
      : state(std::move(options), initial) {}

  Gtk::Widget& build() {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    box->set_name("e2e_mapping_sheet_content");
    box->set_margin_start(20);
    box->set_margin_end(20);
    box->set_margin_bottom(20);
    box->pack_start(cssLabel("调整列对应关系",
                             "color: " + cssOf(palette.textPrimary) + "; font-size: 18px; font-weight: bold;"),
                    Gtk::PACK_SHRINK);
    box->pack_start(cssLabel("选择每一列代表的内容，预览会立即更新",
                             "color: " + cssOf(palette.textSecondary) + "; font-size: 13px;"),
                    Gtk::PACK_SHRINK);
    fields = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    box->pack_start(*fields, Gtk::PACK_SHRINK);

    auto* headerRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto* headerTexts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto& headerTitle = cssLabel("跳过第一行表头", "color: " + cssOf(palette.textPrimary) + "; font-size: 14px;");
    headerTitle.set_halign(Gtk::ALIGN_START);
    auto& headerHint = cssLabel("表格首行是列名时开启", "color: " + cssOf(palette.textMuted) + "; font-size: 12px;");
    headerHint.set_halign(Gtk::ALIGN_START);
    headerTexts->pack_start(headerTitle, Gtk::PACK_SHRINK);
    headerTexts->pack_start(headerHint, Gtk::PACK_SHRINK);
    headerRow->pack_start(*headerTexts, true, true);
    auto* skip = Gtk::make_managed<Gtk::Switch>();
    skip->set_name("e2e_mapping_skip_header");
    skip->set_valign(Gtk::ALIGN_CENTER);
    // Set before the handler is connected, so showing the initial value does not come back as a
    // change.
    skip->set_active(state.skipHeader());
    std::weak_ptr<MappingSheetView> weak = weak_from_this();
    skip->property_active().signal_changed().connect([weak, skip] {
      if (auto self = weak.lock()) self->state.setSkipHeader(skip->get_active());
    });
    headerRow->pack_start(*skip, Gtk::PACK_SHRINK);
    box->pack_start(*headerRow, Gtk::PACK_SHRINK);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    auto* cancel = Gtk::make_managed<Gtk::Button>("取消");
    cancel->set_name("e2e_mapping_cancel");
    setWidgetCss(*cancel, "background-image: none; background-color: " + cssOf(palette.subtleBg) +
                              "; color: " + cssOf(palette.textPrimary) + "; border-radius: 10px; padding: 10px;");
    cancel->signal_clicked().connect([weak] {
      // Closing without touching onApply is what discards the edits: they exist just in this
      // view's state.
      if (auto self = weak.lock())
        if (auto s = self->sheet.lock()) s->close();
    });
    apply = Gtk::make_managed<Gtk::Button>("应用");
    apply->set_name("e2e_mapping_apply");
    setWidgetCss(*apply, "background-image: none; background-color: " + cssOf(palette.primary) +
                             "; color: #FFFFFF; border-radius: 10px; padding: 10px;");
    apply->signal_clicked().connect([weak] {
      auto self = weak.lock();
      // Checked again although the button can be insensitive: its sensitivity is refreshed in
      // rebuildFields(), which runs after the click that changed the state, so for a moment it can
      // lag behind.
      if (!self || !self->state.canApply()) return;
      // Mapping and handler are taken before close(), which may release the content that owns the
      // view; `self` keeps the view alive until the lambda ends. The handler comes last, so
      // whatever it opens does not compete with this sheet.
      const ExcelColumnMapping mapping = self->state.result();
      auto handler = self->onApply;
      if (auto s = self->sheet.lock()) s->close();
      if (handler) handler(mapping);
    });
    // "应用" twice as wide as "取消".
    auto* cancelSlot = Gtk::make_managed<Gtk::Box>();
    cancelSlot->pack_start(*cancel, true, true);
    auto* applySlot = Gtk::make_managed<Gtk::Box>();
    applySlot->pack_start(*apply, true, true);
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    // Three equal columns with two gaps of 10, the last two spanned by the apply slot. At a width
    // of 320 a column is (320 - 20) / 3 = 100, so cancel gets 100 and apply 100 + 10 + 100 = 210.
    grid->set_column_homogeneous(true);
    grid->set_column_spacing(10);
    grid->attach(*cancelSlot, 0, 0, 1, 1);
    grid->attach(*applySlot, 1, 0, 2, 1);
    buttons->pack_start(*grid, true, true);
    box->pack_start(*buttons, Gtk::PACK_SHRINK);
    // Comes after both `fields` and `apply` are set, since rebuildFields() uses the two without a
    // check.
    rebuildFields();
    return *box;
  }

  // One line of an open list. An empty `column` stands for leaving the field unassigned, and
  // `current` adds the tick.
  Gtk::Button& optionEntry(MappingField field, std::optional<int> column, const std::string& label, bool current) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_relief(Gtk::RELIEF_NONE);
    // The name ends in the column index or in "none": column 2 gives "_2", no column gives
    // "_none".
    b->set_name(std::string("e2e_mapping_option_") + ColumnMappingSheetState::keyOf(field) + "_" +
                (column ? std::to_string(*column) : std::string("none")));
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    auto& text = cssLabel(label, "color: " + cssOf(palette.textPrimary) + "; font-size: 14px;");
    text.set_halign(Gtk::ALIGN_START);
    text.set_ellipsize(Pango::ELLIPSIZE_END);
    row->pack_start(text, true, true);
    if (current) row->pack_end(cssLabel("✓", "color: " + cssOf(palette.primary) + "; font-weight: bold;"), Gtk::PACK_SHRINK);
    b->add(*row);
    std::weak_ptr<MappingSheetView> weak = weak_from_this();
    b->signal_clicked().connect([weak, field, column] {
      if (auto self = weak.lock()) {
        // Changes the state alone; ticks, value text and the apply button follow when the rebuild
        // runs.
        self->state.assign(field, column);
        self->scheduleRebuild();
      }
    });
    return *b;
  }

  Gtk::Widget& fieldRow(MappingField field) {
    auto* block = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_name(std::string("e2e_mapping_field_") + ColumnMappingSheetState::keyOf(field));
    setWidgetCss(*b, "background-image: none; background-color: " + cssOf(palette.subtleBg) +
                         "; border-radius: 10px; padding: 10px 12px;");
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    row->pack_start(cssLabel(ColumnMappingSheetState::titleOf(field),
                             "color: " + cssOf(palette.textPrimary) + "; font-size: 14px; font-weight: bold;"),
                    Gtk::PACK_SHRINK);
    if (field == MappingField::spell)
      row->pack_start(cssLabel(" *", "color: " + cssOf(kMappingRequiredRed) + "; font-weight: bold;"), Gtk::PACK_SHRINK);
    // An optional test, so column 0 counts as assigned. It picks the colour; the text itself comes
    // from valueText().
    const bool assigned = state.column(field).has_value();
    auto& value = cssLabel(state.valueText(field),
                           "color: " + cssOf(assigned ? palette.textPrimary : palette.textMuted) + "; font-size: 14px;",
                           std::string("e2e_mapping_value_") + ColumnMappingSheetState::keyOf(field));
    value.set_halign(Gtk::ALIGN_END);
    value.set_ellipsize(Pango::ELLIPSIZE_END);
    row->pack_start(value, true, true);
    // The state holds a single expanded field, so this is true for at most one row per rebuild.
    const bool open = state.expandedField() == field;
    row->pack_start(cssLabel(open ? "▲" : "▼", "color: " + cssOf(palette.textMuted) + "; font-size: 11px;"),
                    Gtk::PACK_SHRINK);
    b->add(*row);
    std::weak_ptr<MappingSheetView> weak = weak_from_this();
    b->signal_clicked().connect([weak, field] {
      if (auto self = weak.lock()) {
        self->state.toggle(field);
        self->scheduleRebuild();
      }
    });
    block->pack_start(*b, Gtk::PACK_SHRINK);
    if (open) {
      auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
      scroll->set_name(std::string("e2e_mapping_list_") + ColumnMappingSheetState::keyOf(field));
      scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
      // The list takes its natural height up to the maximum and scrolls beyond it: 150 of content
      // stays 150 tall, 300 is cut to 240.
      scroll->set_propagate_natural_height(true);
      scroll->set_max_content_height(ColumnMappingSheet::kMaxListHeight);
      auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
      const auto current = state.column(field);
      // The spelling field is given no "unassigned" entry, so a column chosen for it can be
      // swapped here but not cleared. For the other fields the entry is ticked when the optional
      // is empty.
      if (field != MappingField::spell) list->pack_start(optionEntry(field, std::nullopt, ColumnMappingSheetState::kUnassigned, !current), Gtk::PACK_SHRINK);
      // An empty `current` equals no index, so no column is ticked then; with current = 2 the
      // option whose index is 2 is.
      for (const auto& option : state.options())
        list->pack_start(optionEntry(field, option.index, option.label(), current == option.index), Gtk::PACK_SHRINK);
      scroll->add(*list);
      block->pack_start(*scroll, Gtk::PACK_SHRINK);
    }
    return *block;
  }

  void rebuildFields() {
    // Destroys the old rows and makes new ones, so no pointer to a row or option may be kept
    // across this call.
    clearChildren(*fields);
    for (MappingField field : kMappingFields) fields->pack_start(fieldRow(field), Gtk::PACK_SHRINK);
    // New widgets start hidden in GTK 3, so the fresh rows need this to appear.
    fields->show_all();
    apply->set_sensitive(state.canApply());
  }

  // After the click that asked for it: the clicked button is part of what is rebuilt.
  void scheduleRebuild() {
    std::weak_ptr<MappingSheetView> weak = weak_from_this();
    // Two clicks before one frame queue two rebuilds. That costs work but not correctness, since a
    // rebuild reads the state as it is when it runs.
    runBeforeNextFrame([weak] {
      if (auto self = weak.lock(); self && self->fields) self->rebuildFields();
    });
  }
};

}  // namespace

std::shared_ptr<BottomSheet> ColumnMappingSheet::show(std::vector<ExcelColumnOption> options, ExcelColumnMapping initial,
                                                      std::function<void(ExcelColumnMapping)> onApply, Gtk::Overlay* host) {
  auto view = std::make_shared<MappingSheetView>(std::move(options), initial);
  view->onApply = std::move(onApply);
  Gtk::Widget& content = view->build();
  // The view lives as long as the content.
  content.set_data("mapping_sheet_view", new std::shared_ptr<MappingSheetView>(view),
                   [](void* data) { delete static_cast<std::shared_ptr<MappingSheetView>*>(data); });
  auto sheet = BottomSheet::open(content, {.name = "e2e_mapping_sheet", .maxHeightFraction = 0.9}, host);
  // Can be set only now, as the sheet does not exist while build() runs; the handlers lock it at
  // click time, so they see the later value.
  view->sheet = sheet;
  if (!sheet) return nullptr;
  return sheet;
}

}  // namespace vokra
