#include "app/widget/router/router_view.h"

#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/theme/page_transition.h"
#include "app/util/logger.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/page_back_button.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

std::map<std::string, ScreenBuilder, std::less<>>& registry() {
  static std::map<std::string, ScreenBuilder, std::less<>> builders;
  return builders;
}

ErrorPageBuilder& installedErrorPage() {
  static ErrorPageBuilder builder;
  return builder;
}

// None without an installed builder.
Gtk::Widget* buildErrorPage(const std::string& uri, const std::string& reason, PageNavigator* navigator) {
  const auto& builder = installedErrorPage();
  return builder ? builder(uri, reason, navigator) : nullptr;
}

// Lays every page over the whole area, each shifted sideways by its own fraction of the width, and
// clips them to it. Children are drawn in stacking order, the top page last.
class PageLayer : public Gtk::Container {
 public:
  PageLayer() {
    set_has_window(false);
    set_redraw_on_allocate(false);
  }
  // gtkmm takes this object apart before GTK destroys the container, which then lists no pages, so
  // they are never destroyed. They are let go here and kept alive (work they posted still holds them;
  // the process ends with its window), so that none points at a freed parent.
  ~PageLayer() override {
    for (const auto& c : std::vector(_children)) {
      c.widget->reference();
      c.widget->unparent();
    }
  }

  void setOffset(Gtk::Widget& page, double fraction) {
    for (auto& c : _children)
      if (c.widget == &page && c.offset != fraction) {
        c.offset = fraction;
        queue_allocate();
      }
  }

 protected:
  GType child_type_vfunc() const override { return Gtk::Widget::get_type(); }

  void on_add(Gtk::Widget* widget) override {
    _children.push_back({widget, 0.0});
    widget->set_parent(*this);
  }

  void on_remove(Gtk::Widget* widget) override {
    const auto it =
        std::find_if(_children.begin(), _children.end(), [&](const Child& c) { return c.widget == widget; });
    if (it == _children.end()) return;
    _children.erase(it);
    const bool visible = widget->get_visible();
    widget->unparent();
    if (visible) queue_resize();
  }

  void forall_vfunc(gboolean, GtkCallback callback, gpointer data) override {
    const auto children = _children;  // a callback may remove its child
    for (const auto& c : children) callback(c.widget->gobj(), data);
  }

  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    measure(minimum, natural, [](const Gtk::Widget& w, int& mi, int& na) { w.get_preferred_width(mi, na); });
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    measure(minimum, natural, [](const Gtk::Widget& w, int& mi, int& na) { w.get_preferred_height(mi, na); });
  }

  void on_size_allocate(Gtk::Allocation& area) override {
    set_allocation(area);
    for (const auto& c : _children) {
      if (!c.widget->get_visible()) continue;
      Gtk::Allocation a(area.get_x() + static_cast<int>(std::lround(c.offset * area.get_width())), area.get_y(),
                        area.get_width(), area.get_height());
      c.widget->size_allocate(a);
    }
  }

  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->rectangle(0, 0, get_allocated_width(), get_allocated_height());
    cr->clip();
    return Gtk::Container::on_draw(cr);
  }

 private:
  struct Child {
    Gtk::Widget* widget;
    double offset;
  };

  template <class Measure>
  void measure(int& minimum, int& natural, Measure m) const {
    minimum = natural = 0;
    for (const auto& c : _children) {
      if (!c.widget->get_visible()) continue;
      int mi = 0, na = 0;
      m(*c.widget, mi, na);
      minimum = std::max(minimum, mi);
      natural = std::max(natural, na);
    }
  }

  std::vector<Child> _children;
};

// A location with no screen yet: its path under an app bar that can go back.
Gtk::Widget* buildPlaceholderPage(const RoutePage& page, PageNavigator* navigator) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->pack_start(*Gtk::make_managed<AppAppBar>(
                      "", std::vector<Gtk::Widget*>{}, Gtk::make_managed<PageBackButton>(Color(0xFFFFFFFF), 20, navigator)),
                  false, false);
  auto* label = Gtk::make_managed<Gtk::Label>(page.path);
  label->set_name("e2e_route_placeholder");
  label->set_valign(Gtk::ALIGN_CENTER);
  box->pack_start(*label, true, true);
  box->show_all();
  return box;
}

}  // namespace

void ScreenRegistry::registerScreen(std::string_view location, ScreenBuilder builder) {
  if (builder)
    registry()[std::string(location)] = std::move(builder);
  else if (auto it = registry().find(location); it != registry().end())
    registry().erase(it);
}

const ScreenBuilder* ScreenRegistry::find(std::string_view location) {
  const auto it = registry().find(location);
  return it == registry().end() ? nullptr : &it->second;
}

void ScreenRegistry::installErrorPage(ErrorPageBuilder builder) { installedErrorPage() = std::move(builder); }

struct RouterView::Impl {
  struct Page {
    std::uint64_t key;
    Gtk::Widget* widget;
  };
  // One running transition: `moving` enters (push) or leaves (pop) over `under`.
  struct Transition {
    Gtk::Widget* moving = nullptr;
    Gtk::Widget* under = nullptr;
    bool pop = false;
    gint64 startUs = 0;
    std::vector<Gtk::Widget*> dropAfter;  // pages removed from the stack, destroyed at the end
  };

  RouterView& view;
  AppRouter& router;
  // The back arrows of the placeholder and error pages. Screens outlive the view (see PageLayer) and
  // their arrows still follow the router, so each screen keeps a share of it.
  std::shared_ptr<RouterPageNavigator> navigator;
  PageLayer layer;
  std::vector<Page> pages;  // mirrors the router's stack
  std::optional<Transition> running;
  guint tickId = 0;
  engine::Subscription subscription;
  // A page being built may change the route at once (a screen that finds no learner replaces itself
  // with the login). The view is then between two states: such changes wait, in order, until the pages
  // are in place, so that no transition holds a page that the build is about to drop.
  bool building = false;
  std::vector<RouteChange> deferred;

  Impl(RouterView& v, AppRouter& r) : view(v), router(r), navigator(std::make_shared<RouterPageNavigator>(r)) {}

  Gtk::Widget* build(const RoutePage& page) {
    Gtk::Widget* screen = nullptr;
    if (page.isError()) {
      screen = buildErrorPage(page.uri, page.error, navigator.get());
    } else if (const auto* builder = page.builder.has_value() ? std::any_cast<ScreenBuilder>(&page.builder)
                                                               : ScreenRegistry::find(page.path)) {
      try {
        screen = (*builder)(page);
      } catch (...) {
        const std::string why = engine::describeError(std::current_exception());
        appLogger().w("[Router] 页面构建失败 " + page.uri + ": " + why);
        screen = buildErrorPage(page.uri, why, navigator.get());
      }
    }
    if (!screen) screen = buildPlaceholderPage(page, navigator.get());
    g_object_set_data_full(G_OBJECT(screen->gobj()), "vokra-page-navigator", new std::shared_ptr<RouterPageNavigator>(navigator),
                           [](gpointer kept) { delete static_cast<std::shared_ptr<RouterPageNavigator>*>(kept); });
    layer.add(*screen);
    screen->show();
    return screen;
  }

  Gtk::Widget* widgetOf(std::uint64_t key) const {
    for (const auto& p : pages)
      if (p.key == key) return p.widget;
    return nullptr;
  }

  // Screens are managed widgets; destroying one removes it from the layer and deletes it.
  static void drop(Gtk::Widget* w) { gtk_widget_destroy(w->gobj()); }

  void apply(Gtk::Widget& page, PageTransitionFrame frame) {
    layer.setOffset(page, frame.offsetFraction);
    page.set_opacity(frame.opacity);
  }

  void finish() {
    if (tickId) {
      view.remove_tick_callback(tickId);
      tickId = 0;
    }
    if (!running) return;
    Transition t = std::move(*running);
    running.reset();
    for (auto* w : t.dropAfter) drop(w);
    settle();
  }

  // Only the top page shows, in place.
  void settle() {
    for (size_t i = 0; i < pages.size(); ++i) {
      Gtk::Widget& w = *pages[i].widget;
      apply(w, {});
      w.set_visible(i + 1 == pages.size());
    }
  }

  bool step() {
    if (!running) return false;
    const double t = std::clamp(
        (g_get_monotonic_time() - running->startUs) / 1000.0 / SnappyPageTransitionsBuilder::kDuration.count(), 0.0,
        1.0);
    if (running->pop) {
      apply(*running->moving, SnappyPageTransitionsBuilder::frame(1 - t, false, 0, false));
      if (running->under) apply(*running->under, SnappyPageTransitionsBuilder::frame(1, true, 1 - t, false));
    } else {
      apply(*running->moving, SnappyPageTransitionsBuilder::frame(t, true, 0, true));
      if (running->under) apply(*running->under, SnappyPageTransitionsBuilder::frame(1, true, t, true));
    }
    if (t >= 1) finish();
    return running.has_value();
  }

  // Runs `work`, which builds pages, and then the route changes that arrived meanwhile.
  template <class Work>
  void whileBuilding(Work work) {
    if (building) return work();
    building = true;
    struct Done {
      bool& flag;
      ~Done() { flag = false; }
    } done{building};
    work();
    while (!deferred.empty()) {
      const RouteChange change = std::move(deferred.front());
      deferred.erase(deferred.begin());
      applyChange(change);
    }
  }

  void onChange(const RouteChange& change) {
    if (building) {
      deferred.push_back(change);
      return;
    }
    whileBuilding([&] { applyChange(change); });
  }

  void applyChange(const RouteChange& change) {
    finish();
    // The stack as it is now: a later change may already have moved on from the one being applied.
    const std::vector<RoutePage> stack = router.stack();
    std::vector<Page> next;
    for (const auto& page : stack) {
      Gtk::Widget* w = widgetOf(page.key);
      next.push_back({page.key, w ? w : build(page)});
    }
    // Every page that left the stack goes, the one the change names first (the one that slides away).
    std::vector<Gtk::Widget*> removed;
    for (const auto& gone : change.removed)
      if (auto* w = widgetOf(gone.key)) removed.push_back(w);
    for (const auto& p : pages)
      if (std::none_of(next.begin(), next.end(), [&](const Page& n) { return n.key == p.key; }) &&
          std::find(removed.begin(), removed.end(), p.widget) == removed.end())
        removed.push_back(p.widget);
    pages = std::move(next);
    if (pages.empty()) {
      for (auto* w : removed) drop(w);
      return;
    }

    const bool pop = change.kind == RouteChangeKind::pop;
    Transition t;
    t.pop = pop;
    t.dropAfter = removed;
    if (pop) {
      t.moving = removed.empty() ? nullptr : removed.front();
      t.under = pages.back().widget;
    } else {
      t.moving = pages.back().widget;
      t.under = change.kind == RouteChangeKind::push ? (pages.size() > 1 ? pages[pages.size() - 2].widget : nullptr)
                                                     : (removed.empty() ? nullptr : removed.front());
    }
    const RoutePage& animated = pop && !change.removed.empty() ? change.removed.front() : router.top();
    const bool instant = !t.moving || (animated.route && animated.route->withoutTransition) ||
                         !Gtk::Settings::get_default()->property_gtk_enable_animations().get_value();
    if (t.under) t.under->show();
    // The layer draws in stack order (every new page is added last), so the moving page is on top.
    running = std::move(t);
    if (instant) {
      finish();
      return;
    }
    running->startUs = g_get_monotonic_time();
    step();
    tickId = view.add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
      const bool more = step();
      if (!more) tickId = 0;
      return more;
    });
  }
};

RouterView::RouterView(AppRouter& router) : _impl(std::make_unique<Impl>(*this, router)) {
  set_name("e2e_router_view");
  add(_impl->layer);
  _impl->layer.show();
  _impl->subscription = router.listen([this](const RouteChange& c) { _impl->onChange(c); });
  _impl->whileBuilding([this] {
    for (const auto& page : std::vector<RoutePage>(_impl->router.stack()))
      _impl->pages.push_back({page.key, _impl->build(page)});
    _impl->settle();
  });
}

RouterView::~RouterView() {
  _impl->subscription.reset();
  if (_impl->tickId && gobj()) remove_tick_callback(_impl->tickId);
}

void RouterView::rebuildPages() {
  _impl->whileBuilding([this] {
    _impl->finish();
    const std::vector<RoutePage> stack = _impl->router.stack();
    for (auto& page : _impl->pages) {
      Gtk::Widget* old = page.widget;
      for (const auto& route : stack)
        if (route.key == page.key) page.widget = _impl->build(route);
      if (page.widget != old) Impl::drop(old);
    }
    _impl->settle();
  });
}

int RouterView::pageCount() const { return static_cast<int>(_impl->pages.size()); }
Gtk::Widget* RouterView::topPage() const { return _impl->pages.empty() ? nullptr : _impl->pages.back().widget; }
bool RouterView::transitionRunning() const { return _impl->running.has_value(); }

}  // namespace vokra
