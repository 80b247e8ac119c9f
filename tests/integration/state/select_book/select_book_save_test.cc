// Saving the chooser's selection and the learner's own books over a real database file: kept rows
// refreshed, unticked rows deleted, a catalogue book without a local row given one, a failed
// transaction writing nothing, leaving without saving writing nothing, and the custom book limit.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/tables/learning.h"
#include "app/db/tables/users.h"
#include "app/db/tables/words.h"
#include "app/router/app_router.h"
#include "app/services/word/word_bo.h"
#include "app/state/select_book/select_book_page_state.h"
#include "tests/support/bundled_matching_assets.h"
#include "tests/support/loop.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Lies well in the past, so a row that a save refreshes gets a visibly different update time.
const DateTime kOld = DateTime::fromMillisecondsSinceEpoch(1700000000000);

// Runs the chooser from load to save and checks the tables, the change log and the calls made to
// the collaborators. Books and learning rows must be inserted before makeState, because it loads
// the state before returning it.
class SelectBookSave : public test::WordDomainTest {
 protected:
  static void SetUpTestSuite() { test::useBundledPinyinReadings(); }
  void SetUp() override {
    WordDomainTest::SetUp();
    userId = "u1";
    wordBo = std::make_unique<WordBo>(sources);
    // Puts the chooser on top of the first page: a stack of 1 later means that it closed, and 2
    // that it stayed open.
    router.push("/select_book");
  }

  // The values differ from what a save gives to a new row (privileged 0, ORIGINAL), so a kept row
  // that was overwritten with defaults would show.
  void chosen(const std::string& dictId) {
    db->learningDicts().insert(LearningDict{.userId = "u1", .dictId = dictId, .isPrivileged = true,
                                            .fetchMastered = false, .sortAlg = "RANDOM", .createTime = kOld,
                                            .updateTime = kOld});
  }

  std::shared_ptr<SelectBookPageState> makeState() {
    SelectBookPageState::Collaborators c{
        .database = [this] { return db; },
        .wordBo = wordBo.get(),
        .refreshLoggedInUser = [this]() -> Task<std::optional<User>> {
          // Read at each call, so a test can log the learner out after the state has loaded.
          if (!loggedIn) co_return std::nullopt;
          User u;
          u.id = "u1";
          u.nickName = "小明";
          co_return u;
        },
        .toastError = [this](const std::string& t) { errors.push_back(t); },
        .reportNetworkError = [this](std::exception_ptr, const std::string& scene,
                                     bool) { reported.push_back(scene); },
        .withLoading = [this](Task<void> step, std::string text) -> Task<void> {
          // The text is noted before the step runs, so overlays lists the texts in the order they
          // were shown. The step is then moved into co_await, which uses it up.
          overlays.push_back(text);
          co_await std::move(step);
        },
        .requestSync = [this] { ++syncs; },
        .reportError = [this](std::exception_ptr, const std::string& scene) { reported.push_back(scene); },
        .publishLearningDictChanged = [this] { ++events; },
        .toastInfo = [this](const std::string& t) { infos.push_back(t); },
    };
    auto s = SelectBookPageState::create(router, std::move(c));
    runUntilComplete(s->loadData());
    return s;
  }

  // Every row of the database file as text, as sqlite3's dump writes it.
  static std::string dump() {
    std::string out;
    // Needs the sqlite3 command line tool. It is a separate process reading the file, so it sees
    // only what has been committed.
    FILE* p = popen(("sqlite3 '" + path() + "' .dump").c_str(), "r");
    char buf[4096];
    while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
    return out;
  }

  // The inner query sorts the ids, which makes the joined text predictable. Without rows
  // group_concat gives SQL NULL, which scalar returns as "NULL".
  std::string learning() { return scalar("SELECT group_concat(dict_id) FROM (SELECT dict_id FROM learning_dicts ORDER BY dict_id)"); }

  std::unique_ptr<WordBo> wordBo;
  AppRouter router;
  bool loggedIn = true;
  Strings errors, infos, reported, overlays;
  int syncs = 0, events = 0;
};

TEST_F(SelectBookSave, SavingUnchangedRefreshesEveryKeptRowOnce) {
  addBook("a");
  addBook("b");
  chosen("a");
  chosen("b");
  auto s = makeState();
  ASSERT_EQ(s->selection().size(), 2u);
  // Both rows were inserted with kOld, so the stored text of one serves for comparing both.
  const std::string before = scalar("SELECT update_time FROM learning_dicts WHERE dict_id = 'a'");
  runUntilComplete(s->save());
  EXPECT_EQ(changeLog(), (Strings{"UPDATE learningDicts u1-a u1", "UPDATE learningDicts u1-b u1"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM learning_dicts WHERE update_time <> '" + before + "'"), "2");
  EXPECT_EQ(scalar("SELECT group_concat(is_privileged || sort_alg) FROM learning_dicts"), "1RANDOM,1RANDOM")
      << "everything but the update time stays";
  // The sync text is shown twice, although only one sync is requested.
  EXPECT_EQ(overlays, (Strings{"保存选择...", "同步数据...", "同步数据..."}));
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(events, 1);
  EXPECT_EQ(router.stack().size(), 1u) << "the chooser closes";
}

TEST_F(SelectBookSave, UntickingDeletesTheLearningRowAndKeepsTheBook) {
  addBook("a");
  addBook("b");
  chosen("a");
  chosen("b");
  auto s = makeState();
  s->toggleDictSelectedStatus(s->selection()[0]);  // "a"
  runUntilComplete(s->save());
  // The unticked row is deleted before the kept one is refreshed, and the log holds them in that
  // order.
  EXPECT_EQ(changeLog(), (Strings{"DELETE learningDicts u1-a u1", "UPDATE learningDicts u1-b u1"}));
  EXPECT_EQ(learning(), "b");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dicts WHERE id = 'a'"), "1");
}

TEST_F(SelectBookSave, EmptySelectionDeletesEveryLearningRow) {
  addBook("a");
  chosen("a");
  auto s = makeState();
  s->toggleDictSelectedStatus(s->selection()[0]);
  runUntilComplete(s->save());
  EXPECT_EQ(learning(), "NULL");
  EXPECT_EQ(events, 1);
}

TEST_F(SelectBookSave, ATickedBookWithoutLocalRowGetsTheSystemDefaults) {
  auto s = makeState();
  DictVo remote;
  remote.id = "remote";
  remote.shortName = "四级";
  remote.wordCount = 4500;
  s->toggleDictSelectedStatus(remote);
  runUntilComplete(s->save());
  // Without a name or owner in the ticked book, the row takes its short name and the owner 15118.
  // The last column, 0111, reads as not editable, but deletable, visible and ready.
  EXPECT_EQ(scalar("SELECT owner_id || '|' || is_shared || '|' || name || '|' || word_count || '|' || editable || "
                   "deletable || visible || is_ready FROM dicts WHERE id = 'remote'"),
            "15118|1|四级|4500|0111");
  EXPECT_EQ(changeLog(), (Strings{"INSERT learningDicts u1-remote u1"})) << "the catalogue row is not change-logged";
  // Not privileged, mastered words not fetched, ORIGINAL order, and a final 1 because both times
  // are equal.
  EXPECT_EQ(scalar("SELECT is_privileged || fetch_mastered || sort_alg || (create_time = update_time) "
                   "FROM learning_dicts WHERE dict_id = 'remote'"),
            "00ORIGINAL1");

  DictVo nameless;
  nameless.id = "nameless";
  UserVo owner;
  owner.id = "someone";
  // An owner given in the book is used instead of 15118, while a book without any name gets 未命名词书.
  nameless.owner = owner;
  auto again = makeState();
  again->toggleDictSelectedStatus(nameless);
  runUntilComplete(again->save());
  EXPECT_EQ(scalar("SELECT owner_id || '|' || name FROM dicts WHERE id = 'nameless'"), "someone|未命名词书");
}

TEST_F(SelectBookSave, AFailedTransactionWritesNothingAndKeepsTheChooser) {
  addBook("a");
  chosen("a");
  auto s = makeState();
  DictVo fresh;
  fresh.id = "fresh";
  s->toggleDictSelectedStatus(s->selection()[0]);
  s->toggleDictSelectedStatus(fresh);
  // The learning row's insert fails after the delete and the book row went through.
  c->exec("CREATE TRIGGER refuse BEFORE INSERT ON learning_dicts BEGIN SELECT RAISE(ABORT, 'refused'); END");
  // Taken after the trigger is created, because the dump includes the schema and would otherwise
  // differ by the trigger alone.
  const std::string before = dump();
  runUntilComplete(s->save());
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(reported, (Strings{"保存用户词书选择"}));
  EXPECT_EQ(events, 0);
  EXPECT_EQ(syncs, 0);
  EXPECT_EQ(router.stack().size(), 2u);
  // The selection still holds "fresh" after the failure, so the learner's ticks are not lost.
  EXPECT_EQ(s->selection().size(), 1u);

  loggedIn = false;
  runUntilComplete(s->save());
  EXPECT_EQ(reported, (Strings{"保存用户词书选择", "保存用户词书选择"})) << "no learner";
}

TEST_F(SelectBookSave, LeavingWithoutSavingWritesNothing) {
  addBook("a");
  addBook("own", std::nullopt, "u1", "我的书");
  chosen("a");
  // Taken before the state is made, so the comparison covers the load as well as the two toggles.
  const std::string before = dump();
  auto s = makeState();
  s->toggleDictSelectedStatus(s->selection()[0]);
  s->toggleDictSelectedStatus(s->customDicts()[0]);
  s->close();
  router.pop();
  EXPECT_EQ(dump(), before);
}

TEST_F(SelectBookSave, CustomBooksUpToThirtyBesidesTheReservedOnes) {
  // The learner owns 31 books in this test, but the two reserved names are not counted, which
  // leaves 29.
  addBook("raw", std::nullopt, "u1", "生词本");
  addBook("mastered", std::nullopt, "u1", "已掌握");
  for (int i = 0; i < 29; ++i) addBook("own" + std::to_string(i), std::nullopt, "u1", "书" + std::to_string(i));
  auto s = makeState();
  EXPECT_EQ(s->customDictCount(), 29u);
  EXPECT_FALSE(s->customDictLimitReached());

  struct Case {
    const char* name;
    std::string input;
    SelectBookPageState::CreateOutcome outcome;
    std::size_t countAfter;
    Strings errors;
  };
  // The cases share one state and run in order. The errors add up, so the third case still expects
  // the message of the second. Creating the trimmed name raises the count from 29 to 30, and that
  // reaches the limit.
  const Case cases[] = {
      {"spaces only: nothing", "   ", SelectBookPageState::CreateOutcome::ignored, 29, {}},
      {"a name in use", "书3", SelectBookPageState::CreateOutcome::failed, 29, {"已存在同名词典"}},
      {"the 30th, trimmed", "  第三十本 ", SelectBookPageState::CreateOutcome::created, 30, {"已存在同名词典"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(runUntilComplete(s->createCustomDict(k.input)), k.outcome);
    EXPECT_EQ(s->customDictCount(), k.countAfter);
    EXPECT_EQ(errors, k.errors);
  }
  EXPECT_EQ(infos, (Strings{"创建成功"}));
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dicts WHERE name = '第三十本' AND owner_id = 'u1'"), "1");
  EXPECT_TRUE(s->customDictLimitReached()) << "the chooser opens the limit dialog instead";
}

TEST_F(SelectBookSave, DeletingAnOwnBookDropsItFromTheSelection) {
  addBook("raw", std::nullopt, "u1", "生词本");
  db->dicts().insert(Dict{.id = "own", .isReady = true, .isShared = false, .name = "我的书", .wordCount = 0,
                          .ownerId = "u1", .visible = true, .editable = true, .deletable = true, .createTime = kOld,
                          .updateTime = kOld});
  chosen("own");
  auto s = makeState();
  ASSERT_EQ(s->selection().size(), 1u);
  // A copy, because the delete empties the selection and a reference into it would dangle before
  // the second call.
  const DictVo own = s->selection()[0];
  runUntilComplete(s->deleteCustomDict(own));
  EXPECT_EQ(infos, (Strings{"已删除"}));
  EXPECT_TRUE(s->selection().empty());
  // Only 生词本 is left among the custom books.
  EXPECT_EQ(s->customDicts().size(), 1u) << "reloaded";
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dicts WHERE id = 'own'"), "0");

  // The row is already gone, so a second delete ends in an error message.
  runUntilComplete(s->deleteCustomDict(own));
  EXPECT_EQ(errors, (Strings{"词典不存在"}));
}

}  // namespace
}  // namespace vokra
