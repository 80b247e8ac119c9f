#pragma once
// The local word search: a staged fuzzy search as the learner types (one at a time, each result kept
// in a per-page cache), the exact lookup of "查词" and Enter, and opening a listed word in the word
// detail screen. Toolkit-free; the page redraws on `listen` and scrolls on `listenScrollToTop`.
//
// A text typed while a search runs is remembered (only the latest) and searched when the running one
// ends, so that the list always ends up matching the field.

#include <any>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// One run of a meaning line: plain text, or a part-of-speech tag with its following blank.
struct MeaningSpan {
  std::string text;
  bool isTag = false;
  bool operator==(const MeaningSpan&) const = default;
};

class SearchPageState : public std::enable_shared_from_this<SearchPageState> {
 public:
  static constexpr std::size_t kCacheLimit = 100;  // a cache holding more is emptied before an insert
  static constexpr const char* kNoMeaning = "（暂无释义）";

  struct Deps {
    std::function<Task<std::vector<WordVo>>(std::string)> fuzzySearch;
    std::function<Task<SearchWordResult>(std::string)> searchLocalOnly;
    // By id, no user, no priority books.
    std::function<Task<SearchWordResult>(std::string)> searchById;
    std::function<void(const std::string&, std::any)> push;
    std::function<void(const std::string&)> toastError;
    std::function<Task<void>(std::exception_ptr, std::string stack, std::string scene)> handleDatabaseError;
    std::function<void(const std::string&)> logError;
    std::function<void(const WordVo&)> playWordSound;
  };

  static std::shared_ptr<SearchPageState> create(Deps deps);

  const std::vector<WordVo>& results() const { return _results; }
  const std::string& lastQuery() const { return _lastQuery; }
  bool searching() const { return _searching; }
  std::size_t cacheSize() const { return _cache.size(); }
  bool cached(const std::string& query) const { return _cache.count(query) > 0; }

  // Every edit of the field, and the clear button with the empty text.
  void onSearchTextChanged(const std::string& text);
  // "查词" and Enter with the field's text.
  void performExactSearch(const std::string& text);
  // A tap on the row showing `word`; `rowShown` tells, after the lookup, whether that row is still there.
  void openWord(const WordVo& word, std::function<bool()> rowShown);
  void playWordSound(const WordVo& word);

  Task<void> searchNow(std::string query);
  Task<void> exactSearchNow(std::string text);
  Task<void> openWordNow(WordVo word, std::function<bool()> rowShown);

  // The page went: later results change nothing and nothing navigates; the cache is emptied.
  void pageGone();

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }
  engine::Subscription listenScrollToTop(std::function<void()> fn) { return _scrollToTop.listen(std::move(fn)); }

  // ---- presentation helpers
  // The length of the spelling's leading part to emphasise: the query's length when the spelling,
  // lower-cased, starts with the trimmed query, lower-cased; else 0.
  static std::size_t highlightLength(std::string_view spell, std::string_view query);
  // The meaning split at the part-of-speech tags (case-sensitive, leftmost first, anywhere), each tag
  // taking the blanks after it; one plain span without a tag, `kNoMeaning` for an empty text.
  static std::vector<MeaningSpan> meaningSpans(std::string_view meaning);
  // "[<phonetic>]" of the learner's accent, empty without one.
  static std::string phoneticLine(const WordVo& word);

 private:
  explicit SearchPageState(Deps deps) : _d(std::move(deps)) {}
  void start(Task<void> task);
  void show(std::vector<WordVo> list, bool scroll);
  void pushDetail(WordVo word, bool needReQueryWord);

  Deps _d;
  std::vector<WordVo> _results;
  std::string _lastQuery;
  bool _searching = false;
  std::optional<std::string> _pending;  // the latest text typed while a search ran
  std::map<std::string, std::vector<WordVo>> _cache;
  bool _shown = true;
  engine::Signal<> _changed;
  engine::Signal<> _scrollToTop;
};

}  // namespace vokra
