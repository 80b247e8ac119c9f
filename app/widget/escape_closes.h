#pragma once
// Escape closes the dialog or sheet on top of a window. Each layer a dialog or sheet lays over the
// window joins while it is shown, with what Escape does to it; the window's Escape goes to the
// topmost shown layer before a page's own key handling, and a layer that does nothing on Escape (a
// progress dialog) still keeps the key from the page under it.

#include <functional>
#include <string>
#include <vector>

namespace Gtk {
class Widget;
}

namespace vokra {

// `layer` joins until it is destroyed; while it is hidden it is passed over.
void escapeClosesLayer(Gtk::Widget& layer, std::function<void()> onEscape);
// Sees to it that the window of `widget` (now, or once it is put in one) hands Escape to the layers
// first. The dialog host's window is hooked when it is installed, before any page hooks its own keys.
void hookEscapeOf(Gtk::Widget& widget);
// The widget names of the layers shown now, lowest first.
std::vector<std::string> shownEscapeLayers();

// What lies over the pages of the dialog host now, lowest first, each with whether Escape reaches it:
// the kit's dialogs and sheets, any other layer a screen put on the host, and windows shown over the
// host's own (menus, dialog windows).
struct HostLayer {
  std::string name;
  bool answersEscape = false;
};
std::vector<HostLayer> layersOverPages();

}  // namespace vokra
