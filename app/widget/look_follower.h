#pragma once
// Views that read the theme's colours and the text sizes when they build follow a live change of style or
// text size by building again, as a new start would. The follower runs the view's rebuild once the holder
// has told every listener, before the next frame, and only when the look differs from the one last built
// for; it is dropped with its owner.

#include <gtkmm.h>

#include <functional>

#include "app/model/font_scale.h"
#include "app/theme/dark_mode.h"
#include "app/widget/before_next_frame.h"
#include "engine/observable.h"

namespace vokra {

class LookFollower {
 public:
  // The look in force when the follower is made counts as built for.
  explicit LookFollower(std::function<void()> rebuild, DarkMode& holder = DarkMode::instance());
  // For a view that may be out of sight (a tab behind another): while it is not mapped it builds again
  // when next mapped, ahead of that frame, leaving the frame of the change to the views in sight.
  LookFollower(Gtk::Widget& view, std::function<void()> rebuild, DarkMode& holder = DarkMode::instance());
  ~LookFollower();
  LookFollower(const LookFollower&) = delete;
  LookFollower& operator=(const LookFollower&) = delete;

 private:
  void check();

  DarkMode& _holder;
  Gtk::Widget* _view = nullptr;
  sigc::connection _mapped;
  std::function<void()> _rebuild;
  AppThemeStyle _style;
  AppFontScale _scale;
  CoalescedRun _run;
  engine::Subscription _sub;
};

// The place a scrolled window shows, carried over to the one built to replace it: it is set once the new
// content is tall enough to show it.
class ScrollPlace {
 public:
  explicit ScrollPlace(Gtk::ScrolledWindow* before);
  void restoreOn(Gtk::ScrolledWindow& after) const;

 private:
  double _vertical = 0;
};

// A screen-wide style sheet written from the palette in force (and the text sizes it reads), loaded at once
// and again on every change of style or text size, so that every widget with its classes restyles in place.
class ThemedStyleSheet {
 public:
  ThemedStyleSheet(std::function<std::string(const AppThemeConfig&)> write, int priority,
                   DarkMode& holder = DarkMode::instance());
  ~ThemedStyleSheet();
  ThemedStyleSheet(const ThemedStyleSheet&) = delete;
  ThemedStyleSheet& operator=(const ThemedStyleSheet&) = delete;

  // Loads the sheet for the look in force now (a no-op when it is loaded already).
  void refresh();

 private:
  DarkMode& _holder;
  std::function<std::string(const AppThemeConfig&)> _write;
  Glib::RefPtr<Gtk::CssProvider> _provider;
  Glib::RefPtr<Gdk::Screen> _screen;
  std::string _loaded;
  engine::Subscription _sub;
};

}  // namespace vokra
