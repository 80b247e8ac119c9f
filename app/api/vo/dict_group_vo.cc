/*
 * Finds the root and the sorted children in a flat group list. The pointers returned lead into the
 * caller's vector and hold only while it is neither changed nor destroyed.
 */
#include "app/api/vo/dict_group_vo.h"

#include <algorithm>

namespace vokra {

VOKRA_VO_DEFINE_JSON(DictGroupVo, VOKRA_DICT_GROUP_VO_FIELDS)

const DictGroupVo* dictGroupRoot(const std::vector<DictGroupVo>& groups) {
  for (const auto& g : groups)
    if (g.name == "root") return &g;
  for (const auto& g : groups)
    if (!g.parentId) return &g;
  return nullptr;
}

std::vector<const DictGroupVo*> childGroupsOf(const std::vector<DictGroupVo>& groups, const std::string& parentId) {
  std::vector<const DictGroupVo*> out;
  // A group without a parent never matches, even when `parentId` is empty.
  for (const auto& g : groups)
    if (g.parentId == parentId) out.push_back(&g);
  std::stable_sort(out.begin(), out.end(), [](const DictGroupVo* a, const DictGroupVo* b) {
    return a->displayIndex.value_or(0) < b->displayIndex.value_or(0);
  });
  return out;
}

}  // namespace vokra
