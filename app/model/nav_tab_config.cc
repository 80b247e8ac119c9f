/*
 * Holds the fixed data of the bottom bar's tabs and shortcuts and works out what the bar shows.
 * The guest rule is applied first, by getCustomizable() for tabs and getSelectable() for
 * shortcuts, and the learner's key lists are then matched against what remains.
 * NavBarItem::ordered() finally merges the visible tabs and enabled shortcuts into one sequence.
 * Results follow the order of the built-in lists, not that of the stored keys.
 */
#include "app/model/nav_tab_config.h"

#include <algorithm>

namespace vokra {

namespace {

struct TabRow {
  const char* name;
  const char* key;
  const char* label;
  const char* iconAsset;
  bool hideable;
  const char* route;
  const char* description;
};

// Indexed by the enum's value, so rows must stay in enum order. The second column is the key
// matched against the hidden list and can differ from the name: wordLists is stored as
// "word_lists". A row missing at the end would still compile but leave null pointers for the
// accessors.
constexpr TabRow kTabs[NavTabKey::kCount] = {
    {"study", "study", "学习", "assets/images/nav/graduation-cap.svg", false, "/index", "每日背词核心主页"},
    {"wordLists", "word_lists", "词表", "assets/images/nav/library-big.svg", true, "/word_lists", "词书进度与选书桌"},
    {"search", "search", "查词", "assets/images/nav/search.svg", true, "/search", "快速查词与权威词典"},
    {"game", "game", "比赛", "assets/images/nav/gamepad-2.svg", true, "/game", "排位对战与消除竞技"},
    {"me", "me", "我", "assets/images/nav/circle-user.svg", false, "/index", "个人中心与功能收纳"},
};

struct ShortcutRow {
  const char* name;
  const char* key;
  const char* label;
  const char* iconAsset;
  const char* description;
};

// Also indexed by enum value. A new shortcut needs its enum member, a row here and an entry in
// getSelectable() to be offered.
constexpr ShortcutRow kShortcuts[] = {
    {"walkman", "walkman", "随身听", "assets/images/nav/headphones.svg", "不用看屏幕，随时接着听"},
};

const TabRow& row(NavTabKey t) { return kTabs[static_cast<int>(static_cast<NavTabKey::Value>(t))]; }
const ShortcutRow& row(NavBarShortcut s) { return kShortcuts[static_cast<int>(static_cast<NavBarShortcut::Value>(s))]; }

bool contains(const std::vector<std::string>& keys, std::string_view key) {
  return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

std::string_view NavTabKey::key() const { return row(*this).key; }
std::string_view NavTabKey::label() const { return row(*this).label; }
std::string_view NavTabKey::iconAsset() const { return row(*this).iconAsset; }
bool NavTabKey::hideable() const { return row(*this).hideable; }
std::string_view NavTabKey::route() const { return row(*this).route; }
std::string_view NavTabKey::description() const { return row(*this).description; }
std::string NavTabKey::toString() const { return std::string("NavTabKey.") + row(*this).name; }

const std::vector<NavTabKey>& NavTabKey::values() {
  static const std::vector<NavTabKey> all{study, wordLists, search, game, me};
  return all;
}

std::vector<NavTabKey> NavTabKey::getCustomizable(bool isGuest) {
  std::vector<NavTabKey> out;
  // Visible and stashed tabs both start from this list, so for a guest the game tab appears in
  // neither, whatever the hidden keys say.
  for (NavTabKey t : values())
    if (!(isGuest && t == game)) out.push_back(t);
  return out;
}

std::vector<NavTabKey> NavTabKey::getVisibleTabs(const std::vector<std::string>& hiddenKeys, bool isGuest) {
  std::vector<NavTabKey> out;
  // The condition is the exact opposite of the one in getStashedTabs(), so each customizable tab
  // lands in exactly one of the two lists. With hidden keys "game" and "study", a signed-in
  // learner sees study, wordLists, search and me, and only game is stashed.
  for (NavTabKey t : getCustomizable(isGuest))
    if (!(t.hideable() && contains(hiddenKeys, t.key()))) out.push_back(t);
  return out;  // study and me cannot be hidden, so they are always there
}

std::vector<NavTabKey> NavTabKey::getStashedTabs(const std::vector<std::string>& hiddenKeys, bool isGuest) {
  std::vector<NavTabKey> out;
  for (NavTabKey t : getCustomizable(isGuest))
    if (t.hideable() && contains(hiddenKeys, t.key())) out.push_back(t);
  return out;
}

std::string_view NavBarShortcut::key() const { return row(*this).key; }
std::string_view NavBarShortcut::label() const { return row(*this).label; }
std::string_view NavBarShortcut::iconAsset() const { return row(*this).iconAsset; }
std::string_view NavBarShortcut::description() const { return row(*this).description; }
std::string NavBarShortcut::toString() const { return std::string("NavBarShortcut.") + row(*this).name; }

std::vector<NavBarShortcut> NavBarShortcut::getSelectable(bool isGuest) {
  if (isGuest) return {};
  return {walkman};
}

std::vector<NavBarShortcut> NavBarShortcut::getEnabled(const std::vector<std::string>& shortcutKeys, bool isGuest) {
  std::vector<NavBarShortcut> out;
  // Looping over the selectable shortcuts rather than the stored keys drops unknown keys and shows
  // a shortcut once even if its key is stored twice.
  for (NavBarShortcut s : getSelectable(isGuest))
    if (contains(shortcutKeys, s.key())) out.push_back(s);
  return out;
}

std::optional<NavTabKey> NavBarItem::tab() const {
  // get_if gives null when the item holds the other alternative, so no exception arises from
  // asking a shortcut for its tab.
  if (auto* t = std::get_if<NavTabKey>(&_item)) return *t;
  return std::nullopt;
}

std::optional<NavBarShortcut> NavBarItem::shortcut() const {
  if (auto* s = std::get_if<NavBarShortcut>(&_item)) return *s;
  return std::nullopt;
}

std::string_view NavBarItem::key() const {
  // One generic lambda serves both alternatives, which therefore need accessors of the same name
  // and return type. The held value is copied, but the returned view points at the constant tables
  // and outlives both the copy and the item.
  return std::visit([](auto v) { return v.key(); }, _item);
}
std::string_view NavBarItem::label() const {
  return std::visit([](auto v) { return v.label(); }, _item);
}
std::string_view NavBarItem::iconAsset() const {
  return std::visit([](auto v) { return v.iconAsset(); }, _item);
}
std::string_view NavBarItem::description() const {
  return std::visit([](auto v) { return v.description(); }, _item);
}

std::vector<NavBarItem> NavBarItem::ordered(const std::vector<NavBarShortcut>& shortcuts,
                                            const std::vector<NavTabKey>& tabs) {
  std::vector<NavBarItem> out;
  for (NavTabKey t : tabs) {
    // Shortcuts are emitted on reaching me, before me itself is added. Tabs study, search, me with
    // walkman give study, search, walkman, me.
    if (t == NavTabKey::me)
      for (NavBarShortcut s : shortcuts) out.emplace_back(s);
    out.emplace_back(t);
  }
  return out;
}

}  // namespace vokra
