/*
 * Paints a row of bars from a wave phase and a smoothed level. The notifier's callback folds each
 * new level into the smoothed value, while a frame-clock tick, held only while the widget is
 * mapped, advances the phase. Both just queue a redraw; drawing combines them with the notifier's
 * current value and keeps the resulting bars for bars().
 */
#include "app/page/word_list/widgets/audio_level_bar.h"

#include <cmath>

#include "app/state/kivo/models/asr_wave.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace alb = audio_level_bar;

AudioLevelBar::AudioLevelBar(engine::Observable<double>* levelNotifier) {
  set_name("e2e_word_audio_level_bar");
  set_size_request(32, 12);
  setNotifier(levelNotifier);
}

AudioLevelBar::~AudioLevelBar() {
  _subscription.reset();
  if (_tick && gobj()) remove_tick_callback(_tick);
  _tick = 0;
}

void AudioLevelBar::setNotifier(engine::Observable<double>* levelNotifier) {
  // A repeated call with the subscribed notifier keeps the subscription. The pointer is not owned
  // and is read again on drawing, so the notifier must stay alive until it is replaced here or the
  // widget goes.
  if (levelNotifier == _notifier && (_subscription || !levelNotifier)) return;
  _subscription.reset();
  _notifier = levelNotifier;
  if (_notifier) _subscription = _notifier->listen([this](const double& level) { onLevel(level); });
}

void AudioLevelBar::onLevel(double level) {
  _smoothed = asr_wave::smoothLevel(_smoothed, level);
  queue_draw();
}

void AudioLevelBar::on_map() {
  Gtk::DrawingArea::on_map();
  if (!_tick) {
    // Zero means no frame seen yet, so time spent unmapped does not make the phase jump.
    _lastFrame = 0;
    _tick = add_tick_callback(sigc::mem_fun(*this, &AudioLevelBar::onTick));
  }
}

void AudioLevelBar::on_unmap() {
  if (_tick) remove_tick_callback(_tick);
  _tick = 0;
  Gtk::DrawingArea::on_unmap();
}

bool AudioLevelBar::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  const gint64 now = clock->get_frame_time();
  if (_lastFrame) {
    const double periodUs = std::chrono::duration_cast<std::chrono::microseconds>(alb::kWavePeriod).count();
    // With a 1,500,000 µs period, a frame 15,000 µs later adds 0.01; fmod wraps the phase at 1.
    _phase = std::fmod(_phase + (now - _lastFrame) / periodUs, 1.0);
  }
  _lastFrame = now;
  queue_draw();
  return true;
}

bool AudioLevelBar::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  const double current = _notifier ? _notifier->get() : 0.0;
  _bars = alb::bars(_phase, alb::drawnLevel(_smoothed, current));
  const double scale = alb::fitScale(w, h);
  if (scale <= 0) return true;
  cr->save();
  // Moves y = 0 to mid-height, so bars grow equally up and down.
  cr->translate((w - alb::kNaturalWidth * scale) / 2, h / 2);
  cr->scale(scale, scale);
  for (int i = 0; i < alb::kBarCount; ++i) {
    const auto& bar = _bars[i];
    const double x = i * (alb::kBarWidth + 2 * alb::kBarSpacing) + alb::kBarSpacing;
    frame::roundedRect(cr, x, -bar.height / 2, alb::kBarWidth, bar.height, alb::kCornerRadius);
    frame::setSource(cr, bar.color);
    cr->fill();
  }
  cr->restore();
  return true;
}

}  // namespace vokra
