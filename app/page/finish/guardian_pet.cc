/*
 * Draws an animated pet from stacked PNG layers and tints the result by mood. Originals are loaded
 * once per asset directory, and copies scaled for a given size are cached beside them. On each
 * tick the motion object turns the scheduler's time into a frame of numbers, which the widget
 * stores and render() paints at the next draw. Ticks run while the widget is mapped. The image
 * caches are shared between pets and have no lock, so they belong to the GTK thread.
 */
#include "app/page/finish/guardian_pet.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "app/page/finish/finish_page_widgets.h"
#include "app/util/logger.h"
#include "engine/binding.h"

namespace vokra {

namespace {

// Room around the box: the jelly grows the pet by up to 4 % about its bottom centre and the breath
// moves it by 2.2 units either way.
constexpr double kGrowRoom = 0.04;
constexpr double kLiftRoom = 2.2;

int petBoxWidth(int size) { return static_cast<int>(std::lround(size * double(kGuardianImageWidth) / kGuardianImageHeight)); }
// Growth about the centre splits between both sides, hence the half; one spare pixel is added. A
// box 100 wide gets 2 + 1 = 3 per side.
int petSideRoom(int size) { return static_cast<int>(std::ceil(petBoxWidth(size) * kGrowRoom / 2)) + 1; }
// The pet grows from its bottom edge, so the whole growth lands on top, plus the lift: for size
// 116, 4.64 + 2.2 = 6.84, rounded up to 7.
int petTopRoom(int size) { return static_cast<int>(std::ceil(size * kGrowRoom + kLiftRoom)); }
int petBottomRoom() { return static_cast<int>(std::ceil(kLiftRoom)); }

// Asset names start with "assets/" while assetsDir already is that folder, so the prefix is cut
// before joining. A failed load gives an empty pointer, which the drawing helpers skip, so the pet
// just lacks that layer.
Cairo::RefPtr<Cairo::ImageSurface> loadPng(const std::string& assetsDir, const std::string& asset) {
  constexpr std::string_view prefix = "assets/";
  const std::string path = assetsDir + "/" + (asset.starts_with(prefix) ? asset.substr(prefix.size()) : asset);
  try {
    auto image = Cairo::ImageSurface::create_from_png(path);
    if (image && image->get_width() > 0) return image;
  } catch (const std::exception& e) {
    appLogger().w("守护兽图片加载失败 " + path + ": " + e.what());
  }
  return {};
}

// Draws `image` scaled to fit inside (x, y, w, h), centred.
void drawFitted(cairo_t* cr, const Cairo::RefPtr<Cairo::ImageSurface>& image, double x, double y, double w, double h,
                double alpha, cairo_filter_t filter = CAIRO_FILTER_GOOD) {
  if (!image || alpha <= 0) return;
  const double iw = image->get_width(), ih = image->get_height();
  // The smaller ratio makes the whole image fit; the space left over on the other axis is halved
  // below to centre it.
  const double s = std::min(w / iw, h / ih);
  cairo_save(cr);
  cairo_translate(cr, x + (w - iw * s) / 2, y + (h - ih * s) / 2);
  cairo_scale(cr, s, s);
  cairo_set_source_surface(cr, image->cobj(), 0, 0);
  // The filter belongs to the source pattern, so it has to be set after the source.
  cairo_pattern_set_filter(cairo_get_source(cr), filter);
  cairo_paint_with_alpha(cr, std::min(alpha, 1.0));
  cairo_restore(cr);
}

// A copy of `image` fitted inside w × h pixels.
Cairo::RefPtr<Cairo::ImageSurface> fittedCopy(const Cairo::RefPtr<Cairo::ImageSurface>& image, double w, double h) {
  // The copy takes the image's own proportions, so one side may be shorter than asked, and it is
  // at least 1 × 1. The slow best filter is affordable because the result is cached.
  if (!image) return {};
  const double s = std::min(w / image->get_width(), h / image->get_height());
  const int pw = std::max(1, static_cast<int>(std::lround(image->get_width() * s)));
  const int ph = std::max(1, static_cast<int>(std::lround(image->get_height() * s)));
  auto copy = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, pw, ph);
  cairo_t* cr = cairo_create(copy->cobj());
  drawFitted(cr, image, 0, 0, pw, ph, 1, CAIRO_FILTER_BEST);
  cairo_destroy(cr);
  return copy;
}

// The colour matrix over premultiplied pixels: being linear and without offsets, it applies to them
// as to straight colours.
void applyColourAdjust(const Cairo::RefPtr<Cairo::ImageSurface>& surface, const PetColourAdjust& adjust) {
  // Cairo requires a flush before its pixels are touched directly and mark_dirty() afterwards, or
  // it may work with outdated contents.
  surface->flush();
  unsigned char* data = surface->get_data();
  const int w = surface->get_width(), h = surface->get_height(), stride = surface->get_stride();
  for (int y = 0; y < h; ++y) {
    // The stride is in bytes and may exceed 4 × w, so rows are found by byte offset before the
    // cast to 32-bit pixels.
    auto* row = reinterpret_cast<std::uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      const std::uint32_t px = row[x];
      const std::uint32_t a = px >> 24;
      if (a == 0) continue;
      const auto out = adjust.apply(((px >> 16) & 0xFF) / 255.0, ((px >> 8) & 0xFF) / 255.0, (px & 0xFF) / 255.0);
      const auto channel = [a](double v) {
        // A premultiplied channel may not exceed its alpha, so that is the upper bound: a result
        // of 144 at alpha 128 is stored as 128.
        return static_cast<std::uint32_t>(std::clamp(std::lround(v * 255.0), 0L, static_cast<long>(a)));
      };
      row[x] = (a << 24) | (channel(out[0]) << 16) | (channel(out[1]) << 8) | channel(out[2]);
    }
  }
  surface->mark_dirty();
}

}  // namespace

const char* petFaceStem(PetMood mood) {
  switch (mood) {
    case PetMood::excited: return "mood_excited";
    case PetMood::happy: return "mood_happy";
    case PetMood::sad: return "mood_sad";
    case PetMood::sleepy: return "mood_sleepy";
  }
  return "mood_excited";
}

std::string petFaceAsset(PetMood mood) { return std::string("assets/images/pet/moods/") + petFaceStem(mood) + ".png"; }

// Moods other than happy become excited, so the sad and sleepy faces are not reached through the
// finish page.
PetMood petMoodFor(FinishPetMood mood) { return mood == FinishPetMood::happy ? PetMood::happy : PetMood::excited; }

bool GuardianPetImages::complete() const {
  return body && core && std::all_of(faces.begin(), faces.end(), [](const auto& f) { return bool(f); });
}

// The entry is created before loading, so a failed image is remembered as missing and not tried
// again. A std::map does not move its entries, so the returned reference stays valid when other
// directories are added.
const GuardianPetImages& GuardianPetImages::load(const std::string& assetsDir) {
  static std::map<std::string, GuardianPetImages> loaded;
  auto [it, fresh] = loaded.try_emplace(assetsDir);
  if (fresh) {
    it->second.body = loadPng(assetsDir, kGuardianBodyAsset);
    it->second.core = loadPng(assetsDir, kGuardianCoreAsset);
    for (PetMood m : {PetMood::sleepy, PetMood::happy, PetMood::excited, PetMood::sad})
      it->second.faces[static_cast<int>(m)] = loadPng(assetsDir, petFaceAsset(m));
  }
  return it->second;
}

// Const for callers, yet it fills the cache on first use. Nothing is evicted here: each pair of
// size and scale keeps its own set of copies.
const GuardianPetImages& GuardianPetImages::forSize(int size, int scale) const {
  auto& slot = _scaled[{size, scale}];
  if (!slot) {
    slot = std::make_shared<GuardianPetImages>();
    // Measured in device pixels: size 116 at scale 2 gives copies fitted to a height of 232.
    const double w = petBoxWidth(size) * scale, h = size * scale;
    slot->body = fittedCopy(body, w, h);
    for (std::size_t i = 0; i < faces.size(); ++i) slot->faces[i] = fittedCopy(faces[i], w, h);
    // At the core's largest pulse.
    slot->core = fittedCopy(core, 0.7 * w * 1.06, 0.38 * h * 1.06);
  }
  return *slot;
}

// The images and the motion are initialised from _o, because `options` has been moved from; _o
// must therefore stay declared before them. The first frame is computed here so that a draw before
// the first tick has something to show.
GuardianPet::GuardianPet(GuardianPetOptions options, Scheduler& scheduler)
    : _o(std::move(options)),
      _scheduler(scheduler),
      _images(GuardianPetImages::load(_o.assetsDir.empty() ? engine::Binding::ensureInitialized().assetsDir()
                                                           : _o.assetsDir)),
      _motion({.mood = _o.mood, .breathPeriod = _o.breathPeriod, .blinkInterval = _o.blinkInterval, .random = _o.random},
              scheduler.now()) {
  set_name("e2e_guardian_pet");
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  set_size_request(petBoxWidth(_o.size) + 2 * petSideRoom(_o.size), _o.size + petTopRoom(_o.size) + petBottomRoom());
  _frame = _motion.frameAt(scheduler.now());
}

GuardianPet::~GuardianPet() {
  // The id is 0 once unmapping has removed the callback, and gobj() is null when the GTK object is
  // already gone; in both cases there is nothing to remove.
  if (_tickId != 0 && gobj() != nullptr) remove_tick_callback(_tickId);
}

int GuardianPet::boxWidth() const { return petBoxWidth(_o.size); }
int GuardianPet::boxLeft() const { return (get_allocated_width() - boxWidth()) / 2; }
// Spare height goes above the pet, which stands on the bottom: 126 allocated − 3 − 116 = 7,
// exactly the room reserved on top.
int GuardianPet::boxTop() const { return get_allocated_height() - petBottomRoom() - _o.size; }

void GuardianPet::setMood(PetMood mood) {
  _motion.setMood(mood, _scheduler.now());
  onFrame();
}

void GuardianPet::onFrame() {
  _frame = _motion.frameAt(_scheduler.now());
  queue_draw();
}

void GuardianPet::on_map() {
  Gtk::DrawingArea::on_map();
  // Guards against registering a second callback, whose id would overwrite the first and leave
  // that one running.
  if (_tickId == 0)
    _tickId = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
      onFrame();
      return true;
    });
}

// Off screen the pet neither breathes nor blinks.
void GuardianPet::on_unmap() {
  if (_tickId != 0) remove_tick_callback(_tickId);
  // Zeroed so that the next on_map() registers again and the destructor does not remove the
  // callback twice.
  _tickId = 0;
  Gtk::DrawingArea::on_unmap();
}

// Reacts to the press of whichever mouse button. The release is left to the enclosing widgets.
bool GuardianPet::on_button_press_event(GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS) return true;  // a double press is the second tap's press
  _motion.tap(_scheduler.now());
  onFrame();
  return true;
}

bool GuardianPet::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Rendering at device resolution and painting at 1/scale maps one image pixel to one screen
  // pixel, which keeps the pet sharp on high-density displays.
  const int scale = std::max(1, get_scale_factor());
  const auto image = render(_images, _motion.mood(), _o.size, _frame, get_allocated_width(), get_allocated_height(),
                            boxLeft(), boxTop(), scale);
  cairo_t* c = cr->cobj();
  cairo_save(c);
  cairo_scale(c, 1.0 / scale, 1.0 / scale);
  cairo_set_source_surface(c, image->cobj(), 0, 0);
  cairo_paint(c);
  cairo_restore(c);
  return true;
}

// Paints into a separate surface, since the mood's tint needs access to the finished pixels. It
// depends on its arguments alone, and a zero width or height still yields a surface of one pixel.
Cairo::RefPtr<Cairo::ImageSurface> GuardianPet::render(const GuardianPetImages& originals, PetMood mood, int size,
                                                       const PetMotionFrame& f, int width, int height, double left,
                                                       double top, int scale) {
  const GuardianPetImages& images = originals.forSize(size, scale);
  auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, std::max(1, width * scale), std::max(1, height * scale));
  cairo_t* cr = cairo_create(surface->cobj());
  cairo_scale(cr, scale, scale);
  const double w = petBoxWidth(size), h = size;
  // The whole box: scaled about its bottom centre, then moved up or down with the breath.
  cairo_translate(cr, left, top + f.lift());
  // Cairo applies the latest transform to the points first: the bottom centre moves to the origin,
  // is scaled there and moved back. The lift, set earlier, is therefore not magnified.
  cairo_translate(cr, w / 2, h);
  cairo_scale(cr, f.boxScale(), f.boxScale());
  cairo_translate(cr, -w / 2, -h);
  drawFitted(cr, images.body, 0, 0, w, h, 1);
  drawFitted(cr, images.face(mood), 0, 0, w, h, f.faceOpacity());
  // The core: 0.7 of the width and 0.38 of the height, aligned 0.28 below the centre, pulsing about
  // its own centre.
  const double cw = 0.7 * w, ch = 0.38 * h;
  // With h = 100 the core is 38 high and starts at 62 × 0.64 = 39.68, where plain centring would
  // give 31.
  const double cx = (w - cw) / 2, cy = (h - ch) * (1 + 0.28) / 2;
  cairo_save(cr);
  cairo_translate(cr, cx + cw / 2, cy + ch / 2);
  cairo_scale(cr, f.coreScale(), f.coreScale());
  drawFitted(cr, images.core, -cw / 2, -ch / 2, cw, ch, f.coreOpacity());
  cairo_restore(cr);
  cairo_destroy(cr);
  // Applied after the layers are combined, so body, face and core are tinted together. The
  // identity case saves a pass over the pixels.
  if (const auto adjust = petColourAdjust(mood); !adjust.identity()) applyColourAdjust(surface, adjust);
  return surface;
}

// Must run before the finish page builds its pet card, which otherwise has no figure. The
// directory is copied into the builder; if it is empty, each pet asks the engine binding for it.
void installGuardianPet(std::string assetsDir) {
  FinishPageWidgets::guardianPet = [assetsDir](FinishPetMood mood, int height) -> Gtk::Widget* {
    return Gtk::make_managed<GuardianPet>(GuardianPetOptions{.mood = petMoodFor(mood),
                                                             .size = height,
                                                             .breathPeriod = std::chrono::milliseconds(2600),
                                                             .blinkInterval = std::chrono::seconds(4),
                                                             .reservedNumber = 1,
                                                             .reservedFlag = true,
                                                             .assetsDir = assetsDir});
  };
}

}  // namespace vokra
