// The search page's state over a scripted word source: the cache, single-flight searching with the
// latest text searched afterwards, the exact lookup and row openings, and the row presentation.
#include "app/state/search/search_page_state.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/services/study/word_detail_page_args.h"
#include "engine/async/runtime.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

WordVo searchRow(const std::string& id, const std::string& spell) {
  WordVo w;
  w.id = id;
  w.spell = spell;
  return w;
}

// The callbacks capture the rig's address, so a rig must stay where it was built and not be copied
// or moved. As the last member, state is destroyed first, while the lists its callbacks use still
// exist.
struct SearchRig {
  std::vector<std::string> searched;        // fuzzy queries, in order
  // A query without an entry here is answered with one row that repeats the query, so the spelling
  // shown tells which search the results came from.
  std::map<std::string, std::vector<WordVo>> byQuery;
  std::map<std::string, WordVo> dictionary;  // spell → word for the exact lookup
  std::map<std::string, WordVo> fullById;
  bool holdSearches = false;                 // searches wait until released
  // failSearch is looked at only after a held search is released, so it may still be changed while
  // the search waits.
  bool failSearch = false, failById = false;
  std::vector<std::string> toasts, logs, scenes;
  std::vector<std::pair<std::string, WordDetailPageArgs>> pushes;
  std::shared_ptr<SearchPageState> state;

  SearchRig() {
    SearchPageState::Deps d;
    d.fuzzySearch = [this](std::string q) -> Task<std::vector<WordVo>> {
      // Noted before the wait, so a test can tell that a search has started even while it is held.
      searched.push_back(q);
      while (holdSearches) co_await engine::yieldToLoop();
      if (failSearch) throw std::runtime_error("disk I/O error");
      auto it = byQuery.find(q);
      co_return it == byQuery.end() ? std::vector<WordVo>{searchRow("id-" + q, q)} : it->second;
    };
    d.searchLocalOnly = [this](std::string spell) -> Task<SearchWordResult> {
      SearchWordResult r;
      // An unknown spelling is no error: the result comes back without a word.
      if (auto it = dictionary.find(spell); it != dictionary.end()) r.word = it->second;
      co_return r;
    };
    d.searchById = [this](std::string id) -> Task<SearchWordResult> {
      if (failById) throw std::runtime_error("database is locked");
      SearchWordResult r;
      if (auto it = fullById.find(id); it != fullById.end()) r.word = it->second;
      co_return r;
    };
    d.push = [this](const std::string& location, std::any extra) {
      // The cast throws if the page is opened with any other argument type, so each push also
      // checks the type.
      pushes.emplace_back(location, std::any_cast<WordDetailPageArgs>(extra));
    };
    d.toastError = [this](const std::string& t) { toasts.push_back(t); };
    d.handleDatabaseError = [this](std::exception_ptr, std::string, std::string scene) -> Task<void> {
      scenes.push_back(scene);
      co_return;
    };
    d.logError = [this](const std::string& t) { logs.push_back(t); };
    state = SearchPageState::create(std::move(d));
  }
  // Enters a text and runs the loop until no search is active. Blank and cached texts start none,
  // so for them the wait ends at once.
  void type(const std::string& text) {
    state->onSearchTextChanged(text);
    test::iterateUntil([&] { return !state->searching(); }, 5s);
  }
  std::vector<std::string> shownSpells() const {
    std::vector<std::string> out;
    for (const auto& w : state->results()) out.push_back(w.spell);
    return out;
  }
};

TEST(SearchPageState, TrimmedRepeatsAndBlanksSearchNothing) {
  SearchRig rig;
  rig.type("abc");
  // Texts are compared after trimming, so both variants equal the current query and start nothing.
  rig.type("abc ");
  rig.type("  abc");
  EXPECT_EQ(rig.searched, std::vector<std::string>{"abc"});
  // The listener is added after the first results arrived, so it can only count a scroll caused by
  // the blank text.
  int scrolls = 0;
  auto sub = rig.state->listenScrollToTop([&] { ++scrolls; });
  rig.type("   ");
  EXPECT_TRUE(rig.state->results().empty());
  EXPECT_EQ(scrolls, 0) << "an empty list is not scrolled";
  EXPECT_FALSE(rig.state->cached("")) << "the empty query is never cached";
  EXPECT_EQ(rig.searched.size(), 1u);
}

TEST(SearchPageState, AnEarlierTextComesFromTheCacheAndScrollsToTop) {
  SearchRig rig;
  rig.byQuery["Ab"] = {searchRow("1", "Abc"), searchRow("2", "abandon")};
  rig.type("Ab");
  // Another text in between is needed: entering Ab twice in a row would be skipped as a repeat and
  // never reach the cache.
  rig.type("Abx");
  int scrolls = 0;
  auto sub = rig.state->listenScrollToTop([&] { ++scrolls; });
  rig.type("Ab");
  EXPECT_EQ(rig.searched, (std::vector<std::string>{"Ab", "Abx"})) << "no second read for a cached text";
  EXPECT_EQ(rig.shownSpells(), (std::vector<std::string>{"Abc", "abandon"}));
  EXPECT_EQ(scrolls, 1);
  // The cache is strict about case although the highlight is not, so ab would be searched anew
  // after Ab.
  EXPECT_FALSE(rig.state->cached("ab")) << "keys keep the case typed";
}

TEST(SearchPageState, TheCacheIsEmptiedBeforeItsHundredAndSecondEntry) {
  SearchRig rig;
  // The queries q0 to q100 make 101 entries and all of them are kept. The next insertion finds
  // more than 100, empties the whole cache and then adds its own entry, which leaves one.
  for (int i = 0; i < 101; ++i) rig.type("q" + std::to_string(i));
  EXPECT_EQ(rig.state->cacheSize(), 101u);
  EXPECT_TRUE(rig.state->cached("q0"));
  rig.type("q101");
  EXPECT_EQ(rig.state->cacheSize(), 1u);
  EXPECT_TRUE(rig.state->cached("q101"));
  EXPECT_FALSE(rig.state->cached("q0"));
}

TEST(SearchPageState, TextTypedDuringASlowSearchIsSearchedWhenItEnds) {
  SearchRig rig;
  rig.holdSearches = true;
  rig.state->onSearchTextChanged("a");
  // Waits until the search for a has really begun; otherwise the texts below might replace it
  // before it started.
  test::iterateUntil([&] { return !rig.searched.empty(); }, 5s);
  rig.state->onSearchTextChanged("ab");
  rig.state->onSearchTextChanged("abc");
  EXPECT_EQ(rig.searched, std::vector<std::string>{"a"}) << "one search at a time";
  rig.holdSearches = false;
  // The end of a search alone is not enough, since the flag might be down between the first search
  // and the one that follows. The last query must be abc as well.
  test::iterateUntil([&] { return rig.state->lastQuery() == "abc" && !rig.state->searching(); }, 5s);
  EXPECT_EQ(rig.searched, (std::vector<std::string>{"a", "abc"})) << "only the latest waiting text";
  EXPECT_EQ(rig.shownSpells(), std::vector<std::string>{"abc"});
}

TEST(SearchPageState, BackToTheRunningTextDropsTheWaitingOne) {
  SearchRig rig;
  rig.holdSearches = true;
  rig.state->onSearchTextChanged("a");
  test::iterateUntil([&] { return !rig.searched.empty(); }, 5s);
  rig.state->onSearchTextChanged("ab");
  // Trimmed, this is the text already being searched, so its result will do and the waiting ab is
  // forgotten.
  rig.state->onSearchTextChanged("a ");
  rig.holdSearches = false;
  test::iterateUntil([&] { return !rig.state->searching(); }, 5s);
  // Gives a follow-up search for ab, were one wrongly kept, the time to start and show up in
  // searched.
  test::iterateFor(50ms);
  EXPECT_EQ(rig.searched, std::vector<std::string>{"a"});
  EXPECT_EQ(rig.shownSpells(), std::vector<std::string>{"a"});
}

TEST(SearchPageState, AFailedSearchIsLoggedAndKeepsResultsAndCache) {
  SearchRig rig;
  rig.type("apple");
  rig.failSearch = true;
  rig.type("apples");
  ASSERT_EQ(rig.logs.size(), 1u);
  // rfind from position 0 matches only at the start, so this checks the prefix and leaves the rest
  // of the message open.
  EXPECT_EQ(rig.logs[0].rfind("搜索出错: ", 0), 0u) << rig.logs[0];
  EXPECT_EQ(rig.shownSpells(), std::vector<std::string>{"apple"});
  // A failed text is not remembered, so entering it again later can search again instead of
  // showing an empty list.
  EXPECT_FALSE(rig.state->cached("apples"));
  EXPECT_FALSE(rig.state->searching());
}

TEST(SearchPageState, AResultArrivingAfterThePageWentIsNotShown) {
  SearchRig rig;
  rig.holdSearches = true;
  rig.state->onSearchTextChanged("a");
  test::iterateUntil([&] { return !rig.searched.empty(); }, 5s);
  // The page goes while the search is held. The search still finishes and lowers its flag, which
  // the wait below relies on, but its row must not reach the results.
  rig.state->pageGone();
  rig.holdSearches = false;
  test::iterateUntil([&] { return !rig.state->searching(); }, 5s);
  EXPECT_TRUE(rig.state->results().empty());
}

TEST(SearchPageState, ExactSearch) {
  SearchRig rig;
  rig.dictionary["apple"] = searchRow("w1", "apple");
  // The dictionary's word has no meaning and the one found by id has, so the meaning in the pushed
  // arguments shows that the second lookup took place.
  WordVo full = searchRow("w1", "apple");
  full.meaningStr = "n. 苹果";
  rig.fullById["w1"] = full;

  // Blank text is ignored without a toast, which is why the list below holds only the message for
  // xyz.
  rig.state->performExactSearch("   ");
  rig.state->performExactSearch("xyz");
  test::iterateUntil([&] { return !rig.toasts.empty(); }, 5s);
  EXPECT_EQ(rig.toasts, std::vector<std::string>{"单词 xyz 不存在"});
  EXPECT_TRUE(rig.pushes.empty());

  rig.state->performExactSearch(" apple ");
  test::iterateUntil([&] { return !rig.pushes.empty(); }, 5s);
  ASSERT_EQ(rig.pushes.size(), 1u);
  // Both names refer into rig.pushes, so they hold only until something is added to that vector.
  // The lookup further down fails and pushes nothing.
  const auto& [location, args] = rig.pushes[0];
  EXPECT_EQ(location, "/word_detail");
  ASSERT_TRUE(args.word);
  EXPECT_EQ(args.word->meaningStr, std::optional<std::string>("n. 苹果")) << "the full word";
  // The word was just read in full, so the detail page need not query it again.
  EXPECT_FALSE(args.needReQueryWord);
  EXPECT_FALSE(args.isThisAnswerWrong);
  EXPECT_FALSE(args.showNextWordButton);
  EXPECT_TRUE(args.autoPlayWordOnEnter);

  // The spelling is still found, but reading the full word fails. The error is reported under its
  // scene and no page opens, whereas openWord falls back to the row's word.
  rig.failById = true;
  rig.state->performExactSearch("apple");
  test::iterateUntil([&] { return !rig.scenes.empty(); }, 5s);
  EXPECT_EQ(rig.scenes, std::vector<std::string>{"本地查词"});
  EXPECT_EQ(rig.pushes.size(), 1u);
}

TEST(SearchPageState, OpeningARow) {
  struct Case {
    const char* name;
    // known and fails steer the lookup by id, while rowShown is what the row answers when asked
    // whether it is still there.
    bool known, fails, rowShown;
    std::size_t pushes;
    bool needReQuery;
    std::vector<std::string> scenes;
  };
  const Case cases[] = {
      {"full word found", true, false, true, 1, false, {}},
      {"not found: the row's word, queried again", false, false, true, 1, true, {}},
      {"lookup fails: reported, then the row's word", false, true, true, 1, true, {"根据ID查词"}},
      {"row gone meanwhile", true, false, false, 0, false, {}},
      {"row gone after a failure", false, true, false, 0, false, {"根据ID查词"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SearchRig rig;
    // The stored word is spelled differently from the row's, so the pushed spelling tells which of
    // the two was used.
    if (c.known) rig.fullById["w2"] = searchRow("w2", "banana");
    rig.failById = c.fails;
    bool done = false;
    // The row is asked only after the lookup has ended, with or without success, because it may
    // vanish during the wait. If it answers false, no page opens, though a failed lookup is still
    // reported.
    rig.state->openWord(searchRow("w2", "banana-row"), [&] {
      done = true;
      return c.rowShown;
    });
    test::iterateUntil([&] { return done; }, 5s);
    // The push can only follow the callback's answer, so done becomes true slightly too early; the
    // extra time lets a push, wanted or not, arrive.
    test::iterateFor(20ms);
    ASSERT_EQ(rig.pushes.size(), c.pushes);
    EXPECT_EQ(rig.scenes, c.scenes);
    // Without a push there is no first entry to look at.
    if (c.pushes == 0) continue;
    EXPECT_EQ(rig.pushes[0].second.word->spell, c.known ? "banana" : "banana-row");
    EXPECT_EQ(rig.pushes[0].second.needReQueryWord, c.needReQuery);
    EXPECT_TRUE(rig.pushes[0].second.autoPlayWordOnEnter);
  }
}

// A tag is a known lower-case abbreviation with its dot, and the text between tags forms plain
// spans. White space after a tag becomes exactly one space: a tab and a blank after adj. shrink to
// one, and pron.他 gains one. Capitals make no tag, and an empty meaning gives the placeholder.
TEST(SearchPageState, MeaningTagsAndHighlight) {
  using S = MeaningSpan;
  struct Case {
    const char* meaning;
    std::vector<MeaningSpan> spans;
  };
  const Case cases[] = {
      {"n. 苹果 v. 吃", {S{"n. ", true}, S{"苹果 ", false}, S{"v. ", true}, S{"吃", false}}},
      {"", {S{"（暂无释义）", false}}},
      {"苹果", {S{"苹果", false}}},
      {"N. 大写不算", {S{"N. 大写不算", false}}},
      {"adj.\t 红的；pron.他", {S{"adj. ", true}, S{"红的；", false}, S{"pron. ", true}, S{"他", false}}},
      {"vt.踢", {S{"vt. ", true}, S{"踢", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.meaning);
    EXPECT_EQ(SearchPageState::meaningSpans(c.meaning), c.spans);
  }
  // The result is the number of leading characters to highlight, so only a match at the start
  // counts: ap in Apple gives 2, while apple inside pineapple gives 0. An empty query, or one
  // longer than the word, also gives 0.
  EXPECT_EQ(SearchPageState::highlightLength("Apple", "ap"), 2u) << "case-blind match, stored case kept";
  EXPECT_EQ(SearchPageState::highlightLength("pineapple", "apple"), 0u) << "a match inside the word";
  EXPECT_EQ(SearchPageState::highlightLength("apple", ""), 0u);
  EXPECT_EQ(SearchPageState::highlightLength("ap", "apple"), 0u);
}

}  // namespace
}  // namespace vokra
