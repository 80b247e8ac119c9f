// The overlay layers of the duel screen, each built from the state when what it shows changes, and
// the route's registration.
#include <cmath>
#include <random>

#include "app/model/index_page_args.h"
#include "app/page/russia/russia_page.h"
#include "app/page/russia/russia_page_kit.h"
#include "app/page/russia/russia_page_paint.h"
#include "app/page/russia/russia_result_panel.h"
#include "app/router/app_router.h"
#include "app/services/audio/study_audio.h"
#include "app/services/audio/tts.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/word/word_bo.h"
#include "app/socket_io/socket_io_client.h"
#include "app/state/russia/duel_audio_ports.h"
#include "app/widget/game/after_click.h"
#include "app/widget/game/game_scene_area.h"
#include "app/widget/router/router_view.h"
#include "engine/async/task.h"
#include "engine/driver.h"

namespace vokra {

using russia_ui::paintSchoolIcon;
using russia_ui::paintTrophyIcon;
using russia_ui::PaintLayer;
using russia_ui::rpBox;
using russia_ui::rpButton;
using russia_ui::rpClass;
using russia_ui::rpText;

namespace {

Gtk::Widget& tagLabel(const std::string& t, const std::string& color) {
  auto& b = rpBox(Gtk::ORIENTATION_HORIZONTAL, 0, "rp-tag");
  b.pack_start(rpText(t, 11, color, 800), false, false);
  return b;
}

}  // namespace

// The state is read once while the bar is built, so the hall name, room number and practice tag
// are copies in the labels. The capsule is the box's centre widget, which keeps it centred on the
// whole bar however wide the buttons at either end are.
Gtk::Widget* RussiaPage::buildTopBar() {
  const auto& m = _s.screenMetrics();
  auto& bar = rpBox(Gtk::ORIENTATION_HORIZONTAL, 8);
  bar.set_valign(Gtk::ALIGN_START);
  bar.set_margin_top(static_cast<int>(m.topInset() + 4));
  bar.set_margin_start(12);
  bar.set_margin_end(12);
  auto& back = rpButton("‹", "rp-round", "e2e_russia_back", afterClick(_lifetime.token(), [this] { _s.handleExitButtonClicked(); }));
  bar.pack_start(back, false, false);
  auto& capsule = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6, "rp-capsule");
  capsule.set_halign(Gtk::ALIGN_CENTER);
  capsule.pack_start(rpText("◎", 13, "#7DD3FC"), false, false);
  // The room part is added only when roomId is set: hall "A" with room 1234 reads "A · 房号1234",
  // and without a room just "A".
  auto& hall = rpText(_s.gameHall.hallName + (_s.roomId ? " · 房号" + std::to_string(*_s.roomId) : ""), 14, "#FFFFFF", 800,
                    "e2e_russia_hall");
  // A long hall name is cut with dots instead of pushing the buttons apart.
  hall.set_ellipsize(Pango::ELLIPSIZE_END);
  capsule.pack_start(hall, false, false);
  if (_s.isExercise) {
    auto& tag = tagLabel("练习模式", "#6EE7B7");
    tag.set_name("e2e_russia_practice_tag");
    capsule.pack_start(tag, false, false);
  }
  bar.set_center_widget(capsule);
  auto& swap = rpButton("⇄", "rp-round", "e2e_russia_swap", afterClick(_lifetime.token(), [this] { _s.handleChangeRoomClicked(); }));
  swap.set_tooltip_text("换房间");
  bar.pack_end(swap, false, false);
  return &bar;
}

// Stacks the painted band above a row of names. The band reads the state at every draw, so HP,
// shake and fill move with a redraw alone, while the names and ready tags are widgets whose text
// is set here and changes only when the bar is built again.
Gtk::Widget* RussiaPage::buildVsStatusBar() {
  const auto& m = _s.screenMetrics();
  auto& col = rpBox(Gtk::ORIENTATION_VERTICAL, 2);
  col.set_valign(Gtk::ALIGN_START);
  col.set_margin_top(static_cast<int>(m.topInset() + 44));
  col.set_margin_start(20);
  col.set_margin_end(20);
  auto* band = Gtk::make_managed<Gtk::Overlay>();
  auto* paint = Gtk::make_managed<PaintLayer>(
      [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double) {
        // Eases an HP fill from its old value to its new one over 0.3 of _clock, fast at first and
        // slow at the end. Going from 1.0 to 0.8, halfway through x is 0.5, the eased part is 1 -
        // 0.125 = 0.875 and the fill drawn is 0.825. The clamp holds it at `to` once the time is
        // over, and at `from` if the clock is still behind startedAt.
        auto shown = [this](const HpFill& f) {
          const double x = std::clamp((_clock - f.startedAt) / 0.3, 0.0, 1.0);
          return f.from + (f.to - f.from) * (1 - std::pow(1 - x, 3));
        };
        paintVsBand(cr, w, _s, shown(_myFill), shown(_opFill));
      },
      -1, 58);
  paint->set_name("e2e_russia_vs_band");
  _vsPaint = paint;
  // The pointer is cleared only if it still names this widget. When a new bar is built before the
  // old one is unrealized, _vsPaint already points to the new band and must stay.
  paint->signal_unrealize().connect([this, paint] {
    if (_vsPaint == paint) _vsPaint = nullptr;
  });
  band->add(*paint);
  // The word seen on screen is painted by paintVsBand. This label carries the same text under a
  // widget name, at size 1 and in colour #00000000, so that nothing is drawn twice.
  auto& centre = rpText(_s.isExercise ? "练习" : "VS", 1, "#00000000", 400, "e2e_russia_vs_centre_label");
  auto* tap = Gtk::make_managed<Gtk::EventBox>();
  // Without a window of its own the event box only catches the tap and paints no background over
  // the band.
  tap->set_visible_window(false);
  tap->set_name("e2e_russia_vs_centre");
  // Matches the centre disc in paintVsBand, which has radius 26 and sits at y 29, the middle of
  // the 58 px band. Change the disc and this size together.
  tap->set_size_request(52, 52);
  tap->set_halign(Gtk::ALIGN_CENTER);
  tap->set_valign(Gtk::ALIGN_CENTER);
  tap->add(centre);
  tap->signal_button_release_event().connect([this](GdkEventButton* e) {
    // Other buttons return false so that the event goes on to the widgets around; a left click
    // returns true and stops here.
    if (e->button != 1) return false;
    // afterClick gives back a callable, and the trailing () runs it at once, since this handler is
    // already inside the click.
    afterClick(_lifetime.token(), [this] {
      // The state is tested when the callback runs, not when the bar is built, so the tap follows
      // the current opponent. It does nothing in a match, or in practice while nobody has joined.
      if (_s.isExercise && !_s.opponentUserId.empty()) _s.stopExerciseAndStartGame();
    })();
    return true;
  });
  band->add_overlay(*tap);
  col.pack_start(*band, false, false);
  auto& names = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6);
  names.pack_start(rpText(_s.myNickName.empty() ? "我方" : _s.myNickName, 13, "#E0F2FE", 800, "e2e_russia_my_name"), false,
                   false);
  if (_s.meReady) names.pack_start(tagLabel("已就绪", "#6EE7B7"), false, false);
  names.pack_end(rpText(_s.opponentNickName, 13, _s.opponentUserId.empty() ? "#94A3B8" : "#FED7AA", 800,
                      "e2e_russia_opponent_name"),
                 false, false);
  // Children packed at the end are laid out from the edge inwards, so the tag lands to the left of
  // the opponent's name and mirrors my side, where it follows the name.
  if (_s.opponentReady) names.pack_end(tagLabel("已就绪", "#6EE7B7"), false, false);
  col.pack_start(names, false, false);
  return &col;
}

// Offers the way from practice into a match once an opponent is there. The opponent's readiness
// picks both the second line and its colour; the button calls the same stopExerciseAndStartGame as
// a tap on the centre of the VS bar.
Gtk::Widget* RussiaPage::buildJoinedBanner() {
  auto& b = rpBox(Gtk::ORIENTATION_HORIZONTAL, 8, "rp-banner");
  b.set_name("e2e_russia_joined_banner");
  b.set_valign(Gtk::ALIGN_START);
  b.set_margin_top(static_cast<int>(_s.screenMetrics().ceilingY()));
  b.set_margin_start(16);
  b.set_margin_end(16);
  b.pack_start(rpText("👤+", 16, "#FDBA74"), false, false);
  auto& lines = rpBox(Gtk::ORIENTATION_VERTICAL, 2);
  lines.pack_start(rpText(_s.opponentNickName + " 已加入", 14, "#FFFFFF", 800), false, false);
  lines.pack_start(rpText(_s.opponentReady ? "对手已就绪，可随时开赛" : "等待对手准备中...", 12,
                        _s.opponentReady ? "#6EE7B7" : "#CBD5E1", 600),
                   false, false);
  b.pack_start(lines, true, true);
  b.pack_start(rpButton("▶ 终止练习 开始比赛", "rp-orange", "e2e_russia_stop_practice",
                      afterClick(_lifetime.token(), [this] { _s.stopExerciseAndStartGame(); })),
               false, false);
  b.pack_start(rpButton("✕", "rp-text", "e2e_russia_joined_close", afterClick(_lifetime.token(), [this] {
                        // The dismissal is kept in the state and not in the widget, so building
                        // the layer again does not lose it. It has to be set before update(),
                        // which works from the state.
                        _s.joinedBannerDismissed = true;
                        update();
                      })),
               false, false);
  return &b;
}

// The seconds are copied into the text and no pointer to the label is kept, so a new count shows
// when the banner is built again.
Gtk::Widget* RussiaPage::buildOfflineBanner() {
  auto& b = rpBox(Gtk::ORIENTATION_HORIZONTAL, 8, "rp-banner");
  b.set_name("e2e_russia_offline_banner");
  b.set_valign(Gtk::ALIGN_START);
  b.set_margin_top(static_cast<int>(_s.screenMetrics().ceilingY()));
  b.set_margin_start(16);
  b.set_margin_end(16);
  b.pack_start(rpText("⚠", 16, "#FBBF24"), false, false);
  auto& t = rpText("对手掉线中，最多等 " + std::to_string(_s.opponentOfflineSeconds) + " 秒；超时未回按战败结算", 13, "#FBBF24", 700,
                 "e2e_russia_offline_text");
  t.set_line_wrap(true);
  b.pack_start(t, true, true);
  return &b;
}

Gtk::Widget* RussiaPage::buildWaitingOverlay() {
  const auto& s = _s;
  const bool ready = s.roomStatus == "ready";
  auto& card = rpBox(Gtk::ORIENTATION_VERTICAL, 10, "rp-card");
  card.set_name("e2e_russia_waiting");
  card.set_halign(Gtk::ALIGN_CENTER);
  card.set_valign(Gtk::ALIGN_CENTER);
  // Takes 86% of the screen up to 360 px: a width of 400 gives 344, a width of 500 would give 430
  // and is held at 360.
  card.set_size_request(static_cast<int>(std::min(0.86 * s.screenMetrics().width, 360.0)), -1);
  card.pack_start(rpText(ready ? "🎮" : "⏳", 40, ready ? "#38BDF8" : "#FBBF24"), false, false);
  const std::string title = s.meReady         ? "已就绪，等待开赛..."
                            : s.opponentReady ? "对手已准备就绪"
                            : ready           ? "对手已进入房间"
                                              : "正在为您匹配对手...";
  const std::string line = s.meReady         ? "双方准备完毕后将立即自动开赛"
                           : s.opponentReady ? "对手已点开始，你也点一下即可开赛"
                           : ready           ? "点击下方按钮准备，双方都准备后即刻开赛"
                                             : "若长时间未匹配，可点击下方开启单人练习";
  card.pack_start(rpText(title, 20, "#FFFFFF", 900, "e2e_russia_waiting_title"), false, false);
  auto& l = rpText(line, 13, "#BAE6FD", 500, "e2e_russia_waiting_line");
  l.set_line_wrap(true);
  l.set_justify(Gtk::JUSTIFY_CENTER);
  card.pack_start(l, false, false);
  // Both captions lead to the same handler. The page only words the button from the room status;
  // whether a match or a practice follows is up to the state.
  auto& start = rpButton(s.meReady ? "等待对手中..." : ready ? "开始对战" : "开始单人练习", "rp-primary", "e2e_russia_start",
                       afterClick(_lifetime.token(), [this] { _s.handleStartButtonClicked(); }));
  start.set_sensitive(!s.meReady);
  card.pack_start(start, false, false);
  card.pack_start(rpButton("← 返回大厅", "rp-text", "e2e_russia_waiting_exit",
                         afterClick(_lifetime.token(), [this] { _s.handleExitButtonClicked(); })),
                  false, false);
  return &card;
}

// The waiting card for a room opened for a friend. It shows the number to pass on and lets the
// host practise meanwhile, through the same handleStartButtonClicked as the other waiting card.
// Until a room number arrives the box shows "····".
Gtk::Widget* RussiaPage::buildPrivateRoomWaitingOverlay() {
  const auto& s = _s;
  auto& card = rpBox(Gtk::ORIENTATION_VERTICAL, 10, "rp-card");
  card.set_name("e2e_russia_private_room");
  card.set_halign(Gtk::ALIGN_CENTER);
  card.set_valign(Gtk::ALIGN_CENTER);
  card.set_size_request(static_cast<int>(std::min(0.86 * s.screenMetrics().width, 360.0)), -1);
  card.pack_start(rpText("🚪", 40, "#38BDF8"), false, false);
  card.pack_start(rpText("房间已开好，等好友进来", 20, "#FFFFFF", 900), false, false);
  auto& idBox = rpBox(Gtk::ORIENTATION_VERTICAL, 2, "rp-capsule");
  idBox.pack_start(rpText("房号", 12, "#94A3B8", 600), false, false);
  idBox.pack_start(rpText(s.roomId ? std::to_string(*s.roomId) : "····", 34, "#FDE047", 900, "e2e_russia_room_number"), false,
                   false);
  card.pack_start(idBox, false, false);
  auto& hint = rpText("把房号发给好友：Ta 在游戏大厅点「进房」输入房号即可加入", 12, "#BAE6FD", 500);
  hint.set_line_wrap(true);
  hint.set_justify(Gtk::JUSTIFY_CENTER);
  card.pack_start(hint, false, false);
  auto& row = rpBox(Gtk::ORIENTATION_HORIZONTAL, 10);
  row.set_homogeneous(true);
  auto& copy = rpButton("⧉ 复制房号", "rp-outline", "e2e_russia_copy_room", afterClick(_lifetime.token(), [this] { copyRoomId(); }));
  // Without a number there is nothing to copy, so copyRoomId() cannot be reached from this button
  // before roomId is set.
  copy.set_sensitive(s.roomId.has_value());
  row.pack_start(copy, true, true);
  row.pack_start(rpButton("先独自练习", "rp-primary", "e2e_russia_private_practice",
                        afterClick(_lifetime.token(), [this] { _s.handleStartButtonClicked(); })),
                 true, true);
  card.pack_start(row, false, false);
  // The host leaves an empty room without being asked.
  card.pack_start(rpButton("← 返回大厅", "rp-text", "e2e_russia_private_exit", afterClick(_lifetime.token(), [this] {
                           // Closes through the page's own callback and not through
                           // handleExitButtonClicked, which the other waiting card uses. The
                           // callback is set after the page is constructed, hence the test.
                           if (_closeScreen) _closeScreen();
                         })),
                  false, false);
  return &card;
}

// Builds either prop button; `mine` selects the count, the scale, the member slot and the action
// together. The painter looks up count and scale at each draw, so a change of either needs a
// redraw of the slot's widget and no new button.
Gtk::Widget& RussiaPage::propButton(bool mine) {
  auto* paint = Gtk::make_managed<PaintLayer>(
      [this, mine](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
        paintPropButton(cr, w, h, mine, mine ? _s.mineCount : _s.starfishCount,
                        mine ? _s.mineButtonScale : _s.starfishButtonScale);
      },
      56, 56);
  (mine ? _mineButton : _starfishButton) = paint;
  // Only the widget the slot still points to may clear it. An old button that is unrealized after
  // its replacement was built would otherwise wipe the new pointer.
  paint->signal_unrealize().connect([this, paint, mine] {
    auto& slot = mine ? _mineButton : _starfishButton;
    if (slot == paint) slot = nullptr;
  });
  auto* tap = Gtk::make_managed<Gtk::EventBox>();
  tap->set_visible_window(false);
  tap->set_name(mine ? "e2e_russia_mine_button" : "e2e_russia_starfish_button");
  tap->add(*paint);
  tap->set_valign(Gtk::ALIGN_CENTER);
  tap->signal_button_release_event().connect([this, mine](GdkEventButton* e) {
    if (e->button != 1) return false;
    afterClick(_lifetime.token(), [this, mine] {
      const auto& m = _s.screenMetrics();
      // The count is read when the tap is handled, so it is the current one. With none left the
      // tap fires nothing and shows how to earn one.
      if ((mine ? _s.mineCount : _s.starfishCount) <= 0) {
        // The hint floats 55 px from the edge on the button's own side. On a 400 × 800 screen the
        // mine's text is at (345, 680) and the starfish's at (55, 680).
        _s.floatingTexts.push_back({mine ? m.width - 55 : 55, m.height - 120,
                                    mine ? "连对3次可得导弹!" : "连对3次可得海星!", 0xB3FFFFFF, 1});
        return;
      }
      if (mine)
        _s.fireAttackMine();
      else
        _s.fireHealStarfish();
    })();
    return true;
  });
  return *tap;
}

// Starfish on the left, mine on the right and the meaning of the current word between them. The
// bar is 54 px plus the bottom inset high, so the inset adds to the bar and does not eat into its
// content.
Gtk::Widget* RussiaPage::buildBottomBar() {
  const auto& m = _s.screenMetrics();
  auto& bar = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6, "rp-bottom");
  bar.set_name("e2e_russia_bottom_bar");
  bar.set_valign(Gtk::ALIGN_END);
  bar.set_size_request(-1, static_cast<int>(54 + m.bottomInset()));
  bar.set_margin_bottom(0);
  auto& star = propButton(false);
  star.set_margin_start(8);
  // The larger of safeBottom and 8, less 4: a safeBottom of 0 gives a margin of 4, and 34 gives
  // 30.
  star.set_margin_bottom(static_cast<int>(std::max(m.safeBottom, 8.0)) - 4);
  bar.pack_start(star, false, false);
  // With no current word, or a word without a meaning, the text is empty. The label is packed all
  // the same and expands, which keeps the two buttons at the ends.
  auto& prompt = rpText(_s.currentWord ? _s.currentWord->meaningStr.value_or("") : "", 17, "#FDE047", 800,
                      "e2e_russia_target");
  prompt.set_line_wrap(true);
  // The limit of two lines takes effect only on a label that both wraps and ellipsizes, so the
  // three settings belong together.
  prompt.set_lines(2);
  prompt.set_ellipsize(Pango::ELLIPSIZE_END);
  prompt.set_justify(Gtk::JUSTIFY_CENTER);
  bar.pack_start(prompt, true, true);
  auto& mine = propButton(true);
  mine.set_margin_end(8);
  bar.pack_end(mine, false, false);
  return &bar;
}

// One widget serves the whole intro: paintIntro reads introProgress at each draw and draws nothing
// at either end of it.
Gtk::Widget* RussiaPage::buildIntroOverlay() {
  auto* layer = Gtk::make_managed<PaintLayer>(
      [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) { paintIntro(cr, w, h, _s); });
  layer->set_name("e2e_russia_intro");
  return layer;
}

// Binds the page to the free function that builds the panel. The panel knows only the three
// callbacks and never touches the page itself.
Gtk::Widget* RussiaPage::buildResultDialog() {
  const auto& m = _s.screenMetrics();
  // The qualifier is needed, because inside the class the member of the same name hides the free
  // function.
  return vokra::buildResultDialog(
      _s, m.width, m.height,
      {.leave = afterClick(_lifetime.token(), [this] {
         if (_closeScreen) _closeScreen();
       }),
       .replay = afterClick(_lifetime.token(),
                            [this] {
                              // showResult goes down first, which makes resultPanelKey() empty.
                              // update() comes last so that it sees both this and whatever the
                              // start handler changed.
                              _s.showResult = false;
                              _s.handleStartButtonClicked();
                              update();
                            }),
       .select = [this, alive = _lifetime.token()](int side) {
         // This callback is not wrapped by afterClick, and the panel may run it later than the
         // click. The token is therefore tested before `this` is touched.
         if (!alive) return;
         // Side 0 is mine and side 1 the opponent's, as in the panel.
         _s.resultSide = side;
         update();
       }});
}

// Asks whether to leave. _leaveTexts must be set when this is called, as it is dereferenced
// without a test. The texts are copied, and the badge painter holds `match` by value, so drawing
// does not depend on _leaveTexts, which the answer resets.
Gtk::Widget* RussiaPage::buildLeaveDialog() {
  const LeaveDialogTexts t = *_leaveTexts;
  auto* scrim = Gtk::make_managed<Gtk::EventBox>();
  rpClass(*scrim, "rp-scrim");
  auto& card = rpBox(Gtk::ORIENTATION_VERTICAL, 10, "rp-leave");
  card.set_name("e2e_russia_leave_dialog");
  card.set_halign(Gtk::ALIGN_CENTER);
  card.set_valign(Gtk::ALIGN_CENTER);
  card.set_size_request(static_cast<int>(std::min(0.86 * _s.screenMetrics().width, 340.0)), -1);
  // A match is at stake in red, a practice in green.
  auto* badge = Gtk::make_managed<PaintLayer>(
      [match = t.match](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
        const double r = std::min(w, h) / 2;
        cr->arc(w / 2, h / 2, r, 0, 2 * M_PI);
        if (match)
          cr->set_source_rgba(0xEF / 255.0, 0x44 / 255.0, 0x44 / 255.0, 0.12);
        else
          cr->set_source_rgba(0x10 / 255.0, 0xB9 / 255.0, 0x81 / 255.0, 0.12);
        cr->fill();
        if (match) {
          cr->set_source_rgb(0xF8 / 255.0, 0x71 / 255.0, 0x71 / 255.0);
          // The icon is 1.2 radii wide and centred: in the 64 px box r is 32, so it is 38.4 wide
          // and starts at 12.8.
          paintTrophyIcon(cr, w / 2 - r * 0.6, h / 2 - r * 0.6, r * 1.2);
        } else {
          cr->set_source_rgb(0x34 / 255.0, 0xD3 / 255.0, 0x99 / 255.0);
          paintSchoolIcon(cr, w / 2 - r * 0.6, h / 2 - r * 0.6, r * 1.2);
        }
      },
      64, 64);
  badge->set_name("e2e_russia_leave_badge");
  badge->set_halign(Gtk::ALIGN_CENTER);
  card.pack_start(*badge, false, false);
  card.pack_start(rpText(t.title, 19, "#FFFFFF", 900, "e2e_russia_leave_title"), false, false);
  auto& body = rpText(t.body, 13, "#CBD5E1", 500, "e2e_russia_leave_body");
  body.set_line_wrap(true);
  body.set_max_width_chars(24);
  body.set_justify(Gtk::JUSTIFY_CENTER);
  card.pack_start(body, false, false);
  auto& row = rpBox(Gtk::ORIENTATION_HORIZONTAL, 10);
  row.set_homogeneous(true);
  auto answer = [this](bool leave) {
    return afterClick(_lifetime.token(), [this, leave] {
      // The callback is moved to a local first, so it survives whatever update() does to the
      // members. Resetting the texts before update() takes the question out of what the page
      // shows. fn comes last because an answer to leave can close the page, and nothing of the
      // page is touched after it.
      auto fn = std::move(_leaveAnswer);
      _leaveTexts.reset();
      update();
      if (fn) fn(leave);
    });
  };
  row.pack_start(rpButton(t.stayButton, "rp-outline", "e2e_russia_leave_stay", answer(false)), true, true);
  row.pack_start(rpButton(t.leaveButton, t.match ? "rp-red" : "rp-blue", "e2e_russia_leave_go", answer(true)), true, true);
  card.pack_start(row, false, false);
  scrim->add(card);
  return scrim;
}

// Registers the factory that builds a duel screen for a visit to the route. Hooks, ports and state
// are made anew each time, whereas router and socket are captured by reference and must outlive
// the registration.
void registerRussiaPage(AppRouter& router, SocketIoClient& socket, std::function<std::shared_ptr<User>()> currentUser) {
  if (engine::driver::enabled()) engine::driver::setDataHandler("russia", [] { return RussiaPage::driverData(); });
  ScreenRegistry::registerScreen("/russia", [&router, &socket, currentUser](const RoutePage& page) -> Gtk::Widget* {
    // Static, so one speech front end serves every visit and is created on the first.
    static Tts gameTts;  // the duel's own speech front end
    static std::mt19937 engine{std::random_device{}()};
    // Made before the state and the page because the confirmLeave port needs it first, while the
    // page receives the same object only at the end. The port looks up the function when it is
    // called, not when it is built.
    auto hooks = std::make_shared<RussiaScreenHooks>();
    DuelPorts ports;
    installDuelAudioPorts(ports, StudyAudio::instance().effects, gameTts);
    ports.addRawWord = [](const std::string& spell) {
      // The word is passed as a parameter and not captured. A coroutine copies its parameters into
      // its own frame, while captures live in the lambda, a temporary that is gone once this
      // statement ends.
      detach([](std::string s) -> Task<void> { co_await WordBo::instance().addRawWord(s); }(spell));
    };
    ports.confirmLeave = [hooks](const LeaveDialogTexts& t, std::function<void(bool)> answer) {
      // With no function in the hooks the answer is false, the same as the stay button, so a leave
      // that cannot be confirmed does not go through.
      if (hooks->confirmLeave)
        hooks->confirmLeave(t, std::move(answer));
      else
        answer(false);
    };
    ports.closeScreen = [&router] { router.pop(); };
    ports.goHomeGameTab = [&router] { router.go("/index", IndexPageArgs{.tab = NavTabKey::game}); };
    // The ports are moved into the state here, so each one has to be filled in above. The random
    // function uses `engine` without capturing it, which works because that is static.
    auto state = std::make_shared<RussiaPageState>(
        socket, Scheduler::mainLoop(), CurrencyLedger::instance(),
        [] { return std::uniform_real_distribution<double>(0, 1)(engine); }, std::move(ports));
    auto* view = Gtk::make_managed<RussiaPage>(*state, state, hooks);
    view->setCloseScreen([&router] { router.pop(); });
    // open() runs detached and is not awaited, so loadData() must not count on it having finished.
    detach(state->open());
    state->loadData(page.extra, currentUser());
    return view;
  });
}

}  // namespace vokra
