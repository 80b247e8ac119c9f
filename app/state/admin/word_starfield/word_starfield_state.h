#pragma once
// "3D 词汇语义星空": the local words that have an embedding, projected to 3D by the PCA service, centred
// and scaled into a cube of side 400, as a slowly turning cloud. Staff turn and zoom it, tap a word for
// its meanings and its three nearest words in 3D, choose how many words one load reads, and start the
// server's embedding reconstruction and follow it in its console. Only admins see the cloud; the screen
// checks the role itself.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/api/endpoints/operations_endpoints.h"
#include "app/api/job_poll.h"
#include "app/api/result.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/words.h"
#include "app/state/admin/word_starfield/starfield_frame.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class PcaProjectionService;

// What a load makes of the projected words: centred per axis, divided by the largest range (a range of
// 0 counts as 1) and multiplied by 400, so the longest axis fills exactly [-200, 200] and the cloud keeps
// its proportions.
struct ProjectedWord {
  std::string wordId, spell;
  double popularity = 0;
  std::array<double, 3> position{};
};
std::vector<StarfieldPoint> normaliseStarfield(const std::vector<ProjectedWord>& words);
// 250 stars 250 to 450 from the centre, evenly spread over the sphere; `uniform` gives draws in [0, 1).
std::vector<BackgroundStar> makeBackgroundStars(const std::function<double()>& uniform, std::size_t count = 250);
// The index of the point last painted nearest to (x, y), strictly closer than 24; the earlier wins ties.
std::optional<std::size_t> hitStarfieldPoint(const std::vector<StarfieldPoint>& points, double x, double y);
// The (up to) three points nearest to point `of` in the normalised 3D space, nearest first.
std::vector<std::size_t> nearestStarfieldPoints(const std::vector<StarfieldPoint>& points, std::size_t of,
                                                std::size_t count = 3);
// "12.3%": the fraction × 100 with one decimal.
std::string unreconstructedPercentText(double fraction);

class WordStarfieldState : public std::enable_shared_from_this<WordStarfieldState> {
 public:
  static constexpr double kPitchLimit = 1.427996660722633;  // π / 2.2
  static constexpr double kAutoRotateStep = 0.0015;         // radians per frame
  static constexpr std::chrono::milliseconds kResumeAfter{4000};
  static constexpr std::chrono::milliseconds kPollInterval{1000};
  static constexpr int kMinParticles = 500, kMaxParticles = 6000, kParticleStep = 500;

  struct Deps {
    std::function<bool()> isAdmin;  // the logged-in user's isAdmin is true
    std::function<Task<std::vector<Word>>(int limit)> readWords;
    std::function<Task<std::vector<MeaningItem>>(std::string wordId)> readMeanings;
    std::function<PcaProjectionService&()> projection;
    std::function<Task<Result<JsonMap>>()> getEmbeddingStatus;
    std::function<Task<Result<std::string>>()> triggerReconstruct;
    PollWait pollWait = &waitOnMainLoop;
    // Uniform draws in [0, 1) for the sky; by default a new unseeded source per load.
    std::function<std::function<double()>()> newRandomSource;
    // Leaves the screen (the non-admin's way out).
    std::function<void()> closePage;
  };

  WordStarfieldState(Deps deps, Scheduler& scheduler = Scheduler::mainLoop());
  ~WordStarfieldState();

  // ---- the screen's life
  // The admin check; an admin's cloud and quiet status load start, not awaited.
  void checkAdminPermission();
  // After the first frame: a non-admin's screen closes with the error toast.
  void firstFrameShown();
  // The screen has gone: later answers change nothing, timers and polling stop.
  void pageGone();
  bool shown() const { return _shown; }

  bool hasPermission() const { return _hasPermission; }
  bool isLoading() const { return _isLoading; }
  std::vector<StarfieldPoint>& points() { return _points; }
  const std::vector<StarfieldPoint>& points() const { return _points; }
  std::vector<BackgroundStar>& backgroundStars() { return _backgroundStars; }
  // What the painter needs of the view (neighbours point into this holder).
  StarfieldView view() const;

  Task<void> loadData();

  // ---- turning and zooming
  double rotationX() const { return _rotationX; }
  double rotationY() const { return _rotationY; }
  double zoom() const { return _zoom; }
  bool isInteracting() const { return _isInteracting; }
  // One displayed frame: true when the yaw moved (no gesture within the last 4 s).
  bool tick();
  void interactionStart();
  // `scale`: the finger spread against the gesture's start (1 with one pointer); (dx, dy): the focal
  // point's movement since the last update.
  void interactionUpdate(double scale, double dx, double dy, int pointers);
  void interactionEnd();

  // ---- selection
  void handleTap(double x, double y);
  void selectPoint(std::size_t index);
  const StarfieldPoint* selectedPoint() const;
  const std::vector<std::size_t>& neighbors() const { return _neighbors; }
  std::string neighborsText() const;  // spellings joined by ", "
  const std::vector<MeaningItem>& meanings() const { return _meanings; }
  bool isLoadingMeanings() const { return _isLoadingMeanings; }

  // ---- settings
  bool showConnections() const { return _showConnections; }
  void setShowConnections(bool on);
  int maxParticles() const { return _maxParticles; }
  // Rounded to a multiple of 500 within 500..6000; does not reload.
  void setMaxParticles(int n);

  // ---- the reconstruction console
  const EmbeddingStatus& status() const { return _status; }
  Task<void> loadStatusQuietly();
  // Opening loads the status quietly; while it is open and the status is "RUNNING" it polls.
  void consoleOpened();
  void consoleBuilt();  // starts polling when "RUNNING" and none runs
  void consoleClosed();
  bool consoleOpen() const { return _consoleOpen; }
  bool polling() const { return _poll.has_value(); }
  Task<void> triggerReconstructTask();

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void changed() { _changed.emit(); }
  void startStatusPolling();
  void stopStatusPolling();
  Task<void> followStatus(JobPoll<JsonMap> poll);
  Task<void> readMeaningsOf(std::string wordId);
  void clearSelection();

  Deps _d;
  Scheduler& _scheduler;
  bool _shown = true;
  bool _hasPermission = false;
  bool _isLoading = true;
  std::vector<StarfieldPoint> _points;
  std::vector<BackgroundStar> _backgroundStars;
  double _rotationX = 0.3, _rotationY = 0.5, _zoom = 1.0;
  bool _isInteracting = false;
  ScheduledCall _resume;
  std::optional<std::size_t> _selected;
  std::vector<std::size_t> _neighbors;
  std::vector<MeaningItem> _meanings;
  bool _isLoadingMeanings = false;
  bool _showConnections = true;
  int _maxParticles = 3000;
  EmbeddingStatus _status;
  bool _consoleOpen = false;
  std::optional<CancelToken> _poll;
  engine::Signal<> _changed;
};

}  // namespace vokra
