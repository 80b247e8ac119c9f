/*
 * Turns the two stored key lists into what the bar, the stash menu and the customisation sheet
 * show, and writes switch changes back. The free functions compute from the lists they are given
 * or read, while NavBarCustomizationState works on its own copies. A toggle there edits a copy,
 * signals the listeners and then waits for the store.
 */
#include "app/state/nav/nav_customization.h"

#include <algorithm>

namespace vokra {

namespace {

// The list with `key` added unless present (on == false) or its first occurrence removed.
std::vector<std::string> toggled(std::vector<std::string> keys, std::string_view key, bool present) {
  auto it = std::find(keys.begin(), keys.end(), key);
  if (present && it == keys.end()) keys.emplace_back(key);
  if (!present && it != keys.end()) keys.erase(it);
  return keys;
}

bool contains(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

std::vector<NavBarItem> bottomBarItems(const std::vector<std::string>& hiddenKeys,
                                       const std::vector<std::string>& shortcutKeys, bool isGuest) {
  return NavBarItem::ordered(NavBarShortcut::getEnabled(shortcutKeys, isGuest),
                             NavTabKey::getVisibleTabs(hiddenKeys, isGuest));
}

StashedMenuContent stashedMenuContent(const NavBarPrefs& prefs, bool isGuest) {
  // The test uses the enabled shortcuts for this user, not the raw keys, so a stored walkman key
  // that getEnabled leaves out still puts the walkman in the menu.
  const auto enabled = NavBarShortcut::getEnabled(prefs.shortcutKeys(), isGuest);
  const bool walkmanOnBar = std::find(enabled.begin(), enabled.end(), NavBarShortcut::walkman) != enabled.end();
  return {!walkmanOnBar, NavTabKey::getStashedTabs(prefs.hiddenKeys(), isGuest)};
}

std::string stashedCountText(size_t count) { return "(" + std::to_string(count) + "项已移出底栏)"; }

std::string lockedTabMessage(NavTabKey tab) {
  return "「" + std::string(tab.label()) + "」为核心功能，固定在底栏常驻";
}

// The store is kept by reference for later writes and must outlive this object.
NavBarCustomizationState::NavBarCustomizationState(NavBarPrefs& prefs, bool isGuest)
    : _prefs(prefs), _isGuest(isGuest), _hiddenKeys(prefs.hiddenKeys()), _shortcutKeys(prefs.shortcutKeys()) {}

std::vector<NavSwitchRow> NavBarCustomizationState::rows() const {
  std::vector<NavSwitchRow> out;
  for (const NavBarItem& item :
       NavBarItem::ordered(NavBarShortcut::getSelectable(_isGuest), NavTabKey::getCustomizable(_isGuest))) {
    // The two lists have opposite senses: a tab's key in the hidden list gives a switch that is
    // off, a shortcut's key in its list one that is on.
    if (auto tab = item.tab())
      out.push_back({item, !contains(_hiddenKeys, tab->key()), !tab->hideable()});
    else
      out.push_back({item, contains(_shortcutKeys, item.key()), false});
  }
  return out;
}

Task<void> NavBarCustomizationState::toggleTab(NavTabKey tab, bool on) {
  if (!tab.hideable()) co_return;
  // The sense is inverted because this list names hidden tabs: with {a, b} stored, switching a on
  // leaves {b}, and switching a off changes nothing.
  auto copy = toggled(_hiddenKeys, tab.key(), !on);
  _hiddenKeys = copy;
  _changed.emit();
  co_await _prefs.setHiddenKeys(std::move(copy));  // a failed write keeps the new value on screen
  // Desktops give no haptic feedback; the light impact of touch devices has nothing to do here.
}

Task<void> NavBarCustomizationState::toggleShortcut(NavBarShortcut shortcut, bool on) {
  auto copy = toggled(_shortcutKeys, shortcut.key(), on);
  // Even when the list comes out unchanged, listeners are told and the list is written.
  _shortcutKeys = copy;
  _changed.emit();
  co_await _prefs.setShortcutKeys(std::move(copy));
}

}  // namespace vokra
