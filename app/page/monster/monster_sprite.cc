/*
 * Runs the game area: it stacks the words, question, messages, joystick and game-over panel over a
 * drawn scene and keeps them in step with the simulation. A tick callback drives it: step() stores
 * the frame time, advances the simulation, lets refresh() copy its state into the widgets and
 * requests a redraw. A change of size updates the map at once but leaves moving the words and
 * resizing the stick until just before the next frame. The pictures are decoded once per folder,
 * on a worker or on the caller's thread, then wrapped for gtkmm on the main loop and kept until
 * the process ends.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/monster/monster_sprite.h"

#include <gdk/gdk.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <random>

#include "app/util/logger.h"
#include "engine/async/runtime.h"
#include "app/page/monster/game_joystick.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr const char* kHintText = "左摇杆走位 · 小宠物自动投掷\n把队伍挪到正确单词的下方";

// The style is added to the whole screen, so the static provider makes later sprites return early
// and not add it again.
void installSpriteCss() {
  static Glib::RefPtr<Gtk::CssProvider> css;
  if (css) return;
  css = Gtk::CssProvider::create();
  css->load_from_data(R"(
.mg-word { color: #4A2E12; font-size: 20px; font-weight: bold;
           text-shadow: 0 0 3px rgba(255, 248, 230, 0.95), 0 0 6px rgba(255, 248, 230, 0.8); }
.mg-pill { background-color: rgba(20, 16, 12, 0.72); border-radius: 999px; padding: 6px 18px; }
.mg-meaning { color: white; font-size: 23px; }
.mg-move-on { color: white; font-size: 15px; background-color: rgba(20, 16, 12, 0.72); border-radius: 999px;
              padding: 6px 16px; }
.mg-message { font-size: 19px; font-weight: bold; text-shadow: 0 1px 3px rgba(0, 0, 0, 0.6); }
.mg-right { color: #34D399; }
.mg-wrong { color: #F87171; }
.mg-hint { color: rgba(255, 255, 255, 0.9); font-size: 13px; text-shadow: 0 1px 2px rgba(0, 0, 0, 0.5); }
.mg-over { background-color: rgba(0, 0, 0, 0.55); }
.mg-over-title { color: white; font-size: 26px; font-weight: bold; }
button.mg-restart { background-image: none; background-color: #F59E0B; color: #1F2937; border-radius: 14px;
                    border: none; padding: 10px 26px; font-size: 16px; font-weight: 800; }
)");
  Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

// The label is managed, so the container it is added to owns it; callers keep plain pointers.
Gtk::Label& spriteLabel(const std::string& text, const std::string& cssClass, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->get_style_context()->add_class(cssClass);
  l->set_name(name);
  return *l;
}

// refresh() runs every frame, and setting a text may trigger a new layout, so an unchanged text is
// left alone. spriteShown() does the same for visibility.
void spriteText(Gtk::Label& label, const std::string& text) {
  if (label.get_text() != text) label.set_text(text);
}

void spriteShown(Gtk::Widget& w, bool shown) {
  if (w.get_visible() != shown) w.set_visible(shown);
}

// A fair choice from one generator, seeded at first use. It serves when the options supply no
// wordOnRight.
bool freshSideChoice() {
  static std::mt19937 engine{std::random_device{}()};
  return std::bernoulli_distribution(0.5)(engine);
}

// One folder's pictures: decoded once, on whichever thread comes first, and handed to the main loop as
// pixbuf wrappers there (the wrappers are made on the main loop only).
struct SpriteLoad {
  std::once_flag decoded;
  // Set after the lists below are complete. A thread that reads true with acquire order also sees
  // their contents.
  std::atomic<bool> ready{false};
  // Runs parallel to `images`: index i is the same picture in both, and a failed one is null in
  // both.
  std::vector<std::pair<std::string, GdkPixbuf*>> pixbufs;  // owned until published
  std::vector<cairo_surface_t*> images;                      // the same, as cairo images; owned until published
  // Gathered while decoding, which may be on a worker, and logged later by published().
  std::vector<std::string> failures;
  bool started = false;    // main loop only
  bool published = false;  // main loop only
  BridgeSpriteImages pictures;
};

SpriteLoad& spriteLoadOf(const std::string& assetsDir) {
  // Never freed: a decode may still run on its worker while the process ends.
  static auto* loads = new std::map<std::string, std::unique_ptr<SpriteLoad>>;
  // The map has no lock, so lookups belong on the main loop. The worker gets a reference to its
  // entry, which stays put because it is held by pointer.
  auto& load = (*loads)[assetsDir];
  if (!load) load = std::make_unique<SpriteLoad>();
  return *load;
}

void decodeSprites(SpriteLoad& load, const std::string& assetsDir) {
  // A second caller waits here until the first has finished, so preload() called during a
  // background decode returns with complete pictures and nothing is decoded twice.
  std::call_once(load.decoded, [&] {
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : kBridgeSpriteNames) files.emplace_back(name, std::string(name) + ".png");
    // The background is stored under the name the painter asks for, which is independent of its
    // file name.
    files.emplace_back("bg_bridge", kBridgeBackgroundFile);
    for (const auto& [name, file] : files) {
      const std::string path = assetsDir + "/images/bridge/" + file;
      GError* error = nullptr;
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &error);
      if (!pixbuf) {
        load.failures.push_back(path + ": " + (error ? error->message : "?"));
        if (error) g_error_free(error);
      }
      // A null is stored for a failed file too, which keeps the two lists aligned.
      load.pixbufs.emplace_back(name, pixbuf);
      cairo_surface_t* image = nullptr;
      if (pixbuf) {
        // Converting to cairo's own pixel format here spares the first painted frame that work
        // when the decode runs on a worker.
        image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
        cairo_t* cr = cairo_create(image);
        gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        // Completes pending drawing before the surface passes to another thread.
        cairo_surface_flush(image);
      }
      load.images.push_back(image);
    }
    // The last step of decoding: it pairs with the acquire load in whenLoaded(), so nothing may be
    // added to the lists after it.
    load.ready.store(true, std::memory_order_release);
  });
}

const BridgeSpriteImages& published(SpriteLoad& load) {
  if (!load.published) {
    load.published = true;
    for (const auto& failure : load.failures) appLogger().w("守桥图片加载失败 " + failure);
    for (std::size_t i = 0; i < load.pixbufs.size(); ++i) {
      auto& [name, pixbuf] = load.pixbufs[i];
      // Without an extra copy, the wrapper takes over the reference the decode obtained. A failed
      // picture gets an empty entry.
      load.pictures.byName[name] = pixbuf ? Glib::wrap(pixbuf, false) : Glib::RefPtr<Gdk::Pixbuf>();
      // `true` tells cairomm that the reference is already ours, so the wrapper adopts it and
      // releases it later.
      if (load.images[i])
        load.pictures.imageByName[name] = Cairo::RefPtr<Cairo::ImageSurface>(new Cairo::ImageSurface(load.images[i], true));
    }
    // The wrappers own the pictures now, so the raw pointers are dropped without being freed.
    load.pixbufs.clear();
    load.images.clear();
  }
  return load.pictures;
}

}  // namespace

const BridgeSpriteImages& BridgeSpriteImages::preload(const std::string& assetsDir) {
  auto& load = spriteLoadOf(assetsDir);
  // Blocks the caller until the files are read, unlike whenLoaded().
  decodeSprites(load, assetsDir);
  return published(load);
}

// Returns null until the decode is done, so the caller asks again on later frames. The first call
// starts the work and `started` stops the following ones from starting it again.
const BridgeSpriteImages* BridgeSpriteImages::whenLoaded(const std::string& assetsDir) {
  auto& load = spriteLoadOf(assetsDir);
  if (load.ready.load(std::memory_order_acquire)) return &published(load);
  if (!load.started) {
    load.started = true;
    engine::detach(engine::runInBackground([&load, assetsDir] { decodeSprites(load, assetsDir); }));
  }
  return nullptr;
}

Cairo::RefPtr<Cairo::ImageSurface> BridgeSpriteImages::image(const std::string& name) const {
  auto it = imageByName.find(name);
  return it == imageByName.end() ? Cairo::RefPtr<Cairo::ImageSurface>() : it->second;
}

Glib::RefPtr<Gdk::Pixbuf> BridgeSpriteImages::find(const std::string& name) const {
  auto it = byName.find(name);
  return it == byName.end() ? Glib::RefPtr<Gdk::Pixbuf>() : it->second;
}

// 17 % of the height within limits: 300 gives 51, anything under about 259 gives 44 and anything
// over 400 gives 68.
double monsterJoystickRadius(double height) { return std::clamp(0.17 * height, 44.0, 68.0); }

MonsterSprite::MonsterSprite(Options options)
    : _o(std::move(options)),
      _sim({[this] { return _o.clockMs ? _o.clockMs() : _frameMs; },
            [this] { return _o.wordOnRight ? _o.wordOnRight() : freshSideChoice(); },
            [this](SfxKind kind, double intensity) {
              // Without a play function the game runs silently.
              if (_o.play) _o.play(kind, intensity);
            }}) {
  installSpriteCss();
  set_name("e2e_monster_sprite");
  _scene.signal_draw().connect(sigc::mem_fun(*this, &MonsterSprite::paintScene), false);
  add(_scene);

  for (std::size_t i = 0; i < _words.size(); ++i) {
    auto& w = spriteLabel("", "mg-word", i == 0 ? "e2e_monster_word_left" : "e2e_monster_word_right");
    // placeWords() subtracts half of this width to centre the label, so the two numbers must
    // change together.
    w.set_size_request(180, -1);
    w.set_justify(Gtk::JUSTIFY_CENTER);
    // Start alignment on both axes makes the margins act as coordinates from the top left corner.
    w.set_halign(Gtk::ALIGN_START);
    w.set_valign(Gtk::ALIGN_START);
    add_overlay(w);
    _words[i] = &w;
  }

  _question = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  _question->set_name("e2e_monster_question");
  _question->get_style_context()->add_class("mg-pill");
  _question->set_halign(Gtk::ALIGN_CENTER);
  _question->set_valign(Gtk::ALIGN_START);
  _question->set_margin_top(8);
  _meaning = &spriteLabel("", "mg-meaning", "e2e_monster_meaning");
  _countdown = Gtk::make_managed<Gtk::DrawingArea>();
  _countdown->set_name("e2e_monster_countdown");
  _countdown->set_size_request(190, 6);
  _countdown->set_halign(Gtk::ALIGN_CENTER);
  _countdown->signal_draw().connect(sigc::mem_fun(*this, &MonsterSprite::paintCountdown), false);
  _question->pack_start(*_meaning, false, false);
  _question->pack_start(*_countdown, false, false);
  add_overlay(*_question);

  _moveOn = &spriteLabel("挪动队伍，准备下一题", "mg-move-on", "e2e_monster_move_on");
  _moveOn->set_halign(Gtk::ALIGN_CENTER);
  _moveOn->set_valign(Gtk::ALIGN_START);
  _moveOn->set_margin_top(10);
  add_overlay(*_moveOn);

  _message = &spriteLabel("", "mg-message", "e2e_monster_message");
  _message->set_halign(Gtk::ALIGN_CENTER);
  _message->set_valign(Gtk::ALIGN_START);
  _message->set_margin_top(92);
  add_overlay(*_message);

  // The height is not known yet, so this gives the smallest radius, 44. The first layout puts in
  // the right one.
  installJoystick(monsterJoystickRadius(0));

  _hint = &spriteLabel(kHintText, "mg-hint", "e2e_monster_hint");
  _hint->set_halign(Gtk::ALIGN_START);
  _hint->set_valign(Gtk::ALIGN_START);
  _hint->set_margin_start(58);
  _hint->set_margin_top(12);
  add_overlay(*_hint);
  // The hint lies above the joystick, so presses on it have to go through to what is underneath.
  set_overlay_pass_through(*_hint, true);

  _gameOver = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 18);
  _gameOver->set_name("e2e_monster_game_over");
  _gameOver->get_style_context()->add_class("mg-over");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 18);
  column->set_halign(Gtk::ALIGN_CENTER);
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_vexpand(true);
  column->pack_start(spriteLabel("水果被小馋怪抢光了", "mg-over-title", "e2e_monster_game_over_title"), false, false);
  auto* restart = Gtk::make_managed<Gtk::Button>("再来一次");
  restart->set_name("e2e_monster_restart");
  restart->get_style_context()->add_class("mg-restart");
  restart->set_halign(Gtk::ALIGN_CENTER);
  restart->signal_clicked().connect([this] {
    // The refresh follows at once, so the panel reflects the new game without waiting for the next
    // frame.
    _sim.resetSim();
    refresh();
  });
  column->pack_start(*restart, false, false);
  _gameOver->pack_start(*column, true, true);
  add_overlay(*_gameOver);

  // show_all() also reveals the panels that are not due, so refresh() has to come after it to hide
  // them again.
  show_all();
  refresh();
  // The callback holds a bare `this`, so the destructor must remove it by this id.
  _tickId = gtk_widget_add_tick_callback(GTK_WIDGET(gobj()), &MonsterSprite::onFrame, this, nullptr);
}

MonsterSprite::~MonsterSprite() {
  // A relayout still waiting would otherwise run with a destroyed object.
  _relayout.disconnect();
  if (_tickId) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), _tickId);
}

void MonsterSprite::installJoystick(double radius) {
  if (_joystick) {
    // Layouts that leave the radius unchanged keep the widget, and with it any drag in progress. A
    // different radius needs a new stick, since the radius is given at construction.
    if (_joystick->model().radius() == radius) return;
    destroyWidget(*_joystick);
  }
  _joystick = Gtk::make_managed<GameJoystick>(radius, Gdk::RGBA("white"));
  _joystick->set_name("e2e_monster_joystick");
  // The direction times the magnitude goes to the simulation as one vector; letting go sends zero.
  _joystick->onChanged = [this](JoyVec d, double m) { _sim.setJoystick(d.x * m, d.y * m); };
  _joystick->onReleased = [this] { _sim.setJoystick(0, 0); };
  add_overlay(*_joystick);
  // Position 5 follows the two words, question, move-on label and message. A stick added after a
  // change of size would otherwise land on top of the game-over panel.
  reorder_overlay(*_joystick, 5);  // over the words, panels and message; under the hint and game over
  _joystick->show();
}

void MonsterSprite::on_map() {
  Gtk::Overlay::on_map();
  // A widget can be mapped many times, but the precache is requested only the first time.
  if (_precached) return;
  _precached = true;
  if (_o.precache) _o.precache();
}

void MonsterSprite::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Overlay::on_size_allocate(allocation);
  // Updated immediately, so the scene is already drawn with the new mapping while the widgets wait
  // for the relayout.
  _map = BridgeScreenMap::forArea(allocation.get_width(), allocation.get_height());
  // The words' places and the stick's size follow the area; neither may change while it is allocated.
  if (!_relayout.connected())
    _relayout = runBeforeNextFrame([this] {
      placeWords();
      // The height is read when this runs, so several allocations before one frame end in a single
      // relayout at the latest size.
      installJoystick(monsterJoystickRadius(get_allocated_height()));
    });
}

gboolean MonsterSprite::onFrame(GtkWidget*, GdkFrameClock* clock, gpointer self) {
  // The frame clock counts microseconds; the division gives the milliseconds step() expects.
  static_cast<MonsterSprite*>(self)->step(gdk_frame_clock_get_frame_time(clock) / 1000);
  return G_SOURCE_CONTINUE;
}

void MonsterSprite::step(std::int64_t frameMs) {
  ++_frames;
  // Must be stored before tick(), because the simulation's clock reads it when no clockMs is
  // given.
  _frameMs = frameMs;
  _sim.tick();
  refresh();
  _scene.queue_draw();
}

void MonsterSprite::placeWords() {
  for (std::size_t i = 0; i < _words.size(); ++i) {
    // The label is centred on its wall: a wall centre at screen x = 500 gives a left margin of
    // 410. Margins cannot be negative, so a wall near the edge stops at 0.
    const int left = std::max(0, static_cast<int>(std::lround(_map.toScreenX(_wallCenterX(i == 0 ? -1 : 1)) - 90)));
    const int top = std::max(0, static_cast<int>(std::lround(_map.toScreenY(640) - 15)));
    // An unchanged margin is not set again, which avoids asking for another layout.
    if (_words[i]->get_margin_start() != left) _words[i]->set_margin_start(left);
    if (_words[i]->get_margin_top() != top) _words[i]->set_margin_top(top);
  }
}

void MonsterSprite::refresh() {
  const bool asking = _sim.asking();
  const auto& targets = _sim.targets();
  for (std::size_t i = 0; i < _words.size(); ++i) {
    // There may be fewer targets than labels, so the index is checked before the text is read.
    const bool shown = asking && i < targets.size();
    if (shown) spriteText(*_words[i], targets[i].word);
    spriteShown(*_words[i], shown);
  }
  if (asking) {
    spriteText(*_meaning, _sim.currentQuestion().meaning);
    _countdown->queue_draw();
  }
  spriteShown(*_question, asking);
  // Shown between questions, while the game is still on and the squad has not yet left the spot
  // where it was asked.
  spriteShown(*_moveOn, !asking && !_sim.gameOver() && !_sim.squadLeftAskSpot());

  const auto message = _sim.visibleMessage();
  if (message) {
    spriteText(*_message, *message);
    auto style = _message->get_style_context();
    // The outcome is read from the opening characters of the text, so the simulation's wording for
    // a right answer must keep beginning with them.
    const bool right = message->starts_with("答对");
    if (style->has_class("mg-right") != right) {
      style->remove_class(right ? "mg-wrong" : "mg-right");
      style->add_class(right ? "mg-right" : "mg-wrong");
    }
  }
  spriteShown(*_message, message.has_value());
  // Depends on the simulation's time, not on the time since the widget appeared.
  spriteShown(*_hint, _sim.simTime() < 9);
  spriteShown(*_gameOver, _sim.gameOver());
}

bool MonsterSprite::paintScene(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (_o.paint) {
    // The size is that of the drawing area, while the map comes from the latest allocation of the
    // whole overlay.
    _o.paint(cr, _scene.get_allocated_width(), _scene.get_allocated_height(), _sim, _map);
    return true;
  }
  // A plain warm ground until a scene painter is given.
  cr->set_source_rgb(0x8C / 255.0, 0xB8 / 255.0, 0x9A / 255.0);
  cr->paint();
  return true;
}

bool MonsterSprite::paintCountdown(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = _countdown->get_allocated_width();
  const double h = _countdown->get_allocated_height();
  cr->set_source_rgba(1, 1, 1, 0.22);
  cr->rectangle(0, 0, w, h);
  cr->fill();
  const double left = _sim.timeLeft();
  // The bar turns from green to red when less than 2 is left.
  if (left >= 2)
    cr->set_source_rgb(0x34 / 255.0, 0xD3 / 255.0, 0x99 / 255.0);
  else
    cr->set_source_rgb(0xEF / 255.0, 0x44 / 255.0, 0x44 / 255.0);
  // A full bar stands for 6: on a bar 190 wide, 3 left fills 95 in green and 1.5 left fills 47.5
  // in red.
  cr->rectangle(0, 0, w * left / 6, h);
  cr->fill();
  return true;
}

}  // namespace vokra
