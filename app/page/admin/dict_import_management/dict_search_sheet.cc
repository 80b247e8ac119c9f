/*
 * Shows a bottom sheet that runs name searches through a shared search object and hands the picked
 * id to the caller. The content is built first, with a results area that one closure redraws from
 * the search's current phase; then the sheet is opened and a first search with an empty keyword
 * starts. Searches run as separate tasks, and their results reach the screen through the listener
 * on the search object. The coroutine stays suspended until the sheet closes, then tells the
 * search so and drops the listener.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/admin/dict_import_management/dict_search_sheet.h"

#include <gtkmm.h>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/bottom_sheet.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Used twice: as the sheet's maximum height and, less the handle block, as the content's requested
// height. With a host 800 pixels high the content asks for 560 - 20 = 540, which leaves 20 for the
// handle.
constexpr double kSheetHeightShare = 0.7;
constexpr int kSheetHandleBlock = 20;

// Starts the search without waiting for it. The completion callback holds the shared pointer, so
// the search object outlives a task that is still running when the sheet closes; an exception that
// escapes the task is reported there.
void runSearch(const std::shared_ptr<SystemDictSearch>& search, std::string keyword) {
  engine::startTask(search->search(std::move(keyword)), [search](std::exception_ptr e) {
    if (e) engine::reportUncaughtError(e);
  });
}

Gtk::Label& centredNote(const std::string& text, const std::string& css, const std::string& name) {
  auto& label = cssLabel(text, css, name);
  label.set_halign(Gtk::ALIGN_CENTER);
  label.set_margin_top(32);
  return label;
}

}  // namespace

Task<void> showDictSearchSheet(std::shared_ptr<SystemDictSearch> search, std::function<void(const std::string&)> choose) {
  const auto palette = currentPalette();
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  content->set_name("e2e_dict_search_sheet_content");
  content->set_margin_start(16);
  content->set_margin_end(16);
  content->set_margin_bottom(16);
  // The sheet stands at 70 % of the host's height, whatever its contents.
  if (auto* host = DialogHost::current(); host && host->get_allocated_height() > 1)
    content->set_size_request(-1, static_cast<int>(host->get_allocated_height() * kSheetHeightShare) - kSheetHandleBlock);

  auto& title = cssLabel("搜索系统词书", fontSizeCss(17) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";",
                         "e2e_dict_search_title");
  title.set_halign(Gtk::ALIGN_START);
  content->pack_start(title, Gtk::PACK_SHRINK);

  auto* field = Gtk::make_managed<Gtk::Entry>();
  field->set_name("e2e_dict_search_field");
  field->set_placeholder_text("输入系统词库名称进行查询...");
  field->set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  field->set_input_purpose(Gtk::INPUT_PURPOSE_FREE_FORM);
  field->signal_activate().connect([search, field] { runSearch(search, field->get_text()); });
  content->pack_start(*field, Gtk::PACK_SHRINK);

  auto* area = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  area->set_name("e2e_dict_search_results");
  content->pack_start(*area, true, true);

  // The buttons and the listener are made before the sheet exists, so they share this slot, which
  // is filled after opening. It holds a weak pointer so that widgets inside the sheet do not keep
  // the sheet alive.
  auto opened = std::make_shared<std::weak_ptr<BottomSheet>>();
  // Redraws the results area from nothing for the current phase. The captures are copies because
  // the closure also runs from the listener; `area` is a raw pointer, so a call is valid only
  // while the content exists.
  auto refill = [=] {
    clearChildren(*area);
    switch (search->phase()) {
      case SystemDictSearch::Phase::loading: {
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->set_name("e2e_dict_search_loading");
        spinner->set_size_request(28, 28);
        spinner->set_margin_top(32);
        spinner->start();
        area->pack_start(*spinner, Gtk::PACK_SHRINK);
        break;
      }
      case SystemDictSearch::Phase::failed:
        area->pack_start(centredNote("搜索失败, 请检查网络", "color: " + cssColor(Color(0xFFF44336)) + ";",
                                     "e2e_dict_search_failed"),
                         Gtk::PACK_SHRINK);
        break;
      case SystemDictSearch::Phase::empty:
        area->pack_start(centredNote("未能找到符合条件的系统词书", "color: " + cssColor(palette.textSecondary) + ";",
                                     "e2e_dict_search_empty"),
                         Gtk::PACK_SHRINK);
        break;
      case SystemDictSearch::Phase::results: {
        const auto& entries = search->entries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
          const auto& entry = entries[i];
          const std::string n = std::to_string(i);
          if (i > 0) area->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
          auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
          row->set_name("e2e_dict_search_row_" + n);
          row->set_margin_top(8);
          row->set_margin_bottom(8);
          row->pack_start(tintedIcon("accessories-dictionary-symbolic", 22, palette.primary), Gtk::PACK_SHRINK);
          auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
          auto& name = cssLabel(entry.shownName(), "font-weight: bold; color: " + cssColor(palette.textPrimary) + ";",
                                "e2e_dict_search_name_" + n);
          name.set_halign(Gtk::ALIGN_START);
          auto& id = cssLabel("ID: " + entry.id, fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";",
                              "e2e_dict_search_id_" + n);
          id.set_halign(Gtk::ALIGN_START);
          texts->pack_start(name, Gtk::PACK_SHRINK);
          texts->pack_start(id, Gtk::PACK_SHRINK);
          row->pack_start(*texts, true, true);
          auto* pick = Gtk::make_managed<Gtk::Button>("选择");
          pick->set_name("e2e_dict_search_pick_" + n);
          pick->set_valign(Gtk::ALIGN_CENTER);
          // The id is copied into the handler, so a click does not depend on the entry list, which
          // another search may have replaced by then.
          pick->signal_clicked().connect([opened, choose, id = entry.id] {
            choose(id);
            // After the click is over: closing takes this button along.
            runBeforeNextFrame([opened] {
              if (auto sheet = opened->lock()) sheet->close();
            });
          });
          row->pack_end(*pick, Gtk::PACK_SHRINK);
          area->pack_start(*row, Gtk::PACK_SHRINK);
        }
        break;
      }
    }
    area->show_all();
  };
  content->show_all();
  refill();
  // The check keeps a late search result from drawing into widgets that went away with the sheet.
  // It also skips notifications that arrive before `opened` is filled.
  auto sub = search->listen([opened, refill] {
    if (auto sheet = opened->lock(); sheet && sheet->isOpen()) refill();
  });

  // Opening can yield no sheet. The search is told the sheet is gone on that path too, and nothing
  // is awaited.
  auto sheet = BottomSheet::open(*content, {.name = "e2e_dict_search_sheet", .maxHeightFraction = kSheetHeightShare});
  if (!sheet) {
    search->sheetGone();
    co_return;
  }
  *opened = sheet;
  // The whole panel on the page's background, so that no band of the sheet's own colour shows beside
  // the content's margins.
  if (auto* panel = sheet->panel())
    setWidgetCss(*panel, std::string("background-color: ") + (palette.isDark ? "#121212" : "#F8F9FA") +
                             "; border-radius: 20px 20px 0 0; box-shadow: 0 -4px 18px rgba(0,0,0,0.16);");
  // Runs after `opened` is filled, since the listener ignores changes until then.
  runSearch(search, "");
  // The local `sheet` and `sub` live in the suspended coroutine, so the listener stays connected
  // for as long as the sheet is open.
  co_await sheet->closed();
  search->sheetGone();
  sub.reset();
}

}  // namespace vokra
