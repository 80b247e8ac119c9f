#include "app/widget/before_next_frame.h"
#include "app/page/index/index_page.h"

#include <atkmm/object.h>

#include <algorithm>
#include <cmath>

#include "app/api/requests_in_flight.h"
#include "app/page/index/home_tab_pages.h"
#include "app/router/app_router.h"
#include "app/services/audio/asr.h"
#include "app/services/client_error_reporter.h"
#include "app/services/walkman_launcher.h"
#include "app/util/image_blur.h"
#include "app/page/index/nav_stash_widgets.h"
#include "app/widget/bottom_nav/nav_tab_icon.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame_drawn.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

void setSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

// A box shadow's blur radius as the Gaussian's sigma.
NavIconShadow iconShadow(const BoxShadow& s) { return {s.color, s.dx, s.dy, s.blurRadius * 0.57735 + 0.5}; }

}  // namespace

// The indeterminate line: a segment sweeping across the top edge.
class IndexPage::RequestLine : public Gtk::DrawingArea {
 public:
  static constexpr Color kColor{0xCC18BA7C};  // #18BA7C at 80 %
  static constexpr double kCycleMs = 1800;

  RequestLine() {
    set_name("e2e_home_request_line");
    set_size_request(-1, 2);
    set_valign(Gtk::ALIGN_START);
    set_halign(Gtk::ALIGN_FILL);
    set_no_show_all(true);
  }
  void setRunning(bool on) {
    if (on == get_visible()) return;
    set_visible(on);
    if (on && !_tick) {
      _startUs = g_get_monotonic_time();
      _tick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
        queue_draw();
        return true;
      });
    } else if (!on && _tick) {
      remove_tick_callback(_tick);
      _tick = 0;
    }
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width();
    const double t = std::fmod((g_get_monotonic_time() - _startUs) / 1000.0, kCycleMs) / kCycleMs;
    // The segment grows to 40 % of the width while it crosses, entering from the left.
    const double length = w * (0.15 + 0.25 * std::sin(t * M_PI));
    const double x = -length + t * (w + length);
    setSource(cr, kColor);
    cr->rectangle(std::max(0.0, x), 0, std::min(w, x + length) - std::max(0.0, x), get_allocated_height());
    cr->fill();
    return true;
  }

 private:
  guint _tick = 0;
  gint64 _startUs = 0;
};

// The bottom bar: its paint (transparent over the study tab, else a blurred tinted strip under a
// hairline) and one equal cell per item. A blur alone leaves the rows, tiles and headings that scroll
// under the bar legible behind its icons; a veil of the page's own tone over the blur keeps them out.
struct IndexPage::Bar : public Gtk::EventBox {
  Bar(IndexPage& page) : page(page) {
    set_name("e2e_home_nav_bar");
    set_visible_window(false);
    set_valign(Gtk::ALIGN_END);
    set_size_request(-1, kBarHeight);
    items.set_homogeneous(true);
    add(items);
    longPress = Gtk::GestureLongPress::create(*this);
    longPress->set_propagation_phase(Gtk::PHASE_CAPTURE);
    longPress->signal_pressed().connect([this](double, double) {
      longPress->set_state(Gtk::EVENT_SEQUENCE_CLAIMED);  // the item under the finger gets no tap
      this->page.openStashMenu();
    });
  }

  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (!look.transparent) {
      const int w = get_allocated_width(), h = get_allocated_height();
      paintBackdrop(cr, w, h);
      setSource(cr, (dark ? Color(0xFF101E1A) : Color(0xFFF4F7F8)).withOpacity(kVeil));
      cr->rectangle(0, 0, w, h);
      cr->fill();
      setSource(cr, look.fill);
      cr->rectangle(0, 0, w, h);
      cr->fill();
      setSource(cr, look.topLine);
      cr->rectangle(0, 0, w, look.topLineWidth);
      cr->fill();
    }
    return Gtk::EventBox::on_draw(cr);
  }

  // What the tab pages draw under the bar, blurred.
  void paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, int w, int h) {
    if (w <= 0 || h <= 0 || look.blurSigma <= 0 || !page._stack.get_realized()) return;
    const int scale = get_scale_factor();
    auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w * scale, h * scale);
    cairo_surface_set_device_scale(surface->cobj(), scale, scale);
    {
      auto offscreen = Cairo::Context::create(surface);
      // The bar lives in an overlay layer of its own, whose allocations are relative to that layer.
      int x = 0, y = 0;
      if (!page._stack.translate_coordinates(*this, 0, 0, x, y)) return;
      offscreen->translate(x, y);
      gtk_widget_draw(GTK_WIDGET(page._stack.gobj()), offscreen->cobj());
    }
    surface->flush();
    gaussianBlur32(surface->get_data(), surface->get_width(), surface->get_height(), surface->get_stride(),
                   look.blurSigma * scale);
    surface->mark_dirty();
    cr->set_source(surface, 0, 0);  // the surface's device scale maps it back to the bar's units
    cr->paint();
  }

  static constexpr double kVeil = 0.86;

  IndexPage& page;
  bool dark = false;
  Gtk::Box items{Gtk::ORIENTATION_HORIZONTAL};
  Glib::RefPtr<Gtk::GestureLongPress> longPress;
  NavBarLook look;
};

IndexPageServices IndexPageServices::forApp(AppRouter& router, std::function<bool()> isGuest) {
  return IndexPageServices{
      .prefs = NavBarPrefs::app(),
      .isGuest = std::move(isGuest),
      .liveTabs = LiveTabStates::app(),
      .holder = DarkMode::instance(),
      .requestsInFlight = vokra::requestsInFlight(),
      .push = [&router](const std::string& route) { router.push(route); },
      .openWalkman = [&router] { engine::detach(WalkmanLauncher::open(router)); },
      .releaseMicrophone = [] { engine::detach(Asr::instance().releaseMicrophone()); },
      .setHomeTabLabel = [](std::optional<std::string> label) { setCurrentHomeTabLabel(std::move(label)); },
  };
}

IndexPage::IndexPage(std::optional<IndexPageArgs> args, IndexPageServices services)
    : _args(args), _services(std::move(services)) {
  set_name("e2e_home_page");
  _stack.set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
  // Only the tab in front is measured: a new text size would otherwise measure every tab behind it too.
  _stack.set_homogeneous(false);
  add(_stack);
  _line = Gtk::make_managed<RequestLine>();
  add_overlay(*_line);
  _bar = Gtk::make_managed<Bar>(*this);
  add_overlay(*_bar);

  const auto token = _lifetime.token();
  _state = std::make_unique<IndexPageState>(IndexPageState::Deps{
      .prefs = _services.prefs,
      .isGuest = _services.isGuest,
      .wallpaperDark = HomeTabPages::wallpaperDarkness(),
      .liveTabs = _services.liveTabs,
      .releaseMicrophone = _services.releaseMicrophone,
      .setHomeTabLabel = _services.setHomeTabLabel,
      .pushAfterFrame =
          [this, token](std::string route) {
            runBeforeNextFrame([this, token, route] {
              if (token && get_mapped()) _services.push(route);
            });
          },
      .openShortcut = [this](NavBarShortcut) { _services.openWalkman(); },
  });
  _stateSub = _state->listen([this] { rebuild(); });
  // A change of the surroundings (the theme) restyles the bar and repeats the route argument, which
  // selects a tab only when it asks for another one.
  _holderSub = _services.holder.listen([this] {
    _state->applyRouteArgument(_args ? &*_args : nullptr);
    rebuild();
  });
  _requestSub = _services.requestsInFlight.listen([this](const int& n) { _line->setRunning(n >= 1); });
  _line->setRunning(_services.requestsInFlight.get() >= 1);
  rebuild();
  _stack.show();
  _bar->show_all();
}

IndexPage::~IndexPage() {
  _lifetime.end();
  _stateSub.reset();
  _state.reset();
}

void IndexPage::on_map() {
  Gtk::Overlay::on_map();
  _state->applyRouteArgument(_args ? &*_args : nullptr);
  buildHiddenPagesAfterFrames();
}

Gtk::Widget* IndexPage::pageOf(NavTabKey tab) const {
  const auto it = _pages.find(tab);
  return it == _pages.end() ? nullptr : it->second;
}

bool IndexPage::requestLineShown() const { return _line->get_visible(); }

void IndexPage::openStashMenu() {
  if (Gtk::Overlay* host = DialogHost::current()) {
    engine::detach(StashedNavMenuDialog::show(NavStashContext{
        .host = *host, .prefs = _services.prefs, .holder = _services.holder, .isGuest = _services.isGuest}));
  }
}

void IndexPage::rebuild() {
  const auto tabs = _state->visibleTabs();
  // Pages of tabs that left the bar go; the others keep their state.
  for (auto it = _pages.begin(); it != _pages.end();) {
    if (std::find(tabs.begin(), tabs.end(), NavTabKey(it->first)) == tabs.end()) {
      gtk_widget_destroy(GTK_WIDGET(it->second->gobj()));
      it = _pages.erase(it);
    } else {
      ++it;
    }
  }
  const NavTabKey shown = _state->shownTab();
  Gtk::Widget& front = buildPage(shown);
  front.show();
  _stack.set_visible_child(front);
  // The tabs behind are hidden, not only covered: a new style restyles them when they are shown again.
  for (auto& [tab, page] : _pages)
    if (page != &front) page->hide();
  rebuildBar(shown);
  if (get_mapped()) buildHiddenPagesAfterFrames();
}

Gtk::Widget& IndexPage::buildPage(NavTabKey tab) {
  if (Gtk::Widget* built = pageOf(tab)) return *built;
  Gtk::Widget* page = HomeTabPages::build(tab, {.bottomInset = kBarHeight});
  _stack.add(*page, std::string(tab.key()));  // shown when it comes to the front
  _pages[tab] = page;
  return *page;
}

// The shown tab's page comes with the home's first frame; each other one a frame later once the home
// shows, so that the window shows it before the pages behind are built, and a tab chosen earlier is
// built when chosen.
void IndexPage::buildHiddenPagesAfterFrames() {
  if (_buildingHidden) return;
  _buildingHidden = true;
  engine::detach([](IndexPage* self, engine::Lifetime::Token alive) -> Task<void> {
    while (true) {
      co_await frameDrawn(*self);
      if (!alive) co_return;
      std::optional<NavTabKey> next;
      for (NavTabKey tab : self->_state->visibleTabs())
        if (!self->pageOf(tab)) {
          next = tab;
          break;
        }
      if (!next) break;
      self->buildPage(*next);
    }
    self->_buildingHidden = false;
  }(this, _lifetime.token()));
}

void IndexPage::rebuildBar(NavTabKey shown) {
  const AppThemeConfig palette = AppThemeConfig::of(_services.holder.themeStyle());
  const auto wallpaperDark = _state->barWallpaperDark();
  const NavBarInk ink = navBarInk(palette, wallpaperDark);
  _bar->look = navBarLook(shown == NavTabKey::study, _services.holder.isDarkMode());
  _bar->dark = _services.holder.isDarkMode();
  const auto items = _state->barItems();
  std::vector<std::string> keys;
  for (const NavBarItem& item : items) keys.emplace_back(item.key());
  const auto describe = [](Gtk::Button& button, const NavBarItem& item, bool selected) {
    if (auto accessible = button.get_accessible()) {
      accessible->set_name(std::string(item.label()));
      accessible->set_description(selected ? "已选中" : "");
    }
  };
  const auto shadow = ink.iconShadow ? std::optional(iconShadow(*ink.iconShadow)) : std::nullopt;
  if (_barItemKeys == keys) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      const bool selected = _barButtons[i].tab && *_barButtons[i].tab == shown;
      _barButtons[i].icon->setColor(selected ? ink.selected : ink.unselected);
      _barButtons[i].icon->setShadow(shadow);
      describe(*_barButtons[i].button, items[i], selected);
    }
    _bar->queue_draw();
    return;
  }
  _barItemKeys = std::move(keys);
  _barButtons.clear();
  clearChildren(_bar->items);
  for (const NavBarItem& item : items) {
    const bool selected = item.tab() && *item.tab() == shown;
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_name("e2e_nav_" + std::string(item.key()));
    button->set_tooltip_text(std::string(item.label()));
    // A tab chosen with the pointer takes no focus, and leaves no focus mark behind from keys used
    // before: the mark is for the keyboard's way through the bar.
    button->set_focus_on_click(false);
    button->signal_button_press_event().connect(
        [this](GdkEventButton*) {
          if (auto* window = dynamic_cast<Gtk::Window*>(get_toplevel())) window->set_focus_visible(false);
          return false;
        },
        false);
    setWidgetCss(*button, "background: none; border: none; box-shadow: none; padding: 0; min-height: 0;");
    auto* icon = Gtk::make_managed<NavTabIcon>(std::string(item.iconAsset()), selected ? ink.selected : ink.unselected,
                                               24, shadow);
    button->add(*icon);
    describe(*button, item, selected);
    if (item.tab()) {
      const NavTabKey tab = *item.tab();
      button->signal_clicked().connect([this, tab] { _state->tapTab(tab); });
    } else {
      const NavBarShortcut shortcut = *item.shortcut();
      button->signal_clicked().connect([this, shortcut] { _state->tapShortcut(shortcut); });
    }
    _bar->items.pack_start(*button, true, true);
    _barButtons.push_back({item.tab(), button, icon});
  }
  _bar->items.show_all();
  _bar->queue_draw();
}

void registerIndexPage(AppRouter& router, std::function<bool()> isGuest) {
  ScreenRegistry::registerScreen("/index", [&router, isGuest](const RoutePage& page) -> Gtk::Widget* {
    std::optional<IndexPageArgs> args;
    if (const auto* a = page.extraAs<IndexPageArgs>()) args = *a;
    return Gtk::make_managed<IndexPage>(args, IndexPageServices::forApp(router, isGuest));
  });
}

}  // namespace vokra
