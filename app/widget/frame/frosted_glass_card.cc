/*
 * Paints a card in layers: shadow, blurred backdrop, fill, border, then the child. Each draw works
 * out the look from the current theme, while the shadow and the backdrop come from images kept
 * under keys. The backdrop is cut from the blurred copy held by the nearest AppThemeBackground
 * above the card, and is skipped while the blur is off. The blur state is bound to the flag of the
 * nearest enclosing scrolled window, looked up again on each hierarchy change.
 */
#include "app/widget/frame/frosted_glass_card.h"

#include <cmath>

#include "app/state/frame/frame_looks.h"
#include "app/theme/app_theme_context.h"
#include "app/util/image_blur.h"
#include "app/widget/frame/app_theme_background.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

// What a scrolled window carries for its cards: its scrolling flag fed by both adjustments.
struct ScrollBinding {
  ScrollActivity activity;
  std::vector<sigc::connection> connections;
  // The handlers hold a bare pointer to the binding and an adjustment can outlive its window, so
  // they are disconnected before the memory goes.
  ~ScrollBinding() {
    for (auto& c : connections) c.disconnect();
  }
};

constexpr const char* kScrollBindingKey = "vokra-scroll-binding";

}  // namespace

engine::Observable<bool>& FrostedGlassCard::scrollingFlagOf(Gtk::ScrolledWindow& window) {
  auto* binding = static_cast<ScrollBinding*>(g_object_get_data(G_OBJECT(window.gobj()), kScrollBindingKey));
  if (!binding) {
    binding = new ScrollBinding;
    for (auto adjustment : {window.get_vadjustment(), window.get_hadjustment()})
      binding->connections.push_back(
          adjustment->signal_value_changed().connect([binding] { binding->activity.positionChanged(); }));
    // The window owns the binding from here and deletes it with its data, so the returned flag
    // lives no longer than the window.
    g_object_set_data_full(G_OBJECT(window.gobj()), kScrollBindingKey, binding,
                           [](gpointer p) { delete static_cast<ScrollBinding*>(p); });
  }
  return binding->activity.isScrolling();
}

FrostedGlassCard::FrostedGlassCard(FrostedGlassCardOptions options, DarkMode& holder, Scheduler& scheduler)
    : _options(options), _holder(holder), _inner(Gtk::ORIENTATION_VERTICAL), _blur([this] { queue_draw(); }, scheduler) {
  // Without a visible window of its own the card draws on its parent's, so the shadow can reach
  // outside the allocation and the corners show what lies behind.
  set_visible_window(false);
  get_style_context()->add_class("frosted-glass-card");
  _inner.set_margin_start(options.padding.left);
  _inner.set_margin_end(options.padding.right);
  _inner.set_margin_top(options.padding.top);
  _inner.set_margin_bottom(options.padding.bottom);
  set_hexpand(true);  // full available width
  add(_inner);
  _inner.show();
  _holderSubscription = holder.listen([this] { queue_draw(); });
}

FrostedGlassCard::~FrostedGlassCard() = default;

void FrostedGlassCard::setChild(Gtk::Widget& child) {
  clearChildren(_inner);
  _inner.pack_start(child, true, true);
  child.show();
}

void FrostedGlassCard::on_hierarchy_changed(Gtk::Widget* previousToplevel) {
  Gtk::EventBox::on_hierarchy_changed(previousToplevel);
  bindScrollNotifier();
}

void FrostedGlassCard::bindScrollNotifier() {
  for (Gtk::Widget* w = get_parent(); w; w = w->get_parent())
    if (auto* scrolled = dynamic_cast<Gtk::ScrolledWindow*>(w)) {
      _blur.bind(&scrollingFlagOf(*scrolled));
      return;
    }
  _blur.bind(nullptr);
}

AppThemeBackground* FrostedGlassCard::background() const {
  for (Gtk::Widget* w = const_cast<FrostedGlassCard*>(this)->get_parent(); w; w = w->get_parent())
    if (auto* bg = dynamic_cast<AppThemeBackground*>(w)) return bg;
  return nullptr;
}

void FrostedGlassCard::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::EventBox::on_size_allocate(allocation);
  // Room for the shadow outside the card.
  const AppThemeContext theme(_holder, allocation.get_width(), allocation.get_height());
  const BoxShadow shadow = _options.shadow.value_or(theme.cardShadow());
  // Adding both offsets covers every side at once, with some room to spare: a blur radius of 20
  // with dy 8 and dx 0 gives 36.14 + 8, so 45.
  const int m = static_cast<int>(std::ceil(3 * frame::shadowSigma(shadow.blurRadius) + std::abs(shadow.dy) +
                                           std::abs(shadow.dx)));
  Gtk::Allocation clip(allocation.get_x() - m, allocation.get_y() - m, allocation.get_width() + 2 * m,
                       allocation.get_height() + 2 * m);
  // Comes after chaining up, as allocating sets the clip to the bare allocation.
  set_clip(clip);
}

void FrostedGlassCard::paintBackdrop(const Cairo::RefPtr<Cairo::Context>& cr, AppThemeBackground& bg, int w, int h) {
  int x = 0, y = 0;
  if (!translate_coordinates(bg, 0, 0, x, y)) return;
  const int scale = get_scale_factor();
  // Position counts, since another spot lies over other pixels of the background. The blur's sigma
  // is left out because the options stay as constructed.
  const BackdropKey key{x, y, w, h, scale, bg.revision(), &bg};
  if (_backdropKey != key) {
    _backdropKey = key;
    ++_backdropRenders;
    // The cards under one look cut their part out of the background's one blurred copy.
    const AppThemeBackground::Blurred blurred = bg.blurred(_options.blurSigma);
    _backdrop = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, w * scale, h * scale);
    if (blurred.image) {
      auto ic = Cairo::Context::create(_backdrop);
      ic->scale(scale, scale);
      // Brings the card's place in the background to the image's corner: for a card at (40, 120),
      // that point lands on pixel (0, 0).
      ic->translate(-x, -y);
      frame::paintCoarse(ic, blurred.image, blurred.margin);
    }
    _backdrop->flush();
  }
  cr->save();
  cr->scale(1.0 / scale, 1.0 / scale);
  cr->set_source(_backdrop, 0, 0);
  cr->paint();
  cr->restore();
}

bool FrostedGlassCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const int w = get_allocated_width(), h = get_allocated_height();
  Gtk::Window* top = dynamic_cast<Gtk::Window*>(get_toplevel());
  const AppThemeContext theme(_holder, top ? top->get_width() : w, top ? top->get_height() : h);
  const FrostedCardLook look = frostedCardLook(theme, _options.backgroundColor, _options.borderColor, _options.shadow);
  const double r = _options.borderRadius;

  // Comes before the clip, which would cut off everything outside the card.
  _shadow.paint(cr, w, h, _options.borderRadius, look.shadow, get_scale_factor());
  cr->save();
  frame::roundedRect(cr, 0, 0, w, h, r);
  cr->clip();
  if (_blur.blurEnabled())
    if (AppThemeBackground* bg = background()) paintBackdrop(cr, *bg, w, h);
  frame::setSource(cr, look.fill);
  cr->paint();
  cr->restore();
  // Half a unit in, a line of width 1 fills the card's outermost unit instead of straddling its
  // edge; the radius shrinks by the same half to keep the curves concentric.
  frame::roundedRect(cr, 0.5, 0.5, w - 1, h - 1, r - 0.5);
  frame::setSource(cr, look.border);
  cr->set_line_width(1);
  cr->stroke();

  cr->save();
  frame::roundedRect(cr, 0, 0, w, h, r);
  cr->clip();  // the content is clipped to the rounded rectangle
  Gtk::EventBox::on_draw(cr);
  cr->restore();
  return true;
}

}  // namespace vokra
