/*
 * Builds the messages for JSON shape errors, such as "WordVo.spell: expected text, got number 5",
 * and throws them as JsonDecodeError, so neither function returns.
 */
#include "app/api/vo/vo_json.h"

namespace vokra::vo {

void typeError(const Where& where, const char* expected, const std::string& kind, const std::string& shown) {
  throw JsonDecodeError(std::string(where.object) + "." + where.field + ": expected " + expected + ", got " + kind +
                        " " + shown);
}

void notAnObject(const char* object, const std::string& kind) {
  throw JsonDecodeError(std::string(object) + ": expected a JSON object, got " + kind);
}

}  // namespace vokra::vo
