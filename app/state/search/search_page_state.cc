/*
 * Turns edits of a search field into fuzzy searches run one after another, and a confirmed text or
 * a tapped row into a push of the detail route. An edit is answered from the cache or starts
 * searchNow, which caches and shows its result, then feeds the waiting text back through
 * onSearchTextChanged. Both opening paths look the word up by id and end in pushDetail. The
 * coroutines keep the state alive with a shared pointer, so after an await they check _shown,
 * which pageGone clears.
 */
#include "app/state/search/search_page_state.h"

#include <array>

#include "app/global.h"
#include "app/local_word_cache.h"
#include "app/router/app_router.h"
#include "app/services/audio/study_audio.h"
#include "app/services/error_handler.h"
#include "app/services/toast_util.h"
#include "app/services/word/word_bo.h"
#include "app/services/study/word_detail_page_args.h"
#include "app/services/word/word_pronounce.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr const char* kWordDetailRoute = "/word_detail";

// Parts of speech set apart in a meaning line; found anywhere, case-sensitively.
constexpr std::array<std::string_view, 12> kPosTags{"n.",    "v.",    "adj.", "adv.", "vt.",  "vi.",
                                                    "prep.", "conj.", "pron.", "art.", "num.", "int."};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// The constructor is private, which rules out std::make_shared; a shared_ptr must own the object
// because the coroutines call shared_from_this.
std::shared_ptr<SearchPageState> SearchPageState::create(Deps deps) {
  return std::shared_ptr<SearchPageState>(new SearchPageState(std::move(deps)));
}

void SearchPageState::start(Task<void> task) {
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

void SearchPageState::show(std::vector<WordVo> list, bool scroll) {
  _results = std::move(list);
  _changed.emit();
  if (scroll) _scrollToTop.emit();
}

void SearchPageState::onSearchTextChanged(const std::string& text) {
  std::string query = text::trim(text);
  if (_searching) {
    // Searched when the running search ends; back to the running text needs nothing more.
    if (query == _lastQuery) {
      _pending.reset();
    } else {
      _pending = std::move(query);
    }
    return;
  }
  // Compared after trimming, so going from "cat" to "cat " searches nothing. A query whose search
  // failed is likewise not run again until another text has come between.
  if (query == _lastQuery) return;
  _lastQuery = query;
  if (auto hit = _cache.find(query); hit != _cache.end()) {
    show(hit->second, true);
    return;
  }
  if (query.empty()) {
    show({}, false);
    return;
  }
  // Set before the task starts, so that an edit during the search lands in _pending instead of
  // starting a second one.
  _searching = true;
  _changed.emit();
  start(searchNow(std::move(query)));
}

Task<void> SearchPageState::searchNow(std::string query) {
  auto self = shared_from_this();
  std::optional<std::vector<WordVo>> found;
  try {
    found = co_await _d.fuzzySearch(query);
  } catch (...) {
    _d.logError("搜索出错: " + engine::describeError(std::current_exception()));
  }
  if (found) {
    // Tested with > before the insert: the cache can grow to 101 queries, and the next result
    // empties it and becomes the single entry.
    if (_cache.size() > kCacheLimit) _cache.clear();
    _cache[query] = *found;
    if (query == _lastQuery && _shown) show(std::move(*found), true);
  }
  // Cleared before the pending text is passed on; otherwise onSearchTextChanged would take the
  // search as still running and put the text back into _pending.
  _searching = false;
  if (_shown) _changed.emit();
  if (auto next = std::exchange(_pending, std::nullopt); next && _shown) onSearchTextChanged(*next);
}

void SearchPageState::performExactSearch(const std::string& text) { start(exactSearchNow(text)); }

Task<void> SearchPageState::exactSearchNow(std::string text) {
  auto self = shared_from_this();
  const std::string spell = text::trim(text);
  if (spell.empty()) co_return;
  std::exception_ptr failure;
  try {
    SearchWordResult local = co_await _d.searchLocalOnly(spell);
    if (!local.word) {
      _d.toastError("单词 " + spell + " 不存在");
      co_return;
    }
    // The spelling lookup settles whether the word exists; the lookup by id supplies the word to
    // show, and the local one stands in if that returns none.
    SearchWordResult full = co_await _d.searchById(local.word->id.value_or(""));
    if (!_shown) co_return;
    pushDetail(full.word ? std::move(*full.word) : std::move(*local.word), false);
  } catch (...) {
    // A catch block cannot contain co_await, so the exception is kept and handled below.
    failure = std::current_exception();
  }
  if (failure) co_await _d.handleDatabaseError(failure, engine::currentStackTrace(), "本地查词");
}

void SearchPageState::openWord(const WordVo& word, std::function<bool()> rowShown) {
  start(openWordNow(word, std::move(rowShown)));
}

Task<void> SearchPageState::openWordNow(WordVo word, std::function<bool()> rowShown) {
  auto self = shared_from_this();
  // The references stay valid across the awaits, as the captured parameters live in the coroutine
  // frame. An empty rowShown counts as a row still there.
  auto stillShown = [&] { return _shown && (!rowShown || rowShown()); };
  std::exception_ptr failure;
  try {
    SearchWordResult full = co_await _d.searchById(word.id.value_or(""));
    if (!stillShown()) co_return;
    if (full.word) {
      pushDetail(std::move(*full.word), false);
    } else {
      pushDetail(std::move(word), true);
    }
    // Ends the path without an error, so the code after the catch runs on failure and still opens
    // the tapped word, marked for a new query.
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  co_await _d.handleDatabaseError(failure, engine::currentStackTrace(), "根据ID查词");
  if (stillShown()) pushDetail(std::move(word), true);
}

void SearchPageState::pushDetail(WordVo word, bool needReQueryWord) {
  WordDetailPageArgs args;
  args.word = std::make_shared<WordVo>(std::move(word));
  args.needReQueryWord = needReQueryWord;
  args.isThisAnswerWrong = false;
  args.showNextWordButton = false;
  args.autoPlayWordOnEnter = true;
  _d.push(kWordDetailRoute, std::move(args));
}

void SearchPageState::playWordSound(const WordVo& word) {
  if (_d.playWordSound) _d.playWordSound(word);
}

void SearchPageState::pageGone() {
  _shown = false;
  _pending.reset();
  _cache.clear();
}

// Works on bytes: " App " against "apple" trims to three bytes and gives 3, while a query longer
// than the spelling gives 0.
std::size_t SearchPageState::highlightLength(std::string_view spell, std::string_view query) {
  const std::string q = text::trim(query);
  if (q.empty() || q.size() > spell.size()) return 0;
  // Byte-preserving lowering keeps the prefix's length in the spelling as stored.
  const std::string head = std::string(spell.substr(0, q.size()));
  if (text::asciiLower(head) == text::asciiLower(q) || text::toLower(head) == text::toLower(q)) return q.size();
  return 0;
}

std::vector<MeaningSpan> SearchPageState::meaningSpans(std::string_view meaning) {
  if (meaning.empty()) return {{kNoMeaning, false}};
  std::vector<MeaningSpan> spans;
  std::size_t pos = 0;
  std::string plain;
  while (pos < meaning.size()) {
    // The leftmost tag from here; at one position the longest.
    std::size_t best = std::string_view::npos, bestLen = 0;
    // Tags contain one another, so the leftmost match decides: in "adv. 快" both "v." at 2 and
    // "adv." at 0 are found, and "adv." wins.
    for (auto tag : kPosTags) {
      const auto at = meaning.find(tag, pos);
      if (at == std::string_view::npos) continue;
      if (at < best || (at == best && tag.size() > bestLen)) {
        best = at;
        bestLen = tag.size();
      }
    }
    if (best == std::string_view::npos) break;
    plain += meaning.substr(pos, best - pos);
    if (!plain.empty()) spans.push_back({std::exchange(plain, {}), false});
    // Skips the blanks in the text; the pushed tag gets one of its own, so "n.   book" gives "n. "
    // and "book".
    std::size_t end = best + bestLen;
    while (end < meaning.size() && isBlank(meaning[end])) ++end;
    spans.push_back({std::string(meaning.substr(best, bestLen)) + " ", true});
    pos = end;
  }
  plain += meaning.substr(pos);
  if (!plain.empty()) spans.push_back({std::move(plain), false});
  return spans;
}

std::string SearchPageState::phoneticLine(const WordVo& word) {
  const std::string phonetic = wordDefaultPronounce(word);
  return phonetic.empty() ? std::string() : "[" + phonetic + "]";
}

}  // namespace vokra
