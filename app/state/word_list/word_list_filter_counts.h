#pragma once
// The status filter of a word list and the counts of its words by status: read at each load (beside
// the rows under "all", before them otherwise, since they place the opening window), again after a
// reset or a deletion; a read that ends after a later one has been kept is dropped. A new filter is
// stored with the source and keeps the bookmarked word. One per controller, owned by it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/state/word_list/word_list_controller.h"

namespace vokra {

class WordListFilterCounts {
 public:
  explicit WordListFilterCounts(WordListController& c) : _c(c) {}
  WordListFilterCounts(const WordListFilterCounts&) = delete;
  WordListFilterCounts& operator=(const WordListFilterCounts&) = delete;

  // The stored filter, then its counts: awaited unless the filter is "all".
  Task<void> readFilter();
  Task<void> refreshStatusCounts();
  // Reads the counts again without holding anyone up; the listeners hear of them once read.
  static Task<void> recount(std::weak_ptr<WordListController> controller);
  Task<void> changeStatusFilter(WordStatusFilter filter);
  // Whether a window from `start` holds none of the rows the status filter keeps, by the counts read.
  bool startsPastTheFilteredRows(int start) const;
  std::string titleCountLabel() const;

  const WordStatusFilter& statusFilter() const { return _statusFilter; }
  void setStatusFilter(WordStatusFilter filter) { _statusFilter = filter; }
  const std::optional<WordStatusCounts>& statusCounts() const { return _statusCounts; }

 private:
  // The counts read and kept: false when the source has none or a later read was kept first.
  Task<bool> readStatusCounts();

  WordListController& _c;
  WordStatusFilter _statusFilter = WordStatusFilter::all();
  std::optional<WordStatusCounts> _statusCounts;
  std::uint64_t _countsAsked = 0, _countsApplied = 0;
};

}  // namespace vokra
