/*
 * Shows the badge wall as a stack of a spinner and a scrolling body, and keeps it in step with a
 * shared BadgeWallState. A change of state runs update(), a change of theme runs restyle(), which
 * ends in update() as well. Tiles are made once per badge code and then refreshed, filtered and
 * reordered in place. Loads and edits run as detached tasks that hold the state themselves, so
 * they can finish after the page has gone; callbacks that come back to the page test a lifetime
 * token first.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/badge/badge_wall_page.h"

#include <algorithm>

#include "app/page/badge/badge_detail_sheet.h"
#include "app/page/badge/badge_wall_grid.h"
#include "app/page/badge/badge_wall_tile.h"
#include "app/router/app_router.h"
#include "app/startup/screen_wiring.h"
#include "app/state/frame/frame_looks.h"
#include "app/theme/app_theme_context.h"
#include "app/theme/theme_css.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"
#include "app/widget/tap_area.h"

namespace vokra {

namespace {

// A pull this far above the top (in scroll steps, a wheel notch being one) reloads the wall.
constexpr double kPullSteps = 1.0;

// Runs a state operation to its end with the state kept alive, whatever becomes of the page.
Task<void> wallOperation(std::shared_ptr<BadgeWallState> state, Task<void> operation) { co_await std::move(operation); }

// Holds both looks of a chip. update() switches between them by adding or removing the
// badge-chip-on class, and the transition eases the change over 200ms.
std::string chipCss(const AppThemeConfig& p) {
  return "label { font-size: 13px; padding: 6px 16px; border-radius: 16px; color: " + cssColor(p.textSecondary) +
         "; background-color: " + cssColor(p.textSecondary.withOpacity(0.10)) +
         "; transition: all 200ms ease-out; } label.badge-chip-on { font-weight: bold; color: white; "
         "background-color: " + cssColor(p.primary) + "; }";
}

}  // namespace

// The order matters: the widgets are built first, then the listeners are set, and restyle() comes
// last because it and the update() it ends in write to the summary, chips, grid and stack.
BadgeWallPage::BadgeWallPage(std::shared_ptr<BadgeWallState> state, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder) {
  set_name("e2e_badge_wall_page");
  _spinner.set_name("e2e_badge_wall_spinner");
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.start();

  auto& body = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  body.set_margin_start(16);
  body.set_margin_end(16);
  body.set_margin_top(14);
  body.set_margin_bottom(24);

  // The summary card on the app bar's gradient.
  _summary = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  _summary->set_name("e2e_badge_wall_summary");
  auto& head = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  auto& pill = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  setWidgetCss(pill, "background-color: rgba(255,255,255,0.18); border-radius: 12px; padding: 3px 10px;");
  pill.pack_start(cssLabel("✨ ", "font-size: 12px; color: white;"), Gtk::PACK_SHRINK);
  pill.pack_start(cssLabel("个人成就殿堂", "font-size: 12px; font-weight: bold; color: white;", "e2e_badge_wall_pill"),
                  Gtk::PACK_SHRINK);
  pill.set_valign(Gtk::ALIGN_CENTER);
  head.pack_start(pill, Gtk::PACK_SHRINK);
  head.pack_end(cssLabel("🎖️", "font-size: 30px;"), Gtk::PACK_SHRINK);
  _summary->pack_start(head, Gtk::PACK_SHRINK);
  auto& figures = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _unlocked = &cssLabel("0", "font-size: 36px; font-weight: 800; color: white;", "e2e_badge_wall_unlocked");
  _total = &cssLabel("/ 0 枚已点亮", "font-size: 15px; font-weight: bold; color: rgba(255,255,255,0.85);",
                     "e2e_badge_wall_total");
  _total->set_valign(Gtk::ALIGN_BASELINE);
  _unlocked->set_valign(Gtk::ALIGN_BASELINE);
  figures.pack_start(*_unlocked, Gtk::PACK_SHRINK);
  figures.pack_start(*_total, Gtk::PACK_SHRINK);
  _summary->pack_start(figures, Gtk::PACK_SHRINK);
  auto& line = cssLabel("坚持背词与自律打卡，点亮属于你的星光图鉴", "font-size: 12px; color: rgba(255,255,255,0.85);");
  line.set_xalign(0);
  line.set_line_wrap(true);
  _summary->pack_start(line, Gtk::PACK_SHRINK);
  _bar = Gtk::make_managed<Gtk::ProgressBar>();
  _bar->set_name("e2e_badge_wall_bar");
  auto barCss = Gtk::CssProvider::create();
  barCss->load_from_data("trough { min-height: 6px; border-radius: 3px; border: none; background-color: "
                         "rgba(255,255,255,0.25); } progress { min-height: 6px; border-radius: 3px; border: none; "
                         "background-color: white; }");
  // A provider added to one style context styles that widget's own nodes, here trough and
  // progress, and leaves other progress bars alone.
  _bar->get_style_context()->add_provider(barCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  _summary->pack_start(*_bar, Gtk::PACK_SHRINK);
  body.pack_start(*_summary, Gtk::PACK_SHRINK);

  // The chips, scrolling sideways.
  auto& chipScroller = *Gtk::make_managed<Gtk::ScrolledWindow>();
  chipScroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  // The scroller takes the chips' own height; with vertical scrolling off it has no other way to
  // show them in full.
  chipScroller.set_propagate_natural_height(true);
  auto& chips = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  chips.set_margin_bottom(4);
  for (const auto& chip : BadgeWallState::chips()) {
    auto& label = *Gtk::make_managed<Gtk::Label>(chip.title);
    // The key is copied into the handler because the loop's `chip` is gone by the time of a tap.
    // The chip's look is not changed here: update() sets it from selectedChip().
    chips.pack_start(tapArea(label, "e2e_badge_chip_" + chip.key, [this, key = chip.key] { _state->selectChip(key); }),
                     Gtk::PACK_SHRINK);
    _chips.emplace_back(chip.key, &label);
  }
  chipScroller.add(chips);
  body.pack_start(chipScroller, Gtk::PACK_SHRINK);

  _grid = Gtk::make_managed<BadgeWallGrid>();
  body.pack_start(*_grid, Gtk::PACK_SHRINK);

  _scroller.set_name("e2e_badge_wall_scroller");
  _scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroller.add(body);
  // Wheels report whole steps and touchpads smooth deltas; onScroll() reads both.
  _scroller.add_events(Gdk::SCROLL_MASK | Gdk::SMOOTH_SCROLL_MASK);
  // The `false` puts onScroll() ahead of the scrolled window's own handler, which could otherwise
  // consume the event first.
  _scroller.signal_scroll_event().connect(sigc::mem_fun(*this, &BadgeWallPage::onScroll), false);

  _stack.add(_spinner, "loading");
  _stack.add(_scroller, "wall");
  auto* bar = Gtk::make_managed<AppAppBar>("荣耀勋章墙", std::vector<Gtk::Widget*>{}, nullptr, nullptr, _holder);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = &_stack}, _holder), true, true);
  // A Gtk::Stack turns only to a child that is itself visible, so the children are shown before
  // update() picks one.
  show_all_children();

  _stateSub = _state->listen([this] { update(); });
  _holderSub = _holder.listen([this] { restyle(); });
  // The first load waits for the first frame, so the page slides in at once.
  _firstFrame = signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        // Runs once; left connected, each later draw would start another load.
        _firstFrame.disconnect();
        // The page may be closed between this draw and the next frame, so the load starts only if
        // the token still holds. The state is captured by itself, not reached through the page.
        runBeforeNextFrame([state = _state, alive = _lifetime.token()] {
          if (alive) engine::detach(wallOperation(state, state->loadBadges()));
        });
        // Lets the drawing go on to the page's contents.
        return false;
      },
      false);
  restyle();
}

// The connections are cut before the widgets they write to are torn down. The sheet is a window of
// its own, so it is closed here rather than left open over a page that has gone.
BadgeWallPage::~BadgeWallPage() {
  _firstFrame.disconnect();
  _stateSub.reset();
  _holderSub.reset();
  if (_sheet) _sheet->close();
}

// Counts tiles hidden by the filter as well, since _tiles keeps them.
int BadgeWallPage::tileBuilds() const {
  int n = 0;
  for (const auto& [code, tile] : _tiles) n += tile->builds();
  return n;
}

void BadgeWallPage::restyle() {
  const auto p = AppThemeConfig::of(_holder.themeStyle());
  const auto gradient = appBarLook(p).gradient;
  setWidgetCss(*_summary, "border-radius: 22px; padding: 16px 18px; background-image: linear-gradient(135deg, " +
                              cssColor(gradient[0]) + ", " + cssColor(gradient[1]) + "); box-shadow: 0 6px 16px " +
                              cssColor(gradient[1].withOpacity(0.30)) + ";");
  const std::string css = chipCss(p);
  for (auto& [key, label] : _chips) {
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    auto context = label->get_style_context();
    // The label remembers its provider as object data, so that a later theme change can take it
    // off again. Without this, each change would leave one more provider on the chip.
    if (auto* old = static_cast<GtkCssProvider*>(g_object_get_data(G_OBJECT(label->gobj()), "badge-chip-css")))
      gtk_style_context_remove_provider(context->gobj(), GTK_STYLE_PROVIDER(old));
    // The extra reference belongs to the data slot; g_object_unref gives it back when the slot is
    // overwritten or the label is finalized.
    g_object_set_data_full(G_OBJECT(label->gobj()), "badge-chip-css", g_object_ref(provider->gobj()), g_object_unref);
    // One above the application priority, so these rules win over application styles on the same
    // label.
    context->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
  }
  // The tiles' colours come from the palette too, and update() hands it to them.
  update();
}

// Brings the whole page in line with the state and may be called at any time after construction.
// It is cheap to repeat: tiles that show the same values return early from present().
void BadgeWallPage::update() {
  // The cast gives both branches one type; a spinner and a scrolled window have none in common
  // otherwise.
  _stack.set_visible_child(_state->loading() ? static_cast<Gtk::Widget&>(_spinner) : _scroller);
  const int unlocked = _state->unlockedCount();
  const int total = _state->totalCount();
  _unlocked->set_text(std::to_string(unlocked));
  _total->set_text("/ " + std::to_string(total) + " 枚已点亮");
  // 12 of 48 fills a quarter. Before a load the total can be 0, and dividing by it would give no
  // usable fraction.
  _bar->set_fraction(total > 0 ? static_cast<double>(unlocked) / total : 0.0);
  for (auto& [key, label] : _chips) {
    auto context = label->get_style_context();
    if (key == _state->selectedChip()) {
      context->add_class("badge-chip-on");
    } else {
      context->remove_class("badge-chip-on");
    }
  }

  const auto p = AppThemeConfig::of(_holder.themeStyle());
  const Color cardFill = AppThemeContext(_holder, 400, 800).cardBg();
  for (const auto& badge : _state->badges()) {
    auto it = _tiles.find(badge.badgeCode);
    if (it == _tiles.end()) {
      // The tap looks the badge up by its code at that moment, so the sheet opens with the entry
      // as last loaded, not as it was when the tile was made. A code no longer in the list opens
      // nothing.
      auto* tile = Gtk::make_managed<BadgeWallTile>(badge.badgeCode, [this, code = badge.badgeCode] {
        for (const auto& b : _state->badges())
          if (b.badgeCode == code) return showBadgeDetail(b);
      });
      _grid->append(*tile);
      // The page's own show_all_children() ran before this tile existed, so it has to be shown by
      // itself. Whether it appears in the grid is still up to showOnly().
      tile->show();
      it = _tiles.emplace(badge.badgeCode, tile).first;
    }
    it->second->present(badge, p, cardFill);
  }
  // The state gives the filter and the order. A tile left out stays in the grid, hidden and with
  // its contents, ready for the next filter.
  std::vector<Gtk::Widget*> order;
  for (const auto& badge : _state->visibleBadges())
    if (auto it = _tiles.find(badge.badgeCode); it != _tiles.end()) order.push_back(it->second);
  _grid->showOnly(order);
}

void BadgeWallPage::showBadgeDetail(const UserBadgeVo& badge) {
  // One sheet at a time: a second tap while it is open does nothing.
  if (_sheet && _sheet->isOpen()) return;
  BadgeDetailActions actions;
  actions.canDelete = badge.isUnlocked && _state->isAdmin();
  // The actions copy the state pointer and the badge, so they work without the page. The sheet
  // keeps the entry it was opened with.
  actions.toggleEquip = [state = _state, badge] { engine::detach(wallOperation(state, state->toggleEquip(badge))); };
  actions.remove = [state = _state, badge] { engine::detach(wallOperation(state, state->deleteBadge(badge))); };
  _sheet = BadgeDetailSheet::show(badge, AppThemeConfig::of(_holder.themeStyle()), std::move(actions));
  if (!_sheet) return;
  // Weak, because the sheet's own close handler holds it; a strong pointer there would keep the
  // sheet alive through itself.
  std::weak_ptr<GeneralDialog> opened = _sheet;
  _sheet->onClosed([this, opened, alive = _lifetime.token()] {
    // Let go of it once its own close handlers have run.
    runBeforeNextFrame([this, opened, alive] {
      // `alive` is tested before any member is touched. The comparison matters when another sheet
      // was opened before this frame: that one must not be let go.
      if (alive && _sheet && _sheet == opened.lock()) _sheet.reset();
    });
  });
}

// Adds up upward scrolling while the wall is at its top. Three smooth events of delta_y -0.4 make
// 1.2, so the third starts a reload, and so does a single wheel notch. It returns false
// throughout, so normal scrolling goes on.
bool BadgeWallPage::onScroll(GdkEventScroll* event) {
  double up = 0;
  if (event->direction == GDK_SCROLL_UP) up = 1;
  if (event->direction == GDK_SCROLL_SMOOTH) up = -event->delta_y;
  const auto adjustment = _scroller.get_vadjustment();
  // Half a pixel of tolerance, since the position is a double and smooth scrolling may stop just
  // short of the edge.
  const bool atTop = adjustment->get_value() <= adjustment->get_lower() + 0.5;
  // Any other movement, or being away from the top, starts the count afresh, so separate small
  // pulls with a downward move between them don't add up.
  if (up <= 0 || !atTop) {
    _overscroll = 0;
    return false;
  }
  _overscroll += up;
  if (_overscroll >= kPullSteps) {
    _overscroll = 0;
    pullRefresh();
  }
  return false;
}

void BadgeWallPage::pullRefresh() {
  // _pulling covers a load started by a pull, loading() one started elsewhere. A pull during
  // either is dropped, not queued.
  if (_pulling || _state->loading()) return;
  _pulling = true;
  ++_pullRefreshes;
  // The lambda captures nothing and takes parameters instead: a coroutine keeps its parameters in
  // its own frame, whereas captures live in the lambda object, which is gone after this statement
  // while the load still runs.
  engine::detach([](std::shared_ptr<BadgeWallState> state, BadgeWallPage* page, engine::Lifetime::Token alive)
                     -> Task<void> {
    co_await state->loadBadges();
    // The state is held by the task, but the page may have been destroyed during the wait, so its
    // pointer is used only behind the token.
    if (alive) page->_pulling = false;
  }(_state, this, _lifetime.token()));
}

void pushBadgeWallPage(AppRouter& router, std::function<void()> onClosed) {
  router.pushPage("荣耀勋章墙", ScreenBuilder([](const RoutePage&) -> Gtk::Widget* {
                    auto* page = Gtk::make_managed<BadgeWallPage>(std::make_shared<BadgeWallState>(badgeWallAppDeps()));
                    page->show_all();
                    return page;
                  }));
  if (!onClosed) return;
  // The key is read straight after the push, while the wall is the top page; it tells this wall
  // from others in the stack.
  const auto key = router.top().key;
  // Shared so that the listener can hold, and end, its own subscription.
  auto watch = std::make_shared<engine::Subscription>();
  AppRouter* r = &router;
  *watch = router.listen([r, key, watch, onClosed = std::move(onClosed)](const RouteChange&) {
    // Changes that leave the wall in the stack, such as another page pushed over it, don't count
    // as closing.
    for (const auto& page : r->stack())
      if (page.key == key) return;
    auto keep = watch;  // the subscription goes with this call's end
    watch->reset();
    onClosed();
  });
}

}  // namespace vokra
