// Spoken and chosen answers: the recogniser's results cleaned, merged and handed to the judge,
// push-to-talk on sentence steps, the recogniser's state, and the heard-nothing hint.
//
// Results are awaited in several places (candidate selection, auto-correction, scores), so several can
// be in flight; after each wait the word id and the press generation noted at the start are compared
// with the current ones and a result that lost the race is dropped.

#include <nlohmann/json.hpp>

#include <regex>

#include "app/state/kivo/models/answer_mode.h"
#include "app/state/kivo/providers/kivo_answer_judge.h"
#include "app/state/kivo/providers/kivo_grader.h"
#include "app/state/kivo/providers/kivo_playback.h"
#include "app/state/kivo/providers/kivo_referee_client.h"
#include "app/state/kivo/providers/kivo_speech.h"
#include "app/state/kivo/providers/sentence_scores.h"
#include "app/util/bounded_json.h"
#include "app/util/errors.h"
#include "app/util/logger.h"
#include "app/util/matching/asr_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// A letter said three or more times in a row ("a a a apple") is the recogniser stammering.
std::string cleanRecognised(const std::string& s) {
  // Two repeats after the first letter are required, so "a a" stays as it is. The closing \b keeps
  // the first letter of "apple" out of the match, and "a a a apple" becomes "apple" once trimmed.
  // Text that is nothing but stammer comes out empty.
  static const std::regex stammer(R"(\b([a-zA-Z])(\s+\1){2,}\b)", std::regex::icase);
  return text::trim(std::regex_replace(s, stammer, ""));
}

// Common Chinese characters, ASCII letters and ASCII digits count as content. Punctuation and
// spaces do not, so they cannot hide an overlap when stitchTexts compares two Chinese pieces.
bool isContentChar(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FA5) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         (c >= U'0' && c <= U'9');
}

// The form in which English words are compared: "Don't" gives "dont". A word without ASCII letters
// or digits gives an empty key, which stitchTexts leaves out of the comparison.
std::string wordKey(std::string_view w) {
  std::string out;
  for (char c : w)
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    else if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string fromCodePoints(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) text::appendUtf8(out, c);
  return out;
}

// hasCandidates is true only when the JSON object carried a candidates array, even an empty one.
// Plain text still fills candidates with one entry but leaves the flag false, and that keeps it
// out of the Ch2En candidate selection.
struct ParsedResult {
  bool isFinal = false;
  bool hasCandidates = false;
  std::vector<std::string> candidates;
  std::string best;
};

// Does not reject input: whatever cannot be read as the expected object is passed on whole as one
// recognised text.
ParsedResult parseResult(const std::string& raw) {
  ParsedResult out;
  nlohmann::json j = boundedJson::parseOrDiscarded(raw);
  if (j.is_object()) {
    const auto fin = j.find("isFinal");
    // A missing flag is accepted and means not final; a flag of another type sends the whole input
    // to the plain-text case at the end.
    if (fin == j.end() || fin->is_boolean()) {
      out.isFinal = fin != j.end() && fin->get<bool>();
      const auto list = j.find("candidates");
      if (list != j.end() && list->is_array()) {
        out.hasCandidates = true;
        for (const auto& c : *list)
          if (c.is_string()) out.candidates.push_back(c.get<std::string>());
        const auto best = j.find("best");
        // Without a usable "best" the first candidate stands in. With an empty list as well, best
        // stays empty.
        if (best != j.end() && best->is_string()) out.best = best->get<std::string>();
        else if (!out.candidates.empty()) out.best = out.candidates.front();
        return out;
      }
      // An object without a candidate list is treated as text, but its final flag, already read
      // above, is kept.
      out.candidates = {raw};
      out.best = raw;
      return out;
    }
  }
  // No object, or a final flag that is no bool: one plain, non-final text.
  out.isFinal = false;
  out.candidates = {raw};
  out.best = raw;
  return out;
}

}  // namespace

// ---- merging recognised pieces ----------------------------------------------------------------------

std::string KivoSpeech::mergeAsrText(std::string_view previous, std::string_view incoming, bool isEnglish) {
  return stitchTexts(previous, incoming, isEnglish);
}

std::string KivoSpeech::stitchTexts(std::string_view previousIn, std::string_view incomingIn, bool isEnglish) {
  const std::string previous = text::trim(previousIn);
  const std::string incoming = text::trim(incomingIn);
  if (previous.empty()) return incoming;
  if (incoming.empty()) return previous;
  if (isEnglish) {
    const auto pw = text::splitWhitespace(previous);
    const auto iw = text::splitWhitespace(incoming);
    std::vector<std::string> pk, ik;
    for (const auto& w : pw)
      if (auto k = wordKey(w); !k.empty()) pk.push_back(k);
    for (const auto& w : iw)
      if (auto k = wordKey(w); !k.empty()) ik.push_back(k);
    // A side made up of punctuation only has nothing to compare, so the other side is returned
    // alone.
    if (pk.empty()) return incoming;
    if (ik.empty()) return previous;
    std::size_t k = 0;
    // The longest overlap is tried first. For "no no" and "no no yes" n = 2 matches and gives "no
    // no yes"; starting from 1 would give "no no no yes". Both lists are non-empty here, and the
    // loop ends before the unsigned n could wrap.
    for (std::size_t n = std::min(pk.size(), ik.size()); n >= 1; --n) {
      if (std::equal(pk.end() - static_cast<std::ptrdiff_t>(n), pk.end(), ik.begin())) {
        k = n;
        break;
      }
    }
    if (k == 0) return previous + " " + incoming;
    // k counts keys, not words. Words without a key are stepped over without being counted, so
    // that skip lands on the right place in the original word list.
    std::size_t skip = 0, skipped = 0;
    while (skip < iw.size() && skipped < k) {
      if (!wordKey(iw[skip]).empty()) ++skipped;
      ++skip;
    }
    if (skipped < k) skip = 0;
    const std::vector<std::string> rest(iw.begin() + static_cast<std::ptrdiff_t>(skip), iw.end());
    if (rest.empty()) return previous;
    return previous + " " + text::join(rest, " ");
  }
  const auto pc = text::toCodePoints(previous);
  const auto ic = text::toCodePoints(incoming);
  // Chinese is compared character by character on content alone, but cut from the original text.
  // "我喜欢，" and "喜欢苹果" overlap in two characters and give "我喜欢，苹果".
  std::u32string pContent, iContent;
  for (char32_t c : pc)
    if (isContentChar(c)) pContent += c;
  for (char32_t c : ic)
    if (isContentChar(c)) iContent += c;
  if (pContent.empty()) return incoming;
  if (iContent.empty()) return previous;
  std::size_t k = 0;
  for (std::size_t n = std::min(pContent.size(), iContent.size()); n >= 1; --n) {
    if (pContent.compare(pContent.size() - n, n, iContent, 0, n) == 0) {
      k = n;
      break;
    }
  }
  // Without an overlap the pieces are joined with a space, for Chinese too; with one, the rest is
  // attached directly.
  if (k == 0) return previous + " " + incoming;
  // Turns the overlap length back into a position in the original code points, passing over
  // punctuation inside the repeated part. Punctuation right after it is dropped as well, since
  // `previous` may already end with its own.
  std::size_t at = 0, passed = 0;
  while (at < ic.size() && passed < k) {
    if (isContentChar(ic[at])) ++passed;
    ++at;
  }
  if (passed < k) at = 0;
  while (at < ic.size() && !isContentChar(ic[at])) ++at;
  const std::string rest = fromCodePoints(std::u32string_view(ic).substr(at));
  if (rest.empty()) return previous;
  return previous + rest;
}



// Clears the texts of the word steps only; those of push-to-talk are cleared by clearPttText.
void KivoSpeech::clearMergedAsrText() {
  _mergedAsrText.clear();
  _lastFinalWordAsrText.clear();
}

bool KivoSpeech::_isSentenceStepActive() const {
  return AnswerModes::isSentenceStep(state().studyStep) && !state().hasFinishedAnswering;
}

// ---- the recognition callback ----------------------------------------------------------------------

Task<void> KivoSpeech::onAsrResult(std::string result) {
  // Keeps this object alive across the waits below, where the session may be disposed of in the
  // meantime.
  auto self = keepAlive();
  if (disposed() || state().isGettingNextWord || core().playback().guideShowing()) {
    log().d("[ASR] 丢弃识别结果: 会话已结束、正在取词或引导层显示中");
    co_return;
  }
  const auto word = state().word;
  const auto wordId = word ? word->id : std::nullopt;
  const auto generation = _pttGeneration;
  const bool sentenceStep = AnswerModes::isSentenceStep(state().studyStep);
  const std::string step = state().studyStep.value_or("");
  const bool english = step == "ChSentence2En";
  // The word itself is compared as well as its id, so two different words that both lack an id are
  // still told apart.
  auto wordLeft = [&] { return !state().word || state().word->id != wordId || state().word != word; };
  // A word is closed once it is answered or its correct answer is being handled. Practising keeps
  // it open, so that further attempts still get through.
  auto wordClosed = [&] { return (state().hasFinishedAnswering || core().judge().handlingCorrectAnswer()) && !core().grader().practising(); };
  // Checking the key alone is not enough: after a release and a quick second press it is down
  // again, and only the generation shows that this result belongs to the earlier press.
  auto pressLost = [&] { return disposed() || !_isPttPressed || _pttGeneration != generation; };

  bool isFinal = false;
  bool failed = false;
  std::string toJudge;
  try {
    ParsedResult parsed = parseResult(result);
    isFinal = parsed.isFinal;
    const std::string best = cleanRecognised(parsed.best);
    std::vector<std::string> cleaned;
    for (const auto& c : parsed.candidates) cleaned.push_back(cleanRecognised(c));
    // Text that survives the cleaning takes the hint away; a result that was only stammer leaves
    // it on screen.
    if (!best.empty() && state().asrRoundHeardNothing) {
      _heardNothingTimer.cancel();
      setState(state().copyWith({.asrRoundHeardNothing = false}));
    }
    if (!sentenceStep) {
      if (wordClosed()) {
        log().d("[ASR] 丢弃识别结果: 本词已作答");
        co_return;
      }
      // Plain text on Ch2En has no candidate list and takes the merging branch below.
      if (step == "Ch2En" && parsed.hasCandidates) {
        if (!cleaned.empty()) core().referee().noteCh2EnAsrText(cleaned.front());
        // What the referee has already judged is removed from the front of the candidates, so that
        // the same speech is not judged twice. When nothing new is left, the result ends here.
        auto candidates = core().referee().stripJudgedCh2EnAsrPrefix(cleaned);
        if (candidates.empty()) {
          log().d("[ASR] 丢弃识别结果: 只重复了已交给裁判的内容");
          co_return;
        }
        const auto chosen =
            co_await AsrUtil::selectBestCandidateWithPhonemeAndScore(candidates, word ? word->spell : "");
        // Choosing a candidate can suspend, so each condition checked before it is checked again
        // before the state is touched.
        if (disposed() || state().isGettingNextWord || wordLeft() || wordClosed()) {
          log().d("[ASR] 丢弃识别结果: 选择候选期间单词已变化");
          co_return;
        }
        toJudge = AsrUtil::preprocessEnglish(chosen.text);
        // The score and the wrong-form flag belong to the chosen candidate and are set in one
        // change together with the list it came from.
        setState(state().copyWith(
            {.currentScore = chosen.score, .currentAsrCandidates = candidates, .asrWrongWordForm = chosen.wrongWordForm}));
      } else {
        if (!best.empty()) {
          // Each piece is merged onto the last final text, not onto the previous interim one, so a
          // later interim result replaces an earlier one. After the final "红色", the interims "得"
          // and then "的花" give "红色 得" and then "红色 的花"; building on the interim would keep the
          // misheard "得".
          _mergedAsrText = mergeAsrText(_lastFinalWordAsrText, best, false);
          if (isFinal) _lastFinalWordAsrText = _mergedAsrText;
        }
        std::vector<std::string> candidates;
        // The merged text comes first, followed by the cleaned candidates without duplicates.
        if (!_mergedAsrText.empty()) candidates.push_back(_mergedAsrText);
        for (const auto& c : cleaned)
          if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(c);
        // The list handed to the state has at least one entry, even if that entry is empty.
        if (candidates.empty()) candidates.push_back(best);
        toJudge = AsrUtil::preprocess(_mergedAsrText.empty() ? best : _mergedAsrText);
        setState(state().copyWith({.currentAsrCandidates = candidates}));
      }
    } else {
      if (pressLost()) {
        log().d("[ASR] 丢弃识别结果: 按键已松开或已是新的一次按下");
        co_return;
      }
      std::string t = best;
      if (!t.empty()) {
        const auto sentence = referenceSentence();
        const std::string reference = sentence ? (english ? sentence->english : sentence->chinese).value_or("") : "";
        // Only English sentences with a reference are auto-corrected. The step can suspend, so the
        // press is checked again before its texts are read.
        if (english && !reference.empty()) {
          t = co_await SentenceScores::phoneticAutoCorrectSentence(t, reference);
          if (pressLost()) co_return;
        }
        const std::string old = _pttAccumulatedText;
        // As on word steps, the base is the last final text. `old` is what the field shows now and
        // competes with the new merge.
        std::string merged = mergeAsrText(_lastFinalAsrText, t, english);
        // Scoring is needed only when there are two different texts and a reference to measure
        // them against; otherwise the new merge is taken as it is.
        if (!old.empty() && old != merged && !reference.empty()) {
          const int oldScore = english ? co_await SentenceScores::getEnglishSentenceMatchScore(old, reference)
                                       : SentenceScores::getChineseSentenceMatchScore(old, reference);
          const int newScore = english ? co_await SentenceScores::getEnglishSentenceMatchScore(merged, reference)
                                       : SentenceScores::getChineseSentenceMatchScore(merged, reference);
          if (pressLost()) co_return;
          // Only a strictly lower score is rejected. With 80 for the old text, a merge scoring 60
          // is dropped, while one scoring 80 replaces it, so that equally good newer text wins.
          if (newScore < oldScore) {
            log().d("~~~~~[MERGE] REJECT " + merged + " (" + std::to_string(newScore) + " < " +
                    std::to_string(oldScore) + ")");
            merged = old;
          } else {
            log().d("~~~~~[MERGE] ACCEPT " + merged);
          }
        }
        _pttAccumulatedText = merged;
        // A final result fixes the base for the next merge. After a rejection that base is the old
        // text, not the rejected one.
        if (isFinal) _lastFinalAsrText = _pttAccumulatedText;
      }
      std::vector<std::string> candidates{_pttAccumulatedText};
      for (const auto& c : cleaned)
        if (c != _pttAccumulatedText) candidates.push_back(c);
      toJudge = AsrUtil::preprocess(_pttAccumulatedText);
      // The spoken text is shown where the caret stood when the key went down, with the typed text
      // on both sides kept.
      const std::string shown = _pttPrefix + _pttAccumulatedText + _pttSuffix;
      // Unchanged text is not set again, which leaves the caret alone. Otherwise the caret goes
      // behind the spoken part, counted in code points: the prefix "I " and the text "like" put it
      // at 6.
      if (core().judge().sentenceAnswerController().text() != shown)
        core().judge().sentenceAnswerController().setTextWithCursor(
            shown, text::toCodePoints(_pttPrefix).size() + text::toCodePoints(_pttAccumulatedText).size());
      setState(state().copyWith({.currentAsrCandidates = candidates}));
    }
  } catch (...) {
    log().e("~~~~~[CORRECT] onAsrResult EXCEPTION: " + engine::describeError(std::current_exception()),
            std::current_exception());
    // Only a flag is set here because C++ does not allow co_await inside a catch handler; the
    // fallback below needs to wait.
    failed = true;
  }
  if (failed) {
    // The raw text, judged as final.
    if (disposed()) co_return;
    if (!sentenceStep) {
      if (wordClosed()) co_return;
      toJudge = AsrUtil::preprocess(result);
    } else {
      if (pressLost()) co_return;
      std::string t = text::trim(result);
      const auto sentence = referenceSentence();
      if (english && sentence && sentence->english && !sentence->english->empty()) {
        // The correction may be what failed above, so a second failure is caught here and the
        // trimmed raw text is used instead.
        bool correctedOk = true;
        std::string corrected;
        try {
          corrected = co_await SentenceScores::phoneticAutoCorrectSentence(t, *sentence->english);
        } catch (...) {
          correctedOk = false;
        }
        if (correctedOk) t = corrected;
        if (pressLost()) co_return;
      }
      // Both texts are set because this result counts as final, so the next piece is merged onto
      // it.
      _pttAccumulatedText = _lastFinalAsrText = mergeAsrText(_lastFinalAsrText, t, english);
      toJudge = AsrUtil::preprocess(_pttAccumulatedText);
      setState(state().copyWith({.currentAsrCandidates = kivo_state::Strings{_pttAccumulatedText}}));
    }
    isFinal = true;
  }
  // While the key is held the whole answer field is judged, including text typed around the spoken
  // part, and not just what was recognised.
  if (_isSentenceStepActive() && _isPttPressed) toJudge = core().judge().sentenceAnswerController().text();
  // The last look before judging: an answer must not be counted for a word that has been replaced
  // or is about to be.
  if (disposed() || core().loop().fetchingNextWord() || state().isGettingNextWord || wordLeft()) co_return;
  co_await core().judge().checkAsrResult({.asrInput = toJudge, .isFinal = isFinal, .isVoice = true});
}

// The listener holds only a weak reference, so the registration does not keep this object alive.
// It is filed under the core's owner, and stopListening must pass that same owner to remove it.
void KivoSpeech::listenToRecognizer() {
  std::weak_ptr<void> weak = weakSelf();
  c().recognizer.addStateListener(core().owner(), [this, weak](AsrState s) {
    if (auto self = weak.lock()) _onAsrStateChanged(s);
  });
}

void KivoSpeech::stopListening() { c().recognizer.removeStateListener(core().owner()); }

// Leaves a held press and its generation as they are; ending a press is done by releasePtt or
// stopPttAsr.
void KivoSpeech::resetForWord() {
  clearMergedAsrText();
  clearPttText();
  cancelHeardNothingHint();
}

void KivoSpeech::clearPttText() {
  _pttAccumulatedText.clear();
  _lastFinalAsrText.clear();
}

// The flag falls before the recogniser is asked to stop, so a result still being processed finds
// its press lost and is dropped.
void KivoSpeech::releasePtt(bool stopRecognizer) {
  _isPttPressed = false;
  if (stopRecognizer) detachIgnoringError("the press is released even when the recogniser cannot be stopped",
                                          c().recognizer.stopAsr());
}

void KivoSpeech::_onAsrStateChanged(AsrState asrState) {
  std::weak_ptr<void> weak = weakSelf();
  while (_asrStateCalls.size() > 16) _asrStateCalls.pop_front();  // long since run
  // On the next turn: the recogniser reports from inside its own calls. Every change is applied in order.
  _asrStateCalls.push_back(c().scheduler.callAfter(std::chrono::milliseconds(0), [this, weak, asrState] {
    // The object may have gone between the report and this turn, so it is looked up again before
    // the state is written.
    auto s = weak.lock();
    if (!s || disposed()) return;
    core().updateState(state().copyWith({.asrState = asrState}), "asr-state");
  }));
}

// ---- push-to-talk ------------------------------------------------------------------------------------

Task<void> KivoSpeech::startPttAsr() {
  auto self = keepAlive();
  if (disposed()) co_return;
  // A second press while the key is down is ignored. It would otherwise raise the generation and
  // discard the results of the running press.
  if (!AnswerModes::isSentenceStep(state().studyStep) || state().hasFinishedAnswering || _isPttPressed) {
    log().d(std::string("[PTT] 忽略按下: sentenceStep=") + (AnswerModes::isSentenceStep(state().studyStep) ? "1" : "0") +
            " answered=" + (state().hasFinishedAnswering ? "1" : "0") + " pressed=" + (_isPttPressed ? "1" : "0"));
    co_return;
  }
  _isPttPressed = true;
  // From here on, waits begun under the previous press see another generation and give up,
  // although the key is down again.
  ++_pttGeneration;
  _pttPassPending = false;
  const auto points = text::toCodePoints(core().judge().sentenceAnswerController().text());
  const auto sel = core().judge().sentenceAnswerController().selection();
  // Spoken text goes in at the caret. With a selected range, no caret, or one beyond the text, it
  // goes to the end. A caret at 2 in "abcd" gives the prefix "ab" and the suffix "cd".
  const std::size_t at = sel && sel->collapsed() && sel->start <= points.size() ? sel->start : points.size();
  // The split is made on code points, so a Chinese character of several bytes is not cut in two.
  _pttPrefix = fromCodePoints(std::u32string_view(points).substr(0, at));
  _pttSuffix = fromCodePoints(std::u32string_view(points).substr(at));
  _pttAccumulatedText.clear();
  _lastFinalAsrText.clear();
  core().updateState(state().copyWith({.currentAsrCandidates = kivo_state::Strings{}, .isPttPressed = true}), "ptt-start");
  core().playback().syncAudioHardware(true);
}

// Ends a press in order: stop the recogniser, release the key, work its closing text into the
// answer field, then judge what the field holds.
Task<void> KivoSpeech::stopPttAsr() {
  auto self = keepAlive();
  if (disposed()) co_return;
  const auto generation = _pttGeneration;
  std::optional<std::string> finalText;
  try {
    // The key still counts as pressed during this wait, so results that arrive while the
    // recogniser is stopping are still accepted. If stopping fails, finalText stays empty and the
    // field is judged as it stands.
    finalText = co_await c().recognizer.stopAsr();
  } catch (...) {
    log().w("[PTT] stopAsr failed", std::current_exception());
  }
  // A newer press owns the flag and the texts, so they are left untouched.
  if (disposed() || _pttGeneration != generation) co_return;  // a new press has begun
  _isPttPressed = false;
  core().updateState(state().copyWith({.isPttPressed = false}), "ptt-stop");
  const bool wasPendingPass = std::exchange(_pttPassPending, false);
  const bool english = state().studyStep == "ChSentence2En";
  // Blank closing text changes nothing; the text already shown is judged.
  if (finalText && !text::trim(*finalText).empty()) {
    const std::string current = core().judge().sentenceAnswerController().text();
    std::string flush = text::trim(*finalText);
    const auto sentence = referenceSentence();
    if (english && sentence && sentence->english && !sentence->english->empty()) {
      const std::string corrected = co_await SentenceScores::phoneticAutoCorrectSentence(flush, *sentence->english);
      log().d("[PTT] flush: " + flush + " -> " + corrected);
      flush = corrected;
      if (disposed() || _pttGeneration != generation) co_return;
    }
    std::string merged;
    if (!_pttPrefix.empty() || !_pttSuffix.empty()) {
      std::string prefix = _pttPrefix;
      if (!prefix.empty() && prefix.back() != ' ') prefix += ' ';
      std::string suffix = _pttSuffix;
      if (!suffix.empty() && suffix.front() != ' ') suffix = " " + suffix;
      merged = prefix + flush + suffix;
    } else {
      // With nothing around it, the field can be compared as a whole with the closing text, and
      // the better of the two is kept.
      merged = co_await _selectBestText(text::trim(current), flush);
      if (disposed() || _pttGeneration != generation) co_return;
    }
    core().judge().sentenceAnswerController().setTextWithCursor(merged, text::toCodePoints(merged).size());
    _pttAccumulatedText = _lastFinalAsrText = merged;
    core().updateState(state().copyWith({.currentAsrCandidates = kivo_state::Strings{merged}}), "asr-flush");
  }
  // The field is read again, so one line covers each path above. An empty answer is not judged,
  // and releasing the key without speaking does not count as a wrong answer.
  const std::string judged = text::trim(core().judge().sentenceAnswerController().text());
  log().d("[PTT] 松开判定: " + judged + " pendingPass=" + (wasPendingPass ? "1" : "0"));
  if (!judged.empty()) co_await core().judge().checkAsrResult({.asrInput = judged, .isFinal = true, .isVoice = true});
}

// Picks between the text shown and the recogniser's closing text by their score against the
// reference sentence.
Task<std::string> KivoSpeech::_selectBestText(std::string current, std::string flush) {
  auto self = keepAlive();
  if (current.empty()) co_return flush;
  if (flush.empty() || flush == current) co_return current;
  const auto sentence = referenceSentence();
  // Without a reference the longer text wins, counted in characters and not bytes. Equal length
  // keeps the current text.
  if (!sentence) co_return text::toCodePoints(flush).size() > text::toCodePoints(current).size() ? flush : current;
  const bool english = state().studyStep == "ChSentence2En";
  const std::string reference = (english ? sentence->english : sentence->chinese).value_or("");
  const int currentScore = english ? co_await SentenceScores::getEnglishSentenceMatchScore(current, reference)
                                   : SentenceScores::getChineseSentenceMatchScore(current, reference);
  const int flushScore = english ? co_await SentenceScores::getEnglishSentenceMatchScore(flush, reference)
                                 : SentenceScores::getChineseSentenceMatchScore(flush, reference);
  // A tie keeps what the learner already sees: 80 against 80 leaves the current text, and 81 is
  // needed to replace it. This is stricter than the merge in onAsrResult, where a tie goes to the
  // newer text.
  const bool takeFlush = flushScore > currentScore;
  log().d("[PTT] _selectBestText current=" + std::to_string(currentScore) + " flush=" + std::to_string(flushScore) +
          " -> " + (takeFlush ? "flush" : "current"));
  co_return takeFlush ? flush : current;
}

// ---- the heard-nothing hint --------------------------------------------------------------------------

void KivoSpeech::scheduleHeardNothingHint() {
  // Scheduling again restarts the delay, so only the latest request can show the hint.
  _heardNothingTimer.cancel();
  std::weak_ptr<void> weak = weakSelf();
  _heardNothingTimer = c().scheduler.callAfter(kHeardNothingDelay, [this, weak] {
    auto s = weak.lock();
    if (!s) return;
    _heardNothingTimer = {};
    // Things may have changed during the delay: the hint would be wrong for a finished answer, a
    // correct one being handled, or speech the referee is still judging.
    if (disposed() || state().hasFinishedAnswering || core().judge().handlingCorrectAnswer() || core().referee().running())
      return;
    // The wrong-form notice goes in the same change, so the two messages do not stand side by
    // side.
    setState(state().copyWith({.asrRoundHeardNothing = true, .asrWrongWordForm = false}));
  });
}

}  // namespace vokra
