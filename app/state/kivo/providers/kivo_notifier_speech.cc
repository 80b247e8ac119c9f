// Spoken and chosen answers: the recogniser's results cleaned, merged and handed to the judge,
// push-to-talk on sentence steps, the heard-nothing hint, and a tap on a choice option.
//
// Results are awaited in several places (candidate selection, auto-correction, scores), so several can
// be in flight; after each wait the word id and the press generation noted at the start are compared
// with the current ones and a result that lost the race is dropped.

#include <nlohmann/json.hpp>

#include <regex>

#include "app/state/kivo/models/answer_mode.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/util/bounded_json.h"
#include "app/util/logger.h"
#include "app/util/matching/asr_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// A letter said three or more times in a row ("a a a apple") is the recogniser stammering.
std::string cleanRecognised(const std::string& s) {
  // Static, so the pattern is compiled once. The closing word boundary protects the next word: in
  // "a a a apple" the match ends before "apple" and does not eat its first letter. Two in a row,
  // as in "a a apple", are left as they are.
  static const std::regex stammer(R"(\b([a-zA-Z])(\s+\1){2,}\b)", std::regex::icase);
  return text::trim(std::regex_replace(s, stammer, ""));
}

bool isContentChar(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FA5) || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') ||
         (c >= U'0' && c <= U'9');
}

// The form in which English words are compared when pieces are stitched: "Don't" gives "dont", and
// a lone dash gives an empty key, which the callers leave out of the comparison.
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

// hasCandidates tells a real candidate list, even an empty one, from raw text that was merely
// placed in candidates as its only entry.
struct ParsedResult {
  bool isFinal = false;
  bool hasCandidates = false;
  std::vector<std::string> candidates;
  std::string best;
};

// Accepts either a JSON object or plain text. {"isFinal":true,"candidates":["pear","bear"]} gives
// a final result with best "pear"; the bare text "pear" gives one non-final candidate. Input that
// does not parse is therefore treated as speech and not as an error.
ParsedResult parseResult(const std::string& raw) {
  ParsedResult out;
  nlohmann::json j = boundedJson::parseOrDiscarded(raw);
  if (j.is_object()) {
    const auto fin = j.find("isFinal");
    // A missing flag means non-final and the object is still read; a flag of another type makes
    // the whole input count as plain text.
    if (fin == j.end() || fin->is_boolean()) {
      out.isFinal = fin != j.end() && fin->get<bool>();
      const auto list = j.find("candidates");
      if (list != j.end() && list->is_array()) {
        out.hasCandidates = true;
        for (const auto& c : *list)
          if (c.is_string()) out.candidates.push_back(c.get<std::string>());
        // Without a usable "best" the first string candidate stands in, and with no candidates
        // either, best stays empty.
        const auto best = j.find("best");
        if (best != j.end() && best->is_string()) out.best = best->get<std::string>();
        else if (!out.candidates.empty()) out.best = out.candidates.front();
        return out;
      }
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

std::string KivoNotifier::mergeAsrText(std::string_view previous, std::string_view incoming, bool isEnglish) {
  return stitchTexts(previous, incoming, isEnglish);
}

std::string KivoNotifier::stitchTexts(std::string_view previousIn, std::string_view incomingIn, bool isEnglish) {
  const std::string previous = text::trim(previousIn);
  const std::string incoming = text::trim(incomingIn);
  if (previous.empty()) return incoming;
  if (incoming.empty()) return previous;
  if (isEnglish) {
    const auto pw = text::splitWhitespace(previous);
    const auto iw = text::splitWhitespace(incoming);
    // Keys leave out words made only of punctuation, so positions in pk and ik need not match
    // those in pw and iw.
    std::vector<std::string> pk, ik;
    for (const auto& w : pw)
      if (auto k = wordKey(w); !k.empty()) pk.push_back(k);
    for (const auto& w : iw)
      if (auto k = wordKey(w); !k.empty()) ik.push_back(k);
    if (pk.empty()) return incoming;
    if (ik.empty()) return previous;
    std::size_t k = 0;
    // Tried from the longest overlap down, because a shorter one may also fit: for "a b a b" and
    // "a b a b c" an overlap of two would repeat "a b", while four adds just "c". Both lists are
    // non-empty here, so n starts at one or more and the loop ends before the unsigned count could
    // wrap.
    for (std::size_t n = std::min(pk.size(), ik.size()); n >= 1; --n) {
      if (std::equal(pk.end() - static_cast<std::ptrdiff_t>(n), pk.end(), ik.begin())) {
        k = n;
        break;
      }
    }
    if (k == 0) return previous + " " + incoming;
    // Turns the overlap, counted in keys, back into a position in the incoming words. For "red -
    // apples" with an overlap of two, the dash is stepped over without being counted, so three
    // words are skipped.
    std::size_t skip = 0, skipped = 0;
    while (skip < iw.size() && skipped < k) {
      if (!wordKey(iw[skip]).empty()) ++skipped;
      ++skip;
    }
    if (skipped < k) skip = 0;
    const std::vector<std::string> rest(iw.begin() + static_cast<std::ptrdiff_t>(skip), iw.end());
    // The new piece only repeats the end of the old one.
    if (rest.empty()) return previous;
    return previous + " " + text::join(rest, " ");
  }
  // Without spaces to split on, the other branch compares single characters: "我喜欢红" and "红苹果"
  // overlap by one and give "我喜欢红苹果". Code points are used so that a cut cannot fall inside a
  // character, and punctuation is left out of the comparison. Latin letters are compared with
  // their case.
  const auto pc = text::toCodePoints(previous);
  const auto ic = text::toCodePoints(incoming);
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
  if (k == 0) return previous + " " + incoming;
  // Finds where the overlap ends in the incoming text, counting only content characters. For
  // "我喜欢，" and "喜欢，苹果" the overlap is two; the comma after it is then skipped as well, so the
  // result is "我喜欢，苹果" with a single comma.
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

// Splits into lower-case words and, unlike wordKey, keeps apostrophes: "Don't stop!" gives "don't"
// and "stop".
std::vector<std::string> KivoNotifier::_asrWordTokens(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : text::asciiLower(s)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '\'') {
      cur += c;
    } else if (!cur.empty()) {
      out.push_back(std::move(cur));
      // A moved-from string has no guaranteed content, so it is cleared before the next word is
      // collected.
      cur.clear();
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

// Removes from each candidate the leading words that agree with the transcript already dealt with,
// stopping at the first difference. With "apple" judged, "apple banana" becomes "banana" and a
// candidate of just "apple" disappears, so the result can be empty.
std::vector<std::string> KivoNotifier::_stripJudgedCh2EnAsrPrefix(const std::vector<std::string>& candidates) const {
  const auto judged = _asrWordTokens(_judgedCh2EnAsrText);
  // With nothing judged yet the candidates go back untouched; otherwise they come back as
  // lower-case words without punctuation.
  if (_judgedCh2EnAsrText.empty() || judged.empty()) return candidates;
  std::vector<std::string> out;
  for (const auto& c : candidates) {
    const auto tokens = _asrWordTokens(c);
    std::size_t skip = 0;
    while (skip < tokens.size() && skip < judged.size() && tokens[skip] == judged[skip]) ++skip;
    if (skip < tokens.size())
      out.push_back(text::join(std::vector<std::string>(tokens.begin() + static_cast<std::ptrdiff_t>(skip), tokens.end()), " "));
  }
  return out;
}

// Both go together: were the last final text left behind, the next result would be merged onto it
// and bring the old words back.
void KivoNotifier::clearMergedAsrText() {
  _mergedAsrText.clear();
  _lastFinalWordAsrText.clear();
}

bool KivoNotifier::_isSentenceStepActive() const {
  return AnswerModes::isSentenceStep(_state.studyStep) && !_state.hasFinishedAnswering;
}

// ---- the recognition callback ----------------------------------------------------------------------

Task<void> KivoNotifier::onAsrResult(std::string result) {
  auto self = shared_from_this();
  if (_disposed || _state.isGettingNextWord || _isGuideShowing) {
    log().d("[ASR] 丢弃识别结果: 会话已结束、正在取词或引导层显示中");
    co_return;
  }
  // What the result belongs to, noted before the first wait so that it can be compared with the
  // current state after each one.
  const auto word = _state.word;
  const auto wordId = word ? word->id : std::nullopt;
  const auto generation = _pttGeneration;
  const bool sentenceStep = AnswerModes::isSentenceStep(_state.studyStep);
  const std::string step = _state.studyStep.value_or("");
  const bool english = step == "ChSentence2En";
  auto wordLeft = [&] { return !_state.word || _state.word->id != wordId || _state.word != word; };
  // Practice mode keeps listening after an answer, so there a finished word does not close the
  // door.
  auto wordClosed = [&] { return (_state.hasFinishedAnswering || _isHandlingCorrectAnswer) && !_isPracticeMode; };
  // The generation is needed besides the flag: if the learner releases and presses again during a
  // wait, the button is down once more, but the result belongs to the earlier press.
  auto pressLost = [&] { return _disposed || !_isPttPressed || _pttGeneration != generation; };

  bool isFinal = false;
  bool failed = false;
  std::string toJudge;
  try {
    ParsedResult parsed = parseResult(result);
    isFinal = parsed.isFinal;
    const std::string best = cleanRecognised(parsed.best);
    std::vector<std::string> cleaned;
    for (const auto& c : parsed.candidates) cleaned.push_back(cleanRecognised(c));
    // As soon as text is recognised, the hint on screen is withdrawn.
    if (!best.empty() && _state.asrRoundHeardNothing) {
      _heardNothingTimer.cancel();
      setState(_state.copyWith({.asrRoundHeardNothing = false}));
    }
    if (!sentenceStep) {
      if (wordClosed()) {
        log().d("[ASR] 丢弃识别结果: 本词已作答");
        co_return;
      }
      if (step == "Ch2En" && parsed.hasCandidates) {
        // The whole transcript is kept, before stripping, because _scheduleCh2EnAiRefereeCheck
        // later uses it to mark how far the speech has been judged, and the next results start
        // from the same beginning.
        if (!cleaned.empty()) _latestCh2EnAsrText = cleaned.front();
        auto candidates = _stripJudgedCh2EnAsrPrefix(cleaned);
        if (candidates.empty()) {
          log().d("[ASR] 丢弃识别结果: 只重复了已交给裁判的内容");
          co_return;
        }
        const auto chosen =
            co_await AsrUtil::selectBestCandidateWithPhonemeAndScore(candidates, word ? word->spell : "");
        // While a candidate was being chosen, another result may have finished the word or the
        // session may have ended, so everything checked earlier is checked again.
        if (_disposed || _state.isGettingNextWord || wordLeft() || wordClosed()) {
          log().d("[ASR] 丢弃识别结果: 选择候选期间单词已变化");
          co_return;
        }
        toJudge = AsrUtil::preprocessEnglish(chosen.text);
        setState(_state.copyWith(
            {.currentScore = chosen.score, .currentAsrCandidates = candidates, .asrWrongWordForm = chosen.wrongWordForm}));
      } else {
        if (!best.empty()) {
          // Merged onto the last final text and not onto the previous interim one, because interim
          // results replace each other. After a final "苹果", the interims "想" and then "香蕉" give
          // "苹果 想" and then "苹果 香蕉"; merging onto the interim would keep the misheard "想".
          _mergedAsrText = mergeAsrText(_lastFinalWordAsrText, best, false);
          if (isFinal) _lastFinalWordAsrText = _mergedAsrText;
        }
        std::vector<std::string> candidates;
        if (!_mergedAsrText.empty()) candidates.push_back(_mergedAsrText);
        for (const auto& c : cleaned)
          if (std::find(candidates.begin(), candidates.end(), c) == candidates.end()) candidates.push_back(c);
        // Keeps the list from being empty, even if the only entry is an empty text.
        if (candidates.empty()) candidates.push_back(best);
        toJudge = AsrUtil::preprocess(_mergedAsrText.empty() ? best : _mergedAsrText);
        setState(_state.copyWith({.currentAsrCandidates = candidates}));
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
        // Only English speech is corrected towards the reference; the wait that this involves is
        // why the press has to be checked again.
        if (english && !reference.empty()) {
          t = co_await _phoneticAutoCorrectSentence(t, reference);
          if (pressLost()) co_return;
        }
        const std::string old = _pttAccumulatedText;
        // As with words, interim results build on the last final piece, so a revised interim does
        // not pile up on its predecessor.
        std::string merged = mergeAsrText(_lastFinalAsrText, t, english);
        if (!old.empty() && old != merged && !reference.empty()) {
          const int oldScore = english ? co_await getEnglishSentenceMatchScore(old, reference)
                                       : getChineseSentenceMatchScore(old, reference);
          const int newScore = english ? co_await getEnglishSentenceMatchScore(merged, reference)
                                       : getChineseSentenceMatchScore(merged, reference);
          if (pressLost()) co_return;
          // The new text is refused only when it matches the reference worse: 40 against 60 keeps
          // the old text, while 60 against 60 takes the new one. Without a reference or an earlier
          // text there is nothing to compare, and the new one is taken.
          if (newScore < oldScore) {
            log().d("~~~~~[MERGE] REJECT " + merged + " (" + std::to_string(newScore) + " < " +
                    std::to_string(oldScore) + ")");
            merged = old;
          } else {
            log().d("~~~~~[MERGE] ACCEPT " + merged);
          }
        }
        _pttAccumulatedText = merged;
        // Whichever text won, old or new, becomes the base for the next piece.
        if (isFinal) _lastFinalAsrText = _pttAccumulatedText;
      }
      std::vector<std::string> candidates{_pttAccumulatedText};
      for (const auto& c : cleaned)
        if (c != _pttAccumulatedText) candidates.push_back(c);
      toJudge = AsrUtil::preprocess(_pttAccumulatedText);
      // Speech is shown where the cursor stood when the button was pressed, between the text
      // before and after it. The cursor goes behind the spoken part, counted in code points: with
      // "我" before and "喜欢" spoken it stands at 3.
      const std::string shown = _pttPrefix + _pttAccumulatedText + _pttSuffix;
      if (_sentenceAnswerController.text() != shown)
        _sentenceAnswerController.setTextWithCursor(
            shown, text::toCodePoints(_pttPrefix).size() + text::toCodePoints(_pttAccumulatedText).size());
      setState(_state.copyWith({.currentAsrCandidates = candidates}));
    }
  } catch (...) {
    log().e("~~~~~[CORRECT] onAsrResult EXCEPTION: " + engine::describeError(std::current_exception()),
            std::current_exception());
    // C++ does not allow co_await inside a catch handler, so the failure is only noted here and
    // the fallback, which has to wait for the correction, runs after the block.
    failed = true;
  }
  if (failed) {
    // The raw text, judged as final.
    if (_disposed) co_return;
    if (!sentenceStep) {
      if (wordClosed()) co_return;
      toJudge = AsrUtil::preprocess(result);
    } else {
      if (pressLost()) co_return;
      std::string t = text::trim(result);
      const auto sentence = referenceSentence();
      if (english && sentence && sentence->english && !sentence->english->empty()) {
        // The correction is optional here: if it throws as well, the trimmed raw text is used.
        bool correctedOk = true;
        std::string corrected;
        try {
          corrected = co_await _phoneticAutoCorrectSentence(t, *sentence->english);
        } catch (...) {
          correctedOk = false;
        }
        if (correctedOk) t = corrected;
        if (pressLost()) co_return;
      }
      // Both texts are set because the fallback counts as final, so the next piece is merged onto
      // this one.
      _pttAccumulatedText = _lastFinalAsrText = mergeAsrText(_lastFinalAsrText, t, english);
      toJudge = AsrUtil::preprocess(_pttAccumulatedText);
      setState(_state.copyWith({.currentAsrCandidates = kivo_state::Strings{_pttAccumulatedText}}));
    }
    isFinal = true;
  }
  // While the button is held, the whole field is judged, including what was typed around the
  // spoken part.
  if (_isSentenceStepActive() && _isPttPressed) toJudge = _sentenceAnswerController.text();
  // The last check for both paths: a result must not be judged against a word other than the one
  // it was spoken for.
  if (_disposed || _fetchingNextWord || _state.isGettingNextWord || wordLeft()) co_return;
  co_await checkAsrResult({.asrInput = toJudge, .isFinal = isFinal, .isVoice = true});
}

void KivoNotifier::_onAsrStateChanged(AsrState state) {
  // Each change gets its own entry in the queue, so a later change does not replace the handle of
  // one still waiting.
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  while (_asrStateCalls.size() > 16) _asrStateCalls.pop_front();  // long since run
  // On the next turn: the recogniser reports from inside its own calls. Every change is applied in order.
  _asrStateCalls.push_back(_c.scheduler.callAfter(std::chrono::milliseconds(0), [weak, state] {
    auto s = weak.lock();
    if (!s || s->_disposed) return;
    s->_updateState(s->_state.copyWith({.asrState = state}), "asr-state");
  }));
}

// ---- push-to-talk ------------------------------------------------------------------------------------

Task<void> KivoNotifier::startPttAsr() {
  auto self = shared_from_this();
  if (_disposed) co_return;
  // A second press without a release is ignored, so the text noted around the cursor is not
  // overwritten in the middle of a press.
  if (!AnswerModes::isSentenceStep(_state.studyStep) || _state.hasFinishedAnswering || _isPttPressed) {
    log().d(std::string("[PTT] 忽略按下: sentenceStep=") + (AnswerModes::isSentenceStep(_state.studyStep) ? "1" : "0") +
            " answered=" + (_state.hasFinishedAnswering ? "1" : "0") + " pressed=" + (_isPttPressed ? "1" : "0"));
    co_return;
  }
  _isPttPressed = true;
  // Makes every result and release still waiting from an earlier press lose its comparison.
  ++_pttGeneration;
  _pttPassPending = false;
  const auto points = text::toCodePoints(_sentenceAnswerController.text());
  const auto sel = _sentenceAnswerController.selection();
  const std::size_t at = sel && sel->collapsed() && sel->start <= points.size() ? sel->start : points.size();
  _pttPrefix = fromCodePoints(std::u32string_view(points).substr(0, at));
  _pttSuffix = fromCodePoints(std::u32string_view(points).substr(at));
  // Words from the earlier press are already in the prefix or suffix, so keeping them here would
  // insert them twice.
  _pttAccumulatedText.clear();
  _lastFinalAsrText.clear();
  _updateState(_state.copyWith({.currentAsrCandidates = kivo_state::Strings{}, .isPttPressed = true}), "ptt-start");
  // Called after the press is marked, since onAsrResult drops sentence results while _isPttPressed
  // is false.
  _syncAudioHardware(true);
}

Task<void> KivoNotifier::stopPttAsr() {
  auto self = shared_from_this();
  if (_disposed) co_return;
  const auto generation = _pttGeneration;
  std::optional<std::string> finalText;
  try {
    // The press stays marked during this wait, so results that arrive while the recogniser is
    // stopping are still accepted. If stopping fails, the release goes on and judges what the
    // field already holds.
    finalText = co_await _c.recognizer.stopAsr();
  } catch (...) {
    log().w("[PTT] stopAsr failed", std::current_exception());
  }
  if (_disposed || _pttGeneration != generation) co_return;  // a new press has begun
  _isPttPressed = false;
  _updateState(_state.copyWith({.isPttPressed = false}), "ptt-stop");
  const bool wasPendingPass = std::exchange(_pttPassPending, false);
  const bool english = _state.studyStep == "ChSentence2En";
  if (finalText && !text::trim(*finalText).empty()) {
    const std::string current = _sentenceAnswerController.text();
    std::string flush = text::trim(*finalText);
    const auto sentence = referenceSentence();
    if (english && sentence && sentence->english && !sentence->english->empty()) {
      const std::string corrected = co_await _phoneticAutoCorrectSentence(flush, *sentence->english);
      log().d("[PTT] flush: " + flush + " -> " + corrected);
      flush = corrected;
      if (_disposed || _pttGeneration != generation) co_return;
    }
    std::string merged;
    if (!_pttPrefix.empty() || !_pttSuffix.empty()) {
      std::string prefix = _pttPrefix;
      if (!prefix.empty() && prefix.back() != ' ') prefix += ' ';
      std::string suffix = _pttSuffix;
      if (!suffix.empty() && suffix.front() != ' ') suffix = " " + suffix;
      merged = prefix + flush + suffix;
    } else {
      // With nothing around it, the field holds only this press's speech, so it can be compared as
      // a whole with the final text.
      merged = co_await _selectBestText(text::trim(current), flush);
      if (_disposed || _pttGeneration != generation) co_return;
    }
    _sentenceAnswerController.setTextWithCursor(merged, text::toCodePoints(merged).size());
    _pttAccumulatedText = _lastFinalAsrText = merged;
    _updateState(_state.copyWith({.currentAsrCandidates = kivo_state::Strings{merged}}), "asr-flush");
  }
  // Judged from the field even when the recogniser returned no final text, so the last interim
  // result still counts. An empty field is not judged.
  const std::string judged = text::trim(_sentenceAnswerController.text());
  log().d("[PTT] 松开判定: " + judged + " pendingPass=" + (wasPendingPass ? "1" : "0"));
  if (!judged.empty()) co_await checkAsrResult({.asrInput = judged, .isFinal = true, .isVoice = true});
}

// Picks the text that matches the reference sentence better. Without a reference sentence the
// longer one wins, measured in code points. A tie keeps the current text, whereas onAsrResult
// takes the new one on a tie.
Task<std::string> KivoNotifier::_selectBestText(std::string current, std::string flush) {
  auto self = shared_from_this();
  if (current.empty()) co_return flush;
  if (flush.empty() || flush == current) co_return current;
  const auto sentence = referenceSentence();
  if (!sentence) co_return text::toCodePoints(flush).size() > text::toCodePoints(current).size() ? flush : current;
  const bool english = _state.studyStep == "ChSentence2En";
  const std::string reference = (english ? sentence->english : sentence->chinese).value_or("");
  const int currentScore = english ? co_await getEnglishSentenceMatchScore(current, reference)
                                   : getChineseSentenceMatchScore(current, reference);
  const int flushScore = english ? co_await getEnglishSentenceMatchScore(flush, reference)
                                 : getChineseSentenceMatchScore(flush, reference);
  const bool takeFlush = flushScore > currentScore;
  log().d("[PTT] _selectBestText current=" + std::to_string(currentScore) + " flush=" + std::to_string(flushScore) +
          " -> " + (takeFlush ? "flush" : "current"));
  co_return takeFlush ? flush : current;
}

// ---- the heard-nothing hint --------------------------------------------------------------------------

void KivoNotifier::_scheduleHeardNothingHint() {
  // Restarted on each call, so the delay runs from the latest request.
  _heardNothingTimer.cancel();
  std::weak_ptr<KivoNotifier> weak = weak_from_this();
  _heardNothingTimer = _c.scheduler.callAfter(kHeardNothingDelay, [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->_heardNothingTimer = {};
    // Tested when the timer fires and not when it is set, since the word may have been answered or
    // a referee call begun during the delay.
    if (s->_disposed || s->_state.hasFinishedAnswering || s->_isHandlingCorrectAnswer || s->_isAiRefereeRunning)
      return;
    // The wrong-form notice is taken down in the same change, so the two hints are not shown
    // together.
    s->setState(s->_state.copyWith({.asrRoundHeardNothing = true, .asrWrongWordForm = false}));
  });
}

// ---- choices -------------------------------------------------------------------------------------------

Task<void> KivoNotifier::onAnswerClicked(std::int64_t index, std::function<bool()> mounted) {
  auto self = shared_from_this();
  if (_disposed) co_return;
  // A caller that passes no check is treated as still on screen.
  if (!mounted) mounted = [] { return true; };
  // The first tap is the answer; once an option is chosen or the word is finished, a tap only
  // plays the sound of the option.
  if (!_state.selectedAnswerIndex && !_state.hasFinishedAnswering) {
    // Set before any wait, so a second tap during grading cannot be taken as another answer.
    setState(_state.copyWith({.selectedAnswerIndex = index}));
    if (_state.correctAnswerIndex && index == *_state.correctAnswerIndex) {
      // In practice mode the word is closed here without a grade.
      if (_isPracticeMode) {
        _isHandlingCorrectAnswer = false;
        _playCorrectSound();
        setState(_state.copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true, .isScorePassed = true}));
      } else {
        co_await gradeAccepted("选择题");
      }
      co_return;
    }
    _c.audio.playAssetSoundConcurrent("failed.mp3", 1.5, 0.1);
    if (_isPracticeMode) {
      setState(_state.copyWith({.hasFinishedAnswering = true, .canLeaveCurrWord = true, .isScorePassed = false}));
      co_return;
    }
    std::weak_ptr<KivoNotifier> weak = self;
    // After the frame that shows the chosen option.
    _choiceDetailTimer = _c.scheduler.callAfter(std::chrono::milliseconds(0), [weak, mounted, word = _state.word] {
      auto s = weak.lock();
      // The screen may have closed or the word changed before this turn, and the details of the
      // old word must not open then.
      if (!s || s->_disposed || !mounted() || s->_state.word != word) return;
      engine::detach(s->showWordDetail(word, true, FsrsRating::again, "选错了答案"));
    });
    co_return;
  }
  const auto& options = _state.words;
  // Option indexes start at 1: with three options, 1 to 3 are valid. The lower bound is tested
  // before the conversion to an unsigned type, where a negative index would become a huge number.
  if (!options || index < 1 || static_cast<std::size_t>(index) > options->size()) co_return;
  const auto& option = (*options)[static_cast<std::size_t>(index - 1)];
  // A missing option and the kNoneRight entry are not spoken. A playback failure is swallowed, as
  // the sound has no effect on the answer.
  if (option && option->spell != WordVo::kNoneRight) engine::startTask(_c.audio.playWordSound(*option), [](std::exception_ptr) {});
}

}  // namespace vokra
