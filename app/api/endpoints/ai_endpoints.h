#pragma once
// REST endpoints of the AI family: the one-shot chat, the short story from a list's words and the
// server switch that hides AI content. (The streamed chat is read by the AI runtime on the raw client.)

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "engine/async/task.h"

namespace vokra {

// One message of a conversation as the server takes it.
struct AiChatMessage {
  std::string role;  // "system", "user" or a role the caller gives
  std::string content;

  nlohmann::ordered_json toJson() const { return {{"role", role}, {"content", content}}; }
  bool operator==(const AiChatMessage&) const = default;
};

// The JSON text of a conversation: a list of {"role", "content"} objects.
std::string encodeAiMessages(const std::vector<AiChatMessage>& messages);

// A short story written from a set of words; its audio lies under the sound base URL at
// "ai_story/<wordsHash>_en.mp3" and "…_cn.mp3".
struct AiStoryVo {
  std::string storyContent;
  std::string wordsHash;
  bool enTtsEnabled = false;
  bool cnTtsEnabled = false;

  // Every key is required with its JSON type.
  static AiStoryVo fromJson(const nlohmann::json& j);
  nlohmann::ordered_json toJson() const;
};

class AiEndpoints {
 public:
  explicit AiEndpoints(const RestClient& client) : _client(client) {}

  // POST "/ai/chat.do" as a form of "messagesJson" and "userId"; data is the complete answer.
  Task<Result<std::string>> aiChat(const std::vector<AiChatMessage>& messages, const std::string& userId) const;
  // POST "/ai/generateAiShortStory.do" as a form of "wordsJson" (the spellings) and "userId".
  Task<Result<AiStoryVo>> generateAiShortStory(const std::vector<std::string>& spellings,
                                               const std::string& userId) const;
  // GET "/getHideAiContent.do"; data is true when AI content is to be hidden.
  Task<Result<bool>> getHideAiContent() const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
