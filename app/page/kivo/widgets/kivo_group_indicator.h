#pragma once
// The small lines of the study page's main column: which group, phase and position the word is at,
// and how many meanings an answer still needs.

#include <gtkmm/widget.h>

#include <cstdint>
#include <optional>
#include <string>

namespace vokra {

struct KivoState;

// "英译汉", "汉译英", "例句英译汉", "例句汉译英", "单词列表"; "未知环节" for anything else.
std::string kivoStepLabel(const std::optional<std::string>& step);

// The indicator's text ("第 2 组 · 新词测评 · 英译汉 3/5", " · 本环节重练" in a retry phase); none when
// the position or the total is below 1.
std::optional<std::string> kivoGroupStepText(const KivoState& state);

// A managed widget named "kivo_group_step_indicator": the indicator's line, or an empty full-width box.
Gtk::Widget* buildGroupStepIndicator(const KivoState& state, bool dark);

// "已答对 3/2 · 还差 0 个即可通过" or, with nothing matched, "说对 2 个释义即可通过".
std::string kivoMeaningProgressText(std::int64_t matched, std::int64_t required, const std::string& verb);
// A managed centred label named "kivo_meaning_progress" with the numbers in bold primary text.
Gtk::Widget* buildMeaningProgressText(std::int64_t matched, std::int64_t required, const std::string& verb, bool dark);

}  // namespace vokra
