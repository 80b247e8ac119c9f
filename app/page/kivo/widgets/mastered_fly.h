#pragma once
// The study page's mastered animation: the question area collapses, the bubble pops, a green chip with
// the word flies along an arc to the 掌握 button (a layer of the app's root overlay that takes no
// input) and the button pulses. Timing runs on a Scheduler; the maths is
// app/state/kivo/models/mastered_fly_geometry.h.

#include <gtkmm/bin.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/overlay.h>
#include <pangomm/context.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/kivo/models/mastered_fly_geometry.h"
#include "app/util/completion.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

// A holder that draws its child scaled about its centre and faded (GTK 3 widgets have no transform).
// The page puts the question area and the 掌握 button in one each.
class ScaleFadeBin : public Gtk::Bin {
 public:
  ScaleFadeBin();
  void setScale(double scale);
  void setFade(double opacity);
  double scale() const { return _scale; }
  double fade() const { return _fade; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double _scale = 1;
  double _fade = 1;
};

// The flying chip and its trail, filling the root overlay.
class FlyTrajectory : public Gtk::DrawingArea {
 public:
  FlyTrajectory(std::string spelling, FlyPoint start, FlyPoint end, Scheduler& scheduler,
                std::function<void()> completed);
  // Flight progress (eased), 0 to 1.
  double progress() const { return _painter.progress; }
  const mastered_fly::TrajectoryPainter& painter() const { return _painter; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  std::string _spelling;
  mastered_fly::TrajectoryPainter _painter;
  mastered_fly::TimedAnimation _run;
};

// Draws the trail of `painter` (the glow as widening strokes of falling alpha, then the shaded core
// and the head dots).
void paintTrajectory(const Cairo::RefPtr<Cairo::Context>& cr, const mastered_fly::TrajectoryPainter& painter);
// Draws the chip of `spelling` at `pose`: the word on one line, cut with an ellipsis to fit the
// chip's 170 px box.
void paintFlyChip(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Context>& pango,
                  const std::string& spelling, const mastered_fly::ChipPose& pose);
// One frame of the flight: the trail, then the chip where the painter's progress puts it.
void paintFlyFrame(const Cairo::RefPtr<Cairo::Context>& cr, const Glib::RefPtr<Pango::Context>& pango,
                   const std::string& spelling, const mastered_fly::TrajectoryPainter& painter);

class MasteredFlyAnimation {
 public:
  // Starts the flight of `spelling` from the centre of `start` to the centre of `end` in `root` and
  // returns at once. Unlaid widgets give the fallback points. The layer removes itself when it lands,
  // then `completed` runs. Errors are logged and swallowed; `completed` is then never called.
  static void play(Gtk::Overlay* root, std::function<void()> completed, const std::string& spelling,
                   Gtk::Widget* start, Gtk::Widget* end, Scheduler& scheduler = Scheduler::mainLoop());
  // The layer's widget name while a flight is on screen.
  static constexpr const char* kLayerName = "e2e_mastered_fly_layer";
};

// What the page gives its animations.
struct MasteredFlyHost {
  Scheduler* scheduler = nullptr;  // the main loop when null
  std::optional<engine::Lifetime::Token> mounted;  // the page's token; absent: always there
  std::function<ScaleFadeBin*()> questionArea;    // start of the flight; collapses
  std::function<ScaleFadeBin*()> masteredButton;  // end of the flight; pulses
  // StudyBo::playMasteredBubbleSound when empty.
  std::function<void()> playBubbleSound;
  // DialogHost::current() when empty.
  std::function<Gtk::Overlay*()> rootOverlay;
};

// The page's two animations (question collapse, 掌握 pulse) and the mastered fly that uses them.
class MasteredFlyAnimations {
 public:
  explicit MasteredFlyAnimations(MasteredFlyHost host);
  ~MasteredFlyAnimations();

  // Completes when the flight has landed or after at most 500 ms of waiting for it; does nothing for
  // an empty spelling or a page that is gone.
  Task<void> playMasteredFlyAnimation(std::string spelling);

  const mastered_fly::TimedAnimation& questionCollapse() const { return _collapse; }
  const mastered_fly::TimedAnimation& masteredPulse() const { return _pulse; }

 private:
  Scheduler& scheduler() const;
  bool mounted() const { return !_host.mounted || _host.mounted->alive(); }
  MasteredFlyHost _host;
  mastered_fly::TimedAnimation _collapse;
  mastered_fly::TimedAnimation _pulse;
  std::vector<Completion<bool>> _collapseWaits;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
