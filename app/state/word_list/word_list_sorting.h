#pragma once
// The order of a word list: a book's lives on its source and pages in the database; every other
// list's lives in its bookmark, and the list is read whole once per reset and sorted here (alphabetical
// by lower-cased spelling, semantic through the word service, random and unit as the source gives
// them). A new order reopens the list on the same word. One per controller, owned by it.

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/state/word_list/word_list_controller.h"

namespace vokra {

class WordListSorting {
 public:
  explicit WordListSorting(WordListController& c) : _c(c) {}
  WordListSorting(const WordListSorting&) = delete;
  WordListSorting& operator=(const WordListSorting&) = delete;

  Task<WordSortAlg> getCurrentSortAlg();
  Task<void> changeSortAlg(WordSortAlg alg);
  Task<std::vector<WordRow>> getAllSortedWords();
  // The whole list in `sort`, read and sorted once; then memorySortedList() holds it.
  Task<void> ensureMemorySortedList(WordSortAlg sort);
  // The word's position in the order `sort`: the source's answer for a book, else its place in the
  // sorted copy; -1 when the list has no such word.
  Task<int> positionOnMiss(const std::string& spell, WordSortAlg sort);
  // Drops the rows with these word ids from the in-memory copies.
  void removeFromMemorySnapshot(const std::set<std::string>& ids);
  void clear();

  const std::optional<std::vector<WordRow>>& memorySnapshot() const { return _memorySnapshot; }
  const std::optional<std::vector<WordRow>>& memorySortedList() const { return _memorySortedList; }
  std::optional<WordSortAlg> memorySortAlg() const { return _memorySortAlg; }

 private:
  // The word the list reopens on: the bookmarked one, else the first row; empty with neither.
  std::string wordToKeep() const;
  // A non-book list's bookmark carries the order.
  Task<void> saveOrderInBookMark(const std::string& code);

  WordListController& _c;
  std::optional<std::vector<WordRow>> _memorySnapshot;
  std::optional<std::vector<WordRow>> _memorySortedList;
  std::optional<WordSortAlg> _memorySortAlg;
};

}  // namespace vokra
