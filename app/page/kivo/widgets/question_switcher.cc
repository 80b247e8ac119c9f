#include "app/page/kivo/widgets/question_switcher.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/util/easing.h"

namespace vokra {

QuestionSwitcher::QuestionSwitcher(Scheduler& scheduler) : _scheduler(scheduler) {
  set_name("kivo_question_switcher");
  set_hexpand(true);
  set_vexpand(true);
}

QuestionSwitcher::~QuestionSwitcher() { _next.cancel(); }

void QuestionSwitcher::switchTo(Gtk::Widget& card, const std::string& key) {
  Gtk::Widget* shown = get_child();
  const bool newKey = !_hasCard || key != _key;
  if (newKey) {
    if (shown && _hasCard && shown->get_mapped() && shown->get_allocated_width() > 1 &&
        shown->get_allocated_height() > 1) {
      // The card going out fades from where it stands: one whose own fade-in was cut short goes out
      // from that opacity.
      _outgoing.push_back({pictureOf(*shown), _incoming});
      _incoming = 0.0;
    } else {
      _incoming = _outgoing.empty() ? 1.0 : 0.0;
    }
  }
  if (shown != &card) {
    if (shown) remove();
    add(card);
  }
  card.show();
  _key = key;
  _hasCard = true;
  if (fading() && !_ticking) {
    _ticking = true;
    _lastTick = _scheduler.now();
    _next = _scheduler.callAfter(kFrame, [this] { tick(); });
  }
  queue_draw();
}

double QuestionSwitcher::incomingOpacity() const { return easeOutCubic(_incoming); }

std::vector<double> QuestionSwitcher::outgoingOpacities() const {
  std::vector<double> out;
  for (const auto& o : _outgoing) out.push_back(easeInCubic(o.progress));
  return out;
}

Cairo::RefPtr<Cairo::ImageSurface> QuestionSwitcher::pictureOf(Gtk::Widget& card) {
  const int scale = std::max(1, card.get_scale_factor());
  auto picture = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, card.get_allocated_width() * scale,
                                             card.get_allocated_height() * scale);
  cairo_surface_set_device_scale(picture->cobj(), scale, scale);
  auto cr = Cairo::Context::create(picture);
  // A card changed since the last layout (its answer revealed a moment ago) waits for the next frame's
  // allocation, and the toolkit refuses to draw it before: it is laid out in its place now.
  GtkRequisition minimum, natural;
  gtk_widget_get_preferred_size(card.gobj(), &minimum, &natural);
  GtkAllocation place = *card.get_allocation().gobj();
  gtk_widget_size_allocate_with_baseline(card.gobj(), &place, gtk_widget_get_allocated_baseline(card.gobj()));
  gtk_widget_draw(card.gobj(), cr->cobj());
  picture->flush();
  return picture;
}

void QuestionSwitcher::tick() {
  _ticking = false;
  // The fade follows the time that has passed: a late frame moves it on further.
  const auto now = _scheduler.now();
  const double step = std::chrono::duration<double, std::milli>(now - _lastTick).count() /
                      static_cast<double>(kFade.count());
  _lastTick = now;
  _incoming = std::min(1.0, _incoming + step);
  for (auto& o : _outgoing) o.progress -= step;
  // Sums of the frame step drift: a picture within a hair of 0 has gone.
  std::erase_if(_outgoing, [](const Outgoing& o) { return o.progress <= 1e-9; });
  if (_incoming > 1.0 - 1e-9) _incoming = 1.0;
  queue_draw();
  if (fading()) {
    _ticking = true;
    _next = _scheduler.callAfter(kFrame, [this] { tick(); });
  }
}

bool QuestionSwitcher::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  for (const auto& o : _outgoing) {
    cr->save();
    cr->set_source(o.picture, 0, 0);
    cr->paint_with_alpha(easeInCubic(o.progress));
    cr->restore();
  }
  Gtk::Widget* child = get_child();
  if (!child) return true;
  if (_incoming >= 1.0) return Gtk::Bin::on_draw(cr);
  const double alpha = easeOutCubic(_incoming);
  if (alpha <= 0.0) return true;
  cr->save();
  cr->push_group();
  propagate_draw(*child, cr);
  cr->pop_group_to_source();
  cr->paint_with_alpha(alpha);
  cr->restore();
  return true;
}

}  // namespace vokra
