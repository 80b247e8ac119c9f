/*
 * Runs StudyAudioPlayback on a real StudyAudioSessionController, with fake players, a fake
 * download cache and a hand-driven clock underneath. A word becomes a URL through the SoundUrls
 * lambdas, goes through the cache or a streaming attempt, and ends as a call recorded by the fake
 * main player. The tests judge the result by those calls, the cache's download and removal lists,
 * the printed lines and playbackStatus. Time moves only through scheduler.advance, so a test
 * starts a task, advances, finishes the player and advances again before it checks.
 */
#include "app/services/audio/study_audio_playback.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/fake_audio_player.h"
#include "tests/support/manual_scheduler.h"

namespace vokra {
namespace {

using test::FakeAudioPlayer;
using test::ManualScheduler;

// Files are real (their size matters); "requests" are downloads the cache makes.
class FakeCache : public DownloadCache {
 public:
  explicit FakeCache(std::filesystem::path dir) : _dir(std::move(dir)) {}
  std::map<std::string, size_t> cached;       // url → size of a file already in the cache
  std::map<std::string, size_t> downloadable;  // url → size the server answers with
  std::vector<std::string> downloads;
  std::vector<std::string> removed;

  // A miss is not recorded as a download. A hit rewrites the file with the size held in the map,
  // so a test changes a cached file just by editing that map.
  Task<std::optional<std::string>> lookup(std::string url) override {
    auto it = cached.find(url);
    if (it == cached.end()) co_return std::nullopt;
    co_return write(url, it->second);
  }
  Task<std::string> getFile(std::string url) override {
    if (auto it = cached.find(url); it != cached.end()) co_return write(url, it->second);
    // The request is noted before the server's answer is known, so a 404 counts as one download
    // too. Only a successful answer moves the URL into cached, which makes the next call a hit.
    downloads.push_back(url);
    auto it = downloadable.find(url);
    if (it == downloadable.end()) throw std::runtime_error("HTTP 404");
    cached[url] = it->second;
    co_return write(url, it->second);
  }
  // Every removal is recorded, also for a URL that was not cached. Only the map entry goes; the
  // file stays on disk until the fixture deletes the directory.
  Task<void> remove(std::string url) override {
    removed.push_back(url);
    cached.erase(url);
    co_return;
  }
  Task<void> clear() override {
    cached.clear();
    co_return;
  }
  // Hashing the URL gives a flat file name, since its slashes would otherwise read as
  // subdirectories. The name is the same on each call, so tests can work out the path the player
  // should have been given.
  std::string pathOf(const std::string& url) const { return (_dir / std::to_string(std::hash<std::string>{}(url))).string(); }

 private:
  std::string write(const std::string& url, size_t size) {
    const auto path = pathOf(url);
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file has its full size before the path is returned.
    std::ofstream(path, std::ios::binary) << std::string(size, 'x');
    return path;
  }
  std::filesystem::path _dir;
};

class PlaybackTest : public ::testing::Test {
 protected:
  // The process id and the test name make the directory unique, so tests running at the same time
  // in separate processes do not overwrite each other's files.
  PlaybackTest()
      : dir(std::filesystem::temp_directory_path() / ("vokra_playback_" + std::to_string(::getpid()) + "_" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name())),
        cache(dir) {
    std::filesystem::create_directories(dir);
    controller = std::make_unique<StudyAudioSessionController>(AudioSessionDeps{
        .scheduler = scheduler,
        .nowMs = scheduler.clock(),
        .playerFactory =
            [this] {
              players.push_back(std::make_shared<FakeAudioPlayer>());
              // The server streams exactly what it would let the cache download.
              players.back()->urlFails = [this](const std::string& url) {
                return url.rfind("http://", 0) == 0 && !cache.downloadable.count(url);
              };
              return players.back();
            },
        .session = session,
        .asr = asr,
        .print = [this](std::string_view l) { lines.emplace_back(l); },
    });
    SoundUrls urls;
    urls.word = [this](const std::string& s, std::optional<DateTime>) {
      return "http://s/" + s + (accent == "uk" ? "_uk" : "") + ".mp3";
    };
    // The order matters: "uk" falls back to the plain file and then _us, while "us" tries _us and
    // then _uk.
    urls.wordFallbacks = [this](const std::string& s) {
      return accent == "uk" ? std::vector<std::string>{"http://s/" + s + ".mp3", "http://s/" + s + "_us.mp3"}
                            : std::vector<std::string>{"http://s/" + s + "_us.mp3", "http://s/" + s + "_uk.mp3"};
    };
    urls.sentence = [](const std::string& d) { return "http://s/sentence/" + d + ".mp3"; };
    urls.storyCn = [](const std::string& h) { return "http://s/ai_story/" + h + "_cn.mp3"; };
    urls.storyEn = [](const std::string& h) { return "http://s/ai_story/" + h + "_en.mp3"; };
    urls.accent = [this] { return accent; };
    playback = std::make_unique<StudyAudioPlayback>(
        *controller, cache, tts, urls, [this](std::exception_ptr e, const std::string&) {
          audioErrors.push_back(engine::describeError(e));
        });
    // The session is configured and its delays run out here, so a test body starts with no
    // configuration under way.
    start(controller->configureSession());
    scheduler.advance(5000);
  }
  ~PlaybackTest() override { std::filesystem::remove_all(dir); }

  struct Run {
    bool done = false;
    std::string error;
  };
  // The task begins at once and may even finish inside this call. The result is shared with the
  // callback, so it stays valid when a test drops its own pointer before the task ends.
  std::shared_ptr<Run> start(Task<void> task) {
    auto run = std::make_shared<Run>();
    engine::startTask(std::move(task), [run](std::exception_ptr e) {
      run->done = true;
      if (e) run->error = engine::describeError(e);
    });
    return run;
  }
  // The cast holds because playerFactory creates nothing but FakeAudioPlayer objects.
  FakeAudioPlayer& main() { return static_cast<FakeAudioPlayer&>(*controller->audioPlayer); }
  // Plays a word to its end: the fake player completes whenever it is playing.
  std::shared_ptr<Run> playWord(const std::string& spell) {
    auto run = start(playback->playWordSound({spell, std::nullopt}));
    scheduler.advance(1000);
    // When every source failed nothing is playing, so finish() is skipped and the same helper also
    // serves the failure tests.
    if (main().playing()) main().finish();
    scheduler.advance(1000);
    return run;
  }
  // Paths of cached files are logged with the same "url:" prefix, so the whole string is compared,
  // not just its beginning.
  int streamsOf(const std::string& url) {
    return static_cast<int>(std::count(main().calls.begin(), main().calls.end(), "url:" + url));
  }
  int linesWith(const std::string& text) const {
    return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }

  // Declaration order matters: cache is built from dir, and playback and controller come last so
  // that they are destroyed before the objects they were given.
  std::filesystem::path dir;
  ManualScheduler scheduler;
  Asr asr{nullptr, [](const std::string&) {}, [](std::string_view) {}};
  NoAudioSession session;
  Tts tts;
  FakeCache cache;
  std::string accent = "us";
  std::vector<std::string> lines;
  std::vector<std::string> audioErrors;
  std::vector<std::shared_ptr<FakeAudioPlayer>> players;
  std::unique_ptr<StudyAudioSessionController> controller;
  std::unique_ptr<StudyAudioPlayback> playback;
};

TEST_F(PlaybackTest, TheSecondPlayOfAWordIsAnInstantReplay) {
  cache.downloadable["http://s/apple.mp3"] = 4000;
  auto first = playWord("apple");
  ASSERT_TRUE(first->done);
  EXPECT_EQ(cache.downloads, (std::vector<std::string>{"http://s/apple.mp3"}));
  // The call list grows over the whole test, so this index marks where the second play begins.
  const auto callsBefore = main().calls.size();

  auto second = playWord("apple");
  ASSERT_TRUE(second->done);
  EXPECT_EQ(cache.downloads.size(), 1u);
  EXPECT_EQ(linesWith("⚡ [Latency-Sound] 同一音频瞬时重播命中"), 1);
  // No new load on the player: seek and play only.
  std::vector<std::string> after(main().calls.begin() + callsBefore, main().calls.end());
  EXPECT_EQ(std::count_if(after.begin(), after.end(), [](const std::string& c) { return c.rfind("url:", 0) == 0; }),
            0);
  EXPECT_TRUE(controller->isDone(controller->audioPlayer));
  EXPECT_EQ(playback->playbackStatus.get(), AudioPlaybackStatus{});
}

TEST_F(PlaybackTest, ACachedFileOfAtMost200BytesIsEvicted) {
  struct Case {
    // The limit is inclusive: 200 bytes is evicted and 201 is kept. Each size gets its own word,
    // so a removal or a failed URL from one case cannot affect the other.
    size_t size;
    bool evicted;
  } cases[] = {{200, true}, {201, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string word = "w" + std::to_string(c.size);
    const std::string url = "http://s/" + word + ".mp3";
    // The URL is cached but not downloadable, so an evicted file cannot be fetched again and its
    // path must not reach the player.
    cache.cached[url] = c.size;
    lines.clear();
    auto run = playWord(word);
    ASSERT_TRUE(run->done);
    EXPECT_EQ(linesWith("检测到损坏/空缓存 (size=" + std::to_string(c.size) + "B)"), c.evicted ? 1 : 0);
    EXPECT_EQ(std::count(cache.removed.begin(), cache.removed.end(), url), c.evicted ? 1 : 0);
    const auto path = cache.pathOf(url);
    EXPECT_EQ(std::count(main().calls.begin(), main().calls.end(), "url:" + path), c.evicted ? 0 : 1);
  }
}

TEST_F(PlaybackTest, AUrlThatFailedEverywhereIsNeverRequestedAgain) {
  const std::string url = "http://s/zzz.mp3";
  playWord("zzz");
  EXPECT_EQ(streamsOf(url), 2);  // two streaming attempts
  EXPECT_EQ(std::count(cache.downloads.begin(), cache.downloads.end(), url), 1);
  EXPECT_EQ(linesWith("网络音频加载尝试 1 失败，100ms 后重试: " + url), 1);

  playWord("zzz");
  // Both counts are totals since the start of the test. Staying at 2 and 1 means the second play
  // touched neither the stream nor the cache for this URL.
  EXPECT_EQ(streamsOf(url), 2);
  EXPECT_EQ(std::count(cache.downloads.begin(), cache.downloads.end(), url), 1);
}

TEST_F(PlaybackTest, AnotherAccentIsAnnouncedAndTheNoticeResets) {
  struct Case {
    std::string accent, available, label;
  } cases[] = {{"uk", "http://s/pear_us.mp3", "美音"}, {"us", "http://s/pear_uk.mp3", "英音"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accent);
    accent = c.accent;
    // The "uk" case fails on pear_uk.mp3 and then caches pear_us.mp3. Left in place, the first
    // would block the only source of the "us" case and the second would be found before it.
    controller->failedUrls().clear();
    cache.cached.clear();
    cache.downloadable = {{c.available, 5000}};
    std::int64_t noticeAt = -1;
    // The notice appears somewhere inside the 1000 ms step below, so the listener records the
    // exact moment from which its 2500 ms are counted.
    auto sub = playback->playbackStatus.listen([&](const AudioPlaybackStatus& st) {
      if (st.fallbackType != AudioFallbackType::none) noticeAt = scheduler.nowMs();
    });
    auto run = start(playback->playWordSound({"pear", std::nullopt}));
    scheduler.advance(1000);
    ASSERT_GE(noticeAt, 0);
    EXPECT_EQ(playback->playbackStatus.get(),
              (AudioPlaybackStatus{"pear", AudioFallbackType::accentFallback, c.label}));
    main().finish();
    // Moves to one millisecond before the reset. A notice that came 300 ms into the 1000 ms step
    // leaves 300 + 2499 - 1000 = 1799 ms to go.
    scheduler.advance(noticeAt + 2499 - scheduler.nowMs());
    EXPECT_EQ(playback->playbackStatus.get().fallbackType, AudioFallbackType::accentFallback);
    scheduler.advance(1);
    EXPECT_EQ(playback->playbackStatus.get(), AudioPlaybackStatus{});
    EXPECT_TRUE(run->done);
  }
}

TEST_F(PlaybackTest, WithoutSpeechAFailedSoundIsReportedNotSpoken) {
  // No URL for this word is downloadable, so every source fails. The trailing space is deliberate:
  // the status must show the word without it.
  auto run = playWord("kiwi ");
  ASSERT_TRUE(run->done);
  EXPECT_TRUE(run->error.empty());
  EXPECT_EQ(playback->playbackStatus.get(), (AudioPlaybackStatus{"kiwi", AudioFallbackType::failed, "网络不佳"}));
  // The failure reaches the error callback while the task itself ends normally, so callers need
  // not catch anything.
  EXPECT_EQ(audioErrors, (std::vector<std::string>{"Failed to load audio source."}));
  EXPECT_EQ(linesWith("TTS"), 0);
  scheduler.advance(2000);
  EXPECT_EQ(playback->playbackStatus.get(), AudioPlaybackStatus{});
}

TEST_F(PlaybackTest, InterruptingDropsTheQueuedSounds) {
  for (const char* w : {"a", "b", "c", "d"}) cache.downloadable[std::string("http://s/") + w + ".mp3"] = 3000;
  // A sentence plays; three words queue behind it without interrupting.
  auto sentence = start(playback->playWordAndSentence({"a", std::nullopt}, false, false, true, std::nullopt));
  scheduler.advance(1000);
  ASSERT_TRUE(main().playing());
  std::vector<std::shared_ptr<Run>> queued;
  for (const char* w : {"b", "c", "d"}) {
    queued.push_back(start(playback->playWordAndSentence({w, std::nullopt}, false, false, true, std::nullopt)));
  }
  playback->interruptPlayback();
  // No time passes between the interruption and this check, so the queued tasks must finish inside
  // interruptPlayback itself.
  EXPECT_TRUE(queued[0]->done && queued[1]->done && queued[2]->done);
  scheduler.advance(3000);
  EXPECT_TRUE(sentence->done);
  // All four words could be downloaded, so the single entry proves that b, c and d were dropped
  // before they asked for a file.
  EXPECT_EQ(cache.downloads, (std::vector<std::string>{"http://s/a.mp3"}));
}

TEST_F(PlaybackTest, AFailedCleanupDelaysOnlyTheSoundsWaitingForIt) {
  Completion<bool> cleanup;
  // The completion is a parameter and not a capture, so the coroutine holds its own handle while
  // it waits.
  auto failing = [](Completion<bool> c) -> Task<void> {
    co_await c.wait();
    throw std::runtime_error("cleanup failed");
  };
  // The cleanup is still pending at this point, so the next action has to wait for it until
  // complete() lets it throw.
  playback->scheduleCleanupBeforeNextPlayback(failing(cleanup));
  cache.downloadable["http://s/fig.mp3"] = 3000;
  auto waiting = start(playback->playWordAndSentence({"fig", std::nullopt}, false, false, true, std::nullopt));
  cleanup.complete(true);
  scheduler.advance(1000);
  EXPECT_TRUE(waiting->done);  // that one action saw the error
  auto later = playWord("fig");
  EXPECT_TRUE(later->done);
  // The waiting action ended without anyone finishing the player, and one download covers both
  // actions, so the error did not block the later play.
  EXPECT_EQ(cache.downloads, (std::vector<std::string>{"http://s/fig.mp3"}));
}

}  // namespace
}  // namespace vokra
