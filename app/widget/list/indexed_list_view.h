#pragma once
// A vertical list addressed by row index, for lists of thousands of rows: GTK 3 has none. Only the
// rows in and near the viewport exist as widgets; the others count with their last measured height,
// or an estimate. It jumps or animates to a row with an alignment (0 = the row's leading edge at the
// top of the viewport, 0.5 = at mid-height), reports the rows in view with the fraction of the
// viewport at which each leading edge lies, and after a reload keeps the row at the top where it was
// (rows inserted in front do not move it). Rows are known by key: a reload keeps the widget of a key
// that is still there, and refills (when the source can) or builds anew the others.
//
// Scroll updates (the learner's wheel and drags, jumps and animations; not the corrections that keep
// a row in place) carry the delta and the extents before and after. A wheel turned on at either end,
// where nothing moves, is reported too, so that a list that pages on near its ends hears it.

#include <gtkmm.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/model/word_list_view_port.h"
#include "engine/observable.h"

namespace vokra {

class IndexedListView : public Gtk::ScrolledWindow, public WordListView {
 public:
  struct Rows {
    std::function<int()> count;
    std::function<std::string(int)> keyOf;
    // A managed widget; the list owns it and destroys it when the row leaves the realised range.
    std::function<Gtk::Widget*(int)> build;
    // Optional: shows row `index` in a widget `build` made for another row, and answers whether it
    // did. A reload then refills the widgets whose key went instead of building new ones (a new
    // widget costs its windows and styles; a refill only its changed texts).
    std::function<bool(int index, Gtk::Widget& widget)> refill;
  };
  struct ScrollUpdate {
    double delta = 0;  // > 0 towards the end
    double pixels = 0;
    double minExtent = 0;
    double maxExtent = 0;
    double extentBefore = 0;
    double extentAfter = 0;
    // Moved by a drag of the scroll bar's slider (or a press in its trough), and the end of that drag:
    // a paged list's bar spans only the rows loaded so far, so a drag to its end means "to the end".
    bool byScrollBar = false;
    bool scrollBarReleased = false;
  };

  IndexedListView();
  ~IndexedListView() override;

  void setRows(Rows rows);
  // Destroys the rows and forgets the source, without laying out (its owner is going away).
  void detachRows();
  // Room above the first and below the last row.
  void setPadding(double top, double bottom);
  void setEstimatedRowHeight(double height) { _estimate = height; }
  // Beyond the viewport, rows within this distance are realised too.
  void setCacheExtent(double extent) { _cacheExtent = extent; }
  // Rows coming into view outside a frame (a reload, a jump, the wheel) are built this long at a time,
  // each slice in a turn of the loop of its own ahead of the frame that draws them, so that frame
  // still shows them all and input is handled between slices; inside a frame they are built at once.
  // Zero, the default: always at once.
  void setViewBuildSlice(std::chrono::microseconds slice) { _viewSlice = slice; }
  // The count or keys changed: realised rows whose key is gone are refilled or rebuilt, the top row
  // stays put; or, given `showAtTop`, that row is shown at the top, and only rows around it are built.
  void reload(std::optional<int> showAtTop = std::nullopt);
  // Builds the realised rows again (a row's content changed everywhere, e.g. the palette).
  void rebuildRows();
  // Measures the realised rows again (one of them changed its height).
  void remeasure();

  // The controller's view.
  bool isAttached() const override;
  void jumpTo(int index, double alignment) override;
  void animateTo(int index, double alignment, std::chrono::milliseconds duration) override;
  std::vector<VisibleRow> visibleRows() const override;
  void afterNextFrame(std::function<void()> fn) override;
  std::optional<Extents> scrollExtents() const override;

  engine::Subscription onScrollUpdate(std::function<void(const ScrollUpdate&)> fn) {
    return _scrolled.listen(std::move(fn));
  }

  // What tests and the page read.
  int rowCount() const { return static_cast<int>(_heights.size()); }
  // Rows built since the list was made (refills not counted).
  int builtCount() const { return _buildCount; }
  bool isRealised(int index) const { return _built.count(index) > 0; }
  int realisedCount() const { return static_cast<int>(_built.size()); }
  Gtk::Widget* rowWidget(int index) const;
  // The row's leading edge in content coordinates (padding included).
  double offsetOf(int index) const;
  double scrollOffset() const;
  double viewportHeight() const;
  bool animating() const { return _animation.has_value(); }
  // Rows in or near view are still to be built over the coming frames or slices.
  bool buildingRows() const { return _nearRowsPending || _viewRowsSource != 0; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void on_realize() override;
  bool on_scroll_event(GdkEventScroll* event) override;

 private:
  struct Built {
    std::string key;
    Gtk::Widget* widget = nullptr;
    double y = -1;
  };
  struct Animation {
    int index;
    double alignment;
    double from;
    gint64 startUs;
    gint64 durationUs;
  };

  void layout(std::optional<int> anchor = std::nullopt, std::optional<double> anchorLead = std::nullopt);
  void realiseRange();
  double measure(Gtk::Widget& widget) const;
  void ensureOffsets() const;
  int indexAt(double contentY) const;
  double targetOf(int index, double alignment) const;
  void setValue(double value, bool report);
  void onValueChanged();
  void destroy(Built& row);
  static Gtk::Widget* rowContent(const Built& row);
  void scheduleLayout();
  // The rest of the rows in view, in the next slice.
  void scheduleViewRows();
  bool slicing() const { return _viewSlice.count() > 0 && !_inFrame; }
  void runFrameCallbacks();
  void stopAnimation();
  ScrollUpdate updateOf(double delta) const;

  Gtk::Layout _canvas;
  Rows _rows;
  std::vector<double> _heights;
  std::vector<bool> _measured;
  std::unordered_map<std::string, double> _heightByKey;
  mutable std::vector<double> _offsets;  // _offsets[i] = sum of heights before i
  mutable bool _offsetsDirty = true;
  std::map<int, Built> _built;
  double _padTop = 0, _padBottom = 0;
  double _estimate = 72;
  int _buildCount = 0;
  double _cacheExtent = 250;
  // Rows beyond the viewport built in one frame; a layout that leaves some asks for the next frame.
  static constexpr int kNearRowsPerFrame = 2;
  int _nearRowsLeft = kNearRowsPerFrame;
  gint64 _nearRowsFrame = -1;
  bool _nearRowsPending = false;
  std::chrono::microseconds _viewSlice{0};
  // The slice of this turn of the loop: when it began, the rows in view it built, and the source
  // that ends it at the next turn.
  gint64 _sliceStartUs = 0;
  int _sliceBuilt = 0;
  guint _sliceEndSource = 0;
  bool _viewRowsPending = false;
  // The anchor of the layout a slice left unfinished, kept by the slices after it.
  std::optional<std::pair<int, double>> _viewAnchor;
  guint _viewRowsSource = 0;
  // Between the frame clock's before-paint and after-paint: what is built now is drawn in this frame.
  bool _inFrame = false;
  gulong _beforePaint = 0;
  int _width = 0;
  double _lastValue = 0;
  bool _inLayout = false;
  bool _silent = false;
  bool _layoutQueued = false;
  bool _barHeld = false;
  std::optional<Animation> _animation;
  guint _animationTick = 0;
  std::vector<std::function<void()>> _frameCallbacks;
  gulong _afterPaint = 0;
  GdkFrameClock* _clock = nullptr;
  engine::Signal<const ScrollUpdate&> _scrolled;
};

}  // namespace vokra
