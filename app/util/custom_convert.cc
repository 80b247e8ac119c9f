/*
 * Turns JSON text or integers into DateTime values and writes them back as ISO 8601 text.
 */
#include "app/util/custom_convert.h"

#include <nlohmann/json.hpp>

namespace vokra {

DateTime CustomDateTimeConverter::fromJson(const nlohmann::json& value) {
  if (value.is_string()) return DateTime::parse(value.get<std::string>());
  if (value.is_number_integer()) {
    // Checked before the signed read below, which would turn a larger unsigned number into a
    // negative time.
    if (value.is_number_unsigned() && value.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX))
      throw std::out_of_range("date-time out of range: " + value.dump() + " ms");
    return DateTime::fromMillisecondsSinceEpoch(value.get<int64_t>());
  }
  throw std::invalid_argument(std::string("Unknown json type: ") + value.type_name() + " (" + value.dump() +
                              ") for CustomDateTimeConverter");
}

nlohmann::json CustomDateTimeConverter::toJson(const DateTime& value) { return value.toIso8601String(); }

}  // namespace vokra
