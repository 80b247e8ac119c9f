#pragma once
// The logic of two small pickers opened from the Me page and the study settings: how many common
// meanings a word shows (a study setting of the user) and the pronunciation accent (a preference).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/services/study/study_config.h"
#include "app/theme/app_theme.h"
#include "engine/async/task.h"

namespace vokra {

struct MeaningLimitOption {
  std::int64_t limit;
  std::string_view badge;
  std::string_view title;
  std::string_view subtitle;
  bool isDefault;
};
const std::array<MeaningLimitOption, 4>& meaningLimitOptions();
// The Me page's text of a limit: "全部显示", "只看最常用" or "最多 N 条".
std::string meaningLimitLabel(std::int64_t limit);

class MeaningDisplayChoice {
 public:
  using Load = std::function<StudyConfig()>;
  using Save = std::function<Task<void>(StudyConfig)>;

  // On the logged-in user's study configuration.
  MeaningDisplayChoice();
  MeaningDisplayChoice(Load load, Save save);

  std::int64_t currentLimit() const { return _currentLimit; }
  // The limit to close the dialog with. Choosing the current one saves nothing; another one moves
  // the highlight at once and is saved first. A failed save keeps the dialog open (no value) and
  // the error goes to the uncaught-error handler.
  Task<std::optional<std::int64_t>> select(std::int64_t limit);

 private:
  Load _load;
  Save _save;
  std::int64_t _currentLimit;
};

struct AccentOption {
  std::string_view code;
  std::string_view title;
  std::string_view subtitle;
  bool isDefault;
};
const std::array<AccentOption, 2>& accentOptions();

class AccentChoice {
 public:
  using Read = std::function<std::string()>;
  using Write = std::function<Task<bool>(std::string)>;

  // On the preference store.
  AccentChoice();
  AccentChoice(Read read, Write write);

  const std::string& currentAccent() const { return _currentAccent; }
  // The code to close the dialog with; written only when it differs from the current one. A failed
  // write still closes with the code (the running app uses it).
  Task<std::string> select(std::string code);

 private:
  Write _write;
  std::string _currentAccent;
};

// The accent tag before a phonetic: "美" or "英"; orange when the phonetic fell back to the other accent.
struct AccentBadgeColors {
  Color text;
  Color fill;
  Color border;
};
AccentBadgeColors accentBadgeColors(Color color, bool isFallback, bool dark);

}  // namespace vokra
