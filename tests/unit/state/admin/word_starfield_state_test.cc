// The word starfield's holder over fakes: the admin check, a load's normalisation through the real PCA
// service, taps and neighbours, the gestures with their 4 s resume on a fake clock, and the
// reconstruction console's trigger and 1 s polling.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <set>

#include "app/services/embedding/pca_projection_service.h"
#include "app/services/toast_util.h"
#include "app/state/admin/word_starfield/word_starfield_state.h"
#include "engine/async/runtime.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/test_env.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Means 0; bit 0 weighs 3 on x, bit 1 weighs 1 on y, bit 2 weighs 1 on z; turned, bit 0 weighs 3 on y
// and bit 1 weighs 1 on x.
std::string sfBitsConfig(bool turned = false) {
  // The config has one component triple per bit, kBits in all. Bits from 3 on weigh nothing, so
  // only the three low bits of the first embedding byte move a word.
  json c = {{"mean", json::array()}, {"components", json::array()}};
  const json first = turned ? json{0, 3, 0} : json{3, 0, 0};
  const json second = turned ? json{1, 0, 0} : json{0, 1, 0};
  for (std::size_t i = 0; i < PcaProjection::kBits; ++i) {
    c["mean"].push_back(0);
    c["components"].push_back(i == 0 ? first : i == 1 ? second : i == 2 ? json{0, 0, 1} : json{0, 0, 0});
  }
  return c.dump();
}

// Puts the bits in the first byte of a 256-byte embedding and leaves the rest zero, so bits = 3
// means bits 0 and 1 are set. With embedded false the word has no embedding at all, which a load
// has to skip.
Word sfWord(const std::string& id, unsigned bits, bool embedded = true) {
  Word w;
  w.id = id;
  w.spell = "spell-" + id;
  w.popularity = 42;
  if (embedded) {
    std::vector<std::uint8_t> v(256, 0);
    v[0] = static_cast<std::uint8_t>(bits);
    w.embedding1bit = v;
  }
  return w;
}

Result<JsonMap> sfStatus(json data) { return Result<JsonMap>("0", std::nullopt, true, JsonMap{std::move(data)}); }

// The callbacks passed to the state capture this fixture by pointer, so work still running on a
// worker or the loop must end before the test body does. Tests steer the fakes through the fields
// below and read the counters afterwards.
class WordStarfieldStateTest : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override { ToastUtil::install(nullptr); }

  // The callbacks read the fixture's fields when they are called, so a test may change words,
  // failRead or the hold flags after the state exists. Only the admin answer is fixed here, by
  // value.
  std::shared_ptr<WordStarfieldState> make(bool admin = true) {
    WordStarfieldState::Deps d;
    d.isAdmin = [admin] { return admin; };
    d.readWords = [this](int limit) -> Task<std::vector<Word>> {
      // Recorded before the failure is thrown, so the size of limits counts attempted reads,
      // failed ones included.
      limits.push_back(limit);
      if (failRead) throw std::runtime_error("磁盘错误");
      co_return words;
    };
    // wordId is taken by value because the loop below suspends and looks at it again after each
    // wait. Removing the word from holdMeanings lets the read finish.
    d.readMeanings = [this](std::string wordId) -> Task<std::vector<MeaningItem>> {
      while (holdMeanings.count(wordId)) co_await engine::delay(5ms);
      MeaningItem m;
      m.wordId = wordId;
      m.ciXing = "n.";
      m.meaning = "义-" + wordId;
      co_return std::vector<MeaningItem>{m};
    };
    d.projection = [this]() -> PcaProjectionService& { return pca; };
    d.getEmbeddingStatus = [this]() -> Task<Result<JsonMap>> {
      ++statusRequests;
      // Once the scripted answers run out the job reports RUNNING, so a poller with nothing left
      // to read keeps polling instead of ending on its own.
      if (statusAnswers.empty()) co_return sfStatus({{"reconstructStatus", "RUNNING"}});
      // Copied, not referenced: the erase on the next line would leave a reference pointing at a
      // removed element.
      auto next = statusAnswers.front();
      statusAnswers.erase(statusAnswers.begin());
      co_return next;
    };
    d.triggerReconstruct = [this]() -> Task<Result<std::string>> {
      ++triggers;
      co_return triggerAnswer;
    };
    d.pollWait = [this](std::chrono::milliseconds ms) -> Task<void> {
      // Records the interval asked for and returns without sleeping it, so polling tests need no
      // real seconds. While holdPolls is set the poller stays parked here, which lets a test look
      // at the state between two polls.
      waits.push_back(ms);
      while (holdPolls) co_await engine::delay(5ms);
    };
    // A repeatable sequence in place of randomness: 0.1, 0.2 up to 0.9, then 0.0 and round again,
    // so below 1 throughout. The counter sits behind a shared_ptr so that copies of the returned
    // function go on with one sequence.
    d.newRandomSource = [] {
      auto n = std::make_shared<int>(0);
      return [n] { return (++*n % 10) / 10.0; };
    };
    d.closePage = [this] { ++closes; };
    return std::make_shared<WordStarfieldState>(std::move(d), scheduler);
  }
  // Admin, loaded, the status read once.
  std::shared_ptr<WordStarfieldState> loaded() {
    auto s = make();
    s->checkAdminPermission();
    // Both conditions are needed, as the words and the status are read independently. A failed
    // word read ends the wait too, because it clears the loading flag.
    test::iterateUntil([&] { return !s->isLoading() && statusRequests == 1; }, 5s);
    return s;
  }
  std::vector<std::string> texts(ToastType t) const { return toasts->texts(t); }

  // Declared before the service and installed in SetUp; TearDown takes it out again so that toasts
  // of one test cannot land in the list of another.
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  test::FakeScheduler scheduler;
  std::atomic<bool> turnedConfig{false};  // read on a worker
  // The database callback throws, so the projection comes from readDefaultConfig. turnedConfig is
  // declared above because members are destroyed in reverse order and the callback reads it.
  PcaProjectionService pca{{.database = []() -> std::shared_ptr<MyDatabase> { throw std::runtime_error("no database"); },
                            .readDefaultConfig = [this] { return sfBitsConfig(turnedConfig.load()); }}};
  std::vector<Word> words;
  std::vector<int> limits;
  std::set<std::string> holdMeanings;
  // loaded() uses up the first entry. Answers meant for that first read must be set before
  // loaded(), and answers meant for later polls after it.
  std::vector<Result<JsonMap>> statusAnswers{sfStatus({})};
  int statusRequests = 0;
  Result<std::string> triggerAnswer{"0", std::nullopt, true, std::string("ok")};
  int triggers = 0;
  std::vector<std::chrono::milliseconds> waits;
  bool holdPolls = false;
  int closes = 0;
  bool failRead = false;
};

TEST_F(WordStarfieldStateTest, NonAdminReadsNoWordsAndClosesAfterTheFirstFrame) {
  words = {sfWord("a", 1), sfWord("b", 2)};
  auto s = make(false);
  s->checkAdminPermission();
  // Gives a read started by mistake time to show up in limits or statusRequests before they are
  // checked for being empty.
  test::iterateFor(50ms);
  EXPECT_FALSE(s->hasPermission());
  EXPECT_FALSE(s->isLoading());
  EXPECT_EQ(closes, 0);  // not before the first frame
  // The refusal is known earlier, but the toast and the close wait for this call.
  s->firstFrameShown();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(texts(ToastType::error), std::vector<std::string>{"非管理员账号，无权访问3D词星空！"});
  EXPECT_TRUE(limits.empty());
  EXPECT_EQ(statusRequests, 0);
}

TEST_F(WordStarfieldStateTest, LoadCentresAndScalesTheLargestAxisToTheCube) {
  // Ten words over bits 0-2: x is 0 or 3, y and z 0 or 1.
  for (unsigned i = 0; i < 10; ++i) words.push_back(sfWord("w" + std::to_string(i), i % 8));
  // The eleventh word has no embedding, so ten points are expected below and the indices of the
  // others do not shift.
  words.push_back(sfWord("no-embedding", 0, false));
  auto s = loaded();
  EXPECT_EQ(limits, std::vector<int>{3000});
  ASSERT_EQ(s->points().size(), 10u);
  double minX = 1e9, maxX = -1e9, maxY = -1e9, minY = 1e9;
  for (const auto& p : s->points()) {
    minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
  }
  // The x values span 3, the widest range, and are stretched to 400, a factor of 400/3. The y
  // values span 1 and get the same factor, hence 133.3 and not 400.
  EXPECT_DOUBLE_EQ(minX, -200);
  EXPECT_DOUBLE_EQ(maxX, 200);
  EXPECT_NEAR(maxY - minY, 400.0 / 3, 1e-9);  // the proportions stay
  EXPECT_EQ(s->points()[3].wordId, "w3");
  EXPECT_EQ(s->points()[3].popularity, 42);
  EXPECT_EQ(s->backgroundStars().size(), 250u);
  EXPECT_TRUE(toasts->shown.empty());
}

// A sync reloads the projection on the main loop while a load's worker projects: the load keeps the
// projection it started with, whole, and the next load takes the new one.
TEST_F(WordStarfieldStateTest, ALoadKeepsItsProjectionWhileASyncReloadsAnother) {
  // Enough words that the projection is still running when the reload lands (the reader ignores the
  // screen's limit here).
  for (unsigned i = 0; i < 30000; ++i) words.push_back(sfWord("w" + std::to_string(i), i % 8));
  auto s = loaded();
  auto positions = [&] {
    std::vector<std::array<double, 3>> out;
    for (const auto& p : s->points()) out.push_back({p.x, p.y, p.z});
    return out;
  };
  const auto before = positions();
  ASSERT_EQ(before.size(), 30000u);

  // Set before the reload starts, since the config is only read again by loadConfig. Points
  // already projected are not touched by it.
  turnedConfig = true;
  bool loadEnded = false, reloadEnded = false;
  // The state and the flag are passed as arguments and not captured: the lambda object is gone
  // after this statement, while a coroutine keeps its parameters in its own frame until it ends.
  engine::detach([](std::shared_ptr<WordStarfieldState> st, bool* ended) -> Task<void> {
    co_await st->loadData();
    *ended = true;
  }(s, &loadEnded));
  ASSERT_TRUE(s->isLoading()) << "the projection is on its worker";
  engine::detach([](PcaProjectionService* p, bool* ended) -> Task<void> {
    co_await p->loadConfig();
    *ended = true;
  }(&pca, &reloadEnded));
  // Both must have finished. Comparing the points earlier could pass just because the load had not
  // yet replaced them.
  test::iterateUntil([&] { return loadEnded && reloadEnded; }, 10s * test::kSanitizerSlowdown);
  EXPECT_EQ(positions(), before) << "every point through the projection the load started with";

  // A projection of 30,000 words takes its time, the more so in the sanitizer build.
  test::runUntilComplete(s->loadData(), std::chrono::seconds(40) * test::kSanitizerSlowdown);
  // With the turned config bit 0 drives y and bit 1 drives x, so the wide spread of 400 moves from
  // x to y and the 133.3 spread from y to x.
  const auto after = positions();
  ASSERT_EQ(after.size(), before.size());
  EXPECT_NE(after, before) << "the next load projects with the reloaded one";
}

// Equal embeddings give a range of zero on each axis, so scaling must not divide by it. A NaN
// would fail these checks, as it compares unequal to 0.
TEST_F(WordStarfieldStateTest, EqualProjectionsPutEveryPointAtTheCentre) {
  for (int i = 0; i < 5; ++i) words.push_back(sfWord("z" + std::to_string(i), 0));
  auto s = loaded();
  ASSERT_EQ(s->points().size(), 5u);
  for (const auto& p : s->points()) {
    EXPECT_EQ(p.x, 0);
    EXPECT_EQ(p.y, 0);
    EXPECT_EQ(p.z, 0);
  }
}

TEST_F(WordStarfieldStateTest, TooFewWordsToastAndKeepTheEarlierCloud) {
  words = {sfWord("a", 1), sfWord("b", 2), sfWord("c", 4)};
  auto s = loaded();
  ASSERT_EQ(s->points().size(), 3u);
  // Selected here so that the checks further down can tell a load that keeps the selection from
  // one that clears it.
  s->selectPoint(0);

  // One usable word is too few and two are enough, as the last load shows. Too few usable words
  // and no words at all have separate messages, and both keep the three points already there.
  words = {sfWord("only", 1)};
  test::runUntilComplete(s->loadData());
  EXPECT_EQ(texts(ToastType::info), std::vector<std::string>{"本地暂无有效词嵌入坐标的单词数据！"});
  EXPECT_EQ(s->points().size(), 3u);
  EXPECT_FALSE(s->isLoading());

  words.clear();
  test::runUntilComplete(s->loadData());
  EXPECT_EQ(texts(ToastType::info).back(), "本地暂无词嵌入数据，请先执行“词嵌入一键重构”！");
  EXPECT_EQ(s->points().size(), 3u);

  // A load that makes a cloud clears the selection.
  words = {sfWord("a", 1), sfWord("b", 2)};
  // The selection has survived both refused loads. Without this check the null below could come
  // from one of those.
  ASSERT_NE(s->selectedPoint(), nullptr);
  test::runUntilComplete(s->loadData());
  EXPECT_EQ(s->selectedPoint(), nullptr);
  EXPECT_TRUE(s->neighbors().empty());
}

TEST_F(WordStarfieldStateTest, ReadFailureToastsAndClearsLoading) {
  // The toast carries the text of the exception thrown by readWords after a fixed prefix. loaded()
  // still returns, because the failure ends the loading state.
  failRead = true;
  auto s = loaded();
  EXPECT_FALSE(s->isLoading());
  EXPECT_EQ(texts(ToastType::error), std::vector<std::string>{"数据加载失败: 磁盘错误"});
  EXPECT_TRUE(s->points().empty());
}

// The limit is strict. From (76, 100) the first point is exactly 24 away and is missed. From (160,
// 100) the points are 60 and 20 away, so the second wins. From (100, 120) the first and third are
// both 20 away and the lower index wins.
TEST(StarfieldHitTest, NearestBelowTwentyFourPixelsEarlierOnTies) {
  std::vector<StarfieldPoint> points(3);
  points[0].screenX = 100, points[0].screenY = 100;
  points[1].screenX = 180, points[1].screenY = 100;
  points[2].screenX = 100, points[2].screenY = 140;
  struct Case {
    const char* name;
    double x, y;
    std::optional<std::size_t> hit;
  };
  const Case cases[] = {
      {"23.9 px away", 123.9, 100, 0},
      {"24 px away", 76, 100, std::nullopt},
      {"nearer to the second", 160, 100, 1},
      {"tie: the earlier", 100, 120, 0},
      {"far from all", 300, 300, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(hitStarfieldPoint(points, c.x, c.y), c.hit);
  }
}

TEST(StarfieldHitTest, NeighboursAreNearestInSpaceNotOnScreen) {
  std::vector<StarfieldPoint> points(5);
  auto at = [&](std::size_t i, double x, double y, double z) { points[i].x = x, points[i].y = y, points[i].z = z; };
  // Distances from point 0 are 190, 20, 30 and 40 in index order, so the default of three
  // neighbours leaves out point 1.
  at(0, 0, 0, 0);
  at(1, 0, 0, 190);  // straight behind: on screen on top of point 0, far in space
  at(2, 20, 0, 0);
  at(3, 0, 30, 0);
  at(4, -40, 0, 0);
  std::vector<BackgroundStar> stars;
  StarfieldFrame frame;
  planStarfieldFrame(points, stars, {.rotationX = 0, .rotationY = 0, .zoom = 1, .focalLength = 400}, 800, 600, frame);
  // Makes sure the setup bites: point 1 shares the screen column of point 0, so a search by screen
  // distance would favour it.
  ASSERT_EQ(points[1].screenX, points[0].screenX);
  EXPECT_EQ(nearestStarfieldPoints(points, 0), (std::vector<std::size_t>{2, 3, 4}));
  // Asking for more than there are gives the four others; the point itself is not its own
  // neighbour.
  EXPECT_EQ(nearestStarfieldPoints(points, 0, 10).size(), 4u);
}

TEST_F(WordStarfieldStateTest, TapSelectsReadsMeaningsAndDropsThoseOfAnEarlierWord) {
  words = {sfWord("a", 1), sfWord("b", 2), sfWord("c", 4), sfWord("d", 3)};
  auto s = loaded();
  auto& pts = s->points();
  // No frame is planned here, so the screen positions are set by hand: a at 100, b at 200, c at
  // 300 and d at 400, far enough apart that a tap within 24 pixels is unambiguous.
  for (std::size_t i = 0; i < pts.size(); ++i) pts[i].screenX = 100 + 100.0 * i, pts[i].screenY = 100;

  holdMeanings = {"a"};
  s->handleTap(110, 100);
  ASSERT_NE(s->selectedPoint(), nullptr);
  EXPECT_EQ(s->selectedPoint()->wordId, "a");
  EXPECT_TRUE(s->isLoadingMeanings());
  EXPECT_EQ(s->neighbors().size(), 3u);
  // Another word before a's meanings arrive: a's are dropped.
  s->handleTap(200, 100);
  // The order matters: b's meanings must be in place first, then a's read is released and given
  // time to arrive. Otherwise a late answer overwriting b's would go unnoticed.
  test::iterateUntil([&] { return !s->isLoadingMeanings(); }, 5s);
  holdMeanings.clear();
  test::iterateFor(60ms);
  ASSERT_EQ(s->meanings().size(), 1u);
  EXPECT_EQ(s->meanings()[0].meaning, "义-b");
  EXPECT_FALSE(s->neighborsText().empty());

  s->handleTap(900, 900);
  EXPECT_EQ(s->selectedPoint(), nullptr);
  EXPECT_TRUE(s->meanings().empty());
}

TEST_F(WordStarfieldStateTest, GesturesZoomTurnAndResumeFourSecondsAfterTheEnd) {
  auto s = make();
  // Later yaw checks are relative to this start value, so they do not depend on what it is.
  const double yaw = s->rotationY();
  EXPECT_TRUE(s->tick());
  EXPECT_DOUBLE_EQ(s->rotationY(), yaw + 0.0015);

  s->interactionStart();
  EXPECT_FALSE(s->tick());
  // A hundred steps of 1.2 would go far beyond the range, so this ends on the upper bound; the 0.8
  // loop does the same for the lower one.
  for (int i = 0; i < 100; ++i) s->interactionUpdate(1.2, 0, 0, 2);
  EXPECT_DOUBLE_EQ(s->zoom(), 4.0);
  for (int i = 0; i < 100; ++i) s->interactionUpdate(0.8, 0, 0, 2);
  EXPECT_DOUBLE_EQ(s->zoom(), 0.4);
  s->interactionUpdate(1.0, 10, 0, 2);  // two fingers only zoom
  EXPECT_DOUBLE_EQ(s->rotationY(), yaw + 0.0015);
  // 100 pixels sideways add 0.5 to the yaw, or 0.005 a pixel. Dragging down lowers the pitch, and
  // 1000 pixels drive it into its limit.
  s->interactionUpdate(1.0, 100, 1000, 1);
  EXPECT_DOUBLE_EQ(s->rotationY(), yaw + 0.0015 + 0.5);
  EXPECT_DOUBLE_EQ(s->rotationX(), -WordStarfieldState::kPitchLimit);
  // 4000 pixels at 0.005 add 20 to the yaw with no wrapping, while the pitch stops at the opposite
  // limit.
  s->interactionUpdate(1.0, 4000, -2000, 1);
  EXPECT_DOUBLE_EQ(s->rotationX(), WordStarfieldState::kPitchLimit);
  EXPECT_GT(s->rotationY(), 20);  // yaw is unbounded
  s->interactionEnd();

  scheduler.advance(3999ms);
  EXPECT_TRUE(s->isInteracting());
  s->interactionStart();  // a new gesture inside the 4 s keeps it paused
  // Well past the first deadline, so this fails if the second start does not cancel the pending
  // resume. The 4 s then count from the second end.
  scheduler.advance(10s);
  EXPECT_TRUE(s->isInteracting());
  s->interactionEnd();
  scheduler.advance(4000ms);
  EXPECT_FALSE(s->isInteracting());
  EXPECT_TRUE(s->tick());
}

TEST_F(WordStarfieldStateTest, SettingsClampTheLimitAndTheNextLoadUsesIt) {
  words = {sfWord("a", 1), sfWord("b", 2)};
  auto s = loaded();
  // 499, 0 and 6001 are pulled to the ends of the range, while 1250 becomes 1500, so values inside
  // it are snapped as well. The last pair leaves the limit at 500, which the reload below relies
  // on.
  for (auto [in, out] : std::vector<std::pair<int, int>>{{499, 500}, {0, 500}, {6001, 6000}, {1250, 1500}, {500, 500}}) {
    s->setMaxParticles(in);
    EXPECT_EQ(s->maxParticles(), out) << in;
  }
  EXPECT_EQ(limits.size(), 1u);  // the slider does not reload
  test::runUntilComplete(s->loadData());
  EXPECT_EQ(limits.back(), 500);
  s->setShowConnections(false);
  EXPECT_FALSE(s->view().showConnections);
}

TEST_F(WordStarfieldStateTest, StatusAnswerAppliesWithDefaults) {
  // Set before loaded(), whose first status read takes it. reconstructStatus is missing and falls
  // back to IDLE, 10.9 words are cut to 10, and the fraction 0.1234 is shown as 12.3%.
  statusAnswers = {sfStatus({{"warning", true}, {"unreconstructedPercent", 0.1234}, {"totalWords", 10.9}})};
  auto s = loaded();
  EXPECT_TRUE(s->status().warning);
  EXPECT_EQ(s->status().reconstructStatus, "IDLE");
  EXPECT_EQ(s->status().totalWords, 10);
  EXPECT_EQ(unreconstructedPercentText(s->status().unreconstructedPercent), "12.3%");
  EXPECT_EQ(unreconstructedPercentText(0), "0.0%");
}

TEST_F(WordStarfieldStateTest, TriggerShowsRunningAtOncePollsEverySecondAndReloadsWhenCompleted) {
  words = {sfWord("a", 1), sfWord("b", 2)};
  auto s = loaded();
  s->consoleOpened();
  test::iterateUntil([&] { return statusRequests == 2; }, 5s);
  // Held before the trigger, so the poller stops in its first wait and the provisional RUNNING
  // text can be checked before an answer replaces it.
  holdPolls = true;
  statusAnswers = {sfStatus({{"reconstructStatus", "RUNNING"}, {"reconstructProgress", 0.5}}),
                   sfStatus({{"reconstructStatus", "COMPLETED"}})};
  engine::detachKeepingAlive(s->triggerReconstructTask(), s);
  test::iterateUntil([&] { return triggers == 1 && s->polling(); }, 5s);
  EXPECT_EQ(s->status().reconstructStatus, "RUNNING");
  EXPECT_EQ(s->status().reconstructMsg, "重构任务已成功触发，正在建立连接...");
  EXPECT_EQ(statusRequests, 2);  // the first poll waits one interval
  holdPolls = false;
  // The two scripted answers are requests 3 and 4: RUNNING leads to another wait, COMPLETED ends
  // the polling and starts the reload, seen as the second entry in limits.
  test::iterateUntil([&] { return !s->polling() && limits.size() == 2; }, 5s);
  EXPECT_EQ(statusRequests, 4);
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms}));
  EXPECT_EQ(texts(ToastType::success), std::vector<std::string>{"词嵌入一键重构成功！"});
  // The reload's worker projects with the fixture's service: it ends before the fixture does.
  test::iterateUntil([&] { return !s->isLoading(); }, 5s);
}

TEST_F(WordStarfieldStateTest, FailedJobAndRefusedTriggerToast) {
  auto s = loaded();
  s->consoleOpened();
  statusAnswers = {sfStatus({{"reconstructStatus", "FAILED"}, {"reconstructMsg", "配额不足"}})};
  test::runUntilComplete(s->triggerReconstructTask());
  test::iterateUntil([&] { return !s->polling(); }, 5s);
  EXPECT_EQ(texts(ToastType::error), std::vector<std::string>{"词嵌入重构失败：配额不足"});

  // The third argument false marks the refusal, and its message goes into the toast. The status
  // must not be left at RUNNING, as no job was started.
  triggerAnswer = Result<std::string>("1", std::string("已有任务"), false);
  test::runUntilComplete(s->triggerReconstructTask());
  EXPECT_EQ(texts(ToastType::error).back(), "触发重构失败: 已有任务");
  EXPECT_EQ(s->status().reconstructStatus, "FAILED");
}

TEST_F(WordStarfieldStateTest, ClosingTheConsoleStopsTheStatusRequests) {
  statusAnswers = {sfStatus({{"reconstructStatus", "RUNNING"}})};
  auto s = loaded();
  s->consoleOpened();
  holdPolls = true;
  s->consoleBuilt();  // the job runs already: building the console starts polling
  EXPECT_TRUE(s->polling());
  // The poller is now parked inside its wait. Closing the console at this point and then releasing
  // the wait shows that it does not send one more request on waking.
  test::iterateUntil([&] { return waits.size() == 1; }, 5s);
  const int before = statusRequests;
  s->consoleClosed();
  EXPECT_FALSE(s->polling());
  holdPolls = false;
  test::iterateFor(100ms);
  EXPECT_EQ(statusRequests, before);
  EXPECT_TRUE(texts(ToastType::success).empty());
  EXPECT_TRUE(texts(ToastType::error).empty());
}

}  // namespace
}  // namespace vokra
