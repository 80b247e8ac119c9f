#pragma once
// The study page's two filled regions: the question area (upper, flex 4) and the answer area (lower,
// flex 5). The page frame owns the layout, the tab controller and the answer field's focus node; each
// region is made by a factory that its screen part installs, and is rebuilt with the page. A region not
// installed leaves its place empty.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "engine/lifetime.h"
#include "engine/observable.h"

namespace Gtk {
class Widget;
}

namespace vokra {

class KivoNotifier;
struct KivoState;
class KivoPageRegion;

// Whether the answer field (the write page's entry or the immersive input's) has the keyboard focus.
class AnswerFocusNode {
 public:
  bool hasFocus() const { return _focused; }
  void setFocused(bool focused) {
    if (focused == _focused) return;
    _focused = focused;
    _changed.emit(focused);
  }
  // Asks the field that shows the answer to take the focus (or drop it).
  void requestFocus() { _requests.emit(true); }
  void unfocus() { _requests.emit(false); }
  engine::Subscription listen(std::function<void(bool focused)> fn) { return _changed.listen(std::move(fn)); }
  engine::Subscription onRequest(std::function<void(bool focus)> fn) { return _requests.listen(std::move(fn)); }

 private:
  bool _focused = false;
  engine::Signal<bool> _changed;
  engine::Signal<bool> _requests;
};

struct KivoPageRegionContext {
  KivoNotifier& notifier;
  AnswerFocusNode& answerFocus;
  // Moves the page's answer-mode tab controller to a tab (the session's mode follows it).
  std::function<void(int tabIndex)> selectAnswerTab;
  // The page's token: deferred work checks it before touching widgets; absent, always there.
  std::optional<engine::Lifetime::Token> mounted;
  // Asks the page to rebuild after the current frame, with a reason for the performance log.
  std::function<void(const std::string& reason)> rebuildAfterFrame;
  // The FSRS result line at the foot of the answer card, made by the frame (the answer buttons are the
  // frame's own, under the main content).
  std::function<std::unique_ptr<KivoPageRegion>()> makeFsrsLine;
  // The control the study guide lights up (the speak page's status row); null when none is shown.
  std::function<void(Gtk::Widget* target)> setGuideTarget;
};

class KivoPageRegion {
 public:
  virtual ~KivoPageRegion() = default;
  virtual Gtk::Widget& widget() = 0;
  // Called on every rebuild of the page.
  virtual void rebuild(const KivoState& state) = 0;
};

using KivoPageRegionFactory = std::function<std::unique_ptr<KivoPageRegion>(KivoPageRegionContext&)>;

struct KivoPageRegions {
  KivoPageRegionFactory question;
  KivoPageRegionFactory answer;
  // The full-screen writing and typing layout, shown instead of the main page while the handwriting
  // board shows, or while the answer field has the focus in a mode other than write.
  KivoPageRegionFactory immersive;
};

// The factories the page uses; screen parts install theirs at start-up, tests their own.
inline KivoPageRegions& kivoPageRegions() {
  static KivoPageRegions regions;
  return regions;
}

}  // namespace vokra
