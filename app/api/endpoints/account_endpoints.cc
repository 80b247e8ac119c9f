/*
 * Turns account, message and support-desk calls into HTTP requests and hands each to the shared
 * RestClient together with the decoder for its answer. A method picks verb and path through
 * RestCall, puts its arguments into the query or the form, and returns the client's task
 * unchanged. None of the methods is a coroutine, so the request is built during the call itself,
 * before the caller awaits anything. callResult serves answers wrapped in a Result, callBare those
 * that are a plain JSON array. The object holds just a reference to the client, which has to
 * outlive it.
 */
#include "app/api/endpoints/account_endpoints.h"

namespace vokra {

// The field list that declares the members in the header is reused here, so a field is added or
// renamed in that list alone and the struct stays in step with its JSON code.
VOKRA_VO_DEFINE_JSON(MsgVo, VOKRA_MSG_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(AdviceSessionVo, VOKRA_ADVICE_SESSION_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(AdviceRequirementVo, VOKRA_ADVICE_REQUIREMENT_VO_FIELDS)

Task<Result<nlohmann::json>> AccountEndpoints::sendEmailCode(const std::string& email, const std::string& type) const {
  return _client.callResult<nlohmann::json>(
      RestCall::post("/sendEmailCode.do").withForm(FieldList().add("email", email).add("type", type)), &Decode::untyped);
}

// The form has no type field, unlike those of sendEmailCode and verifyEmailCode: the path alone
// marks this as a login. All four arguments are strings, so a swapped pair still compiles.
Task<Result<UserVo>> AccountEndpoints::loginByEmailCode(const std::string& email, const std::string& code,
                                                        const std::string& clientType,
                                                        const std::string& clientVersion) const {
  return _client.callResult<UserVo>(RestCall::post("/loginByEmailCode.do")
                                        .withForm(FieldList()
                                                      .add("email", email)
                                                      .add("code", code)
                                                      .add("clientType", clientType)
                                                      .add("clientVersion", clientVersion)),
                                    &Decode::object<UserVo>);
}

Task<Result<nlohmann::json>> AccountEndpoints::verifyEmailCode(const std::string& email, const std::string& code,
                                                               const std::string& type) const {
  return _client.callResult<nlohmann::json>(
      RestCall::post("/verifyEmailCode.do").withForm(FieldList().add("email", email).add("code", code).add("type", type)),
      &Decode::untyped);
}

Task<Result<nlohmann::json>> AccountEndpoints::unRegister(const std::string& userId) const {
  return _client.callResult<nlohmann::json>(RestCall::del("/unRegister.do").withQuery(FieldList().add("userId", userId)),
                                            &Decode::untyped);
}

Task<Result<Pair<std::int64_t, std::int64_t>>> AccountEndpoints::getMsgCounts(const std::string& userId) const {
  return _client.callResult<Pair<std::int64_t, std::int64_t>>(
      RestCall::get("/getMsgCounts.do").withQuery(FieldList().add("userId", userId)), &Decode::intPair);
}

// The answer has no Result around it, hence callBare and a plain vector. The path contains the
// spelling "Lastest" too, and correcting it would address a different endpoint.
Task<std::vector<MsgVo>> AccountEndpoints::getLastestMsgsBetweenUserAndSys(const std::string& user,
                                                                           std::int64_t msgCount) const {
  return _client.callBare<std::vector<MsgVo>>(
      RestCall::get("/getLastestMsgsBetweenUserAndSys.do").withQuery(FieldList().add("user", user).add("msgCount", msgCount)),
      Decode::arrayOfObjects<MsgVo>());
}

Task<Result<nlohmann::json>> AccountEndpoints::setMsgsAsViewed(const std::vector<std::string>& msgIds,
                                                               const std::string& userId) const {
  // Ids m1 and m2 for user u7 go out as msgIds=m1, msgIds=m2, userId=u7; an empty list leaves only
  // userId.
  return _client.callResult<nlohmann::json>(
      RestCall::put("/setMsgsAsViewed.do").withForm(FieldList().add("msgIds", msgIds).add("userId", userId)), &Decode::untyped);
}

Task<Result<UserVo>> AccountEndpoints::sendAdvice(const std::string& content, const std::string& clientType,
                                                  const std::optional<std::string>& userId,
                                                  const std::optional<std::string>& imageFiles) const {
  // The request carries two parts: for user u7 and the text hi, userId=u7 stands in the query
  // while content=hi and clientType go in the form.
  return _client.callResult<UserVo>(
      RestCall::post("/sendAdvice.do")
          .withQuery(FieldList().add("userId", userId))
          .withForm(FieldList().add("content", content).add("clientType", clientType).add("imageFiles", imageFiles)),
      &Decode::object<UserVo>);
}

Task<std::vector<AdviceSessionVo>> AccountEndpoints::getAdviceSessions(std::optional<std::int64_t> limit) const {
  return _client.callBare<std::vector<AdviceSessionVo>>(
      RestCall::get("/getAdviceSessions.do").withQuery(FieldList().add("limit", limit)),
      Decode::arrayOfObjects<AdviceSessionVo>());
}

Task<Result<std::vector<AdviceRequirementVo>>> AccountEndpoints::getAdviceRequirements() const {
  // This list comes wrapped in a Result, unlike the session list above. Data of another kind also
  // decodes to an empty list, so an empty vector alone does not prove that there are no
  // requirements.
  return _client.callResult<std::vector<AdviceRequirementVo>>(
      RestCall::get("/getAdviceRequirements.do"),
      Decode::listOfObjects<AdviceRequirementVo>());
}

Task<Result<nlohmann::json>> AccountEndpoints::setMsgTag(const std::string& msgId, const std::optional<std::string>& tag,
                                                         const std::string& adminUserId) const {
  // To clear the tag of m1, pass std::nullopt: the form then holds just msgId=m1 and adminUserId.
  return _client.callResult<nlohmann::json>(
      RestCall::post("/setMsgTag.do").withForm(FieldList().add("msgId", msgId).add("tag", tag).add("adminUserId", adminUserId)),
      &Decode::untyped);
}

Task<Result<nlohmann::json>> AccountEndpoints::deleteMsg(const std::string& msgId, const std::string& adminUserId) const {
  return _client.callResult<nlohmann::json>(
      RestCall::del("/deleteMsg.do").withQuery(FieldList().add("msgId", msgId).add("adminUserId", adminUserId)), &Decode::untyped);
}

// imageFiles and replyToId have the same type, and the form adds them in the reverse order of the
// parameters. Swapped arguments compile, so match them by name when changing either list.
Task<Result<nlohmann::json>> AccountEndpoints::replyAdvice(const std::string& content, const std::string& toUserId,
                                                           const std::string& adminUserId,
                                                           const std::optional<std::string>& imageFiles,
                                                           const std::optional<std::string>& replyToId) const {
  return _client.callResult<nlohmann::json>(RestCall::post("/replyAdvice.do")
                                                .withForm(FieldList()
                                                              .add("content", content)
                                                              .add("toUserId", toUserId)
                                                              .add("adminUserId", adminUserId)
                                                              .add("replyToId", replyToId)
                                                              .add("imageFiles", imageFiles)),
                                            &Decode::untyped);
}

Task<Result<std::int64_t>> AccountEndpoints::cleanupOldAdvice(std::int64_t daysAge, const std::string& adminUserId) const {
  // daysAge is sent as given: 90 goes out as daysAge=90, and data of 12 then means twelve entries
  // removed.
  return _client.callResult<std::int64_t>(
      RestCall::del("/cleanupOldAdvice.do").withQuery(FieldList().add("daysAge", daysAge).add("adminUserId", adminUserId)),
      &Decode::integer);
}

}  // namespace vokra
