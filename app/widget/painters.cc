/*
 * Paints the sound-wave icon and the striped word mask with Cairo, taking their shapes from the
 * sound_wave and zebra helpers. The icon boils its state down to a paint key of colour, mode and
 * progress; tick() compares the current key with the one last drawn, asks for a repaint if they
 * differ, and then starts or stops the frame ticker. Playing changes, theme changes and mapping
 * all go through tick(). The mask has no animation and repaints when its colours change.
 */
#include "app/widget/painters.h"

#include <gtkmm.h>

#include <cmath>

#include "app/theme/dark_mode.h"

namespace vokra {

namespace {
// A given opacity replaces the alpha in the colour's top byte; it does not multiply it.
void setSource(const Cairo::RefPtr<Cairo::Context>& cr, uint32_t argb, std::optional<double> opacity = std::nullopt) {
  cr->set_source_rgba(((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0, (argb & 0xFF) / 255.0,
                      opacity.value_or(((argb >> 24) & 0xFF) / 255.0));
}
// Only lays the path; the caller fills, clips or strokes it. The four arcs run clockwise from the
// top right corner, and Cairo joins them with the straight sides.
void roundedRect(const Cairo::RefPtr<Cairo::Context>& cr, double w, double h, double r) {
  cr->begin_new_sub_path();
  cr->arc(w - r, r, r, -M_PI / 2, 0);
  cr->arc(w - r, h - r, r, 0, M_PI / 2);
  cr->arc(r, h - r, r, M_PI / 2, M_PI);
  cr->arc(r, r, r, M_PI, 3 * M_PI / 2);
  cr->close_path();
}
}  // namespace

ModernSoundWaveIcon::ModernSoundWaveIcon(double size, bool isPlaying, std::optional<Color> color,
                                         std::optional<Color> activeColor, std::optional<HostAnimation> host)
    : _size(size), _isPlaying(isPlaying), _color(color), _activeColor(activeColor), _host(std::move(host)) {
  set_name("e2e_sound_wave_icon");
  set_size_request(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size)));
  // The icon has its own pulse exactly when there is no host animation. isAnimating() and
  // currentKey() rely on this when they dereference `_pulse` without a check.
  if (!_host) _pulse.emplace(isPlaying);
  _themeChanged = DarkMode::instance().listen([this] { tick(); });
  signal_map().connect([this] { tick(); });
  signal_unmap().connect([this] { updateTicker(); });
}

// The frame ticker runs only while the icon is on screen and may move: while its own pulse animates,
// and all the time under a host animation, which cannot tell when it starts.
void ModernSoundWaveIcon::updateTicker() {
  const bool needed = get_mapped() && (_host || isAnimating());
  // A ticker already running is left alone, because tick() calls this every 16 ms and would
  // otherwise restart it each time.
  if (needed && !_ticker.isActive()) {
    _ticker = engine::Timer::periodic(std::chrono::milliseconds(16), [this] { tick(); });
  } else if (!needed) {
    _ticker.cancel();
  }
}

void ModernSoundWaveIcon::setPlaying(bool playing) {
  _isPlaying = playing;
  if (_pulse) _pulse->setPlaying(playing);
  tick();
}

// After playing stops, the icon still counts as animating while the pulse or the host's animation
// reports that it is running.
bool ModernSoundWaveIcon::isAnimating() const {
  if (_isPlaying) return true;
  return _host ? _host->running && _host->running() : _pulse->running();
}

sound_wave::PaintKey ModernSoundWaveIcon::currentKey() const {
  const bool dark = DarkMode::instance().isDarkMode();
  const bool animating = isAnimating();
  const Color idle = _color.value_or(Color(dark ? 0xFF94A3B8 : 0xFF64748B));
  const Color active = _activeColor.value_or(currentPalette().primary);
  // A host that supplies no progress function counts as standing at 0.
  const double progress = _host ? (_host->progress ? _host->progress() : 0) : _pulse->progress();
  return {(animating ? active : idle).argb, animating, progress};
}

void ModernSoundWaveIcon::tick() {
  // Only a change of colour, mode or progress repaints.
  if (currentKey() != _last) {
    ++_requests;
    queue_draw();
  }
  updateTicker();
}

bool ModernSoundWaveIcon::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  // This is the only place that updates the last key, so tick() keeps asking until the change has
  // really been drawn.
  _last = currentKey();
  const double w = _size, h = _size;
  const auto steps = sound_wave::speakerOutline(w, h);
  cr->move_to(steps[0].x, steps[0].y);
  double px = steps[0].x, py = steps[0].y;
  for (size_t i = 1; i < steps.size(); ++i) {
    const auto& s = steps[i];
    // The curve leaves horizontally and arrives vertically: from (0, 0) to (10, 10) its control
    // points are (5.5, 0) and (10, 5.5).
    if (s.radius > 0) {
      // A clockwise quarter corner from (px, py) to (s.x, s.y).
      cr->curve_to(px + (s.x - px) * 0.55, py, s.x, s.y - (s.y - py) * 0.45, s.x, s.y);
    } else {
      cr->line_to(s.x, s.y);
    }
    px = s.x;
    py = s.y;
  }
  cr->close_path();
  setSource(cr, _last.color);
  cr->fill();
  const sound_wave::Waves waves = sound_wave::waves(w, h, _last.animating, _last.progress);
  cr->set_line_width(waves.strokeWidth);
  cr->set_line_cap(Cairo::LINE_CAP_ROUND);
  const double a0 = waves.startDegrees * M_PI / 180, a1 = (waves.startDegrees + waves.sweepDegrees) * M_PI / 180;
  for (const sound_wave::Wave& wave : {waves.inner, waves.outer}) {
    cr->begin_new_sub_path();
    cr->arc(waves.centerX, waves.centerY, wave.radius, a0, a1);
    setSource(cr, _last.color, wave.opacity);
    cr->stroke();
  }
  return true;
}

ZebraMask::ZebraMask(double width, double height, zebra::Colors colors) : _colors(colors) {
  set_name("masked_sentence_word_zebra");
  set_size_request(static_cast<int>(std::lround(width)), static_cast<int>(std::lround(height)));
}

void ZebraMask::setColors(zebra::Colors colors) {
  if (colors == _colors) return;
  _colors = colors;
  queue_draw();
}

bool ZebraMask::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double w = get_allocated_width(), h = get_allocated_height();
  roundedRect(cr, w, h, zebra::kCornerRadius);
  setSource(cr, _colors.fill);
  // The path is kept after filling, because clip() below needs the same outline to hold the
  // stripes inside the rounded corners.
  cr->fill_preserve();
  cr->save();
  cr->clip();
  setSource(cr, _colors.stripe);
  cr->set_line_width(zebra::kStripeWidth);
  for (const zebra::Line& l : zebra::stripes(w, h)) {
    cr->move_to(l.x0, l.y0);
    cr->line_to(l.x1, l.y1);
  }
  cr->stroke();
  cr->restore();
  // clip() and stroke() have used up the path, so the outline is laid again for the border.
  roundedRect(cr, w, h, zebra::kCornerRadius);
  setSource(cr, _colors.border);
  cr->set_line_width(zebra::kBorderWidth);
  cr->stroke();
  return true;
}

}  // namespace vokra
