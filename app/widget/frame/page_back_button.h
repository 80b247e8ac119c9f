#pragma once
// A back arrow shown only when there is a page to go back to. It follows the router's page stack
// while it exists, so it appears after a push without its page being rebuilt.

#include <gtkmm.h>

#include "app/state/frame/page_navigator.h"
#include "app/theme/app_theme.h"

namespace vokra {

class PageBackButton : public Gtk::Button {
 public:
  // Screens pass 20 (one passes 19) as the arrow's size.
  PageBackButton(Color color, double size, PageNavigator* navigator = PageNavigator::current());

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void update();

  Color _color;
  double _size;
  PageNavigator* _navigator;
  engine::Subscription _subscription;
};

}  // namespace vokra
