/*
 * Shows a collapsible settings menu whose captions follow the page state, the preferences and the
 * theme holder. State changes enter through update(), which rebuilds the menu when the admin right
 * changes, moves the revealer and the arrow, and then calls refresh(); preference and theme
 * changes go to refresh() alone, which rewrites texts and visibility in place. A tap starts
 * runTile() as a coroutine that may outlive the card, so after a wait it checks a lifetime token
 * before touching the card again. The environment must arrive with its router, holder and actions
 * set, because they are used without null checks.
 */
#include "app/page/me/me_settings_card.h"

#include <cmath>

#include "app/page/me/db_viewer_page.h"
#include "app/page/me/me_guest_prompt.h"
#include "app/page/me/me_page_links.h"
#include "app/router/app_router.h"
#include "app/services/notifications/notification_util.h"
#include "app/services/prefs.h"
#include "app/services/study/study_config.h"
#include "app/services/toast_util.h"
#include "app/state/me/me_account_actions.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/app_clock.h"
#include "app/widget/appearance_dialogs.h"
#include "app/page/index/nav_stash_widgets.h"
#include "app/widget/choice_pickers.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "app/widget/tap_area.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// Slow at both ends and fastest in the middle. A t of 0.25 gives 4 × 0.015625 = 0.0625, 0.5 gives
// 0.5 and 0.75 gives 0.9375, so the two branches meet without a jump.
double meEaseInOutCubic(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }

// The switch has no default, so a compiler that warns about unhandled enum values can point out a
// tile added without an icon. The empty string after it only covers values outside the enum.
const char* meTileIcon(MeMenuTile t) {
  using T = MeMenuTile;
  switch (t) {
    case T::navBar: return "view-app-grid-symbolic";
    case T::theme: return "applications-graphics-symbolic";
    case T::fontScale: return "preferences-desktop-font-symbolic";
    case T::fullScreen: return "view-fullscreen-symbolic";
    case T::accent: return "audio-speakers-symbolic";
    case T::meaningDisplay: return "format-justify-left-symbolic";
    case T::profile: return "avatar-default-symbolic";
    case T::reminder: return "alarm-symbolic";
    case T::handbook: return "help-browser-symbolic";
    case T::support: return "mail-unread-symbolic";
    case T::cloudSync: return "emblem-synchronizing-symbolic";
    case T::healthCheck: return "emblem-ok-symbolic";
    case T::featureWall: return "starred-symbolic";
    case T::farm: return "weather-clear-symbolic";
    case T::aiModel: return "computer-symbolic";
    case T::advanceTime: return "media-seek-forward-symbolic";
    case T::pageViewer: return "view-list-symbolic";
    case T::dbViewer: return "drive-harddisk-symbolic";
    case T::rebuildData: return "view-refresh-symbolic";
    case T::switchAccount: return "system-switch-user-symbolic";
    case T::privacy: return "security-high-symbolic";
    case T::protocol: return "text-x-generic-symbolic";
    case T::unRegister: return "user-trash-symbolic";
    case T::admin: return "preferences-system-symbolic";
  }
  return "";
}

std::string meTextCss(Color c, double px, int weight = 400) {
  return fontSizeCss(px) + " color: " + cssColor(c) + "; font-weight: " + std::to_string(weight) + ";";
}

// A right-pointing chevron that turns clockwise with `turn` (0..1 of a quarter turn).
class MeTurningArrow : public Gtk::DrawingArea {
 public:
  // The arrow doesn't own the angle: it reads the card's _turn through this pointer at every draw.
  // The card has to outlive it and to queue a redraw after changing the value.
  MeTurningArrow(const double* turn, Color ink) : _turn(turn), _ink(ink) { set_size_request(16, 16); }
  void setInk(Color c) {
    _ink = c;
    queue_draw();
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // With the origin in the middle, the rotation turns the chevron about its own centre. A turn
    // of 0 points right; 1 is 90 degrees clockwise and points down.
    cr->translate(w / 2, h / 2);
    cr->rotate(*_turn * M_PI / 2);
    cr->move_to(-2, -4.5);
    cr->line_to(2.5, 0);
    cr->line_to(-2, 4.5);
    cr->set_source_rgba(_ink.red() / 255.0, _ink.green() / 255.0, _ink.blue() / 255.0, _ink.opacity());
    cr->set_line_width(1.8);
    cr->set_line_cap(Cairo::LINE_CAP_ROUND);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    cr->stroke();
    return true;
  }

 private:
  const double* _turn;
  Color _ink;
};

}  // namespace

// Takes the state by reference, so the state has to outlive the card. The palette and dark flag
// are read once here; a new look reaches the colours through a new card, while refresh() only
// updates the captions.
MeSettingsCard::MeSettingsCard(MePageState& state, MePageEnv env)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(state), _env(std::move(env)) {
  set_name("e2e_me_settings_card");
  _palette = AppThemeConfig::of(_env.holder->themeStyle());
  _darkStyle = _env.holder->isDarkMode();
  _card = Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{.padding = Insets{18, 18, 6, 6}}, *_env.holder);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->set_margin_top(12);
  header->set_margin_bottom(12);
  header->pack_start(tintedIcon("preferences-other-symbolic", 20, _palette.primary), false, false);
  header->pack_start(cssLabel("设置与工具", meTextCss(_palette.textPrimary, 16, 700), "e2e_me_settings_title"), false, false);
  auto* right = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _headerPill = &pill("e2e_me_header_pill");
  right->pack_start(*_headerPill, false, false);
  _headerReminder = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 3);
  _headerReminder->set_name("e2e_me_header_reminder");
  _headerReminder->pack_start(tintedIcon("alarm-symbolic", 13, _palette.textSecondary), false, false);
  _headerReminderText = &cssLabel("", meTextCss(_palette.textSecondary, 12), "e2e_me_header_reminder_text");
  _headerReminder->pack_start(*_headerReminderText, false, false);
  right->pack_start(*_headerReminder, false, false);
  _toggleText = &cssLabel("展开", meTextCss(_palette.textSecondary, 12.5), "e2e_me_settings_toggle");
  right->pack_start(*_toggleText, false, false);
  _arrow = Gtk::make_managed<MeTurningArrow>(&_turn, _palette.textSecondary);
  _arrow->set_name("e2e_me_settings_arrow");
  // A card taken down during the arrow's turn loses the arrow first: its turn ends with it.
  _arrow->signal_unrealize().connect([this] {
    if (_tick) gtk_widget_remove_tick_callback(GTK_WIDGET(_arrow->gobj()), _tick);
    _tick = 0;
  });
  right->pack_start(*_arrow, false, false);
  header->pack_end(*right, false, false);
  column->pack_start(tapArea(*header, "e2e_me_settings_header", [this] { toggle(); }), false, false);

  _revealer = Gtk::make_managed<Gtk::Revealer>();
  _revealer->set_name("e2e_me_settings_revealer");
  _revealer->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  _revealer->set_transition_duration(kExpandMs);
  _menu = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _menu->set_name("e2e_me_menu");
  _revealer->add(*_menu);
  column->pack_start(*_revealer, false, false);
  _card->setChild(*column);
  pack_start(*_card, false, false);

  // Card and arrow start directly in the state's position, so a card rebuilt while the menu is
  // open comes up open.
  _turn = _state.settingsExpanded() ? 1 : 0;
  _revealer->set_reveal_child(_state.settingsExpanded());
  show_all();
  // Shown only while the card is closed (refresh): a show_all of the page around it must leave it be.
  _headerReminder->set_no_show_all(true);

  // The state can change the admin right and the open flag, so it needs the full update(). The
  // sources below affect only captions and the switch, for which refresh() is enough.
  _subs.push_back(_state.listen([this] { update(); }));
  _subs.push_back(Prefs::hiddenBottomNavKeysNotifier().listen([this](const StringListRef&) { refresh(); }));
  _subs.push_back(Prefs::pronunciationAccentNotifier().listen([this](const std::string&) { refresh(); }));
  _subs.push_back(Prefs::fullScreenNotifier().listen([this](const bool&) { refresh(); }));
  _subs.push_back(_env.holder->listen([this] { refresh(); }));
  // The first call also builds the menu, because _menuForAdmin is still unset.
  update();
}

MeSettingsCard::~MeSettingsCard() {
  // The id is non-zero only while a turn is running. If the arrow went first, its unrealize
  // handler has already cleared it, and the arrow is not touched here.
  if (_tick) gtk_widget_remove_tick_callback(GTK_WIDGET(_arrow->gobj()), _tick);
  _subs.clear();
}

// A check given by the environment takes precedence over the state's own answer.
bool MeSettingsCard::isGuest() const { return _env.isGuest ? _env.isGuest() : _state.isGuest(); }

// Makes a hidden-by-default counter. Excluding it from show_all() leaves its visibility to
// refresh(), which would otherwise be overruled whenever the menu or the page is shown as a whole.
Gtk::Label& MeSettingsCard::pill(const std::string& name) {
  auto& l = cssLabel("", fontSizeCss(11) + " font-weight: 700; color: #ffffff; background-color: " +
                             cssColor(kPillColor) + "; border-radius: 999px; padding: 1px 7px;",
                     name);
  l.set_valign(Gtk::ALIGN_CENTER);
  l.set_no_show_all(true);
  return l;
}

// Only the state is changed here. The revealer, arrow and texts follow in update(), so a change of
// the flag from elsewhere takes the same path as a tap.
void MeSettingsCard::toggle() {
  const bool open = !_state.settingsExpanded();
  _state.setSettingsExpanded(open);
}

void MeSettingsCard::animateArrow(double target) {
  // Nothing to do when the arrow is already on its way to this target or rests there. update()
  // runs on every state change, and without this test each one would restart the turn.
  if (target == _turnTo && (_tick || _turn == target)) return;
  // A new turn starts from the present angle, not from an end. If the arrow is at 0.4 on its way
  // to 1 and the card is closed, it runs from 0.4 back to 0 without a jump.
  _turnFrom = _turn;
  _turnTo = target;
  // Zero means that the start time isn't known yet; the next frame sets it.
  _turnStart = 0;
  // A running callback picks up the new end points by itself, and a second one would drive the
  // same angle twice.
  if (_tick) return;
  // The callback gets a bare pointer to the card, so it must be removed before the card or the
  // arrow goes. The destructor and the unrealize handler see to that.
  _tick = gtk_widget_add_tick_callback(
      GTK_WIDGET(_arrow->gobj()),
      [](GtkWidget* widget, GdkFrameClock* clock, gpointer data) -> gboolean {
        auto* self = static_cast<MeSettingsCard*>(data);
        const gint64 now = gdk_frame_clock_get_frame_time(clock);
        // Time counts from the first frame actually shown, so a delay between the tap and that
        // frame doesn't swallow part of the movement.
        if (!self->_turnStart) self->_turnStart = now;
        // The frame clock counts in microseconds, hence the factor 1000. If the turn took 200 ms,
        // 50,000 µs after the start would give t = 0.25. The cap at 1 makes a late last frame land
        // exactly on the target.
        const double t = std::min(1.0, (now - self->_turnStart) / (kArrowMs * 1000.0));
        self->_turn = self->_turnFrom + (self->_turnTo - self->_turnFrom) * meEaseInOutCubic(t);
        gtk_widget_queue_draw(widget);
        if (t < 1) return G_SOURCE_CONTINUE;
        // GTK drops the callback on G_SOURCE_REMOVE, so the id is cleared first; it must not be
        // removed a second time later.
        self->_tick = 0;
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void MeSettingsCard::update() {
  const bool open = _state.settingsExpanded();
  // No user, or a user without the flag, counts as not an admin.
  const bool admin = _state.user() && _state.user()->isAdmin.value_or(false);
  // Rebuilt only on the first call and when the admin right changes. It has to come before
  // refresh(), which fills the captions of the new tiles through the maps.
  if (!_menuForAdmin || *_menuForAdmin != admin) rebuildMenu(admin);
  _toggleText->set_text(open ? "收起" : "展开");
  if (_revealer->get_reveal_child() != open) _revealer->set_reveal_child(open);
  animateArrow(open ? 1 : 0);
  refresh();
}

// Reads every source again and writes the results into the existing widgets. It keeps no state of
// its own, so it may be called at any time and in any number after the menu has been built.
void MeSettingsCard::refresh() {
  const bool open = _state.settingsExpanded();
  const auto unread = _state.unreadMsgCount();
  const std::string reminder = MePageTexts::reminderStatusText(
      NotificationUtil::isReminderEnabled(), NotificationUtil::getReminderHour(), NotificationUtil::getReminderMinute());
  _headerPill->set_text(std::to_string(unread));
  // The unread count appears in one place at a time. With 3 unread messages the closed card shows
  // the pill in its header; the open card hides that one, and the pill on the support tile is in
  // view.
  _headerPill->set_visible(!open && unread > 0);
  _headerReminderText->set_text(reminder);
  _headerReminder->set_visible(!open);
  if (_supportPill) {
    _supportPill->set_text(std::to_string(unread));
    _supportPill->set_visible(unread > 0);
    // The arrow stands in for the pill when nothing is unread, so the tile has one or the other at
    // its end.
    _supportChevron->set_visible(unread <= 0);
  }
  // Tiles that are not in the current menu have no entry in the map and are passed over, so
  // callers needn't know which menu is built.
  auto set = [this](MeMenuTile t, const std::string& text) {
    if (auto it = _trailing.find(t); it != _trailing.end() && it->second->get_text() != text) it->second->set_text(text);
  };
  set(MeMenuTile::navBar, MePageTexts::hiddenNavText(Prefs::hiddenBottomNavKeys().size()));
  set(MeMenuTile::theme, std::string(_env.holder->themeStyle().label()));
  set(MeMenuTile::fontScale, std::string(_env.holder->fontScale().label()));
  set(MeMenuTile::accent, MePageTexts::accentText(Prefs::pronunciationAccent()));
  set(MeMenuTile::meaningDisplay, MePageTexts::meaningDisplayText(StudyConfig::fromCurrentUser().meaningDisplayLimit));
  set(MeMenuTile::reminder, reminder);
  if (auto it = _trailing.find(MeMenuTile::cloudSync); it != _trailing.end()) {
    // Either source of failure counts. A sync in progress overrides it for the colour, so a retry
    // after a failure shows the primary colour until the run has ended.
    const bool failed = _state.syncFailed() || _state.syncStatus() == SyncRunStatus::failed;
    it->second->set_text(MePageTexts::syncStatusText(_state.syncStatus(), _state.syncFailed()));
    const bool syncing = _state.syncStatus() == SyncRunStatus::syncing;
    setWidgetCss(*it->second, meTextCss(!syncing && failed ? kPillColor : _palette.primary, 12.5));
  }
  // This title contains the current date and so has to be rewritten, unlike the other titles.
  if (auto it = _titles.find(MeMenuTile::advanceTime); it != _titles.end())
    it->second->set_text(MePageTexts::advanceTimeTitle(MePageTexts::dateText(AppClock::now())));
  if (_fullScreen && _fullScreen->get_active() != Prefs::isFullScreen()) {
    // set_active() fires the switch's change handler before it returns. The flag tells that
    // handler that the value came from the preference, so it isn't written back.
    _settingSwitch = true;
    _fullScreen->set_active(Prefs::isFullScreen());
    _settingSwitch = false;
  }
}

// Builds one row of icon, title and trailing part. A ready-made trailing widget replaces the whole
// standard end, including caption and arrow. The optional out pointers give the caller the labels
// it wants to change later; trailingOut is written only when there is a caption.
Gtk::Widget& MeSettingsCard::_buildMenuTile(const char* icon, Color iconColor, std::function<void()> onTap,
                                            const std::string& title, const std::string& key, MeMenuTileParts parts) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
  row->set_name("e2e_me_tile_" + key + "_row");
  auto* iconBox = Gtk::make_managed<Gtk::Box>();
  iconBox->set_size_request(24, 24);
  auto& image = tintedIcon(icon, 19, iconColor);
  image.set_halign(Gtk::ALIGN_CENTER);
  iconBox->set_center_widget(image);
  row->pack_start(*iconBox, false, false);
  auto& label = cssLabel(title, meTextCss(parts.isDestructive ? kDestructiveColor : _palette.textPrimary, 14.5, 500),
                         "e2e_me_tile_" + key + "_title");
  label.set_xalign(0);
  label.set_ellipsize(Pango::ELLIPSIZE_END);
  row->pack_start(label, true, true);
  if (parts.titleOut) *parts.titleOut = &label;
  if (parts.trailing) {
    row->pack_start(*parts.trailing, false, false);
  } else {
    auto* trail = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    // An empty string still creates a label, in contrast to no value at all. rebuildMenu() uses
    // this for captions that refresh() fills in.
    if (parts.trailingText) {
      auto& t = cssLabel(*parts.trailingText,
                         meTextCss(parts.trailingTextColor.value_or(_palette.textSecondary.withOpacity(0.75)), 12.5),
                         "e2e_me_tile_" + key + "_trailing");
      trail->pack_start(t, false, false);
      if (parts.trailingOut) *parts.trailingOut = &t;
    }
    trail->pack_start(tintedIcon("go-next-symbolic", 14, _palette.textSecondary.withOpacity(0.4)), false, false);
    row->pack_start(*trail, false, false);
  }
  const Color line = _darkStyle ? Color(0xFFFFFFFF).withOpacity(0.06) : Color(0xFF000000).withOpacity(0.04);
  if (parts.showDivider) row->get_style_context()->add_class("me-tile-divider");
  setWidgetCss(*row, std::string("padding: 12px 0;") +
                         (parts.showDivider ? " border-bottom: 1px solid " + cssColor(line) + ";" : ""));
  return tapArea(*row, "e2e_me_tile_" + key, std::move(onTap));
}

void MeSettingsCard::rebuildMenu(bool isAdmin) {
  _menuForAdmin = isAdmin;
  clearChildren(*_menu);
  _trailing.clear();
  _titles.clear();
  // These pointers and the two maps refer to widgets that clearChildren() has just removed. Tiles
  // missing from the new menu must leave them null or empty, since refresh() takes that as "not
  // there".
  _supportPill = nullptr;
  _supportChevron = nullptr;
  _fullScreen = nullptr;
  const Color line = _darkStyle ? Color(0xFFFFFFFF).withOpacity(0.06) : Color(0xFF000000).withOpacity(0.04);
  auto* separator = Gtk::make_managed<Gtk::Box>();
  separator->set_size_request(-1, 1);
  setWidgetCss(*separator, "background-color: " + cssColor(line) + ";");
  _menu->pack_start(*separator, false, false);

  for (const MeMenuEntry& e : meMenuEntries(isAdmin)) {
    MeMenuTileParts parts{.isDestructive = e.destructive, .showDivider = e.showDivider};
    Gtk::Label* trailingText = nullptr;
    Gtk::Label* titleLabel = nullptr;
    // Both point at locals of this turn of the loop. _buildMenuTile() fills them before it
    // returns, and they are read below in the same turn.
    parts.titleOut = &titleLabel;
    parts.trailingOut = &trailingText;
    switch (e.tile) {
      case MeMenuTile::profile: parts.trailingText = "编辑"; break;
      case MeMenuTile::handbook: parts.trailingText = "秘籍"; break;
      case MeMenuTile::healthCheck: parts.trailingText = "正常"; break;
      case MeMenuTile::switchAccount: parts.trailingText = "切换"; break;
      case MeMenuTile::navBar:
      case MeMenuTile::theme:
      case MeMenuTile::fontScale:
      case MeMenuTile::accent:
      case MeMenuTile::meaningDisplay:
      case MeMenuTile::reminder:
      // These captions change at run time, so the label starts empty and gets its text from
      // refresh(). The ones set above are constant and refresh() leaves them alone.
      case MeMenuTile::cloudSync: parts.trailingText = ""; break;
      case MeMenuTile::fullScreen: {
        _fullScreen = Gtk::make_managed<Gtk::Switch>();
        _fullScreen->set_name("e2e_me_full_screen_switch");
        _fullScreen->set_valign(Gtk::ALIGN_CENTER);
        // Set before the handler is connected, so the initial value doesn't count as a choice by
        // the learner.
        _fullScreen->set_active(Prefs::isFullScreen());
        // A small switch (a phone's shrunk to 82 %): a round white knob on a track of the primary colour.
        const std::string css =
            "switch { min-width: 0; min-height: 0; padding: 2px; border: none; border-radius: 999px; "
            "background-image: none; box-shadow: none; color: transparent; font-size: 1px; background-color: " +
            cssColor(_palette.isDark ? Color(0xFF475569) : Color(0xFFCBD5E1)) +
            "; } switch:checked { background-color: " + cssColor(_palette.primary) +
            "; } switch slider { min-width: 20px; min-height: 20px; margin: 0; border: none; border-radius: 999px; "
            "background-image: none; background-color: #FFFFFF; box-shadow: 0 1px 2px rgba(0,0,0,0.3); }";
        auto provider = Gtk::CssProvider::create();
        provider->load_from_data(css);
        // One step above application priority, so these rules win over style sheets installed at
        // that level.
        _fullScreen->get_style_context()->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
        _fullScreen->property_active().signal_changed().connect([this] {
          // Ignores changes made by refresh(); only a change made on the switch itself is stored.
          if (_settingSwitch) return;
          engine::detach(Prefs::setFullScreen(_fullScreen->get_active()));
        });
        parts.trailing = _fullScreen;
        break;
      }
      case MeMenuTile::support: {
        auto* trail = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
        _supportPill = &pill("e2e_me_support_pill");
        trail->pack_start(*_supportPill, false, false);
        _supportChevron = &tintedIcon("go-next-symbolic", 14, _palette.textSecondary.withOpacity(0.4));
        // The menu's show_all() below must not decide about this arrow, so it is excluded and
        // shown once by hand. From then on refresh() switches it against the pill.
        _supportChevron->set_no_show_all(true);
        _supportChevron->show();
        trail->pack_start(*_supportChevron, false, false);
        parts.trailing = trail;
        break;
      }
      default: break;
    }
    const std::string title = e.tile == MeMenuTile::advanceTime
                                  ? MePageTexts::advanceTimeTitle(MePageTexts::dateText(AppClock::now()))
                                  : std::string(e.title);
    // The tap callback keeps a copy of the tile, because `e` refers to an entry of the list that
    // is gone after the loop.
    const MeMenuTile tile = e.tile;
    auto& w = _buildMenuTile(meTileIcon(tile), e.destructive ? kDestructiveColor : _palette.primary,
                             [this, tile] { onTap(tile); }, title, e.key, parts);
    _menu->pack_start(w, false, false);
    // Only labels that were really made are entered, so refresh() never meets a null pointer in
    // the maps.
    if (trailingText) _trailing[tile] = trailingText;
    if (titleLabel) _titles[tile] = titleLabel;
  }
  _menu->show_all();
}

void MeSettingsCard::onTap(MeMenuTile tile) {
  // Nothing waits for this task, so an exception from a dialog or a page is passed on to the
  // central error report here.
  engine::startTask(runTile(tile, _lifetime.token()), [](std::exception_ptr e) {
    if (e) engine::reportUncaughtError(e);
  });
}

// Carries out one tile's action. Cases that end in `break` may have changed a caption and reach
// the refresh at the end; cases that end in co_return skip it. The router and the host are fetched
// before the first wait, because the card's members may be gone afterwards.
Task<void> MeSettingsCard::runTile(MeMenuTile tile, engine::Lifetime::Token alive) {
  AppRouter& router = *_env.router;
  Gtk::Overlay* host = _env.dialogHost ? _env.dialogHost : DialogHost::current();
  switch (tile) {
    case MeMenuTile::navBar:
      // Unlike the dialogs below, the sheet takes the host by reference and can't be opened
      // without one.
      if (!host) co_return;
      co_await NavBarCustomizationSheet::show(NavStashContext{.host = *host, .holder = *_env.holder, .isGuest = guestCheck(_state)});
      break;
    case MeMenuTile::theme: co_await ThemeSelectDialog::show(*_env.holder, host); break;
    case MeMenuTile::fontScale: co_await FontScaleDialog::show(*_env.holder, host); break;
    case MeMenuTile::fullScreen: co_await Prefs::toggleFullScreen(); break;
    case MeMenuTile::accent:
      // A false answer ends the action without the refresh.
      if (!co_await PronunciationAccentDialog::show(host)) co_return;
      break;
    case MeMenuTile::meaningDisplay: co_await MeaningDisplayDialog::show(host); break;
    case MeMenuTile::profile: co_await _env.actions->showUpdateUserInfoDlg(); co_return;
    case MeMenuTile::reminder:
      router.push("/reminder_settings");
      // The card doesn't listen to the reminder settings, so it waits for the page to close and
      // then reads the hour and minute again.
      co_await untilTopPageCloses(router);
      break;
    case MeMenuTile::handbook: router.push("/feature_handbook"); co_return;
    case MeMenuTile::support: co_await openSupport(alive); co_return;
    case MeMenuTile::cloudSync: {
      MePageState* state = &_state;
      co_await MePageLinks::open(MePageLink::syncLogViewer, router);
      // The token is tested first: while the card lives the state pointer may be used, and
      // mounted() then tells whether the page is still in service.
      if (alive && state->mounted()) co_await state->checkSyncStatus();
      co_return;
    }
    case MeMenuTile::healthCheck: co_await MePageLinks::open(MePageLink::healthCheck, router); co_return;
    case MeMenuTile::featureWall: co_await MePageLinks::open(MePageLink::featureRequestWall, router); co_return;
    case MeMenuTile::farm: co_await MePageLinks::open(MePageLink::farm, router); co_return;
    case MeMenuTile::aiModel: router.push("/ai_activation"); co_return;
    case MeMenuTile::advanceTime:
      AppClock::advanceDays();
      // Runs straight after the clock is moved, with no wait in between, so no token test is
      // needed. It puts the new date into the tile's title.
      refresh();
      ToastUtil::success("时间已快进1天，新日期: " + MePageTexts::dateText(AppClock::now()));
      co_return;
    case MeMenuTile::pageViewer: co_await MePageLinks::open(MePageLink::pageViewer, router); co_return;
    case MeMenuTile::dbViewer: DbViewerPage::push(router); co_return;
    case MeMenuTile::rebuildData: co_await _env.actions->wipeLocalDataAndRelogin(); co_return;
    case MeMenuTile::switchAccount:
      // The environment's logout replaces the state's when there is one. Logging out can take the
      // card down, so the token decides whether the login page is still opened from here.
      co_await (_env.logout ? _env.logout() : _state.logout());
      if (alive) router.go("/login");
      co_return;
    case MeMenuTile::privacy: router.push("/privacy"); co_return;
    case MeMenuTile::protocol: router.push("/protocol"); co_return;
    case MeMenuTile::unRegister: co_await _env.actions->showUnRegisterDlg(); co_return;
    case MeMenuTile::admin: co_await MePageLinks::open(MePageLink::admin, router); co_return;
  }
  // A card that was rebuilt or closed during the wait must not be touched; its successor has read
  // the current values itself.
  if (alive) refresh();
}

// A logged-in learner gets the message page, anyone else a prompt to log in. After the message
// page closes, the state loads again, so that the unread pills don't keep the old count.
Task<void> MeSettingsCard::openSupport(engine::Lifetime::Token alive) {
  AppRouter& router = *_env.router;
  // Both conditions are needed: being no guest is not enough while the state holds no user.
  if (!isGuest() && _state.user()) {
    MePageState* state = &_state;
    router.push("/msg");
    co_await untilTopPageCloses(router);
    if (alive && state->mounted()) co_await state->loadData();
    co_return;
  }
  Gtk::Overlay* host = _env.dialogHost ? _env.dialogHost : DialogHost::current();
  const bool login = co_await showGuestLoginPrompt(_darkStyle, host);
  // The prompt may stay open for long, so agreeing to log in leads to the login page only if this
  // card still exists.
  if (login && alive) router.push("/login");
}

}  // namespace vokra
