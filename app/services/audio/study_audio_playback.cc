/*
 * Plays words, sentences and stories in turn on the session mutex. Each public play call stops the
 * idle timer and queues its work through guarded; a word, sentence or spelling first interrupts
 * what is running, while word-and-sentence and the stories wait their turn. They all end in
 * playSoundByUrl, which tries an instant replay, then the URL from cache, download or stream, then
 * the fallback URLs, and lastly speech. A turn normally lasts until the player reports its end or
 * the limit passes, and failures inside that routine are reported there rather than rethrown.
 */
#include "app/services/audio/study_audio_playback.h"

#include <filesystem>
#include <stdexcept>

#include "app/services/audio/sound_addresses.h"
#include "app/services/prefs.h"
#include "app/util/date_time.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

using std::chrono::milliseconds;

namespace {

// Missing text and text of nothing but whitespace both give an empty string, which playSoundByUrl
// takes as nothing to speak.
std::string trimmed(const std::optional<std::string>& text) {
  if (!text) return "";
  const auto first = text->find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text->find_last_not_of(" \t\r\n");
  return text->substr(first, last - first + 1);
}

// Buffering counts as loaded only for a network source; the cache path passes false. Idle and
// completed do not count, even when setting the source raised no error.
bool loadedState(ProcessingState s, bool buffering) {
  return s == ProcessingState::ready || s == ProcessingState::loading ||
         (buffering && s == ProcessingState::buffering);
}

}  // namespace

SoundUrls SoundUrls::fromSoundAddresses() {
  SoundUrls u;
  u.word = [](const std::string& spell, std::optional<DateTime> version) {
    return SoundAddresses::getWordSoundUrl(spell, std::nullopt, version);
  };
  u.wordFallbacks = [](const std::string& spell) { return SoundAddresses::getWordSoundFallbackUrls(spell); };
  u.sentence = [](const std::string& d) { return SoundAddresses::getSentenceSoundUrl(d); };
  u.storyCn = [](const std::string& h) { return SoundAddresses::getAiStoryCnSoundUrl(h); };
  u.storyEn = [](const std::string& h) { return SoundAddresses::getAiStoryEnSoundUrl(h); };
  // A stored preference of the wrong type reads as "us", like a missing one, so that choosing a
  // status label cannot fail the playback over it.
  u.accent = [] {
    try {
      return Prefs::read<std::string>(Prefs::kPronunciationAccent).value_or("us");
    } catch (const PrefsTypeError&) {
      return std::string("us");
    }
  };
  return u;
}

StudyAudioPlayback::StudyAudioPlayback(StudyAudioSessionController& controller, DownloadCache& cache, Tts& tts,
                                       SoundUrls urls, AudioErrorSink audioError, Logger* logger)
    : _c(controller), _cache(cache), _tts(tts), _urls(std::move(urls)), _audioError(std::move(audioError)),
      _logger(logger) {}

// False means the limit passed first. Callers that must have the step done turn that into an
// error; the fades and stops mostly ignore it and go on.
Task<bool> StudyAudioPlayback::step(Task<void> task, milliseconds limit) {
  co_return co_await withTimeout(_c.scheduler(), std::move(task), limit);
}

// ---- public operations ----

Task<void> StudyAudioPlayback::guarded(std::function<Task<void>()> action) {
  // The mutex needs an action with a value, so a void action is wrapped to return true. The inner
  // lambda takes the action as a parameter, not a capture, because parameters are kept in the
  // coroutine's frame while captures would go with the lambda object. The result is dropped: an
  // action cancelled while waiting returns to its caller normally, without having played.
  co_await _c.sessionMutex().protect<bool>([action]() -> Task<bool> { return [](auto a) -> Task<bool> {
    co_await a();
    co_return true;
  }(action); });
}

Task<void> StudyAudioPlayback::playWordSound(SoundToPlay word) {
  _c.cancelIdleTimer();
  // This must come before guarded: cancelling afterwards would drop the very action just queued.
  interruptPlayback();
  co_await guarded([this, word] { return wordInside(word); });
}

Task<void> StudyAudioPlayback::wordInside(SoundToPlay word) {
  co_await _c.waitForPendingCleanup();
  _c.unsubscribeMeter();
  // The session switch is handed over as a task and awaited in playSoundByUrl, where its failure
  // is logged and the sound still plays.
  co_await pronounce(word, _c.audioPlayer, _c.prepareSessionForPlayback());
}

Task<void> StudyAudioPlayback::playSentenceSound(std::string digest, double speed) {
  _c.cancelIdleTimer();
  interruptPlayback();
  co_await guarded([this, digest, speed] { return sentenceInside(digest, speed); });
}

Task<void> StudyAudioPlayback::sentenceInside(std::string digest, double speed) {
  co_await _c.waitForPendingCleanup();
  _c.unsubscribeMeter();
  co_await sentence(digest, _c.audioPlayer, _c.prepareSessionForPlayback(), speed);
}

Task<void> StudyAudioPlayback::playWordSoundBySpell(std::string spell) {
  _c.cancelIdleTimer();
  interruptPlayback();
  co_await guarded([this, spell] { return spellInside(spell); });
}

Task<void> StudyAudioPlayback::spellInside(std::string spell) {
  co_await _c.waitForPendingCleanup();
  PlayerPtr player;
  try {
    player = _c.makePlayer();
  } catch (...) {
    // Without a player there is nothing to play or dispose, so the error goes to the sink and the
    // caller sees a normal return.
    _audioError(std::current_exception(), "");
    co_return;
  }
  // Published so that stopCurrentWordSound can reach this temporary player, which is separate from
  // the main one.
  _c.currentWordPlayer = player;
  _c.watchPlayer(player);
  PlayOptions options;
  options.fallbackText = spell;
  options.fallbackUrls = _urls.wordFallbacks(spell);
  co_await playSoundByUrl(_urls.word(spell, std::nullopt), player, true, std::move(options));
  // A cancelled turn can still be running when the next one starts, so a newer spelling may have
  // put its own player here; only this turn's player is cleared.
  if (_c.currentWordPlayer == player) _c.currentWordPlayer.reset();
}

Task<void> StudyAudioPlayback::playWordAndSentence(SoundToPlay word, bool speakMode, bool playSentence,
                                                   bool playWord, std::optional<std::string> digest) {
  // Unlike the single sounds, this does not interrupt: it waits behind the actions already queued.
  // speakMode is only logged.
  _c.cancelIdleTimer();
  _c.logPlayerState("playWordAndSentence.enter");
  auto flag = [](bool b) { return b ? "true" : "false"; };
  _c.print("🕵️ [AudioDiag] playWordAndSentence | word=" + word.spell + " playWord=" + flag(playWord) +
           " playSentence=" + flag(playSentence) + " isSpeakMode=" + flag(speakMode));
  co_await guarded([this, word, playSentence, playWord, digest] {
    return bothInside(word, playSentence, playWord, digest);
  });
}

Task<void> StudyAudioPlayback::bothInside(SoundToPlay word, bool playSentence, bool playWord,
                                          std::optional<std::string> digest) {
  co_await _c.waitForPendingCleanup();
  // With nothing to play, the turn ends before the meter subscription or the session is touched.
  if (!playSentence && !playWord) co_return;
  _c.unsubscribeMeter();
  PlayerPtr player = _c.audioPlayer;
  if (player->playing()) {
    try {
      // The results are ignored on purpose of the flow: a fade that overruns its 30 ms still goes
      // on to the stop, but an error in the fade skips it.
      co_await step(player->setVolume(0), milliseconds(30));
      co_await step(player->stop(), milliseconds(3000));
    } catch (...) {
      logDropped("a player that cannot fade out or stop is left to the next stop");
    }
  }
  auto prepared = _c.prepareSessionForPlayback();
  _c.watchPlayer(player);
  const bool withSentence = playSentence && digest.has_value();
  if (playWord) {
    co_await pronounce(word, player, std::move(prepared));
    // The pause separates the two sounds, so it is skipped when no sentence follows.
    if (withSentence) co_await _c.scheduler().sleep(milliseconds(100));
  }
  if (withSentence) co_await sentence(*digest, player, std::nullopt, 1.0);
  _c.logPlayerState("playWordAndSentence.end");
}

Task<void> StudyAudioPlayback::playAiStoryCnSound(std::string hash) {
  _c.cancelIdleTimer();
  co_await guarded([this, hash]() -> Task<void> {
    PlayOptions o;
    // A story may play for up to two minutes before its turn ends. Its player is made only when
    // the turn comes, so a dropped story creates none, and playSoundByUrl disposes of it
    // afterwards.
    o.playTimeout = milliseconds(120000);
    return playSoundByUrl(_urls.storyCn(hash), _c.makePlayer(), true, std::move(o));
  });
}

Task<void> StudyAudioPlayback::playAiStoryEnSound(std::string hash) {
  _c.cancelIdleTimer();
  co_await guarded([this, hash]() -> Task<void> {
    PlayOptions o;
    o.playTimeout = milliseconds(120000);
    return playSoundByUrl(_urls.storyEn(hash), _c.makePlayer(), true, std::move(o));
  });
}

Task<void> StudyAudioPlayback::pronounce(SoundToPlay word, PlayerPtr player, std::optional<Task<bool>> preWait) {
  PlayOptions options;
  options.fallbackText = word.spell;
  options.fallbackUrls = _urls.wordFallbacks(word.spell);
  options.preWait = std::move(preWait);
  co_await playSoundByUrl(_urls.word(word.spell, word.version), player, false, std::move(options));
}

Task<void> StudyAudioPlayback::sentence(std::string digest, PlayerPtr player, std::optional<Task<bool>> preWait,
                                        double speed) {
  PlayOptions options;
  options.preWait = std::move(preWait);
  options.speed = speed;
  co_await playSoundByUrl(_urls.sentence(digest), player, false, std::move(options));
}

// ---- the one playing routine ----

Task<void> StudyAudioPlayback::playSoundByUrl(std::string url, PlayerPtr player, bool disposeAfter,
                                              PlayOptions options) {
  const auto& clock = _c.scheduler();
  const auto started = clock.now();
  _c.print("🕵️ [AudioDiag] playSoundByUrl.enter | url=" + url + " fallbackText=" + options.fallbackText.value_or(""));
  const std::string text = trimmed(options.fallbackText);
  bool loaded = false;
  // The exception is kept and handled after the try block, because a coroutine cannot await inside
  // a catch handler and the recovery below awaits speech.
  std::exception_ptr failure;
  try {
    if (!_c.isConfigured()) co_await _c.configureSession();
    if (options.preWait) {
      const auto waitStart = clock.now();
      try {
        co_await std::move(*options.preWait);
      } catch (...) {
        logDropped("a session switch that fails still lets this sound play");
      }
      _c.print("⏱️ [Latency-Sound] 等待并行 Session 切换完成，实耗: " + std::to_string(clock.now() - waitStart) + "ms");
    }
    // A successful replay has already waited for the end of the sound, so all loading and fallback
    // work is skipped.
    if (!co_await instantReplay(url, player, options, started)) {
      co_await silence(player, true);
      const auto loadStart = clock.now();
      loaded = co_await tryLoadAudio(url, player, url);
      if (!loaded) {
        for (const auto& fallback : options.fallbackUrls) {
          // The requested URL is passed along as the name to record, so a fallback loaded from
          // disk can be replayed at once when the same word is asked for again.
          if (!co_await tryLoadAudio(fallback, player, url)) continue;
          loaded = true;
          _c.print("🔊 [AccentFallback] 回退到备用口音音频成功: " + fallback);
          updateStatus({options.fallbackText.value_or(""), AudioFallbackType::accentFallback,
                        _urls.accent() == "uk" ? "美音" : "英音"});
          break;
        }
      }
      bool spoken = false;
      if (!loaded && !text.empty() && _tts.supported()) {
        _c.print("🎙️ [AudioHealing] 音频资源加载失败，启动 TTS 终极兜底朗读: \"" + text + "\"");
        updateStatus({text, AudioFallbackType::ttsFallback, "TTS"});
        std::string ttsError;
        try {
          co_await _tts.speak(text);
          // Speech does not go through the player, so no end of play will mark it done; that is
          // done here by hand.
          _c.markDone(player);
          spoken = true;
        } catch (...) {
          ttsError = engine::describeError(std::current_exception());
        }
        if (!spoken && _logger) _logger->e("TTS 兜底朗读失败: " + ttsError);
      }
      if (!loaded && !spoken) {
        updateStatus({text, AudioFallbackType::failed, "网络不佳"});
        // Joins the common failure path below. As loaded is still false there, speech is not tried
        // a second time and the status set here stays.
        throw std::runtime_error("Failed to load audio source.");
      }
      if (loaded) {
        _c.print("⏱️ [Latency-Sound] 资源加载耗时: " + std::to_string(clock.now() - loadStart) + "ms");
        co_await playLoaded(url, player, options, started);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    _c.markDone(player);
    const std::string error = engine::describeError(failure);
    // A load cut short by a newer request is expected: it is logged as information and reaches
    // neither the error sink nor the speech fallback.
    if (isInterruptedAudioLoad(error)) {
      if (_logger) _logger->i("🔊 [SessionController] 播放中止: " + url);
    } else {
      if (_logger) _logger->e("播放异常: " + url, failure);
      _audioError(failure, engine::currentStackTrace());
      // Only a sound that loaded and then failed to play is spoken here; for one that did not
      // load, speech has already had its chance above.
      if (loaded && !text.empty() && _tts.supported()) {
        _c.print("🎙️ [AudioHealing] 播放异常触发 TTS 容灾兜底: \"" + text + "\"");
        bool ok = true;
        try {
          co_await _tts.speak(text);
        } catch (...) {
          ok = false;
        }
        updateStatus(ok ? AudioPlaybackStatus{text, AudioFallbackType::ttsFallback, "TTS"}
                        : AudioPlaybackStatus{text, AudioFallbackType::failed, "网络不佳"});
      } else if (loaded) {
        updateStatus({text, AudioFallbackType::failed, "网络不佳"});
      }
    }
  }
  // Reached after success and failure alike. It is detached so that the turn does not last the
  // extra 2000 ms that disposeLater waits.
  if (disposeAfter) detachIgnoringError("a player that fails to dispose is dropped all the same", disposeLater(player));
}

// Replays what the player already holds, with no new source. It returns true only after the sound
// has been waited for; false, on a mismatch or an error, sends the caller on to ordinary loading.
Task<bool> StudyAudioPlayback::instantReplay(std::string url, PlayerPtr player, const PlayOptions& options,
                                             std::int64_t started) {
  const auto& clock = _c.scheduler();
  const auto state = player->processingState();
  // The recorded URL alone is not enough: the player must also be ready or completed, since in
  // another state its source may not be playable.
  if (_c.loadedUrl(player) != url || (state != ProcessingState::ready && state != ProcessingState::completed)) {
    co_return false;
  }
  std::string error;
  try {
    _c.unmarkDone(player);
    if (player->isActive()) {
      try {
        co_await step(player->setVolume(0), milliseconds(30));
      } catch (...) {
        logDropped("a fade that fails still goes on to the stop");
      }
      co_await step(player->stop(), milliseconds(3000));
    }
    // A completed player stands at its end, so it is rewound before playing. Speed and volume are
    // set again because an earlier sound may have used another speed and a fade leaves the volume
    // at 0.
    co_await step(player->seekToStart(), milliseconds(3000));
    co_await step(player->setSpeed(options.speed), milliseconds(3000));
    co_await step(player->setVolume(1), milliseconds(3000));
    const auto playStart = clock.now();
    detachIgnoringError("a play that fails is seen by the watch on its end", player->play());
    _c.print("⚡ [Latency-Sound] 同一音频瞬时重播命中，开播耗时: " + std::to_string(clock.now() - started) + "ms");
    co_await waitForPlayCompletion(player, options.playTimeout);
    _c.markDone(player);
    _c.print("⏱️ [Latency-Sound] 瞬时重播播放完成，耗时: " + std::to_string(clock.now() - playStart) + "ms");
    if (_logger) {
      _logger->d("🔊 [SessionController] playSoundByUrl 瞬时重播结束，总逻辑耗时: " +
                 std::to_string(clock.now() - started) + "ms");
    }
    co_return true;
  } catch (...) {
    error = engine::describeError(std::current_exception());
  }
  _c.print("⚠️ [Latency-Sound] 瞬时重播异常，回退常规加载: " + error);
  co_return false;
}

// The done mark is cleared even for an inactive player, as a new sound is about to use it. If the
// stop throws, the volume is not restored here; playLoaded sets it to 1 before playing.
Task<void> StudyAudioPlayback::silence(PlayerPtr player, bool restoreVolume) {
  _c.unmarkDone(player);
  if (!player->isActive()) co_return;
  try {
    co_await step(player->setVolume(0), milliseconds(30));
    co_await step(player->stop(), milliseconds(3000));
    if (restoreVolume) co_await step(player->setVolume(1), milliseconds(30));
  } catch (...) {
    logDropped("a player that cannot be stopped is left to the next stop");
  }
}

Task<void> StudyAudioPlayback::playLoaded(std::string url, PlayerPtr player, const PlayOptions& options,
                                          std::int64_t started) {
  const auto& clock = _c.scheduler();
  co_await step(player->setSpeed(options.speed), milliseconds(3000));
  co_await step(player->setVolume(1), milliseconds(3000));
  const auto playStart = clock.now();
  // Play is not awaited; the end is taken from the player's states instead, so the wait can be
  // bounded by playTimeout. The player is marked done in either case.
  detachIgnoringError("a play that fails is seen by the watch on its end", player->play());
  co_await waitForPlayCompletion(player, options.playTimeout);
  _c.markDone(player);
  _c.print("⏱️ [Latency-Sound] 播放完成，耗时: " + std::to_string(clock.now() - playStart) + "ms");
  if (_logger) {
    _logger->d("🔊 [SessionController] playSoundByUrl 结束，总逻辑耗时: " + std::to_string(clock.now() - started) +
               "ms");
  }
}

// ---- finding a source ----

Task<bool> StudyAudioPlayback::tryLoadAudio(std::string url, PlayerPtr player, std::string recordAs) {
  // A URL is entered here once its streaming has failed too, and is then refused at once, without
  // another download, for as long as the set holds it.
  if (_c.failedUrls().count(url)) co_return false;
  std::optional<std::string> cached;
  try {
    cached = co_await _cache.lookup(url);
  } catch (...) {
    logDropped("a cache that cannot be read means the sound is loaded from the network");
  }
  if (cached && co_await tryLoadFromCache(*cached, url, player, recordAs)) co_return true;
  std::string downloadError;
  try {
    // withTimeout tells only whether the task finished, so the path travels through this
    // completion. It is awaited only after a finished fetch, when it is already filled in.
    Completion<std::string> file;
    auto fetch = [](DownloadCache& cache, std::string u, Completion<std::string> out) -> Task<void> {
      out.complete(co_await cache.getFile(u));
    };
    if (co_await withTimeout(_c.scheduler(), fetch(_cache, url, file), milliseconds(10000))) {
      const std::string path = co_await file.wait();
      std::error_code ec;
      const auto size = std::filesystem::file_size(path, ec);
      // A file that is unreadable, has 200 bytes or fewer, or will not load is no error here:
      // control falls through to streaming the URL.
      if (!ec && size > 200 && co_await tryLoadFromCache(path, url, player, recordAs)) co_return true;
    } else {
      throw std::runtime_error("TimeoutException: 下载超过 10000ms");
    }
  } catch (...) {
    downloadError = engine::describeError(std::current_exception());
  }
  if (!downloadError.empty()) {
    _c.print("⚠️ [AudioCache] getSingleFile 失败，回退直接流式播放: " + url + ", " + downloadError);
  }
  const bool streamed = co_await tryLoadFromUrl(url, player);
  if (!streamed) _c.failedUrls().insert(url);
  co_return streamed;
}

Task<bool> StudyAudioPlayback::tryLoadFromCache(std::string path, std::string url, PlayerPtr player,
                                                std::string recordAs) {
  // A missing file is a plain miss. The cache entry is left alone, and the caller goes on to the
  // download.
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) co_return false;
  std::string error;
  try {
    const auto size = std::filesystem::file_size(path);
    // The limit is exclusive: 201 bytes are tried, 200 are taken for a broken file and evicted
    // together with the cache entry.
    if (size > 200) {
      if (!co_await step(player->setUrl(path, true), milliseconds(10000))) {
        // Thrown into the catch below, so a load that is too slow evicts the entry just as a load
        // that fails does.
        throw std::runtime_error("TimeoutException: 加载缓存超过 10000ms");
      }
      _c.recordLoadedUrl(player, recordAs);
      co_return loadedState(player->processingState(), false);
    }
    _c.print("⚠️ [AudioHealing] 检测到损坏/空缓存 (size=" + std::to_string(size) + "B)，自动驱逐: " + url);
    co_await _cache.remove(url);
    std::filesystem::remove(path, ec);
    co_return false;
  } catch (...) {
    error = engine::describeError(std::current_exception());
  }
  _c.print("⚠️ [AudioHealing] 缓存加载失败，自动清除坏缓存: " + url + ", 错误: " + error);
  // The eviction stands outside the catch handler because it awaits. Its own failure changes
  // nothing: the caller still gets false.
  try {
    co_await _cache.remove(url);
  } catch (...) {
    logDropped("a bad cache entry that cannot be removed is tried again next time");
  }
  co_return false;
}

Task<bool> StudyAudioPlayback::tryLoadFromUrl(std::string url, PlayerPtr player) {
  // Two attempts, with a pause only after a failed first one, so a URL that keeps timing out costs
  // about 10000 + 100 + 10000 = 20100 ms. An attempt that ends without error but in an unloaded
  // state is repeated without the pause.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    bool failed = false;
    try {
      if (co_await step(player->setUrl(url, true), milliseconds(10000))) {
        _c.recordLoadedUrl(player, url);
        if (loadedState(player->processingState(), true)) co_return true;
      } else {
        failed = true;
      }
    } catch (...) {
      failed = true;
    }
    if (failed && attempt == 1) {
      _c.print("⚠️ [AudioHealing] 网络音频加载尝试 1 失败，100ms 后重试: " + url);
      co_await _c.scheduler().sleep(milliseconds(100));
    }
  }
  co_return false;
}

Task<void> StudyAudioPlayback::waitForEnd(PlayerPtr player) {
  Completion<bool> ended;
  bool seenPlaying = false;
  auto subscription = player->subscribeState([&seenPlaying, ended](PlayerState s) mutable {
    if (s.playing) seenPlaying = true;
    // Completed counts only after playing has been seen, because a replayed player may still
    // report the completion of its previous run. Idle ends the wait at once, and so does a stop or
    // pause after playing began.
    if (s.processing == ProcessingState::idle ||
        (seenPlaying && (s.processing == ProcessingState::completed || !s.playing))) {
      ended.complete(true);
    }
  });
  co_await ended.wait();
}

Task<void> StudyAudioPlayback::waitForPlayCompletion(PlayerPtr player, milliseconds limit) {
  try {
    // A normal end, an error and the limit all return normally, so callers cannot tell them apart
    // and mark the player done each time.
    co_await withTimeout(_c.scheduler(), waitForEnd(player), limit);
  } catch (...) {
    logDropped("a play that does not report its end is waited for only until its limit");
  }
}

// ---- interrupting ----

void StudyAudioPlayback::interruptPlayback() {
  // Cancelling comes first, so no waiting action can start in between. The stops are detached
  // because the caller is not a coroutine step that waits: it queues its own sound straight
  // afterwards, possibly before the old one is silent.
  _c.sessionMutex().cancel();
  detachIgnoringError("a word sound that cannot be stopped ends by itself", stopCurrentWordSound());
  if (_c.audioPlayer->playing()) detachIgnoringError("a player that cannot be stopped ends by itself",
                                                     _c.audioPlayer->stop());
  detachIgnoringError("speech that cannot be stopped ends by itself", _tts.stop());
}

Task<void> StudyAudioPlayback::cancelPlayback() {
  _c.logPlayerState("cancelPlayback.enter");
  _c.sessionMutex().cancel();
  // Here each stop is awaited within a short limit, in contrast to interruptPlayback. At worst the
  // limits add up to 300 + 30 + 500 + 500 = 1330 ms.
  co_await stopCurrentWordSound();
  PlayerPtr player = _c.audioPlayer;
  bool stopped = true;
  if (player->isActive()) {
    try {
      // The volume is left at 0 afterwards; instantReplay and playLoaded set it back to 1 before
      // they play.
      co_await step(player->setVolume(0), milliseconds(30));
    } catch (...) {
      logDropped("a fade that fails still goes on to the stop");
    }
    try {
      stopped = co_await step(player->stop(), milliseconds(500));
    } catch (...) {
      stopped = false;
    }
  }
  if (stopped) _c.logPlayerState("cancelPlayback.afterStop");
  try {
    co_await step(_tts.stop(), milliseconds(500));
  } catch (...) {
    logDropped("speech that cannot be stopped ends by itself");
  }
}

Task<void> StudyAudioPlayback::stopCurrentWordSound() {
  // A local copy, since currentWordPlayer can be cleared or replaced by another turn while the
  // stop is awaited.
  PlayerPtr player = _c.currentWordPlayer;
  if (!player || !player->playing()) co_return;
  try {
    co_await step(player->stop(), milliseconds(300));
  } catch (...) {
    logDropped("a word sound that cannot be stopped ends by itself");
  }
}

Task<void> StudyAudioPlayback::disposeLater(PlayerPtr player) {
  co_await _c.scheduler().sleep(milliseconds(2000));
  // Watching ends before the disposal, so the controller no longer follows a player that is being
  // torn down.
  _c.unwatchPlayer(player);
  try {
    co_await player->dispose();
  } catch (...) {
    logDropped("a player that fails to dispose is dropped all the same");
  }
}

// Shows a status and plans its return to the default one, after 2000 ms for a failure and 2500 ms
// for a fallback. A status without a fallback only cancels the pending reset.
void StudyAudioPlayback::updateStatus(AudioPlaybackStatus status) {
  playbackStatus.set(status);
  if (_statusResetTimer) _statusResetTimer->cancel();
  _statusResetTimer.reset();
  if (status.fallbackType == AudioFallbackType::none) return;
  const auto serial = ++_statusSerial;
  const milliseconds period(status.fallbackType == AudioFallbackType::failed ? 2000 : 2500);
  _statusResetTimer = _c.scheduler().after(period, [this, serial] {
    // The serial keeps an older timer from wiping a newer status: with a failure at 0 and speech
    // at 1000, a callback at 2000 would hold an outdated serial and do nothing, and the reset
    // comes at 3500.
    if (serial == _statusSerial) playbackStatus.set({});
  });
}

}  // namespace vokra
