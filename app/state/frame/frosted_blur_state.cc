/*
 * Turns position changes into a scrolling flag, and that flag into a card's blur switch. With
 * ScrollActivity's default settle time, movement that stops at 0 ms clears the flag at 120 ms and
 * brings the blur back at 370 ms.
 */
#include "app/state/frame/frosted_blur_state.h"

namespace vokra {

void ScrollActivity::positionChanged() {
  _scrolling.set(true);
  _settleTimer = _scheduler.callAfter(_settle, [this] { _scrolling.set(false); });
}

void FrostedBlurState::bind(engine::Observable<bool>* scrolling) {
  if (scrolling == _scrollingNotifier) return;
  _subscription.reset();
  _scrollingNotifier = scrolling;
  if (scrolling) _subscription = scrolling->listen([this](const bool&) { handleScrollStateChanged(); });
  // A card taken out of a scrolling list must not stay without its blur.
  if (!_blurEnabled) handleScrollStateChanged();
}

void FrostedBlurState::handleScrollStateChanged() {
  // Dropped before the flag is read, so a scroll resumed within the wait keeps the blur off.
  _restoreTimer.cancel();
  if (_scrollingNotifier && _scrollingNotifier->get()) {
    if (_blurEnabled) {
      _blurEnabled = false;
      _changed();
    }
    return;
  }
  _restoreTimer = _scheduler.callAfter(kRestoreDelay, [this] {
    if (_blurEnabled) return;
    _blurEnabled = true;
    _changed();
  });
}

}  // namespace vokra
