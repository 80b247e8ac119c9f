#pragma once
// REST endpoints of the learner's account, the messages between learners and the support desk, and the
// desk's own console (which acts as the system user).

#include <optional>
#include <string>
#include <vector>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "app/api/vo/vo_json.h"
#include "engine/async/task.h"

namespace vokra {

#define VOKRA_MSG_VO_FIELDS(F)    \
  F(id, Req, Text)                \
  F(fromUserName, Opt, Text)      \
  F(fromUserNickName, Opt, Text)  \
  F(toUserName, Opt, Text)        \
  F(toUserNickName, Opt, Text)    \
  F(content, Req, Text)           \
  F(createTimeForDisplay, Opt, Text) \
  F(msgType, Req, Text)           \
  F(clientType, Opt, Text)        \
  F(fromUser, Req, Obj<UserVo>)   \
  F(createTime, Req, Date)        \
  F(viewed, Req, Bool)            \
  F(toUser, Req, Obj<UserVo>)     \
  F(tag, Opt, Text)               \
  F(replyToId, Opt, Text)         \
  F(quotedMsgId, Opt, Text)       \
  F(quotedMsgType, Opt, Text)     \
  F(quotedContent, Opt, Text)
// One message between a learner and the desk: msgType "Advice" from a learner, "AdviceReply" from the
// desk; tag "需求" marks a requirement.
struct MsgVo {
  VOKRA_MSG_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(MsgVo)
  VOKRA_VO_WRITER
};

#define VOKRA_ADVICE_SESSION_VO_FIELDS(F) \
  F(userId, Req, Text)                    \
  F(userName, Opt, Text)                  \
  F(nickName, Opt, Text)                  \
  F(wechatAvatar, Opt, Text)              \
  F(unviewedCount, Req, Int)              \
  F(totalCount, Req, Int)                 \
  F(requirementCount, Req, Int)           \
  F(lastContent, Opt, Text)               \
  F(lastMsgType, Opt, Text)               \
  F(lastCreateTime, Opt, Date)
// One learner's conversation as the desk lists it.
struct AdviceSessionVo {
  VOKRA_ADVICE_SESSION_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(AdviceSessionVo)
  VOKRA_VO_WRITER
};

#define VOKRA_ADVICE_REQUIREMENT_VO_FIELDS(F) \
  F(id, Req, Text)                            \
  F(content, Req, Text)                       \
  F(createTime, Req, Date)                    \
  F(clientType, Opt, Text)                    \
  F(userId, Req, Text)                        \
  F(userName, Opt, Text)                      \
  F(nickName, Opt, Text)                      \
  F(wechatAvatar, Opt, Text)
// One learner message tagged as a requirement.
struct AdviceRequirementVo {
  VOKRA_ADVICE_REQUIREMENT_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(AdviceRequirementVo)
  VOKRA_VO_WRITER
};

// The kinds of e-mail code.
inline constexpr const char* kEmailCodeLogin = "LOGIN";
inline constexpr const char* kEmailCodeBindEmail = "BIND_EMAIL";

class AccountEndpoints {
 public:
  explicit AccountEndpoints(const RestClient& client) : _client(client) {}

  // ---- account
  Task<Result<nlohmann::json>> sendEmailCode(const std::string& email, const std::string& type) const;
  // Data, when present, is the logged-in user.
  Task<Result<UserVo>> loginByEmailCode(const std::string& email, const std::string& code, const std::string& clientType,
                                        const std::string& clientVersion) const;
  Task<Result<nlohmann::json>> verifyEmailCode(const std::string& email, const std::string& code,
                                               const std::string& type) const;
  Task<Result<nlohmann::json>> unRegister(const std::string& userId) const;  // DELETE, userId in the query

  // ---- messages
  // Data's second member is the number of unread messages addressed to the user.
  Task<Result<Pair<std::int64_t, std::int64_t>>> getMsgCounts(const std::string& userId) const;
  // The newest messages between the user and the desk; a bare JSON array.
  Task<std::vector<MsgVo>> getLastestMsgsBetweenUserAndSys(const std::string& user, std::int64_t msgCount) const;
  // PUT with one "msgIds" form field per id, then "userId".
  Task<Result<nlohmann::json>> setMsgsAsViewed(const std::vector<std::string>& msgIds, const std::string& userId) const;
  // userId goes in the query; imageFiles (a JSON array text of uploaded names) is left out when absent.
  // Data, when present, is the sender's updated profile.
  Task<Result<UserVo>> sendAdvice(const std::string& content, const std::string& clientType,
                                  const std::optional<std::string>& userId,
                                  const std::optional<std::string>& imageFiles) const;

  // ---- support desk
  Task<std::vector<AdviceSessionVo>> getAdviceSessions(std::optional<std::int64_t> limit) const;  // bare array
  // Data that is not a list gives an empty list.
  Task<Result<std::vector<AdviceRequirementVo>>> getAdviceRequirements() const;
  // Without a tag the field is left out, which clears the message's tag.
  Task<Result<nlohmann::json>> setMsgTag(const std::string& msgId, const std::optional<std::string>& tag,
                                         const std::string& adminUserId) const;
  Task<Result<nlohmann::json>> deleteMsg(const std::string& msgId, const std::string& adminUserId) const;
  Task<Result<nlohmann::json>> replyAdvice(const std::string& content, const std::string& toUserId,
                                           const std::string& adminUserId, const std::optional<std::string>& imageFiles,
                                           const std::optional<std::string>& replyToId) const;
  // Removes feedback older than daysAge days; data is the number removed.
  Task<Result<std::int64_t>> cleanupOldAdvice(std::int64_t daysAge, const std::string& adminUserId) const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
