/*
 * Builds the scrolling "me" tab out of cards and keeps them in step with a shared page state. The
 * constructor fills the gaps in the environment, builds every card with empty labels, and puts off
 * the data load until the spinner has been drawn once. After that each state notification goes
 * through update(), which shows either the spinner or the filled cards. A change of theme or text
 * size throws the cards away and builds them anew, so the label pointers and the remembered values
 * are valid for one build only and are reset together in buildContent().
 */
#include "app/util/errors.h"
#include "app/widget/before_next_frame.h"
#include "app/page/me/me_page.h"

#include <cmath>
#include <utility>

#include "app/page/badge/badge_wall_page.h"
#include "app/page/index/home_tab_pages.h"
#include "app/page/level_path/level_path_page.h"
#include "app/page/me/me_account_dialogs.h"
#include "app/page/me/me_daka_strip.h"
#include "app/page/me/me_settings_card.h"
#include "app/page/study_stats/review_distribution_page.h"
#include "app/page/study_stats/study_stats_page.h"
#include "app/router/app_router.h"
#include "app/services/progression/level_util.h"
#include "app/services/user/user_helper.h"
#include "app/state/me/me_page_texts.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "app/widget/badge_svg_assets.h"
#include "app/page/index/nav_stash_widgets.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "app/widget/look_follower.h"
#include "app/widget/router/router_view.h"
#include "app/widget/tap_area.h"
#include "app/widget/word_image_picture.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr int kMeAvatarSize = 64;
constexpr int kMeBadgeSize = 18;
// updateProfile() applies this limit twice, when it makes the comparison key and when it builds
// the views, so both must use the same number.
constexpr std::size_t kMeShownBadges = 3;

// The colour is appended straight after the font size, so fontSizeCss() has to end its own
// declaration.
std::string meCss(Color c, double px, int weight = 400) {
  return fontSizeCss(px) + " color: " + cssColor(c) + "; font-weight: " + std::to_string(weight) + ";";
}

// Red, green and blue are divided by 255 because Cairo takes 0..1, while the opacity is already in
// that range. A channel of 51 becomes 0.2.
void meSetSource(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

// The learner's picture in a circle with a thin ring, or a person icon without one.
class MeAvatar : public Gtk::DrawingArea {
 public:
  MeAvatar(std::string url, Color ring, Color ink) : _url(std::move(url)), _ring(ring), _ink(ink) {
    set_name("e2e_me_avatar_picture");
    set_size_request(kMeAvatarSize, kMeAvatarSize);
    // The load runs detached and may finish after the widget is gone, so it gets a lifetime token
    // beside the raw pointer. An empty address starts no load and the icon stays.
    if (!_url.empty()) engine::detach(load(_url, _lifetime.token(), this));
  }
  bool showsPicture() const { return static_cast<bool>(_picture); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double s = kMeAvatarSize, r = s / 2;
    // The saved state is the one without the clip. The ring is drawn after restore(), since at
    // radius 31 it lies outside the clip circle of radius 30 and would otherwise be cut away.
    cr->save();
    cr->arc(r, r, r - 2, 0, 2 * M_PI);
    cr->clip();
    if (_picture) {
      // The larger of the two ratios makes the picture cover the whole square, and the overflow is
      // split evenly. A 128 × 256 picture gives max(0.5, 0.25) = 0.5, is drawn 64 × 128 and is
      // shifted by (0, -32).
      const double scale = std::max(s / _picture->get_width(), s / _picture->get_height());
      // The shift is in widget pixels, so it has to come before the scale; after it, the shift
      // itself would be scaled.
      cr->translate((s - _picture->get_width() * scale) / 2, (s - _picture->get_height() * scale) / 2);
      cr->scale(scale, scale);
      Gdk::Cairo::set_source_pixbuf(cr, _picture, 0, 0);
      cr->paint();
    } else {
      meSetSource(cr, _ring.withOpacity(0.08));
      cr->paint();
      auto theme = Gtk::IconTheme::get_default();
      try {
        auto icon = theme->load_icon("avatar-default-symbolic", 34, Gtk::ICON_LOOKUP_FORCE_SIZE);
        meSetSource(cr, _ink);
        // The icon serves as a mask: its alpha decides where the ink colour lands, so it follows
        // the theme's text colour. At 34 px it is centred by an offset of 15.
        cr->mask(Gdk::Cairo::create_surface_from_pixbuf(icon, 1), (s - 34) / 2, (s - 34) / 2);
      } catch (const Glib::Error&) {
        logDropped("without the theme's avatar icon the circle stays plain");
      }
    }
    cr->restore();
    // A stroke 1.5 wide on radius 31 covers 30.25 to 31.75, which stays within the 32 px half of
    // the widget.
    cr->arc(r, r, r - 1, 0, 2 * M_PI);
    meSetSource(cr, _ring);
    cr->set_line_width(1.5);
    cr->stroke();
    return true;
  }

 private:
  // Static, with its own copy of the address, so that nothing of the widget is touched before the
  // token is checked. `self` may be used only after that check.
  static Task<void> load(std::string url, engine::Lifetime::Token alive, MeAvatar* self) {
    try {
      auto picture = co_await fetchUprightPicture(url);
      if (!alive) co_return;
      self->_picture = picture;
      self->queue_draw();
    } catch (...) {
      // Nobody awaits this task, so a failure ends here in the log. _picture stays null and
      // on_draw() goes on showing the icon.
      appLogger().w("头像加载失败: " + url, std::current_exception());
    }
  }

  std::string _url;
  Color _ring, _ink;
  Glib::RefPtr<Gdk::Pixbuf> _picture;
  engine::Lifetime _lifetime;
};

// An 8 × 8 square with corner radius 2.5.
class MeLegendSquare : public Gtk::DrawingArea {
 public:
  explicit MeLegendSquare(Color c) : _c(c) {
    set_size_request(8, 8);
    set_valign(Gtk::ALIGN_CENTER);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double r = 2.5, w = 8, h = 8;
    // Starting a new sub-path keeps the first arc from being joined by a line to an earlier point.
    // The four quarter arcs run clockwise from the top right, and Cairo adds the straight edges
    // between them.
    cr->begin_new_sub_path();
    cr->arc(w - r, r, r, -M_PI / 2, 0);
    cr->arc(w - r, h - r, r, 0, M_PI / 2);
    cr->arc(r, h - r, r, M_PI / 2, M_PI);
    cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    meSetSource(cr, _c);
    cr->fill();
    return true;
  }

 private:
  Color _c;
};

Gtk::Widget& meVerticalLine(Color c, int height) {
  auto* line = Gtk::make_managed<Gtk::Box>();
  line->set_size_request(1, height);
  // Centring keeps the line at the requested height; with the default fill it would stretch to the
  // height of its row.
  line->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*line, "background-color: " + cssColor(c) + ";");
  return *line;
}

Gtk::Widget& meHorizontalLine(Color c) {
  auto* line = Gtk::make_managed<Gtk::Box>();
  line->set_size_request(-1, 1);
  setWidgetCss(*line, "background-color: " + cssColor(c) + ";");
  return *line;
}

}  // namespace

// Holds the state weakly, so the returned function can be kept longer than the state without
// keeping it alive. The state has to be owned by a shared_ptr already, or the weak pointer is
// empty and the answer is always false.
std::function<bool()> guestCheck(MePageState& state) {
  return [weak = state.weak_from_this()] {
    const auto s = weak.lock();
    return s && s->isGuest();
  };
}

// Takes the colour from the statistics page, so a status has one colour both there and in this
// page's legend.
Color MePage::dakaStatus2Color(const std::string& status, const AppThemeConfig& palette, bool darkStyle) {
  return StudyStatsPage::dakaStatusColor(status, palette, darkStyle);
}

MePage::MePage(std::shared_ptr<MePageState> state, Options options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _options(std::move(options)) {
  set_name("e2e_me_page");
  auto& env = _options.env;
  // These defaults must be in place before anything else runs: the lines below and the card
  // builders use the holder without a null check, and the settings card is handed a copy of this
  // environment. The guest check and the logout stay null, as the settings card falls back to the
  // state by itself.
  if (!env.router) env.router = &goRouter();
  if (!env.holder) env.holder = &DarkMode::instance();
  if (!env.actions) env.actions = MeAccountDialogs::create(_state);
  // The look the cards are built for. followLook() compares the palette and the text size with the
  // holder's to decide whether a rebuild is due.
  _palette = AppThemeConfig::of(env.holder->themeStyle());
  _darkStyle = env.holder->isDarkMode();
  _fontScale = env.holder->fontScale();

  _spinner.set_name("e2e_me_spinner");
  _spinner.set_size_request(32, 32);
  _spinner.set_halign(Gtk::ALIGN_CENTER);
  _spinner.set_valign(Gtk::ALIGN_CENTER);
  _spinner.start();
  // The tab's first frame, with the spinner, measures the spinner alone; the cards are measured in a turn of
  // their own before the data is read.
  _stack.set_homogeneous(false);
  _stack.add(_spinner, "loading");
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.body = &_stack}, *env.holder), true, true);
  buildContent();
  show_all();

  _stateSub = _state->listen([this] { update(); });
  // A new style or text size builds the cards again (their sizes are read when they are built), once the
  // holder has told every listener (the old cards among them), keeping the place the learner had
  // scrolled to: the style and size are chosen from the settings far down the page.
  // A hidden tab (another tab is in front) builds when it is shown again, not with the pages in view.
  _holderSub = env.holder->listen([this] {
    runBeforeNextFrame([this, alive = _lifetime.token()] {
      // The page may be destroyed between the notification and this turn, so `this` is used only
      // while the token is alive.
      if (!alive) return;
      if (!get_mapped()) {
        _lookPending = true;
        return;
      }
      followLook();
    });
  });
  signal_map().connect([this] {
    // Reading and clearing the flag in one step makes a later showing of the tab without a new
    // look change do nothing.
    if (!std::exchange(_lookPending, false)) return;
    followLook();
  });
  // The first load waits for the first frame, so the tab appears at once.
  _firstFrame = signal_draw().connect(
      [this](const Cairo::RefPtr<Cairo::Context>&) {
        // One draw is enough, so the handler removes itself before queueing the work; otherwise
        // every redraw, such as the spinner's, would queue another load.
        _firstFrame.disconnect();
        runBeforeNextFrame([this, alive = _lifetime.token()] {
          if (!alive) return;
          measureContent();
          // This second turn captures the state rather than the page, so it needs no token. A page
          // closed in the meantime has disposed the state, which is what the mounted() test is
          // for.
          runBeforeNextFrame([state = _state] {
            if (state->mounted()) engine::detach(state->loadData());
          });
        });
        // Returning true would stop the draw signal here and the page would not be painted.
        return false;
      },
      false);
  update();
}

// The subscriptions go before dispose(), so that nothing the state might announce while it shuts
// down can reach update() on a page being destroyed.
MePage::~MePage() {
  _firstFrame.disconnect();
  _stateSub.reset();
  _holderSub.reset();
  _state->dispose();
}

// Asks the hidden column for its size only to have GTK cache the answer; the numbers themselves
// are dropped. Once loading is over the method does nothing, because the normal layout has taken
// over by then.
void MePage::measureContent() {
  auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(_content);
  Gtk::Widget* column = scroller ? scroller->get_child() : nullptr;
  if (!column || !_state->loading()) return;
  // Sizes are kept until a child changes, so the frame that shows the cards measures only what the data changed.
  int minimum = 0, natural = 0;
  column->get_preferred_width(minimum, natural);
  // GTK expects a width no smaller than the minimum, so a narrower allocation is raised to it. An
  // allocation of 300 with a minimum of 340 is measured at 340.
  column->get_preferred_height_for_width(std::max(get_allocated_width(), minimum), minimum, natural);
}

void MePage::followLook() {
  const auto palette = AppThemeConfig::of(_options.env.holder->themeStyle());
  const AppFontScale scale = _options.env.holder->fontScale();
  // The holder also notifies when neither value used here has changed, or has changed and gone
  // back before this turn. Stopping here spares a full rebuild and a new avatar download.
  if (palette == _palette && scale == _fontScale) return;
  _palette = palette;
  _fontScale = scale;
  _darkStyle = _options.env.holder->isDarkMode();
  // The scroll place has to be read before buildContent(), which destroys the old scroller, and is
  // then applied to the new one.
  const ScrollPlace place(dynamic_cast<Gtk::ScrolledWindow*>(_content));
  buildContent();
  if (auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(_content)) place.restoreOn(*scroller);
}

void MePage::buildContent() {
  // Must be read first: destroying the visible child makes the stack change its visible child, and
  // the answer would be lost.
  const bool showing = _stack.get_visible_child_name() == "content";
  if (_content) destroyWidget(*_content);
  // Everything from here to the quote level describes the destroyed widgets. Without the reset,
  // updateProfile() would find the same address, badge codes and level as before and leave the
  // new, empty widgets unfilled.
  _content = nullptr;
  _avatar = nullptr;
  _avatarUrl.clear();
  _badgeCodes.clear();
  _quoteLevel = -1;

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  // At least 96 px even when the bar is lower: an inset of 56 gives 96, one of 120 gives 120.
  column->set_margin_bottom(std::max(96, _options.bottomInset));  // clear of the bottom bar
  column->pack_start(buildProfileCard(), false, false);
  column->pack_start(buildAchievementsCard(), false, false);
  // The stashed tabs need an overlay for their dialogs. With neither a given host nor an installed
  // one the card is left out, and the rest of the column is unaffected.
  if (Gtk::Overlay* host = _options.env.dialogHost ? _options.env.dialogHost : DialogHost::current()) {
    column->pack_start(*Gtk::make_managed<StashedFeaturesCard>(NavStashContext{.host = *host, .holder = *_options.env.holder, .isGuest = guestCheck(*_state)}),
                       false, false);
  }
  _settings = Gtk::make_managed<MeSettingsCard>(*_state, _options.env);
  column->pack_start(*_settings, false, false);
  auto* space = Gtk::make_managed<Gtk::Box>();
  space->set_size_request(-1, 32);
  column->pack_start(*space, false, false);

  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_name("e2e_me_scroll");
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  scroller->set_overlay_scrolling(true);
  scroller->add(*column);
  _content = scroller;
  // The name "content" is free again because the old scroller was destroyed above.
  _stack.add(*scroller, "content");
  // GtkStack switches only to a child that is itself visible, so the cards are shown before
  // set_visible_child().
  scroller->show_all();
  if (showing) _stack.set_visible_child("content");
  // During loading the labels stay empty, since the study progress that update() reads may not be
  // there yet. A rebuild after loading fills the new labels at once.
  if (!_state->loading()) update();
}

// Lays out the avatar, name, badges, level chip and quote above two shortcuts. The labels that
// depend on data start empty and are kept in members for updateProfile() to fill.
Gtk::Widget& MePage::buildProfileCard() {
  auto* card = Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{}, *_options.env.holder);
  card->set_name("e2e_me_profile_card");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);

  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
  // An empty holder that stays for the whole build, so updateProfile() can swap the avatar inside
  // it without touching the tap area around it.
  _avatarSlot = Gtk::make_managed<Gtk::Box>();
  top->pack_start(tapArea(*_avatarSlot, "e2e_me_avatar",
                          [this] {
                            // The user is looked up at the time of the tap, so the same area leads
                            // to the login page before a login and to the avatar upload after one.
                            if (!_state->user()) {
                              _options.env.router->go("/login");
                              return;
                            }
                            engine::detach(_options.env.actions->pickAndUploadAvatar());
                          }),
                  false, false);

  auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  lines->set_valign(Gtk::ALIGN_CENTER);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _name = &cssLabel("", meCss(_palette.textPrimary, 19, 700), "e2e_me_name");
  _name->set_ellipsize(Pango::ELLIPSIZE_END);
  _name->set_xalign(0);
  // Packed without expansion, so the badges follow right behind a short name, while the level chip
  // is packed from the end and keeps to the right edge.
  first->pack_start(*_name, false, true);
  _badges = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 3);
  _badges->set_valign(Gtk::ALIGN_CENTER);
  first->pack_start(tapArea(*_badges, "e2e_me_worn_badges", [this] { openBadgeWall(); }), false, false);
  _level = &cssLabel("", meCss(_palette.primary, 13, 700), "e2e_me_level");
  auto* chip = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  chip->pack_start(*_level, false, false);
  chip->pack_start(tintedIcon("go-next-symbolic", 12, _palette.primary), false, false);
  setWidgetCss(*chip, "background-color: " + cssColor(_palette.primary.withOpacity(0.1)) +
                          "; border-radius: 999px; padding: 3px 8px;");
  chip->set_valign(Gtk::ALIGN_CENTER);
  first->pack_end(tapArea(*chip, "e2e_me_level_chip", [this] { openLevelPath(); }), false, false);
  lines->pack_start(*first, false, false);
  _quote = &cssLabel("", meCss(_palette.textSecondary, 13), "e2e_me_quote");
  _quote->set_ellipsize(Pango::ELLIPSIZE_END);
  _quote->set_xalign(0);
  lines->pack_start(*_quote, false, false);
  top->pack_start(*lines, true, true);
  column->pack_start(*top, false, false);

  const Color line = _darkStyle ? Color(0xFFFFFFFF).withOpacity(0.10) : Color(0xFF000000).withOpacity(0.06);
  auto* shortcuts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  // Builds one shortcut. It captures the locals by reference and so must not outlive this method;
  // only the tap callback is moved into the widget. A null subtitleOut means the subtitle is fixed
  // and no member needs to find it later.
  auto half = [&](const char* icon, const std::string& title, const std::string& subtitle, const std::string& name,
                  Gtk::Label** subtitleOut, std::function<void()> onTap) -> Gtk::Widget& {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    box->set_halign(Gtk::ALIGN_CENTER);
    box->pack_start(tintedIcon(icon, 22, _palette.primary), false, false);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    texts->pack_start(cssLabel(title, meCss(_palette.textPrimary, 14, 700), name + "_title"), false, false);
    auto& sub = cssLabel(subtitle, meCss(_palette.textSecondary, 11.5), name + "_subtitle");
    sub.set_xalign(0);
    texts->pack_start(sub, false, false);
    if (subtitleOut) *subtitleOut = &sub;
    box->pack_start(*texts, false, false);
    box->set_margin_top(4);
    box->set_margin_bottom(4);
    return tapArea(*box, name, std::move(onTap));
  };
  shortcuts->pack_start(half("starred-symbolic", "荣耀勋章墙", "点亮成就图鉴", "e2e_me_badge_wall", &_badgeWallSubtitle,
                             [this] { openBadgeWall(); }),
                        true, true);
  shortcuts->pack_start(meVerticalLine(line, 28), false, false);
  shortcuts->pack_start(half("x-office-calendar-symbolic", "复习分布图", "FSRS 记忆排期", "e2e_me_review_distribution",
                             nullptr, [this] { ReviewDistributionPage::push(*_options.env.router); }),
                        true, true);
  shortcuts->set_homogeneous(false);
  column->pack_start(meHorizontalLine(line), false, false);
  column->pack_start(*shortcuts, false, false);
  card->setChild(*column);
  return *card;
}

// `value` is a reference to a member pointer: the method points it at the new label, through which
// update() later writes the figure.
Gtk::Box& MePage::_buildStatBox(const std::string& label, Gtk::Label*& value, const std::string& name) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  value = &cssLabel("", meCss(_palette.textPrimary, 22, 800), name);
  box->pack_start(*value, false, false);
  box->pack_start(cssLabel(label, meCss(_palette.textSecondary, 12), name + "_label"), false, false);
  return *box;
}

// Pairs a status colour with a caption label. As in _buildStatBox(), the caller's member receives
// the label, and its text with the count comes from renderLast30DaysDakaStatus().
Gtk::Widget& MePage::_buildLegendItem(Gtk::Label*& caption, const std::string& status, const std::string& name) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 5);
  box->pack_start(*Gtk::make_managed<MeLegendSquare>(dakaStatus2Color(status, _palette, _darkStyle)), false, false);
  caption = &cssLabel("", meCss(_palette.textSecondary, 11.5), name);
  box->pack_start(*caption, false, false);
  return *box;
}

Gtk::Widget& MePage::buildAchievementsCard() {
  auto* card = Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{}, *_options.env.holder);
  card->set_name("e2e_me_achievements_card");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  auto& title = cssLabel("学习成就统计", meCss(_palette.textPrimary, 16, 700), "e2e_me_achievements_title");
  title.set_xalign(0);
  column->pack_start(title, false, false);

  const Color line = _darkStyle ? Color(0xFFFFFFFF).withOpacity(0.10) : Color(0xFF000000).withOpacity(0.06);
  auto* stats = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  stats->pack_start(_buildStatBox("打卡天数", _dakaDays, "e2e_me_daka_days"), true, true);
  stats->pack_start(meVerticalLine(line, 30), false, false);
  stats->pack_start(_buildStatBox("已掌握词", _mastered, "e2e_me_mastered"), true, true);
  stats->pack_start(meVerticalLine(line, 30), false, false);
  stats->pack_start(_buildStatBox("超越学友", _rank, "e2e_me_rank"), true, true);
  column->pack_start(*stats, false, false);

  auto* focus = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  focus->pack_start(tintedIcon("alarm-symbolic", 18, _palette.primary), false, false);
  focus->pack_start(cssLabel("专注时光", meCss(_palette.textPrimary, 14, 600), "e2e_me_focus_label"), false, false);
  // Widgets packed from the end are placed from right to left, so the arrow goes in before the
  // text in order to stand outermost.
  focus->pack_end(tintedIcon("go-next-symbolic", 12, _palette.textSecondary.withOpacity(0.5)), false, false);
  _focus = &cssLabel("", meCss(_palette.textSecondary, 12.5), "e2e_me_focus_text");
  // Cutting at the start sacrifices today's time first and keeps the total at the end of the text
  // readable.
  _focus->set_ellipsize(Pango::ELLIPSIZE_START);
  focus->pack_end(*_focus, false, false);
  setWidgetCss(*focus, "background-color: " + cssColor(_palette.primary.withOpacity(0.06)) +
                           "; border-radius: 12px; padding: 10px 12px;");
  column->pack_start(tapArea(*focus, "e2e_me_focus_time", [this] { _options.env.router->push("/study_stats"); }),
                     false, false);
  column->pack_start(meHorizontalLine(line), false, false);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  header->pack_start(cssLabel("最近 30 天打卡记录", meCss(_palette.textPrimary, 14, 600), "e2e_me_daka_title"), false,
                     false);
  auto* more = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  more->pack_start(cssLabel("更多", meCss(_palette.textSecondary, 12.5)), false, false);
  more->pack_start(tintedIcon("go-next-symbolic", 12, _palette.textSecondary), false, false);
  header->pack_end(tapArea(*more, "e2e_me_daka_more", [this] { _options.env.router->push("/study_stats"); }), false,
                   false);
  column->pack_start(*header, false, false);
  _strip = Gtk::make_managed<MeDakaStrip>();
  column->pack_start(*_strip, false, false);
  auto* legend = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 16);
  legend->set_halign(Gtk::ALIGN_CENTER);
  legend->pack_start(_buildLegendItem(_legendDakaed, "DAKAED", "e2e_me_legend_dakaed"), false, false);
  legend->pack_start(_buildLegendItem(_legendStudied, "STUDIED", "e2e_me_legend_studied"), false, false);
  legend->pack_start(_buildLegendItem(_legendOther, "NOT_LOGIN", "e2e_me_legend_other"), false, false);
  column->pack_start(*legend, false, false);
  card->setChild(*column);
  return *card;
}

// Runs on each state change and after a rebuild, so it has to be cheap when nothing relevant
// changed. The cards are filled before the stack turns to them, so the learner doesn't see empty
// labels.
void MePage::update() {
  if (_state->loading()) {
    _spinner.start();
    _stack.set_visible_child("loading");
    return;
  }
  _spinner.stop();
  updateProfile();
  // The progress is dereferenced without a test: by the time loading() turns false, the state must
  // hold one. updateProfile() relies on the same rule.
  const auto& p = *_state->studyProgress();
  // Writing a label only when its text differs avoids a new layout for every notification.
  auto set = [](Gtk::Label* l, const std::string& text) {
    if (l && l->get_text() != text) l->set_text(text);
  };
  set(_dakaDays, std::to_string(p.dakaDayCount));
  set(_mastered, std::to_string(p.masteredWordsCount));
  set(_rank, MePageTexts::rankText(p.rankPercent));
  set(_focus, "今日 " + MePageTexts::formatLearningDuration(p.todayLearningSeconds) + " · 累计 " +
                  MePageTexts::formatLearningDuration(p.totalLearningSeconds));
  renderLast30DaysDakaStatus();
  _stack.set_visible_child("content");
}

void MePage::updateProfile() {
  const auto& user = _state->user();
  const auto& p = *_state->studyProgress();
  const std::string url = user ? user->wechatAvatar.value_or("") : "";
  // A new avatar means a new download, so it is made only for another address or after a rebuild.
  // The null test is needed as well, because a learner without a picture has the address "", which
  // equals the freshly cleared _avatarUrl.
  if (!_avatar || url != _avatarUrl) {
    clearChildren(*_avatarSlot);
    _avatarUrl = url;
    _avatar = Gtk::make_managed<MeAvatar>(url, _palette.primary.withOpacity(0.35), _palette.textSecondary);
    _avatarSlot->pack_start(*_avatar, false, false);
    // The page's show_all() has already run by now, so a widget added later has to be shown by
    // itself.
    _avatar->show();
  }
  const std::string name = UserHelper::getNickNameOfUser(user ? &*user : nullptr);
  if (_name->get_text() != name) _name->set_text(name);

  // The key holds just the badges that are displayed: worn badges A, B, C and D give "A,B,C,". A
  // change in D alone therefore rebuilds nothing.
  std::string codes;
  const auto& worn = _state->wornBadges();
  for (std::size_t i = 0; i < worn.size() && i < kMeShownBadges; ++i) codes += worn[i].badgeCode + ",";
  if (codes != _badgeCodes) {
    _badgeCodes = codes;
    clearChildren(*_badges);
    for (std::size_t i = 0; i < worn.size() && i < kMeShownBadges; ++i) {
      auto* badge = Gtk::make_managed<BadgeView>(worn[i].badgeCode, true, kMeBadgeSize);
      badge->set_name("e2e_me_worn_badge_" + worn[i].badgeCode);
      _badges->pack_start(*badge, false, false);
    }
    _badges->show_all();
  }
  // Hides the parent that tapArea() put around the badges, not just the box, so no empty tappable
  // spot remains beside the name.
  _badges->get_parent()->set_visible(!worn.empty());

  const int index = static_cast<int>(p.level.level.value_or(1));
  const std::string figure = p.level.figure.value_or("");
  // A missing or empty name becomes "Lv.1". With the figure "★" and the name "Lv.3" the chip reads
  // "★ Lv.3"; without a figure it is just "Lv.3".
  const std::string levelName = p.level.name && !p.level.name->empty() ? *p.level.name : "Lv.1";
  const std::string chip = figure.empty() ? levelName : figure + " " + levelName;
  if (_level->get_text() != chip) _level->set_text(chip);
  // The quote depends on the level alone, so the level number is remembered in place of comparing
  // texts. The -1 set by buildContent() forces the first write.
  if (index != _quoteLevel) {
    _quoteLevel = index;
    _quote->set_text("“" + LevelUtil::getTitleQuote(index) + "”");
  }
  const std::string subtitle = MePageTexts::badgeWallSubtitle(_state->badgeCount());
  if (_badgeWallSubtitle->get_text() != subtitle) _badgeWallSubtitle->set_text(subtitle);
}

// Missing statuses are treated as an empty list, which hides the strip. The legend counts the same
// list that the strip shows, so the two can't disagree.
void MePage::renderLast30DaysDakaStatus() {
  const auto& statuses = _state->dayStatuses();
  const std::vector<std::string> shown = statuses ? *statuses : std::vector<std::string>{};
  _strip->show(shown, _palette, _darkStyle, _state->isDarkMode());
  _strip->set_visible(!shown.empty());
  const auto counts = MePageTexts::countDayStatuses(shown);
  _legendDakaed->set_text("已打卡 (" + std::to_string(counts.dakaed) + ")");
  _legendStudied->set_text("未打卡 (" + std::to_string(counts.studied) + ")");
  _legendOther->set_text("未学习 (" + std::to_string(counts.other) + ")");
}

// Without progress the page opens for level 1 and with no mastered count. Both values are copied
// into the builder, which then needs nothing from this page.
void MePage::openLevelPath() {
  const auto& p = _state->studyProgress();
  const int index = p ? static_cast<int>(p->level.level.value_or(1)) : 1;
  const std::optional<std::int64_t> mastered = p ? std::optional(p->masteredWordsCount) : std::nullopt;
  _options.env.router->pushPage("成长之路", ScreenBuilder([index, mastered](const RoutePage&) -> Gtk::Widget* {
                                   return Gtk::make_managed<LevelPathPage>(index, mastered);
                                 }));
}

void MePage::openBadgeWall() {
  // The callback holds the state weakly and checks mounted(), because the tab can be closed before
  // it is called. The reload brings changed badges back to the profile card through the state's
  // notification.
  pushBadgeWallPage(*_options.env.router, [state = std::weak_ptr<MePageState>(_state)] {
    if (auto s = state.lock(); s && s->mounted()) engine::detach(s->loadData());
  });
}

void registerMePage() {
  // Each call of the builder makes a page with a state of its own. The environment is left at its
  // defaults, which the constructor then fills.
  HomeTabPages::install(NavTabKey::me, [](const HomeTabContext& context) -> Gtk::Widget* {
    return Gtk::make_managed<MePage>(MePageState::create(MePageState::Collaborators::app()),
                                     MePage::Options{.bottomInset = context.bottomInset});
  });
}

}  // namespace vokra
