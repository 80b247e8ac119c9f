// The book import over a real database file and the fake app server: which books a learner is offered
// on a shared device, and a book not yet on the device downloaded and imported with the texts of its
// three phases before its words are listed; and an import of hundreds of words that commits all of
// them or none.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/global.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/state/word_list/import_from_book_state.h"
#include "app/util/gzip.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/generated_book.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

// Both open() and the install in SetUp() depend on state outside the test: the global user id and
// the installed WordBo. SetUp() sets them after the base has run, and TearDown() clears them
// before the base goes.
class BookImportOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    Global::currentUserId = "u1";
    WordBo::install(std::make_shared<WordBo>(sources));
  }
  void TearDown() override {
    // The installed WordBo was built on this object's sources, so it is taken out before the base
    // tears down.
    WordBo::install(nullptr);
    Global::currentUserId.reset();
    WordDomainTest::TearDown();
  }
  // The state has no target book here, and its closing callback does nothing. start() has
  // completed on return, so a test can read dicts() at once.
  std::shared_ptr<ImportFromBookState> open(ImportFromBookDeps deps = ImportFromBookDeps::app()) {
    auto s = std::make_shared<ImportFromBookState>(nullptr, std::nullopt, std::move(deps), [](std::optional<bool>) {});
    runUntilComplete(s->start());
    return s;
  }
  // The order of the books is kept, so a comparison with the result checks the order as well as
  // the choice.
  static Strings ids(const std::vector<Dict>& dicts) {
    Strings out;
    for (const auto& d : dicts) out.push_back(d.id);
    return out;
  }
  test::TempDir temp;
};

// A book under "15118" is expected with and without a login. "theirs" and "shared" belong to the
// same other learner, so the shared flag alone decides between them.
TEST_F(BookImportOnFile, AnotherLearnersPrivateBookIsNotOffered) {
  addBook("sys", std::nullopt, "15118", "系统词书");
  addBook("mine", std::nullopt, "u1", "我的词书");
  addBook("theirs", std::nullopt, "u2", "别人的词书");
  addBook("shared", std::nullopt, "u2", "共享词书");
  auto db = MyDatabase::instance();
  runUntilComplete(db->connection());
  db->dicts().update(DictsCompanion{.isShared = true}, R"("id" = ?)", {std::string("shared")});

  EXPECT_EQ(ids(open()->dicts()), (Strings{"sys", "mine", "shared"}));
  // The id is cleared before a new state is opened, since the list is read at its start. "mine"
  // drops out, while "shared" needs no login.
  Global::currentUserId.reset();
  EXPECT_EQ(ids(open()->dicts()), (Strings{"sys", "shared"})) << "nobody logged in: no own books";
}

TEST_F(BookImportOnFile, ABookNotYetDownloadedShowsItsThreePhasesThenItsWords) {
  addBook("res", std::nullopt, "15118", "待下载词书");
  // Five meanings and twelve sentences a word put the end of the meanings at the middle of the import.
  const std::string body =
      gzip(test::envelopeText(test::sampleDictRes({.words = 40, .meaningsPerWord = 5, .sentencesPerWord = 12, .extras = false}, "res")));
  // The body comes in two pieces, the first rounded up: 1001 bytes would go as 501 and 500. With
  // the length announced, the first piece is about half the download, and as downloading takes the
  // first fifth of the bar, half of 20% shows as 10%.
  server.on("GET", "/res/getSysDictResById.do",
            test::FakeReply::bytes(body).framed(test::FakeReply::Framing::contentLength)
                .inChunks((body.size() + 1) / 2, std::chrono::milliseconds(30)));

  ImportFromBookDeps deps = ImportFromBookDeps::app();
  // The real download runs against the fake server with three collaborators replaced. The end of a
  // frame completes at once, because no screen draws frames here.
  deps.downloadDict = [this](DictVo vo, std::function<void(double)> onProgress) {
    DictDownloadCollaborators c = DictDownloadCollaborators::app();
    c.currentUserId = [] { return Global::currentUserId; };
    c.temporaryDir = [this] { return temp.path(); };
    c.endOfFrame = []() -> Task<void> { co_return; };
    return downloadADict(std::move(vo), std::move(onProgress), c);
  };
  auto s = open(deps);
  Strings texts;
  // A text equal to the last one is dropped, so repeated notifications leave one entry.
  // Notifications after the download are skipped, which keeps the final 100% at the end of the
  // list.
  auto sub = s->listen([&] {
    if (!s->isDownloading()) return;
    const auto text = ImportFromBookState::downloadProgressText(s->downloadProgress());
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  });
  const auto chosen = std::find_if(s->dicts().begin(), s->dicts().end(), [](const Dict& d) { return d.id == "res"; });
  ASSERT_NE(chosen, s->dicts().end());
  // The limit grows with the sanitizer factor, as an instrumented build parses and imports more
  // slowly.
  runUntilComplete(s->loadWords(*chosen), std::chrono::seconds(20) * test::kSanitizerSlowdown);

  // A text that was not shown gives texts.size() as its index. The three assertions against the
  // size therefore prove presence, and the comparisons of order after them then mean something.
  const auto at = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) - texts.begin(); };
  SCOPED_TRACE(testing::PrintToString(texts));
  ASSERT_LT(at("下载中... 10%"), static_cast<long>(texts.size()));
  ASSERT_LT(at("解析中... 20.0%"), static_cast<long>(texts.size())) << "exactly 0.2 reads as parsing";
  ASSERT_LT(at("导入中... 50%"), static_cast<long>(texts.size()));
  EXPECT_LT(at("下载中... 10%"), at("解析中... 20.0%"));
  EXPECT_LT(at("解析中... 20.0%"), at("导入中... 50%"));
  EXPECT_EQ(texts.back(), "导入中... 100%");

  EXPECT_FALSE(s->isDownloading());
  EXPECT_EQ(s->words().size(), 40u);
  EXPECT_EQ(s->selectedCount(), 40u);
  EXPECT_EQ(s->words().front().word.spell, "word0");
  // The book is looked up anew, since the import reloads the list and the earlier iterator belongs
  // to the state before it.
  const auto refreshed = std::find_if(s->dicts().begin(), s->dicts().end(), [](const Dict& d) { return d.id == "res"; });
  ASSERT_NE(refreshed, s->dicts().end());
  EXPECT_EQ(refreshed->wordCount, 40) << "the books were read again after the import";
}

// The failing run comes first. The second run must then reach exactly 400 words and 400 log rows
// in the same database, which also shows that the first left nothing behind.
TEST_F(BookImportOnFile, AnImportCommitsEveryWordOrNone) {
  userId = "u1";
  auto db = MyDatabase::instance();
  runUntilComplete(db->connection());
  // The returned ids are in the order of the book, so words[350] has 350 words before it and the
  // failure falls well inside the import.
  const auto words = test::generateBook(*db, {.id = "src", .name = "来源", .count = 400});
  test::generateBook(*db, {.id = "mine", .name = "我的词书", .count = 0, .ownerId = "u1", .editable = true});
  DictVo mine;
  mine.id = "mine";
  mine.name = "我的词书";
  const auto book = std::make_shared<DictWordsProvider>(mine);
  const auto count = [&] { return scalar("SELECT count(*) FROM dict_words WHERE dict_id = 'mine'"); };
  const auto logged = [&] { return scalar("SELECT count(*) FROM user_db_logs WHERE tbl_name = 'dictWords'"); };
  // The log's move into the file is left to a worker during the run, and is the connection's own again after it.
  const std::string checkpointAt = scalar("PRAGMA wal_autocheckpoint");
  for (const std::string failOn : {words[350], std::string()}) {
    SCOPED_TRACE(failOn);
    bool closed = false;
    // The batch holding that word fails once it is written, as a full disk would.
    ImportFromBookDeps deps = ImportFromBookDeps::app();
    // The original function is captured before the assignment replaces it; otherwise the wrapper
    // would call itself. The captures live in the stored function, which has to outlast the
    // running coroutine.
    deps.addWords = [write = deps.addWords, failOn](std::shared_ptr<WordModifier> list,
                                                    std::vector<std::string> ids) -> Task<std::int64_t> {
      // This is worked out before the write, because ids is moved into it.
      const bool fails = std::find(ids.begin(), ids.end(), failOn) != ids.end();
      // The write goes first and the throw follows, so the failing batch has rows of its own that
      // must be undone too.
      const auto n = co_await write(std::move(list), std::move(ids));
      if (fails) throw std::runtime_error("database or disk is full");
      co_return n;
    };
    auto s = std::make_shared<ImportFromBookState>(book, std::string("mine"), std::move(deps),
                                                   [&](std::optional<bool>) { closed = true; });
    // Frames between slices, as the screen has them.
    s->nextFrame = []() -> Task<void> { co_await engine::yieldToLoop(); };
    runUntilComplete(s->start());
    const auto src = std::find_if(s->dicts().begin(), s->dicts().end(), [](const Dict& d) { return d.id == "src"; });
    ASSERT_NE(src, s->dicts().end());
    runUntilComplete(s->loadWords(*src));
    ASSERT_EQ(s->selectedCount(), 400u);
    bool failed = false;
    // The handler gets a null exception on success, so failed stays false there and closed is the
    // sign of the end.
    engine::startTask(s->importSelected(), [&](std::exception_ptr e) { failed = e != nullptr; });
    test::iterateUntil([&] { return !s->isImporting() && (failed || closed); }, std::chrono::seconds(20));
    // Back once the worker's checkpoint after the import has run.
    test::iterateUntil([&] { return scalar("PRAGMA wal_autocheckpoint") == checkpointAt; }, std::chrono::seconds(10));
    // The wait above has a time limit, so the value is checked once more.
    EXPECT_EQ(scalar("PRAGMA wal_autocheckpoint"), checkpointAt);
    if (failOn.empty()) {
      EXPECT_FALSE(failed);
      EXPECT_TRUE(closed);
      EXPECT_EQ(count(), "400");
      EXPECT_EQ(logged(), "400");
      EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'mine'"), "400");
    } else {
      EXPECT_TRUE(failed);
      EXPECT_FALSE(closed);
      EXPECT_GT(s->importDone(), 0u) << "batches before it had gone in";
      // The batch with index 350 must not count as done. If batches held 100 words, the fourth
      // would fail and the count would stand at 300.
      EXPECT_LE(s->importDone(), 350u);
      EXPECT_EQ(count(), "0") << "and went out with the rest";
      // The change log shares the fate of the words: log rows without them would send changes that
      // never happened.
      EXPECT_EQ(logged(), "0");
      EXPECT_EQ(scalar("SELECT word_count FROM dicts WHERE id = 'mine'"), "0");
    }
  }
}

}  // namespace
}  // namespace vokra
