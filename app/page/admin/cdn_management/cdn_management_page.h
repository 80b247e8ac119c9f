#pragma once
// "CDN缓存管理": the tabs "文件刷新" and "目录刷新" under the app bar's title, each over an editor of
// addresses with its banner and hint, and the action bar "保存配置" / "提交刷新", which act on both
// editors whichever tab shows. A spinner stands in for the editors until the stored lists are loaded; the editors are built while
// they load.

#include <gtkmm/box.h>

#include <memory>

#include "app/state/admin/cdn_management_state.h"

namespace Gtk {
class TextView;
class Label;
}  // namespace Gtk

namespace vokra {

class SegmentedTabs;
class TabbedPages;

class CdnManagementPage : public Gtk::Box {
 public:
  // Starts the load.
  explicit CdnManagementPage(std::shared_ptr<CdnManagementState> state);
  ~CdnManagementPage() override;

  CdnManagementState& state() { return *_state; }

 private:
  struct Editor {
    Gtk::TextView* view = nullptr;
    Gtk::Label* hint = nullptr;
  };
  void update();
  void buildContent();
  Gtk::Widget& buildUrlEditor(bool files, Editor& editor);
  Gtk::Widget& buildActionButtons();
  void run(Task<void> task);

  std::shared_ptr<CdnManagementState> _state;
  SegmentedTabs* _tabs = nullptr;
  Gtk::Box* _body = nullptr;
  Gtk::Widget* _spinner = nullptr;
  Gtk::Box* _content = nullptr;  // the tab pages and the action bar, built while the lists load
  TabbedPages* _pages = nullptr;
  Editor _file, _dir;
  engine::Subscription _sub;
};

// The console's card "CDN管理".
void registerCdnManagementScreen();

}  // namespace vokra
