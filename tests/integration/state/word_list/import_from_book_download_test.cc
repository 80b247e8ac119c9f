// The book import over a real database file and the fake app server: which books a learner is offered
// on a shared device, and a book not yet on the device downloaded and imported with the texts of its
// three phases before its words are listed.

#include <gtest/gtest.h>

#include <algorithm>

#include "app/global.h"
#include "app/services/dict_download/dict_download.h"
#include "app/services/word/word_bo.h"
#include "app/state/word_list/import_from_book_state.h"
#include "app/util/gzip.h"
#include "tests/support/dict_res_sample.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Strings = std::vector<std::string>;

class BookImportOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    Global::currentUserId = "u1";
    WordBo::install(std::make_shared<WordBo>(sources));
  }
  void TearDown() override {
    WordBo::install(nullptr);
    Global::currentUserId.reset();
    WordDomainTest::TearDown();
  }
  std::shared_ptr<ImportFromBookState> open(ImportFromBookDeps deps = ImportFromBookDeps::app()) {
    auto s = std::make_shared<ImportFromBookState>(nullptr, std::nullopt, std::move(deps), [](std::optional<bool>) {});
    runUntilComplete(s->start());
    return s;
  }
  static Strings ids(const std::vector<Dict>& dicts) {
    Strings out;
    for (const auto& d : dicts) out.push_back(d.id);
    return out;
  }
  test::TempDir temp;
};

TEST_F(BookImportOnFile, AnotherLearnersPrivateBookIsNotOffered) {
  addBook("sys", std::nullopt, "15118", "系统词书");
  addBook("mine", std::nullopt, "u1", "我的词书");
  addBook("theirs", std::nullopt, "u2", "别人的词书");
  addBook("shared", std::nullopt, "u2", "共享词书");
  auto db = MyDatabase::instance();
  runUntilComplete(db->connection());
  db->dicts().update(DictsCompanion{.isShared = true}, R"("id" = ?)", {std::string("shared")});

  EXPECT_EQ(ids(open()->dicts()), (Strings{"sys", "mine", "shared"}));
  Global::currentUserId.reset();
  EXPECT_EQ(ids(open()->dicts()), (Strings{"sys", "shared"})) << "nobody logged in: no own books";
}

TEST_F(BookImportOnFile, ABookNotYetDownloadedShowsItsThreePhasesThenItsWords) {
  addBook("res", std::nullopt, "15118", "待下载词书");
  // Five meanings and twelve sentences a word put the end of the meanings at the middle of the import.
  const std::string body =
      gzip(test::envelopeText(test::sampleDictRes({.words = 40, .meaningsPerWord = 5, .sentencesPerWord = 12, .extras = false}, "res")));
  server.on("GET", "/res/getSysDictResById.do",
            test::FakeReply::bytes(body).framed(test::FakeReply::Framing::contentLength)
                .inChunks((body.size() + 1) / 2, std::chrono::milliseconds(30)));

  ImportFromBookDeps deps = ImportFromBookDeps::app();
  deps.downloadDict = [this](DictVo vo, std::function<void(double)> onProgress) {
    DictDownloadCollaborators c = DictDownloadCollaborators::app();
    c.currentUserId = [] { return Global::currentUserId; };
    c.temporaryDir = [this] { return temp.path(); };
    c.endOfFrame = []() -> Task<void> { co_return; };
    return downloadADict(std::move(vo), std::move(onProgress), c);
  };
  auto s = open(deps);
  Strings texts;
  auto sub = s->listen([&] {
    if (!s->isDownloading()) return;
    const auto text = ImportFromBookState::downloadProgressText(s->downloadProgress());
    if (texts.empty() || texts.back() != text) texts.push_back(text);
  });
  const auto chosen = std::find_if(s->dicts().begin(), s->dicts().end(), [](const Dict& d) { return d.id == "res"; });
  ASSERT_NE(chosen, s->dicts().end());
  runUntilComplete(s->loadWords(*chosen), std::chrono::seconds(20) * test::kSanitizerSlowdown);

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
  const auto refreshed = std::find_if(s->dicts().begin(), s->dicts().end(), [](const Dict& d) { return d.id == "res"; });
  ASSERT_NE(refreshed, s->dicts().end());
  EXPECT_EQ(refreshed->wordCount, 40) << "the books were read again after the import";
}

}  // namespace
}  // namespace vokra
