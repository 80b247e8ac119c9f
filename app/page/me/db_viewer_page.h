#pragma once
// "数据库查看器": the administrator's read-only view of the app's database, the tables on the left and
// the first rows of the chosen one in a table on the right, under a green app bar.

#include <gtkmm.h>

#include <memory>
#include <string>

#include "app/state/me/db_table_browser.h"
#include "engine/lifetime.h"

namespace vokra {

class AppRouter;

class DbViewerPage : public Gtk::Box {
 public:
  static constexpr std::uint32_t kAppBarColor = 0xFF18BA7C;

  explicit DbViewerPage(std::shared_ptr<DbTableBrowser> browser);

  // Shows `table` (one of the listed names) in the table view.
  void showTable(const std::string& table);
  Gtk::TreeView& rowsView() { return _rows; }
  // The name of the table shown, empty before the first choice.
  const std::string& shownTable() const { return _shown; }

  static void push(AppRouter& router);

 private:
  void loadTables();
  void fill(const DbTableRows& rows);

  std::shared_ptr<DbTableBrowser> _browser;
  Gtk::ListBox _tables;
  Gtk::TreeView _rows;
  Gtk::Label _status;
  std::string _shown;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
