/*
 * Runs the duel screen: it turns RussiaPageState into a painted scene with overlay layers above
 * it, and passes taps, Escape and frame ticks back to that state. A change in the state calls
 * update(), which works out a key per layer and hands it to layer(); only a changed key tears down
 * and rebuilds widgets, while glows, HP fills and prop buttons are merely redrawn. The leave
 * question arrives through the shared hooks, is held in _leaveTexts and _leaveAnswer, and shows as
 * one more layer. A static pointer to the newest live page lets driverData() report without an
 * instance.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/russia/russia_page.h"

#include <cmath>
#include <random>

#include "app/model/index_page_args.h"
#include "app/page/russia/russia_page_kit.h"
#include "app/page/russia/russia_page_paint.h"
#include "app/page/russia/russia_result_panel.h"
#include "app/page/russia/undersea_painters.h"
#include "app/router/app_router.h"
#include "app/services/audio/study_audio.h"
#include "app/services/audio/tts.h"
#include "app/services/progression/currency_ledger.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/socket_io/socket_io_client.h"
#include "app/util/easing.h"
#include "app/state/russia/duel_audio_ports.h"
#include "app/widget/game/game_scene_area.h"
#include "app/widget/router/router_view.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

using russia_ui::PaintLayer;
using russia_ui::rpBox;
using russia_ui::rpButton;
using russia_ui::rpClass;
using russia_ui::rpText;

namespace {

// Layers bottom to top, after the scene.
constexpr const char* kLayerOrder[] = {"top", "vs", "joined", "offline", "waiting", "bottom",
                                       "intro", "glow", "result", "leave"};

// Setting the system time does not move this clock, so an easing's start can be compared with a
// later reading.
double monotonicSeconds() { return g_get_monotonic_time() / 1e6; }

// The duel screen built last and still alive.
RussiaPage*& liveDuelPage() {
  static RussiaPage* page = nullptr;
  return page;
}

}  // namespace

// `state` is held by reference and has to outlive the page, which `keepAlive` can ensure. The
// slots must exist before the first update(), because layer() looks them up by name.
RussiaPage::RussiaPage(RussiaPageState& state, std::shared_ptr<void> keepAlive, std::shared_ptr<RussiaScreenHooks> hooks)
    : _s(state), _keepAlive(std::move(keepAlive)), _hooks(std::move(hooks)) {
  liveDuelPage() = this;
  russia_ui::installCss();
  set_name("e2e_russia_page");
  rpClass(*this, "rp-page");
  set_can_focus(true);
  add_events(Gdk::KEY_PRESS_MASK);
  _inner = Gtk::make_managed<Gtk::Overlay>();
  add(*_inner);
  _scene = Gtk::make_managed<GameSceneArea>();
  _scene->set_name("e2e_russia_scene");
  _scene->onTick = [this](double t) {
    // Read before the state ticks, so that an update() during the tick times the HP fills from
    // this frame.
    _clock = monotonicSeconds();
    _s.onTick(t);
  };
  _scene->paint = [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) { paintScene(cr, w, h); };
  _scene->onTapDown = [this](double x, double y) { _s.handleTapDown(x, y); };
  _inner->add(*_scene);
  // One permanent slot per layer fixes the stacking: a layer rebuilt later goes back into its own
  // slot instead of on top of the others.
  for (const char* name : kLayerOrder) {
    auto* slot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    _inner->add_overlay(*slot);
    // Without this the slots, empty or not, would keep taps from the scene below.
    _inner->set_overlay_pass_through(*slot, true);
    _slots[name] = slot;
  }
  if (_hooks)
    _hooks->confirmLeave = [this](const LeaveDialogTexts& t, std::function<void(bool)> answer) {
      showLeaveDialog(t, std::move(answer));
    };
  // Start and target are equal, so the bars open at the current HP without an animation: 7 HP
  // shows as 0.7 at once.
  _myFill = {_s.myHp / 10.0, _s.myHp / 10.0, 0};
  _opFill = {_s.opponentHp / 10.0, _s.opponentHp / 10.0, 0};
  _sub = _s.changed.listen([this] { update(); });
  // The back key reaches the page wherever the focus is, even after a rebuild dropped it.
  signal_hierarchy_changed().connect([this](Gtk::Widget*) {
    // Drops the handler on the former window, or Escape there would still reach this page.
    _keyConnection.disconnect();
    // Outside a window get_toplevel() gives a widget that is no Gtk::Window, and nothing is
    // connected.
    if (auto* top = dynamic_cast<Gtk::Window*>(get_toplevel()))
      _keyConnection = top->signal_key_press_event().connect(
          [this](GdkEventKey* e) { return get_mapped() && on_key_press_event(e); }, false);
  });
  show_all();
  update();
}

RussiaPage::~RussiaPage() {
  // A newer page may have registered itself already, and its entry must stay.
  if (liveDuelPage() == this) liveDuelPage() = nullptr;
  _keyConnection.disconnect();
  // The hooks are shared and can outlive the page, while the callback captures `this`.
  if (_hooks) _hooks->confirmLeave = nullptr;
}

void RussiaPage::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Overlay::on_size_allocate(allocation);
  const auto& m = _s.screenMetrics();
  if (m.width != allocation.get_width() || m.height != allocation.get_height()) {
    // The desktop has no safe areas.
    _s.setScreenMetrics({static_cast<double>(allocation.get_width()), static_cast<double>(allocation.get_height()), 0, 0});
    // update() may destroy and create widgets, which does not belong in the middle of an
    // allocation. The token covers a page that is gone before the callback runs.
    runBeforeNextFrame([this, alive = _lifetime.token()] {
      if (alive) update();
    });
  }
}

bool RussiaPage::on_key_press_event(GdkEventKey* event) {
  if (event->keyval == GDK_KEY_Escape) {
    if (_leaveTexts) {
      // The answer is taken out and the dialog closed before the call, so whatever the answer
      // triggers finds no question open. Escape counts as "stay".
      auto answer = std::move(_leaveAnswer);
      _leaveTexts.reset();
      update();
      if (answer) answer(false);
    } else {
      _s.handleExitButtonClicked();
    }
    return true;
  }
  return false;
}

void RussiaPage::paintScene(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
  // The shake moves the page sideways over a backdrop of its own colour.
  const double s = _s.screenShake;
  cr->set_source_rgb(0x03 / 255.0, 0x14 / 255.0, 0x2B / 255.0);
  cr->paint();
  cr->save();
  // The offset is a cosine whose swing is 7 pixels times the shake, so it dies out as the shake
  // falls to 0.
  cr->translate(std::cos(62 * s) * 7 * s, 0);
  paintUnderseaScene(cr, w, h, UnderseaScene::of(_s, _s.screenMetrics().ceilingY()));
  cr->restore();
}

// Brings one slot in line with `key`: empty removes the layer, a changed key replaces it, an
// unchanged one leaves it alone. `build` runs only for a replacement, and `name` must be in
// kLayerOrder, or at() throws.
void RussiaPage::layer(const std::string& name, const std::string& key, const std::function<Gtk::Widget*()>& build,
                       bool passThrough) {
  // Every layer is laid out for the screen's size, so a new size builds them again.
  const auto& m = _s.screenMetrics();
  const std::string sized = key.empty() ? key : key + "@" + std::to_string(m.width) + "x" + std::to_string(m.height);
  auto& old = _keys[name];
  if (old == sized && (sized.empty() || _layers[name])) return;
  old = sized;
  Gtk::Box* slot = _slots.at(name);
  if (auto* w = _layers[name]) {
    destroyWidget(*w);
    _layers[name] = nullptr;
  }
  if (sized.empty()) return;
  Gtk::Widget* w = build();
  slot->pack_start(*w, true, true);
  w->show_all();
  _layers[name] = w;
  (void)passThrough;
}

void RussiaPage::update() {
  const auto& s = _s;
  const auto& m = s.screenMetrics();
  const double shake = std::cos(62 * s.screenShake) * 7 * s.screenShake;
  // Only one margin is above 0 at a time: a shake of 4.7 gives start 5 and end 0, one of -3.2
  // gives start 0 and end 3.
  _inner->set_margin_start(std::max(0, static_cast<int>(std::lround(shake))));
  _inner->set_margin_end(std::max(0, static_cast<int>(std::lround(-shake))));
  // The separator keeps neighbouring fields apart, so "ab" + "c" and "a" + "bc" make different
  // keys.
  const std::string sep = "\x1f";
  layer("top", s.gameHall.hallName + sep + (s.roomId ? std::to_string(*s.roomId) : "") + sep + std::to_string(s.isExercise),
        [this] { return buildTopBar(); });
  layer("vs",
        s.myNickName + sep + std::to_string(s.meReady) + sep + s.opponentNickName + sep + std::to_string(s.opponentReady) +
            sep + s.opponentUserId + sep + std::to_string(s.isExercise),
        [this] { return buildVsStatusBar(); });
  layer("joined",
        s.isPlaying && s.isExercise && !s.opponentUserId.empty() && !s.joinedBannerDismissed
            ? s.opponentUserId + sep + s.opponentNickName + sep + std::to_string(s.opponentReady)
            : "",
        [this] { return buildJoinedBanner(); });
  layer("offline", s.isPlaying && s.opponentOfflineSeconds > 0 ? std::to_string(s.opponentOfflineSeconds) : "",
        [this] { return buildOfflineBanner(); });
  // Stays empty during play and while the result shows. A private room's host gets the invitation
  // card until the room is "ready" or they are ready themselves.
  std::string waitKey;
  if (!s.isPlaying && !s.showResult) {
    if (s.isPrivateRoomHost() && s.roomStatus != "ready" && !s.meReady)
      waitKey = "private" + sep + (s.roomId ? std::to_string(*s.roomId) : "");
    else
      waitKey = "wait" + sep + std::to_string(s.meReady) + std::to_string(s.opponentReady) + s.roomStatus;
  }
  layer("waiting", waitKey, [this, priv = waitKey.rfind("private", 0) == 0] {
    return priv ? buildPrivateRoomWaitingOverlay() : buildWaitingOverlay();
  });
  const std::string meaning = s.currentWord ? s.currentWord->meaningStr.value_or("") : "";
  // Takes over from the intro once its progress reaches 1. The key holds only whether props are
  // left: going from 3 mines to 2 keeps the bar, from 1 to 0 rebuilds it.
  layer("bottom",
        s.isPlaying && s.introProgress >= 1
            ? "b" + sep + meaning + sep + std::to_string(s.mineCount > 0) + std::to_string(s.starfishCount > 0)
            : "",
        [this] { return buildBottomBar(); });
  layer("intro", s.isPlaying && s.introProgress < 1 ? "i" : "", [this] { return buildIntroOverlay(); });
  // The key is the same for any strength, so a fading glow keeps its widget and the painter reads
  // the current values at each draw.
  layer("glow", s.damageGlow > 0 || s.healGlow > 0 ? "g" : "", [this] {
    return Gtk::make_managed<PaintLayer>([this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
      if (_s.damageGlow > 0) paintEdgeGlow(cr, w, h, 0xFFEF4444, edgeGlowIntensity(_s.damageGlow));
      if (_s.healGlow > 0) paintEdgeGlow(cr, w, h, 0xFF34D399, edgeGlowIntensity(_s.healGlow));
    });
  });
  layer("result", resultPanelKey(s), [this] { return buildResultDialog(); });
  layer("leave", _leaveTexts ? "l" + std::to_string(_leaveSerial) : "", [this] { return buildLeaveDialog(); });
  if (auto* g = _layers["glow"]) g->queue_draw();
  if (auto* i = _layers["intro"]) i->queue_draw();
  if (_vsPaint) {
    // A new HP value starts the easing from the fill shown at this moment, so a second hit within
    // 300 ms does not make the bar jump. From 10 HP to 7 the target goes from 1.0 to 0.7, and 0.15
    // s later the easing gets 0.5.
    auto follow = [this](HpFill& f, int hp) {
      const double target = std::clamp(hp / 10.0, 0.0, 1.0);
      if (target != f.to) {
        const double shown = f.from + (f.to - f.from) * easeOutCubic((_clock - f.startedAt) / 0.3);
        f = {shown, target, _clock};
      }
    };
    follow(_myFill, s.myHp);
    follow(_opFill, s.opponentHp);
    _vsPaint->queue_draw();
  }
  if (_mineButton) _mineButton->queue_draw();
  if (_starfishButton) _starfishButton->queue_draw();
  (void)m;
}

// Gives null unless a page is alive, realized and placed in a realized window, as screen positions
// cannot be worked out before that.
nlohmann::json RussiaPage::driverData() {
  RussiaPage* page = liveDuelPage();
  if (!page || !page->get_realized()) return nullptr;
  const RussiaPageState& s = page->_s;
  int sx = 0, sy = 0, ox = 0, oy = 0;
  Gtk::Widget* top = page->get_toplevel();
  if (!page->_scene->translate_coordinates(*top, 0, 0, sx, sy) || !top->get_window()) return nullptr;
  top->get_window()->get_origin(ox, oy);
  // Window origin, scene offset and bubble position add up: 100 + 0 + 30 puts a bubble at x 130 on
  // the screen.
  nlohmann::json bubbles = nlohmann::json::array();
  for (const auto& b : s.bubbles)
    bubbles.push_back({{"text", b.text}, {"x", ox + sx + b.x}, {"y", oy + sy + b.y}, {"speed", b.speed}, {"popped", b.popped}});
  return {{"isPlaying", s.isPlaying},
          {"showResult", s.showResult},
          {"roomStatus", s.roomStatus},
          {"myUserId", s.myUserId},
          {"opponentUserId", s.opponentUserId},
          {"introDone", s.introProgress >= 1},
          {"word", s.currentWord ? nlohmann::json(s.currentWord->spell) : nlohmann::json()},
          {"wordIndex", s.wordIndex},
          {"opponentAnswered", s.opponentAnswered},
          {"myHp", s.myHp},
          {"missedWords", s.missedWords},
          {"resultSide", s.resultSide},
          {"bubbles", std::move(bubbles)}};
}

void RussiaPage::copyRoomId() {
  if (!_s.roomId) return;
  // Kept beside the clipboard so that copiedText() can report it.
  _copied = std::to_string(*_s.roomId);
  Gtk::Clipboard::get()->set_text(_copied);
  ToastUtil::success("房号已复制，发给好友吧");
}

void RussiaPage::showLeaveDialog(const LeaveDialogTexts& texts, std::function<void(bool)> answer) {
  _leaveTexts = texts;
  _leaveAnswer = std::move(answer);
  // The new number changes the layer's key, so each question builds its dialog afresh, even one
  // with the same texts.
  ++_leaveSerial;
  update();
}

}  // namespace vokra
