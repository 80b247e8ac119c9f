// A new order for the whole list, kept in step in the source, the saved bookmark and the controller.

#include <algorithm>

#include "app/state/word_list/word_list_controller.h"

namespace vokra {

Task<void> WordListController::changeSortAlg(WordSortAlg alg) {
  auto keep = shared_from_this();
  std::string spell;
  if (_bookMark && _bookMark->spell && !_bookMark->spell->empty())
    spell = *_bookMark->spell;
  else if (!_words.empty())
    spell = _words.front()->word->spell;
  if (spell.empty()) co_return;

  _dataLoaded = false;
  clearQueryResult();
  co_await source().saveSortAlg(alg);
  const std::string code = WordSortAlgExt::code(alg);
  const bool book = source().kind() == WordListSourceKind::dict;
  if (!book) {
    // Every other list reads its order from the bookmark.
    auto mark = co_await bookMarks().getBookMark();
    BookMarkVo again = mark.value_or(BookMarkVo{.bookMarkName = bookMarks().bookMarkName(), .position = 0, .spell = ""});
    again.sortAlg = code;
    co_await bookMarks().saveBookMark(again);
  }

  int position = -1;
  if (book) {
    position = co_await source().getWordIndex(spell);
  } else {
    co_await _ensureMemorySortedList(alg);
    const auto& sorted = *_memorySortedList;
    const auto it = std::find_if(sorted.begin(), sorted.end(), [&](const WordRow& row) { return row->word->spell == spell; });
    if (it != sorted.end()) position = static_cast<int>(it - sorted.begin());
  }
  // A book list may hide the word behind its status filter; elsewhere open at the top.
  if (position < 0) position = source().hideStatusFilter() ? 0 : -1;

  BookMarkVo mark{.bookMarkName = bookMarks().bookMarkName(), .position = position, .spell = spell, .sortAlg = code};
  _bookMark = mark;
  co_await bookMarks().saveBookMark(mark);
  co_await loadData();
}

}  // namespace vokra
