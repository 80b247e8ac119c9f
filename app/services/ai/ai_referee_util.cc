/*
 * Asks a chat model to judge a learner's answer and turns its reply into a verdict. Each judge
 * method builds a facts text, passes it with its fixed prompt to ask, and copies the outcome into
 * its own verdict type; ask goes through chatWithin, which limits the wait, and then
 * parseRefereeResponse. Two kinds of failure stay apart: a request that fails or times out gives
 * an unavailable reason, whereas an unreadable reply still counts as a reply and carries an
 * explanation. confusableWordHint stands outside this path and turns a reported mix-up into a
 * sentence for the learner.
 */
#include "app/services/ai/ai_referee_util.h"

#include <regex>

#include <nlohmann/json.hpp>

#include "app/api/api.h"
#include "app/util/bounded_json.h"
#include "app/util/completion.h"
#include "app/util/logger.h"
#include "app/util/scheduler.h"
#include "app/util/text.h"

namespace vokra {

// Either reply and rawResponse are both set and the reason is empty, or both are none and the
// reason says why. The judge methods test reply alone and rely on this.
struct AiRefereeUtil::Asked {
  std::optional<RefereeReply> reply;  // none: no verdict could be had
  std::optional<std::string> rawResponse;
  std::string unavailableReason;
};

namespace {

struct ChatOutcome {
  std::optional<Result<std::string>> result;  // none with no error: timed out
  std::exception_ptr error;
};

// Takes the slot and the task by value, so both live in this coroutine's frame and the request can
// finish after chatWithin has returned.
Task<void> storeInto(std::shared_ptr<std::optional<Result<std::string>>> slot, Task<Result<std::string>> call) {
  *slot = co_await std::move(call);
}

// A list of none or one adds nothing to choose from, so the answer itself is shown: candidates
// {"cap"} with answer "cat" print "cat".
std::string candidateLine(const std::vector<std::string>& candidates, const std::string& answer) {
  return candidates.size() >= 2 ? text::join(candidates, ", ") : answer;
}

std::string lines(std::initializer_list<std::string> values) {
  std::string out;
  for (const std::string& v : values) out += v + "\n";
  return out;
}

// Treats an explicit null like a missing key. The pointer refers into the object and is valid only
// as long as that object lives and is not changed.
const nlohmann::json* member(const nlohmann::json& object, const char* key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

// A missing verdict counts as false, but a value such as "true" in quotes or 1 throws, which
// parseRefereeResponse reports as an unreadable reply.
bool boolean(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = member(object, key);
  if (!v) return false;
  if (!v->is_boolean()) throw JsonDecodeError(std::string("\"") + key + "\" is not a boolean");
  return v->get<bool>();
}

std::optional<std::string> optionalText(const nlohmann::json& object, const char* key) {
  const nlohmann::json* v = member(object, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw JsonDecodeError(std::string("\"") + key + "\" is not a text");
  return v->get<std::string>();
}

}  // namespace

// The scheduler and the logger are held by reference and must outlive this object, including waits
// still running.
AiRefereeUtil::AiRefereeUtil(Chat chat, Scheduler& scheduler, Logger& log)
    : _chat(std::move(chat)), _scheduler(scheduler), _log(log) {}

AiRefereeUtil& AiRefereeUtil::instance() {
  static AiRefereeUtil referee(&AiRefereeUtil::apiChat, Scheduler::mainLoop(), appLogger());
  return referee;
}

Task<Result<std::string>> AiRefereeUtil::apiChat(std::vector<AiChatMessage> messages, std::string userId) {
  const std::shared_ptr<RestClient> client = Api::client();  // kept alive for the whole call
  co_return co_await AiEndpoints(*client).aiChat(messages, userId);
}

// The labels are part of the contract with kWordEnglishPrompt, whose rules speak of the target
// word, the input and the candidate list; change them together.
std::string AiRefereeUtil::wordEnglishFacts(const std::vector<std::string>& candidates, const std::string& meanings,
                                            const std::string& spelling, const std::string& answer) {
  return lines({"Target English Word: " + spelling, "Dictionary Chinese Meanings: " + meanings,
                "User's Speech-to-Text Input: " + answer, "ASR Candidate List: " + candidateLine(candidates, answer)});
}

std::string AiRefereeUtil::wordMeaningFacts(const std::optional<std::vector<std::string>>& candidates,
                                            const std::string& meanings, const std::string& spelling,
                                            const std::string& answer) {
  // No candidate list is handled like an empty one, so the last line repeats the answer.
  return lines({"Target English Word: " + spelling, "Dictionary Reference Meanings: " + meanings,
                "User's Speech-to-Text Input: " + answer,
                "ASR Candidate List: " + candidateLine(candidates.value_or(std::vector<std::string>{}), answer)});
}

std::string AiRefereeUtil::sentenceFacts(const std::optional<std::string>& exerciseType, const std::string& reference,
                                         const std::string& source, const std::string& answer) {
  return lines({"Exercise Type: " + exerciseType.value_or("SentenceTranslation"), "Source Sentence: " + source,
                "Reference Translation: " + reference, "User Answer: " + answer});
}

Task<Result<std::string>> AiRefereeUtil::chatWithin(std::vector<AiChatMessage> messages, std::string userId) {
  Completion<ChatOutcome> done;
  auto slot = std::make_shared<std::optional<Result<std::string>>>();
  // The completion callback receives just an error, so the result travels through the shared slot.
  // After a failed call the slot is still empty and the outcome holds the error alone.
  engine::startTask(storeInto(slot, _chat(std::move(messages), std::move(userId))),
                    [done, slot](std::exception_ptr error) mutable { done.complete({*slot, error}); });
  // The request goes on after the wait ends; its late outcome lands in the completed `done` unseen.
  ScheduledCall timeout = _scheduler.callAfter(kReplyWait, [done]() mutable { done.complete({}); });
  // Resumes on whichever comes first, the request or the timer. The timer completes with an empty
  // outcome, so neither error nor result means the time ran out; the error is tested first for
  // that reason.
  const ChatOutcome outcome = co_await done.wait();
  if (outcome.error) std::rethrow_exception(outcome.error);
  if (outcome.result) co_return *outcome.result;
  _log.w("[AI裁判] 等待 " + std::to_string(kReplyWait.count()) + "ms 仍无响应，按超时处理");
  // A timeout becomes an ordinary unsuccessful result, so ask passes its message on just as it
  // does a server's.
  co_return Result<std::string>("TIMEOUT", std::string(kTimeoutMessage), false);
}

Task<AiRefereeUtil::Asked> AiRefereeUtil::ask(std::string prompt, std::string facts, std::string userId,
                                              std::string tag) {
  const std::vector<AiChatMessage> messages{{"system", std::move(prompt)}, {"user", std::move(facts)}};
  std::exception_ptr error;
  try {
    const Result<std::string> result = co_await chatWithin(messages, std::move(userId));
    // An unreadable reply does not throw here: it comes back with a fixed explanation and is kept
    // with the raw text, so the judge methods treat it as a verdict and not as unavailable.
    if (result.success && result.data) co_return Asked{parseRefereeResponse(result.data, _log), result.data, ""};
    co_return Asked{std::nullopt, std::nullopt, result.msg.value_or(kFailedMessage)};
  } catch (...) {
    error = std::current_exception();
  }
  // The details go to the log alone; the caller gets the fixed message, and no exception of the
  // request reaches the judge methods.
  _log.e(tag + " 请求异常: " + engine::describeError(error), error);
  co_return Asked{std::nullopt, std::nullopt, kErrorMessage};
}

Task<WordEnglishVerdict> AiRefereeUtil::judgeWordEnglish(std::vector<std::string> candidates, std::string meanings,
                                                         std::string spelling, std::string userId,
                                                         std::string answer) {
  const Asked a = co_await ask(kWordEnglishPrompt, wordEnglishFacts(candidates, meanings, spelling, answer),
                               std::move(userId), "[AI裁判-中英单词]");
  // The reason fills both the explanation and the last field. The last field is none whenever the
  // model replied, so it tells "not judged" from "judged wrong".
  if (!a.reply) co_return WordEnglishVerdict{a.unavailableReason, false, false, std::nullopt, a.unavailableReason};
  co_return WordEnglishVerdict{a.reply->explanation, a.reply->isCorrect, a.reply->isSynonym, a.rawResponse,
                               std::nullopt};
}

Task<WordMeaningVerdict> AiRefereeUtil::judgeWordMeaning(std::string meanings, std::string spelling,
                                                         std::string userId, std::string answer,
                                                         std::optional<std::vector<std::string>> candidates) {
  const Asked a = co_await ask(kWordMeaningPrompt, wordMeaningFacts(candidates, meanings, spelling, answer),
                               std::move(userId), "[AI裁判-单词]");
  if (!a.reply) {
    co_return WordMeaningVerdict{std::nullopt,  a.unavailableReason, std::nullopt, false, std::nullopt,
                                 a.unavailableReason};
  }
  // The fields are set by position, and several share the type optional text, so reordering the
  // struct's members would swap values without a compile error.
  co_return WordMeaningVerdict{a.reply->confusedWord, a.reply->explanation, a.reply->intendedMeaning,
                               a.reply->isCorrect,    a.rawResponse,        std::nullopt};
}

Task<SentenceVerdict> AiRefereeUtil::judgeSentenceTranslation(std::optional<std::string> exerciseType,
                                                              std::string reference, std::string source,
                                                              std::string userId, std::string answer) {
  const Asked a = co_await ask(kSentencePrompt, sentenceFacts(exerciseType, reference, source, answer),
                               std::move(userId), "[AI裁判-例句]");
  if (!a.reply) co_return SentenceVerdict{a.unavailableReason, false, std::nullopt, a.unavailableReason};
  co_return SentenceVerdict{a.reply->explanation, a.reply->isCorrect, a.rawResponse, std::nullopt};
}

RefereeReply AiRefereeUtil::parseRefereeResponse(const std::optional<std::string>& reply) {
  return parseRefereeResponse(reply, appLogger());
}

RefereeReply AiRefereeUtil::parseRefereeResponse(const std::optional<std::string>& reply, Logger& log) {
  if (!reply || text::trim(*reply).empty()) return RefereeReply{.explanation = "无裁判结果"};
  try {
    std::string body = text::trim(*reply);
    if (body.find("```") != std::string::npos) {
      // Takes the inside of the first closed fence, with or without the "json" tag. An unclosed
      // fence does not match and is left to the brace cut below.
      static const std::regex fenced(R"(```(?:json)?\s*([\s\S]*?)\s*```)");
      std::smatch m;
      if (std::regex_search(body, m, fenced)) body = m[1].str();
    }
    // Drops chatter around the object: in 'Sure: {"isCorrect": true}.' the braces are at 6 and 24,
    // so 24 - 6 + 1 = 19 characters remain. Without a proper pair the text goes to the parser as
    // it is.
    const std::size_t open = body.find('{');
    const std::size_t close = body.rfind('}');
    if (open != std::string::npos && close != std::string::npos && close > open)
      body = body.substr(open, close - open + 1);
    const nlohmann::json j = boundedJson::parse(text::trim(body));
    if (!j.is_object()) throw JsonDecodeError("the reply is not a JSON object");
    RefereeReply out;
    out.isCorrect = boolean(j, "isCorrect");
    out.isSynonym = boolean(j, "isSynonym");
    // A missing explanation becomes empty text, while the two optional fields below stay none, so
    // callers can tell that the model named nothing.
    out.explanation = optionalText(j, "explanation").value_or("");
    out.intendedMeaning = optionalText(j, "intendedMeaning");
    out.confusedWord = optionalText(j, "confusedWord");
    return out;
  } catch (...) {
    // Catches everything, including wrong field types, so a malformed reply never throws at the
    // caller; the log keeps the raw text for diagnosis.
    log.w("解析 AI 裁判结果异常: rawResponse=" + *reply, std::current_exception());
    return RefereeReply{.explanation = "解析裁判结果失败"};
  }
}

std::optional<std::string> AiRefereeUtil::confusableWordHint(const std::optional<std::string>& confusedWord,
                                                             const std::string& targetSpelling,
                                                             const std::string& answer) {
  const std::string word = text::trim(confusedWord.value_or(""));
  const std::string said = text::trim(answer);
  static const std::regex latinOnly("^[a-zA-Z]+$");
  // An absent word is empty here and fails the pattern, as do phrases and hyphenated words. The
  // target itself is refused in any letter case, since the hint would then name the word being
  // asked. For target "jew", answer "露水" and "dew", the hint names dew as the word meaning 露水.
  if (!std::regex_match(word, latinOnly) || text::equalsIgnoreCase(word, text::trim(targetSpelling)) || said.empty())
    return std::nullopt;
  return "「" + said + "」是单词 " + word + " 的意思，注意区分形近词";
}

}  // namespace vokra
