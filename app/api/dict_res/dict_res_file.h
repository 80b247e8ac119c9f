#pragma once
// The dictionary resource file: bytes, gzip-compressed exactly when they begin with 0x1F 0x8B; UTF-8
// text whose malformed sequences read as U+FFFD; one JSON object, the Result envelope, whose "data"
// is the DictRes.

#include <stdexcept>
#include <string>

#include "app/api/dict_res/dict_res.h"

namespace vokra {

// A file that decodes but cannot be used; what() is the message for the learner.
class DictResRejected : public std::runtime_error {
 public:
  enum class Reason { notAnObject, failed, noData };
  DictResRejected(Reason reason, const std::string& message) : std::runtime_error(message), _reason(reason) {}
  Reason reason() const { return _reason; }

 private:
  Reason _reason;
};

// The file's bytes as text for decodeDictResource: decompressed when gzip, repaired UTF-8, with room
// past the end for the parser. The bytes are released before the text is checked, so at most the
// compressed and the plain form are held at once.
std::string dictResourceText(std::string bytes);

// The DictRes of the envelope in `text` (from dictResourceText). The text is consumed: the memory of
// the part already decoded is given back while the rest is read. Throws DictResRejected for a top
// level that is not an object ("词典资源 JSON 顶层结构非对象"), a "success" that is not true
// ("词典资源请求失败: <msg>") and a "data" that is not an object ("词典资源 data 为空或结构不正确");
// JsonDecodeError for text that is not JSON or content that does not have the resource's shape, and
// the date-time converter's errors for its dates.
DictRes decodeDictResource(std::string text);

}  // namespace vokra
