// The word management page's pure rules: the picker's filter, the book cell's text and the names the
// picker shows.
#include <gtest/gtest.h>

#include "app/state/admin/word_management/meaning_edit_state.h"
#include "app/state/admin/word_management/word_management_state.h"

namespace vokra {
namespace {

DictVo wordMgmtBook(std::string id, std::optional<std::string> name) {
  DictVo d;
  d.id = std::move(id);
  d.name = std::move(name);
  return d;
}

// The ids come out in list order, so the comparison also checks that filtering keeps the order of
// the options.
std::vector<std::string> wordMgmtIds(const std::vector<DictVo>& books) {
  std::vector<std::string> out;
  for (const auto& b : books) out.push_back(b.id);
  return out;
}

// The query is trimmed and case is ignored on both sides, so "  CET " finds both "CET4 核心.dict"
// and "cet6". Only names are searched: "3" is the id of the nameless book, yet it finds nothing.
TEST(WordManagementRules, ThePickerFiltersByTrimmedLowerCaseContainment) {
  const std::vector<DictVo> options = {wordMgmtBook("1", "CET4 核心.dict"), wordMgmtBook("2", "cet6"),
                                       wordMgmtBook("3", std::nullopt), wordMgmtBook("4", "高中英语")};
  struct Case {
    const char* query;
    std::vector<std::string> ids;
  } cases[] = {
      {"", {"1", "2", "3", "4"}},        {"   ", {"1", "2", "3", "4"}}, {"cet", {"1", "2"}},
      {"  CET ", {"1", "2"}},            {"核心", {"1"}},               {"英语", {"4"}},
      {"toefl", {}},                     {"3", {}},  // a book without a name only while the text is blank
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(wordMgmtIds(MeaningEditState::filterDictOptions(options, c.query)), c.ids);
  }
}

// The row's id decides which book is shown. With an id the cell names the owning book, without one
// the target book, and the other book is ignored even when it is the only one set. A ".dict"
// ending is cut from the shown name.
TEST(WordManagementRules, TheBookCellNamesTheOwnerOrTheTarget) {
  struct Case {
    const char* name;
    MeaningEditRow row;
    std::string text;
  } cases[] = {
      {"owned", {.id = "m1", .owningBook = wordMgmtBook("d1", "初中.dict")}, "归属 · 初中"},
      {"owned without a book", {.id = "m1"}, "归属 · 未标注"},
      {"owned, target ignored", {.id = "m1", .targetBook = wordMgmtBook("0", "通用词典")}, "归属 · 未标注"},
      {"new with target", {.targetBook = wordMgmtBook("0", "通用词典")}, "目标词书 · 通用词典"},
      {"new with a nameless target", {.targetBook = wordMgmtBook("7", std::nullopt)}, "目标词书 · 未标注"},
      {"new, owner ignored", {.owningBook = wordMgmtBook("d1", "初中.dict")}, "目标词书 · 未标注"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MeaningEditState::dictCellText(c.row), c.text);
  }
  // The picker falls back to the id of a nameless book, where the cell above shows "未标注".
  EXPECT_EQ(MeaningEditState::pickerName(wordMgmtBook("d9", std::nullopt)), "d9");
  EXPECT_EQ(MeaningEditState::pickerName(wordMgmtBook("d9", "高考.dict")), "高考");
}

TEST(WordManagementRules, ARowAddedBeforeTheOptionsTargetsTheBuiltInCommonBook) {
  WordVo w;
  w.spell = "apple";
  w.meaningItems = std::vector<MeaningItemVo>{MeaningItemVo{.ciXing = "n."}};
  // The loaded meaning gets no target book, so its cell reads "未标注"; only a row added by hand
  // receives the default one.
  auto editor = MeaningEditState::create({}, w, nullptr);
  ASSERT_EQ(editor->rows().size(), 1u);
  EXPECT_FALSE(editor->rows()[0].id) << "a loaded meaning without id counts as new";
  EXPECT_EQ(MeaningEditState::dictCellText(editor->rows()[0]), "目标词书 · 未标注");
  editor->addRow();
  // This reference points into the editor's rows, so it must not be used after the removeRow call
  // below.
  const auto& target = editor->rows()[1].targetBook;
  ASSERT_TRUE(target);
  EXPECT_EQ(target->id, "0");
  EXPECT_EQ(target->name, "通用词典");
  // Removing the loaded row leaves just the added one, which shows that a row without an id can be
  // removed by its index.
  editor->removeRow(0);
  EXPECT_EQ(editor->rows().size(), 1u);
  WordVo noId;
  EXPECT_EQ(WordManagementState::idLine(noId), "ID: 未知");
  noId.id = "w1";
  EXPECT_EQ(WordManagementState::idLine(noId), "ID: w1");
}

}  // namespace
}  // namespace vokra
