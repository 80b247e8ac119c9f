#pragma once
// The farm's scene ("我的小天地"): a seed planted with a tap grows on a clock where one second of
// `AppClock` time is a million simulated seconds, until the stop day; the label tells the simulated
// age and height. The scene is seen through a pan-and-zoom view whose matrix lives here: it keeps the
// canvas bottom (the ground) on the scene's bottom and zooms out by itself as the tree outgrows the
// view, unless the learner moved the view within the last three seconds. Nothing is kept: a new
// scene starts unplanted with stop day 3000. Toolkit-free; the view redraws on `listen` and on the
// view controller's changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/state/farm/tree_growth_scene.h"
#include "app/util/date_time.h"
#include "app/util/scheduler.h"
#include "app/util/view_matrix.h"
#include "engine/observable.h"

namespace vokra {

class Logger;

class PlantGrowthSceneState {
 public:
  static constexpr int kDefaultStopDay = 3000;
  static constexpr int kMaxStopDay = 3650;
  static constexpr const char* kInvalidNumber = "请输入有效的数字";
  // The viewer's settings.
  static constexpr double kMinScale = 0.001;
  static constexpr double kMaxScale = 2.6;
  static constexpr double kCanvasFactor = 100;  // the canvas is this many scene areas on each axis

  using Clock = std::function<DateTime()>;

  // `userId`: the logged-in user's id, none when nobody is logged in. `now` is AppClock's, or a test's.
  // The growth clock starts at once.
  PlantGrowthSceneState(Scheduler& scheduler, Logger& logger, std::optional<std::string> userId, Clock now = {});
  ~PlantGrowthSceneState();
  PlantGrowthSceneState(const PlantGrowthSceneState&) = delete;
  PlantGrowthSceneState& operator=(const PlantGrowthSceneState&) = delete;

  bool isGrowing() const { return _isGrowing; }
  int branchSeed() const { return _branchSeed; }
  int stopDay() const { return _stopDay; }
  double growthProgress() const { return _growthProgress; }
  double elapsedDays() const { return _elapsedDays; }
  const std::optional<std::string>& stopDayError() const { return _stopDayError; }
  // The stop-day field's content.
  const std::string& dayText() const { return _dayText; }
  // "生长时间：第…天…小时 · 当前高度：….…米" of what the painter is given.
  std::string label() const;
  TreeGrowthInputs painterInputs(bool isDark) const;

  engine::Observable<ViewMatrix>& viewController() { return _viewController; }
  const ViewMatrix& viewMatrix() const { return _viewController.get(); }
  const ViewMatrix& baseViewMatrix() const { return _baseViewMatrix; }
  double viewportWidth() const { return _viewportWidth; }
  double viewportHeight() const { return _viewportHeight; }
  double canvasWidth() const { return _canvasWidth; }
  double canvasHeight() const { return _canvasHeight; }
  bool layoutReady() const { return _layoutReady; }
  bool userInteracting() const { return _userInteracting; }
  // The viewer's scale bounds and boundary for the current layout.
  PanZoomLimits viewerLimits() const;

  // From the view: every edit of the stop-day field.
  void dayTextEdited(std::string text);
  // A tap on the scene plants an unplanted seed.
  void tapped();
  // A double tap shows the canvas's bottom centre at scale 1 again.
  void doubleTapped();
  // The scene area's size, on every layout.
  void layout(double width, double height);
  // A pan or zoom of the viewer starts or ends.
  void interactionStarted();
  void interactionEnded();

  void applyStopDay();
  // The growth curve over simulated days, 0..1.
  static double progressForDays(double days);

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  friend struct PlantGrowthSceneProbe;
  static int _computeBranchSeed(const std::optional<std::string>& userId);
  void _ensureGrowthTimer();
  void _startGrowthFromSeed(bool restartOnly = false);
  void _handleTick();
  std::string _formatElapsedTime(double progress) const;
  static ViewMatrix _computeBaseViewMatrix(double viewportWidth, double viewportHeight, double canvasWidth,
                                           double canvasHeight);
  static bool _matricesTranslationClose(const ViewMatrix& a, const ViewMatrix& b);
  void _applyViewMatrix(const ViewMatrix& matrix);
  void _handleViewMatrixChange();
  void _autoAdjustZoomForTree();
  double _estimateTreeHeightMeters(double progress) const;

  std::int64_t nowMicros() const;
  void publish() { _changed.emit(); }

  Scheduler& _scheduler;
  Logger& _logger;
  Clock _now;
  ScheduledCall _growthTimer;
  bool _timerRunning = false;
  bool _isGrowing = false;
  int _branchSeed;
  std::string _dayText;
  int _stopDay = kDefaultStopDay;
  double _growthProgress = 0;
  double _elapsedDays = 0;
  std::optional<std::int64_t> _lastTickAt;  // µs since the epoch on AppClock
  std::optional<std::string> _stopDayError;
  engine::Observable<ViewMatrix> _viewController;
  engine::Subscription _viewListener;
  ViewMatrix _baseViewMatrix = ViewMatrix::identity();
  std::optional<std::pair<double, double>> _lastLayoutSize;
  bool _layoutReady = false;
  bool _userInteracting = false;
  bool _applyingViewMatrix = false;
  std::optional<std::int64_t> _lastInteractionAt;
  double _viewportHeight = 0, _viewportWidth = 0, _canvasHeight = 0, _canvasWidth = 0;
  engine::Signal<> _changed;
};

}  // namespace vokra
