/*
 * Turns the locally stored words into a 3D cloud that can be turned, zoomed and tapped, and
 * follows a server reconstruction job. An admin check starts the word load and a quiet status read
 * side by side; the load projects the embeddings on a worker, then swaps in new points and a new
 * sky. A tap is matched against the screen positions that the last planned frame wrote into the
 * points, and the chosen word's meanings are read after that. Coroutines look again at _shown or
 * at the current selection after an await, so late answers are dropped. A job that polling sees
 * completed leads back into the load.
 */
#include "app/state/admin/word_starfield/word_starfield_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/api/api.h"
#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/services/embedding/pca_projection_service.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/state/admin/admin_gate.h"
#include "app/state/frame/page_navigator.h"
#include "app/util/errors.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr double kCubeSide = 400;
constexpr double kTapRadius = 24;

// The engine sits behind a shared_ptr because std::function may be copied: copies then draw from
// one running sequence instead of each replaying the same numbers.
std::function<double()> unseededUniform() {
  auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
  return [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
}

}  // namespace

std::vector<StarfieldPoint> normaliseStarfield(const std::vector<ProjectedWord>& words) {
  std::vector<StarfieldPoint> out;
  if (words.empty()) return out;
  // Both corners start at the first word, not at zero, which would stretch the box to the origin
  // for a cloud that lies wholly to one side of it.
  std::array<double, 3> lo = words.front().position, hi = words.front().position;
  for (const auto& w : words)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], w.position[k]);
      hi[k] = std::max(hi[k], w.position[k]);
    }
  double span = 0;
  std::array<double, 3> centre{};
  for (int k = 0; k < 3; ++k) {
    centre[k] = (lo[k] + hi[k]) / 2;
    span = std::max(span, hi[k] - lo[k]);
  }
  // All words in one spot give a span of 0; dividing by 1 instead puts them at the centre and
  // avoids NaN coordinates.
  if (span == 0) span = 1;
  out.reserve(words.size());
  for (const auto& w : words) {
    StarfieldPoint p;
    p.wordId = w.wordId;
    p.spell = w.spell;
    p.popularity = w.popularity;
    // One span serves all three axes. With x from 2 to 6 and y from 0 to 1 the span is 4, so x = 6
    // becomes (6 - 4) / 4 * 400 = 200 and y = 1 becomes (1 - 0.5) / 4 * 400 = 50.
    p.x = (w.position[0] - centre[0]) / span * kCubeSide;
    p.y = (w.position[1] - centre[1]) / span * kCubeSide;
    p.z = (w.position[2] - centre[2]) / span * kCubeSide;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<BackgroundStar> makeBackgroundStars(const std::function<double()>& uniform, std::size_t count) {
  std::vector<BackgroundStar> stars;
  stars.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Each declarator is evaluated in turn, so a repeatable source gives the same sky: four draws
    // per star, in this order.
    const double u1 = uniform(), u2 = uniform(), u3 = uniform(), u4 = uniform();
    const double r = 250 + 200 * u1;
    const double phi = 2 * std::numbers::pi * u2;
    // Makes cos(theta) uniform in [-1, 1), which spreads directions evenly; a uniform theta would
    // crowd the stars at the poles. A draw of 0.5 gives a quarter turn, the equator.
    const double theta = std::acos(2 * u3 - 1);
    BackgroundStar s;
    s.size = 0.8 + 1.5 * u4;
    s.x = r * std::sin(theta) * std::cos(phi);
    s.y = r * std::sin(theta) * std::sin(phi);
    s.z = r * std::cos(theta);
    stars.push_back(s);
  }
  return stars;
}

std::optional<std::size_t> hitStarfieldPoint(const std::vector<StarfieldPoint>& points, double x, double y) {
  std::optional<std::size_t> best;
  // Starting at the tap radius lets one strict comparison do both jobs: it rejects points at 24 or
  // more, and keeps the first of two equally near ones.
  double bestDistance = kTapRadius;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const double d = std::hypot(points[i].screenX - x, points[i].screenY - y);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

std::vector<std::size_t> nearestStarfieldPoints(const std::vector<StarfieldPoint>& points, std::size_t of,
                                                std::size_t count) {
  std::vector<std::pair<double, std::size_t>> others;
  // An index out of range yields an empty list, and must do so before the reference below is
  // taken.
  if (of >= points.size()) return {};
  others.reserve(points.size());
  const auto& p = points[of];
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (i == of) continue;
    const double dx = points[i].x - p.x, dy = points[i].y - p.y, dz = points[i].z - p.z;
    // Squared distances sort the same way as real ones and need no root. The index is the pair's
    // second key, so equal distances put the lower index first.
    others.emplace_back(dx * dx + dy * dy + dz * dz, i);
  }
  const std::size_t k = std::min(count, others.size());
  // Only the first k places are put in order. k is capped by the number of other points, so a
  // cloud of two gives one neighbour.
  std::partial_sort(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(k), others.end());
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < k; ++i) out.push_back(others[i].second);
  return out;
}

std::string unreconstructedPercentText(double fraction) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", fraction * 100);
  return buf;
}

// Only these two callbacks get a default here. isAdmin and closePage are tested before use, while
// the others are called unchecked and must be supplied.
WordStarfieldState::WordStarfieldState(Deps deps, Scheduler& scheduler) : _d(std::move(deps)), _scheduler(scheduler) {
  if (!_d.newRandomSource) _d.newRandomSource = &unseededUniform;
  if (!_d.pollWait) _d.pollWait = &waitOnMainLoop;
}

// Can run while a poll is waiting, because followStatus() holds only a weak reference during that
// wait; cancelling tells the poll to end.
WordStarfieldState::~WordStarfieldState() { stopStatusPolling(); }

// A missing isAdmin callback counts as not being an admin. The detached loads take
// shared_from_this(), so a shared_ptr must already own the object.
void WordStarfieldState::checkAdminPermission() {
  if (_d.isAdmin && _d.isAdmin()) {
    _hasPermission = true;
    changed();
    engine::detachKeepingAlive(loadData(), shared_from_this());
    engine::detachKeepingAlive(loadStatusQuietly(), shared_from_this());
    return;
  }
  _hasPermission = false;
  _isLoading = false;
  changed();
}

// Has to come after checkAdminPermission(): until that has run _hasPermission is false, and an
// admin would be sent away too.
void WordStarfieldState::firstFrameShown() {
  if (_hasPermission || !_shown) return;
  if (_d.closePage) _d.closePage();
  ToastUtil::error("非管理员账号，无权访问3D词星空！");
}

// Nothing sets _shown back to true, so one state object serves one showing of the screen.
void WordStarfieldState::pageGone() {
  _shown = false;
  _resume.cancel();
  stopStatusPolling();
}

// The selected index and the borrowed neighbour list refer to the current _points; use the view
// with those points and don't keep it past a selection change or a load.
StarfieldView WordStarfieldState::view() const {
  return {.rotationX = _rotationX,
          .rotationY = _rotationY,
          .zoom = _zoom,
          .focalLength = 400,
          .selected = _selected,
          .neighbors = &_neighbors,
          .showConnections = _showConnections};
}

Task<void> WordStarfieldState::loadData() {
  auto self = shared_from_this();
  _isLoading = true;
  changed();
  try {
    std::vector<Word> words = co_await _d.readWords(_maxParticles);
    if (!_shown) co_return;
    if (words.empty()) {
      _isLoading = false;
      changed();
      ToastUtil::info("本地暂无词嵌入数据，请先执行“词嵌入一键重构”！");
      co_return;
    }
    PcaProjectionService& pca = _d.projection();
    co_await pca.ensureInitialized();
    if (!_shown) co_return;
    // The projection and the normalisation are the load's heavy part: a worker does them, over the
    // projection in force now. A sync may load another one meanwhile; this load keeps its own.
    std::vector<StarfieldPoint> points = co_await engine::runInBackground(
        [projection = pca.snapshot(), words = std::move(words)]() -> std::vector<StarfieldPoint> {
          std::vector<ProjectedWord> projected;
          projected.reserve(words.size());
          for (const auto& w : words) {
            // Words without an embedding are skipped, so the cloud can be smaller than the number
            // of words read.
            if (!w.embedding1bit) continue;
            projected.push_back({w.id, w.spell, static_cast<double>(w.popularity), projection->project(*w.embedding1bit)});
          }
          if (projected.size() < 2) return {};
          return normaliseStarfield(projected);
        });
    if (!_shown) co_return;
    if (points.size() < 2) {
      _isLoading = false;
      changed();
      ToastUtil::info("本地暂无有效词嵌入坐标的单词数据！");
      co_return;
    }
    _backgroundStars = makeBackgroundStars(_d.newRandomSource());
    _points = std::move(points);
    _isLoading = false;
    // Selection and neighbours are indices into the replaced _points and could now name other
    // words or run past the end. No await lies between the swap and this call, so no other
    // main-loop code sees them mixed.
    clearSelection();
    changed();
    co_return;
  } catch (...) {
    if (!_shown) co_return;
    Global::logger().e("加载3D星空数据失败", std::current_exception());
    _isLoading = false;
    changed();
    ToastUtil::error("数据加载失败: " + engine::describeError(std::current_exception()));
  }
}

// Emits no change signal: the return value tells the caller to repaint. At 60 frames a second a
// full turn takes about 70 seconds (6.283 / 0.0015 = 4189 frames).
bool WordStarfieldState::tick() {
  if (_isInteracting) return false;
  _rotationY += kAutoRotateStep;
  return true;
}

void WordStarfieldState::interactionStart() {
  _isInteracting = true;
  // Without this, a gesture begun 3 seconds after the last one would see the turning resume 1
  // second into it.
  _resume.cancel();
}

void WordStarfieldState::interactionUpdate(double scale, double dx, double dy, int pointers) {
  // Only the side of 1 counts, not the amount: a scale of 1.01 and one of 1.5 both zoom by 3 % per
  // update.
  if (scale != 1) _zoom = std::clamp(_zoom * (scale > 1 ? 1.03 : 0.97), 0.4, 4.0);
  if (pointers == 1) {
    _rotationY += dx * 0.005;
    // A drag of 100 turns by 0.5 radians. The pitch stops at about 82 degrees either way, short of
    // the pole, so the cloud can't tip over.
    _rotationX = std::clamp(_rotationX - dy * 0.005, -kPitchLimit, kPitchLimit);
  }
  changed();
}

// _isInteracting stays true until the timer fires, which keeps tick() still for the pause. The
// timer holds a weak reference and so doesn't prolong the object's life.
void WordStarfieldState::interactionEnd() {
  _resume.cancel();
  std::weak_ptr<WordStarfieldState> weak = weak_from_this();
  _resume = _scheduler.callAfter(kResumeAfter, [weak] {
    auto self = weak.lock();
    if (!self || !self->_shown) return;
    self->_isInteracting = false;
  });
}

// Emits nothing itself; its callers call changed() once their own updates are done.
void WordStarfieldState::clearSelection() {
  _selected.reset();
  _neighbors.clear();
  _meanings.clear();
  _isLoadingMeanings = false;
}

void WordStarfieldState::handleTap(double x, double y) {
  if (_points.empty()) return;
  if (auto hit = hitStarfieldPoint(_points, x, y)) {
    selectPoint(*hit);
    return;
  }
  clearSelection();
  changed();
}

void WordStarfieldState::selectPoint(std::size_t index) {
  if (index >= _points.size()) return;
  _selected = index;
  _isLoadingMeanings = true;
  // Neighbours come from the 3D positions, not the screen ones, so turning the cloud doesn't
  // change them.
  _neighbors = nearestStarfieldPoints(_points, index);
  changed();
  engine::detachKeepingAlive(readMeaningsOf(_points[index].wordId), shared_from_this());
}

Task<void> WordStarfieldState::readMeaningsOf(std::string wordId) {
  auto self = shared_from_this();
  // Compares word ids because a reload may put another word at the same index. If A is tapped and
  // then B, A's late rows are dropped. The unchecked lookup relies on loadData() clearing the
  // selection whenever it replaces the points.
  auto stillSelected = [&] { return _shown && _selected && _points[*_selected].wordId == wordId; };
  try {
    auto rows = co_await _d.readMeanings(wordId);
    if (!stillSelected()) co_return;
    _meanings = std::move(rows);
    _isLoadingMeanings = false;
    changed();
  } catch (...) {
    Global::logger().e("读取单词释义失败", std::current_exception());
    if (!_shown) co_return;
    // Another word's reading may still run; only the failed word's bar ends here.
    if (stillSelected()) {
      _isLoadingMeanings = false;
      changed();
    }
  }
}

// The pointer leads into _points and is good only until the next load replaces them.
const StarfieldPoint* WordStarfieldState::selectedPoint() const {
  return _selected && *_selected < _points.size() ? &_points[*_selected] : nullptr;
}

std::string WordStarfieldState::neighborsText() const {
  std::string out;
  for (std::size_t i : _neighbors) {
    if (!out.empty()) out += ", ";
    out += _points[i].spell;
  }
  return out;
}

void WordStarfieldState::setShowConnections(bool on) {
  _showConnections = on;
  changed();
}

void WordStarfieldState::setMaxParticles(int n) {
  // Integer division after adding half a step rounds to the nearest step: 1249 gives 1000 and 1250
  // gives 1500. A request of 100 rounds to 0, which the clamp lifts to 500.
  const int rounded = (n + kParticleStep / 2) / kParticleStep * kParticleStep;
  _maxParticles = std::clamp(rounded, kMinParticles, kMaxParticles);
  changed();
}

Task<void> WordStarfieldState::loadStatusQuietly() {
  auto self = shared_from_this();
  try {
    auto result = co_await _d.getEmbeddingStatus();
    // An unsuccessful or empty answer leaves the status already held in place.
    if (!_shown || !result.success || !result.data) co_return;
    _status = EmbeddingStatus::fromJsonMap(*result.data);
    changed();
  } catch (...) {
    logDropped("the status stays; the next opening asks again");
  }
}

void WordStarfieldState::consoleOpened() {
  _consoleOpen = true;
  engine::detachKeepingAlive(loadStatusQuietly(), shared_from_this());
  changed();
}

// May be called on every build: once _poll is set, no second poll starts.
void WordStarfieldState::consoleBuilt() {
  if (_consoleOpen && _shown && _status.isRunning() && !_poll) startStatusPolling();
}

void WordStarfieldState::consoleClosed() {
  _consoleOpen = false;
  stopStatusPolling();
  changed();
}

// The running poll keeps copies of the token, so it has to be cancelled before the member is
// dropped; a reset alone would leave it going.
void WordStarfieldState::stopStatusPolling() {
  if (_poll) _poll->cancel();
  _poll.reset();
}

// Stops the earlier poll first, so one poll at most is current. The progress callback checks its
// own token, which keeps an answer of a replaced poll from overwriting the status.
void WordStarfieldState::startStatusPolling() {
  stopStatusPolling();
  _poll.emplace();
  const CancelToken token = *_poll;
  std::weak_ptr<WordStarfieldState> weak = weak_from_this();
  JobPoll<JsonMap> poll{
      .status = _d.getEmbeddingStatus,
      .isDone = [](const JsonMap& m) { return !EmbeddingStatus::fromJsonMap(m).isRunning(); },
      .interval = kPollInterval,
      .onProgress =
          [weak, token](const JsonMap& m) {
            auto self = weak.lock();
            if (!self || !self->_shown || token.isCancelled()) return;
            self->_status = EmbeddingStatus::fromJsonMap(m);
            self->changed();
          },
      .cancel = token,
      .wait = _d.pollWait,
      .firstAfterInterval = true,
  };
  engine::startTask(followStatus(std::move(poll)), [](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

Task<void> WordStarfieldState::followStatus(JobPoll<JsonMap> poll) {
  std::weak_ptr<WordStarfieldState> weak = weak_from_this();
  // Copied before the poll is moved away on the next line.
  const CancelToken token = *poll.cancel;
  const std::optional<JsonMap> final = co_await pollJob(std::move(poll));
  auto self = weak.lock();
  if (!self || token.isCancelled() || !final) co_return;
  // An uncancelled token proves that _poll is still this poll's, since replacing it goes through
  // stopStatusPolling(). It is cleared before the reload, so polling() is already false while that
  // runs.
  self->_poll.reset();
  if (!self->_shown) co_return;
  const auto status = EmbeddingStatus::fromJsonMap(*final);
  if (status.reconstructStatus == "COMPLETED") {
    ToastUtil::success("词嵌入一键重构成功！");
    co_await self->loadData();
  } else if (status.reconstructStatus == "FAILED") {
    ToastUtil::error("词嵌入重构失败：" + status.reconstructMsg);
  }
}

Task<void> WordStarfieldState::triggerReconstructTask() {
  auto self = shared_from_this();
  try {
    auto result = co_await LoadingUtils::withApiLoading(_d.triggerReconstruct());
    if (!_shown) co_return;
    if (!result.success) {
      ToastUtil::error("触发重构失败: " + result.msg.value_or(""));
      co_return;
    }
    // Set locally without waiting for the server, so the console shows a running job at once and
    // consoleBuilt() would start polling.
    _status.reconstructStatus = "RUNNING";
    _status.reconstructMsg = "重构任务已成功触发，正在建立连接...";
    _status.reconstructProgress = 0;
    changed();
    if (_consoleOpen) startStatusPolling();
  } catch (...) {
    if (!_shown) co_return;
    ToastUtil::error("发生网络错误: " + engine::describeError(std::current_exception()));
  }
}

}  // namespace vokra
