/*
 * Fetches parts of a dictionary and a user's base data, each method making one request and naming
 * the decoder for its data. For a whole book, a caller pages through the word ids first and then
 * asks for the content of those ids in portions. The paging position is the caller's to keep;
 * nothing is remembered between calls.
 */
#include "app/api/endpoints/dict_content_endpoints.h"

#include <nlohmann/json.hpp>

namespace vokra {

namespace {
// Two ids "a1" and "b2" become the single text ["a1","b2"]; no ids give [].
std::string idsText(const std::vector<std::string>& ids) { return nlohmann::json(ids).dump(); }
}  // namespace

Task<Result<DictDto>> DictContentEndpoints::getDictInfo(const std::string& dictId) const {
  FieldList query;
  query.add("dictId", dictId);
  return _client.callResult<DictDto>(RestCall::get("/getDictInfo.do").withQuery(std::move(query)),
                                     Decode::objectOf<DictDto>());
}

Task<Result<JsonMap>> DictContentEndpoints::getDictWordIds(const std::string& dictId, const std::string& after) const {
  FieldList query;
  // One call fetches one page: at 5000 ids each, a book of 12000 words needs at least three.
  query.add("dictId", dictId).add("after", after).add("limit", kWordIdsPageSize);
  return _client.callResult<JsonMap>(RestCall::get("/api/getDictWordIds.do").withQuery(std::move(query)),
                                     &Decode::jsonMap);
}

Task<Result<DictRes>> DictContentEndpoints::getDictContentByWordIds(const std::string& dictId,
                                                                    const std::vector<std::string>& wordIds) const {
  // The ids go in the body, so a long list does not lengthen the URL.
  FieldList form;
  form.add("dictId", dictId).add("wordIds", idsText(wordIds));
  return _client.callResult<DictRes>(RestCall::post("/api/getDictContentByWordIds.do").withForm(std::move(form)),
                                     Decode::objectOf<DictRes>());
}

Task<Result<JsonMap>> DictContentEndpoints::getFallbackWordsData(const std::vector<std::string>& wordIds) const {
  FieldList form;
  // No book is named here: the request depends on the word ids alone.
  form.add("wordIds", idsText(wordIds));
  return _client.callResult<JsonMap>(RestCall::post("/api/getFallbackWordsData.do").withForm(std::move(form)),
                                     &Decode::jsonMap);
}

Task<Result<UserBaseDataVo>> DictContentEndpoints::getUserBaseData(const std::string& userId) const {
  FieldList query;
  query.add("userId", userId);
  return _client.callResult<UserBaseDataVo>(RestCall::get("/getUserBaseData.do").withQuery(std::move(query)),
                                            Decode::objectOf<UserBaseDataVo>());
}

}  // namespace vokra
