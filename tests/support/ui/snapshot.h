#pragma once
// Pictures of windows for UI tests: saved under build/tests/ so that a person can look at them.

#include <string>

namespace Gtk {
class Widget;
}

namespace vokra::test {

// Renders the widget (usually a window) into "<build>/tests/<name>" as PNG; returns the path.
std::string saveSnapshot(Gtk::Widget& widget, const std::string& name);
// The RGB colour of one pixel of the widget as drawn, 0xRRGGBB.
unsigned pixelAt(Gtk::Widget& widget, int x, int y);
// The share (0..1) of pixels whose colour differs by more than anti-aliasing does between the two
// widgets as drawn now; 1 when their sizes differ.
double differingPixelShare(Gtk::Widget& a, Gtk::Widget& b);
// The same between a widget drawn now and a drawing saved by `saveSnapshot`.
double differingPixelShare(Gtk::Widget& widget, const std::string& savedPath);
// The bytes of a real PNG of `w` × `h` pixels all of one colour (0xRRGGBBAA), as a server would send.
std::string solidPng(int w, int h, unsigned rgba);

}  // namespace vokra::test
