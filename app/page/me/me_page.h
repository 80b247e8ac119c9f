#pragma once
// The Me tab: a spinner until the study figures and the day statuses are there, then one scrolling
// column over the theme's background: the profile card, the study achievements, the stashed tabs and
// the settings and tools. Each card updates in place when the state changes.

#include <gtkmm.h>

#include <memory>

#include "app/model/font_scale.h"
#include "app/page/me/me_page_env.h"
#include "app/state/me/me_page_state.h"
#include "app/theme/app_theme.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class MeDakaStrip;
class MeSettingsCard;
class BadgeView;

struct MePageOptions {
  int bottomInset = 0;  // the bottom bar the page extends under
  MePageEnv env;
};

class MePage : public Gtk::Box {
 public:
  using Options = MePageOptions;

  // Loads once after the page's first frame; the state is disposed with the page.
  explicit MePage(std::shared_ptr<MePageState> state, Options options = {});
  ~MePage() override;

  MePageState& state() { return *_state; }
  MeDakaStrip* dakaStrip() const { return _strip; }
  MeSettingsCard* settingsCard() const { return _settings; }

  static Color dakaStatus2Color(const std::string& status, const AppThemeConfig& palette, bool darkStyle);

 private:
  void buildContent();
  // Builds the cards again for the look in force, when it differs from the one they were built for.
  void measureContent();
  void followLook();
  Gtk::Widget& buildProfileCard();
  Gtk::Widget& buildAchievementsCard();
  Gtk::Box& _buildStatBox(const std::string& label, Gtk::Label*& value, const std::string& name);
  Gtk::Widget& _buildLegendItem(Gtk::Label*& caption, const std::string& status, const std::string& name);
  void update();
  void updateProfile();
  void renderLast30DaysDakaStatus();
  void openLevelPath();
  void openBadgeWall();

  std::shared_ptr<MePageState> _state;
  Options _options;
  AppThemeConfig _palette;
  bool _darkStyle = false;
  AppFontScale _fontScale = AppFontScale::medium;  // the text size the cards were built for
  Gtk::Stack _stack;
  Gtk::Spinner _spinner;
  Gtk::Widget* _content = nullptr;
  Gtk::Widget* _avatar = nullptr;
  Gtk::Box* _avatarSlot = nullptr;
  std::string _avatarUrl;
  Gtk::Label* _name = nullptr;
  Gtk::Box* _badges = nullptr;
  std::string _badgeCodes;
  Gtk::Label* _level = nullptr;
  Gtk::Label* _quote = nullptr;
  int _quoteLevel = -1;
  Gtk::Label* _badgeWallSubtitle = nullptr;
  Gtk::Label* _dakaDays = nullptr;
  Gtk::Label* _mastered = nullptr;
  Gtk::Label* _rank = nullptr;
  Gtk::Label* _focus = nullptr;
  MeDakaStrip* _strip = nullptr;
  Gtk::Label* _legendDakaed = nullptr;
  Gtk::Label* _legendStudied = nullptr;
  Gtk::Label* _legendOther = nullptr;
  MeSettingsCard* _settings = nullptr;
  engine::Subscription _stateSub;
  engine::Subscription _holderSub;
  sigc::connection _firstFrame;
  // A look chosen while the tab is hidden is built for when it shows again.
  bool _lookPending = false;
  engine::Lifetime _lifetime;
};

// Installs the page as the home shell's Me tab.
void registerMePage();

}  // namespace vokra
