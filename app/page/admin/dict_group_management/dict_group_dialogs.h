#pragma once
// The group page's two editors: the dialog that adds or renames a group ("添加分组" / "编辑分组"),
// which a tap outside does not close, and the bottom sheet that moves books into and out of a group.

#include <memory>

#include "app/state/admin/dict_group_management/dict_group_management_state.h"
#include "engine/async/task.h"

namespace vokra {

// Both complete when their dialog or sheet has closed.
Task<void> showGroupEditDialog(std::shared_ptr<DictGroupEditor> editor);
Task<void> showDictAssignmentSheet(std::shared_ptr<DictAssignment> sheet);

}  // namespace vokra
