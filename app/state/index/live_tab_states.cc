/*
 * Maps each tab to its live page state without owning it. The returned subscription captures both
 * the registry and the state's address, so the registry has to outlive its subscriptions.
 */
#include "app/state/index/live_tab_states.h"

namespace vokra {

engine::Subscription LiveTabStates::registerLive(NavTabKey tab, RefreshableTabState& state) {
  _live[tab] = &state;
  return engine::Subscription([this, tab, s = &state] {
    // Only the registration still in force goes.
    if (auto it = _live.find(tab); it != _live.end() && it->second == s) _live.erase(it);
  });
}

RefreshableTabState* LiveTabStates::live(NavTabKey tab) const {
  const auto it = _live.find(tab);
  return it == _live.end() ? nullptr : it->second;
}

LiveTabStates& LiveTabStates::app() {
  static LiveTabStates states;
  return states;
}

}  // namespace vokra
