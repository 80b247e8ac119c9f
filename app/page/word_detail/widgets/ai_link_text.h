#pragma once
// A wrapped text of the AI tab with tappable stretches: one label styled by Pango attributes, the
// links drawn in their colour with a dashed underline and a hand cursor over them. A click (a press
// and release without a drag that selected text) on a link calls `onLink` with its target and text;
// elsewhere it calls `onPlainTap` when there is one and otherwise passes the click on to the parent.

#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/theme/app_theme.h"

namespace vokra {

class AiLinkText : public Gtk::EventBox {
 public:
  struct Link {
    int start = 0, end = 0;  // byte range in the text
    std::string target;
  };
  struct Span {  // a styled range
    int start = 0, end = 0;
    int weight = 0;                  // 0: unchanged
    bool italic = false, strike = false, mono = false;
    std::optional<Color> color, background;
    double sizePx = 0;               // 0: the label's size
  };
  AiLinkText(std::string text, std::vector<Span> spans, std::vector<Link> links, Color linkColor, bool selectable,
             int linkWeight = 600);

  std::function<void(const std::string& target, const std::string& text)> onLink;
  std::function<void()> onPlainTap;

  Gtk::Label& label() { return _label; }
  const std::vector<Link>& links() const { return _links; }
  std::string text() const { return _label.get_text(); }
  // The middle of the first link whose text is `linkText` (or, without such a link, of the first
  // occurrence of that text), in this widget's coordinates; none before layout.
  std::optional<std::pair<int, int>> pointOn(const std::string& linkText);

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;

 private:
  // The link under a point of the label's allocation, or null.
  const Link* linkAt(double x, double y);
  void press(double x, double y);
  // Whether the click was taken (a link or a plain tap with a handler).
  bool release(double x, double y);
  void hover(GdkWindow* window, double x, double y);
  bool drawUnderlines(const Cairo::RefPtr<Cairo::Context>& cr);

  Gtk::Label _label;
  std::vector<Link> _links;
  Color _linkColor;
  std::optional<std::pair<double, double>> _pressedAt;
  bool _hand = false;
};

}  // namespace vokra
