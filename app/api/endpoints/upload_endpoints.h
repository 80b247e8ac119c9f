#pragma once
// REST endpoints of the app server (conventions in operations_endpoints.h).
//
// This family: uploads of images (feedback screenshots, error-report screenshots, avatars).

#include <optional>
#include <string>

#include "app/api/rest_client.h"
#include "app/api/result.h"
#include "engine/async/task.h"

namespace vokra {

class UploadEndpoints {
 public:
  explicit UploadEndpoints(const RestClient& client) : _client(client) {}

  // POST "/uploadImg.do" with the query "size" and "dir" (absent ones left out) and the multipart form
  // as body. The data is the stored image's name.
  Task<Result<std::string>> uploadImg(MultipartBody form, std::optional<int> size,
                                      std::optional<std::string> dir) const;

 private:
  const RestClient& _client;
};

}  // namespace vokra
