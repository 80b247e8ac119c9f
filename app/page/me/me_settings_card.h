#pragma once
// "设置与工具": a header that opens and closes the card (with the unread pill and the reminder while it
// is closed) and, open, the menu of settings and tools. Trailing texts update in place.

#include <gtkmm.h>

#include <map>
#include <memory>

#include "app/page/me/me_page_env.h"
#include "app/state/me/me_page_state.h"
#include "app/state/me/me_page_texts.h"
#include "app/theme/app_theme.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class FrostedGlassCard;

struct MeMenuTileParts {
  bool isDestructive = false;
  bool showDivider = true;
  Gtk::Widget* trailing = nullptr;
  std::optional<std::string> trailingText;
  std::optional<Color> trailingTextColor;
  Gtk::Label** titleOut = nullptr;     // receives the title label
  Gtk::Label** trailingOut = nullptr;  // receives the trailing text's label
};

class MeSettingsCard : public Gtk::Box {
 public:
  static constexpr int kArrowMs = 220;
  static constexpr int kExpandMs = 250;
  static constexpr Color kPillColor{0xFFFA6E59};
  static constexpr Color kDestructiveColor{0xFFEF4444};

  MeSettingsCard(MePageState& state, MePageEnv env);
  ~MeSettingsCard() override;

  // Reads the trailing values again (a dialog closed, a page came back).
  void refresh();
  // The arrow's turn, 0 closed to 1 open.
  double arrowTurn() const { return _turn; }

 private:
  void update();
  void rebuildMenu(bool isAdmin);
  void toggle();
  void animateArrow(double target);
  void onTap(MeMenuTile tile);
  Task<void> runTile(MeMenuTile tile, engine::Lifetime::Token alive);
  Task<void> openSupport(engine::Lifetime::Token alive);
  bool isGuest() const;

  // A menu row: the icon, the title and the trailing part, with a bottom line when asked.
  Gtk::Widget& _buildMenuTile(const char* icon, Color iconColor, std::function<void()> onTap, const std::string& title,
                              const std::string& key, MeMenuTileParts parts);
  Gtk::Label& pill(const std::string& name);

  MePageState& _state;
  MePageEnv _env;
  AppThemeConfig _palette;
  bool _darkStyle = false;
  FrostedGlassCard* _card = nullptr;
  Gtk::Label* _headerPill = nullptr;
  Gtk::Box* _headerReminder = nullptr;
  Gtk::Label* _headerReminderText = nullptr;
  Gtk::Label* _toggleText = nullptr;
  Gtk::DrawingArea* _arrow = nullptr;
  Gtk::Revealer* _revealer = nullptr;
  Gtk::Box* _menu = nullptr;
  std::optional<bool> _menuForAdmin;
  std::map<MeMenuTile, Gtk::Label*> _trailing;  // the trailing texts that change
  std::map<MeMenuTile, Gtk::Label*> _titles;
  Gtk::Label* _supportPill = nullptr;
  Gtk::Image* _supportChevron = nullptr;
  Gtk::Switch* _fullScreen = nullptr;
  bool _settingSwitch = false;
  double _turn = 0, _turnFrom = 0, _turnTo = 0;
  gint64 _turnStart = 0;
  guint _tick = 0;
  std::vector<engine::Subscription> _subs;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
