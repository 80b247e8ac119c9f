#pragma once
// A server row's "createTime" and "updateTime" made readable before the row is parsed.

#include <nlohmann/json_fwd.hpp>

namespace vokra {

// Milliseconds and "yyyy-MM-dd HH:mm:ss" become ISO 8601 text; a missing, null or unreadable value
// becomes now (logged). Never fails.
void fixJsonDates(nlohmann::json& row);

}  // namespace vokra
