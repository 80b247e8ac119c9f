/*
 * Shows the database's tables on the left and the rows of the chosen one on the right. The
 * constructor builds both panes and starts loadTables(); activating a table's row runs
 * showTable(), which reads it and hands the result to fill(). Both reads are tasks that check a
 * lifetime token after waiting, before they touch the page. The status line reports the table
 * count, the rows shown or a failed read.
 */
#include "app/page/me/db_viewer_page.h"

#include "app/db/db.h"
#include "app/router/app_router.h"
#include "app/theme/theme_css.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/router/router_view.h"

namespace vokra {

DbViewerPage::DbViewerPage(std::shared_ptr<DbTableBrowser> browser)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _browser(std::move(browser)) {
  set_name("e2e_db_viewer_page");
  const Color green(kAppBarColor);
  // Both ends of the gradient are the same green, which gives a flat bar.
  auto* bar = Gtk::make_managed<GradientBar>(
      "数据库查看器", [green] { return GradientBar::Look{.gradient = {green, green}}; }, nullptr,
      Gtk::make_managed<PageBackButton>(Color(0xFFFFFFFF), 20), std::vector<Gtk::Widget*>{}, nullptr, 18);
  bar->set_name("e2e_db_viewer_bar");
  setWidgetCss(bar->title(), "color: #ffffff;");
  pack_start(*bar, false, false);

  auto* body = Gtk::make_managed<Gtk::Paned>(Gtk::ORIENTATION_HORIZONTAL);
  auto* tablesScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  tablesScroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  tablesScroll->set_size_request(200, -1);
  _tables.set_name("e2e_db_viewer_tables");
  tablesScroll->add(_tables);
  // The table list neither grows with the window nor shrinks below its minimum width; extra space
  // goes to the rows.
  body->pack1(*tablesScroll, false, false);

  auto* right = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  _status.set_name("e2e_db_viewer_status");
  _status.set_xalign(0);
  _status.set_margin_start(8);
  _status.set_margin_top(4);
  right->pack_start(_status, false, false);
  auto* rowsScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  _rows.set_name("e2e_db_viewer_rows");
  _rows.set_grid_lines(Gtk::TREE_VIEW_GRID_LINES_BOTH);
  rowsScroll->add(_rows);
  right->pack_start(*rowsScroll, true, true);
  body->pack2(*right, true, false);
  pack_start(*body, true, true);

  _tables.signal_row_activated().connect([this](Gtk::ListBoxRow* row) {
    // The widget name carries the table name behind a 13-character prefix: "e2e_db_table_words"
    // gives "words". loadTables() must use the same prefix.
    if (row) showTable(row->get_name().substr(std::string("e2e_db_table_").size()));
  });
  _tables.set_activate_on_single_click(true);
  show_all();
  loadTables();
}

// The coroutine receives everything as parameters, because captures of the temporary lambda would
// not survive its first wait. The shared browser stays alive through the read even if the page
// goes away.
void DbViewerPage::loadTables() {
  auto alive = _lifetime.token();
  engine::startTask(
      [](DbViewerPage* self, engine::Lifetime::Token alive, std::shared_ptr<DbTableBrowser> browser) -> Task<void> {
        const auto names = co_await browser->tableNames();
        if (!alive) co_return;
        for (const auto& name : names) {
          auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
          row->set_name("e2e_db_table_" + name);
          auto* label = Gtk::make_managed<Gtk::Label>(name);
          label->set_xalign(0);
          label->set_margin_start(10);
          label->set_margin_top(6);
          label->set_margin_bottom(6);
          row->add(*label);
          self->_tables.append(*row);
        }
        // These rows are added after the constructor's show_all(), so they need to be shown
        // separately.
        self->_tables.show_all();
        self->_status.set_text(std::to_string(names.size()) + " 张表");
      }(this, alive, _browser),
      [this, alive](std::exception_ptr e) {
        if (e && alive) _status.set_text("读取失败");
      });
}

void DbViewerPage::showTable(const std::string& table) {
  auto alive = _lifetime.token();
  engine::startTask(
      [](DbViewerPage* self, engine::Lifetime::Token alive, std::shared_ptr<DbTableBrowser> browser,
         std::string table) -> Task<void> {
        const auto rows = co_await browser->readTable(table);
        if (!alive) co_return;
        // Set before fill(), which prints it in the status line, and only after a successful read.
        // A failed read changes just the status text, so the earlier rows stay visible.
        self->_shown = table;
        self->fill(rows);
      }(this, alive, _browser, table),
      [this, alive](std::exception_ptr e) {
        if (e && alive) _status.set_text("读取失败");
      });
}

// Rebuilds the view from nothing, since each table has its own columns. Every value is stored as
// text, and each row must hold at least as many cells as there are columns.
void DbViewerPage::fill(const DbTableRows& data) {
  // The old columns have to go first: the new ones are appended and then looked up by index i,
  // which matches only if the view starts empty.
  for (auto* column : _rows.get_columns()) _rows.remove_column(*column);
  const int n = static_cast<int>(data.columns.size());
  std::vector<GType> types(n, G_TYPE_STRING);
  GtkListStore* store = gtk_list_store_newv(n, types.data());
  for (const auto& row : data.rows) {
    GtkTreeIter iter;
    gtk_list_store_append(store, &iter);
    for (int i = 0; i < n; ++i) gtk_list_store_set(store, &iter, i, row[i].c_str(), -1);
  }
  gtk_tree_view_set_model(_rows.gobj(), GTK_TREE_MODEL(store));
  // The view holds its own reference to the model, so dropping this one leaves the view as the
  // owner.
  g_object_unref(store);
  for (int i = 0; i < n; ++i) {
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    g_object_set(cell, "ellipsize", PANGO_ELLIPSIZE_END, "width-chars", 12, nullptr);
    // A header's underscore would be taken for a mnemonic mark.
    std::string title;
    // Doubling makes "user_id" into "user__id", which the header displays as "user_id".
    for (char ch : data.columns[i]) title += ch == '_' ? std::string("__") : std::string(1, ch);
    gtk_tree_view_insert_column_with_attributes(_rows.gobj(), -1, title.c_str(), cell, "text", i, nullptr);
    gtk_tree_view_column_set_resizable(gtk_tree_view_get_column(_rows.gobj(), i), TRUE);
  }
  _status.set_text(_shown + " · 前 " + std::to_string(data.rows.size()) + " 行");
}

// The builder makes a new browser over the shared database for each page it creates.
void DbViewerPage::push(AppRouter& router) {
  router.pushPage("数据库查看器", ScreenBuilder([](const RoutePage&) -> Gtk::Widget* {
                    return Gtk::make_managed<DbViewerPage>(std::make_shared<DbTableBrowser>(MyDatabase::instance()));
                  }));
}

}  // namespace vokra
