/*
 * Posts one image form and returns the string found in the answer's data.
 */
#include "app/api/endpoints/upload_endpoints.h"

namespace vokra {

Task<Result<std::string>> UploadEndpoints::uploadImg(MultipartBody form, std::optional<int> size,
                                                     std::optional<std::string> dir) const {
  FieldList query;
  query.add("size", size);
  query.add("dir", dir);
  return _client.callResult<std::string>(
      RestCall::post("/uploadImg.do").withQuery(std::move(query)).withMultipart(std::move(form)),
      [](const nlohmann::json& data) {
        // Checked by hand so that a null or a number surfaces as JsonDecodeError naming the kind
        // found, not as the library's own type_error.
        if (!data.is_string()) throw JsonDecodeError("uploadImg: data is " + jsonKindName(data) + ", not a string");
        return data.get<std::string>();
      });
}

}  // namespace vokra
