// The word starfield over a real database file, the real PCA service and the real REST client against
// the fake admin server: the cloud from the stored embeddings, a tapped word's meanings from every
// dictionary, and the reconstruction job from its trigger to the reload, with the console's close
// ending the status requests.
#include "app/startup/admin_content_wiring.h"
#include "app/state/admin/word_starfield/word_starfield_state.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/db/tables/meanings.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/embedding/pca_projection_service.h"
#include "app/services/toast_util.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/fake_admin_server.h"
#include "tests/support/fake_embedding_server.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Runs WordStarfieldState against stored words and scripted server answers, with the test itself
// driving the event loop. The fixture builds the state from the application's own dependencies and
// swaps in its own projection, poll wait and page close. Words go into the database before the
// state opens, and the state then loads its points and asks for a first status. The replaced poll
// wait is the main control: while the test holds it, the job stands still between two status
// requests, so intermediate states can be checked and rows added before the job goes on.
const DateTime kStarT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

class WordStarfieldOnFile : public test::DaoFileTest {
 protected:
  // The administrator has to be logged in before a test calls checkAdminPermission(), which is how
  // opened() starts the state.
  void SetUp() override {
    DaoFileTest::SetUp();
    auto u = std::make_shared<User>();
    u->id = test::FakeAdminServer::kTestAdminId;
    u->isAdmin = true;
    Global::loggedInUser = u;
  }
  // The logged-in user is a global that outlives the fixture, so it is cleared here or the next
  // test would start with this administrator.
  void TearDown() override {
    Global::loggedInUser.reset();
    DaoFileTest::TearDown();
  }
  // Bit i of the first byte set for every i in `bits`; bit 0 weighs 2 on x, bits 1 and 2 one on y and z.
  void addWord(const std::string& id, unsigned bits) {
    std::vector<std::uint8_t> v(256, 0);
    // The cast keeps only the low eight bits, so callers pass values below 256. For example, 3
    // sets bits 0 and 1, and 4 sets bit 2 alone.
    v[0] = static_cast<std::uint8_t>(bits);
    db->words().insert(Word{.id = id, .popularity = 7, .spell = id, .embedding1bit = v, .createTime = kStarT,
                            .updateTime = kStarT},
                       db::InsertMode::insertOrReplace);
  }
  std::shared_ptr<WordStarfieldState> make() {
    auto d = wordStarfieldAppDeps();
    d.projection = [this]() -> PcaProjectionService& { return pca; };
    // Records the length asked for but does not wait that long: it returns at once unless
    // holdPolls is set, and then sleeps in 5 ms steps so the loop keeps running. The coroutine
    // reaches the fixture through the closure's captured pointer, so the closure stored in the
    // state must outlive a suspended wait.
    d.pollWait = [this](std::chrono::milliseconds ms) -> Task<void> {
      waits.push_back(ms);
      while (holdPolls) co_await engine::delay(5ms);
    };
    d.closePage = [] {};
    return std::make_shared<WordStarfieldState>(std::move(d));
  }
  // Returns once the points are loaded and exactly one status request has been counted. Tests
  // therefore count on from one, and a status meant for that first request must be scripted before
  // this call.
  std::shared_ptr<WordStarfieldState> opened() {
    auto s = make();
    s->checkAdminPermission();
    test::iterateUntil([&] { return !s->isLoading() && embedding.statusRequests() == 1; }, 10s);
    return s;
  }
  // Gives each bit a mean of zero and a row with its share of x, y and z. Rows from index 3 on are
  // all zero, so only the bits that addWord() varies can move a point. It is static because the
  // lambda that calls it captures nothing.
  static std::string config() {
    json c = {{"mean", json::array()}, {"components", json::array()}};
    for (std::size_t i = 0; i < PcaProjection::kBits; ++i) {
      c["mean"].push_back(0);
      c["components"].push_back(i == 0 ? json{2, 0, 0} : i == 1 ? json{0, 1, 0} : i == 2 ? json{0, 0, 1} : json{0, 0, 0});
    }
    return c.dump();
  }

  // The order of these members matters: embedding is built on admin, and so must come after it and
  // be destroyed first.
  test::FakeAdminServer admin{server};
  test::FakeEmbeddingServer embedding{admin};
  // The database is looked up when the service asks for it, not when this member is constructed.
  PcaProjectionService pca{{.database = [this] { return db; }, .readDefaultConfig = [] { return config(); }}};
  std::vector<std::chrono::milliseconds> waits;
  // Set this before the action that starts polling, because a wait that begins while it is false
  // returns immediately.
  bool holdPolls = false;
};

TEST_F(WordStarfieldOnFile, TheCloudComesFromTheStoredEmbeddingsAndATapReadsEveryDictionary) {
  for (unsigned i = 0; i < 8; ++i) addWord("w" + std::to_string(i), i);
  db->words().insert(Word{.id = "plain", .popularity = 1, .spell = "plain", .createTime = kStarT, .updateTime = kStarT},
                     db::InsertMode::insertOrReplace);
  // The rows go in with the higher popularity first, so the expected order, m1 (1) before m2 (5),
  // cannot come from insertion order.
  for (auto [id, dict, pop] : std::vector<std::tuple<const char*, const char*, int>>{{"m2", "d2", 5}, {"m1", "0", 1}})
    db->meaningItems().insert(MeaningItem{.id = id, .wordId = "w3", .dictId = dict, .ciXing = "n.", .meaning = id,
                                          .popularity = pop, .createTime = kStarT, .updateTime = kStarT},
                              db::InsertMode::insertOrReplace);
  auto s = opened();
  ASSERT_EQ(s->points().size(), 8u);  // the word without an embedding is not read
  double minX = 1e9, maxX = -1e9;
  for (const auto& p : s->points()) minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
  // Half of the values 0 to 7 have bit 0 set, so x takes just two raw values, and these are
  // expected at the two ends of the scaled range.
  EXPECT_DOUBLE_EQ(minX, -200);
  EXPECT_DOUBLE_EQ(maxX, 200);

  // The point is found by its word id, so the test does not depend on the order in which words are
  // read.
  std::size_t w3 = 0;
  while (s->points()[w3].wordId != "w3") ++w3;
  s->selectPoint(w3);
  test::iterateUntil([&] { return !s->isLoadingMeanings(); }, 10s);
  ASSERT_EQ(s->meanings().size(), 2u);
  EXPECT_EQ(s->meanings()[0].meaning, "m1");  // by popularity, every dictionary
  EXPECT_EQ(s->meanings()[1].meaning, "m2");
  EXPECT_TRUE(session.toasts().shown.empty());
}

TEST_F(WordStarfieldOnFile, ACompletedJobToastsAndReadsTheWordsAgain) {
  addWord("a", 1);
  addWord("b", 2);
  embedding.scriptStatuses({json{{"unreconstructedPercent", 0.1234}, {"warning", true}}});
  auto s = opened();
  // The fraction 0.1234 is 12.34 percent, shown with one decimal.
  EXPECT_EQ(unreconstructedPercentText(s->status().unreconstructedPercent), "12.3%");
  EXPECT_TRUE(s->status().warning);

  // The answers are used in order: IDLE for the console's opening, RUNNING for the first poll,
  // COMPLETED for the second. With the request made on opening the state, that gives the total of
  // four checked below.
  embedding.scriptStatuses({json{{"reconstructStatus", "IDLE"}},
                            json{{"reconstructStatus", "RUNNING"}, {"reconstructProgress", 0.4}},
                            json{{"reconstructStatus", "COMPLETED"}, {"fittedWords", 3}}});
  s->consoleOpened();
  test::iterateUntil([&] { return embedding.statusRequests() == 2; }, 10s);
  // Held before the trigger so that the first poll cannot replace the status and message set by
  // the trigger itself, and so that "c" is stored before the job completes.
  holdPolls = true;
  test::runUntilComplete(s->triggerReconstructTask());
  EXPECT_EQ(embedding.triggers(), 1);
  EXPECT_EQ(s->status().reconstructStatus, "RUNNING");
  EXPECT_EQ(s->status().reconstructMsg, "重构任务已成功触发，正在建立连接...");
  addWord("c", 4);  // what the sync brought while the job ran
  holdPolls = false;
  // Two words were there on opening, so a count of three proves the points were read again after
  // completion.
  test::iterateUntil([&] { return !s->polling() && s->points().size() == 3; }, 10s);
  EXPECT_EQ(embedding.statusRequests(), 4);
  // One wait comes before each of the two polls, and none follows COMPLETED.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{1000ms, 1000ms}));
  EXPECT_EQ(s->status().fittedWords, 3);
  EXPECT_EQ(session.toasts().texts(ToastType::success), std::vector<std::string>{"词嵌入一键重构成功！"});
}

TEST_F(WordStarfieldOnFile, ClosingTheConsoleEndsTheStatusRequestsWhileTheJobGoesOn) {
  addWord("a", 1);
  addWord("b", 2);
  embedding.scriptStatuses({json{{"reconstructStatus", "RUNNING"}}});
  auto s = opened();
  s->consoleOpened();
  test::iterateUntil([&] { return embedding.statusRequests() == 2; }, 10s);
  holdPolls = true;
  // The job is already RUNNING according to the server, so polling starts here without a trigger.
  s->consoleBuilt();
  // Waits until the poll is parked inside its wait, so that the close below arrives between two
  // requests.
  test::iterateUntil([&] { return waits.size() == 1; }, 10s);
  s->consoleClosed();
  const int asked = embedding.statusRequests();
  holdPolls = false;
  // The parked wait wakes within a few milliseconds of the release, so 200 ms leaves ample time
  // for a further request to show up if closing had not ended the polling.
  test::iterateFor(200ms);
  EXPECT_EQ(embedding.statusRequests(), asked);
  EXPECT_FALSE(s->polling());
  EXPECT_EQ(embedding.triggers(), 0);
}

TEST_F(WordStarfieldOnFile, ARefusedOrFailedTriggerToastsAndKeepsTheStatus) {
  addWord("a", 1);
  addWord("b", 2);
  auto s = opened();
  embedding.setTriggerAnswer(test::FakeReply::failedResult("1", "任务已在运行"));
  test::runUntilComplete(s->triggerReconstructTask());
  EXPECT_EQ(session.toasts().texts(ToastType::error), std::vector<std::string>{"触发重构失败: 任务已在运行"});
  EXPECT_EQ(s->status().reconstructStatus, "IDLE");
  // The first answer was a refusal with a message from the server. This one is an HTTP failure,
  // which takes a different toast prefix, and only the prefix is compared.
  embedding.setTriggerAnswer(test::FakeReply::withStatus(500));
  test::runUntilComplete(s->triggerReconstructTask());
  ASSERT_EQ(session.toasts().texts(ToastType::error).size(), 2u);
  EXPECT_TRUE(session.toasts().texts(ToastType::error)[1].starts_with("发生网络错误: "));
  EXPECT_EQ(s->status().reconstructStatus, "IDLE");
}

}  // namespace
}  // namespace vokra
