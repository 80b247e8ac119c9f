#pragma once
// The AI referee: a second opinion from the app server's model when local matching rejected an answer.
// One chat request per question (a system prompt and a four-line facts text), at most 10 s of waiting
// (the request itself is not cancelled), and the model's reply read tolerantly into a verdict. No
// judge throws: every failure is a verdict with `isCorrect` false, and all but an unreadable reply
// carry `unavailableReason`, the text shown to the learner.

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/ai_endpoints.h"
#include "app/api/result.h"
#include "engine/async/task.h"

namespace vokra {

class Logger;
class Scheduler;

struct WordEnglishVerdict {
  std::string explanation;
  bool isCorrect = false;
  bool isSynonym = false;
  std::optional<std::string> rawResponse;
  std::optional<std::string> unavailableReason;
  bool operator==(const WordEnglishVerdict&) const = default;
};

struct WordMeaningVerdict {
  std::optional<std::string> confusedWord;
  std::string explanation;
  std::optional<std::string> intendedMeaning;
  bool isCorrect = false;
  std::optional<std::string> rawResponse;
  std::optional<std::string> unavailableReason;
  bool operator==(const WordMeaningVerdict&) const = default;
};

struct SentenceVerdict {
  std::string explanation;
  bool isCorrect = false;
  std::optional<std::string> rawResponse;
  std::optional<std::string> unavailableReason;
  bool operator==(const SentenceVerdict&) const = default;
};

// What the model's reply says.
struct RefereeReply {
  std::optional<std::string> confusedWord;
  std::string explanation;
  std::optional<std::string> intendedMeaning;
  bool isCorrect = false;
  bool isSynonym = false;
  bool operator==(const RefereeReply&) const = default;
};

// The three judges as the study session asks them.
class AiReferee {
 public:
  virtual ~AiReferee() = default;
  // A spoken English answer to a word.
  virtual Task<WordEnglishVerdict> judgeWordEnglish(std::vector<std::string> candidates, std::string meanings,
                                                    std::string spelling, std::string userId, std::string answer) = 0;
  // A Chinese answer naming a word's meaning.
  virtual Task<WordMeaningVerdict> judgeWordMeaning(std::string meanings, std::string spelling, std::string userId,
                                                    std::string answer,
                                                    std::optional<std::vector<std::string>> candidates = {}) = 0;
  // A sentence translation; `exerciseType` is the study step ("EnSentence2Ch" or "ChSentence2En").
  virtual Task<SentenceVerdict> judgeSentenceTranslation(std::optional<std::string> exerciseType,
                                                         std::string reference, std::string source,
                                                         std::string userId, std::string answer) = 0;
};

class AiRefereeUtil final : public AiReferee {
 public:
  // Sends a conversation; the reply text is the result's data. May throw on transport errors.
  using Chat = std::function<Task<Result<std::string>>(std::vector<AiChatMessage> messages, std::string userId)>;

  static constexpr std::chrono::milliseconds kReplyWait{10000};
  static constexpr const char* kTimeoutMessage = "AI裁判响应超时";
  static constexpr const char* kFailedMessage = "调用 AI 裁判失败";
  static constexpr const char* kErrorMessage = "AI 裁判请求异常，请重试";

  static const char* const kWordEnglishPrompt;
  static const char* const kWordMeaningPrompt;
  static const char* const kSentencePrompt;

  AiRefereeUtil(Chat chat, Scheduler& scheduler, Logger& log);
  // The app's referee: the shared REST client's chat on the main loop.
  static AiRefereeUtil& instance();
  // POST "/ai/chat.do" on the shared REST client (built on first use).
  static Task<Result<std::string>> apiChat(std::vector<AiChatMessage> messages, std::string userId);

  Task<WordEnglishVerdict> judgeWordEnglish(std::vector<std::string> candidates, std::string meanings,
                                            std::string spelling, std::string userId, std::string answer) override;
  Task<WordMeaningVerdict> judgeWordMeaning(std::string meanings, std::string spelling, std::string userId,
                                            std::string answer,
                                            std::optional<std::vector<std::string>> candidates = {}) override;
  Task<SentenceVerdict> judgeSentenceTranslation(std::optional<std::string> exerciseType, std::string reference,
                                                 std::string source, std::string userId, std::string answer) override;

  // The facts texts: four lines, each ending in "\n".
  static std::string wordEnglishFacts(const std::vector<std::string>& candidates, const std::string& meanings,
                                      const std::string& spelling, const std::string& answer);
  static std::string wordMeaningFacts(const std::optional<std::vector<std::string>>& candidates,
                                      const std::string& meanings, const std::string& spelling,
                                      const std::string& answer);
  static std::string sentenceFacts(const std::optional<std::string>& exerciseType, const std::string& reference,
                                   const std::string& source, const std::string& answer);

  // Tolerates a fenced block and prose around one JSON object; anything unreadable is a failure verdict.
  static RefereeReply parseRefereeResponse(const std::optional<std::string>& reply);
  // Parses with a logger for the warning of an unreadable reply.
  static RefereeReply parseRefereeResponse(const std::optional<std::string>& reply, Logger& log);
  // The hint when the answer is the meaning of a look-alike word; none otherwise.
  static std::optional<std::string> confusableWordHint(const std::optional<std::string>& confusedWord,
                                                       const std::string& targetSpelling, const std::string& answer);

 private:
  struct Asked;
  // The chat's result, or the time-out result after kReplyWait; errors of the chat are rethrown.
  Task<Result<std::string>> chatWithin(std::vector<AiChatMessage> messages, std::string userId);
  // Runs one judge's request: the parsed reply, or the failure's reason; `tag` names it in the log.
  Task<Asked> ask(std::string prompt, std::string facts, std::string userId, std::string tag);

  Chat _chat;
  Scheduler& _scheduler;
  Logger& _log;
};

}  // namespace vokra
