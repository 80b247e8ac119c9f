#pragma once
// The word detail header's picture strip: the word's first two pictures side by side, each covering
// a rounded tile and veiled while under review, and an add tile when the word has only one.

#include <gtkmm.h>

#include <functional>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/theme/app_theme.h"
#include "engine/lifetime.h"

namespace vokra {

// One picture covering its tile (cropped to fill), fetched from the content server off the main loop;
// a broken-picture icon on a plain ground when it cannot be had.
class DetailPictureTile : public Gtk::DrawingArea {
 public:
  enum class State { loading, loaded, failed };
  DetailPictureTile(std::string url, Color ground, Color border);
  ~DetailPictureTile() override;
  State state() const { return _state; }
  const std::string& url() const { return _url; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  struct Load;
  std::string _url;
  Color _ground, _border;
  State _state = State::loading;
  Glib::RefPtr<Gdk::Pixbuf> _pixbuf;
  engine::Lifetime _lifetime;
};

struct PictureStripActions {
  std::function<void(const WordImageVo&)> open;  // a tile was tapped
  std::function<void()> add;                     // the add tile was tapped
};

class DetailPictureStrip : public Gtk::Box {
 public:
  static constexpr int kGap = 10;
  // Tile height for a window `width` wide.
  static int tileHeight(int windowWidth);

  DetailPictureStrip(const std::vector<WordImageVo>& images, const AppThemeConfig& palette, PictureStripActions actions);
  void setTileHeight(int height);

 private:
  std::vector<Gtk::Widget*> _tiles;
  int _height = 0;
};

// Whether two picture lists show the same.
bool samePictures(const std::vector<WordImageVo>& a, const std::vector<WordImageVo>& b);

}  // namespace vokra
