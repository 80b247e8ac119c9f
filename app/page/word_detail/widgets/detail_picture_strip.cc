/*
 * Lays out a word's pictures as tiles in one row, at most two, with an add tile beside a lone
 * picture. A picture tile starts its own fetch when it is constructed and then paints by its
 * state. The fetch is detached and can end after the tile is gone, so it asks a lifetime token
 * before it touches the tile. Height comes from outside: tileHeight derives it from a window width
 * and setTileHeight hands it to the tiles.
 */
#include "app/page/word_detail/widgets/detail_picture_strip.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdkmm/general.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/widget/word_image_picture.h"
#include "app/services/word_images/word_image_service.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/before_next_frame.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// The CSS of the veil and of the add tile repeats this as 12px; change them together.
constexpr double kTileRadius = 12;
constexpr const char* kTag = "详情页";


void source(const Cairo::RefPtr<Cairo::Context>& cr, Color c) {
  cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.opacity());
}

// Leaves a path for the caller to clip, fill or stroke. Cairo joins the arcs with straight lines,
// so giving the four corners is enough.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double w, double h, double r) {
  cr->begin_new_sub_path();
  cr->arc(x + w - r, y + r, r, -M_PI / 2, 0);
  cr->arc(x + w - r, y + h - r, r, 0, M_PI / 2);
  cr->arc(x + r, y + h - r, r, M_PI / 2, M_PI);
  cr->arc(x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}

// A tappable tile; `name` finds it in tests.
Gtk::EventBox& tappableTile(Gtk::Widget& content, const std::string& name, std::function<void()> onTap) {
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name(name);
  box->set_visible_window(false);
  // Puts the event box's input window over the content, so a click lands here and not on a child.
  box->set_above_child(true);
  box->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  box->add(content);
  box->signal_button_release_event().connect([onTap = std::move(onTap)](GdkEventButton* e) {
    if (e->button != 1) return false;
    // The handler may replace the strip that holds this tile.
    runBeforeNextFrame(onTap);
    return true;
  });
  return *box;
}

}  // namespace

// Nested in the tile to reach its private fields. The url comes by value, so the coroutine has its
// own copy across the wait.
struct DetailPictureTile::Load {
  static Task<void> run(DetailPictureTile* self, engine::Lifetime::Token token, std::string url) {
    try {
      auto pixbuf = co_await fetchUprightPicture(url);
      // The tile may have been destroyed during the wait; self is valid only while the token
      // holds.
      if (!token) co_return;
      self->_pixbuf = std::move(pixbuf);
      self->_state = State::loaded;
    } catch (...) {
      if (!token) co_return;
      appLogger().e(std::string("图片加载失败 [") + kTag + "]: " + url, std::current_exception());
      self->_state = State::failed;
    }
    self->queue_draw();
  }
};

DetailPictureTile::DetailPictureTile(std::string url, Color ground, Color border)
    : _url(std::move(url)), _ground(ground), _border(border) {
  appLogger().d(std::string("加载单词图片 [") + kTag + "]: " + _url);
  engine::detach(Load::run(this, _lifetime.token(), _url));
}

// A fetch still under way then finds its token ended and returns without touching the tile.
DetailPictureTile::~DetailPictureTile() { _lifetime.end(); }

bool DetailPictureTile::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  cr->save();
  // Half a pixel in, so the 1 px border stroked along this outline covers whole pixels.
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, kTileRadius);
  cr->clip_preserve();
  source(cr, _ground);
  cr->fill_preserve();
  if (_state == State::loaded && _pixbuf) {
    // Cover: the picture fills the tile, its overflow cut off evenly on both sides.
    const double pw = _pixbuf->get_width(), ph = _pixbuf->get_height();
    // The larger ratio wins. A 400x300 picture in a 200x100 tile has ratios 0.5 and 0.33; 0.5
    // makes it 200x150, and the offset of -25 hides 25 px at the top and at the bottom.
    const double scale = std::max(w / pw, h / ph);
    cr->save();
    cr->translate((w - pw * scale) / 2, (h - ph * scale) / 2);
    cr->scale(scale, scale);
    Gdk::Cairo::set_source_pixbuf(cr, _pixbuf, 0, 0);
    cr->paint();
    cr->restore();
  } else if (_state == State::failed) {
    // A picture frame with a crack through it.
    const double s = 26, x = (w - s) / 2, y = (h - s) / 2;
    source(cr, _border.withOpacity(1));
    cr->set_line_width(2);
    cr->rectangle(x, y, s, s);
    cr->move_to(x, y + s * 0.62);
    cr->line_to(x + s * 0.35, y + s * 0.42);
    cr->line_to(x + s * 0.55, y + s * 0.62);
    cr->line_to(x + s, y + s * 0.4);
    cr->stroke();
  }
  // The clip would cut off the outer half of the border, so it is lifted before the stroke;
  // restore() then brings back the clip the widget was given.
  cr->reset_clip();
  roundedRect(cr, 0.5, 0.5, w - 1, h - 1, kTileRadius);
  source(cr, _border);
  cr->set_line_width(1);
  cr->stroke();
  cr->restore();
  return true;
}

// Half of what is left after 16 px at both sides and the gap, times 0.58, held between 88 and 110.
// A 360 px window gives (360 - 42) / 2 = 159, then 92.22, so 92; an 800 px window stops at 110.
int DetailPictureStrip::tileHeight(int windowWidth) {
  const double h = ((windowWidth - 16 - 16 - kGap) / 2.0) * 0.58;
  return static_cast<int>(std::lround(std::clamp(h, 88.0, 110.0)));
}

DetailPictureStrip::DetailPictureStrip(const std::vector<WordImageVo>& images, const AppThemeConfig& palette,
                                       PictureStripActions actions)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, kGap) {
  set_name("e2e_word_detail_pictures");
  set_homogeneous(true);
  const Color ground = palette.isDark ? Color(0xFF1E293B) : Color(0xFFF1F5F9);
  const Color border = palette.textMuted.withOpacity(0.25);
  // Pictures after the second are not shown. With no picture the loop and the add tile are both
  // skipped and the strip stays empty.
  const std::size_t shown = std::min<std::size_t>(images.size(), 2);
  for (std::size_t i = 0; i < shown; ++i) {
    const WordImageVo& image = images[i];
    auto* overlay = Gtk::make_managed<Gtk::Overlay>();
    overlay->add(*Gtk::make_managed<DetailPictureTile>(WordImageService::imageUrl(image), ground, border));
    // The status is optional, and a picture without one gets no veil. The tile below the veil
    // loads its picture all the same.
    if (image.status && *image.status == "PENDING") {
      auto* veil = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
      veil->set_name("e2e_word_detail_picture_pending");
      setWidgetCss(*veil, "background-color: rgba(0,0,0,0.55); border-radius: 12px;");
      auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
      column->set_valign(Gtk::ALIGN_CENTER);
      auto* spinner = Gtk::make_managed<Gtk::Spinner>();
      spinner->set_size_request(16, 16);
      setWidgetCss(*spinner, "color: white;");
      spinner->start();
      column->pack_start(*spinner, Gtk::PACK_SHRINK);
      column->pack_start(cssLabel("AI审核中", fontSizeCss(12) + " color: white; font-weight: 600;"), Gtk::PACK_SHRINK);
      veil->pack_start(*column, true, true);
      overlay->add_overlay(*veil);
    }
    // The handler keeps its own copy of the image, because the list passed to the constructor may
    // be gone when the tap comes.
    auto& tile = tappableTile(*overlay, "e2e_word_detail_picture_" + std::to_string(i),
                              [open = actions.open, image] {
                                if (open) open(image);
                              });
    _tiles.push_back(&tile);
    pack_start(tile, true, true);
  }
  if (shown == 1) {
    auto* add = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    setWidgetCss(*add, "border-radius: 12px; border: 1px dashed " + cssColor(border) +
                           "; background-color: " + cssColor(palette.primary.withOpacity(0.06)) + ";");
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
    column->set_valign(Gtk::ALIGN_CENTER);
    column->pack_start(tintedIcon("insert-image-symbolic", 24, palette.primary), Gtk::PACK_SHRINK);
    column->pack_start(cssLabel("添加配图", fontSizeCss(12.5) + " color: " + cssColor(palette.primary) + ";"),
                       Gtk::PACK_SHRINK);
    add->pack_start(*column, true, true);
    auto& tile = tappableTile(*add, "e2e_word_detail_add_picture", [add = actions.add] {
      if (add) add();
    });
    _tiles.push_back(&tile);
    pack_start(tile, true, true);
  }
}

// The width stays free (-1), since the homogeneous box shares it out evenly.
void DetailPictureStrip::setTileHeight(int height) {
  if (height == _height) return;
  _height = height;
  for (auto* t : _tiles) t->set_size_request(-1, height);
}

// Order and length count: two swapped pictures differ, and so do lists that differ only after the
// second picture. The status is compared because it decides the veil.
bool samePictures(const std::vector<WordImageVo>& a, const std::vector<WordImageVo>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const WordImageVo& x, const WordImageVo& y) {
    return x.id == y.id && x.imageFile == y.imageFile && x.status == y.status;
  });
}

}  // namespace vokra
