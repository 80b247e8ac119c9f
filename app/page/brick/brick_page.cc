/*
 * Puts the brick game on screen: a painted scene at the bottom and five widget layers over it. The
 * scene is ticked and painted from BrickPageState, and a change in that state runs update(), which
 * gives each layer a key describing what it shows. layer() rebuilds a layer when its key or the
 * screen's size changes, and refreshPanel() applies the smaller changes in place. The state
 * reaches the page through shared hooks, which the page fills on construction and empties when it
 * goes.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/brick/brick_page.h"

#include <random>

#include "app/db/tables/users.h"
#include "app/page/brick/brick_page_kit.h"
#include "app/page/brick/brick_scene_painter.h"
#include "app/router/app_router.h"
#include "app/services/audio/study_audio.h"
#include "app/services/toast_util.h"
#include "app/socket_io/socket_io_client.h"
#include "app/state/brick/brick_audio_ports.h"
#include "app/widget/game/game_scene_area.h"
#include "app/widget/router/router_view.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

// Layers bottom to top, after the field.
constexpr const char* kBrickLayerOrder[] = {"top", "card", "panel", "result", "spinner"};

}  // namespace

// The state is held by reference, so something must keep it alive as long as the page:
// registerBrickPage() passes the same shared pointer as `keepAlive`.
BrickPage::BrickPage(BrickPageState& state, std::shared_ptr<BrickScreenHooks> hooks, std::shared_ptr<void> keepAlive)
    : _s(state), _hooks(std::move(hooks)), _keepAlive(std::move(keepAlive)) {
  brick_ui::installCss();
  set_name("e2e_brick_page");
  brick_ui::addClass(*this, "bk-page");
  _scene = Gtk::make_managed<GameSceneArea>();
  _scene->set_name("e2e_brick_scene");
  _scene->onTick = [this](double t) { _s.onTick(t); };
  _scene->paint = [this](const Cairo::RefPtr<Cairo::Context>& cr, double w, double h) {
    paintBrickScene(cr, w, h, BrickScene::of(_s));
  };
  _scene->onTapDown = [this](double, double) { afterClick(_lifetime.token(), [this] { _s.replayWord(); })(); };
  add(*_scene);
  // Overlay children added later lie above earlier ones, so this loop fixes the stacking. The
  // slots must all exist before the first update(), as layer() looks them up with at().
  for (const char* name : kBrickLayerOrder) {
    auto* slot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    add_overlay(*slot);
    // A slot covers the screen even when empty; passing input through lets taps reach the scene
    // below.
    set_overlay_pass_through(*slot, true);
    _slots[name] = slot;
  }
  if (_hooks) {
    // The result is kept in the page, not read from the state, so the hook calls update() itself.
    _hooks->showResult = [this](bool practice, bool won) {
      _result = Result{practice, won};
      update();
    };
    _hooks->copyToClipboard = [this](const std::string& text) {
      _copied = text;
      Gtk::Clipboard::get()->set_text(text);
      ToastUtil::success("房号已复制，发给好友吧");
    };
  }
  _sub = _s.changed.listen([this] { update(); });
  show_all();
  // The state may have moved on before the page began to listen, so its present values are drawn
  // once here.
  update();
}

// The ports inside the state share these hooks and may still be called after the page has gone.
// They test for an empty function, so clearing both makes such a call do nothing.
BrickPage::~BrickPage() {
  if (_hooks) {
    _hooks->showResult = nullptr;
    _hooks->copyToClipboard = nullptr;
  }
}

void BrickPage::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Overlay::on_size_allocate(allocation);
  const auto& m = _s.screenMetrics();
  // An allocation of the same size stops here; otherwise the update it schedules could lead to
  // another allocation and so on.
  if (m.width != allocation.get_width() || m.height != allocation.get_height()) {
    // The desktop has no safe areas.
    _s.setScreenMetrics({static_cast<double>(allocation.get_width()), static_cast<double>(allocation.get_height()), 0, 0});
    // update() may destroy and add widgets, which would ask for a new layout in the middle of this
    // one, so it waits for the next frame.
    runBeforeNextFrame([this, alive = _lifetime.token()] {
      if (alive) update();
    });
  }
}

void BrickPage::close() {
  // Does nothing until a close function has been set.
  if (_closeScreen) _closeScreen();
}

// Keeps one layer in step with its key. An empty key means no layer: the old widget is destroyed
// and nothing is built. The same key at the same size leaves the widget alone, so whatever a
// builder reads must be in the key or be refreshed elsewhere.
void BrickPage::layer(const std::string& name, const std::string& key, const std::function<Gtk::Widget*()>& build) {
  // Every layer is laid out for the screen's size, so a new size builds them again.
  const auto& m = _s.screenMetrics();
  const std::string sized = key.empty() ? key : key + "@" + std::to_string(m.width) + "x" + std::to_string(m.height);
  auto& old = _keys[name];
  // The second test lets a layer that should be there but has no widget be built even though its
  // key is unchanged.
  if (old == sized && (sized.empty() || _layers[name])) return;
  old = sized;
  Gtk::Box* slot = _slots.at(name);
  if (auto* w = _layers[name]) {
    // These point into the panel about to be destroyed, and refreshPanel() would follow them; they
    // are emptied first, and it then finds nothing to do.
    if (name == "panel") {
      _optionCards.clear();
      _heal = _attack = {};
    }
    destroyWidget(*w);
    _layers[name] = nullptr;
  }
  if (sized.empty()) return;
  Gtk::Widget* w = build();
  slot->pack_start(*w, true, true);
  w->show_all();
  _layers[name] = w;
}

void BrickPage::update() {
  const auto& s = _s;
  // A separator keeps neighbouring parts apart: without it hall "A1" with room 2 and hall "A" with
  // room 12 would give the same key.
  const std::string sep = "\x1f";
  layer("spinner", s.argsLoaded ? "" : "s", [this] { return buildSpinner(); });
  // Until the arguments are loaded the other layers are left as they are.
  if (!s.argsLoaded) return;
  const bool battleButton = s.isPlaying && s.isExercise && s.hasOpponent();
  layer("top",
        s.gameHall.hallName + sep + (s.roomId ? std::to_string(*s.roomId) : "") + sep + std::to_string(s.isExercise) +
            std::to_string(battleButton),
        [this] { return buildTopBar(); });
  // The first state that applies wins, so at most one card shows. During play the key stays empty,
  // which takes the card away.
  std::string cardKey;
  if (!s.isPlaying) {
    if (s.showsMatchingOverlay()) cardKey = "matching";
    else if (s.showsPrivateRoomWaiting()) cardKey = "private" + sep + (s.roomId ? std::to_string(*s.roomId) : "");
    else if (s.showsReadinessOverlay()) cardKey = "ready" + sep + std::to_string(s.meReady) + std::to_string(s.opponentReady);
  }
  // The kind is the part before the first separator: "private", separator, "42" gives "private".
  // "matching" has no separator, so find() returns npos and the whole key is taken. An empty key
  // never gets as far as the builder.
  layer("card", cardKey, [this, kind = cardKey.substr(0, cardKey.find(sep))] {
    return kind == "matching" ? buildMatchingCard() : kind == "private" ? buildPrivateRoomCard() : buildReadinessCard();
  });
  std::string panelKey;
  // A new word, the end of the intro or other options rebuild the panel. Marks on the options and
  // the prop counts are left out of the key on purpose of staying in place: refreshPanel() sets
  // them.
  if (s.isPlaying) {
    panelKey = "p" + sep + std::to_string(s.wordIndex) + sep + std::to_string(s.introActive);
    for (const auto& o : s.options) panelKey += sep + o.label + o.text;
  }
  layer("panel", panelKey, [this] { return buildAnswerPanel(); });
  // Comes after the panel's layer, so it works on the cards just built, not on destroyed ones.
  refreshPanel();
  layer("result", _result ? "r" + std::to_string(_result->practice) + std::to_string(_result->won) : "",
        [this] { return buildResultDialog(); });
}

void BrickPage::refreshPanel() {
  // The flags change the cards' classes in place, so their styles ease over instead of jumping.
  for (std::size_t i = 0; i < _optionCards.size() && i < _s.options.size(); ++i) {
    auto ctx = _optionCards[i]->get_style_context();
    const auto& o = _s.options[i];
    if (o.revealedCorrect != ctx->has_class("bk-option-right"))
      o.revealedCorrect ? ctx->add_class("bk-option-right") : ctx->remove_class("bk-option-right");
    if (o.pickedWrong != ctx->has_class("bk-option-wrong"))
      o.pickedWrong ? ctx->add_class("bk-option-wrong") : ctx->remove_class("bk-option-wrong");
  }
  auto prop = [](PropButton& p, int count) {
    // Without a panel there is no button to write to.
    if (!p.button) return;
    const std::string text = std::to_string(count);
    if (p.badge->get_text() != text) p.badge->set_text(text);
    // A prop can be used from a count of 1; at 0 its button is greyed out. Comparing first avoids
    // needless redraws.
    if (p.button->get_sensitive() != (count >= 1)) p.button->set_sensitive(count >= 1);
  };
  prop(_heal, _s.healProps);
  prop(_attack, _s.attackProps);
}

// Registers the builder for "/brick". It runs for each page opened and keeps references to the
// router and the socket, so both must outlive the registration.
void registerBrickPage(AppRouter& router, SocketIoClient& socket, std::function<std::shared_ptr<User>()> currentUser) {
  ScreenRegistry::registerScreen("/brick", [&router, &socket, currentUser](const RoutePage& page) -> Gtk::Widget* {
    static std::mt19937 engine{std::random_device{}()};
    // The ports are moved into the state before the page exists, so they call through this shared
    // object, which the page fills in later. A call before that finds an empty function and does
    // nothing.
    auto hooks = std::make_shared<BrickScreenHooks>();
    BrickPorts ports;
    auto& audio = StudyAudio::instance();
    installBrickAudioPorts(ports, audio.controller, audio.playback, audio.effects);
    ports.showResult = [hooks](bool practice, bool won) {
      if (hooks->showResult) hooks->showResult(practice, won);
    };
    ports.copyToClipboard = [hooks](const std::string& text) {
      if (hooks->copyToClipboard) hooks->copyToClipboard(text);
    };
    ports.closeScreen = [&router] { router.pop(); };
    auto state = std::make_shared<BrickPageState>(socket, Scheduler::mainLoop(),
                                                  [] { return std::uniform_real_distribution<double>(0, 1)(engine); },
                                                  std::move(ports));
    // The state goes in twice: by reference for use, and as the shared pointer that keeps it alive
    // with the page.
    auto* view = Gtk::make_managed<BrickPage>(*state, hooks, state);
    view->setCloseScreen([&router] { router.pop(); });
    // The page is already listening here, so changes made while opening and loading the route
    // reach it.
    detach(state->open());
    auto user = currentUser();
    // With nobody signed in the route is loaded without a user id.
    state->loadRoute(page.extra, user ? std::optional<std::string>(user->id) : std::nullopt);
    return view;
  });
}

}  // namespace vokra
