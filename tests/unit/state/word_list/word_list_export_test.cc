// The word-list screen's PDF export and AI story over fake sources and services: every row in the
// order in force, the export run's overlay texts, failures and share hand-off, and the story request
// with its cache, its failures and the page it opens.

#include <glib.h>
#include <gtest/gtest.h>

#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/services/word_list_providers/word_progress_provider.h"
#include "app/state/word_list/word_list_page_state.h"
#include "app/util/text.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/prefs_home.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {
namespace {

using Kind = WordListSourceKind;
using Strings = std::vector<std::string>;

// Runs what is ready on the default main context without blocking. The limit of 1000 rounds keeps
// a source that is always ready from hanging the test.
void drainExportLoop() {
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// The overlay as the learner sees it: each text shown, and when it went.
class RecordingOverlay : public LoadingOverlayPresenter {
 public:
  // The first text and later updates are recorded alike, so steps shows only what the learner
  // reads, in order.
  bool insert(const std::string& text, const LoadingStyle&) override {
    steps.push_back("show " + text);
    return true;
  }
  void update(const std::string& text) override { steps.push_back("show " + text); }
  void remove() override { steps.push_back("dismiss"); }
  Strings steps;
};

// Fixture for a whole page state whose services are replaced by recorders. open() builds and loads
// a page, a test starts an export or a story, and the recorded requests, shares, toasts and
// overlay steps show what happened and in which order. Waits pass only when the manual scheduler
// is advanced, and pending work only when the main loop is drained.
class WordListExportTest : public testing::Test {
 protected:
  // The toast presenter is installed globally, so TearDown has to take it out again.
  void SetUp() override {
    ToastUtil::install(toasts);
    loading.setPresenter(overlay);
  }
  // The order matters: the state is disposed first, then the loop is drained while the recorders
  // still exist, because leftover work may call the lambdas that capture this fixture.
  void TearDown() override {
    if (state) state->dispose();
    drainExportLoop();
    ToastUtil::install(nullptr);
  }

  // Opens a fresh page, disposing the previous one. The recorders, the bookmarks and the answers
  // set in the fixture stay, so loops clear what they compare.
  WordListPageState& open(Kind kind, Strings spells, std::string title = "生词本") {
    if (state) state->dispose();
    source = std::make_shared<FakeWordsSource>(kind, std::move(spells));
    WordListPageDeps deps = quietPageDeps();
    deps.scheduler = &scheduler;
    // Reads the member when called, so a user changed after open() is seen.
    deps.userId = [this] { return user; };
    deps.exports.loading = [this]() -> LoadingService& { return loading; };
    deps.exports.writePdf = [this](PdfExportRequest request, std::function<void(const std::string&)> progress)
        -> Task<std::string> {
      // Recorded before the failure is thrown, so a failed write still counts as one request.
      requests.push_back(request);
      if (pdfFailure) throw std::runtime_error(*pdfFailure);
      progress("正在排版 PDF 文档...");
      co_return "/tmp/" + request.title + ".pdf";
    };
    deps.exports.shareFiles = [this](Strings files, std::string subject) -> Task<void> {
      // Notes whether the overlay is up at the moment of the call, since sharing is meant to begin
      // only after it has gone.
      shares.push_back(text::join(files, ",") + " | " + subject + " | overlay " + (loading.showing() ? "up" : "down"));
      if (shareFails) throw std::runtime_error("MissingPluginException(No implementation found for method shareFiles)");
      co_return;
    };
    deps.exports.generateAiShortStory = [this](Strings spellings, std::string userId) -> Task<Result<AiStoryVo>> {
      // Takes the overlay's text during the request, because it is gone again by the time
      // generateAiStory() ends.
      storyRequests.push_back(text::join(spellings, " ") + " by " + userId + " under " +
                              (loading.showing() ? loading.loadingText() : "no overlay"));
      if (storyThrows) throw std::runtime_error("连接超时");
      co_return storyAnswer;
    };
    deps.exports.playAiStoryEnSound = [this](std::string hash) -> Task<void> {
      played.push_back(hash + "_en");
      co_return;
    };
    deps.exports.playAiStoryCnSound = [this](std::string hash) -> Task<void> {
      played.push_back(hash + "_cn");
      co_return;
    };
    deps.exports.showAiStory = [this](AiStoryPageInput input) { opened.push_back(std::move(input)); };
    state = WordListPageState::create(std::move(deps));
    std::any extra = WordListPageArgs{.appBarTitle = std::move(title),
                                      .wordsProvider = source,
                                      .wordProgressProvider = progressProviderFor(kind),
                                      .bookMarkProvider = bookMarks,
                                      .showAiStory = true};
    runUntilComplete(state->initAndLoadData(&extra, view));
    // Runs the frame after loading, so the opening jump is over before the test acts.
    view->frame();
    return *state;
  }
  // Runs the export to its end, the fake clock moved in steps so that its waits pass.
  void exportWith(PdfExportChoices choices) {
    bool done = false;
    engine::startTask(state->handleExportPdf(choices), [&](std::exception_ptr e) {
      done = true;
      EXPECT_FALSE(e) << engine::describeError(e);
    });
    // The loop is drained before each step so that a wait is registered before the clock moves.
    // Twenty steps of 50 ms give 1000 ms, well beyond the 250 ms before a share.
    for (int i = 0; i < 20 && !done; ++i) {
      drainExportLoop();
      scheduler.advance(50);
    }
    ASSERT_TRUE(done);
  }
  Strings spellsOf(const std::vector<WordRow>& rows) const {
    Strings out;
    for (const auto& r : rows) out.push_back(r->word->spell);
    return out;
  }

  // Declared before loading, which is constructed with it; members are initialised in the order of
  // their declaration.
  ManualScheduler scheduler;
  PrefsHome prefs;
  LoadingService loading{scheduler};
  std::shared_ptr<RecordingOverlay> overlay = std::make_shared<RecordingOverlay>();
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<FakeWordsSource> source;
  std::shared_ptr<MemoryBookMarks> bookMarks = std::make_shared<MemoryBookMarks>();
  std::shared_ptr<FakeListView> view = std::make_shared<FakeListView>();
  std::shared_ptr<WordListPageState> state;
  std::optional<std::string> user = "L1";

  std::vector<PdfExportRequest> requests;
  // When set, the PDF writer throws this text after recording its request.
  std::optional<std::string> pdfFailure;
  Strings shares;
  bool shareFails = true;  // as on this desktop
  Strings storyRequests;
  // A successful answer with English sound on and Chinese sound off, so that the two flags cannot
  // be swapped unnoticed.
  Result<AiStoryVo> storyAnswer{"SUCCESS", std::nullopt, true,
                                AiStoryVo{.storyContent = "I ate an **apple**.\n我吃了一个**苹果**。",
                                          .wordsHash = "h1",
                                          .enTtsEnabled = true,
                                          .cnTtsEnabled = false}};
  bool storyThrows = false;
  std::vector<AiStoryPageInput> opened;
  Strings played;
};

TEST_F(WordListExportTest, AllSortedWordsReadTheWholeListInTheOrderInForce) {
  const Strings spells{"pear", "apple", "Banana", "Apple", "cherry"};
  // A book reads its query whole, from 0 for 999999 rows, and sorts it by lower-cased spelling only
  // under the alphabetical order; the stable sort keeps "apple" and "Apple" side by side.
  struct Case {
    const char* name;
    Kind kind;
    // For the other list this is set to the opposite of the bookmark's order, which proves that
    // the bookmark decides there and the source decides for a book.
    WordSortAlg bookOrder;
    std::optional<std::string> markOrder;
    Strings expected;
  } cases[] = {
      {"book, alphabetical", Kind::dict, WordSortAlg::alphabetical, std::nullopt,
       {"apple", "Apple", "Banana", "cherry", "pear"}},
      {"book, its own order", Kind::dict, WordSortAlg::original, std::nullopt, spells},
      {"other list, alphabetical by its bookmark", Kind::learning, WordSortAlg::original, "ALPHABETICAL",
       {"apple", "Apple", "Banana", "cherry", "pear"}},
      {"other list, original", Kind::learning, WordSortAlg::alphabetical, "ORIGINAL", spells},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set before open(), as the opening reads it; assigning nothing also removes the bookmark the
    // previous case left.
    bookMarks->mark = c.markOrder ? std::optional<BookMarkVo>(BookMarkVo{.bookMarkName = "test_words_list",
                                                                          .position = 0,
                                                                          .spell = "pear",
                                                                          .sortAlg = c.markOrder})
                                  : std::nullopt;
    open(c.kind, spells);
    // Set after the page has loaded, so the order has to be looked up when the rows are collected.
    source->sortAlg = c.bookOrder;
    // Drops the opening's own page request, leaving just the reads made by getAllSortedWords().
    source->pageRequests.clear();
    const auto rows = runUntilComplete(state->controller()->getAllSortedWords());
    EXPECT_EQ(spellsOf(rows), c.expected);
    if (c.kind == Kind::dict) EXPECT_EQ(source->pageRequests, (std::vector<std::pair<int, int>>{{0, 999999}}));
  }
}

TEST_F(WordListExportTest, AnExportWritesEveryRowThenSharesAfterTheOverlayWent) {
  open(Kind::learning, {"apple", "pear"});
  // Changes the loaded row's own word. The export must take its text from these same rows, or the
  // values would be missing from the request.
  auto& first = *state->words()[0]->word;
  first.americaPronounce = "ˈæpəl";
  first.meaningItems = std::vector<MeaningItemVo>{MeaningItemVo{.id = "m1", .ciXing = "n.", .meaning = "苹果"}};
  // The share succeeds here so that the hand-off alone is tested; by default it throws.
  shareFails = false;
  exportWith({.mode = PdfExportMode::meaningDictation, .includePhonetics = false, .twoColumns = false});

  ASSERT_EQ(requests.size(), 1u);
  const auto& r = requests[0];
  EXPECT_EQ(r.mode, PdfExportMode::meaningDictation);
  EXPECT_FALSE(r.includePhonetics);
  EXPECT_FALSE(r.twoColumns);
  EXPECT_EQ(r.title, "生词本");
  ASSERT_EQ(r.words.size(), 2u);
  EXPECT_EQ(r.words[0].spell, "apple");
  // The phonetics are passed on although includePhonetics is false: the choice travels as a flag
  // and leaving them out is up to the writer.
  EXPECT_EQ(r.words[0].phonetics, "ˈæpəl");
  // Word class and meaning are joined with a space into one line.
  EXPECT_EQ(r.words[0].meanings, "n. 苹果");
  EXPECT_EQ(r.words[1].spell, "pear");
  // The second text comes from the writer's progress callback, which shows that its messages reach
  // the overlay.
  EXPECT_EQ(overlay->steps, (Strings{"show 正在获取词表单词...", "show 正在排版 PDF 文档...", "dismiss"}));
  EXPECT_EQ(shares, (Strings{"/tmp/生词本.pdf | 生词本 - 导出词表 | overlay down"}));
  EXPECT_TRUE(toasts->shown.empty());
}

TEST_F(WordListExportTest, TheShareWaits250MsAndItsFailureIsOnlyLogged) {
  open(Kind::learning, {"apple"});
  bool done = false;
  engine::startTask(state->handleExportPdf({}), [&](std::exception_ptr) { done = true; });
  // No time has passed yet, so the overlay goes as soon as the file is written and not after the
  // wait.
  drainExportLoop();
  EXPECT_EQ(overlay->steps.back(), "dismiss");
  // Checks the boundary exactly: at 249 ms nothing has been shared, and one more millisecond
  // starts it.
  scheduler.advance(249);
  drainExportLoop();
  EXPECT_TRUE(shares.empty());
  scheduler.advance(1);
  drainExportLoop();
  // The share threw, yet the export ends normally; the failure stays inside it.
  EXPECT_TRUE(done);
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_TRUE(toasts->shown.empty()) << "a failed share shows nothing";
}

TEST_F(WordListExportTest, AFailedExportToastsWithoutExceptionPrefixesAndSharesNothing) {
  struct Case {
    const char* name;
    Strings spells;
    std::optional<std::string> pdfFailure;
    std::string toast;
    size_t written;
  } cases[] = {
      {"no rows", {}, std::nullopt, "导出失败: 当前词表中没有任何单词", 0},
      {"the writer fails", {"apple"}, "Exception: 字体缺失 Exception: Noto Sans", "导出失败: 字体缺失 Noto Sans", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    toasts->shown.clear();
    overlay->steps.clear();
    requests.clear();
    pdfFailure = c.pdfFailure;
    open(Kind::learning, c.spells);
    exportWith({});
    EXPECT_EQ(toasts->texts(ToastType::error), Strings{c.toast});
    EXPECT_EQ(requests.size(), c.written);
    EXPECT_EQ(overlay->steps.back(), "dismiss");
    // Far past the 250 ms delay, so a share left scheduled by the failed export would show up.
    scheduler.advance(1000);
    drainExportLoop();
    EXPECT_TRUE(shares.empty());
  }
}

TEST_F(WordListExportTest, APageClosedWhileRowsAreReadDismissesTheOverlayAndWritesNothing) {
  open(Kind::learning, {"apple"});
  // With the rows still loaded the export would not need to read, and the gate would never be
  // reached.
  state->controller()->clearQueryResult();  // the next read of the list waits on the gate
  source->gate = Completion<bool>();
  // A copy shares its state with the original, so completing it releases the read that waits on
  // the source's gate.
  auto gate = *source->gate;
  bool done = false;
  engine::startTask(state->handleExportPdf({}), [&](std::exception_ptr) { done = true; });
  drainExportLoop();
  EXPECT_TRUE(loading.showing());
  // The page closes in the middle of the read. The export only notices when the read returns, and
  // then has to take down the overlay without writing or reporting an error.
  state->dispose();
  gate.complete(true);
  drainExportLoop();
  scheduler.advance(1000);
  drainExportLoop();
  EXPECT_TRUE(done);
  EXPECT_FALSE(loading.showing());
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(toasts->shown.empty());
  EXPECT_TRUE(shares.empty());
}

TEST_F(WordListExportTest, TheStoryIsAskedOnceForTheLoadedRowsUntilAResetDropsIt) {
  open(Kind::learning, spellings(40));
  runUntilComplete(state->generateAiStory());
  ASSERT_EQ(storyRequests.size(), 1u);
  // The loaded window only (30 rows), under the overlay's text, with the user's id.
  Strings loaded;
  for (const auto& row : state->words()) loaded.push_back(row->word->spell);
  ASSERT_EQ(loaded.size(), 30u);
  // Sent in row order with the user's id, and the overlay must already show its text while the
  // request runs.
  EXPECT_EQ(storyRequests[0], text::join(loaded, " ") + " by L1 under AI 正在为你创作小短文...");
  EXPECT_FALSE(loading.showing());
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].storyContent, storyAnswer.data->storyContent);
  EXPECT_TRUE(opened[0].enTtsEnabled);
  EXPECT_FALSE(opened[0].cnTtsEnabled);
  // The page gets callbacks bound to this story's hash. The Chinese one works even though its flag
  // is off; the flag is only handed on to the page.
  runUntilComplete(opened[0].playEnglish());
  runUntilComplete(opened[0].playChinese());
  EXPECT_EQ(played, (Strings{"h1_en", "h1_cn"}));

  // The page opens a second time from the kept story, so the number of requests stays at one.
  runUntilComplete(state->generateAiStory());
  EXPECT_EQ(storyRequests.size(), 1u) << "the cached story";
  EXPECT_EQ(opened.size(), 2u);

  state->controller()->clearQueryResult();
  // The new window starts at row 10, so the next request has to begin with its words; the first
  // eight characters are "w10 w11 ".
  runUntilComplete(state->controller()->doQuery(true, 10, 30, false));
  runUntilComplete(state->generateAiStory());
  ASSERT_EQ(storyRequests.size(), 2u);
  EXPECT_EQ(storyRequests[1].substr(0, 8), "w10 w11 ");
}

TEST_F(WordListExportTest, AFailedStoryToastsAndKeepsNothing) {
  struct Case {
    const char* name;
    Result<AiStoryVo> answer;
    bool throws;
    std::string toast;
  } cases[] = {
      {"the server's message", {"FAIL", "今日 AI 次数已用完", false}, false, "今日 AI 次数已用完"},
      {"no message", {"FAIL", std::nullopt, false}, false, "生成 AI 短文失败"},
      {"a success without a story", {"SUCCESS", std::nullopt, true}, false, "生成 AI 短文失败"},
      {"the request fails", {}, true, "生成异常: 连接超时"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(Kind::learning, spellings(3));
    // Cleared after open(), so only toasts raised by the story request are compared.
    toasts->shown.clear();
    storyAnswer = c.answer;
    storyThrows = c.throws;
    runUntilComplete(state->generateAiStory());
    EXPECT_EQ(toasts->texts(ToastType::error), Strings{c.toast});
    EXPECT_TRUE(opened.empty());
    EXPECT_FALSE(state->aiStory());
    EXPECT_FALSE(loading.showing());
  }
  // Nothing was kept, so the next tap asks again.
  const auto asked = storyRequests.size();
  runUntilComplete(state->generateAiStory());
  EXPECT_EQ(storyRequests.size(), asked + 1);
}

TEST_F(WordListExportTest, AListWithoutLoadedRowsAsksForNoStory) {
  open(Kind::learning, {});
  runUntilComplete(state->generateAiStory());
  // The empty list is caught before the service is called, so the learner gets this message
  // without a request being sent.
  EXPECT_EQ(toasts->texts(ToastType::error), Strings{"列表中没有单词"});
  EXPECT_TRUE(storyRequests.empty());
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace vokra::test
