/*
 * Puts one overlay up through the presenter and takes it down on dismiss or when the safety timer
 * fires; calls are not counted, so one dismiss ends several shows.
 */
#include "app/services/loading_service.h"

#include "engine/debug_print.h"

namespace vokra {

LoadingService& LoadingService::instance() {
  static LoadingService service;
  return service;
}

void LoadingService::init() { _initialised = true; }

Task<void> LoadingService::show(std::string text) {
  _text = std::move(text);
  _showing = true;
  if (_entry) {
    if (_presenter) _presenter->update(_text);  // the safety timer keeps running
    co_return;
  }
  try {
    // Without a presenter, or when insert fails, _entry stays false although showing() is true,
    // and the next show tries to insert again.
    _entry = _presenter && _presenter->insert(_text, _style);
  } catch (const std::exception& e) {
    engine::debugPrint(std::string("LoadingService: Failed to insert overlay - ") + e.what());
    _entry = false;
  }
  _safety = _scheduler.callAfter(_style.maxDisplay, [this] { dismissNow(); });
  co_return;
}

Task<void> LoadingService::dismiss() {
  dismissNow();
  co_return;
}

void LoadingService::dismissNow() {
  if (!_showing) return;
  _safety.cancel();
  if (_entry && _presenter) _presenter->remove();
  _entry = false;
  _showing = false;
}

}  // namespace vokra
