#pragma once
// The speaker-with-two-waves icon of every sound button: the outline of the speaker, the two wave
// arcs and how they pulse, and the icon's own pulse while no host drives it. The Cairo drawing is
// app/widget/sound_wave_icon.

#include <chrono>
#include <optional>
#include <vector>

namespace vokra::sound_wave {

// One element of the speaker outline: a line to (x, y), or a clockwise corner arc of `radius` that
// ends at (x, y).
struct PathStep {
  double x;
  double y;
  double radius = 0;  // 0: a line
};
// The closed speaker outline for a drawing of w × h; the first step is the start point.
std::vector<PathStep> speakerOutline(double w, double h);

struct Wave {
  double radius;
  double opacity;  // replaces the colour's own
};
struct Waves {
  double centerX;
  double centerY;
  double startDegrees = -38;
  double sweepDegrees = 76;
  double strokeWidth;
  Wave inner;
  Wave outer;
};
// At rest (not animating) or at pulse progress t in 0..1; the outer wave trails by a quarter period.
Waves waves(double w, double h, bool animating, double progress);

inline constexpr std::chrono::milliseconds kPeriod{700};

// The icon's own pulse, used when the host gives no animation: it repeats while playing and rests at
// progress 0 otherwise.
class Pulse {
 public:
  using Clock = std::chrono::steady_clock;
  explicit Pulse(bool playing, std::chrono::milliseconds period = kPeriod, Clock::time_point now = Clock::now());

  // A rebuild with the host's new flag: on → repeat from 0; off → stop and reset.
  void setPlaying(bool playing, Clock::time_point now = Clock::now());
  bool running() const { return _startedAt.has_value(); }
  double progress(Clock::time_point now = Clock::now()) const;

 private:
  std::chrono::milliseconds _period;
  bool _playing = false;
  std::optional<Clock::time_point> _startedAt;
};

// The painter's inputs; a repaint is needed only when one of them differs.
struct PaintKey {
  unsigned color;
  bool animating;
  double progress;
  bool operator==(const PaintKey&) const = default;
};

}  // namespace vokra::sound_wave
