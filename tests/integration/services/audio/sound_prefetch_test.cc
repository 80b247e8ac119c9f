// Word sounds fetched ahead into the download cache from the fake content server: each URL once while
// its download runs, failures swallowed, and nothing at all while start-up installed no cache.

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/api/http_client.h"
#include "app/services/audio/disk_download_cache.h"
#include "app/services/audio/sound_util.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"
#include "tests/support/wav_bytes.h"

namespace vokra {
namespace {

using test::FakeAppServer;
using test::FakeReply;

class SoundPrefetch : public ::testing::Test {
 protected:
  void TearDown() override { SoundUtil::installDownloadCache({}); }
  std::string url(const std::string& file) const { return server.baseUrl() + "/sound/" + file; }
  std::optional<std::string> cached(const std::string& file) {
    return test::runUntilComplete(cache.lookup(url(file)));
  }

  test::TempDir dir;
  FakeAppServer server;
  std::shared_ptr<HttpClient> http = HttpClient::create({});
  DiskDownloadCache cache{dir.path() + "/audio", [this] { return http; }};
};

TEST_F(SoundPrefetch, TheBatchsSoundsLandInTheCacheAndAFailedOneIsSkipped) {
  server.on("GET", "/sound/apple_us.mp3", FakeReply::bytes(test::wavOfSize(2444), "audio/wav"));
  server.on("GET", "/sound/pear_us.mp3", FakeReply::withStatus(404));
  server.on("GET", "/sound/plum_us.mp3", FakeReply::bytes(test::wavOfSize(1244), "audio/wav"));
  SoundUtil::installDownloadCache([this]() -> DownloadCache& { return cache; });

  SoundUtil::prefetchSounds({url("apple_us.mp3"), url("pear_us.mp3"), url("apple_us.mp3"), url("plum_us.mp3")});
  test::iterateUntil([&] { return cached("apple_us.mp3") && cached("plum_us.mp3"); }, std::chrono::seconds(10));
  EXPECT_TRUE(cached("apple_us.mp3"));
  EXPECT_TRUE(cached("plum_us.mp3"));
  EXPECT_FALSE(cached("pear_us.mp3"));
  test::iterateUntil([&] { return !server.requestsTo("/sound/pear_us.mp3").empty(); }, std::chrono::seconds(10));
  EXPECT_EQ(server.requestsTo("/sound/apple_us.mp3").size(), 1u);  // asked twice while its download ran
}

TEST_F(SoundPrefetch, WithoutAnInstalledCacheNothingIsFetched) {
  server.on("GET", "/sound/apple_us.mp3", FakeReply::bytes(test::wavOfSize(2444), "audio/wav"));
  SoundUtil::prefetchSounds({url("apple_us.mp3")});
  // A download would be a worker's job or a task on the loop: both are done once it is quiet.
  ASSERT_TRUE(test::settleWithin(std::chrono::seconds(5)));
  EXPECT_EQ(server.requestCount(), 0u);
  // The same call with a cache does fetch: the quiet above was not too early to see one.
  SoundUtil::installDownloadCache([this]() -> DownloadCache& { return cache; });
  SoundUtil::prefetchSounds({url("apple_us.mp3")});
  test::iterateUntil([&] { return cached("apple_us.mp3").has_value(); }, std::chrono::seconds(10));
  EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace vokra
