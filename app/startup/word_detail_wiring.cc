/*
 * Supplies the word detail page with its data, audio, navigation and timing, and the sentence
 * votes with their storage and requests. sentenceVotePorts takes its database and client as
 * functions, and wordDetailPageAppDeps passes it the process's own. Two parts carry logic of their
 * own: pushUntilClosed turns a page's removal from the router into an awaitable end, and
 * afterPaint runs a piece of work once, after a painted frame or a time limit. The rest forwards
 * to singletons looked up at call time.
 */
#include "app/startup/word_detail_wiring.h"

#include <chrono>
#include <memory>
#include <utility>

#include "app/api/api.h"
#include "app/api/endpoints/feedback_endpoints.h"
#include "app/db/dao/sentences_dao.h"
#include "app/db/dao/voted_sentences_dao.h"
#include "app/db/db.h"
#include "app/router/app_router.h"
#include "app/services/ai/ai_runtime.h"
#include "app/services/audio/study_audio.h"
#include "app/services/content_config.h"
#include "app/services/error_handler.h"
#include "app/services/prefs.h"
#include "app/services/study/study_config.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/completion.h"
#include "app/util/logger.h"
#include "app/util/scheduler.h"
#include "engine/binding.h"

namespace vokra {

namespace {

// How long the move to the next word waits for the page's slide to show.
constexpr std::chrono::milliseconds kDetailPaintWaitLimit{100};

// Completes when the page pushed last leaves the router's stack.
Task<void> pushUntilClosed(std::string location, std::any extra) {
  auto& router = goRouter();
  router.push(location, std::move(extra));
  // Read right after the push, with no suspension in between, so that it is the key of this page
  // and not of one pushed later.
  const auto key = router.top().key;
  Completion<bool> closed;
  auto sub = std::make_shared<engine::Subscription>();
  *sub = router.listen([key, closed](const RouteChange& change) mutable {
    // One change can remove several pages, so each is compared. The key is what counts, not the
    // location, which two pages on the stack may share.
    for (const auto& page : change.removed)
      if (page.key == key) closed.complete(true);
  });
  // The subscription has to last until this wait ends, since its listener is what completes it; it
  // is dropped straight afterwards.
  co_await closed.wait();
  sub->reset();
}

}  // namespace

// Both functions are called anew for each operation, so a caller can supply its own database or
// client and replace it later. The coroutine lambdas read them from their captures, so the Ports a
// task was started from must outlive that task.
SentenceVotes::Ports sentenceVotePorts(std::function<std::shared_ptr<MyDatabase>()> database,
                                       std::function<std::shared_ptr<RestClient>()> client) {
  return SentenceVotes::Ports{
      .hasVoted = [database](std::string user, std::string id) -> Task<bool> {
        co_return (co_await database()->dao<VotedSentencesDao>().getVotedSentenceById(user, id)).has_value();
      },
      .send = [client](SentenceVotes::Kind kind, std::string id, std::string word,
                       std::string user) -> Task<Result<nlohmann::json>> {
        // Held in a local so that the client survives the await, as the endpoints object has only
        // a reference to it.
        const auto rest = client();
        FeedbackEndpoints api(*rest);
        co_return kind == SentenceVotes::Kind::hand ? co_await api.handSentence(id, word, user)
                                                    : co_await api.footSentence(id, word, user);
      },
      .remove = [client](std::string id, std::string word, std::string user) -> Task<Result<nlohmann::json>> {
        const auto rest = client();
        co_return co_await FeedbackEndpoints(*rest).deleteSentence(id, word, user);
      },
      .record = [database](VotedSentence vote) -> Task<bool> {
        co_return co_await database()->dao<VotedSentencesDao>().createEntity(std::move(vote));
      },
      .storeCount = [database](SentenceVotes::Kind kind, std::string id, std::int64_t count) -> Task<void> {
        auto& dao = database()->dao<SentencesDao>();
        // A kind other than hand is stored as a foot count, in line with the choice made in send.
        if (kind == SentenceVotes::Kind::hand)
          co_await dao.updateHandCount(id, count);
        else
          co_await dao.updateFootCount(id, count);
      },
  };
}

WordDetailPageState::Deps wordDetailPageAppDeps() {
  // setClipboard is left empty here and has to be filled before the page calls it.
  return WordDetailPageState::Deps{
      .database = [] { return MyDatabase::instance(); },
      .wordBo = []() -> WordBo& { return WordBo::instance(); },
      .currentUserId = [] { return WordBo::instance().sources().currentUserId(); },
      .isAiFeatureVisible = [] { return ContentConfig::isAiFeatureVisible(); },
      .readBool = [](const std::string& key) { return Prefs::read<bool>(key); },
      .writeString = [](std::string key, std::string value) -> Task<void> {
        co_await Prefs::write<std::string>(key, value);
      },
      .writeBool = [](std::string key, bool value) -> Task<void> { co_await Prefs::write<bool>(key, value); },
      .toastInfo = [](const std::string& t) { ToastUtil::info(t); },
      .toastError = [](const std::string& t) { ToastUtil::error(t); },
      .toastSuccess = [](const std::string& t) { ToastUtil::success(t); },
      .push = [](std::string location, std::any extra) { goRouter().push(location, std::move(extra)); },
      .pushUntilClosed = &pushUntilClosed,
      .pop = [] { goRouter().pop(); },
      .afterPaint =
          [](std::function<void()> work) {
            // Once: after the frame that follows the one being made is painted (the slide's first frame
            // draws the pages where they stand, its second moves them), or a moment later from a window
            // that paints none (covered or minimised).
            struct Once {
              // Emptied by whichever path comes first, the frame or the timer, so that the other
              // finds nothing to run.
              std::function<void()> work;
              ScheduledCall fallback;
            };
            auto once = std::make_shared<Once>();
            once->work = std::move(work);
            // Once owns the timer, so the timer's callback gets a weak pointer; a strong one would
            // make the two keep each other alive.
            std::weak_ptr<Once> weak = once;
            // If the second frame came only after 250 ms, the work would already have run at about
            // 100 ms and the frame's callback would do nothing.
            once->fallback = Scheduler::mainLoop().callAfter(kDetailPaintWaitLimit, [weak] {
              if (auto o = weak.lock())
                if (auto w = std::exchange(o->work, nullptr)) w();
            });
            // The frame callbacks hold the strong reference, which keeps Once and its timer alive
            // while a window paints nothing. The inner callback is registered only when the outer
            // one runs, and so waits for a later frame.
            engine::Binding::ensureInitialized().addPostFrameCallback([once] {
              engine::Binding::ensureInitialized().addPostFrameCallback([once] {
                if (auto w = std::exchange(once->work, nullptr)) w();
              });
            });
          },
      .readyEmbeddingCache = []() -> LocalEmbeddingCache* {
        return WordBo::instance().sources().readyEmbeddingCache();
      },
      .playWord = [](StudyAudio* audio, WordVo word) -> Task<void> {
        // Null selects the shared session. A session passed in is used by address, so it must stay
        // alive until playback has ended.
        auto& session = audio ? *audio : StudyAudio::instance();
        co_await session.playback.playWordAndSentence(SoundToPlay{word.spell, word.updateTime}, false, false, true,
                                                      std::nullopt);
      },
      .playSentence = [](StudyAudio* audio, WordVo word, SentenceVo sentence) -> Task<void> {
        auto& session = audio ? *audio : StudyAudio::instance();
        // Differs from playWord in its last three arguments: the two final flags are swapped, and
        // the sentence's digest takes the place of nullopt.
        co_await session.playback.playWordAndSentence(SoundToPlay{word.spell, word.updateTime}, false, true, false,
                                                      sentence.englishDigest);
      },
      .playSpell = [](std::string spell) -> Task<void> {
        co_await StudyAudio::instance().playback.playWordSoundBySpell(std::move(spell));
      },
      .stopSharedAudioSession =
          [] {
            // Looking up the shared audio can throw in a process without audio, as playbackStatus
            // below also allows for. Stopping is then only logged, so that it does not disturb the
            // caller.
            try {
              engine::detach(StudyAudio::instance().controller.stopSession(true));
            } catch (const std::exception& e) {
              appLogger().w(std::string("停止录音会话失败: ") + e.what());
            }
          },
      .databaseError =
          [](std::exception_ptr e, std::string scene) {
            // Detached, so the page does not wait for the error handling and gets no result from
            // it.
            engine::detach(ErrorHandler::handleDatabaseError(e, "", std::move(scene)));
          },
      .uncaughtError = [](std::exception_ptr e) { engine::reportUncaughtError(e); },
      .setClipboard = {},
      .now = [] { return AppClock::now(); },
      .scheduler = &Scheduler::mainLoop(),
      .playbackStatus = []() -> engine::Observable<AudioPlaybackStatus>* {
        // Only std::logic_error is read as absent audio; the page gets null and must check for it
        // before observing the status.
        try {
          return &StudyAudio::instance().playback.playbackStatus;
        } catch (const std::logic_error&) {
          return nullptr;  // no audio in this process
        }
      },
      .sentenceVotes = sentenceVotePorts([] { return MyDatabase::instance(); }, [] { return Api::client(); }),
      .enableWordImage = [] { return StudyConfig::fromCurrentUser().enableWordImage; },
      .aiService = []() -> AiService* { return &AiService::instance(); },
  };
}

}  // namespace vokra
