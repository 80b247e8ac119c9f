#pragma once
// The card every word-list row is drawn in: the badge column (ring mastery badge with the row's
// number, or the selection badge), one or two content panes at 2 : 3, the highlight of the current
// and selected rows, the grouped-card corners, borders and margins, and the hairline divider. With
// slide actions (and not in selection mode) the card sits in a SlidableRow.

#include <gtkmm.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/state/word_list/models/word_row_layout.h"
#include "app/theme/app_theme.h"

namespace vokra {

struct SlideAction {
  std::string label;
  Color background;
  std::function<void()> onPressed;
  std::string name;  // widget name
  std::string icon;  // a themed icon drawn white above the label; none without
};

// What every mode row passes on to its card.
struct WordRowInputs {
  WordRow wordWrapper;
  int index = 0;
  int baseIndex = 0;
  bool isCurrent = false;
  bool isDark = false;
  LearningStatus learningStatus;
  bool showWordProgress = false;
  std::vector<SlideAction> slidableActions;
  GroupCardPosition cardPosition = GroupCardPosition::single;
  bool isSelectionMode = false;
  bool isSelected = false;
  // The badge column's tap and long press.
  std::function<void()> onTap;
  std::function<void()> onLongPress;
};

// The ring badge (25 across) with the row's number, or the filled badge of the current row.
class RingBadge : public Gtk::DrawingArea {
 public:
  RingBadge(int number, double fill, bool current, const AppThemeConfig& palette);
  int number() const { return _number; }
  double fill() const { return _fill; }
  bool filled() const { return _current; }
  double fontSize() const { return WordRowLayout::rowNumberFontSize(_number); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  int _number;
  double _fill;
  bool _current;
  AppThemeConfig _palette;
};

class SelectionBadge : public Gtk::DrawingArea {
 public:
  SelectionBadge(bool selected, const AppThemeConfig& palette);
  bool selected() const { return _selected; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool _selected;
  AppThemeConfig _palette;
};

class WordListItemLayout : public Gtk::Box {
 public:
  struct Parts {
    Gtk::Widget* leftContent = nullptr;
    Gtk::Widget* rightContent = nullptr;
    Gtk::Widget* badgeAccessory = nullptr;
    Gtk::Widget* customContent = nullptr;  // replaces the badge column and both panes
    std::optional<WordRowLayout::Shape> margin;
  };
  // The children in `parts` are managed widgets; the card takes them.
  WordListItemLayout(const WordRowInputs& inputs, Parts parts);

  const WordRowLayout::Look& look() const { return _look; }
  GroupCardPosition position() const { return _position; }
  bool drawsDivider() const { return _divider; }
  RingBadge* ringBadge() const { return _ring; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  WordRowLayout::Shape _shape;
  WordRowLayout::Look _look;
  GroupCardPosition _position;
  bool _custom = false;
  bool _divider = false;
  bool _isDark = false;
  std::vector<BoxShadow> _shadows;
  // The shadows drawn once for the card's size: their fading steps cost more than all else it paints.
  Cairo::RefPtr<Cairo::Surface> _shadowCache;
  double _shadowW = -1, _shadowH = -1, _shadowPad = 0;
  Gtk::Box _inner{Gtk::ORIENTATION_HORIZONTAL};
  RingBadge* _ring = nullptr;
};

// A row that slides left to show its trailing actions: each takes a quarter of the width, all of them
// at most three quarters. A drag past half the open width opens it; a tap elsewhere or close() shuts it.
class SlidableRow : public Gtk::Overlay {
 public:
  SlidableRow(Gtk::Widget& card, std::vector<SlideAction> actions);
  void open();
  void close();
  bool isOpen() const { return _offset > 0; }
  double openWidth() const;
  double offset() const { return _offset; }
  // Told when the row opens, so the list can close any other one.
  std::function<void(SlidableRow&)> onOpened;

 protected:
  // As tall as the card: an overlay's own size is its main child's (the tiles).
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;

 private:
  void setOffset(double offset);
  void buildActions();

  Gtk::Widget& _card;
  std::vector<SlideAction> _pendingActions;  // until the row first slides
  Gtk::Box _actions{Gtk::ORIENTATION_HORIZONTAL};
  int _count = 0;
  double _offset = 0;
  double _dragStart = 0;
  Glib::RefPtr<Gtk::GestureDrag> _drag;
};

}  // namespace vokra
