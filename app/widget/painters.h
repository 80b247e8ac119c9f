#pragma once
// Two small painted views: the sound-wave icon of every sound button and the striped box that
// hides a word in a sentence. Their geometry is app/services/paint/.

#include <gtkmm/drawingarea.h>

#include <optional>

#include "app/services/paint/sound_wave.h"
#include "app/services/paint/zebra_stripes.h"
#include "app/theme/app_theme.h"
#include "engine/async/runtime.h"
#include "engine/observable.h"

namespace vokra {

// The icon only shows a state; playing and taps belong to the host.
class ModernSoundWaveIcon : public Gtk::DrawingArea {
 public:
  // `hostProgress`: a host's own pulse (0..1) and whether it runs; without it the icon pulses by itself.
  struct HostAnimation {
    std::function<double()> progress;
    std::function<bool()> running;
  };
  ModernSoundWaveIcon(double size, bool isPlaying, std::optional<Color> color = std::nullopt,
                      std::optional<Color> activeColor = std::nullopt, std::optional<HostAnimation> host = std::nullopt);

  void setPlaying(bool playing);
  bool isAnimating() const;
  const sound_wave::PaintKey& lastPaint() const { return _last; }
  // How often the icon itself asked for a repaint.
  int repaintRequests() const { return _requests; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  sound_wave::PaintKey currentKey() const;
  void tick();
  double _size;
  bool _isPlaying;
  std::optional<Color> _color;
  std::optional<Color> _activeColor;
  std::optional<HostAnimation> _host;
  std::optional<sound_wave::Pulse> _pulse;  // only without a host animation
  void updateTicker();
  engine::Timer _ticker;
  engine::Subscription _themeChanged;
  sound_wave::PaintKey _last{0, false, -1};
  int _requests = 0;
};

class ZebraMask : public Gtk::DrawingArea {
 public:
  ZebraMask(double width, double height, zebra::Colors colors);
  void setColors(zebra::Colors colors);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  zebra::Colors _colors;
};

}  // namespace vokra
