/*
 * Draws a veil with a pulsing card in its middle. Frame ticks add the elapsed time to a phase, and
 * drawing turns that phase into a scale and puts card, icon and text under one transform, so they
 * grow together. A restart of the loop clears the last frame time but not the phase, so the pulse
 * goes on from where it stopped.
 */
#include "app/page/word_list/widgets/model_loading_card.h"

#include <cmath>

#include "app/theme/dark_mode.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace {

constexpr double kIconSize = 48;
constexpr double kCardPadding = 24;
constexpr double kCardRadius = 16;
constexpr double kGap = 12;
constexpr double kTextSize = 15;
constexpr double kPhasePerMicrosecond = 1.0 / 1'000'000;  // one second from rest to full size

}  // namespace

ModelLoadingCard::ModelLoadingCard() {
  set_name("e2e_word_list_model_loading");
  set_hexpand(true);
  set_vexpand(true);
}

// Folds the phase into 0 to 1 and back, then eases it with a cubic. Phase 1.5 folds to 0.5, which
// eases to 0.5 and gives 1.1; phase 0.25 eases to 0.0625 and gives 1.0125.
double ModelLoadingCard::scaleAt(double phase) {
  double u = std::fmod(phase, 2.0);
  if (u < 0) u += 2.0;
  if (u > 1) u = 2 - u;
  const double eased = u < 0.5 ? 4 * u * u * u : 1 - std::pow(-2 * u + 2, 3) / 2;
  return 1.0 + (kMaxScale - 1.0) * eased;
}

void ModelLoadingCard::onFrame(gint64 now) {
  // The first frame after a start has nothing to measure from, so it only records its time and the
  // pause adds nothing to the phase.
  if (_lastFrame) _phase += (now - _lastFrame) * kPhasePerMicrosecond;
  _lastFrame = now;
}

bool ModelLoadingCard::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  frame::setSource(cr, Color(0xFF000000).withOpacity(0.12));
  cr->paint();

  auto layout = create_pango_layout(kText);
  Pango::AttrList attrs;
  auto size = Pango::Attribute::create_attr_size_absolute(static_cast<int>(kTextSize * PANGO_SCALE));
  attrs.insert(size);
  layout->set_attributes(attrs);
  int textW = 0, textH = 0;
  layout->get_pixel_size(textW, textH);
  const double cardW = std::max<double>(kIconSize, textW) + 2 * kCardPadding;
  const double cardH = kIconSize + kGap + textH + 2 * kCardPadding;

  _scale = scaleAt(_phase);
  cr->save();
  // The last call applies first: the card's middle goes to the origin, is scaled there and then
  // moved to the middle of the area, so the card grows evenly on all sides.
  cr->translate(w / 2, h / 2);
  cr->scale(_scale, _scale);
  cr->translate(-cardW / 2, -cardH / 2);
  frame::roundedRect(cr, 0, 0, cardW, cardH, kCardRadius);
  frame::setSource(cr, Color(0xFFFFFFFF).withOpacity(0.95));
  cr->fill();

  const auto theme = Gtk::IconTheme::get_default();
  const auto info = theme->choose_icon({"psychology-symbolic", "preferences-system-symbolic", "image-loading-symbolic"},
                                       static_cast<int>(kIconSize), Gtk::ICON_LOOKUP_FORCE_SIZE);
  if (info) {
    bool symbolic = false;
    const Color accent = currentPalette().primary;
    Gdk::RGBA ink;
    ink.set_rgba_u(accent.red() * 257, accent.green() * 257, accent.blue() * 257);
    auto pixbuf = info.load_symbolic(ink, ink, ink, ink, symbolic);
    if (pixbuf) {
      Gdk::Cairo::set_source_pixbuf(cr, pixbuf, (cardW - pixbuf->get_width()) / 2, kCardPadding);
      cr->paint();
    }
  }
  frame::setSource(cr, Color(0xFF333333));
  cr->move_to((cardW - textW) / 2, kCardPadding + kIconSize + kGap);
  layout->show_in_cairo_context(cr);
  cr->restore();
  return true;
}

}  // namespace vokra
