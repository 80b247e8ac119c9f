// Download progress of dictionary resources (thinned to 32 KiB / 200 ms steps) and the byte count of
// change-log downloads.
#include <gtest/gtest.h>

#include <numeric>

#include "app/api/api.h"
#include "app/api/download_progress.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

using namespace vokra;
using namespace vokra::test;
using namespace std::chrono_literals;

namespace {

using Event = std::pair<std::int64_t, std::int64_t>;

// Calls DownloadProgress::update directly, with no transfer behind it. The session is here for its
// env, whose clockMs the tests set by hand to hit the time limit to the millisecond.
class DownloadProgressSteps : public testing::Test {
 protected:
  FakeAppServer server;
  // Takes server by reference, so server has to stay declared above it: members are built in order
  // of declaration and destroyed in reverse.
  FakeServerSession session{server};
};

// A row is measured against the last row that notified, not against the row before it. After the
// notification at 40,000 bytes, 72,767 is 32,767 further and stays silent, while 72,768 gets
// through although the row at 50,000 came in between.
TEST_F(DownloadProgressSteps, NotifiesOnCompletionEvery32KiBOrEvery200ms) {
  const std::string key = "/res/getSysDictResById.do?dictId=throttle";
  std::vector<Event> heard;
  std::vector<std::string> order;
  const auto first = DownloadProgress::addListener(key, [&](std::int64_t r, std::int64_t t) {
    heard.emplace_back(r, t);
    order.push_back("first");
  });
  const auto second = DownloadProgress::addListener(key, [&](std::int64_t, std::int64_t) { order.push_back("second"); });

  struct Step {
    std::int64_t atMs;
    std::int64_t received;
    std::int64_t total;
    bool notifies;
  };
  // The first row brings 0 of 1,000,000 bytes, so neither size nor completion can let it through.
  // The elapsed time has to, hence a start far from zero.
  const std::int64_t t0 = 1'700'000'000'000;
  // In the row with total 0, received is above total and still must not count as complete. The
  // last row drops from 1,000,000 to 5,000, so the distance counts in both directions.
  const std::vector<Step> steps = {
      {t0, 0, 1'000'000, true},               // long after the epoch
      {t0 + 50, 40'000, 1'000'000, true},     // more than 32767 bytes moved
      {t0 + 60, 50'000, 1'000'000, false},    // 10000 bytes in 10 ms
      {t0 + 100, 72'767, 1'000'000, false},   // exactly 32767 bytes: not enough
      {t0 + 100, 72'768, 1'000'000, true},    // 32768 bytes
      {t0 + 299, 80'000, 1'000'000, false},   // 199 ms: not enough
      {t0 + 300, 80'001, 1'000'000, true},    // 200 ms
      {t0 + 301, 1'000'000, 1'000'000, true},  // complete: always
      {t0 + 301, 1'000'000, 1'000'000, true},
      {t0 + 302, 1'010'000, 0, false},        // no size known, small step
      {t0 + 303, 5'000, -1, true},            // a restart moves far backwards
  };
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& s = steps[i];
    // Set ahead of the update that is judged by it. Two rows share t0 + 100, so the one byte
    // between them decides alone.
    session.env().clockMs = s.atMs;
    const size_t before = heard.size();
    DownloadProgress::update(key, s.received, s.total);
    EXPECT_EQ(heard.size() - before, s.notifies ? 1u : 0u);
    if (s.notifies) {
      EXPECT_EQ(heard.back(), (Event{s.received, s.total}));
    }
  }
  // Stops the test here if too little was recorded, since the next lines index order directly.
  // Listeners of one key run in the order they were added.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "first");
  EXPECT_EQ(order[1], "second");

  // Both callbacks hold references to locals of this test, so they must be off the key before it
  // returns.
  DownloadProgress::removeListener(key, first);
  EXPECT_EQ(DownloadProgress::listenerCount(key), 1u);
  DownloadProgress::removeListener(key, second);
  EXPECT_EQ(DownloadProgress::listenerCount(key), 0u);
}

// The first update has no listener but still sets the mark: 50 ms and 1,000 bytes later the next
// one is held back. Had nothing been recorded, that second update would be the key's first and
// would be heard.
TEST_F(DownloadProgressSteps, AKeyWithoutListenersStillRecordsItsLastNotification) {
  const std::string key = "/res/getUserDictResById.do?dictId=unheard";
  session.env().clockMs = 5'000'000;
  DownloadProgress::update(key, 1000, 100'000);  // recorded, nobody called
  std::vector<Event> heard;
  const auto id = DownloadProgress::addListener(key, [&](std::int64_t r, std::int64_t t) { heard.emplace_back(r, t); });
  session.env().clockMs = 5'000'050;
  DownloadProgress::update(key, 2000, 100'000);
  EXPECT_TRUE(heard.empty());
  // Gets through on two counts: it is 99,000 bytes past the recorded 1,000, and received equals
  // total.
  DownloadProgress::update(key, 100'000, 100'000);
  EXPECT_EQ(heard, (std::vector<Event>{{100'000, 100'000}}));
  DownloadProgress::removeListener(key, id);
}

// What precedes the file name is replaced by /res/, so a versioned path and a bare name both end
// in the same form of key. Without a dictId the key has no question mark either.
TEST(DownloadProgressKeys, BuiltFromPathAndDictId) {
  EXPECT_EQ(DownloadProgress::resourceKey("/res/getSysDictResById.do", "42"), "/res/getSysDictResById.do?dictId=42");
  EXPECT_EQ(DownloadProgress::resourceKey("/api/v2/getUserDictResById.do", "u7"),
            "/res/getUserDictResById.do?dictId=u7");
  EXPECT_EQ(DownloadProgress::resourceKey("getSysDictResById.do", "1"), "/res/getSysDictResById.do?dictId=1");
  EXPECT_EQ(DownloadProgress::resourceKey("/res/getSysDictResById.do", std::nullopt), "/res/getSysDictResById.do");
}

class PipelineProgress : public testing::Test {
 protected:
  void SetUp() override {
    // The system dictionary resource is requested as /res/... but answered below at /back/res/...,
    // so this base must lead to the fake server too. The user dictionary is answered at its plain
    // path.
    session.env().active.cdnBackUrl = server.baseUrl() + "/back";
    // Stays at this value until a test moves it, so the real delays between chunks do not count as
    // elapsed time.
    session.env().clockMs = 1'800'000'000'000;
  }

  // A raw GET whose own progress callback runs `onEvent` first.
  HttpResponse download(const std::string& path, std::optional<std::string> dictId,
                        std::function<void(std::int64_t, std::int64_t)> onEvent) {
    HttpRequest r;
    r.path = path;
    if (dictId) r.query.add("dictId", *dictId);
    r.responseType = ResponseType::bytes;
    r.onReceiveProgress = std::move(onEvent);
    return runUntilComplete(Api::rawClient()->send(r));
  }

  FakeAppServer server;
  FakeServerSession session{server};
};

TEST_F(PipelineProgress, ResourceListenersHearThinnedProgressAndCallersHearEverything) {
  const std::string body(200'000, 'd');
  // One chunk of 20,000 bytes is under the 32 KiB step and two are over it, so some events have to
  // be held back.
  server.on("GET", "/back/res/getSysDictResById.do", FakeReply::bytes(body).inChunks(20'000, 15ms));
  const std::string key = DownloadProgress::resourceKey("/res/getSysDictResById.do", "7");
  std::vector<Event> notified;
  const auto id = DownloadProgress::addListener(key, [&](std::int64_t r, std::int64_t t) { notified.emplace_back(r, t); });

  std::vector<Event> callerEvents;
  const auto response = download("/res/getSysDictResById.do", "7", [&](std::int64_t r, std::int64_t t) {
    callerEvents.emplace_back(r, t);
    // This event is already in callerEvents but not yet in notified. If listeners ran first, the
    // first event would compare 1 with 1 + 1 and fail.
    EXPECT_GE(callerEvents.size(), notified.size() + 1);  // the caller hears of an event first
  });
  DownloadProgress::removeListener(key, id);
  EXPECT_EQ(response.body.size(), body.size());

  ASSERT_FALSE(callerEvents.empty());
  EXPECT_EQ(callerEvents.back(), (Event{200'000, 200'000}));
  EXPECT_GE(callerEvents.size(), 3u);
  // The clock stands still: after the first event only 32 KiB steps and the completion get through.
  ASSERT_FALSE(notified.empty());
  EXPECT_EQ(notified.front(), callerEvents.front());
  EXPECT_EQ(notified.back(), (Event{200'000, 200'000}));
  // Leaves out the last pair, because the completion gets through however small its step is.
  for (size_t i = 1; i + 1 < notified.size(); ++i) {
    EXPECT_GT(notified[i].first - notified[i - 1].first, 32'767) << i;
  }
  // 200,000 / 32,768 is 6 in whole numbers, so the limit is 8: the first event, six full steps and
  // the completion.
  EXPECT_LE(notified.size(), 2 + 200'000 / 32'768u);
  EXPECT_LT(notified.size(), callerEvents.size());
}

TEST_F(PipelineProgress, ResourceListenersHearEvery200ms) {
  const std::string body(60'000, 'd');
  // Chunks of 5,000 bytes are far below the size step, so time has to let them through. The clock
  // moves in the caller's callback, which runs before the listeners, so the update already sees
  // the new time.
  server.on("GET", "/res/getUserDictResById.do", FakeReply::bytes(body).inChunks(5'000, 10ms));
  const std::string key = DownloadProgress::resourceKey("/res/getUserDictResById.do", "u1");
  std::vector<Event> notified;
  const auto id = DownloadProgress::addListener(key, [&](std::int64_t r, std::int64_t t) { notified.emplace_back(r, t); });
  std::vector<Event> callerEvents;
  download("/res/getUserDictResById.do", "u1", [&](std::int64_t r, std::int64_t t) {
    callerEvents.emplace_back(r, t);
    *session.env().clockMs += 200;  // every event comes 200 ms after the one before
  });
  DownloadProgress::removeListener(key, id);
  EXPECT_EQ(notified, callerEvents);
}

TEST_F(PipelineProgress, ChangeLogBytesReachTheSyncDisplayInBatches) {
  const std::string body(100'000, 'l');
  server.on("GET", "/getUserDbLogsFromVersion.do", FakeReply::bytes(body).inChunks(10'000, 20ms));
  server.on("GET", "/getSysDbLogs.do", FakeReply::bytes(body).inChunks(10'000, 20ms));

  // The clock stands still: the first new bytes report at once, the rest wait for the end.
  size_t events = 0;
  download("/getUserDbLogsFromVersion.do", std::nullopt, [&](std::int64_t, std::int64_t) { ++events; });
  const auto& bytes = session.env().syncBytes;
  // The batches add up to the body: no byte is lost while waiting and none is counted twice.
  EXPECT_EQ(std::accumulate(bytes.begin(), bytes.end(), std::int64_t{0}), 100'000);
  ASSERT_GE(events, 3u);
  // For example 10,000 at once and 90,000 at the end. The check for at least three events above
  // makes this meaningful, as two events would give two batches without any batching.
  EXPECT_EQ(bytes.size(), 2u);

  // 100 ms between events: every event reports what it brought.
  session.env().syncBytes.clear();
  std::vector<std::int64_t> received;
  download("/getSysDbLogs.do", std::nullopt, [&](std::int64_t r, std::int64_t) {
    received.push_back(r);
    *session.env().clockMs += 100;
  });
  // adjacent_difference copies the first value and then subtracts neighbours: 10,000, 20,000,
  // 35,000 becomes 10,000, 10,000, 15,000, which is what each event added.
  std::vector<std::int64_t> deltas;
  std::adjacent_difference(received.begin(), received.end(), std::back_inserter(deltas));
  EXPECT_EQ(session.env().syncBytes, deltas);

  // Other downloads are not counted.
  session.env().syncBytes.clear();
  server.on("GET", "/other.bin", FakeReply::bytes(body));
  download("/other.bin", std::nullopt, [](std::int64_t, std::int64_t) {});
  EXPECT_TRUE(session.env().syncBytes.empty());
}

}  // namespace
