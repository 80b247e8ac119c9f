#pragma once
// The list view as the word-list controller drives it: whether a view shows the rows, jumps and
// animations to a row index with an alignment (0 = the row at the top, 0.5 = at mid-height), the rows
// now visible, how far it can still scroll, and a call after the next drawn frame. The page implements it over its list view;
// tests fake it.

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace vokra {

class WordListView {
 public:
  struct VisibleRow {
    int index = 0;             // in the controller's loaded rows
    double leadingEdge = 0;    // the fraction of the viewport at which the row's leading edge lies
  };
  // How far the list can still scroll up (before) and down (after), in pixels.
  struct Extents {
    double before = 0;
    double after = 0;
  };

  virtual ~WordListView() = default;
  // A list view uses the scroll position; jumps and animations are ignored otherwise.
  virtual bool isAttached() const = 0;
  virtual void jumpTo(int index, double alignment) = 0;
  virtual void animateTo(int index, double alignment, std::chrono::milliseconds duration) = 0;
  virtual std::vector<VisibleRow> visibleRows() const = 0;
  // Runs `fn` once after the next frame has been drawn (the rows just published are laid out then).
  virtual void afterNextFrame(std::function<void()> fn) = 0;
  // Where the list stands now; none while it has no size (or the view cannot tell).
  virtual std::optional<Extents> scrollExtents() const { return std::nullopt; }
};

}  // namespace vokra
