#pragma once
// The card over the list while the speech recogniser loads the model of a new language: a light
// veil (black at 12 %) and, in its middle, a white card (95 % opaque, radius 16) with a 48 px icon
// and "加载中...", pulsing between scale 1.0 and 1.2 with an ease-in-out curve, one second each way.

#include "app/widget/frame_loop_area.h"

namespace vokra {

// Not running (while a menu or dialog is open), the pulse stands still.
class ModelLoadingCard : public FrameLoopArea {
 public:
  static constexpr const char* kText = "加载中...";
  static constexpr double kMaxScale = 1.2;

  ModelLoadingCard();

  // The card's scale in the last drawn frame, 1.0 to kMaxScale.
  double scale() const { return _scale; }
  // The pulse at `phase`: 0 at rest, 1 at full size, back at 2; eased both ways.
  static double scaleAt(double phase);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void onFrame(gint64 frameTimeUs) override;
  void onLoopStart() override { _lastFrame = 0; }

 private:
  double _scale = 1.0;
  double _phase = 0;
  gint64 _lastFrame = 0;
};

}  // namespace vokra
