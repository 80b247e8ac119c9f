#pragma once
// The pieces of the messages page: one conversation entry (its time line over the bubble row), the
// round avatars, the image tiles, and the page's style sheet. Rows are built one at a time as the list
// brings them into view, so they share one style sheet by class instead of a provider each, and one
// decoded copy of every avatar.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/api/endpoints/account_endpoints.h"
#include "app/widget/word_image_picture.h"
#include "app/theme/app_theme.h"

namespace vokra {

struct User;

// The classes the rows and the input panel use, for the palette and font scale in force; installed on
// the screen while a messages page lives.
class MsgStyleSheet {
 public:
  MsgStyleSheet();
  ~MsgStyleSheet();
  MsgStyleSheet(const MsgStyleSheet&) = delete;
  MsgStyleSheet& operator=(const MsgStyleSheet&) = delete;
  // Writes the rules again (the theme or the font scale changed).
  void refresh();
  static std::string css(const AppThemeConfig& palette);

 private:
  Glib::RefPtr<Gtk::CssProvider> _provider;
};

// A round avatar: a picture from an address (cropped to fill the circle), the app's logo, or a letter
// on a tint of the primary colour; with the unread mark on its upper right when asked.
class MsgAvatar : public Gtk::DrawingArea {
 public:
  static constexpr int kSize = 36;
  struct Look {
    std::optional<std::string> url;
    Glib::RefPtr<Gdk::Pixbuf> logo;  // without a picture: the logo when given, else the letter
    std::string letter;
    bool unread = false;
  };
  explicit MsgAvatar(Look look);
  ~MsgAvatar() override;
  const Look& look() const { return _look; }
  // Whether the picture of the address is drawn (it has arrived).
  bool showsPicture() const;

  // The app's logo in `assetsDir` (the bundle's when empty), sized for an avatar; none when unreadable.
  static Glib::RefPtr<Gdk::Pixbuf> loadLogo(const std::string& assetsDir = {});

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  Look _look;
  sigc::connection _arrival;
};

// A message picture drawn whole with rounded corners; the load ring and the broken-picture icon are the
// word pictures'. In the conversation each is a tile of kTileSize × kTileSize.
class MsgPicture : public WordImagePicture {
 public:
  static constexpr int kTileSize = 160;
  MsgPicture(std::string url, WordPictureLook look, int width, int height, double radius);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double _radius;
};

// The send button's paper plane, in the text colour of its button.
class MsgSendGlyph : public Gtk::DrawingArea {
 public:
  static constexpr int kSize = 20;
  MsgSendGlyph();

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
};

struct MsgRowInputs {
  const MsgVo& msg;
  const User* user;  // the learner's row, for the learner's avatar
  Glib::RefPtr<Gdk::Pixbuf> logo;
  std::vector<std::string> imageUrls;
  int index = 0;
  std::function<void(const std::string& url)> openImage;
};

// One entry of the conversation: its own time line centred above the message row. A managed widget.
Gtk::Widget* buildMsgRow(const MsgRowInputs& in);

// A pending screenshot's thumbnail: `bytes` cropped to fill a square of `size`.
Glib::RefPtr<Gdk::Pixbuf> thumbnailOf(const std::string& bytes, int size);

}  // namespace vokra
