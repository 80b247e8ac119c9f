/*
 * Simulates a plant growing in fast motion and keeps the view on it. A one-second timer turns
 * elapsed clock time into simulated days, derives progress and height from them, publishes the
 * change and may then zoom out to fit the tree. Days, progress and the time of the last tick are
 * reset together whenever growth restarts. View corrections and automatic zoom wait until layout
 * has supplied the viewport and canvas sizes, and a flag separates the class's own view changes
 * from those made by gestures.
 */
#include "app/state/farm/plant_growth_scene_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "app/util/app_clock.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

namespace {

constexpr std::int64_t kFarmMicrosPerSecond = 1'000'000;
// One real second is a million simulated seconds.
constexpr double kFarmSimulatedSecondsPerSecond = 1'000'000;
// Together with the speed above, one real second is 1,000,000 / 86,400, or about 11.57 simulated
// days.
constexpr double kFarmSecondsPerDay = 86'400;
// Interactions this recent keep the automatic zoom away.
constexpr std::int64_t kFarmInteractionQuietMicros = 3 * kFarmMicrosPerSecond;

int farmHexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An integer as the app's number fields read it: an optional sign, then decimal digits or "0x" and
// hexadecimal ones. A leading 0 is not octal.
std::optional<std::int64_t> parseStopDayInteger(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  // A bare "0x" is too short for this branch and goes on to the decimal parser.
  if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    body.remove_prefix(2);
    // More than sixteen digits would overflow the 64-bit value; leading zeros count towards the
    // limit.
    if (body.size() > 16) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : body) {
      const int d = farmHexDigit(c);
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<std::uint64_t>(d);
    }
    // Sixteen hexadecimal digits are a 64-bit pattern; the sign negates it.
    const auto bits = static_cast<std::int64_t>(v);
    // Negated as unsigned, where wrapping is defined; negating the lowest signed value would not
    // be.
    return negative ? static_cast<std::int64_t>(0 - v) : bits;
  }
  // A second sign, as in "+-5", is refused here. The parser below gets the full text, so that it
  // sees the first sign.
  if (body.empty() || body.front() == '+' || body.front() == '-') return std::nullopt;
  return text::parseInteger(text);
}

// A determinant close to zero means the matrix cannot be inverted reliably, even if all its
// entries are finite.
bool farmMatrixUsable(const ViewMatrix& m) {
  const double det = m.determinant();
  return m.isFinite() && std::isfinite(det) && std::abs(det) > 1e-10;
}

}  // namespace

PlantGrowthSceneState::PlantGrowthSceneState(Scheduler& scheduler, Logger& logger, std::optional<std::string> userId,
                                             Clock now)
    : _scheduler(scheduler),
      _logger(logger),
      _now(now ? std::move(now) : Clock(&AppClock::now)),
      _branchSeed(_computeBranchSeed(userId)),
      _dayText(std::to_string(kDefaultStopDay)),
      _viewController(ViewMatrix::identity()) {
  // The timer runs from construction on, but its ticks do nothing until a tap sets _isGrowing.
  _ensureGrowthTimer();
  _lastTickAt = nowMicros();
  _viewListener = _viewController.listen([this](const ViewMatrix&) { _handleViewMatrixChange(); });
}

// Both callbacks capture this, so they are detached before the members go away.
PlantGrowthSceneState::~PlantGrowthSceneState() {
  _growthTimer.cancel();
  _viewListener.reset();
}

std::int64_t PlantGrowthSceneState::nowMicros() const { return _now().microsecondsSinceEpoch(); }

// The same user id gives the same seed each time, and a missing one counts as "guest". For "a" the
// result is 17 * 31 + 97 = 624. Zero is replaced by 1, so the seed is always positive.
int PlantGrowthSceneState::_computeBranchSeed(const std::optional<std::string>& userId) {
  // 64-bit unsigned steps: h·31 + c stays far below 2^64 for a 31-bit h, and the mask keeps 31 bits.
  std::uint64_t h = 17;
  for (char16_t c : text::toUtf16(userId ? *userId : std::string("guest")))
    h = (h * 31 + static_cast<std::uint64_t>(c)) & 0x7fffffffu;
  return h == 0 ? 1 : static_cast<int>(h);
}

void PlantGrowthSceneState::_ensureGrowthTimer() {
  // The flag keeps a single chain of one-shot calls alive. A second chain would double the ticks.
  if (_timerRunning) return;
  _timerRunning = true;
  _growthTimer = _scheduler.callAfter(std::chrono::seconds(1), [this] {
    // Re-armed before the tick, so that no tick can stop the clock.
    _timerRunning = false;
    _ensureGrowthTimer();
    _handleTick();
  });
}

// With restartOnly the growing flag is left alone and only the counters return to zero.
void PlantGrowthSceneState::_startGrowthFromSeed(bool restartOnly) {
  if (!restartOnly) _isGrowing = true;
  _growthProgress = 0;
  _elapsedDays = 0;
  // Without this, time spent idle before the tap would count as growth: ten seconds would add
  // about 116 days at the first tick.
  _lastTickAt = nowMicros();
  publish();
  _ensureGrowthTimer();
}

// Progress rises until day 45, where a reaches 1 and the result is about 0.86. After that the sine
// makes it swing between 0.8^0.7, also about 0.86, and 1, so callers can't rely on it only rising.
double PlantGrowthSceneState::progressForDays(double d) {
  const double a = std::clamp(d / 45, 0.0, 1.0);
  const double b = std::clamp(a + 0.2 * std::sin(0.1 * d), 0.0, 1.0);
  return b == 1 ? 1.0 : std::pow(b, 0.7);
}

void PlantGrowthSceneState::_handleTick() {
  if (!_isGrowing) return;
  // A stop day of 0 means no limit.
  if (_stopDay > 0 && _elapsedDays >= _stopDay) {
    // Stopped: the picture and the label stay as they are.
    _elapsedDays = _stopDay;
    _lastTickAt = nowMicros();
    return;
  }
  const std::int64_t now = nowMicros();
  if (!_lastTickAt) _lastTickAt = now;
  const double seconds = static_cast<double>(now - *_lastTickAt) / kFarmMicrosPerSecond;
  _lastTickAt = now;
  if (!(seconds > 0)) return;  // a clock set back leaves the days as they are
  // Uses the measured time, not an assumed second, so a late tick catches up: 2 s add about 23.1
  // days.
  _elapsedDays += seconds / kFarmSecondsPerDay * kFarmSimulatedSecondsPerSecond;
  const double progress = progressForDays(_elapsedDays);
  if (_stopDay > 0 && _elapsedDays >= _stopDay) _elapsedDays = _stopDay;
  _growthProgress = std::clamp(progress, 0.0, 1.0);
  publish();
  _autoAdjustZoomForTree();
}

// Below a progress of 0.35 there is no tree height yet. Above it, height follows the days, not the
// progress: day 20 gives 0.5 + 2.0 = 2.5 metres.
double PlantGrowthSceneState::_estimateTreeHeightMeters(double progress) const {
  return progress >= 0.35 && _elapsedDays > 0 ? 0.5 + 0.1 * _elapsedDays : 0.0;
}

std::string PlantGrowthSceneState::_formatElapsedTime(double progress) const {
  // Whole hours are split into days and a remainder: 11.574 days are 277 hours, shown as day 11,
  // hour 13.
  const auto hours = static_cast<std::int64_t>(std::floor(24 * _elapsedDays));
  const std::int64_t hourOfDay = ((hours % 24) + 24) % 24;
  const std::int64_t days = (hours - hourOfDay) / 24;
  char height[64];
  std::snprintf(height, sizeof height, "%.2f", _estimateTreeHeightMeters(progress));
  return "生长时间：第" + std::to_string(days) + "天" + std::to_string(hourOfDay) + "小时 · 当前高度：" + height + "米";
}

TreeGrowthInputs PlantGrowthSceneState::painterInputs(bool isDark) const {
  const double progress = _isGrowing ? _growthProgress : 0.0;
  return {progress, isDark, _isGrowing, _branchSeed, _estimateTreeHeightMeters(progress), _elapsedDays};
}

// Goes through painterInputs so that the label uses the same progress as the picture, which is 0
// before growth starts. The dark flag has no effect on the text.
std::string PlantGrowthSceneState::label() const { return _formatElapsedTime(painterInputs(false).growthProgress); }

void PlantGrowthSceneState::dayTextEdited(std::string text) {
  if (text == _dayText) return;
  _dayText = std::move(text);
}

void PlantGrowthSceneState::applyStopDay() {
  const auto parsed = parseStopDayInteger(text::trim(_dayText));
  // Unreadable input only sets the error; the previous stop day and the running growth stay
  // untouched.
  if (!parsed) {
    _stopDayError = kInvalidNumber;
    publish();
    return;
  }
  // Clamped while still 64 bits wide, so a huge number can't wrap when narrowed to int. "-5"
  // becomes 0, which lifts the limit, and the field then shows "0".
  const int value = static_cast<int>(std::clamp<std::int64_t>(*parsed, 0, kMaxStopDay));
  _stopDay = value;
  _stopDayError.reset();
  if (const std::string decimal = std::to_string(value); _dayText != decimal) _dayText = decimal;
  _elapsedDays = 0;
  _growthProgress = 0;
  _lastTickAt = nowMicros();
  publish();
  if (_isGrowing) _startGrowthFromSeed(true);
}

void PlantGrowthSceneState::tapped() {
  if (!_isGrowing) _startGrowthFromSeed();
}

void PlantGrowthSceneState::doubleTapped() {
  _userInteracting = false;
  _applyViewMatrix(_baseViewMatrix);
}

void PlantGrowthSceneState::interactionStarted() {
  _userInteracting = true;
  _lastInteractionAt = nowMicros();
}

void PlantGrowthSceneState::interactionEnded() {
  _userInteracting = false;
  // Stamped again at the end, so the quiet period before automatic zoom counts from the moment the
  // gesture stops.
  _lastInteractionAt = nowMicros();
}

PanZoomLimits PlantGrowthSceneState::viewerLimits() const {
  PanZoomLimits limits;
  limits.minScale = kMinScale;
  limits.maxScale = kMaxScale;
  limits.boundaryMargin = 0.25 * std::max(_canvasWidth, _canvasHeight);
  limits.viewportWidth = _viewportWidth;
  limits.viewportHeight = _viewportHeight;
  limits.childWidth = _canvasWidth;
  limits.childHeight = _canvasHeight;
  return limits;
}

// Centres the canvas horizontally and puts its bottom edge on the viewport's. A width of 400 with
// a canvas of 1000 gives x = -300. An axis with a non-finite size gets 0.
ViewMatrix PlantGrowthSceneState::_computeBaseViewMatrix(double vw, double vh, double cw, double ch) {
  const auto component = [](double a, double b, double value) {
    return std::isfinite(a) && std::isfinite(b) ? value : 0.0;
  };
  return ViewMatrix::translation(component(vw, cw, vw / 2 - cw / 2), component(vh, ch, vh - ch));
}

// Compares only the x and y translation, to half a pixel; scale is ignored.
bool PlantGrowthSceneState::_matricesTranslationClose(const ViewMatrix& a, const ViewMatrix& b) {
  return std::abs(a.m[12] - b.m[12]) <= 0.5 && std::abs(a.m[13] - b.m[13]) <= 0.5;
}

void PlantGrowthSceneState::layout(double width, double height) {
  _viewportWidth = width;
  _viewportHeight = height;
  _canvasWidth = kCanvasFactor * width;
  _canvasHeight = (width == 0 ? 1.0 : height / width) * _canvasWidth;
  const ViewMatrix base = _computeBaseViewMatrix(_viewportWidth, _viewportHeight, _canvasWidth, _canvasHeight);
  const std::pair<double, double> size{width, height};
  const bool newSize = !_layoutReady || _lastLayoutSize != size;
  // A new size always resets the view, even during a gesture. At an unchanged size the user's pan
  // and zoom are kept.
  if (!newSize && (_userInteracting || _matricesTranslationClose(_baseViewMatrix, base))) return;
  if (newSize) {
    _layoutReady = true;
    _lastLayoutSize = size;
  }
  try {
    _baseViewMatrix = base;
    _applyViewMatrix(_baseViewMatrix);
  } catch (...) {
    _baseViewMatrix = ViewMatrix::identity();
    _applyViewMatrix(_baseViewMatrix);
  }
}

void PlantGrowthSceneState::_applyViewMatrix(const ViewMatrix& matrix) {
  // Makes _handleViewMatrixChange ignore the change set below. The catch-all makes sure the flag
  // is cleared again; if it stayed set, gestures would no longer be pinned to the ground.
  _applyingViewMatrix = true;
  try {
    const double det = matrix.determinant();
    const bool finite = matrix.isFinite();
    if (finite && std::abs(det) > 1e-10) {
      _viewController.set(matrix);
    } else {
      _logger.w("尝试应用无效或不可逆的矩阵: determinant=" + formatLogNumber(det) +
                ", finite=" + (finite ? "true" : "false"));
      // A rejected matrix leaves the current view in place, unless that one is unusable too.
      if (!farmMatrixUsable(_viewController.get())) _viewController.set(ViewMatrix::identity());
    }
  } catch (const std::exception& e) {
    _logger.w(std::string("应用矩阵时出错: ") + e.what());
  } catch (...) {
    _logger.w("应用矩阵时出错: unknown error");
  }
  _applyingViewMatrix = false;
}

void PlantGrowthSceneState::_handleViewMatrixChange() {
  if (!_layoutReady || _applyingViewMatrix || !(_viewportHeight > 0) || !(_canvasHeight > 0)) return;
  const ViewMatrix current = _viewController.get();
  const double det = current.determinant();
  if (!std::isfinite(det) || std::abs(det) < 1e-10) return;
  const double s = current.maxScaleOnAxis();
  if (!std::isfinite(s)) return;
  // Keeps the canvas bottom on the viewport bottom at any zoom: height 800, canvas 2000 and scale
  // 0.5 give -200.
  const double wantedY = _viewportHeight - s * _canvasHeight;
  if (!std::isfinite(wantedY)) return;
  // The tolerance also ends the recursion: a notification caused by the set below finds ty already
  // in place.
  if (std::abs(current.ty() - wantedY) > 0.5) {
    ViewMatrix pinned = current;
    pinned.m[13] = wantedY;
    _viewController.set(pinned);
  }
}

void PlantGrowthSceneState::_autoAdjustZoomForTree() {
  if (_userInteracting || !_layoutReady) return;
  if (_lastInteractionAt && nowMicros() - *_lastInteractionAt < kFarmInteractionQuietMicros) return;
  const double h = _estimateTreeHeightMeters(_growthProgress);
  if (!(h > 0) || !(_viewportHeight > 0) || !(_canvasHeight > 0)) return;
  // The canvas width stands for 1000 metres.
  const double perMetre = _canvasWidth > 0 ? _canvasWidth / 1000 : 1.0;
  const double tree = h * perMetre;
  // 5 metres of ground band under the tree, half its height again above it.
  const double needed = 5 * perMetre + 1.5 * tree + 0.25 * _viewportHeight;
  double g = needed > 0 ? _viewportHeight / needed : 1.0;
  // Limits the tree to 60% of the viewport height. For a viewport height of 800, one pixel per
  // metre and a tree of 1000 metres, needed is 1705 and g about 0.469, already under the limit of
  // 0.48.
  if (tree > 0) g = std::min(g, 0.6 * _viewportHeight / tree);
  if (!std::isfinite(g)) g = 1;
  if (!(g < _viewController.get().maxScaleOnAxis())) return;  // only ever zooms out
  // Below the minimum scale the view is left as it is, not set to the minimum.
  if (g < kMinScale) return;
  // The same anchoring as the base view, centred with the bottom edges together, now for the
  // scaled canvas.
  double x = _viewportWidth / 2 - _canvasWidth * g / 2;
  double y = _viewportHeight - _canvasHeight * g;
  if (!std::isfinite(x)) x = 0;
  if (!std::isfinite(y)) y = 0;
  _applyViewMatrix(ViewMatrix::translation(x, y).scaled(g));
}

}  // namespace vokra
