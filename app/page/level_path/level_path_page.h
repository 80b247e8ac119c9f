#pragma once
// "成长之路": the eighteen levels as a timeline under a header card with the learner's level, stars,
// mastered words and what the next level still needs. After the first frame a level above 1 scrolls
// into view. The page reads its inputs once.

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include <cstdint>
#include <optional>

#include "engine/async/runtime.h"

namespace vokra {

class LevelPathPage : public Gtk::Box {
 public:
  static constexpr double kRowExtent = 115;  // the scroll distance of one timeline row
  static constexpr int kScrollMs = 350;

  LevelPathPage(int levelIndex, std::optional<std::int64_t> masteredCount);
  // A managed page, as the level-up dialog opens it.
  static Gtk::Widget* create(int levelIndex, std::optional<std::int64_t> masteredCount);

  // Where the list scrolls at start: (index − 1) × 115 for an index above 1, else 0 (before the
  // limit of the list's extent).
  static double scrollTarget(int levelIndex);
  Gtk::ScrolledWindow& list() { return _scroller; }

 private:
  void startScroll();

  int _index;
  std::optional<std::int64_t> _count;
  Gtk::ScrolledWindow _scroller;
  engine::Timer _scrollStart;  // the first scroll, once the first frame is drawn
  engine::Timer _scroll;
  std::int64_t _scrollStartUs = 0;
};

}  // namespace vokra
