// The word-list hub's state over a real database file: the counts of the built-in lists and the desk
// books of the learner, which events reload at once and which only mark the hub for the home shell,
// the live slot with two hubs, the last load winning, and opening lists (the new-words book included).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/event/events.h"
#include "app/services/word/word_bo.h"
#include "app/state/word_lists/word_lists_page_state.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/util/completion.h"
#include "tests/support/loop.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;

// Runs the loop until `done` holds, within a generous bound; whether it does.
bool hubWaitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  // The predicate is asked once more after the loop ends, so an expired bound gives false and the
  // caller's assertion fails instead of the test hanging.
  test::iterateUntil(done, bound);
  return done();
}

// The seed gives one learner, u1, four words a to d, all in book B, which is on the desk. Book M
// holds a, book R holds d, and b and c are learning words, so the hub should count 学习中 2, 已掌握 1
// and 生词本 1. Tests that add d to the learning words expect 3 after a reload. The collaborators
// point into the fixture, so a hub must not outlive it.
class WordListsHub : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    db->users().insert(User{.id = "u1", .userName = "u1", .createTime = atSecond(1), .updateTime = atSecond(1)});
    userId = "u1";
    addBook("B");
    addBook("M", std::nullopt, "u1", "已掌握");
    addBook("R", std::nullopt, "u1", "生词本");
    for (const char* w : {"a", "b", "c", "d"}) {
      addWord(w, std::string("spell-") + w);
      addBookWord("B", w);
    }
    addBookWord("M", "a");
    addBookWord("R", "d");
    addLearningWord("u1", "b");
    addLearningWord("u1", "c");
    addLearningBook("u1", "B");
  }

  // The lambdas read bo, userId and db through the fixture at the time of the call. A test can
  // therefore sign the learner out or swap bo, and a hub that already exists sees the change.
  // Tests copy this set and replace single entries before they create their hub.
  WordListsPageState::Collaborators collaborators() {
    return {.wordLists = [this] { return bo->getWordLists(); },
            .loggedInUserId = [this] { return userId; },
            .learningDictsOfUser =
                [this](std::string user) { return db->dao<LearningDictsDao>().getLearningDictsOfUser(user); },
            .openers = {},
            .rawWordDict = [this] { return bo->getRawWordDict(); },
            .openRawWordDict = [this](DictVo book) -> Task<void> {
              // Recorded as id and name joined by a bar, "R|生词本" for the seeded book, or the id
              // alone when the book has no name.
              opened.push_back(book.id + (book.name ? "|" + *book.name : ""));
              co_return;
            },
            .toastError = [this](const std::string& t) { toasts.push_back(t); },
            .liveTabs = &live};
  }
  // Returns with the first load finished, so tests that use it start from filled counts and a
  // settled loadsStarted().
  std::shared_ptr<WordListsPageState> makeHub() {
    auto hub = WordListsPageState::create(collaborators());
    EXPECT_TRUE(hubWaitFor([&] { return hub->loaded(); }, std::chrono::seconds(10)));
    return hub;
  }

  std::unique_ptr<WordBo> bo;
  LiveTabStates live;
  std::vector<std::string> opened, toasts;
};

TEST_F(WordListsHub, ShowsTheCountsOfEveryListAndTheLearnersDeskBooks) {
  auto hub = WordListsPageState::create(collaborators());
  EXPECT_FALSE(hub->loaded()) << "the loading panel shows until the first load ends";
  ASSERT_TRUE(hubWaitFor([&] { return hub->loaded(); }, std::chrono::seconds(10)));
  // The domain is asked directly for the same lists. The loop below then shows that the hub passes
  // each count on unchanged, while the literal figures after it tie the counts to the seeded rows.
  const auto expected = runUntilComplete(bo->getWordLists());
  ASSERT_TRUE(expected.success);
  ASSERT_EQ(expected.data->size(), 11u);
  for (const auto& list : *expected.data) {
    SCOPED_TRACE(list.name);
    EXPECT_EQ(hub->countOf(list.name), list.wordCount);
  }
  EXPECT_EQ(hub->countOf("学习中"), 2);
  EXPECT_EQ(hub->countOf("已掌握"), 1);
  EXPECT_EQ(hub->countOf("生词本"), 1);
  // A name that no list carries counts as 0 and does not throw.
  EXPECT_EQ(hub->countOf("没有这个词表"), 0);
  ASSERT_EQ(hub->learningDicts()->size(), 1u);
  EXPECT_EQ(hub->learningDicts()->front().dictId, "B");
}

TEST_F(WordListsHub, WithoutALearnerEveryCountIsZeroAndTheDeskEmpty) {
  // The learner must go before the hub is made, because creating a hub already starts its first
  // load.
  userId.reset();
  auto hub = makeHub();
  EXPECT_TRUE(hub->wordLists().empty());
  EXPECT_EQ(hub->countOf("学习中"), 0);
  EXPECT_TRUE(hub->learningDicts()->empty());
}

TEST_F(WordListsHub, AFailedLoadEndsTheLoadingPanelAndKeepsTheListsHeld) {
  auto c = collaborators();
  bool fail = false;
  // The original function is captured by value before the entry is overwritten; going through c
  // instead would make the wrapper call itself. The flag is captured by reference, so the test can
  // let the first load pass and make a later one throw.
  c.learningDictsOfUser = [&, inner = c.learningDictsOfUser](std::string user) -> Task<std::vector<LearningDict>> {
    if (fail) throw std::runtime_error("disk gone");
    co_return co_await inner(user);
  };
  auto hub = WordListsPageState::create(c);
  ASSERT_TRUE(hubWaitFor([&] { return hub->loaded(); }, std::chrono::seconds(10)));
  const auto before = hub->learningDicts();
  fail = true;
  // With d added, a load that took effect would count 3. The 2 below shows that a failure in the
  // desk books' query also keeps the word lists from being replaced.
  addLearningWord("u1", "d");
  runUntilComplete(hub->loadData());
  EXPECT_EQ(hub->countOf("学习中"), 2) << "a failed load changes nothing";
  EXPECT_EQ(hub->learningDicts(), before);
}

TEST_F(WordListsHub, AWrongAnswerOnlyMarksTheHubTheOtherEventsReloadAtOnce) {
  auto hub = makeHub();
  ASSERT_EQ(live.live(NavTabKey::wordLists), hub.get());
  const int start = hub->loadsStarted();
  EventBus::publishNewWrongWord(NewWrongWordEvent{.wordId = "b"});
  ASSERT_TRUE(hubWaitFor([&] { return hub->isDirty(); }, std::chrono::seconds(10)));
  // The mark has already been seen at this point, so the event has been handled, and an unchanged
  // load count means that it started no load.
  EXPECT_EQ(hub->loadsStarted(), start);
  // The home shell's switch to the tab: one reload, then none while clean.
  auto* slot = live.live(NavTabKey::wordLists);
  // Reloads only when marked, which also clears the mark. The same check two lines on therefore
  // does nothing, and the total stays at start + 1.
  if (slot->isDirty()) slot->refreshData();
  EXPECT_FALSE(hub->isDirty());
  if (slot->isDirty()) slot->refreshData();
  EXPECT_EQ(hub->loadsStarted(), start + 1);

  struct Case {
    const char* name;
    std::function<void()> publish;
  };
  const std::vector<Case> cases = {
      {"download completed", [] { EventBus::publishDictDownloadCompleted(); }},
      {"learning dicts changed", [] { EventBus::publishLearningDictChanged(); }},
      {"dict words changed", [] { EventBus::publishDictWordsChanged(); }},
      {"word deleted from a list", [] { EventBus::publishWordDeletedFromWordList(WordDeletedFromWordListEvent{.wordId = "a"}); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const int before = hub->loadsStarted();
    k.publish();
    // Waits for exactly one more load than before the event; the mark must stay clear, as the
    // reload itself has answered the event.
    EXPECT_TRUE(hubWaitFor([&] { return hub->loadsStarted() == before + 1; }, std::chrono::seconds(10)));
    EXPECT_FALSE(hub->isDirty());
  }
  // A started load alone does not prove fresh data. Adding d takes the learning words from b and c
  // to b, c and d, so the count reaches 3 only if the reload reads the database again.
  addLearningWord("u1", "d");
  EventBus::publishDictWordsChanged();
  EXPECT_TRUE(hubWaitFor([&] { return hub->countOf("学习中") == 3; }, std::chrono::seconds(10)));
}

TEST_F(WordListsHub, TheLiveSlotFollowsTheNewestHubAndEmptiesWithIt) {
  auto older = makeHub();
  auto newer = makeHub();
  EXPECT_EQ(live.live(NavTabKey::wordLists), newer.get());
  // The older hub closes after the newer one took the slot. Closing may empty the slot only when
  // it holds the closing hub, or the home shell would lose the hub on show.
  older->close();
  older.reset();
  EXPECT_EQ(live.live(NavTabKey::wordLists), newer.get());
  newer->close();
  EXPECT_EQ(live.live(NavTabKey::wordLists), nullptr);
  const int loads = newer->loadsStarted();
  bool delivered = false;
  // The witness shows that the event has gone round. Without it the load count could be compared
  // before the loop delivered anything, and the check would pass for a hub that still listens.
  const auto witness = EventBus::onLearningDictChanged([&](const LearningDictChangedEvent&) { delivered = true; });
  EventBus::publishLearningDictChanged();
  ASSERT_TRUE(hubWaitFor([&] { return delivered; }, std::chrono::seconds(10)));
  EXPECT_EQ(newer->loadsStarted(), loads) << "a closed hub follows no event";
}

TEST_F(WordListsHub, TheLastLoadToFinishWins) {
  auto c = collaborators();
  // One gate per load, in starting order: gates[0] holds back the first load and gates[1] the
  // refresh. The coroutine shares ownership of its gate, so growth of the vector does not disturb
  // a load that is waiting.
  std::vector<std::shared_ptr<Completion<std::vector<WordList>>>> gates;
  c.wordLists = [&]() -> Task<Result<std::vector<WordList>>> {
    auto gate = std::make_shared<Completion<std::vector<WordList>>>();
    gates.push_back(gate);
    auto lists = co_await gate->wait();
    co_return Result<std::vector<WordList>>("0", std::nullopt, true, lists);
  };
  auto hub = WordListsPageState::create(c);
  hub->refreshData();
  ASSERT_TRUE(hubWaitFor([&] { return gates.size() == 2; }, std::chrono::seconds(10)));
  gates[1]->complete({WordList{.name = "学习中", .wordCount = 7}});
  ASSERT_TRUE(hubWaitFor([&] { return hub->loaded(); }, std::chrono::seconds(10)));
  EXPECT_EQ(hub->countOf("学习中"), 7);
  // The load that started first now finishes last, and its 3 replaces the 7. What counts is the
  // order of finishing, not of starting.
  gates[0]->complete({WordList{.name = "学习中", .wordCount = 3}});
  ASSERT_TRUE(hubWaitFor([&] { return hub->countOf("学习中") == 3; }, std::chrono::seconds(10)));
}

// The hub shows before the grouped counts are worked out; those cards stay pending (no figure, not 0)
// until their counts arrive, a failed fill-in shows 0, and a fill-in that a newer load overtook is dropped.
TEST_F(WordListsHub, GroupedCountsArePendingUntilTheyArriveAndAnOvertakenFillInIsDropped) {
  auto c = collaborators();
  // Only the lists whose counts are known at once come with the load; the grouped ones are left to
  // groupedLists below.
  c.wordLists = [this] { return bo->getKnownWordLists(); };
  // Each fill-in waits on its gate: none fails, 0 answers the domain's counts, another number answers that.
  std::vector<std::shared_ptr<Completion<std::optional<int>>>> gates;
  int fillInsDone = 0;
  c.groupedLists = [&]() -> Task<Result<std::vector<WordList>>> {
    auto gate = std::make_shared<Completion<std::optional<int>>>();
    gates.push_back(gate);
    const auto answer = co_await gate->wait();
    Result<std::vector<WordList>> out("1", "失败", false, std::nullopt);
    if (answer && *answer == 0) out = co_await bo->getGroupedWordLists();
    if (answer && *answer != 0)
      out = Result<std::vector<WordList>>("0", std::nullopt, true,
                                          std::vector<WordList>{{.name = "形近词", .wordCount = *answer}});
    // An overtaken fill-in leaves nothing visible on the hub, so this counter is what the test
    // waits on to know that it has had its answer.
    ++fillInsDone;
    co_return out;
  };
  auto hub = WordListsPageState::create(c);
  int changes = 0;
  auto sub = hub->listen([&] { ++changes; });
  // The hub is loaded while the first fill-in still waits on its gate, which shows that loading
  // does not depend on the grouped counts.
  ASSERT_TRUE(hubWaitFor([&] { return hub->loaded() && gates.size() == 1; }, std::chrono::seconds(10)));
  for (const char* name : {"形近词", "同根词"}) {
    EXPECT_TRUE(hub->countPending(name)) << name;
    EXPECT_EQ(hub->findListByName(name), nullptr) << name;
  }
  EXPECT_FALSE(hub->countPending("学习中"));
  EXPECT_EQ(hub->countOf("学习中"), 2);

  hub->refreshData();  // overtakes the first load
  ASSERT_TRUE(hubWaitFor([&] { return gates.size() == 2; }, std::chrono::seconds(10)));
  // The newer fill-in is answered first, with 0, so it delivers the domain's own counts.
  gates[1]->complete(0);
  ASSERT_TRUE(hubWaitFor([&] { return !hub->countPending("形近词"); }, std::chrono::seconds(10)));
  // The overtaken fill-in now answers 99 for 形近词. Had the hub accepted it, the comparison with the
  // domain's lists below would meet 99 instead of the real count.
  gates[0]->complete(99);
  ASSERT_TRUE(hubWaitFor([&] { return fillInsDone == 2; }, std::chrono::seconds(10)));
  const auto whole = runUntilComplete(bo->getWordLists());
  ASSERT_TRUE(whole.success);
  ASSERT_EQ(hub->wordLists().size(), whole.data->size());
  for (std::size_t i = 0; i < whole.data->size(); ++i) {
    EXPECT_EQ(hub->wordLists()[i].name, (*whole.data)[i].name) << "the lists keep the domain's order";
    EXPECT_EQ(hub->wordLists()[i].wordCount, (*whole.data)[i].wordCount) << (*whole.data)[i].name;
  }

  // Worked out once, the counts are known at the next load: nothing is pending, no fill-in is asked.
  int seen = changes;
  hub->refreshData();
  // A change notice is the signal here, since a load with nothing pending leaves no gate to wait
  // for. The gate count staying at 2 then shows that groupedLists was not called again.
  ASSERT_TRUE(hubWaitFor([&] { return changes > seen; }, std::chrono::seconds(10)));
  EXPECT_FALSE(hub->countPending("形近词"));
  EXPECT_FALSE(hub->countPending("同根词"));
  EXPECT_EQ(gates.size(), 2u);

  // After a change the grouping is worked out again; a failed fill-in shows 0, not a stale count.
  addWord("e", "spell-e");
  // The new word makes only the 形近词 count out of date, so the third fill-in is asked while 同根词
  // keeps its figure.
  addBookWord("B", "e");
  hub->refreshData();
  ASSERT_TRUE(hubWaitFor([&] { return gates.size() == 3; }, std::chrono::seconds(10)));
  EXPECT_TRUE(hub->countPending("形近词"));
  EXPECT_FALSE(hub->countPending("同根词")) << "the root families' signature holds";
  gates[2]->complete(std::nullopt);
  ASSERT_TRUE(hubWaitFor([&] { return !hub->countPending("形近词"); }, std::chrono::seconds(10)));
  EXPECT_EQ(hub->countOf("形近词"), 0);
  EXPECT_EQ(hub->findListByName("形近词"), nullptr);
}

TEST_F(WordListsHub, OpeningAListReloadsWhenItsPageCloses) {
  auto c = collaborators();
  Completion<bool> closed;
  int opens = 0;
  // The opener stands for a page that stays open: its task ends only when the test completes the
  // gate.
  c.openers["学习中"] = [&]() -> Task<void> {
    ++opens;
    co_await closed.wait();
  };
  auto hub = WordListsPageState::create(c);
  ASSERT_TRUE(hubWaitFor([&] { return hub->loaded(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(hub->canOpen("学习中"));
  EXPECT_FALSE(hub->canOpen("形近词")) << "a list without an opener";
  bool done = false;
  // Started without waiting, because openList cannot end before the page closes; running it to
  // completion here would never return.
  engine::startTask(hub->openList("学习中"), [&](std::exception_ptr) { done = true; });
  addLearningWord("u1", "d");
  ASSERT_TRUE(hubWaitFor([&] { return opens == 1; }, std::chrono::seconds(10)));
  EXPECT_EQ(hub->countOf("学习中"), 2) << "no reload while the list is open";
  closed.complete(true);
  ASSERT_TRUE(hubWaitFor([&] { return done; }, std::chrono::seconds(10)));
  // Read straight after the task ends, with no further wait, so the reload has to be part of
  // openList itself.
  EXPECT_EQ(hub->countOf("学习中"), 3);
}

TEST_F(WordListsHub, TheNewWordsBookOpensEditableAndAMissingOneIsToldNotCrashed) {
  auto hub = makeHub();
  // There is no opener for this name in the collaborators; the book is fetched with rawWordDict
  // and handed to openRawWordDict.
  runUntilComplete(hub->openList("生词本"));
  EXPECT_EQ(opened, (std::vector<std::string>{"R|生词本"}));
  EXPECT_TRUE(toasts.empty());
  db->dicts().deleteWhere("\"id\" = ?", {"R"});
  // The existing hub picks up the new object because its collaborators reach bo through the
  // fixture.
  bo = std::make_unique<WordBo>(sources);  // the book was cached by the first open
  runUntilComplete(hub->openList("生词本"));
  EXPECT_EQ(opened.size(), 1u);
  EXPECT_EQ(toasts, (std::vector<std::string>{"本地数据库中未找到用户的生词本"}));
  EXPECT_TRUE(failedScenes.empty());
}

}  // namespace
}  // namespace vokra
