#pragma once
// One entry of the word list: the unit heading and the root-family heading where they stand, the
// spacing between groups, and the mode's row in its card. It follows the page's current row itself,
// places its headings again whenever rows load around it, and rebuilds its card when its own current
// flag, its card position, its wrapper or what it shows of it changes.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/page/word_list/widgets/word_list_item_layout.h"
#include "app/state/word_list/word_list_page_state.h"
#include "engine/observable.h"

namespace vokra {

class SlidableRow;

// What the page lends its rows.
struct WordListRowContext {
  std::shared_ptr<WordListPageState> state;
  // The row's slide actions (may be empty).
  std::function<std::vector<SlideAction>(const WordRow&, int)> slideActions;
  std::function<void(const WordRow&, int)> onTap;
  std::function<void(const WordRow&, int)> onLongPress;
  std::function<void(SlidableRow&)> onSlideOpened;
  // The page's live microphone level, shown on the current speak row.
  Gtk::Widget* audioLevelBar = nullptr;
  // Makes one for the current row (a widget has one parent, and a row's card is rebuilt).
  std::function<Gtk::Widget*()> makeAudioLevelBar;
  // A row built its card anew after it was first laid out: its height may have changed.
  std::function<void()> contentRebuilt;
};

class WordListRow : public Gtk::Box {
 public:
  WordListRow(const WordListRowContext& context, int index);
  int index() const { return _index; }
  bool isCurrent() const { return _current; }
  WordListItemLayout* card() const { return _card; }
  SlidableRow* slidable() const { return _slidable; }
  const RowPlacement& placement() const { return _placement; }

 private:
  void buildContent();
  void buildHeadings();
  RowPlacement placementNow(int index) const;
  static bool samePlace(const RowPlacement& a, const RowPlacement& b);

  const WordListRowContext& _context;
  int _index;
  int _position;  // in the whole list; the list keeps the widget only for the same position
  bool _current = false;
  RowPlacement _placement;
  std::vector<Gtk::Widget*> _headings;  // the unit and family headings above the card
  Gtk::Box _contentSlot{Gtk::ORIENTATION_VERTICAL};
  WordListItemLayout* _card = nullptr;
  SlidableRow* _slidable = nullptr;
  engine::Subscription _currentSubscription;
  engine::Subscription _stateSubscription;
  WordRow _shown;  // the wrapper the card was built from
  std::string _signature;
  bool _laidOut = false;
};

}  // namespace vokra
