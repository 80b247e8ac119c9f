// A desk book card whose word list fails to open after the card went away (the desk reloaded while
// the list was open): the failure is still told, and the card's memory is not touched (a fault the
// sanitizer build names).
#include <gtest/gtest.h>

#include "app/db/dao/learning_dicts_dao.h"
#include "app/page/word_lists/desk_section.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/support/word_domain_test.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// The fixture puts one user with one two-word book on the desk, over a real test database. The
// test holds the opening of the book's list in a suspended coroutine, removes the desk, and only
// then lets the opening fail, so the failure handling runs after its card has gone.
class DeskCardLifetime : public test::WordDomainTest {
 protected:
  void SetUp() override {
    // Runs first because the inserts below need the database.
    WordDomainTest::SetUp();
    userId = "u1";
    db->users().insert(User{.id = "u1", .userName = "u1", .createTime = atSecond(1), .updateTime = atSecond(1)});
    db->dicts().insert(Dict{.id = "B", .isReady = true, .isShared = true, .name = "Oxford", .wordCount = 2,
                            .ownerId = "15118", .visible = true, .createTime = atSecond(1), .updateTime = atSecond(1)});
    for (const char* w : {"w0", "w1"}) {
      addWord(w, std::string("spell") + w);
      addBookWord("B", w);
    }
    addLearningBook("u1", "B");
  }
  void TearDown() override {
    // The test discards the desk itself and clears the pointer, so this only acts when it stopped
    // early.
    if (desk) ui.discard(*desk);
    desk = nullptr;
    test::settleWithin(50ms);
    WordDomainTest::TearDown();
  }

  test::DialogTestWindow ui;
  MyDeskSection* desk = nullptr;
};

TEST_F(DeskCardLifetime, AListThatFailsToOpenAfterTheCardWentAwayIsStillToldAndLeavesTheCardAlone) {
  // The coroutine below refers to these locals, so it must end before the test does; waiting for
  // the toast sees to that.
  bool opening = false, fail = false;
  std::vector<std::string> toasts;
  DeskActions actions{
      .openBookChooser = {},
      .openDictList = [&](std::string) -> Task<void> {
        // Tells the test that the tap got here. The coroutine then looks at `fail` every 5 ms,
        // which keeps it suspended while the card is removed.
        opening = true;
        while (!fail) co_await engine::delay(5ms);
        throw std::runtime_error("路由不可用");
      },
      .toastError = [&](const std::string& text) { toasts.push_back(text); },
  };
  DeskService::Collaborators d{.database = [this] { return db; },
                               .loggedInUserId = [this] { return userId; },
                               .fetchDictInfo = {},
                               .requestSync = [] {},
                               .publishLearningDictChanged = [] {}};
  desk = Gtk::make_managed<MyDeskSection>(std::make_shared<DeskService>(d), actions, [] {});
  ui.root.pack_start(*desk, true, true);
  desk->show();
  desk->setLearningDicts(std::make_shared<const std::vector<LearningDict>>(
      test::runUntilComplete(db->dao<LearningDictsDao>().getLearningDictsOfUser("u1"))));
  // The card's own counts are awaited first, so that the list's opening is the work left pending
  // when it goes.
  test::iterateUntil([&] { return desk->cards().size() == 1 && desk->cards()[0]->countsLoaded(); }, 10s);
  ASSERT_EQ(desk->cards().size(), 1u);
  ui.settle();

  test::clickOn(ui.window, *test::findWidget(*desk->cards()[0], "e2e_desk_card_name"));
  test::iterateUntil([&] { return opening; }, 5s);
  ASSERT_TRUE(opening) << "the tap opened the list";
  ui.discard(*desk);  // the desk's next load replaced its cards
  desk = nullptr;
  // Gives the loop time to finish the removal before the failure is let loose; the other way round
  // the card might still exist.
  test::settleWithin(50ms);
  fail = true;
  test::iterateUntil([&] { return !toasts.empty(); }, 5s);
  // Exactly one message, in the card's own words and not the exception's text.
  EXPECT_EQ(toasts, std::vector<std::string>{"无法打开词书"});
}

}  // namespace
}  // namespace vokra
