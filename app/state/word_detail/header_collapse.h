#pragma once
// When the word detail header folds and unfolds as the tab views scroll. The views report each scroll
// step (how far, where they now are, whether a hand moves them), each pull beyond the top and the end
// of a scroll; the model decides. Scroll-driven changes wait out a cool-down after any change so that
// the header's own resize, which moves the views, cannot flip it back; a tap on the handle never waits.

#include <chrono>
#include <optional>

#include "app/util/date_time.h"

namespace vokra {

class HeaderCollapse {
 public:
  static constexpr std::chrono::milliseconds kCoolDown{450};
  static constexpr double kCollapseOffset = 10;  // scrolled further than this, moving up folds
  static constexpr double kTopOffset = 5;        // at most this far from the top counts as the top
  static constexpr double kPullToExpand = 90;

  enum class Axis { vertical, horizontal };
  struct ScrollUpdate {
    double delta;   // > 0 moves the content up
    double offset;  // distance from the top after the step
    bool fromDrag;  // moved by the learner, not by momentum or the program
    Axis axis = Axis::vertical;
  };

  bool expanded() const { return _expanded; }
  double pullDownDistance() const { return _pullDown; }
  const std::optional<DateTime>& lastToggleTime() const { return _lastToggle; }

  // Each returns whether the header changed between expanded and collapsed.
  bool onScrollUpdate(const ScrollUpdate& update, DateTime now);
  // `overscroll` < 0 pulls beyond the top.
  bool onOverscroll(double overscroll, bool fromDrag, DateTime now, Axis axis = Axis::vertical);
  void onScrollEnd(DateTime now, Axis axis = Axis::vertical);
  // The handle: flips whatever the cool-down.
  void toggle(DateTime now) { change(!_expanded, now); }
  // Folding for the AI tab, unfolding after a re-read; nothing when already so.
  bool set(bool expanded, DateTime now);

 private:
  bool ignores(Axis axis, DateTime now) const;
  void change(bool expanded, DateTime now);
  bool pull(double distance, DateTime now);

  bool _expanded = true;
  double _pullDown = 0;
  std::optional<DateTime> _lastToggle;
};

}  // namespace vokra
