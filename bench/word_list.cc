// A book list on a real database file: a book of 10,000 words, a learner with 3,000 of them in learning
// and 500 mastered, the list filtered to 学习中 and bookmarked at row 5,000 of the book.
// - Opening: toDictWordsListPage to the first frame painted with rows (counts, the bookmark's place
//   under the filter, the page around it, the statuses), wall time; budget 150 ms. Each opening starts
//   with a fresh word domain, so the bookmark is read from the file.
// - A further page of 30 while scrolling: the page's query and its frame, as main-loop CPU time (the
//   thread's own clock, so animation and frame-clock waits are not counted); budget 16 ms.
// - Select-all: the ids of every word the filter shows; budget 50 ms.

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/db/db.h"
#include "app/db/dao/local_params_dao.h"
#include "app/api/dict_res/dict_res.h"
#include "app/api/result.h"
#include "app/db/ext/dao_hooks.h"
#include "app/global.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/state/word_list/word_list_controller.h"
#include "app/page/word_list/word_list_page.h"
#include "app/router/app_router.h"
#include "app/services/word/word_bo.h"
#include "app/widget/list/indexed_list_view.h"
#include "bench/support/budget.h"
#include "engine/async/run_loop.h"

namespace {

using namespace vokra;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int kWords = 10000;
constexpr int kBookmark = 5000;
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

std::string benchWordId(int i) { return "w" + std::to_string(i); }
std::string benchSpell(int i) { return "word" + std::to_string(i); }
// Learning: every third word of the first 9,000 from the third on (3,000); mastered: 500 others at the
// front.
bool benchLearning(int i) { return i % 3 == 2 && i < 9000; }
bool benchMastered(int i) { return i % 3 == 0 && i < 1500; }

bench::Budget& pageBudget() {
  static bench::Budget b("a further page of 30 while scrolling, main-loop CPU", 16);
  return b;
}

double threadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The learner's file in a HOME of its own, filled once.
struct BookFile {
  BookFile() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vokra-bench-list-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    home = tmpl;
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    auto db = MyDatabase::instance();
    engine::runUntilComplete(db->connection(), std::chrono::seconds(60));
    db->users().insert(User{.id = "u", .userName = "u", .createTime = kT, .updateTime = kT});
    auto book = [&](const char* id, const char* name, const char* owner, int count) {
      db->dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = count,
                              .ownerId = owner, .visible = true, .createTime = kT, .updateTime = kT});
    };
    book("B", "CET6_核心词.json", "15118", kWords);
    book("M", "已掌握", "u", 500);
    book("R", "生词本", "u", 0);
    std::vector<Word> words;
    std::vector<MeaningItem> meanings;
    std::vector<DictWord> rows;
    std::vector<LearningWord> learning;
    for (int i = 0; i < kWords; ++i) {
      const std::string id = benchWordId(i);
      words.push_back(Word{.id = id, .popularity = i % 5000, .spell = benchSpell(i), .createTime = kT, .updateTime = kT});
      meanings.push_back(MeaningItem{.id = "m" + std::to_string(i), .wordId = id, .dictId = "0", .ciXing = "n.",
                                     .meaning = "词义" + std::to_string(i), .popularity = 1, .createTime = kT,
                                     .updateTime = kT});
      rows.push_back(DictWord{.dictId = "B", .wordId = id, .seq = i + 1, .createTime = kT, .updateTime = kT});
      if (benchMastered(i))
        rows.push_back(DictWord{.dictId = "M", .wordId = id, .seq = i + 1, .createTime = kT, .updateTime = kT});
      if (benchLearning(i))
        learning.push_back(LearningWord{.userId = "u", .wordId = id, .addDay = 1, .addTime = kT, .learningOrder = i,
                                        .isTodayNewWord = false, .learnedTimes = 1, .createTime = kT,
                                        .updateTime = kT});
    }
    db->words().insertAll(words, db::InsertMode::insertOrReplace);
    db->meaningItems().insertAll(meanings, db::InsertMode::insertOrReplace);
    db->dictWords().insertAll(rows, db::InsertMode::insertOrReplace);
    db->learningWords().insertAll(learning, db::InsertMode::insertOrReplace);
    db->bookMarks().insert(BookMark{.id = "bm", .userId = "u", .bookMarkName = DictWordsBookMarkProvider::nameFor("B"),
                                    .spell = benchSpell(kBookmark), .position = kBookmark, .sortAlg = "ORIGINAL",
                                    .createTime = kT, .updateTime = kT});
    engine::runUntilComplete(db->localParamsDao().setValue("dict_u_B_status_filter", "LEARNING"));
    Global::loggedInUser = std::make_shared<User>(User{.id = "u", .userName = "u"});
    UserDataSyncHook::install([] {});
  }
  ~BookFile() {
    Global::loggedInUser.reset();
    WordBo::install(nullptr);
    MyDatabase::closeDatabase();
    std::filesystem::remove_all(home);
  }
  std::string home;
};

// Torn down at the end of main, not among the static objects: its teardown uses the word domain's and the
// database's own statics, which may already be gone at exit.
std::unique_ptr<BookFile>& bookFileSlot() {
  static std::unique_ptr<BookFile> slot;
  return slot;
}
BookFile& bookFile() {
  if (!bookFileSlot()) bookFileSlot() = std::make_unique<BookFile>();
  return *bookFileSlot();
}

// A window with the list page the opener pushed.
struct OpenList {
  Gtk::Window window;
  AppRouter router;
  WordListPage* page = nullptr;
  Clock::time_point frameStart;
  bool painted = false;

  OpenList() {
    window.set_default_size(420, 800);
    window.show_all();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(window.gobj()));
    g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                       static_cast<OpenList*>(self)->painted = true;
                     }),
                     this);
    router.push("/desk");
  }
  ~OpenList() { close(); }

  // Opens the book and runs until a frame has painted its rows; false when it did not.
  bool open() {
    try {
      return tryOpen();
    } catch (const engine::LoopTimeout&) {
      return false;
    }
  }
  bool tryOpen() {
    engine::startTask(toDictWordsListPage(std::string("B"), true, &router), [](std::exception_ptr) {});
    engine::iterateUntil([&] { return router.currentLocation() == "/word_list"; }, std::chrono::seconds(5));
    if (router.currentLocation() != "/word_list") return false;
    WordListPageOptions options;
    options.deps.go = [](const std::string&, std::any) {};
    options.deps.isEditableOwnBook = [](WordsProvider&) -> Task<bool> { co_return false; };
    options.deps.stopAudioSession = []() -> Task<void> { co_return; };
    options.deps.playWordSound = [](const WordVo&) {};
    options.deps.controller.prefetchSounds = [](std::vector<std::string>) {};
    options.close = [this] { router.pop(); };
    page = new WordListPage(&router.top().extra, std::move(options));
    window.add(*page);
    page->show();
    engine::iterateUntil([&] { return page->state().dataLoaded() && !page->listView().visibleRows().empty(); },
                         std::chrono::seconds(10));
    return nextFrame() && !page->listView().visibleRows().empty();
  }
  bool nextFrame() {
    painted = false;
    gtk_widget_queue_draw(GTK_WIDGET(window.gobj()));
    engine::iterateUntil([&] { return painted; }, std::chrono::seconds(5));
    return painted;
  }
  void close() {
    if (!page) return;
    window.remove();
    delete page;
    page = nullptr;
    while (router.canPop()) router.pop();
    engine::iterateFor(std::chrono::milliseconds(20));
  }
};

void BM_OpenAtBookmark5000Learning(benchmark::State& state) {
  bookFile();
  OpenList list;
  int shownFrom = -1;
  long total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    list.close();
    WordBo::install(std::make_shared<WordBo>(WordSources::app()));  // no cached bookmark
    state.ResumeTiming();
    const auto start = Clock::now();
    if (!list.open()) {
      state.SkipWithError("the list did not draw its rows");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    shownFrom = list.page->state().baseIndex().value_or(-1);
    total = static_cast<long>(list.page->state().totalWordCount());
  }
  state.counters["budget_ms"] = 150;
  state.counters["rows_under_filter"] = static_cast<double>(total);
  state.counters["window_from"] = shownFrom;
}
BENCHMARK(BM_OpenAtBookmark5000Learning)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_NextPageOf30WhileScrolling(benchmark::State& state) {
  bookFile();
  OpenList list;
  if (!list.open()) {
    state.SkipWithError("the list did not open");
    return;
  }
  auto& s = list.page->state();
  auto* controller = s.controller();
  double queryMs = 0, frameMs = 0;
  int pages = 0;
  for (auto _ : state) {
    const int end = s.baseIndex().value_or(0) + static_cast<int>(s.words().size());
    if (end + WordListController::kPageSize > s.totalWordCount()) {
      state.SkipWithError("the filtered list ran out of pages");
      break;
    }
    const double cpu0 = threadCpuMs();
    // Forced past the gap between two queries, which a scroll at a person's pace always leaves.
    engine::runUntilComplete(controller->doQuery(false, end, WordListController::kPageSize, false, true));
    const double cpu1 = threadCpuMs();
    list.nextFrame();
    const double cpu2 = threadCpuMs();
    queryMs += cpu1 - cpu0;
    frameMs += cpu2 - cpu1;
    pageBudget().record("query and frame", cpu2 - cpu0);
    pageBudget().record("query alone", cpu1 - cpu0);
    ++pages;
    state.SetIterationTime((cpu2 - cpu0) / 1000.0);
  }
  // Where the time goes: the page's query and the window's update, then the frame (with the
  // learning statuses of the page, read after it).
  if (pages) {
    state.counters["query_ms"] = queryMs / pages;
    state.counters["frame_ms"] = frameMs / pages;
  }
  state.counters["budget_ms"] = 16;
  state.counters["window_rows"] = static_cast<double>(s.words().size());
  state.counters["window_end"] = s.baseIndex().value_or(0) + static_cast<double>(s.words().size());
}
BENCHMARK(BM_NextPageOf30WhileScrolling)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_SelectAllIdsLearning(benchmark::State& state) {
  bookFile();
  WordBo::install(std::make_shared<WordBo>(WordSources::app()));
  DictVo book;
  book.id = "B";
  book.name = "CET6_核心词.json";
  DictWordsProvider source(book);
  engine::runUntilComplete(source.getStatusFilter());
  size_t n = 0;
  for (auto _ : state) {
    auto ids = engine::runUntilComplete(source.getSelectableWordIds());
    n = ids ? ids->size() : 0;
  }
  state.counters["budget_ms"] = 50;
  state.counters["ids"] = static_cast<double>(n);
}
BENCHMARK(BM_SelectAllIdsLearning)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  setenv("VOKRA_TEST", "1", 0);
  gtk_init(&argc, &argv);
  Gtk::Main::init_gtkmm_internals();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  bookFileSlot().reset();
  benchmark::Shutdown();
  pageBudget().print();
  return 0;
}
