/*
 * Turns a word's core-image record into a GTK card. The constructor parses the branches from JSON,
 * cleans the texts, resolves the picture address and builds a plain list; for a suitable number of
 * branches it also builds an orbit view and puts both in a container that picks one by width.
 * Pictures are loaded by detached coroutines, started at the first realize or the first fitting
 * allocation, which decode in the background and touch their widget only while its lifetime token
 * holds. Texts are shortened and wrapped at grapheme boundaries found by Pango, so no visible
 * character is split.
 */
#include "app/page/kivo/widgets/word_core_image_card.h"

#include <pango/pango.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/api/config.h"
#include "app/page/kivo/widgets/core_image_painters.h"
#include "app/util/bounded_json.h"
#include "app/widget/word_image_picture.h"
#include "app/services/word_images/word_image_service.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

// The full-width marks take three bytes in UTF-8, so the entries are strings and a match is cut
// off by its byte length.
constexpr const char* kCoreImageSeparators[] = {",", "，", ";", "；", "、", " "};
// A different set from the one above: "/" cuts here, while a space and the full-width comma do
// not, so "to run" stays whole.
constexpr const char* kShortMeaningCuts[] = {"；", ";", "、", ",", "/"};
constexpr int kPlainPictureMaxHeight = 220;

// The byte offsets of the grapheme boundaries of `text`, from 0 to its size.
std::vector<std::size_t> coreImageBoundaries(const std::string& text) {
  // The leading 0 is there even for empty text, so the list is never empty and its size minus one
  // is the number of graphemes.
  std::vector<std::size_t> out{0};
  if (text.empty()) return out;
  const glong chars = g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size()));
  // Pango describes the positions around the characters, one more than there are characters: "ab"
  // needs 3 entries.
  std::vector<PangoLogAttr> attrs(static_cast<std::size_t>(chars) + 1);
  pango_get_log_attrs(text.c_str(), static_cast<int>(text.size()), -1, pango_language_get_default(), attrs.data(),
                      static_cast<int>(attrs.size()));
  const char* p = text.c_str();
  for (glong i = 1; i <= chars; ++i) {
    p = g_utf8_next_char(p);
    // Positions inside a cluster are skipped. For "e", a combining acute accent and "x" (1 + 2 + 1
    // bytes) the result is 0, 3, 4: two graphemes from three code points. The end is added
    // regardless, so the last offset equals the text's size.
    if (attrs[static_cast<std::size_t>(i)].is_cursor_position || i == chars)
      out.push_back(static_cast<std::size_t>(p - text.c_str()));
  }
  return out;
}

// On a match `cut` receives the separator found, whose length tells the caller how many bytes to
// remove; otherwise it is left as it was.
bool endsWithAny(const std::string& s, std::string& cut) {
  for (const char* sep : kCoreImageSeparators) {
    const std::string_view v(sep);
    // The size test comes first because the unsigned subtraction would wrap for a text shorter
    // than the separator.
    if (s.size() >= v.size() && s.compare(s.size() - v.size(), v.size(), v) == 0) {
      cut = sep;
      return true;
    }
  }
  return false;
}

bool startsWithAny(const std::string& s, std::string& cut) {
  for (const char* sep : kCoreImageSeparators) {
    if (s.rfind(sep, 0) == 0) {
      cut = sep;
      return true;
    }
  }
  return false;
}

std::string jsonText(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  return it->dump();  // a number or a flag in its text form
}

// The picture at `url`, decoded and brought within `maxW` × `maxH` (aspect kept). Throws when it
// cannot be had.
Task<Glib::RefPtr<Gdk::Pixbuf>> loadCoreImagePicture(std::string url, int maxW, int maxH) {
  std::string bytes = co_await WordImageService::fetch(url);
  // Decoding and scaling run off the main loop. The bytes move into the closure, and the one
  // reference to the resulting pixbuf is passed back as a raw pointer for `Glib::wrap` to adopt.
  GdkPixbuf* raw = co_await engine::runInBackground([bytes = std::move(bytes), maxW, maxH] {
    GdkPixbuf* full = decodeUprightPicture(bytes);
    const int w = gdk_pixbuf_get_width(full), h = gdk_pixbuf_get_height(full);
    // The 1.0 keeps small pictures from being enlarged. A 2000 × 1000 picture within 800 × 440
    // gets min(1, 0.4, 0.44) = 0.4 and becomes 800 × 400.
    const double k = std::min({1.0, static_cast<double>(maxW) / w, static_cast<double>(maxH) / h});
    if (k >= 1.0) return full;
    // A very flat picture could round to a side of 0, which GdkPixbuf does not accept: 4000 × 2 at
    // factor 0.2 has a height of 0.4, raised to 1.
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(full, std::max(1, static_cast<int>(std::lround(w * k))),
                                                std::max(1, static_cast<int>(std::lround(h * k))), GDK_INTERP_BILINEAR);
    // Scaling made a new pixbuf, so the full-size one has to be released here.
    g_object_unref(full);
    return scaled;
  });
  co_return Glib::wrap(raw);
}

// Lines `factor` times the font size apart (GTK's style sheets have no line height).
void setCoreImageLineHeight(Gtk::Label& label, double factor) {
  PangoAttrList* attrs = pango_attr_list_new();
  // The list takes ownership of the attribute and the label keeps its own reference to the list,
  // so only the local list reference is dropped below.
  pango_attr_list_insert(attrs, pango_attr_line_height_new(factor));
  gtk_label_set_attributes(label.gobj(), attrs);
  pango_attr_list_unref(attrs);
}

// Converts a logical length to device pixels and bounds the memory a decoded picture takes: 220 at
// scale 2 gives 440, while 600 at scale 2 is held to 1024.
int decodeSide(double logical, int scale) { return std::clamp(static_cast<int>(std::lround(logical * scale)), 1, 1024); }

// The plain presentation's picture: as wide as the card, at most 220 high, fitted without cropping;
// nothing at all (no height) until it is loaded, and hidden when it fails.
class CoreImagePlainPicture : public Gtk::DrawingArea {
 public:
  explicit CoreImagePlainPicture(std::string url) : _url(std::move(url)) {
    set_name("e2e_core_image_plain_picture");
    // Loading waits for realize, when the widget sits in a window whose width and scale can be
    // asked. A widget may be realized again, so `_started` keeps it to one load.
    signal_realize().connect([this] {
      if (!_started) start();
    });
  }
  // Makes the token of a load still in progress false, so the coroutine does not write to the
  // destroyed widget.
  ~CoreImagePlainPicture() override { _lifetime.end(); }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    // At width 360 a 4:3 picture asks for 270 and is held to 220, while a 3:1 picture gets its
    // full 120.
    minimum = natural = _pixbuf ? std::min(kPlainPictureMaxHeight,
                                           static_cast<int>(std::ceil(width * double(_pixbuf->get_height()) /
                                                                      _pixbuf->get_width())))
                                : 0;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    if (!_pixbuf) return true;
    const double w = get_allocated_width(), h = get_allocated_height();
    // The smaller factor shows the whole picture. A 4:3 picture in 360 × 220 is drawn 293.3 × 220,
    // leaving a grey band of about 33 on each side.
    const double k = std::min(w / _pixbuf->get_width(), h / _pixbuf->get_height());
    const double pw = _pixbuf->get_width() * k, ph = _pixbuf->get_height() * k;
    roundedRectPath(cr, 0, 0, w, h, 12);
    // Clipping before painting rounds the corners of the background and the picture alike.
    cr->clip();
    cr->set_source_rgb(0.95, 0.96, 0.97);
    cr->paint();
    // Comes before the scaling so that the centring offsets stay in widget units.
    cr->translate((w - pw) / 2, (h - ph) / 2);
    cr->scale(k, k);
    Gdk::Cairo::set_source_pixbuf(cr, _pixbuf, 0, 0);
    cr->paint();
    return true;
  }

 private:
  void start() {
    _started = true;
    auto* top = get_toplevel();
    const int scale = get_scale_factor();
    // The widget has no height before the picture arrives, so its final size is not known; the
    // window's width serves as the upper bound for decoding.
    const int w = decodeSide(top ? top->get_allocated_width() : 1024, scale);
    const int h = decodeSide(kPlainPictureMaxHeight, scale);
    // The lambda captures nothing and takes what it needs as parameters, because those are copied
    // into the coroutine frame. Captures would live in the temporary lambda, which is gone once
    // this statement ends, while the coroutine may still be suspended.
    engine::detach([](CoreImagePlainPicture* self, engine::Lifetime::Token token, std::string url, int w,
                      int h) -> Task<void> {
      try {
        auto pixbuf = co_await loadCoreImagePicture(url, w, h);
        // The widget may have been destroyed during the await, so the token is tested before
        // `self` is touched.
        if (!token) co_return;
        self->_pixbuf = std::move(pixbuf);
        // The margin is added only with a picture, so a card still loading shows no gap; the
        // resize then makes GTK ask for the new height.
        self->set_margin_top(14);
        self->queue_resize();
      } catch (...) {
        // A failure after the widget is gone is dropped without a log entry.
        if (!token) co_return;
        appLogger().e("意象图片加载失败: " + url, std::current_exception());
        self->hide();
      }
    }(this, _lifetime.token(), _url, w, h));
  }

  std::string _url;
  bool _started = false;
  Glib::RefPtr<Gdk::Pixbuf> _pixbuf;
  engine::Lifetime _lifetime;
};

// "<pos> <meaning>" with the relation as "← <relation>" in at most two lines beside it.
Gtk::Widget& coreImageBranchList(const std::vector<CoreImageBranch>& branches, const AppThemeConfig& palette) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_name("e2e_core_image_branch_list");
  column->set_margin_top(12);
  auto* divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  divider->set_margin_bottom(10);
  column->pack_start(*divider, Gtk::PACK_SHRINK);
  const std::string muted = "color: " + cssColor(palette.textSecondary) + ";";
  auto& heading = cssLabel("释义引申脉络 (" + std::to_string(branches.size()) + ")",
                           fontSizeCss(12.5) + " font-weight: 600; " + muted, "e2e_core_image_branch_heading");
  heading.set_halign(Gtk::ALIGN_START);
  heading.set_margin_bottom(4);
  column->pack_start(heading, Gtk::PACK_SHRINK);
  for (const auto& b : branches) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
    row->set_name("e2e_core_image_branch_row");
    row->set_margin_top(4);
    row->set_margin_bottom(4);
    if (!b.pos.empty()) {
      auto& pos = cssLabel(b.pos + " ", fontSizeCss(12) + " font-weight: 600; " + muted);
      pos.set_line_wrap(true);  // a long pos must not widen a narrow card
      pos.set_line_wrap_mode(Pango::WRAP_CHAR);
      pos.set_valign(Gtk::ALIGN_BASELINE);
      row->pack_start(pos, Gtk::PACK_SHRINK);
    }
    auto& meaning = cssLabel(b.meaning, fontSizeCss(13) + " font-weight: 600; color: " + cssColor(palette.textPrimary) + ";");
    // The row's labels have different font sizes; aligning on the baseline sets their text on one
    // line.
    meaning.set_valign(Gtk::ALIGN_BASELINE);
    row->pack_start(meaning, Gtk::PACK_SHRINK);
    // An empty relation still gets its label, without the arrow, so the row keeps its expanding
    // child.
    auto& relation = cssLabel(b.relation.empty() ? "" : "← " + b.relation, fontSizeCss(12.5) + " " + muted,
                              "e2e_core_image_branch_relation");
    relation.set_margin_start(8);
    setCoreImageLineHeight(relation, 1.35);
    relation.set_line_wrap(true);
    // The line limit takes effect only together with wrapping and ellipsizing.
    relation.set_lines(2);
    relation.set_ellipsize(Pango::ELLIPSIZE_END);
    relation.set_xalign(0);
    relation.set_valign(Gtk::ALIGN_BASELINE);
    // Lowers the minimum width to about one character, so a long relation wraps and is ellipsized
    // instead of widening the card; the expanding pack hands it the space the row has left.
    relation.set_width_chars(1);
    row->pack_start(relation, Gtk::PACK_EXPAND_WIDGET);
    column->pack_start(*row, Gtk::PACK_SHRINK);
  }
  return *column;
}

// Shows the orbit while its canvas leaves the ellipse room, else the plain presentation.
class CoreImagePresentation : public Gtk::Container {
 public:
  CoreImagePresentation(CoreImageOrbitView& orbit, Gtk::Widget& plain)
      : Glib::ObjectBase("CoreImagePresentation"), _orbit(&orbit), _plain(&plain) {
    set_has_window(false);
    set_name("e2e_core_image_presentation");
    // Both children are parented for good; switching presentation changes only which one is
    // child-visible.
    _orbit->set_parent(*this);
    _plain->set_parent(*this);
  }
  ~CoreImagePresentation() override {
    // `on_remove` clears the pointer of a child already taken out, so none is unparented twice.
    if (_orbit) _orbit->unparent();
    if (_plain) _plain->unparent();
  }

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    int m = 0, n = 0;
    // The minimum comes from the plain child alone, so the orbit cannot force the card wider; a
    // narrow width then selects the plain child.
    if (_plain) _plain->get_preferred_width(m, n);
    minimum = m;
    natural = std::max(n, 320);
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    // With no width given, the height is answered for 320, the least natural width reported above.
    get_preferred_height_for_width_vfunc(320, minimum, natural);
  }
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override {
    // Uses the same choice as `on_size_allocate`; measuring one child and allocating the other
    // would give the wrong height.
    Gtk::Widget* shown = pick(width);
    minimum = natural = 0;
    if (shown) shown->get_preferred_height_for_width(width, minimum, natural);
  }
  void get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const override {
    get_preferred_width_vfunc(minimum, natural);
  }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    set_allocation(allocation);
    Gtk::Widget* shown = pick(allocation.get_width());
    for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(_orbit), _plain}) {
      if (!w) continue;
      // The child not chosen stays parented but is unmapped, so the two are not drawn over each
      // other. The choice is made again at each allocation, so resizing the window can switch it.
      gtk_widget_set_child_visible(w->gobj(), w == shown);
      if (w == shown) w->size_allocate(allocation);
    }
  }
  void forall_vfunc(gboolean, GtkCallback callback, gpointer data) override {
    // Both children are reported, including the one not showing, so that operations GTK passes on
    // to children, such as destruction, reach it too.
    if (_orbit) callback(GTK_WIDGET(_orbit->gobj()), data);
    if (_plain) callback(GTK_WIDGET(_plain->gobj()), data);
  }
  void on_remove(Gtk::Widget* child) override {
    // The pointer is cleared before `unparent()`, which may drop the last reference to the child.
    if (child == _orbit) _orbit = nullptr;
    if (child == _plain) _plain = nullptr;
    if (child) child->unparent();
  }

 private:
  // Can return null once the plain child has been removed, so callers test the result.
  Gtk::Widget* pick(int width) const {
    if (_orbit && _orbit->fitsWidth(width)) return _orbit;
    return _plain;
  }
  CoreImageOrbitView* _orbit;
  Gtk::Widget* _plain;
};

// The title, right-aligned in the accent colour.
Gtk::Widget& coreImageTitleRow(const std::string& title, const AppThemeConfig& palette) {
  auto& label = cssLabel(title, fontSizeCss(12.5) + " font-weight: 600; color: " + cssColor(palette.primary) + ";",
                         "e2e_core_image_title");
  label.set_halign(Gtk::ALIGN_END);
  label.set_line_wrap(true);
  return label;
}

// The plain presentation: the title row, the picture when there is one, then the branch list.
Gtk::Widget& coreImagePlain(const std::vector<CoreImageBranch>& branches, const std::string& url,
                            const std::string& title, const AppThemeConfig& palette) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_name("e2e_core_image_plain");
  // Each part is added only when it has content, so a missing one leaves no empty row or margin.
  if (!title.empty()) column->pack_start(coreImageTitleRow(title, palette), Gtk::PACK_SHRINK);
  if (!url.empty()) column->pack_start(*Gtk::make_managed<CoreImagePlainPicture>(url), Gtk::PACK_SHRINK);
  if (!branches.empty()) column->pack_start(coreImageBranchList(branches, palette), Gtk::PACK_SHRINK);
  return *column;
}

}  // namespace

// ---------------------------------------------------------------- text helpers

std::size_t graphemeCount(const std::string& text) { return coreImageBoundaries(text).size() - 1; }

std::string firstGraphemes(const std::string& text, std::size_t count) {
  const auto b = coreImageBoundaries(text);
  // `b[count]` is the byte where the first `count` graphemes end. Six graphemes give 7 boundaries:
  // a count of 4 cuts at `b[4]`, while a count of 6 or more returns the whole text and never
  // indexes past the list.
  return count + 1 >= b.size() ? text : text.substr(0, b[count]);
}

CoreImageBranch CoreImageBranch::fromJson(const nlohmann::json& json) {
  // Cleaning turns a text made only of separators into an empty one, which is how `_parseBranches`
  // comes to drop a meaning such as "；".
  return {WordCoreImageCard::cleanPunctuation(jsonText(json, "pos")),
          WordCoreImageCard::cleanPunctuation(jsonText(json, "meaning")),
          WordCoreImageCard::cleanPunctuation(jsonText(json, "relation"))};
}

std::string CoreImageBranch::shortMeaning() const {
  std::size_t cut = std::string::npos;
  // `npos` is the largest value of its type, so the minimum is the earliest separator of any kind,
  // or `npos` when there is none.
  for (const char* sep : kShortMeaningCuts) cut = std::min(cut, meaning.find(sep));
  std::string first = text::trim(cut == std::string::npos ? meaning : meaning.substr(0, cut));
  // A meaning that starts with "/" has nothing before its first cut, and cleaning does not remove
  // that mark; the whole meaning is used instead of an empty label.
  if (first.empty()) first = meaning;
  return firstGraphemes(first, 4);
}

std::string CoreImageBranch::boxLabel() const {
  // "n./v." gives "n."; without a "/" the whole text is taken, and "/v." has an empty first part,
  // so it is returned unchanged.
  const std::string first = text::trim(pos.substr(0, pos.find('/')));
  return first.empty() ? pos : first;
}

// Separators can be stacked with spaces between them, so each end is cut and trimmed repeatedly:
// "；, 核心 、" loses "、" at the end, then "；" and "," at the start, leaving "核心". Separators inside
// the text stay. Each pass shortens the string, so both loops end.
std::string WordCoreImageCard::cleanPunctuation(const std::optional<std::string>& value) {
  if (!value) return {};
  std::string s = text::trim(*value);
  std::string cut;
  while (!s.empty() && endsWithAny(s, cut)) s = text::trim(s.substr(0, s.size() - cut.size()));
  while (!s.empty() && startsWithAny(s, cut)) s = text::trim(s.substr(cut.size()));
  return s;
}

std::string WordCoreImageCard::wrapRelation(const std::string& value) {
  if (value.empty()) return value;
  const auto b = coreImageBoundaries(value);
  std::string out;
  // Ten graphemes have 11 boundaries and give lines of 4, 4 and 2. With exactly eight, the loop
  // stops at `i` = 8, so no empty line follows.
  for (std::size_t i = 0; i + 1 < b.size(); i += 4) {
    if (!out.empty()) out += '\n';
    const std::size_t end = b[std::min(i + 4, b.size() - 1)];
    out += value.substr(b[i], end - b[i]);
  }
  return out;
}

std::string WordCoreImageCard::_resolveImageUrl(const std::optional<std::string>& url) {
  // An empty result means no picture: the card then builds no picture widget and the orbit
  // requests none.
  if (!url || text::trim(*url).empty()) return {};
  if (url->rfind("http://", 0) == 0 || url->rfind("https://", 0) == 0) return *url;
  // One leading "/" is dropped, so "/a/b.png" and "a/b.png" lead to the same address.
  return Config::imgBaseUrl() + (url->rfind('/', 0) == 0 ? url->substr(1) : *url);
}

std::vector<CoreImageBranch> WordCoreImageCard::_parseBranches(const std::optional<std::string>& topologyJson) {
  std::vector<CoreImageBranch> out;
  if (!topologyJson || text::trim(*topologyJson).empty()) return out;
  try {
    const auto json = boundedJson::parse(*topologyJson);
    // A root that is not an object, or "branches" that is missing or not an array, counts as
    // having no branches; a single element that is not an object is merely skipped.
    if (!json.is_object()) return out;
    const auto it = json.find("branches");
    if (it == json.end() || !it->is_array()) return out;
    for (const auto& element : *it) {
      if (!element.is_object()) continue;
      auto branch = CoreImageBranch::fromJson(element);
      if (!branch.meaning.empty()) out.push_back(std::move(branch));
    }
  } catch (const std::exception&) {
    // Branches collected before the exception are discarded too, so a failure never yields a
    // partial list.
    out.clear();
  }
  return out;
}

// ---------------------------------------------------------------- card

WordCoreImageCard::WordCoreImageCard(const WordCoreImage& image, const AppThemeConfig& palette)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {
  set_name("e2e_core_image_card");
  _branches = _parseBranches(image.topologyJson);
  const std::string url = _resolveImageUrl(image.imageUrl);
  const std::string title = cleanPunctuation(image.coreImage);
  const std::string schema = cleanPunctuation(image.schemaDesc);
  const Color fill = palette.isDark ? Color(0xFF1E293B) : Color(0xFFFAFAF9);
  setWidgetCss(*this, "background-color: " + cssColor(fill) + "; border-radius: 16px; border: 0.8px solid " +
                          cssColor(palette.cardBorder) + "; padding: 16px;");
  set_margin_bottom(16);
  // Built in either case, because the orbit needs it as the fallback for narrow widths.
  Gtk::Widget& plain = coreImagePlain(_branches, url, title, palette);
  // Counts the branches left after parsing: nine entries of which two have no meaning make seven
  // and still get the orbit.
  if (usesOrbit(_branches.size())) {
    auto* orbit = Gtk::make_managed<CoreImageOrbitView>(_branches, url, title, palette);
    pack_start(*Gtk::make_managed<CoreImagePresentation>(*orbit, plain), Gtk::PACK_SHRINK);
  } else {
    pack_start(plain, Gtk::PACK_SHRINK);
  }
  if (!schema.empty()) {
    auto& text = styledLabel(schema, fontSizeCss(13.5) + " color: " + cssColor(palette.textPrimary) + ";",
                             "e2e_core_image_schema");
    text.set_margin_top(12);
    setCoreImageLineHeight(text, 1.55);
    text.set_line_wrap(true);
    pack_start(text, Gtk::PACK_SHRINK);
  }
}

Gtk::Widget& renderCoreImage(const std::optional<WordCoreImage>& image, const AppThemeConfig& palette) {
  // The box is managed, so the container the caller adds it to becomes its owner.
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->set_name("e2e_core_image_body");
  if (!image) return *box;
  auto* card = Gtk::make_managed<WordCoreImageCard>(*image, palette);
  card->set_margin_start(16);
  card->set_margin_end(16);
  card->set_margin_top(16);
  card->set_margin_bottom(32);
  box->pack_start(*card, Gtk::PACK_SHRINK);
  return *box;
}

// ---------------------------------------------------------------- orbit

struct CoreImageOrbitView::Impl {
  // Both bounds are the same side in device pixels: 109 at scale 2 allows 218 × 218. As in the
  // plain picture, everything is passed as a parameter so that it lives in the coroutine frame.
  static void loadHub(CoreImageOrbitView* self, int side) {
    const int scale = self->get_scale_factor();
    engine::detach([](CoreImageOrbitView* self, engine::Lifetime::Token token, std::string url, int w,
                      int h) -> Task<void> {
      try {
        auto pixbuf = co_await loadCoreImagePicture(url, w, h);
        if (!token) co_return;
        self->_pixbuf = std::move(pixbuf);
        // A redraw is enough, since the view's height depends on its texts and not on the picture.
        self->queue_draw();
      } catch (...) {
        // On failure `_pixbuf` stays empty and the view remains in place; the error is logged only
        // while the widget exists.
        if (token) appLogger().e("意象图片加载失败: " + url, std::current_exception());
      }
    }(self, self->_lifetime.token(), self->_url, decodeSide(side, scale), decodeSide(side, scale)));
  }
};

CoreImageOrbitView::CoreImageOrbitView(std::vector<CoreImageBranch> branches, std::string url, std::string title,
                                       const AppThemeConfig& palette)
    : Glib::ObjectBase("CoreImageOrbitView"),
      _branches(std::move(branches)),
      _url(std::move(url)),
      _title(std::move(title)),
      _palette(palette) {
  set_has_window(false);
  set_name("e2e_core_image_orbit");
  const CoreImageTextStyles styles = CoreImageTextStyles::of(palette);
  double tallestBox = 0, tallestRelation = 0;
  // `_labels`, `_shorts`, `_relations` and `_metrics` grow in step with `_branches`, because a
  // layout node's `index` is used to look up each of them.
  for (const auto& b : _branches) {
    _labels.push_back(b.boxLabel());
    _shorts.push_back(b.shortMeaning());
    _relations.push_back(WordCoreImageCard::wrapRelation(b.relation));
    const auto box = measureEndpointBox(*this, _shorts.back(), _labels.back(), styles);
    const auto rel = measureCoreImageText(*this, _relations.back(), styles.relation);
    // The layout works from centres, so half extents are stored.
    _metrics.push_back({box.width / 2, box.height / 2, rel.width / 2, rel.height / 2});
    tallestBox = std::max(tallestBox, box.height);
    tallestRelation = std::max(tallestRelation, rel.height);
    _maxBoxHalfWidth = std::max(_maxBoxHalfWidth, box.width / 2);
  }
  // The tallest box and the tallest relation may belong to different branches, so each has its own
  // maximum. Heights of 44 and 32 give 2 × (44 + 32 + 98) = 348.
  _height = static_cast<int>(std::ceil(2 * (tallestBox + tallestRelation + 98)));
  _labelWidth = measureCoreImageText(*this, _title, styles.hubLabel).width;
}

CoreImageOrbitView::~CoreImageOrbitView() { _lifetime.end(); }

// The comparison is strict: with a widest half box of 50, a width of 112 leaves 0 and does not
// fit, while 113 does. Dividing by 2.0 keeps the half of an odd width.
bool CoreImageOrbitView::fitsWidth(int width) const { return width / 2.0 - _maxBoxHalfWidth - 6 > 0; }

std::vector<Gdk::Rectangle> CoreImageOrbitView::boxRects() const {
  std::vector<Gdk::Rectangle> out(_layout.nodes.size());
  for (const auto& n : _layout.nodes) {
    const auto& m = _metrics[n.index];
    // Placed by `index`, so the result follows the branch order whatever order the nodes come in.
    out[n.index] = Gdk::Rectangle(static_cast<int>(std::floor(n.boxCenter.x - m.boxHalfWidth)),
                                  static_cast<int>(std::floor(n.boxCenter.y - m.boxHalfHeight)),
                                  static_cast<int>(std::ceil(2 * m.boxHalfWidth)),
                                  static_cast<int>(std::ceil(2 * m.boxHalfHeight)));
  }
  return out;
}

Gtk::SizeRequestMode CoreImageOrbitView::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_HEIGHT_FOR_WIDTH; }

void CoreImageOrbitView::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // A minimum of 0 lets the view accept a width the orbit does not fit; `on_size_allocate` then
  // clears the layout.
  minimum = 0;
  natural = static_cast<int>(std::ceil(2 * _maxBoxHalfWidth + 200));
}

void CoreImageOrbitView::get_preferred_height_vfunc(int& minimum, int& natural) const { minimum = natural = _height; }

void CoreImageOrbitView::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  // The width is ignored because the height was fixed from the measured texts in the constructor.
  minimum = natural = _height;
}

void CoreImageOrbitView::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void CoreImageOrbitView::on_size_allocate(Gtk::Allocation& allocation) {
  set_allocation(allocation);
  if (!fitsWidth(allocation.get_width())) {
    // Clears an earlier layout, so `on_draw` paints nothing and `boxRects()` is empty at this
    // width.
    _layout = {};
    return;
  }
  _layout = CoreImageOrbitLayout::compute(allocation.get_width(), allocation.get_height(), _labelWidth, _metrics);
  // The request waits for a layout because the picture's size comes from the hub's diameter. The
  // flag stays set after a failure, so later allocations do not start another load.
  if (!_url.empty() && !_pixbuf && !_hubRequested) {
    _hubRequested = true;
    // A hub diameter of 100 gives 108.7, rounded up to 109 before scaling to device pixels.
    Impl::loadHub(this, static_cast<int>(std::ceil(_layout.hubDiameter / 0.92)));
  }
}

bool CoreImageOrbitView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  if (_layout.nodes.empty()) return true;
  const CoreImageTextStyles styles = CoreImageTextStyles::of(_palette);
  // Painted first, so the hub, boxes and texts drawn afterwards lie over the lines where they
  // overlap.
  paintOrbitLines(cr, _layout, _palette.primary.withOpacity(0.72), _palette.primary);
  paintHub(cr, _layout, _pixbuf, _palette.isDark);
  paintHubLabel(*this, cr, _layout, _title, styles.hubLabel);
  for (const auto& node : _layout.nodes) {
    paintEndpointBox(*this, cr, node.boxCenter, _labels[node.index], _shorts[node.index], styles, _palette.isDark);
    paintRelationText(*this, cr, node.textCenter, _relations[node.index], styles.relation);
  }
  return true;
}

}  // namespace vokra
