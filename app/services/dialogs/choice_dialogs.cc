/*
 * Supplies the options of two pickers, meaning limit and accent, and carries a pick to storage.
 * Each choice object reads the stored value once when built; picking the value it remembers
 * returns at once without a write, and a new one is remembered before the write is awaited. A
 * failed save of the limit is reported and gives an empty result, while an exception from the
 * accent's write reaches the caller.
 */
#include "app/services/dialogs/choice_dialogs.h"

#include "app/services/prefs.h"

namespace vokra {

const std::array<MeaningLimitOption, 4>& meaningLimitOptions() {
  static const std::array<MeaningLimitOption, 4> options = {{
      {0, "∞", "全部显示", "通用词典的释义全部展示", true},
      {5, "5", "最多 5 条", "95% 的单词释义不超过 5 条，多义词只给最常用的 5 条", false},
      {3, "3", "最多 3 条", "只保留最常用的 3 条释义", false},
      {1, "1", "只看最常用 1 条", "每张卡片只留一个最常用的释义，适合快速过词", false},
  }};
  return options;
}

std::string meaningLimitLabel(std::int64_t limit) {
  // Negative limits read as "show all", just like 0.
  if (limit <= 0) return "全部显示";
  if (limit == 1) return "只看最常用";
  return "最多 " + std::to_string(limit) + " 条";
}

MeaningDisplayChoice::MeaningDisplayChoice()
    : MeaningDisplayChoice([] { return StudyConfig::fromCurrentUser(); },
                           [](StudyConfig c) -> Task<void> { co_await c.saveToCurrentUser(); }) {}

// The limit is read through the member because the parameter has been moved from; _load must
// therefore be declared before _currentLimit.
MeaningDisplayChoice::MeaningDisplayChoice(Load load, Save save)
    : _load(std::move(load)), _save(std::move(save)), _currentLimit(_load().meaningDisplayLimit) {}

Task<std::optional<std::int64_t>> MeaningDisplayChoice::select(std::int64_t limit) {
  if (limit == _currentLimit) co_return limit;
  _currentLimit = limit;
  // Loaded afresh, so settings changed since construction are kept and only the limit differs.
  StudyConfig config = _load();
  config.meaningDisplayLimit = limit;
  try {
    co_await _save(config);
  } catch (...) {
    engine::reportUncaughtError(std::current_exception());
    co_return std::nullopt;
  }
  co_return limit;
}

const std::array<AccentOption, 2>& accentOptions() {
  static const std::array<AccentOption, 2> options = {{
      {"us", "美音", "American English (标准美式发音)", true},
      {"uk", "英音", "British English (标准英式发音)", false},
  }};
  return options;
}

AccentChoice::AccentChoice()
    : AccentChoice([] { return Prefs::pronunciationAccent(); },
                   [](std::string code) { return Prefs::setPronunciationAccent(std::move(code)); }) {}

AccentChoice::AccentChoice(Read read, Write write) : _write(std::move(write)), _currentAccent(read()) {
  // An empty stored code counts as "us", so picking "us" then writes nothing.
  if (_currentAccent.empty()) _currentAccent = "us";
}

Task<std::string> AccentChoice::select(std::string code) {
  if (code == _currentAccent) co_return code;
  _currentAccent = code;
  co_await _write(code);  // the result is not checked: the notifier holds the new code anyway
  co_return code;
}

// A fallback badge ignores the given colour and takes orange tones. Dark mode raises the opacities
// in both cases, for the fallback from 0.1 to 0.2 and from 0.2 to 0.35.
AccentBadgeColors accentBadgeColors(Color color, bool isFallback, bool dark) {
  if (isFallback) {
    constexpr Color orange{0xFFFF9800};
    return {Color(dark ? 0xFFFFB74D : 0xFFEF6C00), orange.withOpacity(dark ? 0.2 : 0.1),
            orange.withOpacity(dark ? 0.35 : 0.2)};
  }
  return {color, color.withOpacity(dark ? 0.15 : 0.08), color.withOpacity(dark ? 0.25 : 0.15)};
}

}  // namespace vokra
