#pragma once
// The AI referee: a second opinion from the app server when local matching rejected an answer. Three
// referees (a word's meaning, a spoken English word, a sentence translation), each waiting for the
// learner to pause, at most five calls per word (the meaning and English-word referees share theirs),
// one call at a time, a rejected answer never judged twice, and a verdict that arrives after the
// word or its answer moved on dropped.

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/state/kivo/providers/kivo_session_core.h"

namespace vokra {

struct User;

class KivoRefereeClient : private KivoJob {
 public:
  static constexpr std::chrono::milliseconds kAiRefereeDebounce{1500};
  static constexpr int kAiRefereeCallLimit = 5;
  static constexpr std::chrono::milliseconds kRefereeToast{4000};

  explicit KivoRefereeClient(KivoSessionCore& core) : KivoJob(core) {}

  // The answer keys: CJK ideographs, letters and digits (meanings, sentences); a to z and digits,
  // lower-cased (English words). A key needs two characters.
  static std::string meaningAnswerKey(std::string_view answer);
  static std::string englishAnswerKey(std::string_view answer);

  // True when a meaning call was scheduled or started.
  bool scheduleWordAiRefereeCheck(std::vector<std::string> candidates, bool immediate = false, bool spoken = false);
  void scheduleCh2EnAiRefereeCheck(std::vector<std::string> candidates, bool wrongWordForm);
  void scheduleSentenceAiRefereeCheck(std::vector<std::string> answers);

  int aiRefereeCallCount() const { return _aiRefereeCallCount; }
  int sentenceAiRefereeCallCount() const { return _sentenceAiRefereeCallCount; }
  // A meaning or English-word call is running.
  bool running() const { return _isAiRefereeRunning; }
  // The answer was settled locally: no meaning call waits or counts as running.
  void cancelWordCall();
  void markIdle() { _isAiRefereeRunning = false; }
  // The latest spoken English answer; what a call judged is not sent again.
  void noteCh2EnAsrText(std::string text) { _latestCh2EnAsrText = std::move(text); }
  std::vector<std::string> stripJudgedCh2EnAsrPrefix(const std::vector<std::string>& candidates) const;
  // A new word: no call made, nothing judged.
  void resetForWord();
  void cancelWordTimers();

 private:
  static std::vector<std::string> _asrWordTokens(std::string_view text);
  Task<void> _runWordAiReferee(std::string key, std::string raw, std::vector<std::string> candidates,
                               std::size_t matchedAtSchedule);
  Task<void> _evaluateWordWithAiReferee(std::string key, std::vector<std::string> candidates,
                                        std::size_t matchedAtSchedule, std::string raw);
  Task<void> _evaluateCh2EnWithAiReferee(std::string key, std::vector<std::string> candidates, std::string raw);
  Task<void> _evaluateSentenceWithAiReferee(std::string key, std::string raw);
  bool _remindAlreadyJudgedAnswer(const std::string& key);
  // Starts a meaning or English-word call when one may start; the logged-in user, else none.
  std::shared_ptr<User> startWordRefereeCall();
  // The session, the word or its answer moved on while the referee was asked.
  bool verdictOutlived(const std::shared_ptr<WordVo>& word) const;
  std::string rawAnswer(const std::vector<std::string>& candidates, bool sentence) const;
  void finishRefereeCall(bool sentence);

  ScheduledCall _aiRefereeTimer;
  ScheduledCall _sentenceAiRefereeTimer;
  std::map<std::string, std::string> _judgedAnswers;  // rejected answer key -> the referee's explanation
  int _aiRefereeCallCount = 0;
  bool _isAiRefereeRunning = false;
  std::set<std::string> _rejectedSentenceAnswers;
  int _sentenceAiRefereeCallCount = 0;
  bool _isSentenceAiRefereeRunning = false;
  std::string _latestCh2EnAsrText;
  std::string _judgedCh2EnAsrText;
};

}  // namespace vokra
