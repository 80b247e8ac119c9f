/*
 * Keeps named string settings in one local table and turns the stored text into typed values. The
 * typed readers and writers go through getValue and setValue, while getParamByName fetches a whole
 * row itself. A missing row is not an error for the typed readers: it reaches them as an empty
 * optional and ends as false or as whatever fromCode makes of it.
 */
#include "app/db/dao/local_params_dao.h"

#include "app/db/tables/local_data.h"
#include "app/util/logger.h"
#include "app/util/app_clock.h"

namespace vokra {

Task<std::optional<std::string>> LocalParamsDao::getValue(std::string name) {
  co_await connection();
  auto row = table<LocalParam>().selectFirst("WHERE \"name\" = ?", {name});
  co_return row ? std::optional<std::string>(row->value) : std::nullopt;
}

Task<void> LocalParamsDao::setValue(std::string name, std::string value) {
  co_await connection();
  const auto& t = table<LocalParam>();
  // The name decides between insert and update, so a second save of the same name rewrites the
  // existing row instead of adding another.
  const bool exists = t.count("\"name\" = ?", {name}) > 0;
  if (!exists) {
    t.insert(localParamInsert(name, value, {}, {}, AppClock::now()));
  } else {
    t.update(LocalParamsCompanion{.value = value, .updateTime = AppClock::now()}, "\"name\" = ?", {name});
  }
}

Task<bool> LocalParamsDao::getIsDarkMode() {
  try {
    // Only the exact text "true" counts as true; a missing parameter or other text compares
    // unequal and gives false.
    co_return (co_await getValue(kIsDarkMode)) == std::optional<std::string>("true");
  } catch (...) {
    appLogger().e("getIsDarkMode 失败，使用默认值: " + engine::describeError(std::current_exception()));
  }
  co_return false;
}

Task<AppThemeStyle> LocalParamsDao::getThemeStyle() {
  try {
    auto code = co_await getValue(kThemeStyle);
    // The view points into `code`, which stays alive in this scope until fromCode has returned.
    co_return AppThemeStyle::fromCode(code ? std::optional<std::string_view>(*code) : std::nullopt);
  } catch (...) {
    appLogger().e("getThemeStyle 失败，使用默认值: " + engine::describeError(std::current_exception()));
  }
  co_return AppThemeStyle::emerald;
}

Task<AppFontScale> LocalParamsDao::getFontScale() {
  try {
    auto code = co_await getValue(kFontScale);
    co_return AppFontScale::fromCode(code ? std::optional<std::string_view>(*code) : std::nullopt);
  } catch (...) {
    appLogger().e("getFontScale 失败，使用默认值: " + engine::describeError(std::current_exception()));
  }
  co_return AppFontScale::medium;
}

Task<void> LocalParamsDao::saveThemeStyle(AppThemeStyle style) {
  co_await routed("saveThemeStyle", setValue(kThemeStyle, std::string(style.code())));
}

Task<void> LocalParamsDao::saveFontScale(AppFontScale scale) {
  co_await routed("saveFontScale", setValue(kFontScale, std::string(scale.code())));
}

Task<void> LocalParamsDao::setWordListGuideShown() {
  co_await routed("setWordListGuideShown", setValue(kWordListGuideShown, "true"));
}

Task<bool> LocalParamsDao::getWordListGuideShown() {
  std::exception_ptr failure;
  try {
    co_return (co_await getValue(kWordListGuideShown)) == std::optional<std::string>("true");
  } catch (...) {
    failure = std::current_exception();
  }
  // Reached only after a caught failure, because the successful path returns from inside the try.
  routeError(failure, "getWordListGuideShown");
  co_return false;
}

Task<LocalParam> LocalParamsDao::getParamByName() {
  co_await connection();
  auto row = table<LocalParam>().selectFirst("WHERE \"name\" = ?", {std::string(kSyncLogs)});
  if (!row) throw std::runtime_error("本地参数不存在: sync_logs");
  co_return *row;
}

}  // namespace vokra
