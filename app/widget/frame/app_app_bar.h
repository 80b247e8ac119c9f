#pragma once
// Gradient app bars. `GradientBar` paints a top-left to bottom-right gradient (and an optional
// shadow below) behind a centred bold white title with a leading control and actions; `AppAppBar` is
// the one of the administration, import and AI pages, in the holder's palette with a soft shadow.

#include <gtkmm.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/theme/app_theme.h"
#include "app/theme/dark_mode.h"
#include "app/widget/frame/frame_paint.h"
#include "engine/observable.h"

namespace vokra {

class GradientBar : public Gtk::Box {
 public:
  static constexpr int kToolbarHeight = 56;

  struct Look {
    std::array<Color, 2> gradient;
    std::optional<BoxShadow> shadow;
  };

  // `look` is asked again whenever `holder` (when given) changes.
  GradientBar(const std::string& title, std::function<Look()> look, DarkMode* holder, Gtk::Widget* leading,
              std::vector<Gtk::Widget*> actions, Gtk::Widget* bottom, double titleSize);

  Gtk::Label& title() { return _title; }
  const Look& look() const { return _look; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void styleTitle();

  std::function<Look()> _lookSource;
  Look _look;
  double _titleSize;
  frame::BoxShadowCache _shadow;  // the bar redraws with every change of its title or actions
  Gtk::Box _toolbar{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Box _actions{Gtk::ORIENTATION_HORIZONTAL};
  Gtk::Label _title;
  engine::Subscription _holderSubscription;
};

class AppAppBar : public GradientBar {
 public:
  // Without a leading control the bar shows a back arrow when there is a page to go back to.
  AppAppBar(const std::string& title, std::vector<Gtk::Widget*> actions = {}, Gtk::Widget* leading = nullptr,
            Gtk::Widget* bottom = nullptr, DarkMode& holder = DarkMode::instance());
};

}  // namespace vokra
