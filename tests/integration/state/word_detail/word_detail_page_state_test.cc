// The word detail state over a real database file and the real WordBo: the entry without an argument,
// the re-read and its failures, the tab set with the core-image rule, the semantic neighbours and the
// kept tab selection, the star on a mastered word, the copy text, the picture search and the page's
// lifetime.

#include "app/state/word_detail/word_detail_page_state.h"

#include <gtest/gtest.h>

#include "app/db/ext/dao_hooks.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/word/word_bo.h"
#include "app/state/pic_search/models/pic_search_page_args.h"
#include "app/util/completion.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/word_domain_test.h"

namespace vokra {

// The semantic neighbours load on their own, as when the embeddings become ready after the page opened.
struct WordDetailPageStateProbe {
  static Task<void> loadSemanticSimilarWords(WordDetailPageState& s) { return s._loadSemanticSimilarWords(); }
};

namespace {

// Runs the loop until `done` holds (at most `bound`); whether it holds.
bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  // The condition is asked again after the loop, so a timeout gives false. It runs many times and
  // must not change anything.
  test::iterateUntil(done, bound);
  return done();
}
using test::runUntilComplete;
using Strings = std::vector<std::string>;
using namespace std::chrono_literals;

// One fixed moment for the stored rows and the page's clock, so times can be compared for
// equality.
const DateTime kT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// Sets the lowest bits one after the other: 10 gives a first byte of 0xFF, a second of 0x03 and
// zeros after that. Two such vectors differ in as many bits as their counts differ, so a test can
// choose a distance directly. The count must fit into the vector's bits.
std::vector<std::uint8_t> embeddingWithOnes(int ones) {
  std::vector<std::uint8_t> v(LocalEmbeddingCache::kVectorBytes, 0);
  for (int b = 0; b < ones; ++b) v[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1u << (b % 8));
  return v;
}

Strings titles(const std::vector<WordDetailTab>& tabs) {
  Strings out;
  for (const auto& t : tabs) out.push_back(t.title);
  return out;
}

class WordDetailState : public test::WordDomainTest {
 protected:
  // The base opens the database and prepares the sources that WordBo is built on. The sync hook is
  // global, so a function that does nothing is installed here and taken out again in TearDown.
  void SetUp() override {
    WordDomainTest::SetUp();
    UserDataSyncHook::install([] {});
    bo = std::make_unique<WordBo>(sources);
    addWord("w1", "apple");
    // The phonetic is set on its own because the helper above takes just an id and a spelling; the
    // copy text relies on it.
    c->exec("UPDATE words SET america_pronounce = 'ˈæpl' WHERE id = 'w1'");
    addMeaning("m1", "w1", "0", "n.", "苹果");
    addSentence("s1", "m1");
  }
  // The page goes first, because its dependencies hand out a reference to the WordBo, which is
  // released next.
  void TearDown() override {
    if (state) state->dispose();
    state.reset();
    bo.reset();
    UserDataSyncHook::install({});
    WordDomainTest::TearDown();
  }

  // Most of these functions capture the fixture and read its members when called, so a test can
  // switch the AI tab, the embeddings or the user after the page exists. The afterPaint function
  // is the exception: it is copied here, so it must be set before the page is made.
  WordDetailPageState::Deps deps() {
    return WordDetailPageState::Deps{
        .database = [this] { return db; },
        .wordBo = [this]() -> WordBo& { return *bo; },
        .currentUserId = [this] { return userId; },
        .isAiFeatureVisible = [this] { return aiVisible; },
        .readBool = [](const std::string&) { return std::optional<bool>(); },
        .writeString = [this](std::string key, std::string value) -> Task<void> {
          written[key] = value;
          co_return;
        },
        .toastInfo = [this](const std::string& t) { toasts.push_back("info " + t); },
        .toastError = [this](const std::string& t) { toasts.push_back("error " + t); },
        .toastSuccess = [this](const std::string& t) { toasts.push_back("success " + t); },
        .push = [this](std::string location, std::any) { pushed.push_back(location); },
        .pushUntilClosed = [this](std::string location, std::any extra) -> Task<void> {
          pushed.push_back(location);
          // The cast throws unless the page passes exactly this type, so a wrong argument does not
          // go unnoticed.
          picArgs = std::any_cast<PicSearchPageArgs>(extra);
          // Stays suspended until the test completes picClosed, as if the picture search were
          // still open.
          co_await picClosed.wait();
        },
        .pop = [this] { ++pops; },
        .afterPaint = afterPaint,
        .readyEmbeddingCache = [this]() -> LocalEmbeddingCache* {
          // A null pointer stands for embeddings that are not ready, either because the test holds
          // them back or because the cache was not initialised.
          return embeddingsOn && cache.isReady() ? &cache : nullptr;
        },
        .playWord = [this](StudyAudio*, WordVo word) -> Task<void> {
          played.push_back(word.spell);
          co_return;
        },
        .stopSharedAudioSession = [this] { ++sessionStops; },
        .databaseError = [this](std::exception_ptr, std::string scene) { dbErrors.push_back(scene); },
        .uncaughtError = [this](std::exception_ptr) { ++uncaught; },
        .setClipboard = [this](const std::string& text) { clipboard = text; },
        .now = [] { return kT; },
        .scheduler = &scheduler,
    };
  }
  // The word carries an id and a spelling and no meanings, so meanings seen later on the page must
  // have come from the database.
  WordDetailPageArgs argsFor(const std::string& id, const std::string& spell, bool reQuery) {
    auto word = std::make_shared<WordVo>();
    word->id = id;
    word->spell = spell;
    return WordDetailPageArgs{.word = word, .needReQueryWord = reQuery, .autoPlayWordOnEnter = false};
  }
  // A page with 下一词 whose close and next-word calls are written down in `calls`.
  WordDetailPageArgs nextWordArgs(Strings& calls) {
    // The list is captured by reference and has to outlive the calls made by the page.
    auto args = argsFor("w1", "apple", false);
    args.showNextWordButton = true;
    args.onClosed = [&calls](bool on) { calls.push_back(on ? "closed true" : "closed false"); };
    args.onNextWord = [&calls] { calls.push_back("next"); };
    return args;
  }
  // Enters the page and runs the loop until the load has ended.
  WordDetailPageState& open(std::optional<WordDetailPageArgs> args) {
    // A second call replaces the page, so a reference returned by an earlier call must not be used
    // after it.
    state = std::make_shared<WordDetailPageState>(deps());
    changes = std::make_shared<int>(0);
    sub = state->listen([c = changes] { ++*c; });
    state->enter(std::move(args));
    // Not loading is not enough, as that may also hold before the load has begun; it must have
    // ended in content or an error. An ASSERT cannot be used here because the function returns a
    // value.
    EXPECT_TRUE(waitFor([&] { return !state->isLoading() && (state->hasLoaded() || state->hasError()); }, 5s));
    return *state;
  }
  // The row id is fixed, so an earlier row has to be deleted before another is added.
  void addCoreImage(std::optional<bool> applicable, std::optional<std::string> url, std::optional<std::string> desc) {
    db->wordCoreImages().insert(WordCoreImage{.id = "ci1",
                                              .wordId = "w1",
                                              .word = "apple",
                                              .schemaDesc = desc,
                                              .imageUrl = url,
                                              .isApplicable = applicable,
                                              .createTime = kT,
                                              .updateTime = kT});
  }
  // The neighbour gets a word row and a meaning of its own besides the link from w1. The distance
  // is stored as given and is not derived from the spellings.
  void addSimilar(const std::string& id, const std::string& spell, std::int64_t distance) {
    addWord(id, spell);
    addMeaning("m" + id, id, "0", "n.", "义" + id);
    db->similarWords().insert(SimilarWord{.wordId = "w1",
                                          .similarWordId = id,
                                          .similarWordSpell = spell,
                                          .distance = distance,
                                          .createTime = kT,
                                          .updateTime = kT});
  }
  // The vector is bound as a blob with its size, because its zero bytes would not survive as text.
  void setVector(const std::string& id, int ones) {
    const auto v = embeddingWithOnes(ones);
    SQLite::Statement st(*c, "UPDATE words SET embedding1bit = ? WHERE id = ?");
    st.bind(1, v.data(), static_cast<int>(v.size()));
    st.bind(2, id);
    st.exec();
  }
  // Switches the fixture from no user to the learner L, who owns a new-words book and a mastered
  // book. It has to run before the page loads.
  void learnerWithBooks() {
    db->users().insert(User{
        .id = "L", .userName = "L", .wordsPerDay = 20, .masteredWordsCount = 1, .createTime = kT, .updateTime = kT});
    userId = "L";
    addBook("raw", std::nullopt, "L", "生词本");
    addBook("mastered", std::nullopt, "L", "已掌握");
  }

  std::unique_ptr<WordBo> bo;
  std::shared_ptr<WordDetailPageState> state;
  // Empty: the opener moves on at once.
  std::function<void(std::function<void()>)> afterPaint;
  std::shared_ptr<int> changes;
  engine::Subscription sub;
  test::FakeScheduler scheduler;
  LocalEmbeddingCache cache;
  bool embeddingsOn = true;
  bool aiVisible = false;
  std::map<std::string, std::string> written;
  Strings toasts, pushed, played, dbErrors;
  int pops = 0, sessionStops = 0, uncaught = 0;
  std::string clipboard;
  std::optional<PicSearchPageArgs> picArgs;
  Completion<bool> picClosed;
};

TEST_F(WordDetailState, WithoutAnArgumentItHandsOverToTheStudyScreenOnTheNextTurn) {
  state = std::make_shared<WordDetailPageState>(deps());
  state->enter(std::nullopt);
  EXPECT_TRUE(written.empty()) << "not in the same turn";
  // Runs what was scheduled with no delay, which is the next turn that the hand-over waits for.
  scheduler.advance(0ms);
  ASSERT_TRUE(waitFor([&] { return !pushed.empty(); }, 2s));
  EXPECT_EQ(written["KivoPageArgs"], R"({"fromPage":"word_detail"})");
  EXPECT_EQ(pushed, Strings{"/kivo"});
  EXPECT_FALSE(state->showContent()) << "the page stays on its spinner";
  // The page hands over without starting a load, so nothing is left running behind the spinner.
  EXPECT_FALSE(state->isLoading());
}

TEST_F(WordDetailState, AReReadWordWithOnlyRootLinksGetsDetailRootAndAiTabs) {
  addWord("w2", "applet");
  addRoot("r1", "appl", "appl-", "ROOT", "苹果");
  // The root joins apple and applet, which gives the tab its count of 2. There are no similar
  // words, no core image and no initialised embeddings, so those tabs stay away.
  addLink("r1", "w1");
  addLink("r1", "w2");
  aiVisible = true;
  auto args = argsFor("w1", "apple", true);
  args.autoPlayWordOnEnter = true;
  auto& s = open(args);
  ASSERT_TRUE(s.showContent());
  EXPECT_EQ(titles(s.tabs()), (Strings{"详情", "同根", "AI 助教"}));
  EXPECT_EQ(s.calcTabsCount(), 3);
  EXPECT_EQ(s.tabLength(), 3);
  EXPECT_EQ(s.tabs()[1].count, 2) << "distinct words of the word's roots, the word itself counted";
  EXPECT_EQ(s.word()->meaningItems->at(0).meaning, "苹果") << "the re-read word replaced the passed one";
  EXPECT_EQ(sessionStops, 1) << "no audio of its own: the shared session's recognition is stopped";
  // Waits for the end of the playing too, since the word is noted before the page has taken back
  // its playing mark.
  ASSERT_TRUE(waitFor([&] { return !played.empty() && !s.isPlaying("word"); }, 2s));
  EXPECT_EQ(played, Strings{"apple"});

  // Selecting the AI tab (the last) collapses the header; selecting it again changes nothing.
  s.selectTab(2);
  EXPECT_FALSE(s.isHeaderExpanded());
  // The page takes the time from the fixed clock, so it can be compared exactly.
  EXPECT_EQ(s.lastHeaderToggleTime(), kT);
  s.setHeaderExpanded(true);
  s.selectTab(2);
  EXPECT_TRUE(s.isHeaderExpanded()) << "expanded by the learner on the AI tab, it stays so";
  // Leaving the AI tab and coming back is a real change of tab, so the header collapses again; the
  // repeated selection above was not.
  s.selectTab(0);
  s.selectTab(2);
  EXPECT_FALSE(s.isHeaderExpanded());
}

TEST_F(WordDetailState, TheCoreImageTabNeedsAnApplicableRowWithAPictureOrAnExplanation) {
  struct Case {
    const char* name;
    std::optional<bool> applicable;
    std::optional<std::string> url, desc;
    bool tab;
  };
  // The tab needs applicability to be true, not merely unknown, and a picture or an explanation
  // that is not empty. In the second case the empty address counts as no picture and the
  // explanation carries the tab; in the fourth both are empty and it is gone.
  const std::vector<Case> cases{
      {"not applicable, with a picture", false, "a.png", "desc", false},
      {"applicable, no picture, an explanation", true, "", "desc", true},
      {"applicable, a picture only", true, "a.png", std::nullopt, true},
      {"applicable, neither", true, "", "", false},
      {"applicability unknown", std::nullopt, "a.png", "desc", false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The rows share one id, so the previous case's row has to go first.
    c->exec("DELETE FROM word_core_images");
    addCoreImage(k.applicable, k.url, k.desc);
    auto& s = open(argsFor("w1", "apple", true));
    EXPECT_EQ(s.hasCoreImage(), k.tab);
    EXPECT_EQ(titles(s.tabs()), k.tab ? (Strings{"详情", "意象"}) : Strings{"详情"});
    // Each page is disposed here because the next case replaces it, and TearDown sees just the
    // last one.
    state->dispose();
  }
}

TEST_F(WordDetailState, SemanticNeighboursBelow500ComeInScopeOrderWithTheSameSpellingFirst) {
  // With no bit set in the current word, the distance to a neighbour equals that neighbour's
  // number of ones.
  setVector("w1", 0);
  // The spelling with spaces and a capital must still count as the same as apple.
  for (auto [id, spell, ones] : std::vector<std::tuple<std::string, std::string, int>>{
           {"n100", "apricot", 100}, {"n300", "  Apple ", 300}, {"n499", "pear", 499}, {"n500", "plum", 500}}) {
    addWord(id, spell);
    addMeaning("m" + id, id, "0", "n.", "义" + id);
    setVector(id, ones);
  }
  // The vectors are stored before the cache is initialised from the database, so that it can find
  // them.
  runUntilComplete(cache.initialize(db));
  auto& s = open(argsFor("w1", "apple", true));
  // The neighbours load apart from the word, so the end of the page's load does not mean that they
  // are there.
  ASSERT_TRUE(waitFor([&] { return s.hasSemanticSimilarWords(); }, 5s));
  Strings ids;
  for (const auto& w : s.semanticSimilarWords()) ids.push_back(*w.id);
  // By distance alone the order would be n100, n300, n499. The shared spelling lifts n300 to the
  // front, and the other two stay nearest first.
  EXPECT_EQ(ids, (Strings{"n300", "n100", "n499"})) << "500 is dropped, 499 kept";
  EXPECT_EQ(s.semanticSimilarWords()[1].meaningItems->at(0).meaning, "义n100");
  EXPECT_EQ(titles(s.tabs()).back(), "拓展");
  EXPECT_EQ(s.tabs().back().count, 3);
  // The detail tab and the neighbours' tab; nothing was stored for the others.
  EXPECT_EQ(s.tabLength(), 2);
}

TEST_F(WordDetailState, TheSelectedTabStaysWhenTheNeighboursAddASixthTab) {
  // These rows bring the core image, the similar words and the root tab; together with the detail
  // and AI tabs that makes five before the neighbours arrive.
  addCoreImage(true, "a.png", "desc");
  addSimilar("w3", "apply", 1);
  addRoot("r1", "appl", "appl-", "ROOT");
  addLink("r1", "w1");
  setVector("w1", 0);
  addWord("n1", "fruit");
  setVector("n1", 40);
  runUntilComplete(cache.initialize(db));
  aiVisible = true;
  embeddingsOn = false;  // the neighbours come when the test asks
  auto& s = open(argsFor("w1", "apple", true));
  ASSERT_EQ(titles(s.tabs()), (Strings{"详情", "意象", "形近", "同根", "AI 助教"}));
  // Index 3 is the root tab, which stands in front of the place where the new tab goes in.
  s.selectTab(3);
  embeddingsOn = true;
  // Runs the neighbours' load to its end on the page that is already open, now that the cache is
  // handed out.
  runUntilComplete(WordDetailPageStateProbe::loadSemanticSimilarWords(s));
  EXPECT_EQ(titles(s.tabs()), (Strings{"详情", "意象", "形近", "同根", "拓展", "AI 助教"}));
  EXPECT_EQ(s.tabLength(), 6);
  // The new tab takes index 4 and pushes the AI tab to 5, so index 3 still means the root tab.
  EXPECT_EQ(s.tabIndex(), 3);
}

TEST_F(WordDetailState, SimilarWordsOutsideTheLearnersBooksGoLast) {
  learnerWithBooks();
  addBook("book");
  addLearningBook("L", "book");
  addSimilar("w3", "apply", 1);  // nearest, but outside the book
  addSimilar("w4", "maple", 2);
  addSimilar("w5", "Apple", 3);  // same spelling, but for case
  // This meaning is what ties w4 to the learner's book; w3 and w5 have just their general one.
  addMeaning("mb4", "w4", "book", "n.", "枫");
  auto& s = open(argsFor("w1", "apple", true));
  Strings order;
  for (const auto& w : *s.word()->similarWords) order.push_back(*w.id);
  // By distance the order would be w3, w4, w5. The same spelling puts w5 first in spite of the
  // largest distance, and being in scope puts w4 before the nearer w3.
  EXPECT_EQ(order, (Strings{"w5", "w4", "w3"}));
  EXPECT_FALSE(s.wordInScope("w3"));
  EXPECT_TRUE(s.wordInScope("w1")) << "the current word is always in scope";
}

TEST_F(WordDetailState, AnUnknownIdIsToastedAndThePassedWordShown) {
  auto& s = open(argsFor("nope", "ghost", true));
  // A word that is not found is no load failure: the learner gets a message, and the page goes on
  // with what the opener passed.
  EXPECT_EQ(toasts, Strings{"error 单词 ghost 不存在"});
  ASSERT_TRUE(s.showContent());
  EXPECT_FALSE(s.hasError());
  EXPECT_EQ(s.word()->spell, "ghost");
  EXPECT_EQ(titles(s.tabs()), Strings{"详情"});
}

TEST_F(WordDetailState, AFailingReadBeforeContentShowsTheErrorPageAndRetryLoadsAgain) {
  learnerWithBooks();
  addBook("raw2", std::nullopt, "L", "生词本");  // two new-words books: the book lookup throws
  auto& s = open(argsFor("w1", "apple", true));
  EXPECT_TRUE(s.hasError());
  EXPECT_EQ(s.errorMessage(), "加载单词详情失败");
  EXPECT_FALSE(s.showContent());
  EXPECT_FALSE(s.isLoading());

  // Removes the second new-words book, so that the lookup that failed can succeed on the retry.
  c->exec("DELETE FROM dicts WHERE id = 'raw2'");
  s.retryLoad();
  // Checked before the loop runs again, so the error must be cleared by the call itself and not by
  // the finished load.
  EXPECT_FALSE(s.hasError());
  ASSERT_TRUE(waitFor([&] { return s.hasLoaded(); }, 5s));
  EXPECT_TRUE(s.showContent());
  // With no content to fall back on, the failure went to the error page and not to the uncaught
  // handler.
  EXPECT_EQ(uncaught, 0);
}

TEST_F(WordDetailState, AFailingReadWithContentShownKeepsTheContent) {
  learnerWithBooks();
  addBook("raw2", std::nullopt, "L", "生词本");
  auto args = argsFor("w1", "apple", false);
  // The page is made by hand because open() waits for the load to end, and the content has to be
  // checked straight after entering.
  state = std::make_shared<WordDetailPageState>(deps());
  state->enter(args);
  EXPECT_TRUE(state->showContent()) << "a word that needs no re-read shows at once";
  ASSERT_TRUE(waitFor([&] { return uncaught == 1; }, 5s)) << "the failure reaches the uncaught handler";
  EXPECT_FALSE(state->hasError());
  EXPECT_TRUE(state->showContent());
  EXPECT_FALSE(state->isLoading());
}

TEST_F(WordDetailState, AWordWithoutIdShowsTheErrorPage) {
  auto args = argsFor("", "apple", true);
  // An empty id is still an id, so it is reset to make it missing.
  args.word->id.reset();
  auto& s = open(args);
  EXPECT_TRUE(s.hasError());
  // The failure is reported with the scene of the id lookup.
  EXPECT_EQ(dbErrors, Strings{"根据ID查词"});
}

TEST_F(WordDetailState, TheStarTakesAMasteredWordIntoTheNewWordsBookOnceForTwoTaps) {
  learnerWithBooks();
  addBookWord("mastered", "w1");
  auto& s = open(argsFor("w1", "apple", true));
  EXPECT_FALSE(s.isRawWord());
  int done = 0;
  // Both taps start before the loop runs again, so the second meets a change still under way. The
  // callback counts ended tasks, and the tap that does nothing has to end as well.
  for (int tap = 0; tap < 2; ++tap) engine::startTask(s.toggleRawWord(), [&](std::exception_ptr) { ++done; });
  EXPECT_TRUE(s.isTogglingRawWord());
  ASSERT_TRUE(waitFor([&] { return done == 2 && !s.isTogglingRawWord(); }, 5s));
  EXPECT_TRUE(s.isRawWord());
  EXPECT_FALSE(s.isTogglingRawWord());
  EXPECT_EQ(toasts, Strings{"info 已加入生词本"});
  // The one remaining row shows that the word left the mastered book when it entered the new-words
  // book.
  EXPECT_EQ(scalar("SELECT group_concat(dict_id) FROM dict_words WHERE word_id = 'w1'"), "raw");

  runUntilComplete(s.toggleRawWord());
  EXPECT_FALSE(s.isRawWord());
  EXPECT_EQ(toasts.back(), "info 已移出生词本");
  // Taking the star away does not put the word back into the mastered book.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words WHERE word_id = 'w1'"), "0");
}

TEST_F(WordDetailState, TheStarWithoutAUserOnlyAsksToLogIn) {
  auto& s = open(argsFor("w1", "apple", true));
  // No learner was set up, so the tap must end at the login message without touching a book or
  // staying busy.
  runUntilComplete(s.toggleRawWord());
  EXPECT_EQ(toasts, Strings{"error 请先登录"});
  EXPECT_FALSE(s.isTogglingRawWord());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM dict_words"), "0");
}

TEST_F(WordDetailState, AddingAWordAlreadyInTheBookShowsTheMessageAndKeepsTheStarEmpty) {
  learnerWithBooks();
  auto& s = open(argsFor("w1", "apple", true));
  // The page read its star before this row existed, so the tap tries to add the word and the book
  // refuses it.
  addBookWord("raw", "w1");  // added elsewhere after the load
  runUntilComplete(s.toggleRawWord());
  EXPECT_EQ(toasts, Strings{"error 单词已在生词本中"});
  EXPECT_FALSE(s.isRawWord());
}

TEST_F(WordDetailState, TheCopyTextHoldsSpellingPhoneticAndMeanings) {
  auto& s = open(argsFor("w1", "apple", true));
  s.copyWordWithMeanings();
  EXPECT_EQ(clipboard, "apple [ˈæpl]\nn. 苹果");
  EXPECT_EQ(s.copySubtitle(), "apple · [ˈæpl]");
  EXPECT_EQ(toasts, Strings{"success 已复制到剪贴板"});

  // No row has this id; without a re-read the page works with the passed word alone. The list of
  // meanings is set to empty, which is not the same as missing.
  auto bare = argsFor("x", "kiwi", false);
  bare.word->meaningItems = std::vector<MeaningItemVo>{};
  auto& t = open(bare);
  EXPECT_EQ(t.copyText(), "kiwi []\n") << "no meanings: the spelling line and a line break";
}

TEST_F(WordDetailState, ReturningFromThePictureSearchReadsTheWordAgain) {
  auto& s = open(argsFor("w1", "apple", true));
  // Collapsed here so that the expansion after the return can be seen.
  s.setHeaderExpanded(false);
  auto search = s.openPictureSearch();
  // The task is started and not awaited, because it hangs until the test closes the picture
  // search.
  engine::startTask(std::move(search), [](std::exception_ptr) {});
  ASSERT_TRUE(waitFor([&] { return picArgs.has_value(); }, 2s));
  EXPECT_EQ(pushed, Strings{"/pic_search"});
  EXPECT_EQ(picArgs->wordId, "w1");
  EXPECT_EQ(picArgs->spell, "apple");
  // The picture is stored while the search is open, so only a fresh read can bring it to the page.
  db->wordImages().insert(WordImage{.id = "i1",
                                    .imageFile = "apple.png",
                                    .foot = 0,
                                    .hand = 0,
                                    .authorId = "a",
                                    .ownerId = "a",
                                    .wordId = "w1",
                                    .createTime = kT,
                                    .updateTime = kT});
  // The re-read puts a new word object in place, so a changed pointer tells that it has happened.
  const WordVo* before = s.word();
  picClosed.complete(false);  // closed without a choice
  ASSERT_TRUE(waitFor([&] { return s.word() != before; }, 2s));
  ASSERT_TRUE(s.word()->images.has_value());
  EXPECT_EQ(s.word()->images->size(), 1u);
  EXPECT_TRUE(s.isHeaderExpanded());
}

TEST_F(WordDetailState, APageClosedWhileLoadingIsNotUpdated) {
  auto d = deps();
  int count = 0, atDispose = -1;
  // The page goes away in the middle of the load: right after the re-read found nothing.
  d.toastError = [&](const std::string& t) {
    toasts.push_back("error " + t);
    state->dispose();
    // Read after the dispose, so a notification sent by the dispose itself is not taken for a late
    // update.
    atDispose = count;
  };
  state = std::make_shared<WordDetailPageState>(std::move(d));
  sub = state->listen([&] { ++count; });
  // Both start at the opposite of what is expected, so a callback that did not run would fail the
  // checks.
  bool told = false, wentOn = true;
  auto args = argsFor("nope", "ghost", true);
  args.onClosed = [&](bool on) {
    told = true;
    wentOn = on;
  };
  state->enter(args);
  // A fixed stretch of time is used because a disposed page reaches neither loaded nor error,
  // which is what open() waits for.
  test::iterateFor(100ms);
  EXPECT_EQ(toasts, Strings{"error 单词 ghost 不存在"});
  EXPECT_EQ(count, atDispose) << "no update after the page went";
  EXPECT_FALSE(state->hasLoaded());
  EXPECT_FALSE(state->showContent());
  EXPECT_FALSE(state->isLoading());
  EXPECT_EQ(uncaught, 0);
  EXPECT_TRUE(told);
  // A page that goes away without the next-word button tells its opener that it does not move on.
  EXPECT_FALSE(wentOn);
}

TEST_F(WordDetailState, TheNextWordButtonTellsTheOpenerAndMovesOn) {
  Strings calls;
  auto& s = open(nextWordArgs(calls));
  // Closing twice and then disposing are three chances to tell the opener; it must hear of it once
  // and the page must pop once.
  s.closePage(true);
  s.closePage(true);
  s.dispose();
  EXPECT_EQ(calls, (Strings{"closed true", "next"}));
  EXPECT_EQ(pops, 1);
  EXPECT_TRUE(s.isGoingNext());
}

// The page's slide away reaches the screen before the opener puts its next word together.
TEST_F(WordDetailState, TheNextWordWaitsForTheFrameThatStartsTheSlide) {
  std::vector<std::function<void()>> painted;
  // Keeps the work instead of running it, so the test decides when the frame is painted. It is set
  // before open(), which copies it into the page's dependencies.
  afterPaint = [&](std::function<void()> work) { painted.push_back(std::move(work)); };
  Strings calls;
  auto& s = open(nextWordArgs(calls));
  s.closePage(true);
  // The pop and the closed call come at once; just the next-word call waits for the frame.
  EXPECT_EQ(pops, 1);
  EXPECT_EQ(calls, Strings{"closed true"}) << "not before the frame";
  ASSERT_EQ(painted.size(), 1u);
  // Plays the painted frame, after which the opener is asked for its next word.
  painted.front()();
  EXPECT_EQ(calls, (Strings{"closed true", "next"}));
}

}  // namespace
}  // namespace vokra
