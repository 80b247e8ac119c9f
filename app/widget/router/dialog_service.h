#pragma once
// Opens and closes dialogs over the root view's pages for code that holds no screen of its own
// (celebrations, the loading overlay, the updater). The root view installs itself as the host;
// before that nothing can be shown.

#include <any>

#include "engine/async/task.h"

namespace Gtk {
class Overlay;
class Widget;
}  // namespace Gtk

namespace vokra {

class AppRouter;

class DialogService {
 public:
  // The layer over the pages and the router whose pages it covers; null removes the host.
  static void setHost(Gtk::Overlay* host, AppRouter* router);
  // Whether there is a root view to show dialogs on.
  static bool hasContext();

  // Shows `dialog` (a managed widget) centred over a barrier that a tap does not dismiss, and
  // completes with the value it is closed with: empty when closed by pop, and at once (showing
  // nothing) when there is no host.
  static Task<std::any> showDialog(Gtk::Widget* dialog);
  // Closes the open dialog that is or holds `widget` with `result`; nothing when there is none.
  static void close(Gtk::Widget& widget, std::any result = {});
  // Closes the top dialog; with none open, pops the top page when the router can.
  static void pop();
  static int openDialogCount();
};

}  // namespace vokra
