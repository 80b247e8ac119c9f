#pragma once
// The view of the router's page stack: each page's screen, the page transition between the top
// pages, and a back button while there is a page to go back to.
//
// Screens are found by location in the screen registry, where each screen's module puts its
// builder; a location without one shows a plain page with its name. A builder that throws (an
// extra value of a type its screen cannot take) and a page the router resolved as an error show the
// error page installed at start-up (the plain page without one).

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace Gtk {
class Widget;
}

namespace vokra {

class AppRouter;
class PageNavigator;
struct RoutePage;

using ScreenBuilder = std::function<Gtk::Widget*(const RoutePage& page)>;  // a managed widget
// The page for `uri` and why it could not be shown, whose back arrow goes through `navigator`: a
// managed widget.
using ErrorPageBuilder =
    std::function<Gtk::Widget*(const std::string& uri, const std::string& reason, PageNavigator* navigator)>;

class ScreenRegistry {
 public:
  // Replaces the builder of `location`; an empty builder removes it.
  static void registerScreen(std::string_view location, ScreenBuilder builder);
  static const ScreenBuilder* find(std::string_view location);
  // Replaces the error page's builder; an empty one removes it.
  static void installErrorPage(ErrorPageBuilder builder);
};

class RouterView : public Gtk::Overlay {
 public:
  explicit RouterView(AppRouter& router);
  ~RouterView() override;

  // Builds every page of the stack again, for screens registered after the view was made.
  void rebuildPages();
  // The screens of the stack's pages, bottom first (those under the top are kept, hidden).
  int pageCount() const;
  Gtk::Widget* topPage() const;
  // Whether a page transition is running.
  bool transitionRunning() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> _impl;
};

}  // namespace vokra
