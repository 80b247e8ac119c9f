// The group page's tree from the server's flat lists: which group is the root, the order of groups
// and books, the titles and names with their fallbacks, the order index field and the delete prompts.
#include "app/state/admin/dict_group_management/dict_group_tree.h"

#include <gtest/gtest.h>

namespace vokra {
namespace {

// Checks how flat group lists become a tree and how that tree reads on the page. The tree tests
// build records with groupOf and bookOf, pass them to buildDictGroupTree together with a map of
// books by group, and flatten the result with treeShapes so that order and nesting compare as
// plain strings. The map comes from dictsByGroupId, or is left empty where the books play no part.
// The last test needs no tree and calls the text, index and prompt helpers on values made by hand.
DictGroupVo groupOf(std::string id, std::string name, std::optional<std::string> parent,
                    std::optional<std::int64_t> index = std::nullopt) {
  DictGroupVo g;
  g.id = std::move(id);
  g.name = std::move(name);
  g.parentId = std::move(parent);
  g.displayIndex = index;
  return g;
}

// Without a time createTime stays unset, which is how the ordering test gets books that must sort
// behind the dated ones.
DictVo bookOf(std::string id, std::optional<std::int64_t> createdMs) {
  DictVo d;
  d.id = std::move(id);
  d.name = "n-" + d.id;
  if (createdMs) d.createTime = DateTime::fromMillisecondsSinceEpoch(*createdMs);
  return d;
}

// "name[child, …]" for every top node, depth first.
std::string treeShape(const DictGroupNode& n) {
  // A leaf is its bare name and children add brackets, so 初中 holding 初一 reads "初中[初一]".
  std::string out = n.group.name;
  if (n.children.empty()) return out;
  out += "[";
  for (size_t i = 0; i < n.children.size(); ++i) out += (i ? ", " : "") + treeShape(n.children[i]);
  return out + "]";
}
std::vector<std::string> treeShapes(const DictGroupTree& t) {
  std::vector<std::string> out;
  for (const auto& n : t.top) out.push_back(treeShape(n));
  return out;
}

TEST(DictGroupTree, TheRootIsNamedRootElseTheFirstWithoutAParentElseThereIsNone) {
  struct Case {
    const char* name;
    std::vector<DictGroupVo> groups;
    std::optional<std::string> rootId;
    std::vector<std::string> top;
  };
  // In the first case r wins although t comes earlier and has no parent. Its children a (index 2)
  // and b (index 1) swap places, and x is lost because it hangs under t, outside the chosen root.
  // The root itself is not among the top nodes.
  const Case cases[] = {
      {"a group named root, not first and with a parent",
       {groupOf("t", "顶", std::nullopt), groupOf("r", "root", "t"), groupOf("a", "小学", "r", 2),
        groupOf("b", "初中", "r", 1), groupOf("b1", "初一", "b", 0), groupOf("x", "不在根下", "t", 0)},
       "r",
       {"初中[初一]", "小学"}},
      {"no root: the first group without a parent",
       {groupOf("c", "高中", "p", 0), groupOf("p", "目录", std::nullopt), groupOf("q", "另一个", std::nullopt),
        groupOf("d", "大学", "p", 0)},
       "p",
       {"高中", "大学"}},
      {"neither", {groupOf("a", "甲", "b"), groupOf("b", "乙", "a")}, std::nullopt, {}},
      {"no groups", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto tree = buildDictGroupTree(c.groups, dictsByGroupId(c.groups));
    // An assertion, because the checks below read both optionals; a case that expects no tree ends
    // at the next line.
    ASSERT_EQ(tree.has_value(), c.rootId.has_value());
    if (!tree) continue;
    EXPECT_EQ(tree->rootId, *c.rootId);
    EXPECT_EQ(treeShapes(*tree), c.top);
  }
}

TEST(DictGroupTree, AMissingIndexSortsAsZeroAndEqualIndexesKeepTheServersOrder) {
  // The unset index of m ties with z and z2 at zero, so these three stay in list order between -1
  // and 1.
  const std::vector<DictGroupVo> groups = {
      groupOf("r", "root", std::nullopt), groupOf("1", "one", "r", 1),      groupOf("m", "missing", "r"),
      groupOf("n", "minus", "r", -1),     groupOf("z", "zero", "r", 0),     groupOf("z2", "zero-too", "r", 0)};
  const auto tree = buildDictGroupTree(groups, {});
  ASSERT_TRUE(tree);
  EXPECT_EQ(treeShapes(*tree), (std::vector<std::string>{"minus", "missing", "zero", "zero-too", "one"}));
}

TEST(DictGroupTree, BooksComeNewestFirstAndATitleCountsOnlyTheGroupsOwnBooks) {
  auto parent = groupOf("p", "四六级", "r", 0);
  // Two books lack a time, so the expected order also shows that undated books go last and keep
  // their given order among themselves.
  parent.dicts = std::vector<DictVo>{bookOf("old", 1000), bookOf("none", std::nullopt), bookOf("new", 3000),
                                     bookOf("mid", 2000), bookOf("none-2", std::nullopt)};
  auto child = groupOf("c", "四级", "p", 0);
  child.dicts = std::vector<DictVo>{bookOf("c1", 5)};
  auto empty = groupOf("e", "空", "r", 1);
  const std::vector<DictGroupVo> groups = {groupOf("r", "root", std::nullopt), parent, child, empty};
  const auto tree = buildDictGroupTree(groups, dictsByGroupId(groups));
  ASSERT_TRUE(tree);
  ASSERT_EQ(tree->top.size(), 2u);
  const auto& p = tree->top[0];
  std::vector<std::string> order;
  for (const auto& d : p.dicts) order.push_back(d.id);
  EXPECT_EQ(order, (std::vector<std::string>{"new", "mid", "old", "none", "none-2"}));
  // Five is the parent's own count; adding the child's book would give six.
  EXPECT_EQ(dictGroupTitle(p), "四六级 (5 词书)");
  EXPECT_EQ(dictGroupTitle(p.children.at(0)), "四级 (1 词书)");
  EXPECT_EQ(dictGroupTitle(tree->top[1]), "空 (0 词书)");
  EXPECT_TRUE(dictGroupHasContent(p));
  EXPECT_TRUE(dictGroupHasContent(p.children[0]));
  EXPECT_FALSE(dictGroupHasContent(tree->top[1]));
}

TEST(DictGroupTree, AGroupThatIsItsOwnAncestorIsNotDescendedIntoAgain) {
  // The id a appears twice, once under r and once under b, which closes the loop a, b, a. The
  // second visit to a is dropped, so the branch ends at 乙.
  const std::vector<DictGroupVo> groups = {groupOf("r", "root", std::nullopt), groupOf("a", "甲", "r"),
                                           groupOf("b", "乙", "a"), groupOf("a", "甲", "b")};
  const auto tree = buildDictGroupTree(groups, {});
  ASSERT_TRUE(tree);
  EXPECT_EQ(treeShapes(*tree), (std::vector<std::string>{"甲[乙]"}));
}

TEST(DictGroupTree, NamesCountsIndexesAndDeletePrompts) {
  DictVo d;
  d.id = "x";
  EXPECT_EQ(dictDisplayName(d), "未命名");
  EXPECT_EQ(dictWordCountText(d), "0 词");
  d.name = "english 3";
  EXPECT_EQ(dictDisplayName(d), "english 3");
  d.shortName = "英三";
  d.wordCount = 1500;
  EXPECT_EQ(dictDisplayName(d), "英三");
  EXPECT_EQ(dictWordCountText(d), "1500 词");

  struct IndexCase {
    const char* text;
    std::int64_t index;
  };
  // Outer blanks are allowed, but the whole remaining text must be an integer: "7a" gives 0, not
  // 7, and "1.5" gives 0, not 1.
  for (const auto& c : std::vector<IndexCase>{{"3", 3}, {" 12 ", 12}, {"-2", -2}, {"abc", 0}, {"", 0}, {"1.5", 0},
                                              {"7a", 0}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseGroupDisplayIndex(c.text), c.index);
  }

  DictGroupNode empty{groupOf("e", "高考", "r"), {}, {}};
  EXPECT_EQ(groupDeletePrompt(empty), (GroupDeletePrompt{"确认删除", "确定要删除分组 \"高考\" 吗？", "确认删除"}));
  // One book is enough to switch to the cascade wording; the node below does the same with one
  // child group and no books.
  DictGroupNode withBook = empty;
  withBook.dicts.push_back(d);
  EXPECT_EQ(groupDeletePrompt(withBook),
            (GroupDeletePrompt{"级联删除确认",
                               "警告：该分组 \"高考\" 下仍有子分组或词书。级联删除将删除所有子分组，并解除这些分组与词书的关联。确定要继续吗？",
                               "级联删除"}));
  DictGroupNode withChild = empty;
  withChild.children.push_back(empty);
  EXPECT_EQ(groupDeletePrompt(withChild).confirmLabel, "级联删除");
}

}  // namespace
}  // namespace vokra
