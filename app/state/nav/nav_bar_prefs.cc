/*
 * Connects the NavBarPrefs interface to the preference store: the implementation here holds no
 * data and passes every read, write and notifier request on to static functions of Prefs. Its
 * callers all share one instance through app().
 */
#include "app/state/nav/nav_bar_prefs.h"

namespace vokra {

namespace {

class PrefsNavBarPrefs : public NavBarPrefs {
 public:
  std::vector<std::string> hiddenKeys() const override { return Prefs::hiddenBottomNavKeys(); }
  std::vector<std::string> shortcutKeys() const override { return Prefs::bottomNavShortcutKeys(); }
  Task<bool> setHiddenKeys(std::vector<std::string> keys) override {
    return Prefs::setHiddenBottomNavKeys(std::move(keys));
  }
  Task<bool> setShortcutKeys(std::vector<std::string> keys) override {
    return Prefs::setBottomNavShortcutKeys(std::move(keys));
  }
  engine::Observable<StringListRef>& hiddenKeysNotifier() override { return Prefs::hiddenBottomNavKeysNotifier(); }
  engine::Observable<StringListRef>& shortcutKeysNotifier() override {
    return Prefs::bottomNavShortcutKeysNotifier();
  }
};

}  // namespace

NavBarPrefs& NavBarPrefs::app() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static PrefsNavBarPrefs prefs;
  return prefs;
}

}  // namespace vokra
