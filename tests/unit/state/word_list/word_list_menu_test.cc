// The word-list screen's "更多" menu over fake sources: which entries each list offers, the busy veil
// around an entry, the mode switches, imports and the walkman hand-off, the sort dialog and the order
// change that keeps the learner on the same word, the pass rule, and the first-use guide's two marks.

#include <glib.h>
#include <gtest/gtest.h>

#include "app/services/external/external_import_file.h"
#include "app/services/prefs.h"
#include "app/services/toast_util.h"
#include "app/services/word_list_providers/word_modifier.h"
#include "app/services/walkman_params.h"
#include "app/services/word_list_providers/word_progress_provider.h"
#include "app/state/word_list/word_list_page_state.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"
#include "tests/support/manual_scheduler.h"
#include "tests/support/prefs_home.h"
#include "tests/support/word_dialog_fakes.h"
#include "tests/unit/state/word_list/word_list_fakes.h"

namespace vokra::test {
namespace {

using Kind = WordListSourceKind;
using Mode = WordListStudyMode;
using Strings = std::vector<std::string>;

// Never blocks: FALSE makes an iteration return when nothing is ready, and the cap of 1000 ends
// the loop even if a source keeps queueing itself again.
void drainMenuLoop() {
  for (int i = 0; i < 1000 && g_main_context_pending(nullptr); ++i) g_main_context_iteration(nullptr, FALSE);
}

// A book of the learner's own, which also records the orders it is given.
class MenuBook : public FakeWordsSource, public RecordingModifier {
 public:
  // `kind` decides how the list is read: the controller pages a book such as `dict` through its
  // query and reads other kinds whole.
  MenuBook(Kind kind, Strings spells) : FakeWordsSource(kind, std::move(spells)) {}
  Task<bool> hasUnits() override { co_return units; }
  // Changes just the answer of `getSortAlg()`; `spells` keeps its order. A test that expects words
  // at new positions therefore relies on the sorting done outside this fake.
  Task<void> saveSortAlg(WordSortAlg alg) override {
    savedSorts.push_back(alg);
    sortAlg = alg;
    co_return;
  }
  // True makes the sort dialog offer a fifth order on top of the usual four.
  bool units = false;
  std::vector<WordSortAlg> savedSorts;
};

// Tests call `open()` for a screen, pick entries with `choose()` and read the recorded effects. A
// new `open()` replaces the state and the source, while the bookmark, view, toasts, user, device
// mark and recorded routes carry over, so a test can reopen as the same or another learner.
class WordListMenuTest : public testing::Test {
 protected:
  void SetUp() override { ToastUtil::install(toasts); }
  void TearDown() override {
    // The state goes first and the loop is drained after it, so work still queued meets a disposed
    // state while the fakes are alive. The toast recorder is removed last and can still take a
    // late toast. `state` is null if a test opened nothing.
    if (state) state->dispose();
    drainMenuLoop();
    ToastUtil::install(nullptr);
  }

  // `extraArgs` brings the title and the import flag; its three providers are overwritten below.
  // The returned reference is good until the next `open()`, which replaces the state it refers to.
  WordListPageState& open(Kind kind, Strings spells, WordListPageArgs extraArgs = {}, bool speech = false) {
    if (state) state->dispose();
    // A fresh source starts with empty request and sort records, so a test that opens twice
    // compares against the second screen alone. `pushed`, `asr` and `audioStops` belong to the
    // fixture and keep growing.
    source = std::make_shared<MenuBook>(kind, std::move(spells));
    WordListPageDeps deps;
    deps.scheduler = &scheduler;
    deps.go = [](const std::string&, std::any) {};
    deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    deps.stopAudioSession = [this]() -> Task<void> {
      ++audioStops;
      co_return;
    };
    deps.playWordSound = [](const WordVo&) {};
    deps.playWord = [](const WordVo&) -> Task<void> { co_return; };
    deps.pauseRecognition = []() -> Task<void> { co_return; };
    deps.stopAsr = [this]() -> Task<void> {
      asr.push_back("stop");
      co_return;
    };
    deps.updateAsrLanguage = [](AsrLanguage) -> Task<void> { co_return; };
    deps.startAsr = [this](AsrLanguage l, std::vector<std::string>) -> Task<void> {
      asr.push_back(std::string("start ") + asrLanguageCode(l));
      co_return;
    };
    // Captured by value, because the state asks again long after `open()` has returned, whenever
    // the menu is built.
    deps.recognizesSpeech = [speech] { return speech; };
    deps.aiFeatureVisible = [] { return true; };
    // The pushed page closes at once with whatever `routeResult` holds at that moment. Anything
    // the page is meant to have changed must be set up before the entry is chosen.
    deps.pushForResult = [this](const std::string& route, std::any extra) -> Task<std::any> {
      pushed.push_back(route);
      pushedExtras.push_back(extra);
      co_return routeResult;
    };
    deps.chooseSortAlg = [this](SortChoiceRequest request) -> Task<std::optional<WordSortAlg>> {
      sortRequests.push_back(request);
      co_return sortChoice;
    };
    // Reads the member at each call, so setting `user` before the next `open()` is enough to
    // change the learner.
    deps.userId = [this] { return user; };
    deps.guideShownOnDevice = [this]() -> Task<bool> { co_return deviceGuideShown; };
    deps.markGuideShownOnDevice = [this]() -> Task<void> {
      deviceGuideShown = true;
      co_return;
    };
    // Left, top, width and height: the button spans 300 to 340 across and 8 to 48 down, which is
    // what the guide's log lines print.
    deps.menuButtonRect = [] { return std::optional<GuideRect>(GuideRect{300, 8, 40, 40}); };
    deps.controller.prefetchSounds = [](Strings) {};
    state = WordListPageState::create(std::move(deps));
    extraArgs.wordsProvider = source;
    extraArgs.wordProgressProvider = progressProviderFor(kind);
    extraArgs.bookMarkProvider = bookMarks;
    std::any extra = extraArgs;
    // `extra` is passed by address, so loading has to be over before this local goes out of scope;
    // waiting for completion here ensures that.
    runUntilComplete(state->initAndLoadData(&extra, view));
    // Runs the calls that loading left for the next frame. Calls added by those wait for a further
    // `frame()`, which a test makes itself.
    view->frame();
    return *state;
  }

  // Runs a task to its end on the fake clock: its queued start, the dialogs' waits, what it awaits.
  void settle(Task<void> task) {
    bool done = false;
    std::exception_ptr error;
    // The callback keeps the error instead of throwing inside the loop; it is rethrown below, so a
    // failing entry fails the test.
    engine::startTask(std::move(task), [&](std::exception_ptr e) {
      done = true;
      error = e;
    });
    // The first round advances by 0 to release a queued start, later ones by 350 ms to pass the
    // dialogs' waits: at most 39 * 350 = 13650 ms of fake time. Draining comes before each step so
    // that resumed work can set its timers before the clock moves.
    for (int i = 0; i < 40 && !done; ++i) {
      drainMenuLoop();
      scheduler.advance(i == 0 ? 0 : 350);
    }
    ASSERT_TRUE(done);
    if (error) std::rethrow_exception(error);
  }
  // Takes the entry's fixed name, not its label: the sort entry is chosen as "排序设置" while its
  // label reads "排序: 原始序" and changes with the order.
  void choose(const std::string& entry) { settle(state->handleMenuSelected(entry)); }

  // A group that does not exist gives an empty list, so a missing group shows up as a failed
  // comparison and not as a read past the end.
  Strings entryTexts(std::size_t group) const {
    Strings out;
    const auto groups = state->menuGroups();
    if (group < groups.size())
      for (const auto& e : groups[group]) out.push_back(e.text);
    return out;
  }
  Strings labels() const {
    Strings out;
    for (const auto& g : state->menuGroups())
      for (const auto& e : g) out.push_back(e.label);
    return out;
  }
  // Compares whole labels, so "排序: 原始序" is also not offered when the sort entry is there but shows
  // another order.
  bool offers(const std::string& label) const {
    const auto all = labels();
    return std::find(all.begin(), all.end(), label) != all.end();
  }

  // The state holds a raw pointer to it. Members are destroyed in reverse order, so standing above
  // `state` keeps the scheduler alive longer.
  ManualScheduler scheduler;
  PrefsHome prefs;
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<MenuBook> source;
  std::shared_ptr<MemoryBookMarks> bookMarks = std::make_shared<MemoryBookMarks>();
  std::shared_ptr<FakeListView> view = std::make_shared<FakeListView>();
  std::shared_ptr<WordListPageState> state;
  std::any routeResult;
  // Empty means the dialog was closed without a choice.
  std::optional<WordSortAlg> sortChoice;
  std::vector<SortChoiceRequest> sortRequests;
  Strings pushed, asr;
  // Runs parallel to `pushed`: the same index is the same navigation.
  std::vector<std::any> pushedExtras;
  std::optional<std::string> user = "A";
  bool deviceGuideShown = true;
  int audioStops = 0;
};

TEST_F(WordListMenuTest, EachListOffersItsEntries) {
  // Without speech recognition the mode group holds five modes, and "学习设置" never shows.
  open(Kind::dict, spellings(5));
  EXPECT_EQ(entryTexts(0), (Strings{"浏览模式", "拼写(打字)", "拼写(手写)", "遮挡中文", "遮挡英文"}));
  EXPECT_TRUE(offers("批量选择"));
  EXPECT_TRUE(offers("排序: 原始序"));
  EXPECT_TRUE(offers("筛选: 全部"));
  EXPECT_FALSE(offers("从词书导入")) << "no import group without showImportMenu";
  EXPECT_EQ(state->menuGroups().size(), 3u);
  EXPECT_FALSE(offers("学习设置"));

  // The current row is the mode in force, and only that one.
  std::vector<std::string> current;
  for (const auto& g : state->menuGroups())
    for (const auto& e : g)
      if (e.current) current.push_back(e.text);
  EXPECT_EQ(current, Strings{"遮挡中文"});

  open(Kind::today, spellings(5));
  EXPECT_TRUE(offers("批量选择"));
  EXPECT_TRUE(offers("排序: 原始序"));
  EXPECT_FALSE(offers("筛选: 全部"));

  for (const Kind kind : {Kind::confusable, Kind::rootFamily}) {
    open(kind, spellings(5));
    EXPECT_FALSE(offers("批量选择"));
    EXPECT_FALSE(offers("排序: 原始序"));
    EXPECT_FALSE(offers("筛选: 全部"));
  }

  // With imports on, their group comes second, right after the modes.
  open(Kind::mastered, spellings(5), {.appBarTitle = "已掌握", .showImportMenu = true});
  EXPECT_EQ(entryTexts(1), (Strings{"从词书导入", "扫描导入", "从 Excel 导入"}));

  // With speech: the eight modes, and "学习设置" in the speak-Chinese mode.
  open(Kind::learning, spellings(5), {}, true);
  EXPECT_EQ(entryTexts(0).size(), 8u);
  // Set directly, which skips the switch and its start of recognition; the menu is built anew at
  // each call and follows the field.
  state->studyMode = Mode::speakChinese;
  EXPECT_TRUE(offers("学习设置"));
}

TEST_F(WordListMenuTest, AnEntryRunsQueuedUnderTheBusyVeil) {
  open(Kind::learning, spellings(5));
  std::vector<std::pair<bool, std::string>> seen;
  auto sub = state->listen([&] { seen.emplace_back(state->isSwitchingMode, state->switchingModeText); });
  bool done = false;
  // Started by hand because `choose()` would run the clock to the end, and the moment between the
  // veil going up and the mode changing could not be seen.
  engine::startTask(state->handleMenuSelected("遮挡英文"), [&](std::exception_ptr) { done = true; });
  EXPECT_TRUE(state->isSwitchingMode);
  EXPECT_EQ(state->studyMode, Mode::hideChinese) << "not before the closing event is over";
  // Advancing by 0 fires what is already due, which is enough to release the queued entry.
  scheduler.advance(0);
  drainMenuLoop();
  EXPECT_TRUE(done);
  EXPECT_EQ(state->studyMode, Mode::hideEnglish);
  EXPECT_FALSE(state->isSwitchingMode);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), std::make_pair(true, std::string("模式切换中...")));

  // "导出为 PDF" raises no veil.
  seen.clear();
  // The scheduler is not advanced here, so this entry must finish without waiting on the fake
  // clock.
  runUntilComplete(state->handleMenuSelected("导出为 PDF"));
  EXPECT_TRUE(seen.empty());
}

TEST_F(WordListMenuTest, ModeSwitches) {
  auto& s = open(Kind::learning, spellings(5));
  // Browse mode again: a toast and no jump.
  choose("浏览模式");
  view->frame();
  view->moves.clear();
  // The first choice left the opening mode, hide-Chinese, and was a real switch. Counting from
  // here isolates the second one, and the single toast expected below shows that the first raised
  // none.
  const int stops = audioStops;
  choose("浏览模式");
  view->frame();
  EXPECT_EQ(toasts->texts(ToastType::info), Strings{"当前已处于浏览模式"});
  EXPECT_TRUE(view->moves.empty());
  EXPECT_EQ(audioStops, stops);

  // Hide-Chinese in hide-Chinese still hides every revealed answer, then jumps after the frame.
  choose("遮挡中文");
  // Two rows apart from each other, so that hiding just the current row would not pass.
  s.words()[1]->answerVisible = s.words()[3]->answerVisible = true;
  view->moves.clear();
  choose("遮挡中文");
  for (const auto& row : s.words()) EXPECT_FALSE(row->answerVisible);
  EXPECT_TRUE(view->moves.empty());
  view->frame();
  EXPECT_FALSE(view->moves.empty());

  // Typing: every row's input and hints start afresh.
  s.words()[2]->spellController().setText("abc");
  s.words()[2]->hintLetterCount = 2;
  s.words()[2]->answerRevealed = true;
  choose("拼写(打字)");
  EXPECT_EQ(s.studyMode, Mode::dictation);
  EXPECT_EQ(s.words()[2]->spellController().text(), "");
  EXPECT_EQ(s.words()[2]->hintLetterCount, 0);
  EXPECT_FALSE(s.words()[2]->answerRevealed);

  // Handwriting while its overlay is shown clears the board and keeps the rows.
  choose("拼写(手写)");
  int cleared = 0;
  s.setBoardClearer([&] { ++cleared; });
  // Typed text marks whether the rows were reset: it has to survive clearing the board and be gone
  // after the overlay is reopened.
  s.words()[0]->spellController().setText("ap");
  choose("拼写(手写)");
  EXPECT_EQ(cleared, 1);
  EXPECT_EQ(s.words()[0]->spellController().text(), "ap");
  // With the overlay closed it reopens it and resets the rows.
  s.showHandwritingOverlay = false;
  choose("拼写(手写)");
  EXPECT_TRUE(s.showHandwritingOverlay);
  EXPECT_EQ(s.words()[0]->spellController().text(), "");
}

TEST_F(WordListMenuTest, SpeakingModesStopAudioBeforeRecognitionStarts) {
  open(Kind::learning, spellings(5), {}, true);
  choose("说中文");
  EXPECT_EQ(state->studyMode, Mode::speakChinese);
  EXPECT_EQ(asr, Strings{"start zh-CN"});
  // A lower bound, since the counter covers all stops since the fixture was built, those of
  // opening included.
  EXPECT_GE(audioStops, 1);
  // Again: only the jump.
  choose("说中文");
  // Still one start in the record, so choosing the mode again did not restart recognition.
  EXPECT_EQ(asr, Strings{"start zh-CN"});
}

TEST_F(WordListMenuTest, AnImportReloadsOnlyWhenWordsCameIn) {
  // 40 words exceed the page of 30, so a reload can be told from reading the whole list.
  open(Kind::dict, spellings(40), {.appBarTitle = "测试词书", .showImportMenu = true});
  struct Case {
    const char* entry;
    const char* route;
  };
  for (const Case& c : {Case{"从词书导入", "/import_from_book"}, Case{"扫描导入", "/import_from_scan"},
                        Case{"从 Excel 导入", "/import_from_excel"}}) {
    SCOPED_TRACE(c.entry);
    routeResult = false;
    // Taken once per entry, before the cancelled import; both the "nothing happened" and the
    // "reloaded" checks compare with it.
    const auto before = source->pageRequests.size();
    choose(c.entry);
    EXPECT_EQ(pushed.back(), c.route);
    EXPECT_EQ(source->pageRequests.size(), before) << "false changes nothing";
    // The source goes along: itself, or inside the Excel import's argument.
    const auto& extra = pushedExtras.back();
    std::shared_ptr<WordModifier> given;
    // The pointer form of `any_cast` gives null on another type and matches exactly: the source
    // must have been stored as `shared_ptr<WordModifier>`, as a pointer to a derived class would
    // not be found.
    if (const auto* excel = std::any_cast<ExcelImportArgs>(&extra)) {
      EXPECT_FALSE(excel->file);
      given = excel->modifier;
    } else if (const auto* m = std::any_cast<std::shared_ptr<WordModifier>>(&extra)) {
      given = *m;
    }
    // The book has two bases, so its address as a `WordModifier` may differ from its address as a
    // words source. The cast picks the part that `given` points to.
    EXPECT_EQ(given.get(), static_cast<WordModifier*>(source.get()));

    routeResult = true;
    // One more word per round, giving totals of 41, 42 and 43, so a total left over from the round
    // before cannot pass.
    source->spells.push_back(std::string("new-") + c.route);
    choose(c.entry);
    drainMenuLoop();
    ASSERT_GT(source->pageRequests.size(), before);
    // The reload asks again from the window's own start, not from the bookmark or the end where
    // the new word stands.
    EXPECT_EQ(source->pageRequests.back(), std::make_pair(*state->baseIndex(), 30));
    EXPECT_EQ(state->totalWordCount(), static_cast<std::int64_t>(source->spells.size()));
  }
}

TEST_F(WordListMenuTest, TheWalkmanGetsTheListAndTheListFollowsItOnReturn) {
  bookMarks->mark = BookMarkVo{.bookMarkName = "test_words_list", .position = 7, .spell = "w7", .sortAlg = "ORIGINAL"};
  open(Kind::learning, spellings(20), {.appBarTitle = "学习中"});
  std::vector<std::string> veils;
  auto sub = state->listen([&] {
    if (state->isSwitchingMode) veils.push_back(state->switchingModeText);
  });
  // The walkman moved the bookmark while it played.
  bookMarks->mark->position = 15;
  bookMarks->mark->spell = "w15";
  runUntilComplete(state->openWalkman());
  ASSERT_EQ(pushed, Strings{"/walkman"});
  const auto* params = std::any_cast<WalkmanParams>(&pushedExtras.back());
  ASSERT_TRUE(params);
  EXPECT_EQ(params->initialWordIndex, 7);
  EXPECT_EQ(params->title, "学习中");
  EXPECT_EQ(params->wordsProvider, source);
  EXPECT_EQ(params->bookMarkProvider, bookMarks);
  // The UI position counts from the first loaded row; adding the base index gives the place in the
  // whole list.
  EXPECT_EQ(state->getBookMarkUiPosition() + *state->baseIndex(), 15);
  ASSERT_FALSE(veils.empty());
  EXPECT_EQ(veils.front(), "同步随身听进度...");
  EXPECT_FALSE(state->isSwitchingMode);

  // A list without a bookmark passes none; in a speaking mode recognition stops first.
  bookMarks->mark.reset();
  open(Kind::learning, {}, {.appBarTitle = "学习中"}, true);
  // Set directly so that no start is recorded, which leaves the stop as the sole entry in `asr`.
  state->studyMode = Mode::speakEnglish;
  runUntilComplete(state->openWalkman());
  EXPECT_FALSE(std::any_cast<WalkmanParams>(&pushedExtras.back())->initialWordIndex);
  EXPECT_EQ(asr, Strings{"stop"});
}

TEST_F(WordListMenuTest, TheSortDialogOffersTheBooksOrdersWithTheOneInForce) {
  open(Kind::dict, spellings(5));
  // Changed behind the screen's back after loading, so the dialog passes only if it asks the
  // source for the order in force.
  source->sortAlg = WordSortAlg::random;
  settle(state->showSortSettingsDialog());
  ASSERT_EQ(sortRequests.size(), 1u);
  EXPECT_EQ(sortRequests[0].options, (std::vector<WordSortAlg>{WordSortAlg::original, WordSortAlg::random,
                                                               WordSortAlg::alphabetical, WordSortAlg::semantic}));
  EXPECT_EQ(sortRequests[0].current, WordSortAlg::random);
  EXPECT_FALSE(state->isDialogOpen);

  source->units = true;
  settle(state->showSortSettingsDialog());
  EXPECT_EQ(sortRequests[1].options.size(), 5u);

  // The order in force again changes nothing; semantic again sorts anew under its own text.
  std::vector<std::string> veils;
  auto sub = state->listen([&] {
    if (state->isSwitchingMode) veils.push_back(state->switchingModeText);
  });
  // Random is already in force, so nothing may be saved; the semantic order below is the exception
  // that is saved and computed again.
  sortChoice = WordSortAlg::random;
  settle(state->showSortSettingsDialog());
  EXPECT_TRUE(source->savedSorts.empty());
  source->sortAlg = WordSortAlg::semantic;
  sortChoice = WordSortAlg::semantic;
  settle(state->showSortSettingsDialog());
  EXPECT_EQ(source->savedSorts, std::vector<WordSortAlg>{WordSortAlg::semantic});
  ASSERT_FALSE(veils.empty());
  EXPECT_EQ(veils.front(), "正在计算语境排序，请稍候...");
  EXPECT_FALSE(state->isSwitchingMode);
}

TEST_F(WordListMenuTest, ANewOrderKeepsTheBookmarkedWord) {
  // apple stands at 12 in the original order and at 1 alphabetically.
  Strings spells = spellings(12, "z");
  spells.push_back("apple");
  spells.push_back("aardvark");
  bookMarks->mark = BookMarkVo{.bookMarkName = "test_words_list", .position = 12, .spell = "apple", .sortAlg = "ORIGINAL"};
  open(Kind::learning, spells);
  sortChoice = WordSortAlg::alphabetical;
  choose("排序设置");
  ASSERT_TRUE(bookMarks->mark);
  EXPECT_EQ(bookMarks->mark->position, 1);
  EXPECT_EQ(bookMarks->mark->spell, "apple");
  EXPECT_EQ(bookMarks->mark->sortAlg, "ALPHABETICAL");
  // Checks the row on screen as well as the stored mark, since the two could disagree after the
  // reload.
  EXPECT_EQ(state->words()[state->getBookMarkUiPosition()]->word->spell, "apple");
  EXPECT_EQ(state->currentSortAlg, WordSortAlg::alphabetical);
  EXPECT_TRUE(offers("排序: 字母序"));
  EXPECT_TRUE(state->dataLoaded());
}

TEST_F(WordListMenuTest, AWordMissingFromTheNewOrder) {
  struct Case {
    Kind kind;
    int position;
  };
  // The word cannot be found in the new order: a paged book stores -1 for it, a list read whole
  // falls back to 0.
  for (const Case& c : {Case{Kind::dict, -1}, Case{Kind::learning, 0}}) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // Replaced before `open()`, which hands the member to the state; otherwise the second case
    // would start from the mark the first one left.
    bookMarks = std::make_shared<MemoryBookMarks>();
    bookMarks->mark = BookMarkVo{.bookMarkName = "test_words_list", .position = 2, .spell = "w2", .sortAlg = "ORIGINAL"};
    open(c.kind, spellings(6));
    // The word left the list meanwhile.
    source->drop("w2");
    // Fixes the answer for any spelling, whatever the list holds.
    source->indexAnswer = -1;
    const auto before = bookMarks->saves.size();
    runUntilComplete(state->controller()->changeSortAlg(WordSortAlg::alphabetical));
    std::optional<BookMarkVo> kept;
    // The reload may save other marks after this one, so the search looks through the new saves
    // for the old word under the new order and keeps the last match.
    for (auto i = before; i < bookMarks->saves.size(); ++i)
      if (bookMarks->saves[i].spell == "w2" && bookMarks->saves[i].sortAlg == "ALPHABETICAL") kept = bookMarks->saves[i];
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->position, c.position);
  }

  // An empty list without a bookmark stores nothing and reloads nothing.
  bookMarks = std::make_shared<MemoryBookMarks>();
  open(Kind::learning, {});
  // Counted after opening, whose own read of the empty list is not at issue.
  const auto requests = source->pageRequests.size();
  runUntilComplete(state->controller()->changeSortAlg(WordSortAlg::alphabetical));
  EXPECT_TRUE(bookMarks->saves.empty());
  EXPECT_EQ(source->pageRequests.size(), requests);
  EXPECT_TRUE(source->savedSorts.empty());
}

TEST_F(WordListMenuTest, ThePassRuleIsStoredAndAnUnknownOneReadsAsOne) {
  auto& s = open(Kind::learning, spellings(3));
  // Nothing is stored yet, so this is the default.
  EXPECT_EQ(WordListPageState::asrPassRule(), "ONE");
  runUntilComplete(s.setAsrPassRule("HALF"));
  EXPECT_EQ(Prefs::read<std::string>("wordListAsrPassRule"), "HALF");
  EXPECT_EQ(WordListPageState::asrPassRuleLabel(WordListPageState::asrPassRule()), "说出半数意思");
  // Written past the setter to plant a value that is none of the known rules; its label must fall
  // back to that of "ONE".
  runUntilComplete(Prefs::write("wordListAsrPassRule", std::string("MOST")));
  EXPECT_EQ(WordListPageState::asrPassRuleLabel(WordListPageState::asrPassRule()), "说出一个意思即可");
}

TEST_F(WordListMenuTest, TheGuideComesAfterTheFrameAndItsMarks) {
  // Has to be set before `open()`, since the mark is looked at while the screen opens.
  deviceGuideShown = false;
  std::vector<std::string> debugLines;
  auto sink = appLogger().listen([&](const LogEntry& e) {
    if (e.level == LogLevel::debug && (e.message.starts_with("菜单按钮位置") || e.message.starts_with("准备显示引导")))
      debugLines.push_back(e.message);
  });
  auto& s = open(Kind::learning, spellings(3));
  EXPECT_FALSE(s.showGuide) << "not before the frame and the wait";
  view->frame();
  // 499 ms and then 1 more pin the wait at exactly 500 ms after the frame.
  scheduler.advance(499);
  EXPECT_FALSE(s.showGuide);
  scheduler.advance(1);
  EXPECT_TRUE(s.showGuide);
  EXPECT_EQ(s.menuRect(), (GuideRect{300, 8, 40, 40}));
  EXPECT_EQ(debugLines, (std::vector<std::string>{
                            "菜单按钮位置: Rect.fromLTRB(300.0, 8.0, 340.0, 48.0)",
                            "准备显示引导: mounted=true, dataLoaded=true, _menuRect=Rect.fromLTRB(300.0, 8.0, 340.0, 48.0)"}));
  // Ends the listening before the screens opened below log the same lines.
  sink.reset();

  // Closed by the veil: back at the next opening.
  s.closeGuide();
  EXPECT_FALSE(s.showGuide);
  open(Kind::learning, spellings(3));
  view->frame();
  scheduler.advance(500);
  EXPECT_TRUE(state->showGuide);

  // "不再显示" by A keeps it away from B too, whose own mark is then written.
  runUntilComplete(state->dismissGuideForever());
  EXPECT_FALSE(state->showGuide);
  EXPECT_TRUE(deviceGuideShown);
  EXPECT_EQ(Prefs::read<bool>("wordListGuideShown_A"), true);
  user = "B";
  open(Kind::learning, spellings(3));
  view->frame();
  scheduler.advance(500);
  EXPECT_FALSE(state->showGuide);
  // B dismissed nothing: the mark was written on opening, because the device had already shown the
  // guide.
  EXPECT_EQ(Prefs::read<bool>("wordListGuideShown_B"), true);
}

}  // namespace
}  // namespace vokra::test
