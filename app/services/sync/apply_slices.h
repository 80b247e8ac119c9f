#pragma once
// How a long apply shares the main loop: it writes in slices of at most `maxRows` rows or `maxTime`,
// whichever comes first, and between slices lets the loop run for `pause` (a frame is drawn, input
// is taken, progress shows) while its transaction stays open and other database work waits for it
// (MyDatabase::SliceHold). A pause above zero lets the loop's drawing, which waits behind anything of
// higher priority that is ready, go first; what is pending when the slice ends runs in it.

#include <chrono>
#include <cstddef>

namespace vokra {

struct ApplySlices {
  std::size_t maxRows = 2000;
  std::chrono::milliseconds maxTime{15};
  std::chrono::milliseconds pause{1};
};

// Counts the rows and time of the current slice.
class SliceMeter {
 public:
  explicit SliceMeter(const ApplySlices& slices) : _slices(slices) {}
  // Whether the slice is full before the next row; call once per row.
  bool full() {
    if (_rows == 0) _started = std::chrono::steady_clock::now();
    if (_rows >= _slices.maxRows || (_rows > 0 && std::chrono::steady_clock::now() - _started >= _slices.maxTime)) {
      _rows = 1;
      _started = std::chrono::steady_clock::now();
      return true;
    }
    ++_rows;
    return false;
  }
  // The slice starts again after the loop ran.
  void restart() { _started = std::chrono::steady_clock::now(); }
  std::chrono::milliseconds pause() const { return _slices.pause; }

 private:
  ApplySlices _slices;
  std::size_t _rows = 0;
  std::chrono::steady_clock::time_point _started;
};

}  // namespace vokra
