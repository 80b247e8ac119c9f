// The word-list export end to end on a real database file: the book source's rows in the order and
// filter in force, written by the PDF writer into the temporary directory and read back with
// poppler's pdftotext, and the desktop's share failure that only reaches the log.

#include <gtest/gtest.h>

#include <filesystem>

#include <glib.h>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/user/bookmark_bo.h"
#include "app/services/word/word_bo.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/services/word_list_providers/word_progress_provider.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/util/app_dirs.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/test_env.h"
#include "tests/support/word_domain_test.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::runUntilComplete;
using Strings = std::vector<std::string>;

bool popplerInstalled() {
  gchar* p = g_find_program_in_path("pdftotext");
  g_free(p);
  return p != nullptr;
}

// Embedding the fonts takes long under the sanitizer.
constexpr auto kWritten = std::chrono::seconds(20) * test::kSanitizerSlowdown;

class WordListExportOnFile : public test::WordDomainTest {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    bookmarkBo = std::make_unique<BookmarkBo>(
        BookmarkBo::Collaborators{.database = [this] { return db; }, .requestSync = [] {}});
    db->users().insert(User{.id = "L", .userName = "L", .createTime = DateTime::now(), .updateTime = DateTime::now()});
    userId = "L";
    addBook("masteredL", std::nullopt, "L", "已掌握");
    ToastUtil::install(toasts);
  }
  void TearDown() override {
    if (state) state->dispose();
    for (const auto& f : written) std::filesystem::remove(f);
    ToastUtil::install(nullptr);
    bookmarkBo.reset();
    bo.reset();
    WordDomainTest::TearDown();
  }
  DictWordsServices services() {
    return {.words = {.wordBo = [this]() -> WordBo& { return *bo; }, .userId = [this] { return userId; }, .requestSync = [] {}},
            .marks = {.bookmarks = [this]() -> BookmarkBo& { return *bookmarkBo; },
                      .userId = [this] { return userId; },
                      .database = [this] { return db; },
                      .requestSync = [] {}},
            .playEffect = [](std::string, double, double) {}};
  }
  // A book of (id, spelling) rows in this order, each with one meaning.
  DictVo book(const std::string& id, const std::string& name, const std::vector<std::pair<std::string, std::string>>& words) {
    addBook(id, std::nullopt, "L", name);
    int seq = 0;
    for (const auto& [wordId, spell] : words) {
      addWord(wordId, spell);
      addMeaning("m" + wordId, wordId, "0", "n.", "释义" + wordId);
      addBookWord(id, wordId, ++seq);
    }
    DictVo vo;
    vo.id = id;
    vo.name = name;
    return vo;
  }
  // Opens the list over the book and exports it; the written file's path (empty when none was shared).
  std::string exportBook(const DictVo& vo, const std::string& title, PdfExportChoices choices) {
    auto source = std::make_shared<DictWordsProvider>(vo, services());
    WordListPageDeps deps = test::quietPageDeps();
    deps.scheduler = &scheduler;
    deps.userId = [this] { return userId; };
    deps.exports.loading = [this]() -> LoadingService& { return loading; };
    // The share facility is the app's own: it fails on this desktop.
    deps.exports.shareFiles = [this](Strings files, std::string subject) -> Task<void> {
      shared.insert(shared.end(), files.begin(), files.end());
      subjects.push_back(subject);
      co_await realShare(std::move(files), std::move(subject));
    };
    WordListExportDeps defaults;
    installExportDefaults(defaults);
    realShare = defaults.shareFiles;
    state = WordListPageState::create(std::move(deps));
    std::any extra = WordListPageArgs{.appBarTitle = title,
                                      .wordsProvider = source,
                                      .wordProgressProvider = progressProviderFor(WordListSourceKind::dict),
                                      .bookMarkProvider = std::make_shared<DictWordsBookMarkProvider>(vo, services())};
    runUntilComplete(state->initAndLoadData(&extra, view));
    const auto before = shared.size();
    bool done = false;
    engine::startTask(state->handleExportPdf(choices), [&](std::exception_ptr) { done = true; });
    const auto deadline = std::chrono::steady_clock::now() + kWritten;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      test::iterateFor(10ms);
      scheduler.advance(10);
    }
    EXPECT_TRUE(done);
    if (shared.size() == before) return {};
    written.push_back(shared.back());
    return shared.back();
  }
  // The spellings of `all` in the order pdftotext reads them (column by column).
  static Strings spellingsInFile(const std::string& path, const Strings& all) {
    std::string text = test::runCommand("pdftotext '" + path + "' -");
    std::vector<std::pair<std::size_t, std::string>> found;
    for (const auto& s : all) {
      // Whole words only: "apple" must not be found inside "pineapple".
      for (std::size_t at = text.find(s); at != std::string::npos; at = text.find(s, at + 1)) {
        const bool startOk = at == 0 || !std::isalpha(static_cast<unsigned char>(text[at - 1]));
        const bool endOk = at + s.size() >= text.size() || !std::isalpha(static_cast<unsigned char>(text[at + s.size()]));
        if (startOk && endOk) found.emplace_back(at, s);
      }
    }
    std::sort(found.begin(), found.end());
    Strings out;
    for (const auto& f : found) out.push_back(f.second);
    return out;
  }

  std::unique_ptr<WordBo> bo;
  std::unique_ptr<BookmarkBo> bookmarkBo;
  test::ManualScheduler scheduler;
  LoadingService loading{scheduler};
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::shared_ptr<test::FakeListView> view = std::make_shared<test::FakeListView>();
  std::shared_ptr<WordListPageState> state;
  std::function<Task<void>(Strings, std::string)> realShare;
  Strings shared, subjects, written;
};

TEST_F(WordListExportOnFile, TheRawBookIsPrintedInItsOrderIntoTheTemporaryDirectory) {
  if (!popplerInstalled()) GTEST_SKIP() << "poppler-utils is not installed (scripts/install-deps.sh installs it)";
  const auto raw = book("raw", "生词本", {{"w1", "zebra"}, {"w2", "apple"}, {"w3", "mango"}});
  const std::string path = exportBook(raw, "生词本", {});
  EXPECT_EQ(path, AppDirs::temporary() + "/生词本_中英对照_双栏.pdf");
  ASSERT_TRUE(std::filesystem::exists(path));
  EXPECT_EQ(spellingsInFile(path, {"zebra", "apple", "mango"}), (Strings{"zebra", "apple", "mango"}));
  EXPECT_EQ(subjects, Strings{"生词本 - 导出词表"});
  // The desktop cannot share: that is logged, never shown.
  EXPECT_TRUE(toasts->shown.empty());
  EXPECT_FALSE(loading.showing());
}

TEST_F(WordListExportOnFile, ABookPrintsOnlyTheWordsItsFilterShowsInLowerCasedSpellingOrder) {
  if (!popplerInstalled()) GTEST_SKIP() << "poppler-utils is not installed (scripts/install-deps.sh installs it)";
  const auto vo = book("cet", "CET4",
                       {{"w1", "pear"}, {"w2", "apple"}, {"w3", "Banana"}, {"w4", "Apple"}, {"w5", "cherry"}, {"w6", "kiwi"}});
  for (const char* id : {"w1", "w2", "w3", "w4", "w6"}) addLearningWord("L", id);
  addBookWord("masteredL", "w6", 1);  // mastered, so no longer shown as learning
  addLearningBook("L", "cet");  // the book's order is kept with the learner's choice of it
  DictWordsProvider setUp(vo, services());
  runUntilComplete(setUp.saveStatusFilter(WordStatusFilter::of({WordLearningStatus::learning})));
  runUntilComplete(setUp.saveSortAlg(WordSortAlg::alphabetical));

  const std::string path = exportBook(vo, "CET4 学习中", {.mode = PdfExportMode::classic, .includePhonetics = false, .twoColumns = false});
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path, AppDirs::temporary() + "/CET4 学习中_中英对照_单栏.pdf");
  const Strings all{"pear", "apple", "Banana", "Apple", "cherry", "kiwi"};
  // The book's query orders by the spelling as stored (upper case first); lower-cased, Banana comes
  // after both apples.
  EXPECT_EQ(spellingsInFile(path, all), (Strings{"Apple", "apple", "Banana", "pear"}));
}

TEST_F(WordListExportOnFile, AnEmptyBookWritesNoFile) {
  const auto vo = book("empty", "空词书", {});
  EXPECT_EQ(exportBook(vo, "空词书", {}), "");
  EXPECT_EQ(toasts->texts(ToastType::error), Strings{"导出失败: 当前词表中没有任何单词"});
  for (const auto& entry : std::filesystem::directory_iterator(AppDirs::temporary()))
    EXPECT_NE(entry.path().filename().string().rfind("空词书_", 0), 0u) << entry.path();
}

}  // namespace
}  // namespace vokra
