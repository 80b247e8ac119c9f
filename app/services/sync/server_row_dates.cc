#include "app/services/sync/server_row_dates.h"

#include <nlohmann/json.hpp>

#include <exception>
#include <string>

#include "app/util/app_clock.h"
#include "app/util/custom_convert.h"
#include "app/util/date_time.h"
#include "app/util/logger.h"

namespace vokra {

void fixJsonDates(nlohmann::json& row) {
  if (!row.is_object()) return;
  for (const char* key : {"createTime", "updateTime"}) {
    auto it = row.find(key);
    if (it == row.end() || it->is_null()) {
      row[key] = AppClock::now().toIso8601String();
      continue;
    }
    nlohmann::json& v = *it;
    if (v.is_number_integer()) {
      try {
        v = CustomDateTimeConverter::fromJson(v).toIso8601String();
      } catch (const std::exception&) {  // outside the calendar, or too large for 64 bits
        appLogger().w("⚠️ 日期格式解析失败 (" + std::string(key) + "): " + v.dump());
        v = AppClock::now().toIso8601String();
      }
      continue;
    }
    if (!v.is_string()) continue;
    std::string text = v.get<std::string>();
    if (text.empty() || text.find('T') != std::string::npos) continue;
    if (auto blank = text.find(' '); blank != std::string::npos) text[blank] = 'T';
    if (DateTime::tryParse(text)) {
      v = text;
    } else {
      appLogger().w("⚠️ 日期格式解析失败 (" + std::string(key) + "): " + v.get<std::string>());
      v = AppClock::now().toIso8601String();
    }
  }
}

}  // namespace vokra
