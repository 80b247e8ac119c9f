/*
 * Draws the study tab from a state object and turns the learner's presses into calls on it. Each
 * change of the state or the size queues one rebuild before the next frame, while a theme change
 * rebuilds at once. A rebuild keeps the background when it still fits, then throws away the layer
 * above it and builds a new one: the sync overlay until content is ready, else header, track, pet
 * and island. In the other direction the state asks the host for toasts, routes, the start dialog
 * and downloads. The host and the queued callbacks point back at the page, so the destructor cuts
 * them before it disposes the state.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/today_plan/today_plan_page.h"

#include <gdkmm/general.h>
#include <gdkmm/pixbuf.h>
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "app/my_app.h"
#include "app/state/today_plan/app_today_plan_source.h"
#include "app/page/today_plan/today_plan_quick_settings.h"
#include "app/page/today_plan/today_plan_track_area.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "app/theme/app_theme.h"
#include "app/theme/background_plan.h"
#include "app/theme/dark_mode.h"
#include "app/theme/page_vibrancy.h"
#include "app/theme/ui/text_size.h"
#include "app/util/errors.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_theme_background.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/sync_progress_overlay.h"
#include "engine/binding.h"
#include "app/theme/theme_css.h"
#include "app/widget/tap_area.h"

namespace vokra {

namespace {

// Built from the defaults at the first call and then shared by the whole process. The reference is
// writable, which is how installSlots replaces the set.
TodayPlanPage::Slots& installedSlots() {
  static TodayPlanPage::Slots slots = TodayPlanPage::defaultSlots();
  return slots;
}

// The picture in force, scaled to cover the page; the theme background when it cannot be loaded.
class WallpaperLayer : public Gtk::DrawingArea {
 public:
  // The image must not be null, since drawing reads its size unchecked; showBackground makes this
  // widget only after a picture has loaded.
  explicit WallpaperLayer(Glib::RefPtr<Gdk::Pixbuf> image) : _image(std::move(image)) {}

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    const double iw = _image->get_width(), ih = _image->get_height();
    // The larger ratio covers the view and lets the other side overflow. A 1000×1000 picture in a
    // 400×800 view has the ratios 0.4 and 0.8, so it is drawn at 0.8 as 800×800.
    const double scale = std::max(w / iw, h / ih);
    // Centres the overflow: in the same example (400 - 800) / 2 = -200, so 200 pixels are cut off
    // left and right. The shift comes before the scale because it is measured in view pixels.
    cr->translate((w - iw * scale) / 2, (h - ih * scale) / 2);
    cr->scale(scale, scale);
    Gdk::Cairo::set_source_pixbuf(cr, _image, 0, 0);
    // The filter belongs to the source pattern, so it can be set only once the pixbuf is the
    // source; setting another source would lose it.
    cairo_pattern_set_filter(cr->get_source()->cobj(), CAIRO_FILTER_GOOD);
    cr->paint();
    return true;
  }

 private:
  Glib::RefPtr<Gdk::Pixbuf> _image;
};

// The bubble's tail: a triangle pointing down, centred.
class BubbleTail : public Gtk::DrawingArea {
 public:
  // Colour and size match the bubble that buildPet puts above it; the triangle itself fills
  // whatever size it is given.
  explicit BubbleTail(Color c) : _colour(c) { set_size_request(12, 6); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    frame::setSource(cr, _colour);
    cr->move_to(0, 0);
    cr->line_to(w, 0);
    cr->line_to(w / 2, h);
    cr->close_path();
    cr->fill();
    return true;
  }

 private:
  Color _colour;
};

// The start dialog's rocket, nose up-right, in one colour with a lighter window and flame.
class StartRocketIcon : public Gtk::DrawingArea {
 public:
  StartRocketIcon(int px, Color c) : _colour(c) {
    set_name("e2e_plan_start_rocket");
    set_size_request(px, px);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // The shapes below use a 40-unit square centred on the origin, so a 40 px icon has scale 1 and
    // a 20 px one 0.5. The smaller side decides, which keeps the rocket undistorted in an oblong
    // area.
    const double s = std::min(w, h) / 40.0;
    cr->translate(w / 2, h / 2);
    cr->scale(s, s);
    cr->rotate(M_PI / 4);  // drawn nose up, then turned to the upper right
    // Flame under the tail.
    frame::setSource(cr, _colour.withOpacity(0.45));
    cr->move_to(-4, 10);
    cr->curve_to(-4, 15, 0, 19, 0, 19);
    cr->curve_to(0, 19, 4, 15, 4, 10);
    cr->close_path();
    cr->fill();
    // Fins on both sides of the tail.
    frame::setSource(cr, _colour);
    // The factor -1 or 1 mirrors one fin to the other side. The inner edge at x = 5 lies inside
    // the body, which is about 6 units wide there and is painted afterwards, so no gap shows
    // between them.
    for (double side : {-1.0, 1.0}) {
      cr->move_to(side * 5, 1);
      cr->line_to(side * 11, 8);
      cr->line_to(side * 11, 12);
      cr->line_to(side * 5, 9);
      cr->close_path();
      cr->fill();
    }
    // The body with its pointed nose.
    cr->move_to(0, -18);
    // Goes down the right side to the tail, across, and back up the left side with the same
    // control points mirrored, which keeps the body symmetrical.
    cr->curve_to(6, -12, 7, -4, 6, 10);
    cr->line_to(-6, 10);
    cr->curve_to(-7, -4, -6, -12, 0, -18);
    cr->close_path();
    cr->fill();
    // The window.
    cr->set_source_rgba(1, 1, 1, 0.9);
    // The fill before this emptied the path, so the circle starts fresh and no line joins it to
    // the body.
    cr->arc(0, -5, 2.8, 0, 2 * M_PI);
    cr->fill();
    return true;
  }

 private:
  Color _colour;
};

// Toasts, the app's router and this page's start dialog.
class PageHost final : public TodayPlanHost {
 public:
  // Holds the page as a plain pointer without owning it. A load still running can keep the state,
  // and with it this host, beyond the page's life, so the page has to call detach when it goes.
  explicit PageHost(TodayPlanPage* page) : _page(page) {}
  // From here on pageShown answers false instead of touching a destroyed widget.
  void detach() { _page = nullptr; }

  void toastError(const std::string& text) override { ToastUtil::error(text); }
  void toastInfo(const std::string& text) override { ToastUtil::info(text); }

  // Finishes when the pushed route has left the router, not when it has opened, so a caller can
  // reload after the learner comes back.
  Task<void> openRoute(std::string location) override {
    auto& router = goRouter();
    router.push(location);
    // Read straight after the push, while the new route is on top. The key tells this entry apart
    // from another one with the same location.
    const auto key = router.top().key;
    Completion<bool> gone;
    auto sub = std::make_shared<engine::Subscription>();
    *sub = router.listen([key, gone](const RouteChange& change) mutable {
      // One change can remove several routes, so the whole list is searched; a jump back over many
      // pages ends the wait too.
      for (const auto& p : change.removed)
        if (p.key == key) gone.complete(true);
    });
    co_await gone.wait();
    sub->reset();
  }

  Task<bool> confirmStart() override;

  // The shell keeps the other tabs' pages and the pages under the top route built but hidden, so the
  // plan is on screen exactly while it is mapped.
  bool pageShown() override { return _page && _page->get_mapped(); }
  // There may be no launcher at the moment, so the methods below look it up at each call and cope
  // with null.
  bool canDownloadDicts() override { return DictDownloadLauncher::current() != nullptr; }
  bool dictDownloadOpen() override {
    auto l = DictDownloadLauncher::current();
    return l && l->isOpen();
  }
  // Without a launcher the task ends at once and onComplete is not called. With one, the local
  // pointer holds it until show has finished.
  Task<void> downloadDicts(std::vector<std::string> ids, std::function<void()> onComplete) override {
    if (auto l = DictDownloadLauncher::current()) co_await l->show(std::move(ids), std::move(onComplete));
  }
  void afterFrame(std::function<void()> fn) override {
    // Idle handlers run after GTK's redraw, which has a higher priority.
    runBeforeNextFrame(std::move(fn));
  }

 private:
  TodayPlanPage* _page;
};

// Opens the dialog and stays suspended until it closes. The buttons only note the answer and close
// it; the single way on is the close callback, which also serves a close without a button.
Task<bool> PageHost::confirmStart() {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 340, "e2e_plan_start_dialog");
  // Empty until a button is pressed. It is shared because the click handlers write it and the
  // coroutine reads it after the wait.
  auto result = std::make_shared<std::optional<bool>>();
  Completion<bool> closed;
  card.set_spacing(10);
  auto* rocket = Gtk::make_managed<StartRocketIcon>(40, palette.primary);
  rocket->set_halign(Gtk::ALIGN_CENTER);
  card.pack_start(*rocket, Gtk::PACK_SHRINK);
  card.pack_start(cssLabel("开启今日学习旅程", fontSizeCss(18) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";"),
                  Gtk::PACK_SHRINK);
  card.pack_start(cssLabel("准备好专注背单词了吗？", fontSizeCss(14) + " color: " + cssColor(palette.textSecondary) + ";"),
                  Gtk::PACK_SHRINK);
  auto* note = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  setWidgetCss(*note, "background-color: " + cssColor(palette.primary.withOpacity(0.08)) + "; border-radius: 10px; padding: 8px;");
  note->pack_start(tintedIcon("dialog-information-symbolic", 16, palette.primary), Gtk::PACK_SHRINK);
  auto& noteText = cssLabel("一旦开启，今日的单词量与测评环节将锁定生效，助你保持专注节奏。",
                         fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";");
  noteText.set_line_wrap(true);
  // Caps the natural width at 24 characters; without a cap the label would ask for the width of
  // the whole sentence, even with wrapping on.
  noteText.set_max_width_chars(24);
  note->pack_start(noteText, Gtk::PACK_EXPAND_WIDGET);
  card.pack_start(*note, Gtk::PACK_SHRINK);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  row->set_homogeneous(true);
  auto* later = Gtk::make_managed<Gtk::Button>("稍等修改");
  later->set_name("e2e_plan_start_later");
  setWidgetCss(*later, "background: transparent; border: none; box-shadow: none; color: " + cssColor(palette.textSecondary) + ";");
  auto* go = Gtk::make_managed<Gtk::Button>("马上开始 →");
  go->set_name("e2e_plan_start_go");
  setWidgetCss(*go, "background-image: none; background-color: " + cssColor(palette.primary) +
                        "; color: white; font-weight: 700; border-radius: 12px; border: none; padding: 8px;");
  row->pack_start(*later);
  row->pack_start(*go);
  card.pack_start(*row, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "dismiss_start_confirm", .barrierOpacity = 0.3});
  // A dialog that could not open counts as "not now", so nothing is started without consent.
  if (!dialog) co_return false;
  // The handlers hang on widgets inside the dialog, so a strong pointer in them could keep it
  // alive; with a weak one a late click finds nothing to close.
  std::weak_ptr<GeneralDialog> weak = dialog;
  // The answer is written before close, since closing may run the callback and resume the
  // coroutine, which reads the answer.
  later->signal_clicked().connect([weak, result] {
    *result = false;
    if (auto d = weak.lock()) d->close();
  });
  go->signal_clicked().connect([weak, result] {
    *result = true;
    if (auto d = weak.lock()) d->close();
  });
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  co_await closed.wait();
  // Closing by any other way than a button leaves the answer empty, which is taken as no.
  co_return result->value_or(false);
}

}  // namespace

// What outlives a single rebuild: subscriptions, the widgets now in place, the values they were
// made from and the pictures already decoded.
struct TodayPlanPage::Impl {
  Options options;
  std::shared_ptr<PageHost> host;
  engine::Subscription stateSub, themeSub, lifecycleSub;
  bool away = false;  // hidden or paused since the last focus
  // The overlay's main child, null until the first rebuild. Like `layer` it is a managed widget,
  // so these pointers do not own and must be replaced whenever the widget is destroyed.
  Gtk::Widget* background = nullptr;
  Gtk::Widget* layer = nullptr;
  // Path and style the background was made for; showBackground compares them to decide whether it
  // can stay.
  std::string backgroundPath;
  std::optional<AppThemeStyle> backgroundStyle;
  // The last allocated size, 0 × 0 before the first allocation.
  int width = 0, height = 0;
  sigc::connection queuedRebuild;  // cut when the page goes first
  // Keyed by asset path. A picture that failed to load leaves a null entry, which the next rebuild
  // tries again.
  std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> petPictures;
};

// Reaches pages created afterwards; an existing page keeps the copy its constructor took.
void TodayPlanPage::installSlots(Slots slots) { installedSlots() = std::move(slots); }

TodayPlanPage::Slots TodayPlanPage::defaultSlots() {
  Slots slots;
  // The editor is a managed widget handed over without an owner; buildTrackSlot packs it, and it
  // goes with the layer at the next rebuild.
  slots.trackEditor = [](TodayPlanPageState& state, bool hasWallpaper, bool darkTheme, bool wallpaperDark,
                         int width) {
    return static_cast<Gtk::Widget*>(Gtk::make_managed<TodayPlanTrackArea>(
        state, TodayPlanTrackArea::Look{hasWallpaper, darkTheme, wallpaperDark, width}));
  };
  slots.openSettings = [](TodayPlanPageState& state) { showAdvancedSettingsDialog(state); };
  slots.openWordsPerDay = [](TodayPlanPageState& state) { showWordsPerDaySheet(state); };
  slots.openBatchSize = [](TodayPlanPageState& state) { showBatchSizeSheet(state); };
  return slots;
}

TodayPlanPage* TodayPlanPage::create() { return create(Options{}); }
// The page is managed, so the container it is put into owns it and the caller must not delete it.
TodayPlanPage* TodayPlanPage::create(Options options) { return Gtk::make_managed<TodayPlanPage>(std::move(options)); }

// Fills the gaps in the options, stores them, creates the state, subscribes and only then builds
// the first widgets. What the caller passed wins over the installed defaults, slot by slot.
TodayPlanPage::TodayPlanPage(Options options) : _impl(std::make_unique<Impl>()) {
  set_name("e2e_home_today_plan");
  auto& o = options;
  if (!o.source) o.source = std::make_shared<AppTodayPlanSource>();
  if (!o.host) {
    // Kept in `_impl` as well, so the destructor can detach it; with a host from the caller this
    // stays empty and there is nothing to detach.
    _impl->host = std::make_shared<PageHost>(this);
    o.host = _impl->host;
  }
  if (o.assetsDir.empty()) o.assetsDir = engine::Binding::ensureInitialized().assetsDir();
  const auto& slots = installedSlots();
  if (!o.slots.trackEditor) o.slots.trackEditor = slots.trackEditor;
  if (!o.slots.openSettings) o.slots.openSettings = slots.openSettings;
  if (!o.slots.openWordsPerDay) o.slots.openWordsPerDay = slots.openWordsPerDay;
  if (!o.slots.openBatchSize) o.slots.openBatchSize = slots.openBatchSize;
  // Must precede the first rebuild, which reads the assets folder, the bottom inset and the slots
  // from here.
  _impl->options = o;
  _state = TodayPlanPageState::create(
      {.source = o.source, .host = o.host, .scheduler = o.scheduler, .petLines = installedPetLines()});
  // Queued rather than run directly, so a burst of changes costs one rebuild and no widget is
  // destroyed inside its own press handler.
  _impl->stateSub = _state->listen([this] { rebuildBeforeNextFrame(); });
  _impl->themeSub = DarkMode::instance().listen([this] { rebuild(); });
  if (o.lifecycle) {
    // Every focus-in reaches "resumed"; only one after the window was hidden or minimized is a return.
    _impl->lifecycleSub = o.lifecycle->addObserver([this](AppLifecycleState s) {
      if (s == AppLifecycleState::hidden || s == AppLifecycleState::paused) _impl->away = true;
      if (s != AppLifecycleState::resumed) return;
      // Reads and clears the flag in one step: hidden, resumed, resumed takes this branch once and
      // the other branch the second time.
      if (std::exchange(_impl->away, false))
        onAppResumed();
      else
        _state->onFocusReturned();
    });
  }
  // The page has no size yet, so this pass shows the theme background; the first allocation queues
  // another.
  rebuild();
  show_all();
}

// The callbacks capture the page, so they are cut while it is still whole. The state goes last: a
// running load may hold it longer, and its notices must no longer find this page.
TodayPlanPage::~TodayPlanPage() {
  _impl->queuedRebuild.disconnect();
  _impl->stateSub.reset();
  _impl->themeSub.reset();
  _impl->lifecycleSub.reset();
  if (_impl->host) _impl->host->detach();
  _state->dispose();
}

void TodayPlanPage::reload(bool forceSupplement, bool isReturnFromStudy) {
  // Starts the load and returns without waiting for it; the widgets follow through the state's
  // change notice.
  engine::detach(_state->loadData(forceSupplement, isReturnFromStudy));
}

// A widget can be realized more than once. That is harmless here, since onAttached does nothing
// when content is ready or a load runs.
void TodayPlanPage::on_realize() {
  Gtk::Overlay::on_realize();
  _state->onAttached();
}

void TodayPlanPage::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Overlay::on_size_allocate(allocation);
  // Rebuilding causes a new layout, often at the same size. Without this test each layout would
  // queue a rebuild and each rebuild a layout, with no end.
  if (allocation.get_width() == _impl->width && allocation.get_height() == _impl->height) return;
  _impl->width = allocation.get_width();
  _impl->height = allocation.get_height();
  rebuildBeforeNextFrame();  // not inside the allocation: a rebuild changes the children
}

void TodayPlanPage::rebuildBeforeNextFrame() {
  // A pending rebuild will read the newest state when it runs, so further requests before then add
  // nothing.
  if (_impl->queuedRebuild.connected()) return;
  _impl->queuedRebuild = runBeforeNextFrame([this] {
    _impl->queuedRebuild = {};  // forgotten, not cut while it runs: a change meanwhile queues another
    rebuild();
  });
}

// The colours of one rebuild: the theme's, and over a wallpaper those that stand out on it.
struct TodayPlanPage::Look {
  AppThemeStyle style;
  AppThemeConfig palette;
  bool dark = false;           // the app's theme
  bool hasWallpaper = false;   // a picture, not the theme background, is behind the page
  bool wallpaperDark = false;  // the picture's brightness, else the theme's
  // Set only once content is ready; the sync overlay takes its colours from the palette instead.
  Color body, muted;

  std::string text(Color c, int px, int weight = 500) const {
    return "color: " + cssColor(c) + "; " + fontSizeCss(px) + " font-weight: " + std::to_string(weight) + ";";
  }
};

// Decides the background first, because the text colours depend on it, then replaces the layer as
// a whole. No widget pointer into the old layer may be kept across this call.
void TodayPlanPage::rebuild() {
  auto& s = *_state;
  const double w = std::max(_impl->width, 1), h = std::max(_impl->height, 1);
  // GTK reports a size of 1 × 1 for a widget that has not been laid out, so anything that small
  // counts as no size and no wallpaper is chosen for it.
  const bool sized = _impl->width > 1 && _impl->height > 1;
  const auto style = DarkMode::instance().themeStyle();
  Look look{.style = style, .palette = AppThemeConfig::of(style), .dark = DarkMode::instance().isDarkMode()};
  if (sized) s.publishWallpaperIsDark(w, h);
  const std::string path = sized ? s.effectiveWallpaperPath(w, h) : std::string(PlanWallpaper::kNone);

  showBackground(path, style);
  // Asks the widget that was really made, not the path: a picture that could not be read has
  // fallen back to the theme background, and text must then follow the theme.
  look.hasWallpaper = _impl->background->get_name() == "e2e_plan_wallpaper";
  // A picture of unknown brightness is treated as dark and gets light text.
  look.wallpaperDark = look.hasWallpaper ? PlanWallpaper::isDarkPath(path).value_or(true) : look.dark;

  // Over the background: the sync overlay or the content.
  if (_impl->layer) {
    // The old layer goes before either branch below adds its own, so the two never lie on top of
    // each other.
    destroyWidget(*_impl->layer);
    _impl->layer = nullptr;
  }
  if (!s.contentReady()) {
    auto* overlay = Gtk::make_managed<SyncProgressOverlay>(
        look.dark, look.dark ? look.palette.primaryLight : look.palette.primaryDeep, s.entrySyncing());
    overlay->set_name("e2e_plan_sync_overlay");
    putLayer(*overlay);
    return;
  }
  look.body = look.wallpaperDark && look.hasWallpaper ? Color(0xFFFFFFFF) : look.palette.textPrimary;
  look.muted = look.wallpaperDark && look.hasWallpaper ? Color(0xB3FFFFFF) : look.palette.textMuted;

  // The scroller itself ends above the bottom inset: the home bar over it takes every press there, so
  // no control may scroll under it. The background still runs under the bar.
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // There is no sideways scrolling, so the content has to fit the width; that is why the track is
  // told its width below.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // A negative inset becomes 0, and a fraction is cut off: 34.6 gives 34.
  scroll->set_margin_bottom(static_cast<int>(std::max(_impl->options.bottomInset, 0.0)));
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  column->set_margin_bottom(12);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(12);
  scroll->add(*column);
  column->pack_start(buildHeader(look), Gtk::PACK_SHRINK);
  // 32 is the column's two side margins of 16: a page 390 wide leaves 358 for the track.
  column->pack_start(buildTrackSlot(look, sized ? static_cast<int>(w) - 32 : 0), Gtk::PACK_SHRINK);
  // While the track is being edited the pet and the island are not built at all, which leaves the
  // editor the room and hides the start button.
  if (!s.trackEditing()) {
    auto* bottom = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    bottom->pack_start(buildPet(look), Gtk::PACK_SHRINK);
    bottom->pack_start(buildIsland(look), Gtk::PACK_SHRINK);
    // Packed from the end, so pet and island sit at the bottom when the page is taller than its
    // content.
    column->pack_end(*bottom, Gtk::PACK_SHRINK);
  }
  putLayer(*scroll);
}

void TodayPlanPage::showBackground(const std::string& path, AppThemeStyle style) {
  // Spares decoding the picture at each change of the plan. The path is stored even when loading
  // failed, so a bad picture is not tried again until path or style changes.
  if (_impl->background && path == _impl->backgroundPath && _impl->backgroundStyle == style) return;
  // The overlay takes a single main child, so the old one has to go before add.
  if (_impl->background) destroyWidget(*_impl->background);  // the main child
  Gtk::Widget* bg = nullptr;
  Glib::RefPtr<Gdk::Pixbuf> image;
  if (path != PlanWallpaper::kNone) {
    try {
      // Wallpaper paths must begin with "assets/", which is swapped for the real folder:
      // "assets/a/b.jpg" becomes assetsDir + "/a/b.jpg".
      image = Gdk::Pixbuf::create_from_file(_impl->options.assetsDir + "/" + path.substr(std::string("assets/").size()));
    } catch (const Glib::Error&) {
      logDropped("a wallpaper that cannot be read leaves the plain background");
    }
  }
  if (image) {
    bg = Gtk::make_managed<WallpaperLayer>(image);
    bg->set_name("e2e_plan_wallpaper");
  } else {
    BackgroundSpec spec;
    spec.themeStyle = style;
    spec.vibrancyConfig = PageVibrancyConfig::pageCard();
    bg = Gtk::make_managed<AppThemeBackground>(spec);
    bg->set_name("e2e_plan_theme_background");
  }
  add(*bg);
  bg->show_all();
  _impl->background = bg;
  _impl->backgroundPath = path;
  _impl->backgroundStyle = style;
}

Gtk::Widget& TodayPlanPage::buildHeader(const Look& look) {
  auto& s = *_state;
  auto& o = _impl->options;
  const Color body = look.body, muted = look.muted;
  // The status row, the sync spinner and the settings button.
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto* statusRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  const auto sep = [&] { statusRow->pack_start(cssLabel("·", look.text(muted, 14)), Gtk::PACK_SHRINK); };
  // After the start the counts are locked, so the arrow that promises a menu gives way to a
  // padlock.
  const char* sizeIcon = s.started() ? "changes-prevent-symbolic" : "pan-down-symbolic";
  const auto sizeItem = [&](const std::string& t, const std::string& name, std::function<void()> open) {
    auto* b = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
    b->pack_start(cssLabel(t, look.text(body, 14, 600), name + "_text"), Gtk::PACK_SHRINK);
    b->pack_start(tintedIcon(sizeIcon, 12, muted), Gtk::PACK_SHRINK);
    // The sheets test the lock themselves; without one the lock toast still answers.
    statusRow->pack_start(tapArea(*b, name, [this, open] {
                            if (open) open();
                            else _state->onPlanSizeTap();
                          }),
                          Gtk::PACK_SHRINK);
  };
  // The slot is looked up again at the press through the page's options. Where none is set an
  // empty function is passed, and the item falls back to onPlanSizeTap.
  sizeItem(s.dailyCountText(), "e2e_home_plan", o.slots.openWordsPerDay ? [this] { _impl->options.slots.openWordsPerDay(*_state); } : std::function<void()>{});
  sep();
  sizeItem(s.batchText(), "e2e_home_batch", o.slots.openBatchSize ? [this] { _impl->options.slots.openBatchSize(*_state); } : std::function<void()>{});
  sep();
  // The check-in is tested before the started flag, so a day that is both shows the green mark.
  if (s.hasDakaToday()) {
    const Color green(look.wallpaperDark && look.hasWallpaper ? 0xFF34D399 : 0xFF059669);
    statusRow->pack_start(tintedIcon("emblem-ok-symbolic", 14, green), Gtk::PACK_SHRINK);
    statusRow->pack_start(cssLabel(s.statusText(), look.text(green, 14, 700), "e2e_home_status"), Gtk::PACK_SHRINK);
  } else {
    statusRow->pack_start(cssLabel(s.statusText(), look.text(s.started() ? body : muted, 14), "e2e_home_status"), Gtk::PACK_SHRINK);
  }
  if (auto extra = s.extraProgressText()) {
    sep();
    statusRow->pack_start(cssLabel(*extra, look.text(body, 14), "e2e_home_extra_progress"), Gtk::PACK_SHRINK);
  }
  header->pack_start(*statusRow, Gtk::PACK_EXPAND_WIDGET);
  // Reached only with content ready, so this small spinner marks a sync that runs behind data
  // already on show; before that the overlay reports it.
  if (s.entrySyncing()) {
    auto* spin = Gtk::make_managed<Gtk::Spinner>();
    spin->start();
    header->pack_start(*spin, Gtk::PACK_SHRINK);
  }
  auto* tune = Gtk::make_managed<Gtk::Box>();
  tune->pack_start(tintedIcon("preferences-system-symbolic", 18, body), Gtk::PACK_SHRINK);
  // Over a picture the icon gets a translucent plate, as the picture may have any colour right
  // behind it.
  if (look.hasWallpaper)
    setWidgetCss(*tune, "background-color: " + cssColor(Color(look.wallpaperDark ? 0x33FFFFFF : 0x66FFFFFF)) +
                            "; border-radius: 16px; padding: 7px;");
  header->pack_end(tapArea(*tune, "e2e_home_settings", [this] {
                     // The bubble is put away first, so it does not remain behind the settings
                     // dialog.
                     _state->dismissPetSpeech();
                     if (_impl->options.slots.openSettings) _impl->options.slots.openSettings(*_state);
                   }),
                   Gtk::PACK_SHRINK);
  return *header;
}

Gtk::Widget& TodayPlanPage::buildTrackSlot(const Look& look, int trackWidth) {
  // The slot is built even when no editor is set or the editor returns null; the column then keeps
  // an empty box here.
  auto* track = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  track->set_name("e2e_plan_track_slot");
  track->set_margin_top(12);
  // trackWidth: inside the column's margins, 0 before the page has a size.
  if (const auto& editorSlot = _impl->options.slots.trackEditor)
    if (auto* editor = editorSlot(*_state, look.hasWallpaper, look.dark, look.wallpaperDark, trackWidth))
      track->pack_start(*editor, Gtk::PACK_SHRINK);
  return *track;
}

Gtk::Widget& TodayPlanPage::buildPet(const Look& look) {
  auto& s = *_state;
  const bool dark = look.dark;
  // The pet with its bubble above it.
  auto* pet = Gtk::make_managed<Gtk::Overlay>();
  // The height of 262 is requested with or without speech, so the page does not jump when the
  // bubble comes and goes. -1 sets no minimum width.
  pet->set_size_request(-1, 132 + 130);  // room for the bubble above the picture
  auto* petImage = Gtk::make_managed<Gtk::Image>();
  try {
    const std::string asset = petAssetPath(s.petMood());
    // A reference into the map, so the assignment below also fills the cache.
    auto& picture = _impl->petPictures[asset];  // decoded once: every change of the plan rebuilds the page
    // substr(7) drops the leading "assets/". Height 132 with width -1 keeps the proportions: a
    // 200×400 picture becomes 66×132.
    if (!picture) picture = Gdk::Pixbuf::create_from_file(_impl->options.assetsDir + "/" + asset.substr(7), -1, 132, true);
    petImage->set(picture);
  } catch (const Glib::Error&) {
    logDropped("a pet picture that cannot be read leaves the image empty");
  }
  petImage->set_name(std::string("e2e_home_pet_") + [&] {
    switch (s.petMood()) {
      case PetMood::sleepy: return "sleepy";
      case PetMood::happy: return "happy";
      case PetMood::excited: return "excited";
      case PetMood::sad: return "sad";
    }
    // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
    // when a new mood is missing.
    return "sleepy";
  }());
  auto& petTap = tapArea(*petImage, "e2e_home_pet", [this] { _state->onPetTap(); });
  petTap.set_halign(Gtk::ALIGN_CENTER);
  petTap.set_valign(Gtk::ALIGN_END);
  pet->add(petTap);
  if (const auto& speech = s.petSpeech()) {
    const Color fill(dark ? 0xE61C2230 : 0xF2FFFFFF);
    auto* bubble = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    auto& line = cssLabel(*speech, "background-color: " + cssColor(fill) +
                                     "; border-radius: 12px; padding: 8px 12px; " + fontSizeCss(11.5) + " font-weight: 500; color: " +
                                     cssColor(Color(dark ? 0xFFE8EDF5 : 0xFF1E293B)) +
                                     "; box-shadow: 0 4px 12px " + cssColor(Color(0xFF000000).withOpacity(dark ? 0.3 : 0.08)) + ";",
                       "e2e_home_pet_speech");
    line.set_line_wrap(true);
    // Breaks inside a word when it alone is too long for a line, so an unbroken string cannot
    // widen the bubble.
    line.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    line.set_max_width_chars(18);
    line.set_size_request(-1, -1);
    bubble->pack_start(line, Gtk::PACK_SHRINK);
    // Takes the bubble's own fill, so the two read as one shape.
    auto* tail = Gtk::make_managed<BubbleTail>(fill);
    tail->set_halign(Gtk::ALIGN_CENTER);
    bubble->pack_start(*tail, Gtk::PACK_SHRINK);
    bubble->set_halign(Gtk::ALIGN_CENTER);
    bubble->set_valign(Gtk::ALIGN_END);
    // The picture is 132 high at the bottom, so 136 leaves a gap of 4 between it and the tail, and
    // 126 of the 262 for the bubble.
    bubble->set_margin_bottom(136);
    pet->add_overlay(*bubble);
    // Lets presses on the bubble through to what lies beneath instead of its box catching them.
    pet->set_overlay_pass_through(*bubble, true);
  }
  return *pet;
}

Gtk::Widget& TodayPlanPage::buildIsland(const Look& look) {
  auto& s = *_state;
  // The bottom task island: the supplement notice, then the book warning or the start card.
  auto* island = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  island->set_name("e2e_home_island");
  if (s.showSupplementNotice()) island->pack_start(buildSupplementNotice(look), Gtk::PACK_SHRINK);
  // Both extra modes share one card and one handler; they differ only in the caption the state
  // supplies.
  switch (s.islandMode()) {
    case PlanIslandMode::bookTooSmall:
      buildBookTooSmall(look, *island);
      break;
    case PlanIslandMode::extraAgain:
    case PlanIslandMode::extraContinue:
      // The busy flag is fixed to false here, so this card shows no spinner; the start card below
      // follows `starting`.
      island->pack_start(buildIslandCard(look, "e2e_home_extra", s.startButtonLabel(), false,
                                         [this] { engine::detach(_state->onExtraTap()); }),
                         Gtk::PACK_SHRINK);
      break;
    case PlanIslandMode::start:
      island->pack_start(buildIslandCard(look, "e2e_home_start", s.startButtonLabel(), s.starting(),
                                         [this] { engine::detach(_state->onStartTap()); }),
                         Gtk::PACK_SHRINK);
      break;
  }
  return *island;
}

// Builds the one large button of the island. `name` goes to the tap area, and with "_label" added
// to the caption, so it must be unique on the page.
Gtk::Widget& TodayPlanPage::buildIslandCard(const Look& look, const std::string& name, const std::string& caption,
                                            bool busy, std::function<void()> onTap) {
  const auto& palette = look.palette;
  // Over a picture the card is a translucent dark or light sheet chosen by the picture's
  // brightness, not by the app's theme; without one it uses the theme's card colour.
  const Color cardFill = look.hasWallpaper ? Color(look.wallpaperDark ? 0x59000000 : 0x99FFFFFF)
                                           : PageVibrancyConfig::pageCard().cardColor(palette, true);
  const Color cardBorder = look.hasWallpaper ? Color(look.wallpaperDark ? 0x33FFFFFF : 0x80FFFFFF) : palette.cardBorder;
  const Color ink = look.hasWallpaper && look.wallpaperDark ? Color(0xFFFFFFFF) : palette.textPrimary;
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_CENTER);
  if (busy) {
    auto* spin = Gtk::make_managed<Gtk::Spinner>();
    spin->set_size_request(16, 16);
    spin->start();
    row->pack_start(*spin, Gtk::PACK_SHRINK);
  }
  row->pack_start(cssLabel(caption, look.text(ink, 17, 700), name + "_label"), Gtk::PACK_SHRINK);
  // Spinner and arrow exclude each other. The press handler stays connected while the card is
  // busy.
  if (!busy) row->pack_start(tintedIcon("go-next-symbolic", 16, ink), Gtk::PACK_SHRINK);
  row->set_margin_top(16);
  row->set_margin_bottom(16);
  auto& card = tapArea(*row, name, std::move(onTap));
  card.set_visible_window(true);  // paints the card's background
  setWidgetCss(card, "background-color: " + cssColor(cardFill) + "; border: 1px solid " + cssColor(cardBorder) +
                         "; border-radius: 22px; box-shadow: 0 6px 18px rgba(0,0,0,0.10);");
  return card;
}

Gtk::Widget& TodayPlanPage::buildSupplementNotice(const Look& look) {
  auto* pill = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  // The colours here are fixed, as the notice paints its own pale yellow ground and reads the same
  // over any theme or picture.
  pill->pack_start(tintedIcon("dialog-information-symbolic", 14, Color(0xFFD97706)), Gtk::PACK_SHRINK);
  pill->pack_start(cssLabel("单词量未满", look.text(Color(0xFFB45309), 13, 600)), Gtk::PACK_SHRINK);
  pill->pack_start(cssLabel("点击补充 ›", look.text(Color(0xFFD97706), 13, 700)), Gtk::PACK_SHRINK);
  pill->set_margin_start(12);
  pill->set_margin_end(12);
  pill->set_margin_top(5);
  pill->set_margin_bottom(5);
  auto& notice = tapArea(*pill, "e2e_home_supplement", [this] { engine::detach(_state->onSupplementTap()); });
  // As with the island card, the tap area needs a visible window for its background to be painted.
  notice.set_visible_window(true);
  notice.set_halign(Gtk::ALIGN_CENTER);
  setWidgetCss(notice, "background-color: rgba(254,243,199,0.92); border: 1px solid rgba(251,191,36,0.6); "
                       "border-radius: 16px;");
  return notice;
}

// Adds two rows to the island it is given instead of returning a widget: the warning, then the
// buttons.
void TodayPlanPage::buildBookTooSmall(const Look& look, Gtk::Box& island) {
  const auto& palette = look.palette;
  auto* warn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  warn->set_halign(Gtk::ALIGN_CENTER);
  warn->pack_start(tintedIcon("dialog-warning-symbolic", 16, Color(0xFFEA580C)), Gtk::PACK_SHRINK);
  warn->pack_start(cssLabel("词书单词量不足", look.text(Color(0xFFEA580C), 14, 700), "e2e_home_book_too_small"),
                   Gtk::PACK_SHRINK);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->pack_start(*warn, Gtk::PACK_SHRINK);
  setWidgetCss(*box, "background-color: rgba(255,237,213,0.9); border-radius: 14px; padding: 10px;");
  island.pack_start(*box, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  // Equal widths for two buttons; when only the first is added it takes the whole row.
  buttons->set_homogeneous(true);
  auto* select = Gtk::make_managed<Gtk::Button>("选择词书");
  select->set_name("e2e_home_select_book");
  setWidgetCss(*select, "background: transparent; border: 1.5px solid " + cssColor(palette.primary) +
                            "; border-radius: 14px; color: " + cssColor(palette.primary) + "; font-weight: 700; padding: 10px;");
  select->signal_clicked().connect([this] { engine::detach(_state->onSelectBookTap()); });
  buttons->pack_start(*select);
  // With a plan of 0 words there is nothing to accept, so choosing another book is the only way
  // on.
  if (_state->showAcceptPlan()) {
    auto* accept = Gtk::make_managed<Gtk::Button>("就这样吧");
    accept->set_name("e2e_home_accept_plan");
    setWidgetCss(*accept, "background-image: none; background-color: " + cssColor(palette.primary) +
                              "; border: none; border-radius: 14px; color: white; font-weight: 700; padding: 10px;");
    accept->signal_clicked().connect([this] { engine::detach(_state->onAcceptPlanTap()); });
    buttons->pack_start(*accept);
  }
  island.pack_start(*buttons, Gtk::PACK_SHRINK);
}

// The new layer is laid out at once. A layer added to a shown overlay gets a window of its own that
// stays hidden until the next layout; a press in between lands on the background, and the release of a
// press on the replaced layer finds no target. Reloads rebuild the layer when the window comes back to
// the front, just as the learner clicks.
void TodayPlanPage::putLayer(Gtk::Widget& layer) {
  add_overlay(layer);
  layer.show_all();
  // The next rebuild destroys the layer through this pointer, so each new layer has to be added
  // here and not directly to the overlay.
  _impl->layer = &layer;
  layOutNow(*this);
}

}  // namespace vokra
