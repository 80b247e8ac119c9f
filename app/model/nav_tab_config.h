#pragma once
// The tabs of the home shell's bottom bar and the shortcuts that can be put on it, and what the bar
// shows for a learner's choices. The choices are two lists of keys: the tabs moved off the bar and
// the shortcuts put on it; unknown keys and keys of tabs that cannot be hidden count for nothing.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vokra {

class NavTabKey {
 public:
  enum Value : unsigned char { study, wordLists, search, game, me };  // bar order
  static constexpr int kCount = 5;

  constexpr NavTabKey(Value v = study) : _value(v) {}
  constexpr operator Value() const { return _value; }

  std::string_view key() const;  // as stored among the hidden keys
  std::string_view label() const;
  std::string_view iconAsset() const;
  bool hideable() const;  // study and me stay on the bar
  std::string_view route() const;  // opens the tab's page on its own when it is off the bar
  std::string_view description() const;
  std::string toString() const;  // "NavTabKey.<name>"

  static const std::vector<NavTabKey>& values();
  // All tabs in order; the guest gets no game tab.
  static std::vector<NavTabKey> getCustomizable(bool isGuest);
  // The customizable tabs without the hidden hideable ones, study always first and me always last.
  static std::vector<NavTabKey> getVisibleTabs(const std::vector<std::string>& hiddenKeys, bool isGuest);
  // The customizable hideable tabs whose key is hidden, in bar order.
  static std::vector<NavTabKey> getStashedTabs(const std::vector<std::string>& hiddenKeys, bool isGuest);

 private:
  Value _value;
};

class NavBarShortcut {
 public:
  enum Value : unsigned char { walkman };
  constexpr NavBarShortcut(Value v = walkman) : _value(v) {}
  constexpr operator Value() const { return _value; }

  std::string_view key() const;  // as stored among the shortcut keys
  std::string_view label() const;
  std::string_view iconAsset() const;
  std::string_view description() const;
  std::string toString() const;  // "NavBarShortcut.<name>"

  // [walkman]; none for the guest.
  static std::vector<NavBarShortcut> getSelectable(bool isGuest);
  static std::vector<NavBarShortcut> getEnabled(const std::vector<std::string>& shortcutKeys, bool isGuest);

 private:
  Value _value;
};

// One place on the bar: a tab or a shortcut.
class NavBarItem {
 public:
  NavBarItem(NavTabKey tab) : _item(tab) {}
  NavBarItem(NavBarShortcut shortcut) : _item(shortcut) {}

  bool isTab() const { return std::holds_alternative<NavTabKey>(_item); }
  std::optional<NavTabKey> tab() const;
  std::optional<NavBarShortcut> shortcut() const;
  std::string_view key() const;
  std::string_view label() const;
  std::string_view iconAsset() const;
  std::string_view description() const;

  // The tabs in order with the shortcuts, in order, just before me; without me no shortcut shows.
  static std::vector<NavBarItem> ordered(const std::vector<NavBarShortcut>& shortcuts,
                                         const std::vector<NavTabKey>& tabs);

  bool operator==(const NavBarItem&) const = default;

 private:
  std::variant<NavTabKey, NavBarShortcut> _item;
};

}  // namespace vokra
