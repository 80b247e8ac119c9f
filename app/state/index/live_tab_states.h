#pragma once
// The pages of the home tabs that can go stale (the word-list hub, the Me page) register their live
// state here while it exists and mark it dirty on the events they follow; the home shell refreshes a
// dirty one when its tab is shown again.

#include <map>

#include "app/model/nav_tab_config.h"
#include "engine/observable.h"

namespace vokra {

class RefreshableTabState {
 public:
  virtual ~RefreshableTabState() = default;
  virtual bool isDirty() const = 0;
  // Reloads the page and clears its dirty flag.
  virtual void refreshData() = 0;
};

class LiveTabStates {
 public:
  // `state` is the tab's live state until the subscription ends; a later registration replaces it.
  engine::Subscription registerLive(NavTabKey tab, RefreshableTabState& state);
  RefreshableTabState* live(NavTabKey tab) const;

  // The app's registry.
  static LiveTabStates& app();

 private:
  std::map<NavTabKey::Value, RefreshableTabState*> _live;
};

}  // namespace vokra
