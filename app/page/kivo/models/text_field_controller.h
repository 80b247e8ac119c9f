#pragma once
// The toolkit-free side of an input field: its text, whom to tell when it changes, and for spelling
// fields how each typed letter compares with the target spelling. The screen binds a GTK entry to
// one; the session reads and sets the text through it. A focus handle lets logic ask for focus.

#include <functional>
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

 private:
  std::string _text;
  engine::Signal<> _changed;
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
