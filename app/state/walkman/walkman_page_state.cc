/*
 * Drives the endless read-aloud loop over a word list: start() loads the settings, the reading
 * position and one page of words, then ticks either wait or play one word and arm the next tick.
 * playWordTick decides when to play and doPlayWord what sounds; they meet in wordDone, nextIndex
 * and elapsedMs. Pausing, resuming and manual jumps go through _interruptPlayback, which moves
 * playSession on so that a word still playing gives up without advancing the list. After a resume
 * or a jump, resetPlayState opens a new session with a fresh timer.
 */
#include "app/state/walkman/walkman_page_state.h"

#include <algorithm>

#include "app/db/db.h"
#include "app/db/dao/users_dao.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/study/word_wrapper.h"
#include "app/services/word_list_providers/book_mark_provider.h"
#include "app/services/word_list_providers/words_provider.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/services/walkman_launcher.h"
#include "app/services/word/word_meanings.h"
#include "app/util/completion.h"
#include "app/util/errors.h"

namespace vokra {

namespace {

using std::chrono::milliseconds;

Logger& playLog() { return Global::logger(); }

// The sentence's translation as spoken: without its bold tags.
std::string withoutBoldTags(std::string text) {
  // Erasing pulls the rest of the text back to the same position, so the next search goes on from
  // there and not from the start.
  for (const char* tag : {"<b>", "</b>"})
    for (auto at = text.find(tag); at != std::string::npos; at = text.find(tag, at)) text.erase(at, std::string(tag).size());
  return text;
}

}  // namespace

std::shared_ptr<WalkmanPageState> WalkmanPageState::create(Deps deps) {
  // The constructor is private, so make_shared cannot reach it. The object has to be owned by a
  // shared_ptr before any method runs, because shared_from_this throws without an owner.
  return std::shared_ptr<WalkmanPageState>(new WalkmanPageState(std::move(deps)));
}

WalkmanPageState::~WalkmanPageState() = default;

// Silent once the screen has gone, so a coroutine that finishes late can call it without a check
// of its own.
void WalkmanPageState::rebuild() {
  if (_mounted) _changed.emit();
}

std::shared_ptr<WordWrapper> WalkmanPageState::currentWord() const {
  auto it = wordCache.find(currentIndex);
  return it == wordCache.end() ? nullptr : it->second;
}

Task<void> WalkmanPageState::wait(milliseconds delay) { return delayOn(_d.scheduler, delay); }

// ---- life

Task<void> WalkmanPageState::start(std::any routeExtra) {
  // A coroutine frame holds only a bare `this`; this reference keeps the state alive across the
  // awaits. The other coroutines here do the same.
  auto keep = shared_from_this();
  if (dataLoaded || _loadStarted) co_return;
  // Set before the first await, so a second call during the load turns back too; dataLoaded alone
  // becomes true only at the end.
  _loadStarted = true;
  co_await loadData(std::move(routeExtra));
  if (_mounted && total > 0) co_await playWordTick();
}

void WalkmanPageState::dispose() {
  if (!_mounted) return;
  // Ends the mount first: from here rebuild() is silent and resumed coroutines see _mounted as
  // false. A second dispose() returns at the check above.
  _mount.end();
  interrupted = true;
  _playTimer.cancel();
  _timerPending = false;
  constexpr const char* kLeaving = "the screen is leaving: what fails to wind down is dropped all the same";
  ignoreError(kLeaving, [&] {
    // The members are emptied before the disposal starts, so code that resumes meanwhile finds
    // null and not a player on its way out.
    if (auto video = std::exchange(sceneVideo, nullptr)) detachIgnoringError(kLeaving, video->dispose());
    if (auto player = std::exchange(ambientPlayer, nullptr)) detachIgnoringError(kLeaving, player->dispose());
  });
  // The save holds its own reference to this state and may finish after the screen has let go of
  // it.
  if (auto word = currentWord()) engine::detach(saveCurrentPosition(currentIndex, word));
  if (_d.applyFullScreenMode) detachIgnoringError(kLeaving, _d.applyFullScreenMode(std::nullopt));
}

// ---- words

Task<void> WalkmanPageState::loadData(std::any routeExtra) {
  auto keep = shared_from_this();
  // The pointer form of any_cast gives null for an empty or foreign value instead of throwing,
  // which leads to the remembered source.
  if (const auto* given = std::any_cast<WalkmanParams>(&routeExtra))
    params = *given;
  else
    params = co_await _d.resolveParams();
  co_await loadConfig();

  int position = 0;
  if (params->bookMarkProvider) {
    try {
      if (auto mark = co_await params->bookMarkProvider->getBookMark()) {
        sortAlg = mark->sortAlg;
        position = static_cast<int>(std::max<std::int64_t>(0, mark->position));
      }
    } catch (...) {
      playLog().w("[Walkman] 读取书签失败", std::current_exception());
      position = 0;
    }
  }
  // An index given by the route outranks the bookmark, but the bookmark's sort order stays in
  // force.
  if (params->initialWordIndex && *params->initialWordIndex >= 0) position = *params->initialWordIndex;

  // total is unknown until a page has answered, so the range check can only follow. Position 47
  // loads page 2, which holds words 40 to 59.
  co_await _loadPage(position / kPageSize);
  // The list may have become shorter than the stored position: 47 in a list of 30 starts again at
  // 0, and page 0 is fetched if it is not there yet.
  if (total > 0 && position >= total) {
    if (!wordCache.count(0)) co_await _loadPage(0);
    position = 0;
  }
  currentIndex = nextIndex = position;
  prefetchAround(position);
  if (_mounted) {
    loaded = true;
    dataLoaded = true;
    rebuild();
  }
}

Task<std::shared_ptr<WordWrapper>> WalkmanPageState::getWordAt(int index) {
  auto keep = shared_from_this();
  // Before the first answer total is -1, and then only negative indexes are refused.
  if (index < 0 || (total >= 1 && index >= total)) co_return nullptr;
  if (!wordCache.count(index)) co_await _loadPage(index / kPageSize);
  auto it = wordCache.find(index);
  // Null stands for a page that failed to load as well as for one another call is still fetching,
  // since _loadPage returns at once for a page in loadingPages.
  co_return it == wordCache.end() ? nullptr : it->second;
}

// Fills the cache under absolute indexes: row 3 of page 2 goes to 43. Errors are logged and not
// passed on, so callers learn of a failure only by the missing key.
Task<void> WalkmanPageState::_loadPage(int page) {
  auto keep = shared_from_this();
  if (loadingPages.count(page)) co_return;
  loadingPages.insert(page);
  try {
    if (params && params->wordsProvider) {
      auto result = co_await params->wordsProvider->getAPageOfWords(page * kPageSize, kPageSize);
      if (result.total != total) {
        total = static_cast<int>(result.total);
        rebuild();
      }
      for (std::size_t i = 0; i < result.rows.size(); ++i)
        wordCache[page * kPageSize + static_cast<int>(i)] = result.rows[i];
    }
  } catch (...) {
    playLog().e("[Walkman] 加载第 " + std::to_string(page) + " 页单词失败", std::current_exception());
  }
  // Reached after a failure too; a page left in the set would never be asked for again.
  loadingPages.erase(page);
}

void WalkmanPageState::prefetchAround(int index) {
  if (total <= 0) return;
  // With 20 words a page and a window of 5, index 14 still points to page 0 and index 15 to page
  // 1. A page counts as present when its first word is cached.
  const int ahead = (index + kPrefetchWindow) / kPageSize;
  if (!loadingPages.count(ahead) && ahead * kPageSize < total && !wordCache.count(ahead * kPageSize))
    engine::detach(_loadPage(ahead));
  if (index >= kPrefetchWindow) {
    // The same looking back: index 24 gives page 0, index 25 its own page 1. The guard above keeps
    // the difference from going negative.
    const int behind = (index - kPrefetchWindow) / kPageSize;
    if (!loadingPages.count(behind) && !wordCache.count(behind * kPageSize)) engine::detach(_loadPage(behind));
  }
}

// ---- playback

void WalkmanPageState::setPlayTimer(milliseconds delay, int session, bool count) {
  // The timer holds the state weakly, so a pending tick does not keep it alive.
  std::weak_ptr<WalkmanPageState> weak = weak_from_this();
  _timerPending = true;
  _playTimer = _d.scheduler.callAfter(delay, [weak, session, count] {
    auto self = weak.lock();
    if (!self) return;
    self->_timerPending = false;
    // A timer armed before an interrupt or restart ends here; the new session arms its own.
    if (self->playSession != session) return;
    // The limit leaves room for one more step of 100, so the counter stops at the largest int and
    // does not overflow.
    if (count && self->elapsedMs <= kMaxCountedElapsed) self->elapsedMs += 100;
    engine::detach(self->playWordTick());
  });
}

Task<void> WalkmanPageState::playWordTick() {
  auto keep = shared_from_this();
  // Returns without arming a timer, which ends the loop; after a pause only resetPlayState starts
  // it again.
  if (paused || !_mounted) co_return;
  const int session = playSession;
  // Polls without counting, so the interval stands still while the panel holds the loop and goes
  // on from the same value afterwards.
  if (showSettingPanel && !playInPanel) {
    setPlayTimer(milliseconds(100), session, false);
    co_return;
  }
  // elapsedMs counts from the end of a word, as no tick is armed while one plays. An interval of
  // 1000 therefore takes ten ticks of 100 ms.
  if ((!playImmediately && elapsedMs < playInterval) || !wordDone) {
    setPlayTimer(milliseconds(playImmediately ? 0 : 100), session, true);
    co_return;
  }
  elapsedMs = 0;
  playImmediately = false;
  co_await doPlayWord();
  // Whoever changed the session has taken over the loop; arming here as well would overwrite the
  // timer of the new session.
  if (playSession != session) co_return;
  setPlayTimer(milliseconds(playImmediately ? 0 : 100), session, true);
}

// Plays the word at nextIndex with its repetitions and sentences. Each way out that still owns the
// session sets wordDone, because the tick would otherwise wait for this word forever. A stale
// session writes nothing there: after a pause in mid-word nextIndex still names the same word, and
// resuming starts it over.
Task<void> WalkmanPageState::doPlayWord() {
  auto keep = shared_from_this();
  const int session = playSession;
  interrupted = false;
  wordDone = false;
  if (total <= 0) {
    wordDone = true;
    co_return;
  }
  if (!_mounted) {
    if (playSession == session) {
      wordDone = true;
      manualSwitch = false;
    }
    co_return;
  }
  // Both tests are needed: dispose() sets only `interrupted`, while resetPlayState clears that
  // flag again and leaves the session number as the sign that this word is stale.
  auto live = [this, session] { return !interrupted && playSession == session; };
  bool failed = false;
  try {
    currentIndex = nextIndex;
    if (total > 0 && currentIndex >= total) currentIndex = 0;  // the list shrank
    rebuild();
    std::shared_ptr<WordWrapper> word = currentWord();
    if (!word) word = co_await getWordAt(currentIndex);
    if (!word || !word->word) {
      if (playSession == session) {
        // A word that is not available is passed over, so one failed page does not stop the loop.
        nextIndex = following(currentIndex);
        wordDone = true;
      }
      co_return;
    }
    engine::detach(saveCurrentPosition(currentIndex, word));
    prefetchAround(currentIndex);

    std::vector<SentenceVo> list;
    try {
      list = co_await _d.balancedSentences(word->word);
    } catch (...) {
      playLog().d("[Walkman] 读取例句失败", std::current_exception());
      // Without sentences the word itself is still played.
      list.clear();
    }
    if (!live()) {
      if (playSession == session) wordDone = true;
      co_return;
    }
    sentences = list;
    sentenceIndex = 0;
    rebuild();

    const std::string spell = word->word->spell;
    for (int i = 0; i < repeatCount && live(); ++i) {
      if (playPronounce && _mounted) {
        bool unplayed = false;
        try {
          co_await _d.sound->playWordSoundBySpell(spell);
        } catch (...) {
          playLog().d("[Walkman] 单词发音失败: " + spell, std::current_exception());
          unplayed = true;
        }
        // The hold stands outside the handler because C++ allows no co_await inside a catch block.
        // Steps of 10 ms let an interrupt end it early.
        if (unplayed)
          for (int waited = 0; waited < kUnplayedWordHoldMs && live(); waited += 10) co_await wait(milliseconds(10));
        co_await wait(milliseconds(100));
      }
      if (!live()) break;

      if (playMeaning && tts && tts->supported()) {
        co_await tts->speak(getMeaningStr(*word->word));
        if (!live()) break;
      }

      if (!list.empty()) {
        const int count = static_cast<int>(list.size());
        // -1 means all sentences; otherwise the list limits the number, so 4 wanted out of 3 gives
        // 3.
        const int n = playSentenceCount == -1 ? count : std::min(count, playSentenceCount);
        for (int g = 0; g < n; ++g) {
          if (playSentence && live() && _mounted) {
            sentenceIndex = g;
            rebuild();
            try {
              const auto& digest = list[g].englishDigest;
              // Thrown into the handler just below: a sentence without audio is logged like one
              // that fails to play, and its translation can still follow.
              if (!digest || digest->empty()) throw std::runtime_error("例句没有音频");
              co_await _d.sound->playSentenceSound(*digest, sentencePlaySpeed);
            } catch (...) {
              playLog().d("[Walkman] 例句发音失败", std::current_exception());
            }
            co_await wait(milliseconds(300));
          }
          if (live() && playChinese) {
            if (tts) co_await tts->speak(withoutBoldTags(list[g].chinese.value_or("")));
            co_await wait(milliseconds(300));
          }
          if (!live()) break;
        }
        if (!live()) break;
      }

      if (i < repeatCount - 1) {
        // The gap between repetitions of one word, so a count of 3 has two of them. Under the
        // manual interval, or after a manual jump, it is a fixed 500 ms.
        const int gap = playInterval == kWalkmanManualInterval || manualSwitch ? 500 : playInterval;
        for (int waited = 0; waited < gap && live(); waited += 10) co_await wait(milliseconds(10));
      }
    }
    if (playSession == session) {
      nextIndex = following(currentIndex);
      wordDone = true;
      manualSwitch = false;
    }
  } catch (...) {
    playLog().e("[Walkman] 播放异常", std::current_exception());
    failed = true;
  }
  // A word that failed is left behind like one that was played, so the loop goes on with the next.
  if (failed) {
    if (_mounted && playSession == session) nextIndex = following(currentIndex);
    if (playSession == session) {
      wordDone = true;
      manualSwitch = false;
    }
    ToastUtil::error("播放异常");
  }
}

// `paused` is set before the volume is applied, because effectiveAmbientVolume() reads it and
// gives 0.
void WalkmanPageState::pausePlayback() {
  paused = true;
  wordDone = true;
  engine::detach(_interruptPlayback());
  engine::detach(_applyAmbientVolume());
  rebuild();
}

Task<void> WalkmanPageState::_interruptPlayback() {
  auto keep = shared_from_this();
  interrupted = true;
  // Moved on before the awaits below, so the running word is already stale while speech and sound
  // are being stopped.
  ++playSession;
  try {
    if (tts) co_await tts->stop();
    co_await _d.sound->cancelPlayback();
  } catch (...) {
    playLog().d("[Walkman] 中断播放失败", std::current_exception());
  }
}

Task<void> WalkmanPageState::resumePlayback() {
  auto keep = shared_from_this();
  co_await _interruptPlayback();
  if (!_mounted) co_return;
  rebuild();
  resetPlayState();
}

// Starts a new loop from any state, a paused one included. elapsedMs at its maximum and
// playImmediately make the first tick play at once, whatever the interval.
void WalkmanPageState::resetPlayState() {
  ++playSession;
  paused = false;
  engine::detach(_applyAmbientVolume());
  wordDone = true;
  // The interrupted word does not come back to life by this: its session number no longer matches.
  interrupted = false;
  elapsedMs = 2147483647;
  playImmediately = true;
  _playTimer.cancel();
  std::weak_ptr<WalkmanPageState> weak = weak_from_this();
  _timerPending = true;
  _playTimer = _d.scheduler.callAfter(milliseconds(10), [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->_timerPending = false;
    engine::detach(self->playWordTick());
  });
  rebuild();
}

Task<void> WalkmanPageState::_handleWordSwitch(int index) {
  auto keep = shared_from_this();
  co_await _interruptPlayback();
  if (!_mounted) co_return;
  if (total > 0) {
    // Wraps at both ends: in a list of 30, -1 becomes 29 and 30 becomes 0.
    if (index < 0) index = total - 1;
    else if (index >= total) index = 0;
  }
  // Both are set, since doPlayWord starts from nextIndex while the screen shows currentIndex.
  currentIndex = nextIndex = index;
  rebuild();
  if (auto word = currentWord()) engine::detach(saveCurrentPosition(currentIndex, word));
  prefetchAround(currentIndex);
  // Set before the restart so the new word uses the short repetition gap; doPlayWord clears it
  // when the word ends.
  manualSwitch = true;
  resetPlayState();
}

Task<void> WalkmanPageState::switchToNextWord() {
  // An empty or unknown list gets a finished task, which also keeps the modulo below from dividing
  // by zero.
  if (total <= 0) return []() -> Task<void> { co_return; }();
  return _handleWordSwitch((currentIndex + 1) % total);
}

Task<void> WalkmanPageState::switchToPreviousWord() {
  return _handleWordSwitch(currentIndex < 1 ? total - 1 : currentIndex - 1);
}

void WalkmanPageState::toggleSettingPanel(std::optional<bool> show) {
  const bool open = show.value_or(!showSettingPanel);
  if (open == showSettingPanel) return;
  showSettingPanel = open;
  if (open) {
    // A word that plays goes on, and so do the following ones; between words the loop holds.
    playInPanel = !wordDone;
  } else if (playInPanel && wordDone) {
    // The loop starts at once on closing instead of waiting out the interval. A loop held by the
    // panel needs no restart: its polling timer notices that the panel has closed.
    resetPlayState();
  }
  rebuild();
}

void WalkmanPageState::togglePlayInPanel() {
  playInPanel = !playInPanel;
  if (playInPanel)
    engine::detach(resumePlayback());
  else
    pausePlayback();
  rebuild();
}

Task<void> WalkmanPageState::saveCurrentPosition(int index, std::shared_ptr<WordWrapper> word) {
  auto keep = shared_from_this();
  if (!params || !params->bookMarkProvider || !word || !word->word) co_return;
  // A copy of the pointer, so both calls below use the same provider across the awaits.
  auto provider = params->bookMarkProvider;
  try {
    BookMarkVo mark;
    mark.bookMarkName = provider->bookMarkName();
    mark.position = index;
    mark.spell = word->word->spell;
    mark.sortAlg = sortAlg;
    co_await provider->saveBookMark(std::move(mark));
    co_await _d.remember(provider->bookMarkName(), params->title);
  } catch (...) {
    playLog().w("[Walkman] 保存播放位置失败", std::current_exception());
  }
}

}  // namespace vokra
