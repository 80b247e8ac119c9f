#pragma once
// REST endpoints of the app server (family pattern: app/api/endpoints/operations_endpoints.h).
//
// This family: dictionary content in pieces smaller than a whole resource file: a book's fields, the
// ids of its words page by page, the content of some of its words, common meanings and sentences of
// words that lack them, and a user's reserved books with study steps.

#include <string>
#include <vector>

#include "app/api/dict_res/dict_res.h"
#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "engine/async/task.h"

namespace vokra {

class DictContentEndpoints {
 public:
  // The page size of getDictWordIds.
  static constexpr int kWordIdsPageSize = 5000;

  explicit DictContentEndpoints(const RestClient& client) : _client(client) {}

  // GET "/getDictInfo.do" ?dictId.
  Task<Result<DictDto>> getDictInfo(const std::string& dictId) const;
  // GET "/api/getDictWordIds.do" ?dictId&after&limit=5000. `after` is empty for the first page, then
  // the previous page's "nextAfter". Data: {"wordIds": [text…] (missing: none), "nextAfter": text or null}.
  Task<Result<JsonMap>> getDictWordIds(const std::string& dictId, const std::string& after) const;
  // POST "/api/getDictContentByWordIds.do", form dictId and wordIds (the ids as a JSON array in text).
  Task<Result<DictRes>> getDictContentByWordIds(const std::string& dictId, const std::vector<std::string>& wordIds) const;
  // POST "/api/getFallbackWordsData.do", form wordIds (a JSON array in text). Data may hold the arrays
  // "dictWords", "meaningItems" and "sentences" of rows in the tables' JSON form.
  Task<Result<JsonMap>> getFallbackWordsData(const std::vector<std::string>& wordIds) const;
  // GET "/getUserBaseData.do" ?userId.
  Task<Result<UserBaseDataVo>> getUserBaseData(const std::string& userId) const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
