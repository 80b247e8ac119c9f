/*
 * Builds the heading card of a root family by giving the general word card custom content in place
 * of its badge and panes. The word row is turned into the inputs and parts the base card expects,
 * and its source item, spelling and meaning text become the labels of a one-line container. That
 * container measures its labels, lets a separate layout object share out the width, and places
 * each label in its slot. The child list and the named label pointers refer to the same widgets
 * and must change together.
 */
#include "app/page/word_list/widgets/root_family_header_item.h"

#include <algorithm>
#include <any>
#include <cmath>

#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace root_family_header_detail {

Pango::AttrList headerAttrs(Color color, double size, Pango::Weight weight) {
  Pango::AttrList list;
  auto fg = Pango::Attribute::create_attr_foreground(color.red() * 257, color.green() * 257, color.blue() * 257);
  list.insert(fg);
  if (color.alpha() < 255) {
    auto alpha = Pango::Attribute::create_attr_foreground_alpha(static_cast<guint16>(color.alpha() * 257));
    list.insert(alpha);
  }
  auto sz = Pango::Attribute::create_attr_size_absolute(static_cast<int>(size * PANGO_SCALE));
  list.insert(sz);
  auto w = Pango::Attribute::create_attr_weight(weight);
  list.insert(w);
  return list;
}

// Single-line mode and the ellipsis let a label be given less than its natural width: the text is
// cut at its end instead of wrapping or spilling into the next slot.
Gtk::Label& headerLabel(const std::string& text, Pango::AttrList attrs, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_attributes(attrs);
  l->set_name(name);
  l->set_xalign(0);
  l->set_single_line_mode(true);
  l->set_ellipsize(Pango::ELLIPSIZE_END);
  return *l;
}

// The kind of the root on a rounded accent tint.
class KindChip : public Gtk::Label {
 public:
  KindChip(const std::string& text, Color accent, bool isDark)
      : Gtk::Label(text), _tint(accent.withOpacity(isDark ? 0.18 : 0.12)) {
    auto attrs = headerAttrs(accent, 10, Pango::WEIGHT_BOLD);
    set_attributes(attrs);
    set_name("e2e_root_family_chip");
    set_single_line_mode(true);
  }

 protected:
  // The padding is added to the label's own request, so a text 20 wide asks for 30. The label
  // centres its text in that space, which leaves 5 on either side.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Label::get_preferred_width_vfunc(minimum, natural);
    minimum += 2 * kPadX;
    natural += 2 * kPadX;
  }
  void get_preferred_height_vfunc(int& minimum, int& natural) const override {
    Gtk::Label::get_preferred_height_vfunc(minimum, natural);
    minimum += 2 * kPadY;
    natural += 2 * kPadY;
  }
  // The tint goes down first, since the base class draws the text on top of it.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    frame::roundedRect(cr, 0, 0, get_allocated_width(), get_allocated_height(), 4);
    frame::setSource(cr, _tint);
    cr->fill();
    return Gtk::Label::on_draw(cr);
  }

 private:
  static constexpr int kPadX = 5, kPadY = 2;
  Color _tint;
};

}  // namespace root_family_header_detail

// ---- the line

RootFamilyHeaderLine::RootFamilyHeaderLine(const RootFamilyHeaderText& text, bool isDark, const AppThemeConfig& palette)
    : Glib::ObjectBase("VokraRootFamilyHeaderLine"), _text(text), _isDark(isDark) {
  using namespace root_family_header_detail;
  // Without a window of its own the line draws into its parent's, so child positions must include
  // the line's own offset, as the allocation code does.
  set_has_window(false);
  set_name("root_family_header_content");
  const Color accent = kRootFamilyAmber;
  _chip = Gtk::make_managed<KindChip>(text.chip, accent, isDark);
  add(*_chip);
  _root = &headerLabel(text.root, headerAttrs(accent, 14, Pango::WEIGHT_BOLD), "e2e_root_family_root");
  add(*_root);
  // An empty text makes no label and its pointer stays null; measuring then counts it as width 0
  // and placing skips it.
  if (!text.meaning.empty()) {
    _meaning = &headerLabel(text.meaning, headerAttrs(palette.textSecondary, 12, Pango::WEIGHT_MEDIUM),
                            "e2e_root_family_meaning");
    add(*_meaning);
  }
  if (!text.variants.empty()) {
    _variants = &headerLabel(text.variants, headerAttrs(palette.textSecondary.withOpacity(0.7), 11, Pango::WEIGHT_NORMAL),
                             "e2e_root_family_variants");
    add(*_variants);
  }
  if (!text.count.empty()) {
    _count = &headerLabel(text.count, headerAttrs(palette.textSecondary.withOpacity(0.8), 11, Pango::WEIGHT_MEDIUM),
                          "e2e_root_family_count");
    // Replaces the left alignment set by the helper, so the count ends at the right edge of its
    // slot.
    _count->set_xalign(1);
    add(*_count);
  }
  show_all();
}

int RootFamilyHeaderLine::naturalWidth(const Gtk::Widget* w) {
  if (!w) return 0;
  int minimum = 0, natural = 0;
  w->get_preferred_width(minimum, natural);
  return natural;
}

// The labels are single lines, so the height does not depend on the width and GTK need not
// negotiate one against the other.
Gtk::SizeRequestMode RootFamilyHeaderLine::get_request_mode_vfunc() const { return Gtk::SIZE_REQUEST_CONSTANT_SIZE; }

void RootFamilyHeaderLine::get_preferred_width_vfunc(int& minimum, int& natural) const {
  int width = naturalWidth(_chip) + naturalWidth(_root) + naturalWidth(_meaning) + naturalWidth(_variants);
  width += static_cast<int>(RootFamilyHeaderLayout::kRootGap + RootFamilyHeaderLayout::kMeaningGap +
                            RootFamilyHeaderLayout::kVariantsGap);
  if (_count) width += static_cast<int>(RootFamilyHeaderLayout::kCountGap + RootFamilyHeaderLayout::kCountWidth);
  // Only the chip and the padding are insisted on: a chip 30 wide gives a minimum of 2 * 14 + 30 =
  // 58. The other labels can shrink or disappear in a narrow list.
  minimum = 2 * kPadX + naturalWidth(_chip);
  natural = 2 * kPadX + width;
}

void RootFamilyHeaderLine::get_preferred_height_vfunc(int& minimum, int& natural) const {
  int tallest = 0;
  for (const auto* child : _children) {
    int m = 0, n = 0;
    child->get_preferred_height(m, n);
    tallest = std::max(tallest, n);
  }
  minimum = natural = tallest + 2 * kPadY;
}

void RootFamilyHeaderLine::get_preferred_height_for_width_vfunc(int, int& minimum, int& natural) const {
  get_preferred_height_vfunc(minimum, natural);
}

void RootFamilyHeaderLine::get_preferred_width_for_height_vfunc(int, int& minimum, int& natural) const {
  get_preferred_width_vfunc(minimum, natural);
}

void RootFamilyHeaderLine::on_size_allocate(Gtk::Allocation& a) {
  set_allocation(a);
  const int inner = std::max(0, a.get_width() - 2 * kPadX);
  // Natural widths go in and slots come out, relative to the padded inside of the line. The slots
  // are kept, so the accessor shows the latest layout.
  _layout = RootFamilyHeaderLayout::of(inner, naturalWidth(_chip), naturalWidth(_root), naturalWidth(_meaning),
                                       naturalWidth(_variants), _count != nullptr);
  const auto place = [&](Gtk::Widget* w, const HeaderSlot& slot) {
    if (!w) return;
    int minH = 0, natH = 0;
    w->get_preferred_height(minH, natH);
    int minW = 0, natW = 0;
    w->get_preferred_width(minW, natW);  // GTK asks for a measure before an allocation
    Gtk::Allocation c;
    c.set_x(a.get_x() + kPadX + static_cast<int>(std::lround(slot.x)));
    // Centres the label vertically: a label 18 high in a line of 40 starts 11 below the top.
    c.set_y(a.get_y() + (a.get_height() - natH) / 2);
    // Rounding down keeps the label inside its slot (80.7 gives 80), but a label is not allocated
    // less than its minimum. When the slot is under one pixel the label is hidden instead, so that
    // minimum does not show.
    c.set_width(std::max(minW, static_cast<int>(std::floor(slot.width))));
    c.set_height(natH);
    w->set_child_visible(slot.width >= 1);
    w->size_allocate(c);
  };
  place(_chip, _layout.chip);
  place(_root, _layout.root);
  place(_meaning, _layout.meaning);
  place(_variants, _layout.variants);
  place(_count, _layout.count);
}

// Paints the tint as a plain rectangle under the labels. The rounded top corners come from the
// card around it, which clips its children to its own shape.
bool RootFamilyHeaderLine::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  frame::setSource(cr, kRootFamilyAmber.withOpacity(_isDark ? 0.10 : 0.07));
  cr->paint();
  return Gtk::Container::on_draw(cr);
}

// GTK reaches the children through this walk, for instance to draw or destroy them, so a child
// missing from the list would be left out of both.
void RootFamilyHeaderLine::forall_vfunc(gboolean, GtkCallback callback, gpointer data) {
  const auto children = _children;  // a callback may remove the child
  for (auto* c : children) callback(c->gobj(), data);
}

void RootFamilyHeaderLine::on_add(Gtk::Widget* child) {
  _children.push_back(child);
  child->set_parent(*this);
  queue_resize();
}

void RootFamilyHeaderLine::on_remove(Gtk::Widget* child) {
  const auto it = std::find(_children.begin(), _children.end(), child);
  if (it == _children.end()) return;
  child->unparent();
  _children.erase(it);
  // Clears the named pointer as well, or the next measure or allocation would use a label that is
  // no longer a child.
  for (Gtk::Label** part : {&_chip, &_root, &_meaning, &_variants, &_count})
    if (*part == child) *part = nullptr;
  queue_resize();
}

GType RootFamilyHeaderLine::child_type_vfunc() const { return Gtk::Widget::get_type(); }

Gtk::Widget& buildRootFamilyHeaderContent(const std::optional<CigenVo>& root, const std::string& wordCountText,
                                          bool isDark, const std::string& rootSpell, const AppThemeConfig& palette) {
  return *Gtk::make_managed<RootFamilyHeaderLine>(RootFamilyHeaderText::of(root, wordCountText, rootSpell), isDark,
                                                  palette);
}

// ---- the card

WordRowInputs RootFamilyHeaderItem::inputsOf(const WordRow& wordWrapper, bool isDark) {
  WordRowInputs in;
  in.wordWrapper = wordWrapper;
  in.isDark = isDark;
  in.cardPosition = GroupCardPosition::top;
  return in;  // not current, not selected, no status, no progress, no actions, index 0
}

WordListItemLayout::Parts RootFamilyHeaderItem::partsOf(const WordRow& wordWrapper, bool isDark,
                                                        const AppThemeConfig& palette) {
  std::optional<CigenVo> root;
  // The pointer form of the cast gives null for an empty source or one of another type, where the
  // reference form would throw; the heading is then built without a root.
  if (const auto* c = std::any_cast<CigenVo>(&wordWrapper->source)) root = *c;
  const auto& word = *wordWrapper->word;
  WordRowLayout::Shape margin;
  margin.marginLeft = 10;
  margin.marginTop = 4;
  margin.marginRight = 10;
  // No bottom margin, so that the card below can join the heading without a gap. The base card
  // takes only the margins from this shape; corners and borders still follow the top position.
  margin.marginBottom = 0;
  return {.customContent = &buildRootFamilyHeaderContent(root, word.meaningStr.value_or(""), isDark, word.spell, palette),
          .margin = margin};
}

RootFamilyHeaderItem::RootFamilyHeaderItem(const WordRow& wordWrapper, bool isDark, const AppThemeConfig& palette)
    : WordListItemLayout(inputsOf(wordWrapper, isDark), partsOf(wordWrapper, isDark, palette)) {
  // Runs after the base constructor and replaces the general card name set there.
  set_name("e2e_root_family_header");
}

}  // namespace vokra
