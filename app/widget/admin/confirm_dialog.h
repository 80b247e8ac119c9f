#pragma once
// The administration screens' confirmation: a title, a text, "取消" and the confirm button (red when
// the action destroys something). True only for the confirm button; the barrier and Escape answer
// false, and so does a window without a dialog host.

#include <string>

#include "engine/async/task.h"

namespace vokra {

Task<bool> confirmDialog(std::string title, std::string text, std::string confirmLabel = "确定",
                         bool destructive = false);
// The same for a forced, destructive action: the title is red too.
Task<bool> confirmWarningDialog(std::string title, std::string text, std::string confirmLabel);

}  // namespace vokra
