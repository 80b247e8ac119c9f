#pragma once
// Declaring a transfer object of the dictionary content: one X-macro list of fields gives the struct,
// its decoder and its JSON form.
//
//   #define VOKRA_DICT_WORD_DTO_FIELDS(F)   (one entry a line)
//     F(dictId,     text,     required)
//     F(unit,       number,   orDefault)
//     F(createTime, dateTime, required)
//   VOKRA_DICT_RES_DECLARE_DTO(DictWordDto, VOKRA_DICT_WORD_DTO_FIELDS)
//
// Field entries: name (also the JSON key), kind and presence.
//   kinds: text (JSON text), boolean (JSON boolean), number (any JSON number, truncated toward zero to
//          a 64-bit integer), dateTime (ISO-8601 text or integer epoch milliseconds, written as ISO text)
//   presence: required (the key must hold a value of its kind), optional (missing or null stays absent),
//          orDefault (missing or null gives 0 or the empty text)
// The matching VOKRA_DICT_RES_DEFINE_DTO (dto_codec.h) in the source file names the object's fill rule.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/api/vo/vo_json.h"
#include "app/util/date_time.h"

namespace vokra::dictres {

enum class Kind { text, boolean, number, dateTime };
enum class Presence { required, optional, orDefault };

template <Kind K>
struct KindType;
template <>
struct KindType<Kind::text> { using type = std::string; };
template <>
struct KindType<Kind::boolean> { using type = bool; };
template <>
struct KindType<Kind::number> { using type = std::int64_t; };
template <>
struct KindType<Kind::dateTime> { using type = DateTime; };

template <Kind K, Presence P>
using FieldType = std::conditional_t<P == Presence::optional, std::optional<typename KindType<K>::type>,
                                     typename KindType<K>::type>;

}  // namespace vokra::dictres

#define VOKRA_DICT_RES_MEMBER(NAME, KIND, PRESENCE)                                                       \
  ::vokra::dictres::FieldType<::vokra::dictres::Kind::KIND, ::vokra::dictres::Presence::PRESENCE> NAME =  \
      ::vokra::vo::initial<                                                                               \
          ::vokra::dictres::FieldType<::vokra::dictres::Kind::KIND, ::vokra::dictres::Presence::PRESENCE>>();

#define VOKRA_DICT_RES_DECLARE_DTO(NAME, FIELDS)                                          \
  struct NAME {                                                                           \
    FIELDS(VOKRA_DICT_RES_MEMBER)                                                         \
    /* Decodes a JSON object by the field list; throws JsonDecodeError (or the date-time */ \
    /* converter's error) when the object does not have the shape. */                    \
    static NAME fromJson(const ::nlohmann::json& json);                                   \
    ::nlohmann::ordered_json toJson() const;                                              \
    std::string toString() const { return toJson().dump(); }                              \
    bool operator==(const NAME&) const = default;                                         \
  };
