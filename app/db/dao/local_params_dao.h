#pragma once
// Named parameters of this device's database: theme and font choices, guide flags, one-time markers
// and the sync history. Never change-logged.

#include <optional>
#include <string>

#include "app/db/dao/dao_base.h"
#include "app/model/font_scale.h"
#include "app/model/theme_style.h"
#include "app/model/font_scale.h"

namespace vokra {

struct LocalParam;

class LocalParamsDao : public DaoBase {
 public:
  static constexpr const char* kIsDarkMode = "isDarkMode";
  static constexpr const char* kThemeStyle = "themeStyle";
  static constexpr const char* kFontScale = "fontScale";
  static constexpr const char* kWordListGuideShown = "wordListGuideShown";
  static constexpr const char* kSyncLogs = "sync_logs";

  using DaoBase::DaoBase;
  std::string daoName() const override { return "LocalParamsDao"; }

  Task<std::optional<std::string>> getValue(std::string name);
  // Inserts the parameter (update time now by the app clock, create time the column default) or
  // rewrites only its value and update time.
  Task<void> setValue(std::string name, std::string value);

  // Readers with a default: a failure is logged and gives the default.
  Task<bool> getIsDarkMode();
  Task<AppThemeStyle> getThemeStyle();
  Task<AppFontScale> getFontScale();
  // Writers whose failures go to the database error handling and are rethrown.
  Task<void> saveThemeStyle(AppThemeStyle style);
  Task<void> saveFontScale(AppFontScale scale);
  Task<void> setWordListGuideShown();
  // A failure goes to the database error handling and reads as false.
  Task<bool> getWordListGuideShown();
  // The "sync_logs" row; fails when there is none.
  Task<LocalParam> getParamByName();
};

}  // namespace vokra
