// The book import's logic over in-memory books: the progress text of a download's phases, the picker's
// search, the marks of words already in the list's book, the two import toasts, a book downloaded
// first, a failed download, and a later choice winning over one still downloading.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "app/state/word_list/import_from_book_state.h"
#include "app/util/completion.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Exercises the book import over a map of book ids to word ids, with fakes that record each
// request. open() builds the state from deps() and runs start(), after which a test chooses a book
// with loadWords() and sends the ticked words with importSelected(). A book without words in the
// map goes through downloadDict, which waits until the test completes downloadDone and then fills
// the map. Words reach the receiving list through addWord inside inOneTransaction, and events
// keeps the order of the busy dialog and the transaction.
class BookListModifier : public WordModifier {
 public:
  // Has two ways to go wrong: failOn throws before anything is recorded, while a refused word is
  // recorded and answered with false. So added lists the words that were offered, including those
  // the list turned down.
  Task<bool> addWord(std::string wordId) override {
    if (wordId == failOn) throw std::runtime_error("磁盘已满");
    added.push_back(wordId);
    co_return !refused.count(wordId);
  }
  Task<DictImportStats> addWords(std::vector<DictWordImportItem>, bool) override { co_return DictImportStats{}; }
  Task<bool> updateMeanings(std::string, std::vector<MeaningUpdateItem>) override { co_return false; }
  Task<bool> deleteMeaning(std::string) override { co_return false; }
  Task<std::optional<std::string>> resolveTargetDictId() override { co_return std::string("mine"); }
  Strings added;
  std::set<std::string> refused;
  std::string failOn;
};

// The owner's id matters for downloads, where it is the last part of the recorded entry.
Dict book(std::string id, std::string name, std::string owner = "15118") {
  Dict d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.ownerId = std::move(owner);
  return d;
}

class ImportFromBookStateTest : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  // The toast sink is shared by the whole program, so the recorder is taken out again before the
  // next test.
  void TearDown() override { ToastUtil::install(nullptr); }

  // The callbacks read the fixture's members when they are called, so a test can change dicts,
  // books or a failure flag after the state is open.
  ImportFromBookDeps deps() {
    ImportFromBookDeps d;
    d.loadDicts = [this]() -> Task<std::vector<Dict>> {
      ++dictLoads;
      co_return dicts;
    };
    d.bookWordIds = [this](std::string id) -> Task<std::vector<std::string>> {
      if (failTargetIds) throw std::runtime_error("no table");
      co_return books[id];
    };
    // Looking up an unknown id creates an empty entry, which reads as a book without local words.
    // "new" starts out this way and therefore has to be downloaded.
    d.hasDictWords = [this](std::string id) -> Task<bool> { co_return !books[id].empty(); };
    d.loadWords = [this](std::string id, int from, int count) -> Task<std::vector<DictWordVo>> {
      // Keeps the range asked for, not the rows returned, so a read past the end of the book would
      // show up here.
      pageReads.emplace_back(from, count);
      std::vector<DictWordVo> rows;
      const auto& all = books[id];
      // Stops at the end of the book or of the page, whichever comes first: for 2,500 words, a
      // read of 1,000 from 2,000 gives 500 rows.
      for (std::size_t i = static_cast<std::size_t>(from); i < all.size() && i < static_cast<std::size_t>(from + count); ++i) {
        const auto& w = all[i];
        DictWordVo row;
        row.word.id = w;
        row.word.spell = "spell_" + w;
        rows.push_back(row);
      }
      co_return rows;
    };
    d.downloadDict = [this](DictVo vo, std::function<void(double)> onProgress) -> Task<bool> {
      downloads.push_back(vo.id + " " + vo.name.value_or("") + " " + vo.owner->id.value_or(""));
      // Kept so that a test can report progress itself, even after another book has been chosen.
      progress = onProgress;
      // The coroutine waits on a copy while the test completes the member, which works because
      // copies of a Completion share one result.
      Completion<bool> done = downloadDone;
      const bool ok = co_await done.wait();
      if (!ok) throw std::runtime_error("网络错误");
      // The words are stored before the download answers, so the state finds them when it reads
      // the book afterwards.
      books[vo.id] = served;
      co_return true;
    };
    d.reportFailure = [this](std::string details, std::string kind, std::string scene) {
      reports.push_back(details + " | " + kind + " | " + scene);
    };
    // Counts the words the list accepted. A throwing addWord leaves the loop at once and the
    // remaining ids are not offered.
    d.addWords = [](std::shared_ptr<WordModifier> list, std::vector<std::string> ids) -> Task<std::int64_t> {
      std::int64_t n = 0;
      for (auto& id : ids)
        if (co_await list->addWord(id)) ++n;
      co_return n;
    };
    // Records where the transaction begins and how it ends. The exception is thrown on after
    // "rollback", so the state still learns of the failure.
    d.inOneTransaction = [this](std::function<Task<void>()> work) -> Task<void> {
      events.push_back("begin");
      try {
        co_await work();
      } catch (...) {
        events.push_back("rollback");
        throw;
      }
      events.push_back("commit");
    };
    return d;
  }
  std::shared_ptr<ImportFromBookState> open(std::optional<std::string> target = std::string("mine")) {
    auto s = std::make_shared<ImportFromBookState>(modifier, target, deps(), [this](std::optional<bool> r) {
      // The optional result is kept as text: "true" after an import, "none" when the screen is
      // left without one.
      closed.push_back(r ? (*r ? "true" : "false") : "none");
    });
    // The hooks are set before start(), because start() may open the picker by itself.
    s->showPicker = [this] { ++pickers; };
    s->openBusy = [this] { events.push_back("busy"); };
    s->closeBusy = [this] { events.push_back("unbusy"); };
    runUntilComplete(s->start());
    return s;
  }
  Strings infos() const { return toasts->texts(ToastType::info); }

  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<BookListModifier> modifier = std::make_shared<BookListModifier>();
  // "a" is in both "mine" and "cet4", which gives the tests one word already held and two new
  // ones, c and d.
  std::vector<Dict> dicts{book("mine", "我的词书", "u1"), book("cet4", "CET4 核心词"), book("new", "新概念")};
  std::map<std::string, Strings> books{{"mine", {"a", "b"}}, {"cet4", {"a", "c", "d"}}};
  Strings served{"x", "y"};
  bool failTargetIds = false;
  int dictLoads = 0, pickers = 0;
  std::vector<std::pair<int, int>> pageReads;  // (from, count) of each read of a book's words
  Strings downloads, reports, closed, events;
  Completion<bool> downloadDone;
  std::function<void(double)> progress;
};

TEST_F(ImportFromBookStateTest, TheProgressTextNamesThePhaseOfTheDownload) {
  struct Case {
    double p;
    const char* text;
  };
  // Progress below 0.2 is the download in whole percent, 0.2 to 0.25 inclusive is parsing with one
  // decimal, and anything above is the import. Values are rounded, so 0.199 already reads 20%
  // while still in the first phase.
  const Case cases[] = {{0, "下载中... 0%"},          {0.1, "下载中... 10%"},     {0.199, "下载中... 20%"},
                        {0.2, "解析中... 20.0%"},     {0.2234, "解析中... 22.3%"}, {0.25, "解析中... 25.0%"},
                        {0.2501, "导入中... 25%"},    {0.5, "导入中... 50%"},      {1, "导入中... 100%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p);
    EXPECT_EQ(ImportFromBookState::downloadProgressText(c.p), c.text);
  }
}

TEST_F(ImportFromBookStateTest, TheSearchIgnoresLetterCaseAndSurroundingBlanks) {
  const auto names = [&](const std::string& q) {
    Strings out;
    for (const auto& d : ImportFromBookState::filterDicts(dicts, q)) out.push_back(d.id);
    return out;
  };
  EXPECT_EQ(names("  cet "), Strings{"cet4"});
  EXPECT_EQ(names("CeT4 核"), Strings{"cet4"});
  // A query of blanks is empty once trimmed and lets every book through, in the original order.
  EXPECT_EQ(names("   "), (Strings{"mine", "cet4", "new"}));
  EXPECT_EQ(names("词"), (Strings{"mine", "cet4"}));
  EXPECT_TRUE(names("toefl").empty());
}

TEST_F(ImportFromBookStateTest, ThePickerOpensByItselfOnlyWhenThereAreBooks) {
  auto s = open();
  EXPECT_EQ(pickers, 1);
  EXPECT_EQ(s->dicts().size(), 3u);
  EXPECT_FALSE(s->isLoadingDicts());
  // The second state loads the emptied list, so the picker count must stay at the 1 left by the
  // first.
  dicts.clear();
  auto empty = open();
  EXPECT_EQ(pickers, 1);
}

TEST_F(ImportFromBookStateTest, ChoosingTheTargetItselfMarksEveryRowAndImportsNothing) {
  auto s = open();
  runUntilComplete(s->loadWords(dicts[0]));
  ASSERT_EQ(s->words().size(), 2u);
  EXPECT_TRUE(s->isInTarget("a") && s->isInTarget("b"));
  EXPECT_EQ(s->selectedCount(), 0u);
  EXPECT_EQ(s->toggleAllLabel(), "全选");
  runUntilComplete(s->importSelected());
  EXPECT_EQ(infos(), Strings{"请先选择单词"});
  // Ticking everything also ticks the rows already in the target. The import drops them
  // afterwards, which is why the second toast differs from the first.
  s->toggleAll();
  EXPECT_EQ(s->toggleAllLabel(), "全不选");
  runUntilComplete(s->importSelected());
  EXPECT_EQ(infos().back(), "所选单词均已在词书中");
  EXPECT_TRUE(modifier->added.empty());
  EXPECT_TRUE(events.empty()) << "no busy dialog";
  EXPECT_TRUE(closed.empty());
}

TEST_F(ImportFromBookStateTest, SharedWordsAreUntickedAndTheToastNamesTheSkippedOnes) {
  struct Case {
    const char* name;
    bool tickAll;
    std::set<std::string> refused;
    Strings added;
    const char* toast;
  };
  // With everything ticked, "a" is sorted out before the list is asked, giving 2 new and 1
  // skipped. When the list refuses c and d, both were offered but the count is 0.
  const Case cases[] = {
      {"the words not yet in the book", false, {}, {"c", "d"}, "成功导入 2 个单词"},
      {"everything ticked", true, {}, {"c", "d"}, "导入完毕：新增 2 个，跳过 1 个 (已存在)"},
      {"the source refuses every word", false, {"c", "d"}, {"c", "d"}, "成功导入 0 个单词"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // One modifier serves all cases, so its record has to be emptied before each.
    modifier->added.clear();
    modifier->refused = c.refused;
    closed.clear();
    events.clear();
    auto s = open();
    runUntilComplete(s->loadWords(dicts[1]));
    EXPECT_TRUE(s->isInTarget("a"));
    EXPECT_FALSE(s->isSelected("a"));
    EXPECT_TRUE(s->isSelected("c") && s->isSelected("d"));
    EXPECT_EQ(s->importButtonLabel(), "导入选中 (2)");
    if (c.tickAll) s->toggleAll();
    runUntilComplete(s->importSelected());
    EXPECT_EQ(modifier->added, c.added);
    EXPECT_EQ(infos().back(), c.toast);
    EXPECT_EQ(events, (Strings{"busy", "begin", "commit", "unbusy"})) << "one transaction under the busy dialog";
    EXPECT_EQ(closed, Strings{"true"}) << "closes with true, also when nothing went in";
  }
}

TEST_F(ImportFromBookStateTest, AListWithoutItsOwnBookMarksNothingAndSendsEveryTickedWord) {
  failTargetIds = false;
  auto s = open(std::nullopt);
  runUntilComplete(s->loadWords(dicts[1]));
  EXPECT_EQ(s->selectedCount(), 3u);
  runUntilComplete(s->importSelected());
  // With no target book to compare against, "a" is offered like the others.
  EXPECT_EQ(modifier->added, (Strings{"a", "c", "d"}));

  // The target is known this time, but reading its word ids throws; the load must go on as if
  // nothing were held.
  failTargetIds = true;
  auto broken = open();
  runUntilComplete(broken->loadWords(dicts[1]));
  EXPECT_FALSE(broken->isInTarget("a")) << "unreadable target ids mark nothing";
  EXPECT_EQ(broken->selectedCount(), 3u);
}

TEST_F(ImportFromBookStateTest, ABookWithoutLocalWordsIsDownloadedFirstWithItsProgress) {
  auto s = open();
  Strings texts;
  auto sub = s->listen([&] {
    if (!s->isDownloading()) return;
    const auto text = ImportFromBookState::downloadProgressText(s->downloadProgress());
    // Listeners may be told several times while the text stays the same, so equal neighbours are
    // kept once.
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  });
  auto loading = s->loadWords(dicts[2]);
  bool finished = false;
  engine::startTask(std::move(loading), [&](std::exception_ptr) { finished = true; });
  // Once the entry is there, progress is set as well, because the fake does not suspend between
  // the two.
  test::iterateUntil([&] { return !downloads.empty(); }, std::chrono::seconds(5));
  EXPECT_EQ(downloads, Strings{"new 新概念 15118"});
  EXPECT_TRUE(s->isLoadingWords());
  for (double p : {0.1, 0.2, 0.22, 0.5}) progress(p);
  downloadDone.complete(true);
  test::iterateUntil([&] { return finished; }, std::chrono::seconds(5));
  // The leading 0% is shown as soon as the download starts, before any progress was reported.
  EXPECT_EQ(texts, (Strings{"下载中... 0%", "下载中... 10%", "解析中... 20.0%", "解析中... 22.0%", "导入中... 50%"}));
  // One load comes from start() and one follows the finished download.
  EXPECT_EQ(dictLoads, 2) << "the books again, for their new counts";
  EXPECT_FALSE(s->isDownloading());
  ASSERT_EQ(s->words().size(), 2u);
  EXPECT_EQ(s->selectedCount(), 2u);
  EXPECT_TRUE(reports.empty());
}

TEST_F(ImportFromBookStateTest, AFailedDownloadIsReportedAndTheListShowsWhatTheDeviceHolds) {
  auto s = open();
  bool finished = false;
  // Set only when loadWords ends without an exception, so a download failure that escaped would
  // leave finished false and fail the waits and checks below.
  engine::startTask(s->loadWords(dicts[2]), [&](std::exception_ptr e) { finished = !e; });
  test::iterateUntil([&] { return !downloads.empty(); }, std::chrono::seconds(5));
  downloadDone.complete(false);
  test::iterateUntil([&] { return finished; }, std::chrono::seconds(5));
  EXPECT_EQ(reports, Strings{"网络错误 | CLIENT_FEATURE_ERROR | 从词书导入-下载失败"});
  EXPECT_EQ(toasts->texts(ToastType::error), Strings{"词书下载失败，请稍后重试"});
  EXPECT_TRUE(s->words().empty());
  EXPECT_FALSE(s->isLoadingWords());
  EXPECT_FALSE(s->isDownloading());
}

TEST_F(ImportFromBookStateTest, ALaterChoiceWinsOverABookStillDownloading) {
  auto s = open();
  bool firstDone = false;
  engine::startTask(s->loadWords(dicts[2]), [&](std::exception_ptr) { firstDone = true; });
  test::iterateUntil([&] { return !downloads.empty(); }, std::chrono::seconds(5));
  // Runs to its end while the first choice is still held inside downloadDict.
  runUntilComplete(s->loadWords(dicts[1]));
  EXPECT_EQ(s->selectedDict()->id, "cet4");
  EXPECT_EQ(s->words().size(), 3u);
  EXPECT_FALSE(s->isDownloading());
  progress(0.1);
  EXPECT_EQ(s->downloadProgress(), 0) << "the superseded download shows nothing";
  // The late download now fills "new" in the map, yet the rows and the chosen book must remain
  // those of "cet4".
  downloadDone.complete(true);
  test::iterateUntil([&] { return firstDone; }, std::chrono::seconds(5));
  EXPECT_EQ(s->selectedDict()->id, "cet4");
  ASSERT_EQ(s->words().size(), 3u);
  EXPECT_EQ(s->words()[0].word.id, std::optional<std::string>("a"));
  EXPECT_FALSE(s->isLoadingWords());
}

TEST_F(ImportFromBookStateTest, AFailingWordEndsTheRunWithNothingKeptAndTheScreenOpen) {
  // "d" is the second of the two ticked words, so "c" has already gone in when the failure comes
  // and has to be rolled back with it.
  modifier->failOn = "d";
  auto s = open();
  runUntilComplete(s->loadWords(dicts[1]));
  int frames = 0;
  // Replaced after the book was loaded, so the frames counted here belong to the import.
  s->nextFrame = [&]() -> Task<void> {
    ++frames;
    EXPECT_TRUE(s->isImporting());
    co_return;
  };
  bool failed = false;
  engine::startTask(s->importSelected(), [&](std::exception_ptr e) { failed = e != nullptr; });
  test::iterateUntil([&] { return !s->isImporting(); }, std::chrono::seconds(5));
  EXPECT_TRUE(failed) << "the failure goes on to the handler of uncaught errors";
  EXPECT_EQ(events, (Strings{"busy", "begin", "rollback", "unbusy"}));
  EXPECT_GE(frames, 1) << "the busy dialog is drawn before the work";
  EXPECT_EQ(s->importDone(), 0u) << "the batch with the failing word is not done";
  EXPECT_EQ(s->importTotal(), 2u);
  EXPECT_TRUE(infos().empty());
  EXPECT_TRUE(closed.empty()) << "the screen stays open";
  s->cancel();
  EXPECT_EQ(closed, Strings{"none"}) << "and can be left once the run is over";
}

// A book of thousands is read a page at a time with a frame drawn between pages (the spinner turns);
// the list then holds the first 10,000 words in order, the new ones ticked. Nothing is read past the
// book's end, and a later choice stops the reading of the earlier one.
TEST_F(ImportFromBookStateTest, ABookOfThousandsIsReadPageByPageWithFramesBetween) {
  Strings big;
  for (int i = 0; i < 12'345; ++i) big.push_back("w" + std::to_string(i));
  // With "a" at position 3 inside the first 10,000, one row starts unticked and selectedCount() is
  // one less than the limit.
  big[3] = "a";  // one word the list holds already
  books["new"] = big;
  auto s = open();
  int frames = 0;
  s->nextFrame = [&]() -> Task<void> {
    ++frames;
    EXPECT_TRUE(s->isLoadingWords());
    EXPECT_TRUE(s->words().empty()) << "a part of the book is never shown as all of it";
    co_return;
  };
  const int page = ImportFromBookState::kWordPage, max = ImportFromBookState::kMaxWords;
  runUntilComplete(s->loadWords(dicts[2]));
  ASSERT_EQ(s->words().size(), static_cast<std::size_t>(max));
  // Positions 999 and 1000 lie on either side of the first page boundary, where a wrong offset
  // would repeat or lose a word.
  for (int i : {0, 999, 1000, max - 1}) EXPECT_EQ(s->words()[i].word.id, std::optional<std::string>(big[i])) << i;
  EXPECT_EQ(s->selectedCount(), static_cast<std::size_t>(max - 1));
  // Frames fall between pages, so 10 pages need 9 of them and none follows the last.
  EXPECT_EQ(frames, max / page - 1);
  ASSERT_EQ(pageReads.size(), static_cast<std::size_t>(max / page));
  for (std::size_t i = 0; i < pageReads.size(); ++i)
    EXPECT_EQ(pageReads[i], std::make_pair(static_cast<int>(i) * page, page)) << i;

  // 2,500 words: two full pages and a short one, after which nothing more is asked for.
  books["new"].resize(2'500);
  pageReads.clear();
  // nextFrame still checks that words() is empty, so the 10,000 rows of the previous load must be
  // gone before the first frame of this one.
  runUntilComplete(s->loadWords(dicts[2]));
  EXPECT_EQ(s->words().size(), 2'500u);
  EXPECT_EQ(pageReads.size(), 3u);

  // A choice made between two pages of another book wins; the first stops reading.
  pageReads.clear();
  bool firstDone = false;
  Completion<bool> gate;
  // Makes the first load wait in its frame; it is switched off before the second choice so that
  // this one cannot be held as well.
  bool hold = true;
  s->nextFrame = [&]() -> Task<void> {
    if (hold) co_await gate.wait();
  };
  engine::startTask(s->loadWords(dicts[2]), [&](std::exception_ptr) { firstDone = true; });
  // One page has been read and the first load is now held at the gate before its second.
  test::iterateUntil([&] { return pageReads.size() == 1; }, std::chrono::seconds(5));
  hold = false;
  runUntilComplete(s->loadWords(dicts[1]));
  gate.complete(true);
  test::iterateUntil([&] { return firstDone; }, std::chrono::seconds(5));
  EXPECT_EQ(pageReads.size(), 2u) << "one page of the first book, then the second book's only page";
  ASSERT_EQ(s->words().size(), 3u);
  EXPECT_EQ(s->words()[0].word.id, std::optional<std::string>("a"));
  EXPECT_FALSE(s->isLoadingWords());
}

}  // namespace
}  // namespace vokra
