#pragma once
// The tree of book-choice groups as the group page shows it, built from the server's flat lists: the
// root is not shown, its children are the top rows, and every group carries its child groups and its
// own books. Groups go by display index (a missing one counting as 0), books newest first.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/vo/dict_group_vo.h"
#include "app/api/vo/learning_vo.h"

namespace vokra {

struct DictGroupNode {
  DictGroupVo group;
  std::vector<DictGroupNode> children;  // in group order
  std::vector<DictVo> dicts;            // the group's own books, newest first
};

struct DictGroupTree {
  std::string rootId;
  std::vector<DictGroupNode> top;
};

// The root: the first group named "root", else the first without a parent; none for neither.
std::optional<DictGroupTree> buildDictGroupTree(const std::vector<DictGroupVo>& groups,
                                                const std::map<std::string, std::vector<DictVo>>& dictsByGroup);
// Each group that carries a book list, by its id.
std::map<std::string, std::vector<DictVo>> dictsByGroupId(const std::vector<DictGroupVo>& groups);

// Newest creation time first; books without one after all others, in their order.
void sortDictsNewestFirst(std::vector<DictVo>& dicts);
// The short name, else the name, else "未命名".
std::string dictDisplayName(const DictVo& dict);
// "<word count> 词", 0 when the count is missing.
std::string dictWordCountText(const DictVo& dict);
// "<name> (<own books> 词书)".
std::string dictGroupTitle(const DictGroupNode& node);
// Child groups or books of its own.
bool dictGroupHasContent(const DictGroupNode& node);

// The order index field as a whole number, blanks around it ignored; 0 when it is not one.
std::int64_t parseGroupDisplayIndex(std::string_view text);

struct GroupDeletePrompt {
  std::string title, text, confirmLabel;
  bool operator==(const GroupDeletePrompt&) const = default;
};
// The cascade warning for a group with content, the plain question for an empty one.
GroupDeletePrompt groupDeletePrompt(const DictGroupNode& node);

}  // namespace vokra
