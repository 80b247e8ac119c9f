/*
 * Turns one message into a managed GTK row and supplies the drawing behind it. buildMsgRow picks a
 * side from isReply, puts a time label on top, and joins an avatar with a bubble stacked from
 * quote, text and image strip. Avatars share one process-wide store: the first avatar to need an
 * address starts a detached load, which files the square picture and then emits a signal that
 * makes the waiting avatars redraw. Widgets carry only class names, so their colours and paddings
 * apply while a MsgStyleSheet is installed on the screen.
 */
#include "app/page/msg/msg_rows.h"

#include <gdkmm/general.h>
#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "app/db/tables/users.h"
#include "app/services/word_images/word_image_service.h"
#include "app/state/msg/msg_page_state.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"
#include "engine/binding.h"

namespace vokra {

namespace {

// Pixels between neighbouring tiles of the image strip.
constexpr int kMsgImageGap = 6;
constexpr double kMsgTileRadius = 8;
// Caps the natural width of bubble and quote text at about 28 characters; longer text wraps.
constexpr int kMsgBubbleChars = 28;
// Avatar pictures are kept at 72 pixels for a circle of 36, so they still have enough detail on a
// display with scale factor 2.
constexpr int kMsgLogoPixels = 2 * MsgAvatar::kSize;

// The card colour of the replies: white, a dark grey on the dark palettes.
Color msgCardColour(const AppThemeConfig& p) { return Color(p.isDark ? 0xFF2C2C2E : 0xFFFFFFFF); }

// Every avatar of the conversation, decoded once; an address that failed is not asked again.
struct MsgAvatarPictures {
  // An entry can hold an empty pointer when the picture could not be cropped, so a reader tests
  // the pointer as well as the key.
  std::unordered_map<std::string, Glib::RefPtr<Gdk::Pixbuf>> pictures;
  // Holds an address from the moment its load starts, so it also covers loads still under way.
  std::unordered_set<std::string> asked;
  // Carries the address that has just been filed in pictures; each listener compares it with its
  // own.
  sigc::signal<void(std::string)> arrived;
};

// Built on first use and not deleted, so an avatar destroyed late can still reach the store.
MsgAvatarPictures& msgAvatars() {
  static auto* a = new MsgAvatarPictures;  // lives to the process's end, past the toolkit's own teardown
  return *a;
}

// The square of the middle of the picture, `size` pixels on a side.
Glib::RefPtr<Gdk::Pixbuf> msgCoverSquare(const Glib::RefPtr<Gdk::Pixbuf>& pix, int size) {
  // An absent or empty picture gives an empty result, which also keeps the divisions below away
  // from zero.
  if (!pix || pix->get_width() <= 0 || pix->get_height() <= 0) return {};
  // The larger ratio makes the shorter side fill the square. For 200 x 100 and size 72 the ratios
  // are 0.36 and 0.72, so 0.72 gives 144 x 72.
  const double scale = std::max(static_cast<double>(size) / pix->get_width(), static_cast<double>(size) / pix->get_height());
  // Rounding may land a pixel short of the square; the lower bound keeps the cut below inside the
  // scaled picture.
  const int w = std::max(size, static_cast<int>(std::lround(pix->get_width() * scale)));
  const int h = std::max(size, static_cast<int>(std::lround(pix->get_height() * scale)));
  auto scaled = pix->scale_simple(w, h, Gdk::INTERP_BILINEAR);
  // Cuts equal margins from both sides, 36 pixels left and right in the 144 x 72 case. The result
  // shares pixels with the scaled picture and keeps a reference to it.
  return Gdk::Pixbuf::create_subpixbuf(scaled, (w - size) / 2, (h - size) / 2, size, size);
}

// The address is taken by value because the coroutine outlives its caller's string: it is used
// again after both suspensions.
Task<void> loadMsgAvatar(std::string url) {
  try {
    std::string bytes = co_await WordImageService::fetch(url);
    // Decoding is the slow part and runs in the background; the closure owns the bytes, so nothing
    // here has to stay alive for it.
    GdkPixbuf* raw = co_await engine::runInBackground([bytes = std::move(bytes)] { return decodeUprightPicture(bytes); });
    // Glib::wrap takes over the reference held by the raw pointer. The picture is stored before
    // the signal goes out, because the redraw it triggers looks the address up again.
    msgAvatars().pictures[url] = msgCoverSquare(Glib::wrap(raw), kMsgLogoPixels);
    msgAvatars().arrived.emit(url);
  } catch (...) {
    // The load is detached, so no caller could receive the error. The address stays in asked, and
    // its avatars keep showing the logo or the letter.
    appLogger().w("头像加载失败: " + url, std::current_exception());
  }
}

void requestMsgAvatar(const std::string& url) {
  // A failed insert means the address was requested before, whether it is loading, loaded or
  // failed. Twenty rows of one user therefore cause one fetch.
  if (!msgAvatars().asked.insert(url).second) return;
  engine::detach(loadMsgAvatar(url));
}

Gtk::Label& msgClassLabel(const std::string& text, const char* cssClass, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->get_style_context()->add_class(cssClass);
  l->set_name(name);
  return *l;
}

// Wrapping text of a bubble, 1.45 lines apart.
Gtk::Label& msgBubbleLabel(const std::string& text) {
  auto& l = msgClassLabel(text, "vokra-msg-text", "e2e_msg_text");
  l.set_xalign(0);
  l.set_line_wrap(true);
  // Breaks between words where possible and inside a word that is wider than the line, such as a
  // long address.
  l.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  l.set_max_width_chars(kMsgBubbleChars);
  // The list takes ownership of the inserted attribute, and the label takes its own reference to
  // the list, so the local reference is dropped at the end.
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_line_height_new(1.45));
  gtk_label_set_attributes(l.gobj(), attrs);
  pango_attr_list_unref(attrs);
  return l;
}

// Shows the quoted line in at most two lines inside a box that carries the tinted background and
// the left bar.
Gtk::Widget& msgQuoteBlock(const std::string& line) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  box->get_style_context()->add_class("vokra-msg-quote");
  box->set_name("e2e_msg_quote");
  auto& text = msgClassLabel(line, "vokra-msg-quote-text", "e2e_msg_quote_text");
  text.set_xalign(0);
  text.set_line_wrap(true);
  text.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  // The line limit works only on a label that both wraps and ellipsizes, so it depends on the
  // settings around it.
  text.set_lines(2);
  text.set_ellipsize(Pango::ELLIPSIZE_END);
  text.set_max_width_chars(kMsgBubbleChars);
  box->pack_start(text, Gtk::PACK_EXPAND_WIDGET);
  return *box;
}

// Lays the tiles side by side and scrolls them sideways when they do not fit. The address and the
// callback are copied into each handler, since the caller's vector may be gone by the time of a
// click.
Gtk::Widget& msgImageStrip(const std::vector<std::string>& urls, const std::function<void(const std::string&)>& open) {
  auto* strip = Gtk::make_managed<Gtk::ScrolledWindow>();
  strip->set_name("e2e_msg_images");
  strip->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  // Lets the strip ask for the width of its tiles: two tiles want 160 + 6 + 160 = 326 pixels. The
  // minimum stays one tile, so a narrow window scrolls instead of growing.
  strip->set_propagate_natural_width(true);
  strip->set_min_content_height(MsgPicture::kTileSize);
  strip->set_min_content_width(MsgPicture::kTileSize);
  auto* tiles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, kMsgImageGap);
  for (std::size_t i = 0; i < urls.size(); ++i) {
    auto* tap = Gtk::make_managed<Gtk::EventBox>();
    tap->set_name("e2e_msg_image_" + std::to_string(i));
    tap->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    auto* tile = Gtk::make_managed<MsgPicture>(
        urls[i],
        WordPictureLook{.logTag = "消息图片", .ringSize = 20, .ringStroke = 2, .ringColor = currentPalette().primary,
                        .brokenIconSize = 32},
        MsgPicture::kTileSize, MsgPicture::kTileSize, kMsgTileRadius);
    tile->set_name("e2e_msg_image_tile");
    tap->add(*tile);
    // Claims the primary press so that it does not travel on to the widgets around the tile; other
    // buttons pass through.
    tap->signal_button_press_event().connect([](GdkEventButton* e) { return e->button == 1; });
    tap->signal_button_release_event().connect([open, url = urls[i]](GdkEventButton* e) {
      // An empty callback is allowed: the click is still consumed but opens nothing.
      if (e->button == 1 && open) open(url);
      return e->button == 1;
    });
    tiles->pack_start(*tap, Gtk::PACK_SHRINK);
  }
  strip->add(*tiles);
  return *strip;
}

// Stacks quote, text and images in that order and leaves out the empty ones. Each gap belongs to a
// part that has a neighbour, so a bubble with one part has only its own padding.
Gtk::Widget& msgBubble(const MsgRowInputs& in, bool reply) {
  auto* b = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  b->set_name("e2e_msg_bubble");
  b->get_style_context()->add_class("vokra-msg-bubble");
  b->get_style_context()->add_class(reply ? "vokra-msg-bubble-reply" : "vokra-msg-bubble-mine");
  b->set_halign(reply ? Gtk::ALIGN_START : Gtk::ALIGN_END);
  b->set_valign(Gtk::ALIGN_START);
  const auto quote = MsgPageState::quoteLine(in.msg);
  const std::string text = MsgPageState::bubbleText(in.msg);
  const auto& urls = in.imageUrls;
  if (quote) {
    auto& q = msgQuoteBlock(*quote);
    // Sets the quote off from whatever follows; a quote standing alone gets no gap.
    if (!text.empty() || !urls.empty()) q.set_margin_bottom(6);
    b->pack_start(q, Gtk::PACK_SHRINK);
  }
  if (!text.empty()) b->pack_start(msgBubbleLabel(text), Gtk::PACK_SHRINK);
  if (!urls.empty()) {
    auto& strip = msgImageStrip(urls, in.openImage);
    // Only text above needs this gap, since a quote brings its own. Quote, text and images are
    // spaced 6 and then 8 pixels; quote and images just 6.
    if (!text.empty()) strip.set_margin_top(8);
    b->pack_start(strip, Gtk::PACK_SHRINK);
  }
  return *b;
}

}  // namespace

// ---- style sheet

MsgStyleSheet::MsgStyleSheet() : _provider(Gtk::CssProvider::create()) {
  // The rules are loaded before the provider reaches the screen. Later refreshes reload the same
  // provider, so it stays registered and does not have to be added again.
  refresh();
  if (auto screen = Gdk::Screen::get_default())
    Gtk::StyleContext::add_provider_for_screen(screen, _provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 2);
}

// The screen holds its own reference to the provider, so the rules would stay in force after the
// page unless removed here.
MsgStyleSheet::~MsgStyleSheet() {
  if (auto screen = Gdk::Screen::get_default()) Gtk::StyleContext::remove_provider_for_screen(screen, _provider);
}

// A stylesheet error is logged instead of thrown, so neither building the page nor changing the
// theme fails because of it.
void MsgStyleSheet::refresh() {
  try {
    _provider->load_from_data(css(currentPalette()));
  } catch (const Glib::Error& e) {
    appLogger().e("消息页样式无效: " + std::string(e.what()));
  }
}

// Builds the whole sheet as text from the palette given and the font sizes returned by
// fontSizeCss. It touches no widget or screen.
std::string MsgStyleSheet::css(const AppThemeConfig& p) {
  const std::string card = cssColor(msgCardColour(p));
  const std::string white = cssColor(Color(0xFFFFFFFF));
  const std::string text = cssColor(p.textPrimary);
  std::string s;
  s += ".vokra-msg-time { color: " + cssColor(p.textMuted) + "; " + fontSizeCss(12) + " }\n";
  s += ".vokra-msg-bubble { padding: 10px 14px; }\n";
  s += ".vokra-msg-bubble-reply { background-color: " + card + "; color: " + text + "; border-radius: 14px; }\n";
  // The learner's own bubble points at its avatar with a sharper lower right corner.
  s += ".vokra-msg-bubble-mine { background-color: " + cssColor(p.primary) + "; color: " + white +
       "; border-radius: 14px 14px 4px 14px; }\n";
  s += ".vokra-msg-text { " + fontSizeCss(15) + " }\n";
  s += ".vokra-msg-quote { padding: 5px 8px; border-radius: 6px; border-left-width: 3px; border-left-style: solid; }\n";
  s += ".vokra-msg-quote-text { " + fontSizeCss(13) + " }\n";
  s += ".vokra-msg-bubble-reply .vokra-msg-quote { background-color: " + cssColor(p.textPrimary.withOpacity(0.06)) +
       "; border-left-color: " + cssColor(p.textPrimary.withOpacity(0.35)) +
       "; color: " + cssColor(p.textPrimary.withOpacity(0.7)) + "; }\n";
  // These shades are fixed whites because this quote lies on the primary colour with white text,
  // while the reply's quote is tinted from the palette's text colour.
  s += ".vokra-msg-bubble-mine .vokra-msg-quote { background-color: rgba(255,255,255,0.16); border-left-color: "
       "rgba(255,255,255,0.6); color: rgba(255,255,255,0.85); }\n";
  s += ".vokra-msg-title { " + fontSizeCss(18) + " font-weight: 700; color: " + text + "; }\n";
  // A radius far above the element's size is reduced to fit, which makes a square element round;
  // the buttons below use the same value.
  s += ".vokra-msg-empty-icon { background-color: " + cssColor(p.primary.withOpacity(0.1)) +
       "; border-radius: 999px; color: " + cssColor(p.primary) + "; }\n";
  s += ".vokra-msg-empty-title { " + fontSizeCss(16) + " font-weight: 600; color: " + text + "; }\n";
  s += ".vokra-msg-empty-text { " + fontSizeCss(13) + " color: " + cssColor(p.textMuted) + "; }\n";
  s += ".vokra-msg-spinner { color: " + cssColor(p.primary) + "; }\n";
  s += ".vokra-msg-panel { background-color: " + card +
       "; border-radius: 20px 20px 0 0; padding: 10px 12px; box-shadow: 0 -2px 10px rgba(0,0,0,0.06); }\n";
  // The transparent border reserves its 2 pixels in advance, so focusing the field changes a
  // colour and does not shift the layout.
  s += ".vokra-msg-field { background-color: " + cssColor(p.subtleBg) +
       "; border-radius: 18px; border: 2px solid transparent; }\n";
  s += ".vokra-msg-field.vokra-msg-field-focused { border-color: " + cssColor(p.primary) + "; }\n";
  s += ".vokra-msg-field textview, .vokra-msg-field textview text { background-color: transparent; color: " + text +
       "; " + fontSizeCss(15) + " }\n";
  s += ".vokra-msg-hint { color: " + cssColor(p.textMuted) + "; " + fontSizeCss(15) + " }\n";
  // Naming the button element makes the rule more specific than the class alone, and clearing the
  // image keeps a theme's button gradient from covering the colour.
  s += "button.vokra-msg-pick { background-image: none; background-color: " + cssColor(p.primary.withOpacity(0.1)) +
       "; color: " + cssColor(p.primary) + "; border: none; border-radius: 999px; min-width: 40px; min-height: 40px; "
       "padding: 0; box-shadow: none; }\n";
  // Reads the first two gradient colours, so the palette must provide at least two.
  s += "button.vokra-msg-send { background-image: linear-gradient(135deg, " + cssColor(p.appBarGradient()[0]) + ", " +
       cssColor(p.appBarGradient()[1]) + "); color: " + white +
       "; border: none; border-radius: 999px; min-width: 44px; min-height: 44px; padding: 0; box-shadow: none; }\n";
  // Repeats white for the disabled state, where a theme's own disabled colour could win; the send
  // glyph draws in whatever colour its style context resolves.
  s += "button.vokra-msg-send:disabled { color: " + white + "; }\n";
  s += "button.vokra-msg-send spinner { color: " + white + "; }\n";
  s += "button.vokra-msg-badge { background-image: none; background-color: rgba(0,0,0,0.6); color: " + white +
       "; border: none; border-radius: 999px; min-width: 18px; min-height: 18px; padding: 0; box-shadow: none; }\n";
  s += ".vokra-msg-thumb { border-radius: 8px; }\n";
  return s;
}

// ---- avatar

MsgAvatar::MsgAvatar(Look look) : _look(std::move(look)) {
  set_size_request(kSize, kSize);
  set_valign(Gtk::ALIGN_START);
  // A filed picture needs no listener, as on_draw reads the store each time. Otherwise the
  // listener is connected before the request, so the arrival cannot be missed; it also serves an
  // address that another avatar already requested.
  if (_look.url && !msgAvatars().pictures.count(*_look.url)) {
    _arrival = msgAvatars().arrived.connect([this](const std::string& url) {
      if (_look.url && url == *_look.url) queue_draw();
    });
    requestMsgAvatar(*_look.url);
  }
}

// The signal outlives the widget and the lambda holds a bare this, so a connection left open would
// call into a destroyed avatar.
MsgAvatar::~MsgAvatar() { _arrival.disconnect(); }

// A filed but empty picture counts as not shown, matching on_draw, which then falls back to the
// logo or letter.
bool MsgAvatar::showsPicture() const {
  if (!_look.url) return false;
  const auto it = msgAvatars().pictures.find(*_look.url);
  return it != msgAvatars().pictures.end() && it->second;
}

Glib::RefPtr<Gdk::Pixbuf> MsgAvatar::loadLogo(const std::string& assetsDir) {
  const std::string dir = assetsDir.empty() ? engine::Binding::ensureInitialized().assetsDir() : assetsDir;
  const std::string path = dir + "/images/logo.png";
  try {
    // A missing file quietly yields no logo; only a file that exists but cannot be read is logged.
    // The aspect ratio is kept, so a logo may be smaller than 72 pixels on one side.
    if (Glib::file_test(path, Glib::FILE_TEST_IS_REGULAR))
      return Gdk::Pixbuf::create_from_file(path, kMsgLogoPixels, kMsgLogoPixels, true);
  } catch (const Glib::Error& e) {
    appLogger().w("应用图标无法读取: " + std::string(e.what()));
  }
  return {};
}

// Tries the address's picture, then the logo, then the letter. The store is consulted on every
// draw, so a redraw after the arrival is enough to swap the picture in.
bool MsgAvatar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const auto p = currentPalette();
  const double s = kSize, r = s / 2;
  Glib::RefPtr<Gdk::Pixbuf> picture;
  if (_look.url) {
    if (auto it = msgAvatars().pictures.find(*_look.url); it != msgAvatars().pictures.end()) picture = it->second;
  }
  if (!picture) picture = _look.logo;
  cr->save();
  // Everything up to the restore is cut to this circle.
  cr->arc(r, r, r, 0, 2 * M_PI);
  cr->clip();
  if (picture) {
    // White goes underneath so that transparent parts of a picture or logo do not show the page
    // behind.
    cr->set_source_rgb(1, 1, 1);
    cr->paint();
    // Scales to cover the circle and centres the excess. A 72 x 72 picture gets 0.5; a 72 x 36
    // logo gets 1 and starts at x = -18.
    const double scale = std::max(s / picture->get_width(), s / picture->get_height());
    // The shift is in widget pixels, so it has to come before the scaling.
    cr->translate((s - picture->get_width() * scale) / 2, (s - picture->get_height() * scale) / 2);
    cr->scale(scale, scale);
    Gdk::Cairo::set_source_pixbuf(cr, picture, 0, 0);
    cr->paint();
  } else {
    const Color tint = p.primary.withOpacity(0.15);
    // Colour channels run from 0 to 255 while Cairo expects 0 to 1; the opacity is already a
    // fraction.
    cr->set_source_rgba(tint.red() / 255.0, tint.green() / 255.0, tint.blue() / 255.0, tint.opacity());
    cr->paint();
    // An empty letter leaves just the tinted disc, as for a reply with neither picture nor logo.
    auto layout = create_pango_layout(_look.letter);
    Pango::FontDescription font;
    font.set_weight(Pango::WEIGHT_BOLD);
    font.set_absolute_size(pangoPx(15));
    layout->set_font_description(font);
    int tw = 0, th = 0;
    layout->get_pixel_size(tw, th);
    cr->set_source_rgb(p.primary.red() / 255.0, p.primary.green() / 255.0, p.primary.blue() / 255.0);
    cr->move_to((s - tw) / 2, (s - th) / 2);
    layout->show_in_cairo_context(cr);
  }
  cr->restore();
  if (_look.unread) {
    // The unread mark: a dot of the primary colour in a white rim, on the upper right.
    const double cx = s - 5.5, cy = 5.5;
    // The rim spans x 25 to 36 and y 0 to 11, touching the widget's top and right edges. It is
    // drawn after the restore because the circular clip would cut it off.
    cr->arc(cx, cy, 5.5, 0, 2 * M_PI);
    cr->set_source_rgb(1, 1, 1);
    cr->fill();
    cr->arc(cx, cy, 4, 0, 2 * M_PI);
    cr->set_source_rgb(p.primary.red() / 255.0, p.primary.green() / 255.0, p.primary.blue() / 255.0);
    cr->fill();
  }
  return true;
}

// ---- pictures

MsgPicture::MsgPicture(std::string url, WordPictureLook look, int width, int height, double radius)
    : Glib::ObjectBase("MsgPicture"), WordImagePicture(std::move(url), std::move(look), width, height), _radius(radius) {}

// Adds rounded corners around the base class's drawing. Until the picture is loaded the base draws
// alone, so its ring and icon are not clipped.
bool MsgPicture::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (state() != State::loaded) return WordImagePicture::on_draw(cr);
  // The corners follow the area the picture occupies, which need not be the whole tile.
  const Gdk::Rectangle r = pictureRect();
  const double x = r.get_x(), y = r.get_y(), w = r.get_width(), h = r.get_height();
  // Limits the radius to half the shorter side so that opposite corners do not overlap: a picture
  // 160 x 10 uses 5 instead of 8.
  const double k = std::min({_radius, w / 2, h / 2});
  cr->save();
  cr->begin_new_sub_path();
  // The arcs run clockwise from the upper right; Cairo joins the end of one to the start of the
  // next with a straight line, which forms the edges.
  cr->arc(x + w - k, y + k, k, -M_PI / 2, 0);
  cr->arc(x + w - k, y + h - k, k, 0, M_PI / 2);
  cr->arc(x + k, y + h - k, k, M_PI / 2, M_PI);
  cr->arc(x + k, y + k, k, M_PI, 3 * M_PI / 2);
  cr->close_path();
  cr->clip();
  WordImagePicture::on_draw(cr);
  cr->restore();
  return true;
}

// ---- send glyph

MsgSendGlyph::MsgSendGlyph() { set_size_request(kSize, kSize); }

bool MsgSendGlyph::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // Asks for the colour of the current state, so the button's rules reach the glyph.
  const Gdk::RGBA c = get_style_context()->get_color(get_style_context()->get_state());
  // The coordinates below are on a grid of 20 units, so a different kSize scales the shape without
  // touching them.
  const double k = kSize / 20.0;
  cr->scale(k, k);
  // The wings, then the fold from the tail to the nose.
  cr->move_to(2, 9.2);
  cr->line_to(18, 2);
  cr->line_to(11.2, 18);
  cr->line_to(8.8, 11.2);
  cr->close_path();
  cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha());
  cr->fill();
  cr->move_to(8.8, 11.2);
  cr->line_to(18, 2);
  cr->set_line_width(1.2);
  cr->set_source_rgba(c.get_red(), c.get_green(), c.get_blue(), c.get_alpha() * 0.45);
  cr->stroke();
  return true;
}

// ---- rows

Gtk::Widget* buildMsgRow(const MsgRowInputs& in) {
  const MsgVo& m = in.msg;
  const bool reply = MsgPageState::isReply(m);
  auto* entry = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  entry->set_name("e2e_msg_row");
  entry->set_margin_start(12);
  entry->set_margin_end(12);
  entry->set_margin_top(8);
  entry->set_margin_bottom(8);
  auto& time = msgClassLabel(MsgPageState::timeLine(m.createTime), "vokra-msg-time", "e2e_msg_time");
  time.set_halign(Gtk::ALIGN_CENTER);
  entry->pack_start(time, Gtk::PACK_SHRINK);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  if (reply) {
    // A reply passes a logo but no letter, and the learner's avatar below a letter but no logo,
    // which decides the fallback each one draws.
    auto* avatar = Gtk::make_managed<MsgAvatar>(
        MsgAvatar::Look{.url = MsgPageState::adminAvatarUrl(m), .logo = in.logo, .unread = !m.viewed});
    avatar->set_name(m.viewed ? "e2e_msg_admin_avatar" : "e2e_msg_admin_avatar_unread");
    line->pack_start(*avatar, Gtk::PACK_SHRINK);
    line->pack_start(msgBubble(in, true), Gtk::PACK_SHRINK);
  } else {
    auto* avatar = Gtk::make_managed<MsgAvatar>(
        MsgAvatar::Look{.url = MsgPageState::userAvatarUrl(in.user), .letter = MsgPageState::userInitial(in.user)});
    avatar->set_name("e2e_msg_user_avatar");
    // Packing from the end puts the first widget outermost, so the avatar goes in before the
    // bubble to sit at the right edge.
    line->pack_end(*avatar, Gtk::PACK_SHRINK);
    line->pack_end(msgBubble(in, false), Gtk::PACK_SHRINK);
  }
  entry->pack_start(*line, Gtk::PACK_SHRINK);
  entry->show_all();
  return entry;
}

// Decodes at once on the calling thread, unlike the avatars. Bytes that cannot be decoded give an
// empty picture, so the caller has to test the result.
Glib::RefPtr<Gdk::Pixbuf> thumbnailOf(const std::string& bytes, int size) {
  try {
    return msgCoverSquare(Glib::wrap(decodeUprightPicture(bytes)), size);
  } catch (...) {
    return {};
  }
}

}  // namespace vokra
