#pragma once
// The two stored lists behind the bottom bar: keys of the tabs moved off it and keys of the
// shortcuts put on it, each with the observable value the bar and the Me card follow.

#include <string>
#include <vector>

#include "app/services/prefs.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class NavBarPrefs {
 public:
  virtual ~NavBarPrefs() = default;
  virtual std::vector<std::string> hiddenKeys() const = 0;
  virtual std::vector<std::string> shortcutKeys() const = 0;
  virtual Task<bool> setHiddenKeys(std::vector<std::string> keys) = 0;
  virtual Task<bool> setShortcutKeys(std::vector<std::string> keys) = 0;
  virtual engine::Observable<StringListRef>& hiddenKeysNotifier() = 0;
  virtual engine::Observable<StringListRef>& shortcutKeysNotifier() = 0;

  // The app's lists, in the preference store.
  static NavBarPrefs& app();
};

}  // namespace vokra
