// The session engine over the app's own objects: StudyBo, the router, toasts, the study audio session
// and the recogniser, each behind the engine's narrow interface.

#include <memory>

#include "app/db/db.h"
#include "app/event/events.h"
#include "app/global.h"
#include "app/state/kivo/providers/kivo_notifier_provider.h"
#include "app/services/word_list_providers/batch_words.h"
#include "app/router/app_router.h"
#include "app/services/ai/ai_referee_util.h"
#include "app/services/audio/study_audio.h"
#include "app/services/error_handler.h"
#include "app/services/loading_service.h"
#include "app/services/study/phase_presentation_tracker.h"
#include "app/services/study/study_steps_service.h"
#include "app/services/integrity/study_consistency_checker.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_meanings.h"
#include "app/util/errors.h"

namespace vokra {

namespace {

// Connects the session engine to the app's singletons through thin adapters without fields of
// their own, which look up their target on each call. appCollaborators gathers the adapters and a
// set of small callbacks into one Collaborators value, and KivoNotifierProvider::instance supplies
// the factory that passes it to a new notifier. Calls thus run from the notifier through an
// interface to the app object, and results come back as the returned task or through a listener.
class StudyBoSource final : public KivoStudySource {
 public:
  // Not a coroutine: the task of StudyBo is returned as it is, so its result and its exceptions
  // reach the awaiting caller unchanged.
  Task<Result<GetWordResult>> getWord(GetWordArgs args) override { return StudyBo::instance().getWord(args); }
  Task<std::optional<BatchPhaseProgress>> getBatchPhaseProgress(std::string step, std::string wordId) override {
    return StudyBo::instance().getBatchPhaseProgress(std::move(step), std::move(wordId));
  }
  Task<Result<void>> completeListStepForCurrentBatch() override {
    return StudyBo::instance().completeListStepForCurrentBatch();
  }
  Task<void> markWordAsMastered(LearningWordVo word) override {
    return StudyBo::instance().markWordAsMastered(std::move(word));
  }
  Task<Result<std::vector<std::int64_t>>> prepareForStudy(bool addNew) override {
    return StudyBo::instance().prepareForStudy(addNew);
  }
  Task<void> saveHistoryFSRSUpdate(LearningWordVo word, FsrsRating rating, FSRSItem replayed,
                                   FSRSItem targetStep) override {
    return StudyBo::instance().saveHistoryFSRSUpdate(std::move(word), rating, replayed, targetStep);
  }
};

class RouterNavigator final : public KivoNavigator {
 public:
  // The location is only a view, so its text must stay alive during the call; `extra` is handed
  // over by move.
  void push(std::string_view location, std::any extra) override { goRouter().push(location, std::move(extra)); }
  void go(std::string_view location, std::any extra) override { goRouter().go(location, std::move(extra)); }
  void replace(std::string_view location, std::any extra) override {
    goRouter().replace(location, std::move(extra));
  }
};

class AppToasts final : public KivoToasts {
 public:
  void info(const std::string& text) override { ToastUtil::info(text); }
  void error(const std::string& text) override { ToastUtil::error(text); }
  void infoFor(const std::string& text, std::chrono::milliseconds shown) override { ToastUtil::info(text, shown); }
};

// Splits one interface over three parts of StudyAudio: the controller for the microphone and the
// audio session, playback for words and sentences, and effects for short sounds.
class SessionAudio final : public KivoAudio {
 public:
  // The notifier is an untyped pointer that serves as an identity. It conveys no ownership, so
  // registering does not keep the notifier alive.
  void registerNotifier(const void* notifier, std::string name) override {
    StudyAudio::instance().controller.registerNotifier(notifier, std::move(name));
  }
  void setKeepMicWarm(bool warm) override { StudyAudio::instance().controller.keepMicWarm = warm; }
  Task<void> configureSession() override { return StudyAudio::instance().controller.configureSession(); }
  Task<void> cancelPlayback() override { return StudyAudio::instance().playback.cancelPlayback(); }
  Task<void> syncHardwareIntent(const void* notifier, bool answeringActive, bool inSpeakTab, AsrLanguage language,
                                std::vector<std::string> phrases, bool bypassStartDebounce) override {
    return StudyAudio::instance().controller.syncHardwareIntent(notifier, answeringActive, inSpeakTab, language,
                                                                std::move(phrases), bypassStartDebounce);
  }
  Task<void> playWordAndSentence(const WordVo& word, bool playSentence, bool playWord,
                                 std::optional<std::string> digest) override {
    // Playback gets the spelling and update time, not the word. The second argument is fixed to
    // false, a choice this interface does not offer its callers.
    return StudyAudio::instance().playback.playWordAndSentence(SoundToPlay{word.spell, word.updateTime}, false,
                                                               playSentence, playWord, std::move(digest));
  }
  Task<void> playWordSound(const WordVo& word) override {
    return StudyAudio::instance().playback.playWordSound(SoundToPlay{word.spell, word.updateTime});
  }
  // Returns at once while the sound runs detached, so the caller cannot wait for its end and does
  // not learn of a failure.
  void playAssetSoundConcurrent(std::string name, double speed, double volume) override {
    detachIgnoringError("a sound effect that cannot play leaves the session as it is",
                        StudyAudio::instance().effects.playAssetSoundConcurrent(std::move(name), speed, volume));
  }
  // Takes over the cleanup task by move; the caller can no longer await it.
  void scheduleCleanupBeforeNextPlayback(Task<void> cleanup) override {
    StudyAudio::instance().playback.scheduleCleanupBeforeNextPlayback(std::move(cleanup));
  }
  // Read from the controller's mode on each call and not remembered here, so it cannot drift from
  // the real state. Any mode other than record counts as not recording.
  bool isRecording() const override { return StudyAudio::instance().controller.mode() == AudioMode::record; }
};

class AppRecognizer final : public KivoRecognizer {
 public:
  // The owner pointer is the key under which removeStateListener finds the listener again, so both
  // calls must be given the same one.
  void addStateListener(const void* owner, std::function<void(AsrState)> listener) override {
    Asr::instance().addStateListener(owner, std::move(listener));
  }
  void removeStateListener(const void* owner) override { Asr::instance().removeStateListener(owner); }
  Task<void> initAsr(std::function<void(const std::string&)> onResult) override {
    return Asr::instance().initAsr(std::move(onResult));
  }
  Task<std::optional<std::string>> stopAsr() override { return Asr::instance().stopAsr(); }
  Task<void> updateLanguage(AsrLanguage language) override { return Asr::instance().updateLanguage(language); }
  // Without a recogniser there are no models to wait for.
  bool modelsLoaded() const override { return !Asr::instance().supported(); }
};

KivoNotifier::Collaborators appCollaborators() {
  // The collaborators refer to these adapters and do not own them. As statics they are built on
  // the first call, live until the program ends and are shared by every notifier made here, so
  // they must stay free of per-session data.
  static StudyBoSource study;
  static RouterNavigator router;
  static AppToasts toasts;
  static SessionAudio audio;
  static AppRecognizer recognizer;
  // Designated initialisers must follow the order in which Collaborators declares its fields, so a
  // new entry belongs at the matching place and not simply at the end.
  return {
      .scheduler = Scheduler::mainLoop(),
      .study = study,
      .router = router,
      .toasts = toasts,
      .audio = audio,
      .recognizer = recognizer,
      .database = [] { return MyDatabase::instance(); },
      .currentUser = [] { return Global::getLoggedInUser(); },
      .setCurrentUser = [](std::shared_ptr<User> user) { Global::loggedInUser = std::move(user); },
      .studyConfig = [] { return StudyConfig::fromCurrentUser(); },
      .stepConfig = [](std::string scope) -> Task<ThreeGroupConfig> {
        // The service lives in this coroutine's frame, and co_await keeps it there until the
        // configuration is loaded. Returning its task directly would destroy the service before
        // the task had finished.
        StudyStepsService service;
        co_return co_await service.getThreeGroupConfig(std::move(scope));
      },
      .meaningItems = [](std::string wordId, std::string userId) {
        return WordBo::instance().getMeaningItemsForWord(std::move(wordId), std::move(userId));
      },
      .sentences = [](WordVo& word) -> Task<std::vector<SentenceVo>> {
        // Awaited for the same reason as the step service. The word comes in by reference, so the
        // caller must also keep it alive until the task is done.
        WordSentences sentences([] { return MyDatabase::instance(); });
        co_return co_await sentences.getSentences(word);
      },
      .wordDetail = [](std::string wordId, std::optional<std::string> userId) {
        return WordBo::instance().searchWordById(std::move(wordId), std::move(userId));
      },
      .clearPhaseRecord = [] { engine::detach(PhasePresentationTracker::shared().clear()); },
      .publishTodayStudyListChanged = [] { EventBus::publishTodayStudyListChanged(); },
      .handleError = [](std::exception_ptr error, const std::string& scene) {
        // The stack trace is taken here, where the error is handled, so it shows the path to this
        // handler and not the place of the throw.
        ErrorHandler::handleError(error, engine::currentStackTrace(), scene);
      },
      .reportConsistency = [](std::string userId, std::string wordId) {
        return StudyConsistencyChecker::instance().checkAndReport(std::move(userId), std::move(wordId));
      },
      // The batch summary is the batch's own word list.
      .groupSummaryRouteValue = [](GroupSummaryArgs summary) -> std::any {
        // The summary is turned into the route value of the word list page and wrapped in
        // std::any, so the engine can pass it to the navigator without knowing its type.
        return batchWordsListArgs(std::move(summary));
      },
      .referee = &AiRefereeUtil::instance(),
      .dismissLoading = [] { detachIgnoringError("a loading mark that fails to close does not stop the session",
                                                 LoadingService::instance().dismiss()); },
  };
}

}  // namespace

KivoNotifierProvider& KivoNotifierProvider::instance() {
  // The provider is made on first use, and C++ guarantees that this happens once even with several
  // threads. Its factory builds a new notifier with its own Collaborators value each time it is
  // called.
  static KivoNotifierProvider provider([] { return std::make_shared<KivoNotifier>(appCollaborators()); });
  return provider;
}

}  // namespace vokra
