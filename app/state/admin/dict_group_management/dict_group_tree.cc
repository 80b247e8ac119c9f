/*
 * Turns the server's flat group list into a sorted tree and words the texts shown for its nodes.
 * Building starts by choosing a root, then descends through parent ids, copying each group and its
 * books into the node, so the finished tree does not depend on the input. The functions keep no
 * state.
 */
#include "app/state/admin/dict_group_management/dict_group_tree.h"

#include <algorithm>

#include "app/util/text.h"

namespace vokra {

namespace {

// The pointers refer into `groups`, which must stay unchanged while they are used. A missing index
// counts as 0, and the stable sort leaves equal indexes in server order.
std::vector<const DictGroupVo*> childrenOf(const std::vector<DictGroupVo>& groups, const std::string& parentId) {
  std::vector<const DictGroupVo*> out;
  for (const auto& g : groups)
    if (g.parentId == parentId) out.push_back(&g);
  std::stable_sort(out.begin(), out.end(), [](const DictGroupVo* a, const DictGroupVo* b) {
    return a->displayIndex.value_or(0) < b->displayIndex.value_or(0);
  });
  return out;
}

// Depth-first; a group met again below itself (a cycle in the server's data) is not descended into.
DictGroupNode buildNode(const DictGroupVo& group, const std::vector<DictGroupVo>& groups,
                        const std::map<std::string, std::vector<DictVo>>& dictsByGroup,
                        std::vector<std::string>& path) {
  DictGroupNode node{group, {}, {}};
  if (auto it = dictsByGroup.find(group.id); it != dictsByGroup.end()) node.dicts = it->second;
  sortDictsNewestFirst(node.dicts);
  path.push_back(group.id);
  for (const DictGroupVo* child : childrenOf(groups, group.id)) {
    // `path` holds only the ancestors of the current node, hence the pop below. With A under B and
    // B under A, the descent from A reaches B and then skips A instead of recursing forever.
    if (std::find(path.begin(), path.end(), child->id) != path.end()) continue;
    node.children.push_back(buildNode(*child, groups, dictsByGroup, path));
  }
  path.pop_back();
  return node;
}

}  // namespace

std::optional<DictGroupTree> buildDictGroupTree(const std::vector<DictGroupVo>& groups,
                                                const std::map<std::string, std::vector<DictVo>>& dictsByGroup) {
  // The name decides first; only when no group is called "root" does the first one without a
  // parent serve.
  auto root = std::find_if(groups.begin(), groups.end(), [](const DictGroupVo& g) { return g.name == "root"; });
  if (root == groups.end())
    root = std::find_if(groups.begin(), groups.end(), [](const DictGroupVo& g) { return !g.parentId; });
  if (root == groups.end()) return std::nullopt;
  DictGroupTree tree{root->id, {}};
  std::vector<std::string> path{root->id};
  for (const DictGroupVo* top : childrenOf(groups, root->id)) {
    // A root that names itself as its parent would otherwise appear as its own top node.
    if (top->id == root->id) continue;
    tree.top.push_back(buildNode(*top, groups, dictsByGroup, path));
  }
  return tree;
}

std::map<std::string, std::vector<DictVo>> dictsByGroupId(const std::vector<DictGroupVo>& groups) {
  std::map<std::string, std::vector<DictVo>> out;
  // Groups without a book list get no entry, which buildNode treats as having no books.
  for (const auto& g : groups)
    if (g.dicts) out[g.id] = *g.dicts;
  return out;
}

void sortDictsNewestFirst(std::vector<DictVo>& dicts) {
  std::stable_sort(dicts.begin(), dicts.end(), [](const DictVo& a, const DictVo& b) {
    // Dated books come before undated ones, and two undated ones compare equal, keeping their
    // order: undated X, 2023, undated Y, 2024 becomes 2024, 2023, X, Y.
    if (!a.createTime || !b.createTime) return a.createTime.has_value() && !b.createTime.has_value();
    return a.createTime->isAfter(*b.createTime);
  });
}

std::string dictDisplayName(const DictVo& dict) {
  if (dict.shortName) return *dict.shortName;
  if (dict.name) return *dict.name;
  return "未命名";
}

std::string dictWordCountText(const DictVo& dict) { return std::to_string(dict.wordCount.value_or(0)) + " 词"; }

std::string dictGroupTitle(const DictGroupNode& node) {
  return node.group.name + " (" + std::to_string(node.dicts.size()) + " 词书)";
}

bool dictGroupHasContent(const DictGroupNode& node) { return !node.children.empty() || !node.dicts.empty(); }

std::int64_t parseGroupDisplayIndex(std::string_view text) {
  // Surrounding blanks are dropped, and text that yields no integer, such as an empty field, gives
  // 0.
  return text::parseInteger(text::trim(text)).value_or(0);
}

GroupDeletePrompt groupDeletePrompt(const DictGroupNode& node) {
  const std::string& name = node.group.name;
  // Looks at direct children and books only, which is enough: anything deeper implies a direct
  // child.
  if (dictGroupHasContent(node)) {
    return {"级联删除确认",
            "警告：该分组 \"" + name + "\" 下仍有子分组或词书。级联删除将删除所有子分组，并解除这些分组与词书的关联。确定要继续吗？",
            "级联删除"};
  }
  return {"确认删除", "确定要删除分组 \"" + name + "\" 吗？", "确认删除"};
}

}  // namespace vokra
