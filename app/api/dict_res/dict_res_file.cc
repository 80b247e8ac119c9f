/*
 * Turns the raw bytes of a resource file into a DictRes in two steps. dictResourceText inflates,
 * caps and repairs the text and leaves spare capacity behind it; decodeDictResource relies on that
 * capacity, walks the envelope once and hands pages back as it goes. Both take their string by
 * value, so a caller should move it in to avoid a second large copy.
 */
#include "app/api/dict_res/dict_res_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <exception>

#include "app/api/dict_res/dto_codec.h"
#include "app/util/gzip.h"
#include "app/util/text.h"

namespace vokra {

// Exact multiples only: 268435456 gives "256 MB", while 1572864 (one and a half mebibytes) gives
// "1572864 字节". The first test keeps 0 from reading as "0 MB".
std::string dictResSizeText(std::size_t bytes) {
  if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MB";
  return std::to_string(bytes) + " 字节";
}

DictResRejected dictResTooLarge(const DictResLimits& limits) {
  return DictResRejected(DictResRejected::Reason::tooLarge,
                         "词典资源解压后超过 " + dictResSizeText(limits.maxTextBytes) + "，无法导入");
}

std::string dictResourceText(std::string bytes, const DictResLimits& limits) {
  constexpr std::size_t kPadding = simdjson::SIMDJSON_PADDING;
  const auto tooLarge = [&] { return dictResTooLarge(limits); };
  std::string text;
  // The size test comes first so that an empty or one-byte file is not read past its end. The
  // casts matter where char is signed: 0x8B would otherwise compare as a negative number.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B) {
    try {
      text = gunzip(bytes, kPadding, limits.maxTextBytes, true);
    } catch (const GunzipTooLarge&) {
      throw tooLarge();
    } catch (const GunzipTrailingData&) {
      throw DictResRejected(DictResRejected::Reason::trailingData, "词典资源的压缩数据之后还有多余的内容，无法导入");
    }
    // Swapping with an empty string frees the buffer, whereas clear() would keep its capacity; it
    // has to happen before the repair below, which can build another copy.
    std::string().swap(bytes);
  } else {
    if (bytes.size() > limits.maxTextBytes) throw tooLarge();
    text = std::move(bytes);
  }
  if (!simdjson::validate_utf8(text.data(), text.size())) text = text::validUtf8(text);
  // Comes after the repair, which may have replaced the buffer and lost the padding. Only the
  // capacity grows; the size stays that of the JSON.
  if (text.capacity() < text.size() + kPadding) text.reserve(text.size() + kPadding);
  return text;
}

namespace {

// Gives the whole pages of `text` before `at` back to the system. Decoding reads the text forward
// only, so the lists behind it are never read again; their pages read as zeros afterwards.
void releaseUpTo(const std::string& text, const char* at) {
  static const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
  const auto end = std::min(reinterpret_cast<std::uintptr_t>(at), begin + text.size());
  // Rounds the start up and the end down, so that a page shared with neighbouring memory is left
  // alone. With 4096-byte pages, a text at 10000 and `at` at 21000, the range is 12288 to 20480:
  // two pages.
  const std::uintptr_t from = (begin + page - 1) / page * page;
  const std::uintptr_t to = end / page * page;
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

}  // namespace

DictRes decodeDictResource(std::string text, const DictResLimits& limits) {
  using simdjson::ondemand::json_type;
  constexpr const char* kWhat = "词典资源";
  // Must outlive the decoding below, since the cap applies only while this object lives on the
  // thread.
  const dictres::FieldLimit fieldLimit(limits.maxFieldBytes);
  simdjson::ondemand::parser parser;
  simdjson::ondemand::document doc;
  if (auto e = parser.iterate(simdjson::padded_string_view(text)).get(doc)) dictres::fail(kWhat, e);
  json_type top;
  if (auto e = doc.type().get(top)) dictres::fail(kWhat, e);
  if (top != json_type::object) {
    throw DictResRejected(DictResRejected::Reason::notAnObject, "词典资源 JSON 顶层结构非对象");
  }
  simdjson::ondemand::object envelope;
  if (auto e = doc.get_object().get(envelope)) dictres::fail(kWhat, e);

  // One pass over the envelope in its own order; the checks then run in a fixed order, so a failed
  // request is reported as such even when its "data" comes first and does not decode.
  bool success = false;
  std::string msg;
  bool dataIsObject = false;
  std::optional<DictRes> res;
  std::exception_ptr dataFailure;
  for (auto field : envelope) {
    const std::string_view key = dictres::keyOf(field, kWhat);
    dictres::JsonValue value;
    if (auto e = field.value().get(value)) dictres::fail(kWhat, e);
    const json_type type = dictres::typeOf(value, kWhat);
    if (key == "success") {
      bool b = false;
      // Only a JSON true counts; 1 or "true" leaves the request failed.
      success = type == json_type::boolean && !value.get_bool().get(b) && b;
    } else if (key == "msg") {
      std::string_view s;
      msg = type == json_type::string && !value.get_string().get(s) ? std::string(s) : std::string();
    } else if (key == "data") {
      dataIsObject = type == json_type::object;
      // With a repeated "data" the last one decides, so the earlier result and failure are both
      // dropped.
      res.reset();
      dataFailure = nullptr;
      if (!dataIsObject) continue;
      try {
        res = dictres::decodeDictRes(value, [&](const char* at) { releaseUpTo(text, at); });
      } catch (...) {
        // Held back so that a failed request or a later non-object "data" is reported first.
        dataFailure = std::current_exception();
      }
    }
  }
  dictres::expectEnd(doc, kWhat);
  if (!success) throw DictResRejected(DictResRejected::Reason::failed, "词典资源请求失败: " + msg);
  if (!dataIsObject) throw DictResRejected(DictResRejected::Reason::noData, "词典资源 data 为空或结构不正确");
  if (dataFailure) std::rethrow_exception(dataFailure);
  // res is set here: "data" was an object and its decoding did not throw.
  return std::move(*res);
}

}  // namespace vokra
