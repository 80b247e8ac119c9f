/*
 * Sends feedback on features, words, pictures and sentences to the server, and reads the switch
 * that hides K12 content. Each method builds one call and names the decoder for its data, and none
 * stores anything for a later call. The two list reads return their arrays bare, while the other
 * methods give a Result. Deletes carry their fields in the query; posts and puts use a body, and
 * some of them split their fields between query and body.
 */
#include "app/api/endpoints/feedback_endpoints.h"

namespace vokra {

// The fields of both types are listed in the macros passed here, so a change of fields belongs in
// those lists and not in this file.
VOKRA_VO_DEFINE_JSON(FeatureRequestVo, VOKRA_FEATURE_REQUEST_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(FeatureRequestReportVo, VOKRA_FEATURE_REQUEST_REPORT_VO_FIELDS)

Task<std::vector<FeatureRequestVo>> FeedbackEndpoints::getAllFeatureRequests() const {
  // The answer is decoded as the array itself, without an envelope, so the caller gets no success
  // flag or message to test.
  return _client.callBare<std::vector<FeatureRequestVo>>(RestCall::get("/getAllFeatureRequests.do"),
                                                         Decode::arrayOfObjects<FeatureRequestVo>());
}

Task<Result<FeatureRequestVo>> FeedbackEndpoints::createFeatureRequest(const std::string& title,
                                                                       const std::string& content,
                                                                       const std::string& category,
                                                                       const std::string& userId) const {
  // The whole request is described by the form, and the answer's data is decoded as a request
  // record, so a caller can show the new entry without reading the list again.
  return _client.callResult<FeatureRequestVo>(
      RestCall::post("/createFeatureRequest.do")
          .withForm(FieldList().add("title", title).add("content", content).add("category", category).add("userId", userId)),
      &Decode::object<FeatureRequestVo>);
}

Task<Result<nlohmann::json>> FeedbackEndpoints::voteFeatureRequest(const std::string& requestId,
                                                                   const std::string& userId) const {
  // The untyped decoder leaves the data as JSON, so no particular shape is demanded of a vote's
  // answer.
  return _client.callResult<nlohmann::json>(
      RestCall::post("/voteFeatureRequest.do").withForm(FieldList().add("requestId", requestId).add("userId", userId)),
      &Decode::untyped);
}

Task<Result<nlohmann::json>> FeedbackEndpoints::deleteFeatureRequest(const std::string& requestId,
                                                                     const std::string& adminUserId) const {
  // The acting administrator's id travels as "adminUserId", not as the "userId" of the user calls;
  // the server is given no other field to tell who deletes.
  return _client.callResult<nlohmann::json>(
      RestCall::del("/deleteFeatureRequest.do")
          .withQuery(FieldList().add("requestId", requestId).add("adminUserId", adminUserId)),
      &Decode::untyped);
}

Task<Result<nlohmann::json>> FeedbackEndpoints::updateFeatureRequestStatus(const std::string& requestId,
                                                                           const std::string& status,
                                                                           const std::string& adminUserId) const {
  // The status is passed on as given, with no check here against a list of known values, so a
  // misspelt one still goes out.
  return _client.callResult<nlohmann::json>(
      RestCall::put("/updateFeatureRequestStatus.do")
          .withForm(FieldList().add("requestId", requestId).add("status", status).add("adminUserId", adminUserId)),
      &Decode::untyped);
}

// Unlike the votes, a report's answer must carry a text as its data, which the caller receives in
// the Result.
Task<Result<std::string>> FeedbackEndpoints::saveFeatureRequestReport(const std::string& requestId,
                                                                      const std::string& content,
                                                                      const std::string& userId) const {
  return _client.callResult<std::string>(
      RestCall::post("/saveFeatureRequestReport.do")
          .withForm(FieldList().add("requestId", requestId).add("content", content).add("userId", userId)),
      &Decode::text);
}

Task<std::vector<FeatureRequestReportVo>> FeedbackEndpoints::getAllFeatureRequestReports() const {
  // Bare like the list of requests, and it covers the reports of all requests: there is no request
  // id to filter by, so a caller that wants one request's reports must pick them out.
  return _client.callBare<std::vector<FeatureRequestReportVo>>(
      RestCall::get("/getAllFeatureRequestReports.do"),
      Decode::arrayOfObjects<FeatureRequestReportVo>());
}

Task<Result<std::string>> FeedbackEndpoints::saveErrorReport(const std::string& word, const std::string& content,
                                                             const std::string& clientType,
                                                             const std::optional<std::string>& userId,
                                                             const std::optional<std::string>& imageFiles) const {
  // The user id goes in the query and the report itself in the form. The user id and the pictures
  // are optional, the other three fields are required by the signature, though an empty text is
  // not refused here.
  return _client.callResult<std::string>(
      RestCall::post("/saveErrorReport.do")
          .withQuery(FieldList().add("userId", userId))
          .withForm(FieldList().add("word", word).add("content", content).add("clientType", clientType).add("imageFiles", imageFiles)),
      &Decode::text);
}

// The caller builds the multipart body and hands it over by value, so it can be moved into the
// call without copying the picture when the caller moves it in. Size and directory go in the query
// because the body is taken up by the parts.
Task<Result<std::string>> FeedbackEndpoints::uploadImg(MultipartBody form, std::optional<std::int64_t> size,
                                                       const std::optional<std::string>& dir) const {
  return _client.callResult<std::string>(RestCall::post("/uploadImg.do")
                                             .withQuery(FieldList().add("size", size).add("dir", dir))
                                             .withMultipart(std::move(form)),
                                         &Decode::text);
}

Task<Result<nlohmann::json>> FeedbackEndpoints::deleteWordImage(const std::string& id, const std::string& userId) const {
  return _client.callResult<nlohmann::json>(
      RestCall::del("/deleteImage.do").withQuery(FieldList().add("id", id).add("userId", userId)), &Decode::untyped);
}

Task<Result<nlohmann::json>> FeedbackEndpoints::deleteSentence(const std::string& id, const std::string& currWord,
                                                               const std::string& userId) const {
  // The sentence is named by its id; the word being studied goes along as a separate field.
  return _client.callResult<nlohmann::json>(
      RestCall::del("/deleteSentence.do").withQuery(FieldList().add("id", id).add("currWord", currWord).add("userId", userId)),
      &Decode::untyped);
}

namespace {
// Shared by both sentence votes, so their field layout cannot drift apart. The fields are split:
// for id "7", word "run" and user "u1", the query holds currWord=run and userId=u1, while the form
// holds only id=7. Moving a field to the other side changes the request the server sees.
RestCall sentenceVote(const char* path, const std::string& id, const std::string& currWord, const std::string& userId) {
  return RestCall::put(path)
      .withQuery(FieldList().add("currWord", currWord).add("userId", userId))
      .withForm(FieldList().add("id", id));
}
}  // namespace

Task<Result<nlohmann::json>> FeedbackEndpoints::handSentence(const std::string& id, const std::string& currWord,
                                                             const std::string& userId) const {
  // Differs from footSentence in the path alone, which is what tells the server the kind of vote.
  return _client.callResult<nlohmann::json>(sentenceVote("/handSentence.do", id, currWord, userId), &Decode::untyped);
}

Task<Result<nlohmann::json>> FeedbackEndpoints::footSentence(const std::string& id, const std::string& currWord,
                                                             const std::string& userId) const {
  return _client.callResult<nlohmann::json>(sentenceVote("/footSentence.do", id, currWord, userId), &Decode::untyped);
}

Task<Result<bool>> FeedbackEndpoints::getHideK12Content() const {
  // Takes no user id, so the request is the same for every user.
  return _client.callResult<bool>(RestCall::get("/getHideK12Content.do"), &Decode::boolean);
}

}  // namespace vokra
