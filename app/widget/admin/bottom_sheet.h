#pragma once
// The modal bottom sheet of the administration screens: the dialog frame's slide-up entry with a
// panel rounded at the top, a drag handle and the owner's content, which scrolls once it is taller
// than its share of the window. A tap outside, Escape or a drag of the handle downwards closes it.
// `showActionSheet` is the list form: the sheet closes before the caller acts on the chosen entry.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glibmm/refptr.h>
#include <sigc++/connection.h>

#include "app/util/completion.h"
#include "engine/async/task.h"

namespace Gtk {
class Widget;
class Box;
class Overlay;
class ScrolledWindow;
class GestureDrag;
}  // namespace Gtk

namespace vokra {

class GeneralDialog;

struct BottomSheetOptions {
  std::string name = "e2e_bottom_sheet";  // the panel's widget name; the barrier is "<name>_barrier"
  double maxHeightFraction = 0.9;         // of the window's height
  int maxWidth = 720;                     // centred on wider windows
  bool dismissible = true;                // by a tap outside, Escape or the handle
};

class BottomSheet : public std::enable_shared_from_this<BottomSheet> {
 public:
  // Opens `content` (a managed widget) over `host`, the dialog host when none is given. An open sheet
  // keeps itself; the handle is for closing it and waiting. Null, with the content destroyed, when there
  // is no host.
  static std::shared_ptr<BottomSheet> open(Gtk::Widget& content, BottomSheetOptions options = {},
                                           Gtk::Overlay* host = nullptr);
  ~BottomSheet();

  void close();
  bool isOpen() const;
  // Completes once the sheet has closed, however it closed.
  Task<bool> closed() const { return _closed.wait(); }
  void onClosed(std::function<void()> fn);

  Gtk::Box* panel() const { return _panel; }

 private:
  BottomSheet() = default;
  void fitToHost();
  void dragEnded(double dy);
  void finish();

  BottomSheetOptions _options;
  Gtk::Overlay* _host = nullptr;
  std::shared_ptr<GeneralDialog> _dialog;
  Gtk::Box* _panel = nullptr;
  Gtk::ScrolledWindow* _scroll = nullptr;
  Completion<bool> _closed;
  sigc::connection _hostResize;
  Glib::RefPtr<Gtk::GestureDrag> _handleDrag;
  std::shared_ptr<BottomSheet> _self;  // an open sheet keeps itself
};

struct SheetAction {
  std::string key;  // the answer; the entry is the button "<sheet name>_<key>"
  std::string label;
  std::string icon;  // a GTK icon name
  bool destructive = false;
};

// The chosen entry's key; none when the sheet is dismissed. The sheet is closed before this returns.
Task<std::optional<std::string>> showActionSheet(std::vector<SheetAction> actions, std::string title = {},
                                                 std::string name = "e2e_action_sheet");

}  // namespace vokra
