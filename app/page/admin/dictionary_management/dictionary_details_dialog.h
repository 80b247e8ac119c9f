#pragma once
// "词典详情": one system dictionary's fields as rows of a label and a value, closed by "关闭", a tap
// outside or Escape.

#include "app/api/endpoints/admin_endpoints.h"
#include "engine/async/task.h"

namespace vokra {

// Completes when the dialog has closed.
Task<void> showDictionaryDetailsDialog(DictStatsVo dict);

}  // namespace vokra
