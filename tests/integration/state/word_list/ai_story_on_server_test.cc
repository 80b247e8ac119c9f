// The word list's AI short story against the fake app server: the request through the app's REST
// client with the loaded rows, the story kept until a reset query, the server's refusals and
// failures, and the two narrations fetched from the fake content server by the app's playback.

#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/api/http_client.h"
#include "app/services/audio/disk_download_cache.h"
#include "app/services/audio/sound_addresses.h"
#include "app/services/audio/study_audio_playback.h"
#include "app/services/loading_service.h"
#include "app/services/word_list_providers/word_progress_provider.h"
#include "app/state/word_list/word_list_page_state.h"
#include "engine/async/task.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/fake_audio_player.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/prefs_home.h"
#include "tests/support/test_env.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeAppServer;
using test::FakeReply;
using Strings = std::vector<std::string>;

// The last test also serves the story, so the path is shared; sentSpellings reads back the
// requests recorded under it.
constexpr const char* kStoryPath = "/ai/generateAiShortStory.do";

// The two flags decide which narrations the story offers. The hash "h1" is also the stem of the
// narration files served in the last test, so the two must change together.
nlohmann::json storyJson(bool en, bool cn) {
  return {{"storyContent", "Tom ate an **apple**.\n汤姆吃了一个**苹果**。\nThen he slept.\n然后他睡了。"},
          {"wordsHash", "h1"},
          {"enTtsEnabled", en},
          {"cnTtsEnabled", cn}};
}

class AiStoryOnServer : public testing::Test {
 protected:
  // The collaborators are handed over as lambdas that read the fixture's members when called. The
  // cache therefore asks for http at the time of a download, not at construction.
  AiStoryOnServer()
      : cache(dir.path() + "/audio", [this] { return http; }),
        audio(AudioSessionDeps{
            .scheduler = scheduler,
            .nowMs = scheduler.clock(),
            .playerFactory = [this] {
              // Each player made is kept here as well, so that driveUntil can end it and the last
              // test can read its call list afterwards.
              players.push_back(std::make_shared<test::FakeAudioPlayer>());
              return players.back();
            },
            .session = noSession,
            .asr = asr,
            .print = [](std::string_view) {},
        }),
        playback(audio, cache, tts, SoundUrls::fromSoundAddresses(), [](std::exception_ptr, const std::string&) {}) {
    // The base address is copied into the closure, so the installed source does not refer back to
    // the server object. With it a sound path such as "ai_story/h1_en.mp3" is fetched under
    // "/sound/".
    SoundAddresses::installSources({.soundBaseUrl = [base = server.baseUrl()] { return base + "/sound/"; },
                          .pronunciationAccent = {}});
  }
  // The state is disposed first and the loop turned for 20 ms while the members still exist, so
  // work already queued can run against live objects. The sound sources are global to the process
  // and are reset for the next test.
  ~AiStoryOnServer() override {
    if (state) state->dispose();
    test::iterateFor(20ms);
    SoundAddresses::installSources({});
  }

  // Builds the page state over a fake list of `rows` words and loads it fully before returning.
  // Opening a story is recorded in `opened` in place of showing a page, while playback goes
  // through the real StudyAudioPlayback.
  WordListPageState& open(int rows) {
    source = std::make_shared<test::FakeWordsSource>(WordListSourceKind::learning, test::spellings(rows));
    WordListPageDeps deps = test::quietPageDeps();
    deps.scheduler = &scheduler;
    deps.exports.loading = [this]() -> LoadingService& { return loading; };
    deps.exports.showAiStory = [this](AiStoryPageInput input) { opened.push_back(std::move(input)); };
    deps.exports.playAiStoryEnSound = [this](std::string hash) { return playback.playAiStoryEnSound(std::move(hash)); };
    deps.exports.playAiStoryCnSound = [this](std::string hash) { return playback.playAiStoryCnSound(std::move(hash)); };
    state = WordListPageState::create(std::move(deps));
    std::any extra = WordListPageArgs{.appBarTitle = "本组小结",
                                      .wordsProvider = source,
                                      .wordProgressProvider = progressProviderFor(WordListSourceKind::learning),
                                      .bookMarkProvider = bookMarks,
                                      .showAiStory = true};
    // The task gets the address of the local `extra`. Running it to completion here keeps that
    // address valid for as long as the load can use it.
    test::runUntilComplete(state->initAndLoadData(&extra, view));
    view->frame();
    return *state;
  }
  // "AI短文" from the menu, run to its end (the menu queues it behind a zero wait). The menu only starts
  // the request, which runs under its own loading veil: done once that has gone.
  void chooseStory() {
    // Counts are taken beforehand because a test may choose the story twice. Only an opening or a
    // toast added by this call may end the wait.
    const auto opens = opened.size(), toasts = session.toasts().shown.size();
    drive(state->handleMenuSelected("AI短文"));
    // The veil may already be up when the menu's task returns, so it is sampled before the wait.
    // Seen and then gone means finished; if no veil was seen, as may happen with a kept story, a
    // new opening or toast ends the wait instead.
    bool veiled = loading.showing();
    driveUntil([&] {
      veiled = veiled || loading.showing();
      if (loading.showing()) return false;
      return veiled || opened.size() > opens || session.toasts().shown.size() > toasts;
    });
  }
  // Runs the task to its end; the manual clock moves a millisecond whenever the loop is idle.
  void drive(Task<void> task) {
    bool done = false;
    // The completion callback ignores the exception, so a task that throws also counts as ended.
    // Callers must check the outcome through its effects.
    engine::startTask(std::move(task), [&](std::exception_ptr) { done = true; });
    driveUntil([&] { return done; });
  }
  // The deadline is in real time while the scheduler is moved by hand, so a condition that never
  // comes true fails the test and does not hang it.
  void driveUntil(const std::function<bool()>& finished) {
    bool done = finished();
    const auto deadline = std::chrono::steady_clock::now() + 10s * test::kSanitizerSlowdown;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      done = finished();
      if (done) break;
      // The iteration does not block and returns false when nothing was dispatched. Only then does
      // the manual clock move, so ready loop work, such as a server reply, goes ahead of the
      // timers.
      if (!g_main_context_iteration(nullptr, FALSE)) {
        std::this_thread::sleep_for(1ms);
        scheduler.advance(1);
        // A narration ends once its player plays.
        for (auto& p : players)
          if (p->playing()) p->finish();
      }
    }
    // A fatal assertion leaves only the function it stands in. The calling test carries on after a
    // timeout, and its own expectations then fail too.
    ASSERT_TRUE(done) << "not finished within the bound";
  }
  // Gives the spellings of the n-th story request, counted from 0, or an empty list if there was
  // no such request. A request without wordsJson parses as null, which cannot become a list of
  // strings and throws, so it cannot pass for an empty list.
  Strings sentSpellings(std::size_t request) const {
    const auto sent = server.requestsTo(kStoryPath);
    if (request >= sent.size()) return {};
    EXPECT_EQ(sent[request].formValue("userId"), "L1");
    return nlohmann::json::parse(sent[request].formValue("wordsJson").value_or("null")).get<Strings>();
  }
  Strings loadedSpellings() const {
    Strings out;
    for (const auto& row : state->words()) out.push_back(row->word->spell);
    return out;
  }

  test::PrefsHome prefs;
  test::TempDir dir;
  FakeAppServer server;
  test::FakeServerSession session{server};
  test::ManualScheduler scheduler;
  LoadingService loading{scheduler};
  std::shared_ptr<HttpClient> http = HttpClient::create({});
  NoAudioSession noSession;
  Asr asr{nullptr, [](const std::string&) {}, [](std::string_view) {}};
  Tts tts;
  // Declaration order matters from here: members are built in this order and destroyed in reverse.
  // The cache comes after http, the audio controller after the scheduler, session, recogniser and
  // player list it is given, and playback after the controller, cache and tts.
  DiskDownloadCache cache;
  std::vector<std::shared_ptr<test::FakeAudioPlayer>> players;
  StudyAudioSessionController audio;
  StudyAudioPlayback playback;
  std::shared_ptr<test::FakeWordsSource> source;
  std::shared_ptr<test::MemoryBookMarks> bookMarks = std::make_shared<test::MemoryBookMarks>();
  std::shared_ptr<test::FakeListView> view = std::make_shared<test::FakeListView>();
  std::shared_ptr<WordListPageState> state;
  std::vector<AiStoryPageInput> opened;
};

TEST_F(AiStoryOnServer, TheLoadedRowsAreAskedOnceUntilASortChange) {
  server.on("POST", kStoryPath, FakeReply::result(storyJson(false, false)));
  // With 45 words and a first window of 30, a request built from the whole list would differ in
  // length from one built from the loaded rows.
  open(45);
  chooseStory();
  ASSERT_EQ(server.requestsTo(kStoryPath).size(), 1u);
  EXPECT_EQ(sentSpellings(0), loadedSpellings());
  EXPECT_EQ(sentSpellings(0).size(), 30u) << "the loaded window, not the whole list";
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].storyContent, storyJson(false, false)["storyContent"].get<std::string>());
  EXPECT_FALSE(opened[0].enTtsEnabled || opened[0].cnTtsEnabled);
  EXPECT_FALSE(loading.showing());
  EXPECT_FALSE(state->isSwitchingMode);

  chooseStory();
  EXPECT_EQ(server.requestsTo(kStoryPath).size(), 1u) << "the kept story";
  EXPECT_EQ(opened.size(), 2u);

  // The new order reloads the rows, so the story kept for the old window no longer fits. The next
  // choice has to send the words in their new order.
  drive(state->controller()->changeSortAlg(WordSortAlg::alphabetical));
  chooseStory();
  ASSERT_EQ(server.requestsTo(kStoryPath).size(), 2u);
  EXPECT_EQ(sentSpellings(1), loadedSpellings());
  EXPECT_NE(sentSpellings(1), sentSpellings(0));
  EXPECT_TRUE(session.toasts().shown.empty());
}

// The cases share one page state, so anything kept from one case would show in the next as a
// request that was not sent.
TEST_F(AiStoryOnServer, RefusalsAndFailuresToastAndKeepNothing) {
  struct Case {
    const char* name;
    FakeReply reply;
    std::string toastStart;
  } cases[] = {
      {"refused with a message", FakeReply::failedResult("AI_LIMIT", "今日 AI 次数已用完"), "今日 AI 次数已用完"},
      {"a server error", FakeReply::withStatus(500, "boom"), "生成异常: "},
      {"a story without its hash", FakeReply::result({{"storyContent", "x"}, {"enTtsEnabled", true}, {"cnTtsEnabled", true}}),
       "生成异常: "},
  };
  open(5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session.toasts().shown.clear();
    server.on("POST", kStoryPath, c.reply);
    const auto before = server.requestsTo(kStoryPath).size();
    chooseStory();
    EXPECT_EQ(server.requestsTo(kStoryPath).size(), before + 1) << "nothing kept, so it asks again";
    const auto errors = session.toasts().texts(ToastType::error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 is a prefix test. The text after "生成异常: " comes from the failure
    // itself and is not pinned.
    EXPECT_EQ(errors[0].rfind(c.toastStart, 0), 0u) << errors[0];
    // The list is not cleared between cases, so it must have stayed empty through the earlier ones
    // too.
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(loading.showing());
  }
}

TEST_F(AiStoryOnServer, TheNarrationsPlayTheStorysFilesFromTheContentServer) {
  server.on("POST", kStoryPath, FakeReply::result(storyJson(true, true)));
  server.on("GET", "/sound/ai_story/h1_en.mp3", FakeReply::bytes(std::string(4096, 'e'), "audio/mpeg"));
  server.on("GET", "/sound/ai_story/h1_cn.mp3", FakeReply::bytes(std::string(4096, 'c'), "audio/mpeg"));
  open(3);
  chooseStory();
  ASSERT_EQ(opened.size(), 1u);
  ASSERT_TRUE(opened[0].enTtsEnabled && opened[0].cnTtsEnabled);
  // Each narration is driven to its end before the next starts. driveUntil finishes whichever
  // player is playing, which lets the task complete.
  drive(opened[0].playEnglish());
  drive(opened[0].playChinese());
  EXPECT_EQ(server.requestsTo("/sound/ai_story/h1_en.mp3").size(), 1u);
  EXPECT_EQ(server.requestsTo("/sound/ai_story/h1_cn.mp3").size(), 1u);
  // Each narration plays on a fresh player, let go 2 s after it ended.
  scheduler.advance(2000);
  // The advance makes the 2 s delay due; turning the loop afterwards lets any work it queued run
  // before the call lists are read.
  test::iterateFor(20ms);
  std::size_t played = 0;
  // Players that never played are not held to the dispose check. The total of 2 shows one play for
  // each narration.
  for (const auto& p : players) {
    const auto plays = std::count(p->calls.begin(), p->calls.end(), "play");
    played += plays;
    if (plays) EXPECT_EQ(p->calls.back(), "dispose");
  }
  EXPECT_EQ(played, 2u);
}

}  // namespace
}  // namespace vokra
