/*
 * Registers makers instead of finished objects, so start-up builds no audio session. The first
 * call of the StudyAudio maker creates the static Parts, whose members refer to one another; the
 * download cache is created on first use by either the session or SoundUtil, and both then share
 * it.
 */
#include "app/startup/audio_wiring.h"

#include "app/api/api.h"
#include "app/global.h"
#include "app/services/audio/asr.h"
#include "app/services/audio/channel_audio_player.h"
#include "app/services/audio/disk_download_cache.h"
#include "app/services/audio/game_sfx.h"
#include "app/services/audio/sound_util.h"
#include "app/services/audio/study_audio.h"
#include "app/services/audio/tts.h"
#include "app/services/error_handler.h"
#include "app/services/failure_reporter.h"
#include "app/services/toast_util.h"
#include "engine/binding.h"

namespace vokra {

namespace {

// Shared by the word player and the sound prefetch, which must not build the whole session.
DiskDownloadCache& downloadCache() {
  static DiskDownloadCache cache{DiskDownloadCache::defaultDirectory(), [] { return Api::rawClient(); }};
  return cache;
}

// Members are built in the order declared, and later ones are handed references to earlier ones.
// The front ends, session and cache must stay above the controller and playback, and `audio` must
// stay last.
struct Parts {
  // The platform offers no recogniser and no synthesiser here; the front ends answer as unsupported.
  Asr asr{nullptr, [](const std::string& text) { ToastUtil::info(text); }, {}, &Global::logger()};
  Tts tts;
  NoAudioSession session;
  DiskDownloadCache& cache = downloadCache();
  StudyAudioSessionController controller;
  StudyAudioPlayback playback;
  SoundEffects effects;
  StudyAudio audio{controller, playback, effects};

  explicit Parts(std::string assetsDir)
      : controller(AudioSessionDeps{
            .scheduler = Scheduler::mainLoop(),
            .playerFactory = [assetsDir] { return std::make_shared<ChannelAudioPlayer>(assetsDir); },
            .session = session,
            .asr = asr,
            .studyConfig = [] { return StudyConfig::fromCurrentUser(); },
            .logger = &Global::logger(),
            .reporter = FailureReporter::current(),
        }),
        playback(controller, cache, tts, SoundUrls::fromSoundAddresses(), &ErrorHandler::handleAudioError, &Global::logger()),
        effects(controller) {}
};

}  // namespace

void installAudioWiring() {
  StudyAudio::installMaker([]() -> StudyAudio& {
    // Built once, on the first call, which is also when the assets directory is read. Being
    // static, it keeps the references and the pointer given to Asr::install valid after the maker
    // returns.
    static Parts parts(engine::Binding::ensureInitialized().assetsDir());
    Asr::install(&parts.asr);
    return parts.audio;
  });
  SoundUtil::installDownloadCache([]() -> DownloadCache& { return downloadCache(); });
  // Game effects get players of their own, so playing them does not require the study session to
  // be built.
  GameSfx::install({.playerFactory = [] {
    return std::make_shared<ChannelAudioPlayer>(engine::Binding::ensureInitialized().assetsDir());
  }});
}

}  // namespace vokra
