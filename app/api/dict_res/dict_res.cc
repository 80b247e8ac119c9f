/*
 * Decodes dictionary resources and user base data from simdjson's on-demand values into transfer
 * objects and writes them back as ordered JSON. forEachMember walks an object once in document
 * order, and the decoders pick out the keys they know. The readField overloads each fill one type
 * of field: null returns false and leaves the target as it was, and errors found here are thrown
 * with the field's name. String fields are also held to a per-thread length limit, which
 * FieldLimit sets for its own scope.
 */
#include "app/api/dict_res/dict_res.h"

#include <limits>
#include <utility>

#include "app/api/dict_res/dict_res_file.h"
#include "app/api/dict_res/dto_codec.h"
#include "app/util/custom_convert.h"

namespace vokra {

namespace dictres {

using simdjson::ondemand::json_type;
using simdjson::ondemand::number_type;

// Always throws, and callers rely on that: the integer readField ends with this call instead of a
// return. The message reads like "DictRes.dict: expected an object".
void fail(std::string_view what, std::string_view problem) {
  throw JsonDecodeError(std::string(what) + ": " + std::string(problem));
}
void fail(std::string_view what, simdjson::error_code error) { fail(what, simdjson::error_message(error)); }

std::string fieldName(const char* dto, std::string_view key) { return std::string(dto) + "." + std::string(key); }

// Looks at the kind without consuming the value, so it can still be read afterwards.
json_type typeOf(JsonValue& v, std::string_view what) {
  json_type t;
  if (auto e = v.type().get(t)) fail(what, e);
  return t;
}

// Returns the key without its quotes. A key free of escapes is a view straight into the document;
// at the first backslash the parser's unescaping takes over. Either way the view owns nothing and
// must not outlive the document and its parser.
std::string_view keyOf(simdjson::simdjson_result<simdjson::ondemand::field>& result, std::string_view what) {
  // value_unsafe() does not check for an error, so this test has to come first.
  if (result.error()) fail(what, result.error());
  auto& field = result.value_unsafe();
  const char* raw = field.key().raw();
  for (const char* p = raw;; ++p) {
    if (*p == '"') return std::string_view(raw, static_cast<std::size_t>(p - raw));
    if (*p == '\\') break;
  }
  std::string_view key;
  if (auto e = field.unescaped_key().get(key)) fail(what, e);
  return key;
}

simdjson::ondemand::object objectOf(JsonValue& v, std::string_view what) {
  simdjson::ondemand::object object;
  // Only the wrong-kind error gets its own wording; others, such as broken syntax, keep the
  // parser's message.
  if (auto e = v.get_object().get(object)) fail(what, e == simdjson::INCORRECT_TYPE ? "expected an object" : simdjson::error_message(e));
  return object;
}

bool isNull(JsonValue& v, std::string_view what) { return typeOf(v, what) == json_type::null; }

namespace {

const char* kindName(json_type t) {
  switch (t) {
    case json_type::array: return "array";
    case json_type::object: return "object";
    case json_type::number: return "number";
    case json_type::string: return "text";
    case json_type::boolean: return "boolean";
    case json_type::null: return "null";
  }
  return "unknown";
}

// The value's kind; the field's name is built only for a failure.
json_type fieldType(JsonValue& v, const char* dto, std::string_view key) {
  json_type t;
  if (auto e = v.type().get(t)) fail(fieldName(dto, key), e);
  return t;
}

// Null gives false; another kind than `expected` fails.
bool expectKind(JsonValue& v, json_type expected, const char* dto, std::string_view key) {
  const json_type t = fieldType(v, dto, key);
  if (t == json_type::null) return false;
  if (t != expected) fail(fieldName(dto, key), std::string("expected ") + kindName(expected) + ", got " + kindName(t));
  return true;
}

// Keeps the number together with its type, so the caller can choose the matching getter; asking
// for the wrong one would misread it.
simdjson::ondemand::number numberOf(JsonValue& v, const char* dto, std::string_view key) {
  simdjson::ondemand::number n;
  if (auto e = v.get_number().get(n)) fail(fieldName(dto, key), e);
  return n;
}

}  // namespace

namespace {
// The maximum means no limit. Being per thread, a limit set for one decode does not touch those on
// other threads.
thread_local std::size_t tFieldLimit = std::numeric_limits<std::size_t>::max();

void checkFieldLength(std::size_t length, const char* dto, std::string_view key) {
  // Lengths are in bytes, and one equal to the limit passes: with a limit of 10, 10 is accepted
  // and 11 throws.
  if (length <= tFieldLimit) return;
  throw DictResRejected(DictResRejected::Reason::tooLarge,
                        "词典资源的字段 " + fieldName(dto, key) + " 超过 " + dictResSizeText(tFieldLimit) + "，无法导入");
}
}  // namespace

// Stores the limit it replaces, so nested scopes work: 100 outside and 10 inside gives 100 again
// when the inner one ends. Destroy it on the thread that created it, or another thread's limit
// would be overwritten.
FieldLimit::FieldLimit(std::size_t maxBytes) : _previous(std::exchange(tFieldLimit, maxBytes)) {}
FieldLimit::~FieldLimit() { tFieldLimit = _previous; }

bool readField(JsonValue& v, std::string& out, const char* dto, std::string_view key) {
  if (!expectKind(v, json_type::string, dto, key)) return false;
  // Text without escapes is copied straight from the document: the parser's own copy of every string
  // would cost as much memory again as the text of the resource.
  std::string_view raw = v.raw_json_token();
  // The raw token reaches up to the next token, so it can carry trailing white space that would
  // hide the closing quote.
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\n' || raw.back() == '\r' || raw.back() == '\t'))
    raw.remove_suffix(1);
  // The size test keeps a lone quote from passing as both ends. The copy is taken only without a
  // backslash, since the raw bytes then equal the decoded text.
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"' &&
      raw.substr(1, raw.size() - 2).find('\\') == std::string_view::npos) {
    // Checked before the copy, so an oversized field never takes up memory in `out`.
    checkFieldLength(raw.size() - 2, dto, key);
    out.assign(raw.substr(1, raw.size() - 2));
    return true;
  }
  std::string_view s;
  if (auto e = v.get_string().get(s)) fail(fieldName(dto, key), e);
  // Measured after unescaping, so an escaped line break counts as one byte, not as the two written
  // in the document.
  checkFieldLength(s.size(), dto, key);
  out.assign(s);
  return true;
}

bool readField(JsonValue& v, bool& out, const char* dto, std::string_view key) {
  if (!expectKind(v, json_type::boolean, dto, key)) return false;
  if (auto e = v.get_bool().get(out)) fail(fieldName(dto, key), e);
  return true;
}

// Accepts whole numbers in the signed 64-bit range and cuts the fraction off others: 3.9 gives 3,
// -3.9 gives -3 and 1e3 gives 1000.
bool readField(JsonValue& v, std::int64_t& out, const char* dto, std::string_view key) {
  if (!expectKind(v, json_type::number, dto, key)) return false;
  const auto n = numberOf(v, dto, key);
  switch (n.get_number_type()) {
    case number_type::signed_integer: out = n.get_int64(); return true;
    // The parser uses this type only for integers too large for the signed one, so they go
    // straight to the range error.
    case number_type::unsigned_integer: break;
    case number_type::floating_point_number: {
      const double d = std::trunc(n.get_double());
      // 2^63 is the first value past the range; NaN and infinities fail the comparisons.
      if (d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        out = static_cast<std::int64_t>(d);
        return true;
      }
      break;
    }
  }
  fail(fieldName(dto, key), "number out of the 64-bit range");
}

// Text is parsed as a date directly. The other kinds are rebuilt as a small JSON value so that the
// converter decides about them, which means their errors need not be a JsonDecodeError.
bool readField(JsonValue& v, DateTime& out, const char* dto, std::string_view key) {
  const json_type t = fieldType(v, dto, key);
  if (t == json_type::null) return false;
  if (t == json_type::string) {
    std::string_view s;
    if (auto e = v.get_string().get(s)) fail(fieldName(dto, key), e);
    out = DateTime::parse(s);
    return true;
  }
  // Anything else goes through the converter, which takes integers and refuses the rest with its
  // own argument error.
  nlohmann::json same;
  switch (t) {
    case json_type::number: {
      const auto n = numberOf(v, dto, key);
      switch (n.get_number_type()) {
        // The number keeps its own type, so the converter can tell an integer from a fraction.
        case number_type::signed_integer: same = n.get_int64(); break;
        case number_type::unsigned_integer: same = n.get_uint64(); break;
        case number_type::floating_point_number: same = n.get_double(); break;
      }
      break;
    }
    case json_type::boolean: {
      bool b = false;
      if (auto e = v.get_bool().get(b)) fail(fieldName(dto, key), e);
      same = b;
      break;
    }
    // An empty container of the same kind is passed on; the contents of the value are not read.
    // Null and text were handled above, which leaves arrays for the default case.
    case json_type::object: same = nlohmann::json::object(); break;
    default: same = nlohmann::json::array(); break;
  }
  out = CustomDateTimeConverter::fromJson(same);
  return true;
}

}  // namespace dictres

// ---- the transfer objects

VOKRA_DICT_RES_DEFINE_DTO(DictDto, VOKRA_DICT_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(DictWordDto, VOKRA_DICT_WORD_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(WordDto, VOKRA_WORD_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(MeaningItemDto, VOKRA_MEANING_ITEM_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(SimilarWordDto, VOKRA_SIMILAR_WORD_DTO_FIELDS, FillCreateTimeNow)
VOKRA_DICT_RES_DEFINE_DTO(SynonymDto, VOKRA_SYNONYM_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(SentenceDto, VOKRA_SENTENCE_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(WordImageDto, VOKRA_WORD_IMAGE_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(VerbTenseDto, VOKRA_VERB_TENSE_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(CigenDto, VOKRA_CIGEN_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(CigenWordLinkDto, VOKRA_CIGEN_WORD_LINK_DTO_FIELDS, FillUpdateTime)
VOKRA_DICT_RES_DEFINE_DTO(WordCoreImageDto, VOKRA_WORD_CORE_IMAGE_DTO_FIELDS, NoFill)
VOKRA_DICT_RES_DEFINE_DTO(UserStudyStepDto, VOKRA_USER_STUDY_STEP_DTO_FIELDS, FillUpdateTime)

// ---- the resource and the user's base data

#define VOKRA_DICT_RES_LISTS(L)       \
  L(dictWords, DictWordDto)           \
  L(words, WordDto)                   \
  L(meaningItems, MeaningItemDto)     \
  L(similarWords, SimilarWordDto)     \
  L(synonyms, SynonymDto)             \
  L(sentences, SentenceDto)           \
  L(images, WordImageDto)             \
  L(verbTenses, VerbTenseDto)         \
  L(cigens, CigenDto)                 \
  L(cigenWordLinks, CigenWordLinkDto) \
  L(wordCoreImages, WordCoreImageDto)

#define VOKRA_DICT_RES_READ_LIST(NAME, TYPE)                           \
  if (key == #NAME) {                                                  \
    out.NAME = dictres::decodeList<TYPE>(value, "DictRes." #NAME);     \
    if (const char* at = nullptr; passed && !value.current_location().get(at)) passed(at); \
    return;                                                            \
  }
#define VOKRA_DICT_RES_WRITE_LIST(NAME, TYPE) out[#NAME] = dictres::jsonValue(NAME);

// Walks the members of an object, handing each key and value to `each`.
template <class Each>
void forEachMember(dictres::JsonValue& v, const char* what, Each each) {
  // The document is read forwards only, so `each` must use the value during its call and not keep
  // it. A value that it leaves unread is skipped by the iteration.
  for (auto field : dictres::objectOf(v, what)) {
    const std::string_view key = dictres::keyOf(field, what);
    dictres::JsonValue value;
    if (auto e = field.value().get(value)) dictres::fail(what, e);
    each(key, value);
  }
}

// After each list that was read, `passed` receives the current position in the document, so a
// caller can follow how far decoding has come. It is not called for "dict", nor when the parser
// has no position to give. If a key appears twice, the later value replaces the earlier one.
DictRes dictres::decodeDictRes(dictres::JsonValue v, const std::function<void(const char*)>& passed) {
  DictRes out;
  forEachMember(v, "DictRes", [&](std::string_view key, dictres::JsonValue& value) {
    if (key == "dict") {
      out.dict = dictres::decodeOptional<DictDto>(value, "DictRes.dict");
      return;
    }
    // Expands to one key test per list, each returning from the lambda after a match. A key that
    // matches none falls through and is ignored.
    VOKRA_DICT_RES_LISTS(VOKRA_DICT_RES_READ_LIST)
  });
  return out;
}

template <>
DictRes dictres::decode<DictRes>(dictres::JsonValue v) {
  // The empty function switches off the position reports.
  return decodeDictRes(v, {});
}

DictRes DictRes::fromJson(const nlohmann::json& json) { return dictres::decodeTree<DictRes>(json, "DictRes"); }

nlohmann::ordered_json DictRes::toJson() const {
  auto out = nlohmann::ordered_json::object();
  // A default-constructed JSON value is null, so a missing dict is written as null and its key
  // stays present.
  out["dict"] = dict ? dict->toJson() : nlohmann::ordered_json();
  // Ordered JSON keeps the order of insertion, so the lists follow "dict" in the order of the
  // macro; reordering it changes the output.
  VOKRA_DICT_RES_LISTS(VOKRA_DICT_RES_WRITE_LIST)
  return out;
}

template <>
UserBaseDataVo dictres::decode<UserBaseDataVo>(dictres::JsonValue v) {
  UserBaseDataVo out;
  // Unknown keys are ignored, and a key that is absent leaves its member at the default.
  forEachMember(v, "UserBaseDataVo", [&](std::string_view key, dictres::JsonValue& value) {
    if (key == "rawDict") {
      out.rawDict = dictres::decodeOptional<DictDto>(value, "UserBaseDataVo.rawDict");
    } else if (key == "masteredDict") {
      out.masteredDict = dictres::decodeOptional<DictDto>(value, "UserBaseDataVo.masteredDict");
    } else if (key == "studySteps") {
      out.studySteps = dictres::decodeList<UserStudyStepDto>(value, "UserBaseDataVo.studySteps");
    }
  });
  return out;
}

UserBaseDataVo UserBaseDataVo::fromJson(const nlohmann::json& json) {
  return dictres::decodeTree<UserBaseDataVo>(json, "UserBaseDataVo");
}

nlohmann::ordered_json UserBaseDataVo::toJson() const {
  auto out = nlohmann::ordered_json::object();
  // As in DictRes, an absent dictionary is written as null instead of being left out.
  out["rawDict"] = rawDict ? rawDict->toJson() : nlohmann::ordered_json();
  out["masteredDict"] = masteredDict ? masteredDict->toJson() : nlohmann::ordered_json();
  out["studySteps"] = dictres::jsonValue(studySteps);
  return out;
}

}  // namespace vokra
