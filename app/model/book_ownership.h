#pragma once
// Which books the learner may edit: the new-words and mastered books always, a book marked editable,
// and any book the system user does not own.

#include <optional>
#include <string>
#include <string_view>

#include "app/model/system_user.h"

namespace vokra {

inline bool isEditableDict(std::optional<bool> editable, std::string_view name,
                           const std::optional<std::string>& ownerId) {
  if (name == "生词本" || name == "已掌握") return true;
  if (editable.value_or(false)) return true;
  return ownerId && *ownerId != kSystemUserId;
}

}  // namespace vokra
