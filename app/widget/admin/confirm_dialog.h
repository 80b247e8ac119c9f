#pragma once
// The administration screens' confirmation: a title, a text, "取消" and the confirm button (red when
// the action destroys something). True only for the confirm button; the barrier and Escape answer
// false, and so does a window without a dialog host.

#include <cstdint>
#include <string>

#include "engine/async/task.h"

namespace vokra {

Task<bool> confirmDialog(std::string title, std::string text, std::string confirmLabel = "确定",
                         bool destructive = false);
// The same with the confirm button filled in `accent` (ARGB), as a job's own colour.
Task<bool> confirmAccentDialog(std::string title, std::string text, std::string confirmLabel, std::uint32_t accent);
// The same with the confirm button's label in red on no fill, as a text button.
Task<bool> confirmRedLabelDialog(std::string title, std::string text, std::string confirmLabel);
// The same for a forced, destructive action: the title is red too.
Task<bool> confirmWarningDialog(std::string title, std::string text, std::string confirmLabel);

}  // namespace vokra
