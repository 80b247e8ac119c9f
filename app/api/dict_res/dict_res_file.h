#pragma once
// The dictionary resource file: bytes, gzip-compressed exactly when they begin with 0x1F 0x8B; UTF-8
// text whose malformed sequences read as U+FFFD; one JSON object, the Result envelope, whose "data"
// is the DictRes.

#include <cstddef>
#include <stdexcept>
#include <string>

#include "app/api/dict_res/dict_res.h"

namespace vokra {

// A file that decodes but cannot be used; what() is the message for the learner.
class DictResRejected : public std::runtime_error {
 public:
  enum class Reason { notAnObject, failed, noData, tooLarge, trailingData };
  DictResRejected(Reason reason, const std::string& message) : std::runtime_error(message), _reason(reason) {}
  Reason reason() const { return _reason; }

 private:
  Reason _reason;
};

// What one resource may hold. A resource past either cap is refused (Reason::tooLarge) before
// anything of it is stored; the memory it takes on the way is bounded by the text cap.
struct DictResLimits {
  // The text, after inflating: about eight times a book of 10,000 words with three meanings and five
  // sentences each (some 31 MB, the largest the import is measured with).
  std::size_t maxTextBytes = 256u << 20;
  // One text field of a record: the longest real ones (a core image's topology, a long definition)
  // are a few kilobytes.
  std::size_t maxFieldBytes = 1u << 20;
};

// The file's bytes as text for decodeDictResource: decompressed when gzip, repaired UTF-8, with room
// past the end for the parser. The bytes are released before the text is checked, so at most the
// compressed and the plain form are held at once. Throws DictResRejected when the text would be
// longer than the limits allow ("词典资源解压后超过 <n> MB，无法导入") and when bytes follow the gzip
// stream ("词典资源的压缩数据之后还有多余的内容，无法导入": a damaged or spliced file).
std::string dictResourceText(std::string bytes, const DictResLimits& limits = {});

// The DictRes of the envelope in `text` (from dictResourceText). The text is consumed: the memory of
// the part already decoded is given back while the rest is read. Throws DictResRejected for a top
// level that is not an object ("词典资源 JSON 顶层结构非对象"), a "success" that is not true
// ("词典资源请求失败: <msg>") and a "data" that is not an object ("词典资源 data 为空或结构不正确");
// JsonDecodeError for text that is not JSON or content that does not have the resource's shape, and
// the date-time converter's errors for its dates; DictResRejected too for a text field longer than
// the limits allow ("词典资源的字段 <Dto>.<field> 超过 <n> MB，无法导入").
DictRes decodeDictResource(std::string text, const DictResLimits& limits = {});

// "<n> MB" for whole mebibytes, else "<n> 字节".
std::string dictResSizeText(std::size_t bytes);
// The refusal of a resource whose text is longer than the limits allow.
DictResRejected dictResTooLarge(const DictResLimits& limits);

}  // namespace vokra
