#pragma once
// The support desk's "清理旧反馈" dialog: the warning, the orange note on what the server keeps, the
// field "删除多少天以前的？" (starting at "30", suffix "天"), "取消" and the red "确定删除". A tap
// outside or Escape cancels.

#include <optional>
#include <string>

#include "engine/async/task.h"

namespace vokra {

// The field's text as typed when "确定删除" is pressed, none otherwise (and without a dialog host).
Task<std::optional<std::string>> askCleanupDays();

}  // namespace vokra
