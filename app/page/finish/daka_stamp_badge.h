#pragma once
// The check-in seal stamped onto the finish page's header: it drops in large and tilted, lands with a
// thud (the stamp sound), bounces and sends out one fading ring, then stays at scale 1, tilted −10°.

#include <gtkmm/drawingarea.h>

#include <chrono>
#include <functional>
#include <utility>

#include "app/page/finish/finish_page_widgets.h"
#include "app/util/scheduler.h"

namespace vokra {

// One frame of the 620 ms timeline, for a controller value 0..1.
struct DakaStampFrame {
  double scale = 1.0;
  double rotation = 0.0;  // radians, negative is counter-clockwise
  double opacity = 1.0;
  bool ring = false;
  double ringScale = 0.0;
  double ringAlpha = 0.0;
};

class DakaStampTimeline {
 public:
  static constexpr std::chrono::milliseconds kDuration{620};
  static constexpr double kHitValue = 0.52;

  static DakaStampFrame frameAt(double value);

  explicit DakaStampTimeline(std::function<void()> onHit) : _onHit(std::move(onHit)) {}
  // Every tick: the first value at or past the landing fires the hit once, whatever frames were skipped.
  DakaStampFrame tick(double value);
  bool hitTriggered() const { return _hitTriggered; }

 private:
  std::function<void()> _onHit;
  bool _hitTriggered = false;
};

class DakaStampBadge : public Gtk::DrawingArea {
 public:
  // `onHit` is the thud (haptic where there is one, then the stamp sound); its failures are swallowed.
  DakaStampBadge(const DakaStampLook& look, std::function<void()> onHit, Scheduler& scheduler = Scheduler::mainLoop());
  ~DakaStampBadge() override;

  bool started() const { return _started; }
  const DakaStampFrame& frame() const { return _frame; }
  // The controller value the widget shows; follows the scheduler's clock so a late frame jumps.
  double value() const;
  // Runs one frame at the scheduler's current time (the frame clock calls the same).
  void onFrame();

  // Paints the stamp at a frame, centred at (cx, cy).
  static void paint(const Cairo::RefPtr<Cairo::Context>& cr, const DakaStampLook& look, const DakaStampFrame& f,
                    double cx, double cy);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  void start();

  DakaStampLook _look;
  Scheduler& _scheduler;
  DakaStampTimeline _timeline;
  ScheduledCall _startCall;
  bool _started = false;
  bool _done = false;
  std::chrono::steady_clock::time_point _startedAt;
  guint _tickId = 0;
  DakaStampFrame _frame;
};

// The texts of the stamp's second and third lines: "已打卡"/"VERIFIED", or "已加量"/"SUPER HERO".
std::pair<const char*, const char*> dakaStampTexts(bool isExtra);

// Installs the stamp as the finish page's seal. Its thud is the stamp sound through the app's effect
// players unless `thud` is given.
void installDakaStamp(std::function<void()> thud = {});

}  // namespace vokra
