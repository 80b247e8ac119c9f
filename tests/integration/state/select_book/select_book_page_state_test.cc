// The dictionary chooser's catalogue over a real database file: the tab shapes read from the catalogue
// tables, the selection from the learner's rows, the sort order and its preference, the search by
// characters and pinyin with the tab controller it keeps or replaces, and a load without a learner.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/db/tables/catalogue.h"
#include "app/db/tables/words.h"
#include "app/router/app_router.h"
#include "app/services/prefs.h"
#include "app/services/word/word_bo.h"
#include "app/state/select_book/dict_catalogue.h"
#include "app/state/select_book/select_book_page_state.h"
#include "app/util/completion.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/loop.h"
#include "tests/support/prefs_home.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

// The rows that group, link and book insert all share this time, so creation time cannot decide
// the order of books and the expected lists stay stable.
const DateTime kCatalogueT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// A null parent and an empty one both mean a top group; the first shape case uses one of each.
struct GroupRow {
  std::string id, name;
  std::optional<std::string> parent;
  int index;
};

// Tests insert rows through group, link and book, make a state, and then run loadData, which reads
// them. What the state sends out lands in the fixture's fields. Its collaborators capture this, so
// a state must not be used after the fixture is gone.
class SelectBookCatalogue : public test::WordDomainTest {
 protected:
  // The pinyin searches below depend on these readings, which are loaded once for the whole suite.
  static void SetUpTestSuite() { test::useBundledPinyinReadings(); }
  void SetUp() override {
    WordDomainTest::SetUp();
    userId = "u1";
    wordBo = std::make_unique<WordBo>(sources);
  }

  void group(const GroupRow& g) {
    db->dictGroups().insert(DictGroup{.id = g.id, .name = g.name, .parentId = g.parent, .displayIndex = g.index,
                                      .createTime = kCatalogueT, .updateTime = kCatalogueT});
  }
  void link(const std::string& groupId, const std::string& dictId) {
    db->groupAndDictLinks().insert(
        GroupAndDictLink{.groupId = groupId, .dictId = dictId, .createTime = kCatalogueT, .updateTime = kCatalogueT});
  }
  // The default owner keeps a book out of the custom tab; pass "u1" to make it one of the
  // learner's own books.
  void book(const std::string& id, const std::string& name, bool visible = true, const std::string& owner = "15118") {
    db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = 0,
                            .ownerId = owner, .visible = visible, .createTime = kCatalogueT,
                            .updateTime = kCatalogueT});
  }

  // Only creates the state; nothing is loaded until the test runs loadData. With loggedIn false
  // the learner's read gives nullopt, which sends the load to the login page.
  std::shared_ptr<SelectBookPageState> makeState(bool loggedIn = true) {
    SelectBookPageState::Collaborators c{
        .database = [this] { return db; },
        .wordBo = wordBo.get(),
        .refreshLoggedInUser = [this, loggedIn]() -> Task<std::optional<User>> {
          // A test that sets userHeld stops the load here until it completes it; otherwise the
          // read goes straight on.
          if (userHeld) co_await userHeld->wait();
          if (!loggedIn) co_return std::nullopt;
          User u;
          u.id = *userId;
          co_return u;
        },
        .storedSortOrder = [this] { return storedOrder; },
        .storeSortOrder = [this](std::string_view n) { storedOrder = std::string(n); },
        .toastError = [this](const std::string& t) { toasts.push_back(t); },
        .reportNetworkError = [this](std::exception_ptr, const std::string& scene,
                                     bool) { reportedScenes.push_back(scene); },
        .prewarmPinyin = [this] { ++prewarms; },
    };
    return SelectBookPageState::create(router, std::move(c));
  }

  // "Tab[sub:book,book|sub:book]" per catalogue tab.
  static std::string shape(const SelectBookPageState& s) {
    std::string out;
    for (const DictGroupVo& tab : s.tabs()) {
      // The custom tab has no place in the expected shapes, so it is skipped here and checked by
      // its id instead.
      if (isCustomTab(tab)) continue;
      if (!out.empty()) out += " ";
      out += tab.name + "[";
      bool firstSub = true;
      // An absent list reads as an empty one. The copy that value_or returns lives for the whole
      // loop, so the references into it stay valid.
      for (const DictGroupVo& sub : tab.childGroups.value_or(std::vector<DictGroupVo>{})) {
        out += (firstSub ? "" : "|") + sub.name + ":";
        firstSub = false;
        bool firstBook = true;
        for (const DictVo& d : sub.dicts.value_or(std::vector<DictVo>{})) {
          out += (firstBook ? "" : ",") + d.id;
          firstBook = false;
        }
      }
      out += "]";
    }
    return out;
  }

  std::unique_ptr<WordBo> wordBo;
  AppRouter router;
  // Takes the place of the stored preference for states made by makeState; the real Prefs are used
  // only through the static read and write functions.
  std::optional<std::string> storedOrder;
  Strings toasts;
  Strings reportedScenes;
  int prewarms = 0;
  Completion<bool>* userHeld = nullptr;  // while set, the learner's read waits for it
};

TEST_F(SelectBookCatalogue, TabShapesFollowTheGroupTree) {
  struct Case {
    const char* name;
    std::vector<GroupRow> groups;
    std::vector<std::pair<std::string, std::string>> links;  // group, book
    std::string shape;
  };
  // In the first case g2 has only books of its own, so its single sub-category carries the tab's
  // name. g1 has its own b1 and a child with b3, so 全部 joins both as b1,b3 and the child follows.
  // In the third case c2 links only to a missing book, so it drops out and c1 stands alone without
  // 全部.
  const Case cases[] = {
      {"no root: top groups are those without a parent, by display index",
       {{"g1", "考研", std::nullopt, 2}, {"g2", "四级", "", 1}, {"g3", "核心", "g1", 0}},
       {{"g1", "b1"}, {"g2", "b2"}, {"g3", "b3"}},
       "四级[四级:b2] 考研[全部:b1,b3|核心:b3]"},
      {"with a root only its children are tabs; root and 其他 never appear",
       {{"r", "root", std::nullopt, 0}, {"g1", "考研", "r", 1}, {"o", "其他", "r", 0},
        {"loose", "散", std::nullopt, 0}, {"oc", "其他", "g1", 0}},
       {{"g1", "b1"}, {"o", "b2"}, {"loose", "b3"}, {"r", "b4"}, {"oc", "b2"}},
       "考研[考研:b1]"},
      {"one child with books and no own books: that child alone",
       {{"g1", "高考", std::nullopt, 0}, {"c1", "必修", "g1", 0}, {"c2", "选修", "g1", 1}},
       {{"c1", "b1"}, {"c1", "b2"}, {"c2", "missing"}},
       "高考[必修:b1,b2]"},
      {"own books and one child: 全部 and the child; a book in both is listed once",
       {{"g1", "高考", std::nullopt, 0}, {"c1", "必修", "g1", 0}},
       {{"g1", "b1"}, {"g1", "b2"}, {"c1", "b2"}, {"c1", "b3"}},
       "高考[全部:b1,b2,b3|必修:b2,b3]"},
      {"a top group whose books are missing or invisible gives no tab",
       {{"g1", "空", std::nullopt, 0}, {"c1", "子", "g1", 0}, {"g2", "有", std::nullopt, 1}},
       {{"g1", "hidden"}, {"g1", "missing"}, {"c1", "hidden"}, {"g2", "b1"}},
       "有[有:b1]"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // Every case starts from an empty catalogue; without this, groups and links of the case before
    // would add tabs to the next shape.
    for (const char* t : {"group_and_dict_links", "dict_groups", "dicts"}) c->exec(std::string("DELETE FROM ") + t);
    // These names hold no year and the times are equal, so the books come out in name order, b1 to
    // b4.
    for (const char* id : {"b1", "b2", "b3", "b4"}) book(id, std::string("book ") + id + ".dict");
    book("hidden", "hidden", false);
    for (const GroupRow& g : k.groups) group(g);
    for (const auto& [g, d] : k.links) link(g, d);
    auto s = makeState();
    runUntilComplete(s->loadData());
    // Stops the test before front() is called, which is undefined on an empty vector.
    ASSERT_FALSE(s->tabs().empty());
    EXPECT_EQ(s->tabs().front().id, kCustomTabId) << "the custom tab comes first";
    EXPECT_EQ(shape(*s), k.shape);
    EXPECT_FALSE(s->loading());
  }
  // The list gathers over all the cases, so one check at the end shows that none of the loads
  // failed.
  EXPECT_TRUE(reportedScenes.empty());
}

TEST_F(SelectBookCatalogue, CatalogueBooksCarryShortNamesAndCustomBooksLeaveOutMastered) {
  book("b1", "Oxford.dict");
  group({"g1", "牛津", std::nullopt, 0});
  link("g1", "b1");
  book("own", "我的书", true, "u1");
  book("mastered", "已掌握", true, "u1");
  auto s = makeState();
  // Checked before loadData, so the count can only come from creating the state.
  EXPECT_EQ(prewarms, 1) << "the pinyin tables warm up when the state is made";
  runUntilComplete(s->loadData());
  // Index 0 is the custom tab, so the first catalogue tab is at 1. The reference points into the
  // state's tabs and is used before another load replaces them.
  const DictVo& b1 = s->tabs()[1].childGroups->front().dicts->front();
  EXPECT_EQ(b1.shortName, "Oxford");
  EXPECT_EQ(b1.visible, true);
  // Both own and mastered belong to u1, yet only own is listed: the book named 已掌握 is left out.
  ASSERT_EQ(s->customDicts().size(), 1u);
  EXPECT_EQ(s->customDicts()[0].id, "own");
}

TEST_F(SelectBookCatalogue, SelectionComesFromLearningRowsUnlessKept) {
  book("b1", "Cambridge.dict");
  book("own", "我的书", true, "u1");
  addLearningBook("u1", "own");
  addLearningBook("u1", "b1");
  // No dicts row exists for this id. The learning row still counts as a selection, so the state
  // holds an entry with nothing but the id.
  addLearningBook("u1", "gone");
  auto s = makeState();
  runUntilComplete(s->loadData());
  ASSERT_EQ(s->selection().size(), 3u);
  EXPECT_EQ(s->selection()[0].canDelete.has_value(), true) << "the custom book itself";
  EXPECT_EQ(s->selection()[1].shortName, "Cambridge") << "built from the local row";
  EXPECT_EQ(s->selection()[2].id, "gone");
  EXPECT_FALSE(s->selection()[2].name.has_value()) << "only the id";

  // Only the id is set, so the checks below pass only if selected books are matched by id and not
  // by their other fields.
  DictVo b1;
  b1.id = "b1";
  EXPECT_TRUE(s->isDictSelected(b1));
  s->toggleDictSelectedStatus(b1);
  EXPECT_FALSE(s->isDictSelected(b1));
  // The untick lives only in the state, as toggling writes nothing to the database. loadData(true)
  // therefore keeps it, while the plain loadData below reads the learning rows again and b1 comes
  // back ticked.
  runUntilComplete(s->loadData(true));
  EXPECT_FALSE(s->isDictSelected(b1)) << "a reload that keeps the selection keeps the untick";
  runUntilComplete(s->loadData());
  EXPECT_TRUE(s->isDictSelected(b1));
}

TEST_F(SelectBookCatalogue, SearchFiltersTabsAndTheControllerFollowsTheirCount) {
  for (auto [id, name] : std::vector<std::pair<const char*, const char*>>{
           {"b1", "英语词汇.dict"}, {"b2", "考研核心词.dict"}, {"b3", "Business Words"}, {"b4", "长难句.dict"}}) {
    book(id, name);
  }
  group({"g1", "英语", std::nullopt, 0});
  group({"g2", "考研", std::nullopt, 1});
  group({"g3", "商务", std::nullopt, 2});
  link("g1", "b1");
  link("g2", "b2");
  link("g3", "b3");
  link("g2", "b4");
  book("own", "生词本", true, "u1");
  auto s = makeState();
  runUntilComplete(s->loadData());
  // Three catalogue tabs and the custom tab.
  ASSERT_EQ(s->filteredTabs().size(), 4u);
  const auto first = *s->tabController();
  EXPECT_EQ(first.length, 4u);
  s->selectTab(2);

  // The outer spaces and the case are ignored, so this finds "Business Words". The chosen
  // sub-categories keep their four entries, because a search narrows only the filtered tabs.
  s->setSearchText("  BUSINESS ");
  EXPECT_EQ(s->chosenSubCategory().size(), 4u);
  auto names = [&] {
    Strings out;
    // filteredTabs gives pointers to tabs, so the names are copied out, and each call of the
    // lambda reads the filter afresh.
    for (const DictGroupVo* t : s->filteredTabs()) out.push_back(t->name);
    return out;
  };
  EXPECT_EQ(names(), (Strings{"商务"}));

  struct Case {
    const char* keyword;
    Strings tabs;
  };
  // A tab stays when one of its books matches. For example "cnj" takes one initial from each
  // character of 长难句, which is b4, and b4 is linked to 考研. Since 长 can be read chang or zhang,
  // both "cnj" and "znj" must find it. "汇词语" finds 英语词汇 because all three characters occur in it,
  // whatever their order.
  const Case cases[] = {
      {"yych", {"英语"}},           // pinyin initials of 英语词汇
      {"kaoyan", {"考研"}},         // full pinyin
      {"英 语", {"英语"}},          // spaces removed
      {"汇词语", {"英语"}},         // every character, another order
      {"qqq", {}},                  // nothing
      {"shengci", {"自定义"}},      // a custom book by pinyin
      {"cnj", {"考研"}},            // 长 read chang, not only its first reading zhang
      {"changnanju", {"考研"}},
      {"znj", {"考研"}},
      {"zhangnanju", {"考研"}},
      {"cnq", {}},                  // 句 has no reading q
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keyword);
    s->setSearchText(c.keyword);
    EXPECT_EQ(names(), c.tabs);
    // With "qqq" no tab is left, and the controller is still there with length 0, so it can be
    // dereferenced in every case.
    EXPECT_EQ(s->tabController()->length, c.tabs.size());
  }

  s->setSearchText("");
  ASSERT_EQ(s->tabController()->length, 4u);
  s->selectTab(3);
  // A copy, so the generation and index can still be compared after the state has changed its own
  // controller.
  const auto kept = *s->tabController();
  runUntilComplete(s->loadData(true));
  EXPECT_EQ(s->tabController()->generation, kept.generation) << "the same number of tabs keeps the controller";
  EXPECT_EQ(s->tabController()->index, 3u);
  // Leaves one tab where index 3 was selected. That index would lie past the end, so the
  // controller is replaced and starts at 0.
  s->setSearchText("英语");
  EXPECT_NE(s->tabController()->generation, kept.generation);
  EXPECT_EQ(s->tabController()->index, 0u) << "a new controller starts on the first tab";
}

TEST_F(SelectBookCatalogue, ChosenSubCategoriesSurviveReloads) {
  book("b1", "a.dict");
  group({"g1", "考研", std::nullopt, 0});
  link("g1", "b1");
  auto s = makeState();
  runUntilComplete(s->loadData());
  EXPECT_EQ(s->chosenSubCategoryOf("考研"), 0);
  // The choice is stored under the tab's name, so it survives a reload that adds another tab. It
  // also comes back exactly as given: the 2 is returned although 考研 has a single book group here.
  s->chooseSubCategory("考研", 2);
  group({"g2", "四级", std::nullopt, 1});
  link("g2", "b1");
  runUntilComplete(s->loadData(true));
  EXPECT_EQ(s->chosenSubCategoryOf("考研"), 2);
  // at() throws for an absent key, so this also shows that the reload gave the new tab an entry of
  // its own.
  EXPECT_EQ(s->chosenSubCategory().at("四级"), 0);
}

TEST_F(SelectBookCatalogue, WithNobodyLoggedInTheLoginOpens) {
  auto s = makeState(false);
  runUntilComplete(s->loadData());
  // The load ends at the missing learner: it shows the message, opens the login and builds no
  // tabs, not even the custom one.
  EXPECT_EQ(toasts, (Strings{"请先登录"}));
  EXPECT_EQ(router.currentLocation(), "/login");
  EXPECT_TRUE(s->tabs().empty());
}

// A screen can go while its first load waits (the start rebuilds a page built before the learner was
// restored): the load keeps its state until it ends, and then lets it go.
TEST_F(SelectBookCatalogue, AStateDroppedWhileItLoadsLivesUntilTheLoadEnds) {
  book("b1", "a.dict");
  group({"g1", "考研", std::nullopt, 0});
  link("g1", "b1");
  // A local that the load waits on, so the load has to end before the test does.
  Completion<bool> userRead;
  userHeld = &userRead;
  auto s = makeState();
  const std::weak_ptr<SelectBookPageState> weak = s;
  // Started without being awaited; the load goes as far as the learner's read and waits there.
  engine::detach(s->loadData());
  // Drops the test's only owning reference. The weak pointer does not count, so from here on only
  // the waiting load can keep the state alive.
  s.reset();
  EXPECT_FALSE(weak.expired()) << "the waiting load lost its state";
  userRead.complete(true);
  // Completing the read does not finish the load at once, so the loop is turned until the state is
  // gone, for at most five seconds.
  test::iterateUntil([&] { return weak.expired(); }, 5s);
  EXPECT_TRUE(weak.expired()) << "the ended load still holds its state";
}

TEST_F(SelectBookCatalogue, AFailedLoadIsReportedAndWhatWasBuiltIsShown) {
  book("b1", "a.dict");
  group({"g1", "考研", std::nullopt, 0});
  link("g1", "b1");
  // Makes the read of the learner's selection fail while books, groups and links can still be
  // read. The load must report that, clear its loading flag and still leave a tab controller.
  c->exec("DROP TABLE learning_dicts");
  auto s = makeState();
  runUntilComplete(s->loadData());
  EXPECT_EQ(reportedScenes, (Strings{"加载词书数据"}));
  EXPECT_FALSE(s->loading());
  EXPECT_TRUE(s->tabController().has_value());
}

TEST_F(SelectBookCatalogue, SortOrderIsReadAndStoredByName) {
  test::PrefsHome prefs;
  struct Case {
    std::optional<std::string> stored;
    DictSortOrder order;
  };
  const Case cases[] = {{std::nullopt, DictSortOrder::newestFirst},
                        {"bogus", DictSortOrder::newestFirst},
                        {"oldestFirst", DictSortOrder::oldestFirst},
                        {"nameAsc", DictSortOrder::nameAsc}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    // Each case writes or removes the key itself, so no value is carried over from the case
    // before.
    if (c.stored) runUntilComplete(Prefs::write(DictSortOrderExt::kPrefKey, *c.stored));
    else runUntilComplete(Prefs::remove(DictSortOrderExt::kPrefKey));
    // A missing name and an unknown one both fall back to newestFirst.
    EXPECT_EQ(DictSortOrderExt::fromName(SelectBookPageState::readSortOrderPref()), c.order);
  }
  runUntilComplete(Prefs::write(DictSortOrderExt::kPrefKey, std::int64_t{3}));
  EXPECT_EQ(SelectBookPageState::readSortOrderPref(), std::nullopt) << "a number names no order";
  // The write is not awaited, so the new value has to be readable as soon as the call returns.
  SelectBookPageState::writeSortOrderPref(DictSortOrderExt::name(DictSortOrder::oldestFirst));
  EXPECT_EQ(Prefs::read<std::string>(DictSortOrderExt::kPrefKey), "oldestFirst");

  // This goes through the collaborators and not through Prefs. The unknown name gives the default
  // order, and setSortOrder then stores the new name.
  storedOrder = "bogus";
  auto s = makeState();
  EXPECT_EQ(s->sortOrder(), DictSortOrder::newestFirst);
  s->setSortOrder(DictSortOrder::nameAsc);
  EXPECT_EQ(storedOrder, "nameAsc");
}

// The id repeats the name so that a sorted list can be checked by its ids. The name field stays
// unset, which means that years and names are taken from shortName.
DictVo sortBook(const std::string& name, std::optional<std::int64_t> createdMs = std::nullopt) {
  DictVo d;
  d.id = name;
  d.shortName = name;
  if (createdMs) d.createTime = DateTime::fromMillisecondsSinceEpoch(*createdMs);
  return d;
}

// Takes the books by value, because sortDicts reorders the list in place and the callers sort the
// same list several times.
Strings sortedNames(std::vector<DictVo> books, DictSortOrder order, bool customTab = false) {
  sortDicts(books, order, customTab);
  Strings out;
  for (const DictVo& b : books) out.push_back(b.id);
  return out;
}

TEST(DictOrder, YearsThenCreationTimesThenNames) {
  const std::vector<DictVo> dated{sortBook("四级 2019"), sortBook("无年份", 9000), sortBook("考研2024真题"),
                                  sortBook("Zeta 1899")};
  EXPECT_EQ(sortedNames(dated, DictSortOrder::newestFirst), (Strings{"考研2024真题", "四级 2019", "无年份", "Zeta 1899"}))
      << "1899 is no year; without years the book with a creation time goes first";
  // Dated books lead in both directions, here 2019 before 2024. Among the undated ones the order
  // turns round: the book without a creation time now comes before the one with 9000.
  EXPECT_EQ(sortedNames(dated, DictSortOrder::oldestFirst), (Strings{"四级 2019", "考研2024真题", "Zeta 1899", "无年份"}));
  // Chinese names follow their character codes and not their pinyin: 四 is U+56DB, 无 is U+65E0 and
  // 考 is U+8003, whereas by pinyin 考 would come first.
  EXPECT_EQ(sortedNames(dated, DictSortOrder::nameAsc), (Strings{"Zeta 1899", "四级 2019", "无年份", "考研2024真题"}));

  struct Case {
    const char* name;
    DictVo a, b;
    DictSortOrder order;
    int sign;  // of compareDicts(a, b)
  };
  // A positive sign puts b first. Names are compared without regard to case: "B" against "a" gives
  // 1, where plain character codes (66 and 97) would give -1. In the first case both years are
  // 2020, so the times 1 and 2 are never weighed and "A 2020" wins by name.
  const Case cases[] = {
      {"equal years go to the name, not the time", sortBook("b 2020", 1), sortBook("A 2020", 2),
       DictSortOrder::newestFirst, 1},
      {"later time first under newest", sortBook("a", 1), sortBook("b", 2), DictSortOrder::newestFirst, 1},
      {"earlier time first under oldest", sortBook("a", 1), sortBook("b", 2), DictSortOrder::oldestFirst, -1},
      {"only one time: first under newest", sortBook("z", 1), sortBook("a"), DictSortOrder::newestFirst, -1},
      {"only one time: last under oldest", sortBook("z", 1), sortBook("a"), DictSortOrder::oldestFirst, 1},
      {"equal times fall back to the name", sortBook("B", 5), sortBook("a", 5), DictSortOrder::newestFirst, 1},
      {"a dated name first under oldest too", sortBook("a"), sortBook("b 1999"), DictSortOrder::oldestFirst, 1},
      {"same name", sortBook("a"), sortBook("A"), DictSortOrder::nameAsc, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int got = compareDicts(c.a, c.b, c.order);
    // Reduces the result to -1, 0 or 1, so that only its sign matters and not its size.
    EXPECT_EQ((got > 0) - (got < 0), c.sign);
  }
  // The four digits need no boundary after them: "20231" gives 2023.
  EXPECT_EQ(extractDictYear("第20231版"), 2023) << "the first match anywhere";
  EXPECT_EQ(extractDictYear(""), std::nullopt);
}

TEST(DictOrder, TheNewWordsBookLeadsTheCustomTab) {
  DictVo words = sortBook("zz");
  // The new-words book is known by its name; its short name "zz" would otherwise sort it last, as
  // the nameAsc check outside the custom tab shows. Behind it the usual order holds, with the
  // dated book before "b".
  words.name = "生词本";
  const std::vector<DictVo> books{sortBook("a 2024"), words, sortBook("b")};
  EXPECT_EQ(sortedNames(books, DictSortOrder::newestFirst, true), (Strings{"zz", "a 2024", "b"}));
  EXPECT_EQ(sortedNames(books, DictSortOrder::nameAsc, false), (Strings{"a 2024", "b", "zz"}));
}

}  // namespace
}  // namespace vokra
