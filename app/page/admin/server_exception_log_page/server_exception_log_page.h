#pragma once
// "服务端异常日志": the app server's latest exception records as cards under a count header, each with
// an eye button that opens the whole record in a dialog; the app bar's refresh reloads (disabled while
// a load runs). The cards themselves take no taps.

#include <gtkmm/box.h>

#include <memory>

#include "app/state/admin/server_exception_log_state.h"

namespace Gtk {
class Button;
}

namespace vokra {

class ServerExceptionLogPage : public Gtk::Box {
 public:
  // Starts the first load.
  explicit ServerExceptionLogPage(std::shared_ptr<ServerExceptionLogState> state);
  ~ServerExceptionLogPage() override;

  ServerExceptionLogState& state() { return *_state; }

 private:
  void load();
  void update();
  Gtk::Widget& buildCard(const SysErrorVo& record, size_t index);
  Gtk::Widget& buildList();
  Gtk::Widget& buildEmpty();

  std::shared_ptr<ServerExceptionLogState> _state;
  Gtk::Button* _refresh = nullptr;
  Gtk::Box* _body = nullptr;
  engine::Subscription _sub;
};

// The detail dialog of one record, 90 % of the window wide and 80 % high; its close button, a tap
// outside and Escape close it. Completes once it has closed.
Task<void> showSysErrorDetail(SysErrorVo record);

// The console's card "服务端异常日志".
void registerServerExceptionLogScreen();

}  // namespace vokra
