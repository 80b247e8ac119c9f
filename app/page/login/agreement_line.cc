/*
 * Paints an animated tick box and sets it in a clickable line with two text links. A tap on the
 * line only calls the toggle action; the tick changes when the owner answers with setTicked, so
 * the owner's value stays the one that counts. The links consume their own button events, while
 * those on the box and the plain text rise to the line.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/login/agreement_line.h"

#include <algorithm>
#include <cmath>

#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace {

constexpr gint64 kTickAnimationUs = 200'000;

// Runs `fn` on a left-button release; the release goes no further.
Gtk::EventBox& agreementLink(const std::string& text, const std::string& name, Color colour, std::function<void()> fn) {
  auto& label = cssLabel(text, "color: " + cssOf(colour) + "; font-size: 13px;");
  label.set_markup("<u>" + Glib::Markup::escape_text(text) + "</u>");
  auto* box = Gtk::make_managed<Gtk::EventBox>();
  box->set_name(name);
  box->set_visible_window(false);
  box->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  box->add(label);
  // This and the release handler return true for every button. Otherwise the event would rise to
  // the line, and opening a document would also toggle the agreement.
  box->signal_button_press_event().connect([](GdkEventButton*) { return true; });
  box->signal_button_release_event().connect([fn = std::move(fn)](GdkEventButton* e) {
    if (e->button == 1) runBeforeNextFrame(fn);
    return true;
  });
  return *box;
}

}  // namespace

AgreementTickBox::AgreementTickBox(Color primary) : _primary(primary) {
  set_size_request(kSize, kSize);
  set_valign(Gtk::ALIGN_CENTER);
  // The box has a window of its own: it takes the clicks, which then go up to the line.
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
}

void AgreementTickBox::setPrimary(Color primary) {
  _primary = primary;
  queue_draw();
}

// The animation starts from the value now on screen, so a change halfway causes no jump: unticking
// at 0.6 runs from 0.6 down to 0 over the full 200 ms.
void AgreementTickBox::setTicked(bool ticked) {
  if (ticked == _ticked) return;
  _ticked = ticked;
  _from = _shown;
  // Zero means not started yet; the first tick puts its own frame time here.
  _startUs = 0;
  // An unmapped box gets no frames to animate on, so it takes the end value at once.
  if (!get_realized() || !get_mapped()) {
    _shown = ticked ? 1 : 0;
    queue_draw();
    return;
  }
  // A callback that is still running picks up the new start and target by itself, so a second one
  // is never added beside it.
  if (_tickId == 0) _tickId = add_tick_callback(sigc::mem_fun(*this, &AgreementTickBox::onTick));
}

bool AgreementTickBox::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  const gint64 now = clock->get_frame_time();
  if (_startUs == 0) _startUs = now;
  const double t = std::clamp(static_cast<double>(now - _startUs) / kTickAnimationUs, 0.0, 1.0);
  const double target = _ticked ? 1 : 0;
  // Linear in time: 50 ms into ticking from 0, the shown value is 0.25.
  _shown = _from + (target - _from) * t;
  queue_draw();
  if (t < 1) return true;
  // Returning false removes the callback, so the id is cleared as well; otherwise the next change
  // would take it for still running.
  _tickId = 0;
  return false;
}

bool AgreementTickBox::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  // The ring's stroke reaches 0.75 px beyond its radius, and the 1 px inset keeps it inside the
  // widget. A box of 18 px gives a radius of 8.
  const double r = std::min(w, h) / 2 - 1;
  const double cx = w / 2, cy = h / 2;
  // The grey ring fades out as the filled disc grows in.
  cr->set_line_width(1.5);
  frame::setSource(cr, Color(0xFF9CA3AF).withOpacity(1 - _shown));
  cr->arc(cx, cy, r, 0, 2 * M_PI);
  cr->stroke();
  if (_shown <= 0) return true;
  frame::setSource(cr, _primary);
  // The disc starts at 60% of the radius: with a radius of 8 it measures 6.4 at the halfway point
  // and 8 at the end.
  cr->arc(cx, cy, r * (0.6 + 0.4 * _shown), 0, 2 * M_PI);
  cr->fill();
  cr->set_source_rgba(1, 1, 1, _shown);
  cr->set_line_width(2);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  cr->set_line_join(Cairo::LINE_JOIN_ROUND);
  cr->move_to(cx - r * 0.45, cy + r * 0.02);
  cr->line_to(cx - r * 0.1, cy + r * 0.38);
  cr->line_to(cx + r * 0.5, cy - r * 0.32);
  cr->stroke();
  return true;
}

AgreementLine::AgreementLine(const std::string& namePrefix, const AppThemeConfig& palette,
                             AgreementLineActions actions)
    : _actions(std::move(actions)) {
  set_name(namePrefix + "_agreement");
  set_visible_window(false);
  set_halign(Gtk::ALIGN_CENTER);
  add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  line->set_margin_top(6);
  line->set_margin_bottom(6);
  _box = Gtk::make_managed<AgreementTickBox>(palette.primary);
  _box->set_name(namePrefix + "_agreement_box");
  _box->set_margin_end(6);
  line->pack_start(*_box, false, false);
  const std::string plain = "color: " + cssOf(palette.textSecondary) + "; font-size: 13px;";
  // The text has an input window of its own, like the box: its clicks go up to the line.
  auto* text = Gtk::make_managed<Gtk::EventBox>();
  text->set_name(namePrefix + "_agreement_text");
  text->set_visible_window(false);
  text->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  text->add(cssLabel("同意 ", plain));
  line->pack_start(*text, false, false);
  line->pack_start(agreementLink("《用户协议》", namePrefix + "_protocol_link", palette.primary, _actions.openProtocol),
                   false, false);
  line->pack_start(cssLabel(" 与 ", plain), false, false);
  line->pack_start(agreementLink("《隐私政策》", namePrefix + "_privacy_link", palette.primary, _actions.openPrivacy),
                   false, false);
  add(*line);
  signal_button_release_event().connect([this](GdkEventButton* e) {
    if (e->button == 1 && _actions.toggle) _actions.toggle();
    return true;
  });
}

}  // namespace vokra
