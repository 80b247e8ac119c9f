/*
 * Stacks a label over a hand-drawn underline inside a flat button. restyle() and drawUnderline()
 * each work out the look from the same options and the current theme, so text and underline agree
 * without a stored copy. A style change and setEnabled() both go through restyle(), which also
 * asks for the underline to be drawn again.
 */
#include "app/widget/frame/minimal_flow_button.h"

#include <cmath>

#include "app/state/frame/frame_looks.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace {
constexpr double kUnderlineHeight = 3.2;
constexpr int kShadowRoom = 5;  // the underline's shadow: blur 4, offset 1
}  // namespace

MinimalFlowButton::MinimalFlowButton(MinimalFlowButtonOptions options, DarkMode& holder)
    : _options(std::move(options)), _holder(holder) {
  set_relief(Gtk::RELIEF_NONE);
  get_style_context()->add_class("minimal-flow-button");
  if (_options.semanticsIdentifier) {
    set_name(*_options.semanticsIdentifier);
    if (auto accessible = get_accessible()) accessible->set_name(*_options.semanticsIdentifier);
  }
  _label.set_text(_options.label);
  // The drawing area already leaves kShadowRoom above the bar, so taking that off the spacing
  // keeps the gap from label to bar at 5.
  _column.set_spacing(5 - kShadowRoom);
  _column.set_margin_start(18);
  _column.set_margin_end(18);
  _column.set_margin_top(6);
  _column.set_margin_bottom(6);
  // Room on both sides of the bar: a width of 28 asks for 38, and the height of 3.2 becomes 4 + 10
  // = 14.
  _underline.set_size_request(static_cast<int>(std::ceil(_options.underlineWidth)) + 2 * kShadowRoom,
                              static_cast<int>(std::ceil(kUnderlineHeight)) + 2 * kShadowRoom);
  _underline.set_halign(Gtk::ALIGN_CENTER);
  // Connected ahead of the default handler, which drawUnderline() keeps from running by returning
  // true.
  _underline.signal_draw().connect(sigc::mem_fun(*this, &MinimalFlowButton::drawUnderline), false);
  _column.pack_start(_label, false, false);
  _column.pack_start(_underline, false, false);
  add(_column);
  signal_clicked().connect([this] {
    if (_options.enabled && _options.onTap) _options.onTap();
  });
  _holderSubscription = holder.listen([this] { restyle(); });
  restyle();
  show_all();
}

void MinimalFlowButton::setEnabled(bool enabled) {
  _options.enabled = enabled;
  restyle();
}

void MinimalFlowButton::restyle() {
  const FlowButtonLook look =
      flowButtonLook(AppThemeConfig::of(_holder.themeStyle()), _options.textColor, _options.accentColor, _options.enabled);
  Pango::AttrList attrs;
  auto weight = Pango::Attribute::create_attr_weight(Pango::WEIGHT_SEMIBOLD);
  auto size = Pango::Attribute::create_attr_size_absolute(pangoPx(_options.fontSize));
  // Pango counts in 1024ths, so 0.3 becomes 307.2, cut to 307.
  auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(0.3 * PANGO_SCALE));
  // Pango takes 16 bits per channel; 255 * 257 = 65535 maps the full 8-bit range onto it exactly.
  auto colour = Pango::Attribute::create_attr_foreground(look.text.red() * 257, look.text.green() * 257,
                                                         look.text.blue() * 257);
  for (Pango::Attribute* a : std::initializer_list<Pango::Attribute*>{&weight, &size, &spacing, &colour}) attrs.insert(*a);
  _label.set_attributes(attrs);
  set_opacity(look.opacity);
  set_sensitive(look.acceptsInput);  // a disabled button ignores taps even with onTap set
  _underline.queue_draw();
}

bool MinimalFlowButton::drawUnderline(const Cairo::RefPtr<Cairo::Context>& cr) {
  const FlowButtonLook look =
      flowButtonLook(AppThemeConfig::of(_holder.themeStyle()), _options.textColor, _options.accentColor, _options.enabled);
  const double x = kShadowRoom, y = kShadowRoom, w = _options.underlineWidth, h = kUnderlineHeight;
  frame::paintBoxShadow(cr, x, y, w, h, 1.6, look.underlineShadow, get_scale_factor());
  frame::roundedRect(cr, x, y, w, h, 1.6);
  frame::setSource(cr, look.accent);
  cr->fill();
  return true;
}

}  // namespace vokra
