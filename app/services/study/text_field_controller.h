#pragma once
// The toolkit-free side of an input field: its text, whom to tell when it changes, and for spelling
// fields how each typed letter compares with the target spelling. The screen binds a GTK entry to
// one; the session reads and sets the text through it. A focus handle lets logic ask for focus.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/observable.h"

namespace vokra {

class TextFieldController {
 public:
  virtual ~TextFieldController() = default;
  const std::string& text() const { return _text; }
  // Tells the listeners only when the text changes.
  void setText(std::string text) {
    if (text == _text) return;
    _text = std::move(text);
    _changed.emit();
  }
  void clear() { setText({}); }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

  // A selection in code points; start == end is a cursor. The screen keeps it in step with its entry.
  struct Selection {
    std::size_t start = 0;
    std::size_t end = 0;
    bool collapsed() const { return start == end; }
    bool operator==(const Selection&) const = default;
  };
  // None while the field holds no cursor.
  const std::optional<Selection>& selection() const { return _selection; }
  void setSelection(std::optional<Selection> selection) {
    if (selection == _selection) return;
    _selection = selection;
    _selectionChanged.emit();
  }
  // The text with the cursor placed at code point `cursor`.
  void setTextWithCursor(std::string text, std::size_t cursor) {
    setText(std::move(text));
    setSelection(Selection{cursor, cursor});
  }
  engine::Subscription listenSelection(std::function<void()> fn) { return _selectionChanged.listen(std::move(fn)); }

 private:
  std::string _text;
  std::optional<Selection> _selection;
  engine::Signal<> _changed;
  engine::Signal<> _selectionChanged;
};

// How one typed character is drawn against the target spelling.
enum class SpellingMark { correct, wrong, plain };

class SpellingFieldController : public TextFieldController {
 public:
  explicit SpellingFieldController(std::function<std::string()> targetSpelling)
      : _target(std::move(targetSpelling)) {}
  std::string targetSpelling() const { return _target ? _target() : std::string(); }
  // One mark per code point of the text: a Latin letter equal (ignoring case) to the target's letter
  // at the same position is correct, any other Latin letter (also past the target's end) wrong, any
  // other character plain.
  std::vector<SpellingMark> marks() const;

 private:
  std::function<std::string()> _target;
};

class FocusHandle {
 public:
  void requestFocus() { _requested.emit(); }
  engine::Subscription onRequest(std::function<void()> fn) { return _requested.listen(std::move(fn)); }

 private:
  engine::Signal<> _requested;
};

}  // namespace vokra
