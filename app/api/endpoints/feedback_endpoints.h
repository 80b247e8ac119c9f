#pragma once
// REST endpoints of feedback on the system and its content: the feature request wall and its
// management, word error reports, image uploads, votes on example sentences, image deletion and the
// K12 content switch.

#include <optional>
#include <string>
#include <vector>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "app/api/vo/user_vo.h"
#include "app/api/vo/vo_json.h"
#include "engine/async/task.h"

namespace vokra {

#define VOKRA_FEATURE_REQUEST_VO_FIELDS(F) \
  F(id, Req, Text)                         \
  F(title, Opt, Text)                      \
  F(content, Opt, Text)                    \
  F(status, Opt, Text)                     \
  F(category, Opt, Text)                   \
  F(voteCount, Opt, Int)                   \
  F(creator, Opt, Obj<UserVo>)             \
  F(createTime, Req, Date)
// One request on the wall; status "VOTING", "IN_PROGRESS", "REJECTED" or "COMPLETED".
struct FeatureRequestVo {
  VOKRA_FEATURE_REQUEST_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(FeatureRequestVo)
  VOKRA_VO_WRITER
};

#define VOKRA_FEATURE_REQUEST_REPORT_VO_FIELDS(F) \
  F(id, Req, Text)                                \
  F(reporter, Opt, Obj<UserVo>)                   \
  F(featureRequest, Opt, Obj<FeatureRequestVo>)   \
  F(content, Opt, Text)                           \
  F(createTime, Req, Date)
// One report against a request on the wall.
struct FeatureRequestReportVo {
  VOKRA_FEATURE_REQUEST_REPORT_VO_FIELDS(VOKRA_VO_MEMBER)
  VOKRA_VO_READER(FeatureRequestReportVo)
  VOKRA_VO_WRITER
};

class FeedbackEndpoints {
 public:
  explicit FeedbackEndpoints(const RestClient& client) : _client(client) {}

  // ---- feature requests
  Task<std::vector<FeatureRequestVo>> getAllFeatureRequests() const;  // a bare JSON array
  Task<Result<FeatureRequestVo>> createFeatureRequest(const std::string& title, const std::string& content,
                                                      const std::string& category, const std::string& userId) const;
  Task<Result<nlohmann::json>> voteFeatureRequest(const std::string& requestId, const std::string& userId) const;
  Task<Result<nlohmann::json>> deleteFeatureRequest(const std::string& requestId, const std::string& adminUserId) const;
  Task<Result<nlohmann::json>> updateFeatureRequestStatus(const std::string& requestId, const std::string& status,
                                                          const std::string& adminUserId) const;
  Task<Result<std::string>> saveFeatureRequestReport(const std::string& requestId, const std::string& content,
                                                     const std::string& userId) const;
  Task<std::vector<FeatureRequestReportVo>> getAllFeatureRequestReports() const;  // a bare JSON array

  // ---- word feedback
  // userId in the query; imageFiles (a JSON array text of uploaded names) left out when absent.
  Task<Result<std::string>> saveErrorReport(const std::string& word, const std::string& content,
                                            const std::string& clientType, const std::optional<std::string>& userId,
                                            const std::optional<std::string>& imageFiles) const;
  // The caller's multipart form ("file" plus "userId", and "fileName" for avatars); size and dir in the
  // query. Data is the stored image's name or address.
  Task<Result<std::string>> uploadImg(MultipartBody form, std::optional<std::int64_t> size,
                                      const std::optional<std::string>& dir) const;
  Task<Result<nlohmann::json>> deleteWordImage(const std::string& id, const std::string& userId) const;
  Task<Result<nlohmann::json>> deleteSentence(const std::string& id, const std::string& currWord,
                                              const std::string& userId) const;
  // A like: the sentence id in the form, the word and the user in the query.
  Task<Result<nlohmann::json>> handSentence(const std::string& id, const std::string& currWord,
                                            const std::string& userId) const;
  // A dislike, sent as handSentence is.
  Task<Result<nlohmann::json>> footSentence(const std::string& id, const std::string& currWord,
                                            const std::string& userId) const;
  Task<Result<bool>> getHideK12Content() const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
