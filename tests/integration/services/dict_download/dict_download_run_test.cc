// The download dialog's run without the toolkit: the progress texts, books fetched one after another
// with their statuses, names and counter; and the chooser's choice of the books to fetch.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/db/tables/catalogue.h"
#include "app/router/app_router.h"
#include "app/services/dict_download/dict_download_run.h"
#include "app/services/word/word_bo.h"
#include "app/state/select_book/select_book_page_state.h"
#include "app/util/completion.h"
#include "tests/support/loop.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

TEST(DictDownloadProgressText, ByStatusAndPhase) {
  struct Case {
    DownloadStatus status;
    double fraction;
    const char* text;
  };
  // A failed or finished book ignores its fraction. While running, the text changes at 0.2 and
  // again just above 0.25, and the percentage covers the whole run, not the phase. Whole
  // percentages round to the nearest, halves up: 19.49 gives 19 and 12.5 gives 13.
  const Case cases[] = {
      {DownloadStatus::failure, 0.7, "下载失败"},       {DownloadStatus::success, 0.3, "导入完成"},
      {DownloadStatus::pending, 0.0, "下载中... 0%"},   {DownloadStatus::downloading, 0.1949, "下载中... 19%"},
      {DownloadStatus::downloading, 0.125, "下载中... 13%"}, {DownloadStatus::downloading, 0.2, "解析中... 20.0%"},
      {DownloadStatus::downloading, 0.214, "解析中... 21.4%"}, {DownloadStatus::downloading, 0.25, "解析中... 25.0%"},
      {DownloadStatus::downloading, 0.2501, "导入中... 25%"}, {DownloadStatus::downloading, 1.0, "导入中... 100%"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    EXPECT_EQ(dictDownloadProgressText(k.status, k.fraction), k.text);
  }
}

// Without a name the book is known by its id alone, which is what the naming tests need.
DictVo bookVo(const std::string& id, std::optional<std::string> name = std::nullopt) {
  DictVo d;
  d.id = id;
  d.name = name;
  return d;
}

// A fake single-book download the test ends by hand: true, false or an error.
struct ManualDownloads {
  struct Call {
    std::string id;
    std::function<void(double)> progress;
    Completion<bool> result;
  };
  // Shared pointers, because a waiting download still uses its Call when later ones are added and
  // the vector moves its elements.
  std::vector<std::shared_ptr<Call>> calls;
  // Read anew at each lookup, so a test can change a name in the middle of a run and see whether
  // the run asks again.
  std::map<std::string, std::string> localNames;

  // The functions capture this, so the fake has to outlive the run that uses them.
  DictDownloadRun::Collaborators collaborators() {
    return {
        .downloadADict = [this](DictVo d, std::function<void(double)> p) -> Task<bool> {
          auto call = std::make_shared<Call>(Call{d.id, std::move(p), {}});
          // Recorded before the wait, so the size of calls tells a test how many books have been
          // started so far.
          calls.push_back(call);
          co_return co_await call->result.wait();
        },
        .localName = [this](std::string id) -> Task<std::optional<std::string>> {
          auto it = localNames.find(id);
          co_return it == localNames.end() ? std::nullopt : std::optional<std::string>(it->second);
        },
    };
  }
};

// One character per book in list order, so "+x~." reads: first done, second failed, third running,
// fourth waiting.
std::string statuses(const DictDownloadRun& run) {
  std::string out;
  for (const DictVo& d : run.dicts()) {
    switch (run.status(d.id)) {
      case DownloadStatus::pending: out += "."; break;
      case DownloadStatus::downloading: out += "~"; break;
      case DownloadStatus::success: out += "+"; break;
      case DownloadStatus::failure: out += "x"; break;
    }
  }
  return out;
}

// Four books are ended by hand with true, an error, true and false. After each one the test waits
// for the next call, which shows that a book starts when the one before it has ended, however it
// ended.
TEST(DictDownloadRunOrder, BooksRunOneAfterAnotherAndAFailureOrAnUnfinishedImportIsMarked) {
  ManualDownloads fake;
  fake.localNames["a"] = "Alpha.dict";
  auto run = DictDownloadRun::create({bookVo("a"), bookVo("b", "Beta"), bookVo("c"), bookVo("d")}, fake.collaborators());
  bool ended = false;
  // The detached task outlives this statement, and with it the temporary lambda. The run and the
  // flag are therefore parameters, kept in the coroutine's frame; a capture would dangle after the
  // first suspension.
  engine::detach([](std::shared_ptr<DictDownloadRun> r, bool* e) -> Task<void> {
    co_await r->start();
    *e = true;
  }(run, &ended));
  test::iterateUntil([&] { return fake.calls.size() == 1; }, std::chrono::seconds(10));
  EXPECT_EQ(statuses(*run), "~...");
  EXPECT_TRUE(run->downloading());
  // The counter shows books that have ended, so the one now running is not in it.
  EXPECT_EQ(run->title(), "导入词书 (0/4)");
  EXPECT_EQ(run->displayName(run->dicts()[0]), "Alpha") << "the local name, without .dict";
  EXPECT_EQ(run->displayName(run->dicts()[1]), "Beta");
  EXPECT_EQ(run->displayName(run->dicts()[2]), "c") << "the id without any name";
  fake.calls[0]->progress(0.5);
  // Half of one book out of four: 0.5 / 4 = 0.125.
  EXPECT_DOUBLE_EQ(run->overallProgress(), 0.125);

  // Both names change during the run: "a" already has one and must keep it, while "c" has been
  // shown by its id and must pick up the new one.
  fake.localNames["a"] = "changed";
  fake.localNames["c"] = "Gamma";
  fake.calls[0]->result.complete(true);
  test::iterateUntil([&] { return fake.calls.size() == 2; }, std::chrono::seconds(10));
  EXPECT_EQ(statuses(*run), "+~..");
  fake.calls[1]->result.fail(std::make_exception_ptr(std::runtime_error("boom")));
  test::iterateUntil([&] { return fake.calls.size() == 3; }, std::chrono::seconds(10));
  EXPECT_EQ(statuses(*run), "+x~.");
  EXPECT_FALSE(run->allEnded());
  fake.calls[2]->result.complete(true);
  test::iterateUntil([&] { return fake.calls.size() == 4; }, std::chrono::seconds(10));
  EXPECT_EQ(run->displayName(run->dicts()[2]), "Gamma") << "looked up again after its import";
  EXPECT_EQ(run->displayName(run->dicts()[0]), "Alpha") << "a known name is kept";
  // A download may end without an exception and still be incomplete; false marks the book as
  // failed just as an error does.
  fake.calls[3]->result.complete(false);  // the replies ended without "done"
  test::iterateUntil([&] { return ended; }, std::chrono::seconds(10));
  EXPECT_EQ(statuses(*run), "+x+x");
  EXPECT_TRUE(run->allEnded());
  EXPECT_FALSE(run->downloading());
  // Failed books count as ended, so the title reaches 4/4 although two of them failed.
  EXPECT_EQ(run->title(), "导入词书 (4/4)");
  // (1 + 0 + 1 + 0) / 4 = 0.5, so the overall progress of an ended run stays below 1 when a book
  // failed.
  EXPECT_DOUBLE_EQ(run->overallProgress(), 0.5) << "a failed book adds 0, a finished one 1";
}

// The common dictionary, which the plan hands over by its id "0" alone, has a name before its row.
TEST(DictDownloadRunOrder, TheCommonDictionaryIsNamedBeforeItsRowExists) {
  // The rows fix the order of the sources: a given name, then the local row's name without .dict,
  // then the built-in name for the id "0", then the id. The row "00" shows that the id is compared
  // exactly.
  struct Case {
    const char* name;
    DictVo dict;
    std::optional<std::string> localName;
    std::string shown;
  } cases[] = {
      {"by id alone, no row", bookVo("0"), std::nullopt, "通用词典"},
      {"its row's name wins", bookVo("0"), "通用词典(新).dict", "通用词典(新)"},
      {"a given name wins", bookVo("0", "Common"), std::nullopt, "Common"},
      {"another book by id alone keeps its id", bookVo("00"), std::nullopt, "00"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    ManualDownloads fake;
    if (k.localName) fake.localNames[k.dict.id] = *k.localName;
    auto run = DictDownloadRun::create({k.dict}, fake.collaborators());
    engine::detach(run->start());
    test::iterateUntil([&] { return fake.calls.size() == 1; }, std::chrono::seconds(10));
    EXPECT_EQ(run->displayName(run->dicts()[0]), k.shown);
    // The download fails, so no import could have supplied a name; the one shown before must still
    // stand afterwards.
    fake.calls[0]->result.fail(std::make_exception_ptr(std::runtime_error("offline")));
    test::iterateUntil([&] { return run->allEnded(); }, std::chrono::seconds(10));
    EXPECT_EQ(run->displayName(run->dicts()[0]), k.shown) << "and after its download failed";
  }
}

// A book that failed in a dialog closed moments ago is not offered again until the pause has passed;
// a book that succeeded, or that no dialog ran, is.
TEST(DictDownloadRunOrder, ABookThatJustFailedIsLeftOutForThePause) {
  // Remembered failures are shared by all runs in the process. They are cleared here and again at
  // the end, so this test neither sees nor leaves any.
  DictDownloadRun::forgetFailuresForTesting();
  ManualDownloads fake;
  auto run = DictDownloadRun::create({bookVo("0"), bookVo("cet4"), bookVo("ielts")}, fake.collaborators());
  engine::detach(run->start());
  for (std::size_t i = 0; i < 3; ++i) {
    test::iterateUntil([&] { return fake.calls.size() == i + 1; }, std::chrono::seconds(10));
    // The middle book, "cet4", succeeds; the first and the last fail.
    if (i == 1) fake.calls[i]->result.complete(true);
    else fake.calls[i]->result.fail(std::make_exception_ptr(std::runtime_error("offline")));
  }
  test::iterateUntil([&] { return run->allEnded(); }, std::chrono::seconds(10));
  const DateTime closed = DateTime::fromMillisecondsSinceEpoch(1714523400000);
  // The pause is counted from the time passed in here, not from the moment a download failed.
  // Fixed times keep the test independent of the real clock.
  run->rememberFailures(closed);
  const auto ids = [](const std::vector<DictVo>& dicts) {
    std::vector<std::string> out;
    for (const auto& d : dicts) out.push_back(d.id);
    return out;
  };
  // The pause lasts 30 seconds and its end is exclusive: at 29999 ms the failed books are still
  // held back, at 30000 ms they are offered again. The list keeps its order in both cases.
  struct Case {
    const char* name;
    std::int64_t afterMs;
    std::vector<std::string> offered;
  } cases[] = {
      {"at once: only the one that succeeded and a new one", 0, {"cet4", "toefl"}},
      {"a moment before the pause ends", 29999, {"cet4", "toefl"}},
      {"once the pause has passed", 30000, {"0", "cet4", "ielts", "toefl"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto now = DateTime::fromMillisecondsSinceEpoch(1714523400000 + k.afterMs);
    EXPECT_EQ(ids(DictDownloadRun::withoutRecentFailures(
                  {bookVo("0"), bookVo("cet4"), bookVo("ielts"), bookVo("toefl")}, now)),
              k.offered);
  }
  DictDownloadRun::forgetFailuresForTesting();
}

// With no books the progress must come out as 0 and not as the result of 0 / 0, and the run counts
// as ended although nothing was downloaded.
TEST(DictDownloadRunOrder, AnEmptyListHasEndedAtOnceAndADetachedRunStartsNoFurtherBook) {
  ManualDownloads fake;
  auto empty = DictDownloadRun::create({}, fake.collaborators());
  runUntilComplete(empty->start());
  EXPECT_EQ(empty->title(), "导入词书 (0/0)");
  EXPECT_TRUE(empty->allEnded());
  EXPECT_DOUBLE_EQ(empty->overallProgress(), 0.0);

  auto run = DictDownloadRun::create({bookVo("a"), bookVo("b")}, fake.collaborators());
  bool ended = false;
  engine::detach([](std::shared_ptr<DictDownloadRun> r, bool* e) -> Task<void> {
    co_await r->start();
    *e = true;
  }(run, &ended));
  test::iterateUntil([&] { return fake.calls.size() == 1; }, std::chrono::seconds(10));
  // Detached while the first download is still waiting. Its later success must neither change a
  // status nor start "b", yet start() still has to return, or ended would stay false.
  run->detach();
  fake.calls[0]->result.complete(true);
  test::iterateUntil([&] { return ended; }, std::chrono::seconds(10));
  EXPECT_EQ(fake.calls.size(), 1u);
  EXPECT_EQ(statuses(*run), "~.") << "nothing changes once the dialog has gone";
}

// Builds one group of six books on the test database and runs the book chooser's download step on
// it, with the dialog replaced by a recorder.
class ChooserDownloads : public test::WordDomainTest {
 protected:
  void SetUp() override {
    // The base class prepares the database first; the rows below are inserted into it.
    WordDomainTest::SetUp();
    userId = "u1";
    wordBo = std::make_unique<WordBo>(sources);
    const DateTime t = DateTime::fromMillisecondsSinceEpoch(1714523400000);
    db->dictGroups().insert(DictGroup{.id = "g1", .name = "考研", .parentId = std::nullopt, .displayIndex = 1,
                                      .createTime = t, .updateTime = t});
    // All six ids are linked to the group, but "own" gets no addBook call below, so it stands for
    // a selected book without a row from this setup.
    for (const char* id : {"src1", "src2", "d1", "d2", "own", "full"})
      db->groupAndDictLinks().insert(GroupAndDictLink{.groupId = "g1", .dictId = id, .createTime = t, .updateTime = t});
    addBook("src1");
    addBook("src2");
    // The second argument names the source book: d1 derives from src1, and d2 from src2.
    addBook("d1", "src1");
    addBook("d2", "src2");
    addBook("full");
    addWord("w1", "spell-w1");
    // A word makes "full" complete. The other books have none and therefore count as missing.
    addBookWord("full", "w1");
  }

  // Selects the books for the user, loads the page, asks for the downloads and returns the ids
  // handed to the dialog, in their order. Selections add up when a test calls it twice.
  Strings downloadsFor(const Strings& selected) {
    for (const std::string& id : selected) addLearningBook("u1", id);
    Strings shown;
    // Starts from the app's own collaborators and replaces the ones set below; whatever is not set
    // here stays as in the app.
    SelectBookPageState::Collaborators c = SelectBookPageState::appCollaborators();
    c.database = [this] { return db; };
    c.wordBo = wordBo.get();
    c.refreshLoggedInUser = []() -> Task<std::optional<User>> {
      User u;
      u.id = "u1";
      co_return u;
    };
    c.storedSortOrder = [] { return std::nullopt; };
    c.storeSortOrder = [](std::string_view) {};
    c.prewarmPinyin = [] {};
    // Errors are collected and checked before the return, so an empty result cannot hide a failed
    // load.
    c.reportNetworkError = [this](std::exception_ptr e, const std::string& scene, bool) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        failures.push_back(scene + ": " + x.what());
      }
    };
    c.dictDownloadOpen = [this] { return dialogOpen; };
    c.showDictDownloadDialog = [&shown](std::vector<DictVo> dicts) -> Task<void> {
      for (const DictVo& d : dicts) shown.push_back(d.id);
      // The marker tells a dialog opened with no books from one that was never opened; both would
      // otherwise give an empty list.
      if (dicts.empty()) shown.push_back("<opened empty>");
      co_return;
    };
    auto state = SelectBookPageState::create(router, std::move(c));
    runUntilComplete(state->loadData());
    // Comes after loadData, since the choice is made from the loaded books and selection.
    runUntilComplete(state->downloadDicts());
    EXPECT_EQ(failures, Strings{});
    return shown;
  }

  std::unique_ptr<WordBo> wordBo;
  AppRouter router;
  bool dialogOpen = false;
  Strings failures;
};

TEST_F(ChooserDownloads, SourcesOfDerivedBooksComeFirstTheLaterOnesSourceAheadOfTheEarlierOnes) {
  // The result is as if each source were put at the front when its derived book is met: d1 brings
  // src1, then d2 puts src2 ahead of it. The selected books follow in order, without "full", which
  // has its words.
  EXPECT_EQ(downloadsFor({"d1", "d2", "own", "full"}), (Strings{"src2", "src1", "d1", "d2", "own"}));
  EXPECT_TRUE(session.logged(LogLevel::info, "衍生版依赖源词书，添加源词书下载: src2"));
  EXPECT_TRUE(session.logged(LogLevel::info, "衍生版依赖源词书，添加源词书下载: src1"));
}

TEST_F(ChooserDownloads, ASelectedSourceIsListedOnceAheadOfItsDerivedBook) {
  // src1 is both selected and needed by d1. It moves ahead of d1 and is not listed a second time.
  EXPECT_EQ(downloadsFor({"d1", "src1"}), (Strings{"src1", "d1"}));
}

TEST_F(ChooserDownloads, NothingMissingOrADialogAlreadyOpenOpensNothing) {
  EXPECT_EQ(downloadsFor({"full"}), Strings{});
  // d1 alone would open the dialog with src1 and d1, so the empty result comes from the dialog
  // already being open.
  dialogOpen = true;
  EXPECT_EQ(downloadsFor({"d1"}), Strings{});
}

}  // namespace
}  // namespace vokra
