/*
 * Shows a long list by keeping widgets only for rows near the viewport and placing them by hand on
 * a canvas as tall as all the rows together. Rows without a widget count with a remembered or
 * estimated height. layout() realises the range, measures it and corrects the scroll position so
 * that one anchor row keeps its place while heights change; scrolling, resizing and reloading lead
 * to it, at once or through a frame tick or idle source. _heights, _measured and the keys of
 * _built share the row index, and a changed height must set _offsetsDirty.
 */
#include "app/widget/list/indexed_list_view.h"

#include <algorithm>
#include <cmath>

namespace vokra {

namespace {

// Bounds the loop in layout(): measuring rows can move the anchor, which changes the range to
// realise. The loop ends earlier once things move by less than half a pixel.
constexpr int kSettlePasses = 4;

// Cubic easing, slow at both ends: 0.25 gives 0.0625, 0.75 gives 0.9375, and both branches meet at
// 0.5.
double easeInOut(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }

}  // namespace

IndexedListView::IndexedListView() {
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // A bar that stays, beside the rows: the overlay indicator lies under the rows' own windows, so a
  // press on it reached the row under it and the bar could not be dragged.
  set_overlay_scrolling(false);
  set_name("indexed_list_view");
  _canvas.set_name("indexed_list_canvas");
  add(_canvas);
  _canvas.show();
  get_vadjustment()->signal_value_changed().connect([this] { onValueChanged(); });
  // Seen before the bar's own handling, which takes the press and the release.
  if (auto* bar = get_vscrollbar()) {
    bar->signal_button_press_event().connect([this](GdkEventButton* e) {
      if (e->type == GDK_BUTTON_PRESS && e->button == 1) _barHeld = true;
      return false;
    }, false);
    bar->signal_button_release_event().connect([this](GdkEventButton* e) {
      if (e->button != 1 || !_barHeld) return false;
      _barHeld = false;
      // The hold is cleared first, so this update has byScrollBar false and scrollBarReleased
      // true, with a delta of 0.
      auto update = updateOf(0);
      update.scrollBarReleased = true;
      _scrolled.emit(update);
      return false;
    }, false);
  }
}

IndexedListView::~IndexedListView() {
  // A widget its container destroyed has no toolkit side left by now, nor its tick.
  if (_animationTick && gobj()) remove_tick_callback(_animationTick);
  // These sources carry a bare pointer to the list and would otherwise run after it is gone.
  if (_viewRowsSource) g_source_remove(_viewRowsSource);
  if (_sliceEndSource) g_source_remove(_sliceEndSource);
  if (_clock && _afterPaint) g_signal_handler_disconnect(_clock, _afterPaint);
  if (_clock && _beforePaint) g_signal_handler_disconnect(_clock, _beforePaint);
  if (_clock) g_object_unref(_clock);
  for (auto& [i, row] : _built) destroy(row);
  _built.clear();
}

void IndexedListView::setRows(Rows rows) {
  _rows = std::move(rows);
  reload();
}

// Lets go of the row functions and of all that was built from them, along with pending scrolling
// and frame callbacks. Heights remembered by key stay, and the canvas is not laid out again here.
void IndexedListView::detachRows() {
  stopAnimation();
  if (_viewRowsSource) g_source_remove(std::exchange(_viewRowsSource, 0));
  _viewAnchor.reset();
  for (auto& [i, row] : _built) destroy(row);
  _built.clear();
  _heights.clear();
  _measured.clear();
  _offsetsDirty = true;
  _frameCallbacks.clear();
  _rows = {};
}

void IndexedListView::setPadding(double top, double bottom) {
  _padTop = top;
  _padBottom = bottom;
  _offsetsDirty = true;
  layout();
}

// ---- geometry

void IndexedListView::ensureOffsets() const {
  // Running sums of the heights with one entry more than there are rows: heights 40, 60, 50 give
  // 0, 40, 100, 150, the last being the total. They are rebuilt only when marked dirty or when the
  // row count changed.
  if (!_offsetsDirty && _offsets.size() == _heights.size() + 1) return;
  _offsets.resize(_heights.size() + 1);
  double y = 0;
  for (size_t i = 0; i < _heights.size(); ++i) {
    _offsets[i] = y;
    y += _heights[i];
  }
  _offsets.back() = y;
  _offsetsDirty = false;
}

double IndexedListView::offsetOf(int index) const {
  ensureOffsets();
  // The row count itself is a valid index here and gives the end of the last row.
  index = std::clamp(index, 0, static_cast<int>(_heights.size()));
  return _padTop + _offsets[index];
}

int IndexedListView::indexAt(double contentY) const {
  ensureOffsets();
  if (_heights.empty()) return 0;
  const double y = contentY - _padTop;
  // The last row whose leading edge lies at or above y.
  auto it = std::upper_bound(_offsets.begin(), _offsets.end() - 1, y);
  const int i = static_cast<int>(it - _offsets.begin()) - 1;
  return std::clamp(i, 0, static_cast<int>(_heights.size()) - 1);
}

double IndexedListView::scrollOffset() const { return get_vadjustment()->get_value(); }

double IndexedListView::viewportHeight() const {
  const double page = get_vadjustment()->get_page_size();
  // The page size is 0 until the adjustment is configured; the widget's own height stands in until
  // then.
  return page > 0 ? page : get_allocated_height();
}

// Alignment is the fraction of the viewport above the row: offset 1000, viewport 600 and alignment
// 0.25 give 850. The result can lie outside the scroll range; setValue clamps it.
double IndexedListView::targetOf(int index, double alignment) const {
  return offsetOf(index) - alignment * viewportHeight();
}

Gtk::Widget* IndexedListView::rowWidget(int index) const {
  const auto it = _built.find(index);
  return it == _built.end() ? nullptr : rowContent(it->second);
}

// Returns the caller's widget inside the holder. The cast relies on realiseRange making each
// holder a Gtk::Box.
Gtk::Widget* IndexedListView::rowContent(const Built& row) {
  if (!row.widget) return nullptr;
  const auto children = static_cast<Gtk::Box*>(row.widget)->get_children();
  return children.empty() ? nullptr : children.front();
}

double IndexedListView::measure(Gtk::Widget& widget) const {
  int minimum = 0, natural = 0;
  widget.get_preferred_height_for_width(std::max(_width, 1), minimum, natural);
  // Uses the minimum height at the current width. At least 1, so that two measured rows never
  // share a leading edge.
  return std::max(1, minimum);
}

// ---- rows

void IndexedListView::destroy(Built& row) {
  // The holders are made with new and not managed, so the list deletes them itself after taking
  // them off the canvas. Clearing the pointer makes a second call harmless.
  if (!row.widget) return;
  _canvas.remove(*row.widget);
  delete row.widget;
  row.widget = nullptr;
}

// Reads the rows afresh while reusing widgets: first by key, then by index through refill, and the
// rest are destroyed. Keys are expected to be unique within the list, since they identify both
// widgets and heights.
void IndexedListView::reload(std::optional<int> showAtTop) {
  const int n = _rows.count ? std::max(0, _rows.count()) : 0;
  // The top row, by key, and where its leading edge stands in the viewport.
  std::optional<std::string> anchorKey;
  double lead = 0;
  if (!_heights.empty()) {
    const int top = indexAt(scrollOffset());
    if (auto it = _built.find(top); it != _built.end()) {
      anchorKey = it->second.key;
      // Negative when the top row is partly scrolled away: an offset of 980 at scroll position
      // 1000 gives -20.
      lead = offsetOf(top) - scrollOffset();
    }
  }
  std::unordered_map<std::string, Built> byKey;
  std::map<int, std::string> wasAt;  // the key each realised index had
  for (auto& [i, row] : _built) {
    wasAt.emplace(i, row.key);
    byKey.emplace(row.key, row);
  }
  // Clears only the map; the widgets now belong to byKey until they are put back or destroyed.
  _built.clear();

  _heights.assign(n, _estimate);
  _measured.assign(n, false);
  _offsetsDirty = true;
  std::optional<int> anchor;
  for (int i = 0; i < n; ++i) {
    std::string key = _rows.keyOf(i);
    if (auto h = _heightByKey.find(key); h != _heightByKey.end()) _heights[i] = h->second;
    if (auto b = byKey.find(key); b != byKey.end()) {
      _built.emplace(i, b->second);
      // A kept widget counts as measured, with the height remembered for its key. If its content
      // changed size, remeasure() has to be called.
      _measured[i] = true;
      byKey.erase(b);
    }
    if (anchorKey && key == *anchorKey) anchor = i;
  }
  // A widget whose key went shows the row now at its index, if that row has none yet.
  for (auto& [i, oldKey] : wasAt) {
    // Still in byKey means that the old key no longer exists. If row 3 changes its key from a to
    // b, the widget at 3 is refilled for b instead of being built again; when refill returns false
    // it is destroyed below.
    auto b = byKey.find(oldKey);
    if (b == byKey.end() || i >= n || _built.count(i) || !_rows.refill) continue;
    Gtk::Widget* content = rowContent(b->second);
    if (!content || !_rows.refill(i, *content)) continue;
    Built row = b->second;
    row.key = _rows.keyOf(i);
    _built.emplace(i, std::move(row));
    // The new content may have another height, so the widget is measured again.
    _measured[i] = false;
    byKey.erase(b);
  }
  for (auto& [key, row] : byKey) destroy(row);
  // An explicit row wins over the old top row. Without either, layout() picks the row found at the
  // current scroll position.
  if (showAtTop && n > 0)
    jumpTo(*showAtTop, 0);
  else if (anchor)
    layout(*anchor, lead);
  else
    layout();
}

// Builds the widgets anew even where keys are unchanged. The old heights remain as estimates, so
// the position holds until the new ones are measured.
void IndexedListView::rebuildRows() {
  for (auto& [i, row] : _built) destroy(row);
  _built.clear();
  std::fill(_measured.begin(), _measured.end(), false);
  layout();
}

void IndexedListView::remeasure() {
  for (auto& [i, row] : _built) _measured[i] = false;
  layout();
}

// Builds and measures the rows from _cacheExtent above the viewport to the same distance below it,
// then destroys those outside. It may leave rows out and report them through _nearRowsPending and
// _viewRowsPending, which layout() turns into later passes.
void IndexedListView::realiseRange() {
  const int n = rowCount();
  if (n == 0) {
    for (auto& [i, row] : _built) destroy(row);
    _built.clear();
    return;
  }
  // Before the list has a size, rows would be built around a guessed place and measured at no width;
  // its first allocation lays them out.
  if (get_allocated_width() <= 1 || viewportHeight() <= 1) return;
  const double v = scrollOffset();
  const double top = v - _cacheExtent;
  const double bottom = v + viewportHeight() + _cacheExtent;
  const int first = indexAt(top);
  int last = first;
  // The rows in view are built at once (or in slices, see setViewBuildSlice); those only near it a few
  // per frame: a jump far away then builds what it shows in one turn, not twice that.
  if (auto clock = get_frame_clock()) {
    // The allowance is renewed once per frame, not per call, as several layouts can run within one
    // frame. Without a frame clock the near rows are not rationed.
    const gint64 frame = clock->get_frame_counter();
    if (frame != _nearRowsFrame) {
      _nearRowsFrame = frame;
      _nearRowsLeft = kNearRowsPerFrame;
    }
  } else {
    _nearRowsLeft = n;
  }
  const int firstShown = indexAt(v);
  for (int i = first; i < n && (i == first || offsetOf(i) < bottom); ++i) {
    // Set before a row can be skipped, so the range still spans postponed rows and built widgets
    // beyond them are not destroyed.
    last = i;
    auto it = _built.find(i);
    if (it == _built.end()) {
      const bool shown = i >= firstShown && offsetOf(i) < v + viewportHeight();
      // Those near it are left to the frames when the list builds in slices; a slice builds at least
      // one row in view, then stops once its time is up.
      if (!shown && (_nearRowsLeft <= 0 || slicing())) {
        _nearRowsPending = true;
        continue;
      }
      if (shown && slicing() && _sliceBuilt > 0 && g_get_monotonic_time() - _sliceStartUs >= _viewSlice.count()) {
        _viewRowsPending = true;
        continue;
      }
      if (shown) ++_sliceBuilt;
      if (!shown) --_nearRowsLeft;
      // The row sits in a holder of the list's width, so that its own size requests stay its own.
      auto* w = new Gtk::Box(Gtk::ORIENTATION_VERTICAL);
      Gtk::Widget* content = _rows.build(i);
      ++_buildCount;
      w->pack_start(*content, true, true);
      content->show();
      // Remembers where the holder was put; layout() compares this with the final offset and moves
      // the holder if needed.
      Built row{.key = _rows.keyOf(i), .widget = w, .y = offsetOf(i)};
      w->set_size_request(std::max(_width, 1), -1);
      _canvas.put(*w, 0, static_cast<int>(std::lround(row.y)));
      w->show();
      it = _built.emplace(i, std::move(row)).first;
      _measured[i] = false;
    }
    if (!_measured[i]) {
      it->second.widget->set_size_request(std::max(_width, 1), -1);
      const double h = measure(*it->second.widget);
      _measured[i] = true;
      _heightByKey[it->second.key] = h;
      if (h != _heights[i]) {
        // Marking the offsets here matters at once: the loop's own condition calls offsetOf for
        // the next row, so a taller row ends the range sooner.
        _heights[i] = h;
        _offsetsDirty = true;
      }
    }
  }
  for (auto it = _built.begin(); it != _built.end();) {
    if (it->first < first || it->first > last) {
      destroy(it->second);
      it = _built.erase(it);
    } else {
      ++it;
    }
  }
}

// Brings canvas size, widgets and scroll position into agreement, with the anchor row's leading
// edge `anchorLead` pixels below the viewport's top. Nested calls return at once, because the
// steps inside can trigger signals that ask for a layout.
void IndexedListView::layout(std::optional<int> anchor, std::optional<double> anchorLead) {
  if (_inLayout) return;
  _inLayout = true;
  _nearRowsPending = false;
  _viewRowsPending = false;
  if (_viewSlice.count() > 0 && !_sliceEndSource) {
    // One slice for every layout of this turn; the first thing of the next ends it.
    _sliceStartUs = g_get_monotonic_time();
    _sliceBuilt = 0;
    _sliceEndSource = g_idle_add_full(
        G_PRIORITY_HIGH, +[](gpointer data) -> gboolean {
          static_cast<IndexedListView*>(data)->_sliceEndSource = 0;
          return G_SOURCE_REMOVE;
        },
        this, nullptr);
  }
  // Only an anchor named by the caller is kept for later slices; one derived from the scroll
  // position is worked out anew each time.
  const std::optional<std::pair<int, double>> given =
      anchor ? std::optional<std::pair<int, double>>({*anchor, anchorLead.value_or(0)}) : std::nullopt;
  const int canvasWidth = _canvas.get_allocated_width();
  _width = canvasWidth > 1 ? canvasWidth : std::max(1, get_allocated_width());
  // Without a given anchor, the row at the viewport's top is held where it is, so that measuring
  // rows above it does not shift the view.
  if (!anchor && rowCount() > 0) {
    anchor = indexAt(scrollOffset());
    anchorLead = offsetOf(*anchor) - scrollOffset();
  }
  auto fitCanvas = [this] {
    ensureOffsets();
    const double total = _padTop + (_offsets.empty() ? 0 : _offsets.back()) + _padBottom;
    _canvas.set_size(_width, static_cast<guint>(std::ceil(total)));
  };
  // The anchor is placed before rows are realised around it, and again after their measures moved it.
  for (int pass = 0; pass < kSettlePasses; ++pass) {
    fitCanvas();
    // The canvas is sized first because setValue clamps to the scroll range. These corrections are
    // silent: listeners should hear of scrolling, not of settling.
    if (anchor) setValue(offsetOf(*anchor) - anchorLead.value_or(0), false);
    const double before = scrollOffset();
    const double anchorBefore = anchor ? offsetOf(*anchor) : 0;
    realiseRange();
    fitCanvas();
    if (!anchor || (std::abs(offsetOf(*anchor) - anchorBefore) < 0.5 && std::abs(scrollOffset() - before) < 0.5)) break;
  }
  // The last pass may have changed heights after its placement, so the anchor is placed once more.
  if (anchor) setValue(offsetOf(*anchor) - anchorLead.value_or(0), false);
  for (auto& [i, row] : _built) {
    const double y = offsetOf(i);
    // Holders sit at whole pixels, so shifts under half a pixel are left alone.
    if (std::abs(y - row.y) >= 0.5) {
      row.y = y;
      _canvas.move(*row.widget, 0, static_cast<int>(std::lround(y)));
    }
  }
  _inLayout = false;
  if (_nearRowsPending) scheduleLayout();
  if (_viewRowsPending) {
    _viewAnchor = given;
    scheduleViewRows();
  } else {
    // Everything in view is built, so a continuation still queued from an earlier layout is no
    // longer needed.
    _viewAnchor.reset();
    if (_viewRowsSource) g_source_remove(std::exchange(_viewRowsSource, 0));
  }
}

void IndexedListView::scheduleViewRows() {
  if (_viewRowsSource) return;
  // Above the drawing's priority: the frame waits for the rows it is to show.
  _viewRowsSource = g_idle_add_full(
      G_PRIORITY_HIGH_IDLE,
      +[](gpointer data) -> gboolean {
        auto* self = static_cast<IndexedListView*>(data);
        // Cleared before the layout, which may queue the next slice or remove the source named
        // here; this one ends by itself through its return value.
        self->_viewRowsSource = 0;
        if (auto a = std::exchange(self->_viewAnchor, std::nullopt))
          self->layout(a->first, a->second);
        else
          self->layout();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void IndexedListView::scheduleLayout() {
  if (_layoutQueued) return;
  _layoutQueued = true;
  add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>&) {
    // Cleared first, so that the layout can queue another tick when near rows remain. Returning
    // false makes each tick run once.
    _layoutQueued = false;
    layout();
    return false;
  });
}

void IndexedListView::on_size_allocate(Gtk::Allocation& allocation) {
  // The width of the last layout, not of the last allocation; the height on the next line is read
  // before the base class replaces it.
  const int oldWidth = _width;
  const int oldHeight = get_allocated_height();
  Gtk::ScrolledWindow::on_size_allocate(allocation);
  const int width = _canvas.get_allocated_width();
  // Laid out again after this frame: in slices between it and the next when the list builds so.
  const auto again = [this] {
    if (_viewSlice.count() > 0)
      scheduleViewRows();
    else
      scheduleLayout();
  };
  if (width > 1 && width != oldWidth) {
    // A row's height depends on the width, so a new width voids all measures. A new height only
    // changes which rows are needed.
    std::fill(_measured.begin(), _measured.end(), false);
    again();
  } else if (allocation.get_height() != oldHeight) {
    again();
  }
}

// ---- scrolling

void IndexedListView::setValue(double value, bool report) {
  auto adj = get_vadjustment();
  const double max = std::max(0.0, adj->get_upper() - adj->get_page_size());
  value = std::clamp(value, 0.0, max);
  if (std::abs(value - adj->get_value()) < 1e-6) return;
  // set_value runs onValueChanged before it returns, so the flag covers that call. The earlier
  // value is restored, not false, to keep an enclosing silent change silent.
  const bool silent = _silent;
  _silent = !report;
  adj->set_value(value);
  _silent = silent;
}

void IndexedListView::onValueChanged() {
  const double value = scrollOffset();
  const double delta = value - _lastValue;
  // Updated for silent changes too, so that a correction does not turn up in the next reported
  // delta.
  _lastValue = value;
  // Rows are laid out before listeners hear of the move. That layout may adjust the position, in
  // which case the update carries the new position with the original delta.
  if (!_inLayout) layout();
  if (_silent || delta == 0) return;
  _scrolled.emit(updateOf(delta));
}

IndexedListView::ScrollUpdate IndexedListView::updateOf(double delta) const {
  auto adj = get_vadjustment();
  ScrollUpdate update;
  update.delta = delta;
  update.pixels = scrollOffset();
  update.minExtent = adj->get_lower();
  // The highest reachable position: an upper end of 3000 with a page of 600 gives 2400, so at 2300
  // with a lower end of 0 there are 2300 before and 100 after.
  update.maxExtent = std::max(adj->get_lower(), adj->get_upper() - adj->get_page_size());
  update.extentBefore = std::max(0.0, update.pixels - update.minExtent);
  update.extentAfter = std::max(0.0, update.maxExtent - update.pixels);
  update.byScrollBar = _barHeld;
  return update;
}

std::optional<WordListView::Extents> IndexedListView::scrollExtents() const {
  if (!get_realized() || viewportHeight() <= 1) return std::nullopt;
  const auto u = updateOf(0);
  return Extents{.before = u.extentBefore, .after = u.extentAfter};
}

bool IndexedListView::on_scroll_event(GdkEventScroll* event) {
  // The wheel takes over from a running animation, which would otherwise pull the list back on its
  // next tick.
  stopAnimation();
  const double before = scrollOffset();
  const bool handled = Gtk::ScrolledWindow::on_scroll_event(event);
  // At an end the wheel moves nothing: tell the listeners which way it was turned all the same.
  double dx = 0, dy = 0;
  int direction = 0;
  if (event->direction == GDK_SCROLL_DOWN) direction = 1;
  else if (event->direction == GDK_SCROLL_UP) direction = -1;
  else if (event->direction == GDK_SCROLL_SMOOTH && gdk_event_get_scroll_deltas(reinterpret_cast<GdkEvent*>(event), &dx, &dy))
    direction = dy > 0 ? 1 : dy < 0 ? -1 : 0;
  if (direction != 0 && std::abs(scrollOffset() - before) < 1e-6 && rowCount() > 0) {
    // The delta here is 1 or -1 and shows only the direction, as nothing moved. A list that fits
    // the viewport is at both ends and reports either way.
    const auto u = updateOf(direction);
    if ((direction > 0 && u.extentAfter < 1) || (direction < 0 && u.extentBefore < 1)) _scrolled.emit(u);
  }
  return handled;
}

bool IndexedListView::isAttached() const { return get_realized(); }

void IndexedListView::jumpTo(int index, double alignment) {
  stopAnimation();
  if (rowCount() == 0) return;
  index = std::clamp(index, 0, rowCount() - 1);
  // Estimated rows between here and there are measured on arrival; the row then keeps its place.
  setValue(targetOf(index, alignment), true);
  // The first move used estimates for unmeasured rows. This layout pins the row silently:
  // alignment 0.5 in a viewport of 600 keeps its leading edge 300 below the top.
  layout(index, alignment * viewportHeight());
}

void IndexedListView::animateTo(int index, double alignment, std::chrono::milliseconds duration) {
  stopAnimation();
  if (rowCount() == 0) return;
  // Without a duration there is nothing to divide by, and an unrealised widget has no frame clock
  // to drive the ticks, so both cases jump.
  if (duration.count() <= 0 || !get_realized()) {
    jumpTo(index, alignment);
    return;
  }
  _animation = Animation{.index = std::clamp(index, 0, rowCount() - 1),
                         .alignment = alignment,
                         .from = scrollOffset(),
                         .startUs = g_get_monotonic_time(),
                         .durationUs = static_cast<gint64>(duration.count()) * 1000};
  _animationTick = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& clock) {
    if (!_animation) return false;
    // A copy, because setValue below informs listeners, and one of them may stop or replace the
    // animation.
    const auto a = *_animation;
    // The frame's time can lie slightly before the start, which would give a negative fraction;
    // the clamp makes it 0.
    const double t = std::clamp(static_cast<double>(clock->get_frame_time() - a.startUs) / a.durationUs, 0.0, 1.0);
    if (t >= 1) {
      // Cleared before jumpTo, whose stopAnimation would otherwise remove the very tick that is
      // running. The jump makes the end exact, whatever heights were measured on the way.
      _animationTick = 0;
      _animation.reset();
      jumpTo(a.index, a.alignment);
      return false;
    }
    // The target moves as rows on the way are measured.
    setValue(a.from + (targetOf(a.index, a.alignment) - a.from) * easeInOut(t), true);
    return true;
  });
}

void IndexedListView::stopAnimation() {
  _animation.reset();
  if (_animationTick) {
    remove_tick_callback(_animationTick);
    _animationTick = 0;
  }
}

std::vector<WordListView::VisibleRow> IndexedListView::visibleRows() const {
  std::vector<VisibleRow> out;
  const double v = scrollOffset();
  const double page = viewportHeight();
  if (page <= 0) return out;
  // Looks only at built rows, so one in view but postponed is missing. A row 30 pixels above the
  // top of a 600-pixel viewport has a leading edge of -0.05; one that merely touches an edge is
  // left out.
  for (const auto& [i, row] : _built) {
    const double top = offsetOf(i) - v;
    const double bottom = top + _heights[i];
    if (bottom > 0 && top < page) out.push_back({.index = i, .leadingEdge = top / page});
  }
  return out;
}

// ---- frames

void IndexedListView::on_realize() {
  Gtk::ScrolledWindow::on_realize();
  // Realising again can bring another frame clock. The handlers are then taken off the old one
  // before its reference is dropped, and the new clock is kept referenced so that the destructor
  // can disconnect from it.
  if (GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(gobj())); clock && clock != _clock) {
    if (_clock && _afterPaint) g_signal_handler_disconnect(_clock, _afterPaint);
    if (_clock && _beforePaint) g_signal_handler_disconnect(_clock, _beforePaint);
    if (_clock) g_object_unref(_clock);
    _clock = GDK_FRAME_CLOCK(g_object_ref(clock));
    _beforePaint = g_signal_connect(_clock, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                      static_cast<IndexedListView*>(self)->_inFrame = true;
                                    }),
                                    this);
    _afterPaint = g_signal_connect(_clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                     auto* list = static_cast<IndexedListView*>(self);
                                     list->_inFrame = false;
                                     list->runFrameCallbacks();
                                   }),
                                   this);
  }
  // Callbacks added before the widget was realised could not request a frame, so one is requested
  // now.
  if (!_frameCallbacks.empty()) queue_draw();
}

void IndexedListView::afterNextFrame(std::function<void()> fn) {
  _frameCallbacks.push_back(std::move(fn));
  if (_clock && get_realized()) {
    // Asks for the phase that runs the callbacks, and for a redraw, so they do not wait for some
    // other cause of a frame. Before realisation they just stay queued.
    gdk_frame_clock_request_phase(_clock, GDK_FRAME_CLOCK_PHASE_AFTER_PAINT);
    queue_draw();
  }
}

void IndexedListView::runFrameCallbacks() {
  if (_frameCallbacks.empty() || !get_realized()) return;
  // The queue is emptied before the calls, so a callback that registers another one gets it in a
  // later frame and the loop stays valid.
  for (auto& fn : std::exchange(_frameCallbacks, {})) fn();
}

}  // namespace vokra
