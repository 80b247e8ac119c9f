#pragma once
// What a widget paints, read from its own drawing (no window around it): for tests of colours and shapes
// that a person sees but no property tells.

namespace Gtk {
class Widget;
}

namespace vokra::test {

// The number of pixels the widget paints nearly opaque (alpha at least 200) in a colour within
// `tolerance` of `rgb` (0xRRGGBB) in every channel.
int inkPixelsNear(Gtk::Widget& widget, unsigned rgb, int tolerance = 40);
// The alpha (0..255) the widget paints at (x, y) of its own allocation.
int inkAlphaAt(Gtk::Widget& widget, int x, int y);

}  // namespace vokra::test
