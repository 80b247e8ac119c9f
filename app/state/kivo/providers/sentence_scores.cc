// Sentence answers: the Chinese and English similarity scores and the phonetic auto-correction of
// recognised English sentences.
//
// Both scores measure how much of the reference the answer covers in order (a longest common
// subsequence), so extra words in the answer cost nothing.

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "app/state/kivo/providers/sentence_scores.h"
#include "app/util/logger.h"
#include "app/util/matching/asr_util.h"
#include "app/util/matching/word_form_judge.h"
#include "app/util/matching/word_util.h"
#include "app/util/phoneme/phoneme_util.h"
#include "app/util/text.h"
#include "app/util/elapsed.h"

namespace vokra {

namespace {

// The lowest sound similarity at which two different words still earn partial credit in the
// English score.
constexpr int kSoundsAlike = 75;

// Frequent short words that say little about position or meaning. The correction gives them a
// weaker anchor and does not offer them as replacements.
const std::set<std::string>& stopWords() {
  static const std::set<std::string> words{"a",    "an",  "the",  "is",   "are",  "was",  "were", "to",
                                           "for",  "of",  "at",   "in",   "on",   "this", "that", "these",
                                           "those", "his", "her", "it",   "its",  "and",  "or",   "but",
                                           "with", "as",  "by",   "from", "up",   "out",  "do",   "does"};
  return words;
}
bool isStopWord(const std::string& w) { return stopWords().count(text::asciiLower(w)) > 0; }

// "她" and "它" sound as "他", "地" and "得" as "的".
char32_t homophone(char32_t c) {
  if (c == U'她' || c == U'它') return U'他';
  if (c == U'地' || c == U'得') return U'的';
  return c;
}

// Reduces a sentence to what the Chinese score compares: punctuation, spaces, Latin letters and
// digits are dropped, and characters that sound alike become one.
std::u32string chineseForm(std::string_view s) {
  std::u32string out;
  for (char32_t c : text::toCodePoints(s))
    if (c >= 0x4E00 && c <= 0x9FA5) out += homophone(c);
  return out;
}

// `whole` must not be zero; both scores return early for an empty reference. 1 of 8 is 12.5 and
// gives 13.
int roundedPercent(double part, double whole) {
  return static_cast<int>(std::lround(part * 100.0 / whole));  // halves away from zero
}

}  // namespace


// Against "我喜欢他", the answer "我很喜欢她" covers all four characters and scores 100, while "我喜欢" covers
// three and scores 75.
int SentenceScores::getChineseSentenceMatchScore(std::string_view input, std::string_view target) {
  const std::u32string a = chineseForm(input);
  const std::u32string b = chineseForm(target);
  if (b.empty()) return 0;
  // Row and column 0 stand for an empty sentence and stay 0, so an empty answer scores 0 without a
  // case of its own.
  std::vector<std::vector<int>> t(a.size() + 1, std::vector<int>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return roundedPercent(t[a.size()][b.size()], static_cast<double>(b.size()));
}

// Works like the Chinese score, but on keywords, and with 0.75 credit for a word that only sounds
// like the expected one.
Task<int> SentenceScores::getEnglishSentenceMatchScore(std::string input, std::string target) {
  const std::string in = AsrUtil::expandAbbreviations(input);
  const std::string ref = AsrUtil::expandAbbreviations(target);
  const auto a = englishKeywordWords(in);
  const auto b = englishKeywordWords(ref);
  if (b.empty()) co_return 0;
  std::vector<std::vector<double>> t(a.size() + 1, std::vector<double>(b.size() + 1, 0.0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      double w = 0;
      if (a[i - 1] == b[j - 1]) w = 1;
      else if (co_await PhonemeUtil::similarity(a[i - 1], b[j - 1]) >= kSoundsAlike) w = 0.75;
      t[i][j] = w > 0 ? t[i - 1][j - 1] + w : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  // With four keywords in the reference, three equal and one sounding alike give 3.75 of 4, which
  // is 94.
  const int tokenScore = std::clamp(roundedPercent(t[a.size()][b.size()], static_cast<double>(b.size())), 0, 100);
  const int wholeScore = co_await PhonemeUtil::similarity(in, ref);
  // The better of two views: the whole sentences are also compared by sound, which helps when the
  // words were split differently.
  co_return std::max(tokenScore, wholeScore);
}

// Tags and other characters become spaces, not nothing, so neighbouring words do not run together.
// "<b>don't</b>" gives "don" and "t".
std::vector<std::string> SentenceScores::extractEnglishWords(std::string_view s) {
  std::string cleaned;
  cleaned.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '<') {
      const auto close = s.find('>', i + 1);
      // A '<' that is not closed is treated like other punctuation, and the text after it is kept.
      if (close != std::string_view::npos) {
        cleaned += ' ';
        i = close;
        continue;
      }
    }
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == ' ' || c == '\t' || c == '\n' || c == '\r';
    cleaned += keep ? c : ' ';
  }
  std::vector<std::string> out;
  for (auto& w : text::splitWhitespace(cleaned)) {
    auto t = text::trim(w);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

// Replaces misheard words by the target words they sound like. The input comes back untouched when
// either side has no words or the words already agree; otherwise the result is rebuilt with single
// spaces and without punctuation.
Task<std::string> SentenceScores::phoneticAutoCorrectSentence(std::string input, std::string target) {
  const auto A = extractEnglishWords(input);
  if (A.empty()) co_return input;
  const auto B = extractEnglishWords(target);
  if (B.empty()) co_return input;
  const std::size_t n = A.size(), m = B.size();
  // Lower-case copies serve for comparing, while A and B keep the spelling for the output. The
  // indices are the same in both.
  std::vector<std::string> a, b;
  for (const auto& w : A) a.push_back(text::asciiLower(w));
  for (const auto& w : B) b.push_back(text::asciiLower(w));
  if (a == b) co_return input;
  Logger& log = appLogger();

  // Alignment: equal words anchor, the more so the closer they are to where they are expected.
  enum Dir : char { up, left, diag };
  std::vector<std::vector<double>> t(n + 1, std::vector<double>(m + 1, 0.0));
  std::vector<std::vector<Dir>> d(n + 1, std::vector<Dir>(m + 1, up));
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      double best = t[i - 1][j];
      Dir dir = up;
      if (t[i][j - 1] > best) {
        best = t[i][j - 1];
        dir = left;
      }
      if (a[i - 1] == b[j - 1]) {
        // With 4 words heard and 8 in the target, the third heard word is expected at index 4.
        // Found at index 6, it is 2 off and weighs 9.8, or 1.8 as a stop word. The lower bound of
        // 0.5 keeps a distant match worth more than none.
        const double offset = std::abs(static_cast<double>(m) * static_cast<double>(i - 1) / static_cast<double>(n) -
                                       static_cast<double>(j - 1));
        const double weight = std::clamp((isStopWord(a[i - 1]) ? 2.0 : 10.0) - 0.1 * offset, 0.5, 10.0);
        if (t[i - 1][j - 1] + weight > best) {
          best = t[i - 1][j - 1] + weight;
          dir = diag;
        }
      }
      t[i][j] = best;
      d[i][j] = dir;
    }
  }
  std::vector<std::optional<std::size_t>> anchor(n);
  std::vector<bool> used(m, false);
  // Walks back from the end along the best path. The anchors therefore rise in both sentences and
  // do not cross.
  for (std::size_t i = n, j = m; i > 0 && j > 0;) {
    if (d[i][j] == diag) {
      anchor[i - 1] = j - 1;
      used[j - 1] = true;
      --i;
      --j;
    } else if (d[i][j] == up) {
      --i;
    } else {
      --j;
    }
  }
  const bool hasAnchor = std::any_of(anchor.begin(), anchor.end(), [](const auto& x) { return x.has_value(); });

  std::vector<std::string> out;
  for (std::size_t i = 0; i < n;) {
    const std::string& word = A[i];
    if (anchor[i]) {
      // An anchored word takes the target's spelling, so "paris" becomes "Paris".
      out.push_back(B[*anchor[i]]);
      ++i;
      continue;
    }
    // Words of one or two letters without an anchor stay as heard, unless a merge begun at an
    // earlier word has already taken them in.
    if (word.size() <= 2) {
      out.push_back(word);
      ++i;
      continue;
    }
    // The window of target positions between the neighbouring anchors.
    long e = -1, f = static_cast<long>(m);
    bool before = false, after = false;
    for (long k = static_cast<long>(i) - 1; k >= 0; --k)
      if (anchor[k]) {
        e = static_cast<long>(*anchor[k]);
        before = true;
        break;
      }
    for (std::size_t k = i + 1; k < n; ++k)
      if (anchor[k]) {
        f = static_cast<long>(*anchor[k]);
        after = true;
        break;
      }
    // With no anchor on one side the window is estimated from the position. For i = 2, n = 5 and m
    // = 10, e is 2 and f is 8, so positions 3 to 8 are searched. Without anchors at all the whole
    // target is open.
    if (!before && hasAnchor) e = std::lround(static_cast<double>(i) * m / n) - 2;
    if (!after && hasAnchor) f = std::lround(static_cast<double>(i + 1) * m / n) + 2;
    const long last = static_cast<long>(m) - 1;
    // Clamping keeps the window inside the target with at least one position. The anchors at its
    // edges are passed over because they are marked used.
    const long lo = std::clamp(e + 1, 0L, last);
    const long hi = std::clamp(f, lo, last);

    int single = 0;
    std::optional<std::size_t> bestAt;
    int bestScore = 0;
    std::size_t cover = 1;
    const bool stop = isStopWord(word);
    if (!stop) {
      for (long j = lo; j <= hi; ++j) {
        if (used[j] || isStopWord(b[j])) continue;
        // Words whose lengths differ by more than three letters are skipped before the sound
        // comparison, which may have to wait.
        const long diff = static_cast<long>(word.size()) - static_cast<long>(B[j].size());
        if (std::abs(diff) > 3) continue;
        const int score = co_await PhonemeUtil::similarity(a[i], b[j]);
        if (!bestAt || score > single) {
          single = score;
          bestAt = static_cast<std::size_t>(j);
        }
      }
      bestScore = bestAt ? single : 0;
    }
    // One word may have been heard as two or three, as "ban ana" for "banana". The run is not
    // extended over a following stop word, which is more likely a word of its own.
    for (std::size_t k = 2; k <= 3 && i + k <= n; ++k) {
      bool stopAfterFirst = false;
      for (std::size_t x = i + 1; x < i + k; ++x) stopAfterFirst = stopAfterFirst || isStopWord(a[x]);
      if (stopAfterFirst) break;
      std::string merged = a[i];
      for (std::size_t x = i + 1; x < i + k; ++x) merged += " " + a[x];
      for (long j = lo; j <= hi; ++j) {
        if (used[j] || isStopWord(b[j])) continue;
        const long lw = static_cast<long>(merged.size()), lt = static_cast<long>(B[j].size());
        if (std::abs(lw - lt) > static_cast<long>(3 * k) || lw > lt + 2) continue;
        const int score = co_await PhonemeUtil::similarity(merged, b[j]);
        // A merge swallows further words, so it must be clearly better: if the single word scored
        // 60, it needs 75. A stop word has no single score to beat and needs 70.
        const bool better = score > bestScore && (stop ? score >= 70 : score >= single + 15);
        if (better) {
          bestScore = score;
          bestAt = static_cast<std::size_t>(j);
          cover = k;
        }
      }
    }
    bool replaced = false;
    // Below 55 the likeness is too weak, and the word stays as heard.
    if (bestAt && bestScore >= 55) {
      const auto relation = co_await WordFormJudge::judge(word, B[*bestAt]);
      // Another form of the target word is kept, so that the correction does not turn a wrong form
      // into the expected one.
      if (relation != WordFormRelation::differentForm) {
        log.d("~~~~~[CORRECT] " + word + (cover > 1 ? " (+" + std::to_string(cover - 1) + ")" : std::string()) +
              " -> " + B[*bestAt] + " score=" + std::to_string(bestScore));
        out.push_back(B[*bestAt]);
        // A target word is given out once, and all the heard words it replaces are stepped over
        // together.
        used[*bestAt] = true;
        i += cover;
        replaced = true;
      } else {
        log.d("~~~~~[CORRECT] keep " + word + ": another form of " + B[*bestAt]);
      }
    }
    if (!replaced) {
      // Only this one word is passed, so the words after it still get their own attempt.
      out.push_back(word);
      ++i;
    }
  }
  co_return text::join(out, " ");
}

}  // namespace vokra
