#pragma once
// "搜索系统词书": a bottom sheet of 70 % of the window's height that searches the server's system books
// by name, at once with an empty keyword and again on each submit of its field. "选择" hands the entry's
// id to `choose` and closes the sheet; nothing is removed from there.

#include <functional>
#include <memory>
#include <string>

#include "app/state/admin/dict_import_management/system_dict_search.h"
#include "engine/async/task.h"

namespace vokra {

// Completes when the sheet has closed.
Task<void> showDictSearchSheet(std::shared_ptr<SystemDictSearch> search, std::function<void(const std::string& id)> choose);

}  // namespace vokra
