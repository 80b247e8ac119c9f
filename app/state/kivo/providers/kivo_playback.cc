// The session's audio decisions: what plays by itself for a step, the microphone and speaker intent
// handed to the audio session, the reward sound with its echo guard, the clean-up before another
// screen takes over, the playing marks of the sound buttons, and the guide that holds the microphone.

#include <regex>

#include "app/services/word/word_meanings.h"
#include "app/state/kivo/models/answer_mode.h"
#include "app/state/kivo/providers/kivo_playback.h"
#include "app/state/kivo/providers/kivo_speech.h"
#include "app/state/kivo/providers/sentence_scores.h"
#include "app/util/app_clock.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "app/util/matching/asr_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

std::string joinWords(const std::vector<std::string>& words) {
  std::string out;
  for (const auto& w : words) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

// Only the CJK ideographs U+4E00..U+9FA5.
std::string ideographsOf(std::string_view s) {
  std::string out;
  // Latin letters, digits, tags and punctuation fall away: "我走了。" becomes "我走了". Working on code
  // points keeps multi-byte characters whole.
  for (char32_t c : text::toCodePoints(s))
    if (c >= 0x4E00 && c <= 0x9FA5) text::appendUtf8(out, c);
  return out;
}

}  // namespace

// Plays what the step calls for, then hands over to recognition. The token and the word are noted
// before playback and compared after it, so a sound that ends late cannot open the microphone for
// the next word.
Task<void> KivoPlayback::playWordAndFirstSentence(bool forcePlayWord, bool startRecognitionWhenFinished,
                                                  bool forcePlaySentence) {
  auto self = keepAlive();
  if (disposed()) co_return;
  const StudyConfig config = c().studyConfig ? c().studyConfig() : StudyConfig{};
  const auto seq = core().wordSeq();
  const auto word = state().word;
  const auto wordId = word ? word->id : std::nullopt;
  const auto step = state().studyStep;
  // Only En2Ch plays the word by itself, while the sentence also plays in EnSentence2Ch. Each
  // follows its own setting, and a force flag overrides both step and setting. With nothing to
  // play, the code goes straight on to the recognition check.
  const bool playWord = forcePlayWord || (step == "En2Ch" && config.autoPlayWord);
  const bool playSentence =
      forcePlaySentence || ((step == "En2Ch" || step == "EnSentence2Ch") && config.autoPlaySentence);
  if ((playWord || playSentence) && word) {
    std::optional<std::string> digest = state().englishDigestOfFirstSentence;
    if (!digest) {
      const auto sentences = loadedSentences(*word);
      if (!sentences.empty()) digest = sentences.front().englishDigest;
    }
    co_await c().audio.playWordAndSentence(*word, playSentence, playWord, digest);
  }
  const bool sameWord = state().word && state().word->id == wordId && state().word == word;
  if (core().wordSeq() == seq && !disposed() && sameWord) {
    // Cleared first, because handleTabChangeForAsr returns at once while the flag is set.
    _wordAudioPending = false;
    // Sentence steps do not start listening merely because speaking is selected; there the caller
    // has to ask for it.
    if (startRecognitionWhenFinished || (isSpeaking() && !AnswerModes::isSentenceStep(state().studyStep)))
      handleTabChangeForAsr();
  } else {
    log().d("⚡ [AudioDiag] 播放结束后检测到单词已流转 (token或wordId变化)，放弃自动衔接 ASR");
  }
}

Task<void> KivoPlayback::endRecording(bool inSpeakTab, AsrLanguage language) {
  // Without a running recording there is nothing to end, so the audio session's intent is left
  // untouched.
  if (!c().audio.isRecording()) co_return;
  co_await c().audio.syncHardwareIntent(core().owner(), false, inSpeakTab, language, {});
}

void KivoPlayback::playWordSound() {
  if (state().word) detachIgnoringError("a word sound that cannot play leaves the session as it is",
                                        c().audio.playWordSound(*state().word));
}

void KivoPlayback::resetForWord() {
  // The reward sound plays once per word unless forced. Forgetting the time as well keeps the echo
  // guard of the last word from swallowing the first reward of this one.
  _correctSoundPlayed = false;
  _lastCorrectSoundAt.reset();
}

void KivoPlayback::handleTabChangeForAsr() {
  if (_wordAudioPending) return;  // the microphone never opens over the word's own sound
  syncAudioHardware();
}

// Collects the phrases the recognizer should expect. For English that is the spelling, plus the
// sentence in ChSentence2En; for Chinese it is the meanings, plus the sentence in EnSentence2Ch.
// Without a word the list is empty, and repeated phrases are not removed.
std::vector<std::string> KivoPlayback::hintPhrases(AsrLanguage language) const {
  std::vector<std::string> out;
  const auto& word = state().word;
  if (!word) return out;
  const auto sentence = referenceSentence();
  if (language != AsrLanguage::chinese) {
    out.push_back(word->spell);
    if (state().studyStep == "ChSentence2En" && sentence && sentence->english) {
      const std::string english = *sentence->english;
      const auto words = SentenceScores::extractEnglishWords(english);
      if (!words.empty()) {
        // For the words "he", "left" the list grows by "he left", "he", "left" and the spelling
        // once more. The form with abbreviations expanded is added only if it differs from the
        // joined text.
        const std::string joined = joinWords(words);
        out.push_back(joined);
        out.insert(out.end(), words.begin(), words.end());
        out.push_back(word->spell);
        const std::string expanded = joinWords(SentenceScores::extractEnglishWords(AsrUtil::expandAbbreviations(english)));
        if (expanded != joined) out.push_back(expanded);
        // The lazy group ends at the nearest closing tag, so two bold parts in a sentence give two
        // matches instead of one long one. The regex is static because building it for each call
        // is costly.
        static const std::regex bold("<b>(.*?)</b>", std::regex::icase);
        for (std::sregex_iterator it(english.begin(), english.end(), bold), end; it != end; ++it) {
          const std::string part = (*it)[1].str();
          if (part.empty()) continue;
          for (auto& w : SentenceScores::extractEnglishWords(part)) out.push_back(std::move(w));
        }
      }
    }
    return out;
  }
  out = AsrUtil::extractContextualPhrases(getMergedMeaningItems(*word));
  if (state().studyStep == "EnSentence2Ch" && sentence && sentence->chinese) {
    const std::string chinese = ideographsOf(*sentence->chinese);
    if (!chinese.empty()) {
      out.push_back(chinese);
      // Each character is offered singly after the whole sentence: "我走了" adds "我", "走" and "了".
      for (char32_t c : text::toCodePoints(chinese)) {
        std::string one;
        text::appendUtf8(one, c);
        out.push_back(std::move(one));
      }
    }
  }
  return out;
}

// Works out the whole microphone intent afresh from the current state, so callers change the state
// first and then call this.
void KivoPlayback::syncAudioHardware(bool bypassStartDebounce) {
  if (disposed()) return;
  const bool sentenceStep = AnswerModes::isSentenceStep(state().studyStep);
  // In a sentence step the push-to-talk button must be held as well; in a word step the speaking
  // mode is enough.
  const bool inSpeakTab = sentenceStep ? (core().speech().pttPressed() && isSpeaking()) : isSpeaking();
  // One blocking condition suffices to stop the listening: a guide, no word, a load error, a
  // finished answer, the handwriting board, the next word being fetched, or the keyboard.
  const bool answeringActive = !(_isGuideShowing || !state().word || state().loadError ||
                                 state().hasFinishedAnswering || state().showHandwritingBoard ||
                                 state().isGettingNextWord) &&
                               !state().isKeyboardVisible;
  const AsrLanguage language = state().studyStep == "ChSentence2En" ? AsrLanguage::englishSentence
                               : state().studyStep == "Ch2En"       ? AsrLanguage::english
                                                                   : AsrLanguage::chinese;
  detachIgnoringError("a failed microphone switch leaves the answer as it is",
                      c().audio.syncHardwareIntent(core().owner(), answeringActive, inSpeakTab, language,
                                                   hintPhrases(language), bypassStartDebounce));
}

void KivoPlayback::playCorrectSound(bool force) {
  const DateTime now = AppClock::now();
  // A forced sound skips both checks but still sets the flag and the time below, so an unforced
  // call right after it stays silent.
  if (!force) {
    if (_correctSoundPlayed) return;
    if (_lastCorrectSoundAt && now.difference(*_lastCorrectSoundAt) < kCorrectSoundGuard) {
      log().d("⚡ [Audio-Filter] 800ms 内已播放过正确反馈音，忽略本次播放以防止回声");
      return;
    }
  }
  _correctSoundPlayed = true;
  _lastCorrectSoundAt = now;
  c().audio.playAssetSoundConcurrent("correct.wav", 1.0, 1.0);
}

Task<void> KivoPlayback::_cleanupAudioAndAsrBeforeLeaving() {
  auto self = keepAlive();
  std::string failure;
  try {
    // The lambda has no captures and receives its collaborators as parameters, so the coroutine
    // does not depend on the lambda object. Both jobs start before either is awaited.
    auto all = [](KivoAudio& audio, KivoRecognizer& recognizer) -> Task<void> {
      // Started together; each is waited for in turn, so the slowest one bounds the whole.
      Completion<bool> playback, recognition;
      engine::startTask(audio.cancelPlayback(), [playback](std::exception_ptr e) mutable {
        if (e) playback.fail(e);
        else playback.complete(true);
      });
      engine::startTask(
          [](KivoRecognizer& r) -> Task<void> {
            // Recognition stops before the language changes, so the switch does not hit a running
            // session. The recognizer is left set to English.
            co_await r.stopAsr();
            co_await r.updateLanguage(AsrLanguage::english);
          }(recognizer),
          [recognition](std::exception_ptr e) mutable {
            if (e) recognition.fail(e);
            else recognition.complete(true);
          });
      co_await playback.wait();
      co_await recognition.wait();
    };
    // Neither a timeout nor an error reaches the caller: both end up as text in one warning, so
    // the next screen is not blocked by a stuck clean-up.
    if (!co_await withTimeout(clock(), all(c().audio, c().recognizer), kAsrCleanupLimit)) failure = "timed out";
  } catch (...) {
    failure = engine::describeError(std::current_exception());
  }
  if (!failure.empty()) log().w("showWordDetail: clean up ASR/playback failed or timed out: " + failure);
}

void KivoPlayback::scheduleCleanupBeforeLeaving() {
  c().audio.scheduleCleanupBeforeNextPlayback(_cleanupAudioAndAsrBeforeLeaving());
}

// Shows a button as playing under its key while the action runs. Taking a new token first makes a
// delayed word sound outdated and stops a running one from opening the microphone afterwards.
Task<void> KivoPlayback::playWithAnimation(std::function<Task<void>()> action, std::string key) {
  auto self = keepAlive();
  core().nextWordSeq();
  auto marked = [this, &key](bool playing) {
    // The map is read again for each mark, so marks that other buttons set during the playback are
    // kept.
    auto states = state().playingStates;
    states[key] = playing;
    core().updateState(state().copyWith({.playingStates = std::move(states)}), playing ? "play-start" : "play-end");
  };
  marked(true);
  std::exception_ptr failure;
  try {
    if (action) co_await action();
  } catch (...) {
    // The error is held back until the mark is removed and the flag cleared; otherwise a failed
    // sound would leave its button playing for good.
    failure = std::current_exception();
  }
  marked(false);
  // A button pressed during the word's own playback superseded it; that playback, ending under a
  // changed token, no longer clears the flag, which would keep the microphone shut for the word.
  _wordAudioPending = false;
  if (failure) std::rethrow_exception(failure);
}

void KivoPlayback::setGuideShowing(bool showing) {
  if (showing == _isGuideShowing) return;
  // Set before the sync, which reads it: a visible guide makes answering inactive, and closing it
  // lets the other conditions decide again.
  _isGuideShowing = showing;
  syncAudioHardware();
}

}  // namespace vokra
