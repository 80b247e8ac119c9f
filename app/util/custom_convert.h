#pragma once
// The date-time converter of the JSON value objects: reads ISO-8601 text or milliseconds since the
// epoch, writes ISO-8601 text.

#include <nlohmann/json_fwd.hpp>

#include "app/util/date_time.h"

namespace vokra {

class CustomDateTimeConverter {
 public:
  // Text: parsed as ISO-8601 (FormatError when it does not parse). Integer: epoch milliseconds as a
  // local value (std::out_of_range outside the calendar). Anything else: std::invalid_argument
  // "Unknown json type: <type> (<value>) for CustomDateTimeConverter".
  static DateTime fromJson(const nlohmann::json& value);
  static nlohmann::json toJson(const DateTime& value);
};

}  // namespace vokra
