/*
 * Builds the requests of the AI family and names the decoder that turns each answer's data into a
 * text, a story or a flag. The two posts pack their list into JSON text within a single form
 * field, with the user id beside it. The client is held by reference, so it must outlive the
 * endpoints object.
 */
#include "app/api/endpoints/ai_endpoints.h"

namespace vokra {

// Keeps the given order, which is the order of the conversation; no messages give "[]".
std::string encodeAiMessages(const std::vector<AiChatMessage>& messages) {
  auto list = nlohmann::ordered_json::array();
  for (const auto& m : messages) list.push_back(m.toJson());
  return list.dump();
}

AiStoryVo AiStoryVo::fromJson(const nlohmann::json& j) {
  Decode::requireObject(j, "AiStoryVo");
  // Tests for the key before at(), so a missing one is reported by name, not by the library's own
  // exception. A key present with null passes here and meets the decoder.
  auto field = [&](const char* key) -> const nlohmann::json& {
    if (!j.contains(key)) throw JsonDecodeError(std::string("AiStoryVo: missing \"") + key + "\"");
    return j.at(key);
  };
  AiStoryVo v;
  v.storyContent = Decode::text(field("storyContent"));
  v.wordsHash = Decode::text(field("wordsHash"));
  v.enTtsEnabled = Decode::boolean(field("enTtsEnabled"));
  v.cnTtsEnabled = Decode::boolean(field("cnTtsEnabled"));
  return v;
}

nlohmann::ordered_json AiStoryVo::toJson() const {
  return {{"storyContent", storyContent},
          {"wordsHash", wordsHash},
          {"enTtsEnabled", enTtsEnabled},
          {"cnTtsEnabled", cnTtsEnabled}};
}

Task<Result<std::string>> AiEndpoints::aiChat(const std::vector<AiChatMessage>& messages,
                                              const std::string& userId) const {
  FieldList form;
  form.add("messagesJson", encodeAiMessages(messages));
  form.add("userId", userId);
  return _client.callResult<std::string>(RestCall::post("/ai/chat.do").withForm(std::move(form)), &Decode::text);
}

Task<Result<AiStoryVo>> AiEndpoints::generateAiShortStory(const std::vector<std::string>& spellings,
                                                          const std::string& userId) const {
  FieldList form;
  form.add("wordsJson", nlohmann::json(spellings).dump());
  form.add("userId", userId);
  return _client.callResult<AiStoryVo>(RestCall::post("/ai/generateAiShortStory.do").withForm(std::move(form)),
                                       &Decode::object<AiStoryVo>);
}

Task<Result<bool>> AiEndpoints::getHideAiContent() const {
  return _client.callResult<bool>(RestCall::get("/getHideAiContent.do"), &Decode::boolean);
}

}  // namespace vokra
