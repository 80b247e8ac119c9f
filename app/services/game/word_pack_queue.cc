/*
 * Serves words by position from a pack in use and one buffered pack, remembering the requested
 * start so that `packRequestFor` does not repeat a request before `accept` clears it.
 */
#include "app/services/game/word_pack_queue.h"

#include <utility>

namespace vokra {

std::optional<nlohmann::json> WordPackQueue::wordAt(int position) {
  if (!_nextPack.empty() && position >= _nextStart) {
    _currentStart = std::exchange(_nextStart, 0);
    _currentPack = std::exchange(_nextPack, nlohmann::json::array());
  }
  const int i = position - _currentStart;
  if (i < 0 || i >= currentSize()) return std::nullopt;
  return _currentPack[static_cast<size_t>(i)];
}

std::optional<int> WordPackQueue::packRequestFor(int position) {
  const int i = position - _currentStart;
  const int n = currentSize();
  if (i >= 0 && i < n) {
    // With start 0 and 20 entries, position 11 leaves 9 and asks nothing; position 12 leaves 8 and
    // asks for 20.
    if (n - i > kRefillThreshold || !_nextPack.empty()) return std::nullopt;
    return markRequested(_currentStart + n);
  }
  if (!_nextPack.empty() && position >= _nextStart) return std::nullopt;  // promoted on the next wordAt
  return markRequested(position);
}

void WordPackQueue::accept(int start, nlohmann::json entries) {
  _requestedStart = -1;
  if (!entries.is_array()) entries = nlohmann::json::array();
  // A pack starting at or past the end of the one in use waits; an earlier one, or any pack when
  // none is loaded, takes over.
  if (!_currentPack.empty() && start >= _currentStart + currentSize()) {
    _nextStart = start;
    _nextPack = std::move(entries);
  } else {
    _currentStart = start;
    _currentPack = std::move(entries);
  }
}

void WordPackQueue::reset() { *this = WordPackQueue(); }

std::optional<int> WordPackQueue::markRequested(int start) {
  if (start == _requestedStart) return std::nullopt;
  _requestedStart = start;
  return start;
}

}  // namespace vokra
