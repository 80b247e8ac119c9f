#pragma once
// The frame every batch-job console shares: the gradient title bar with its back arrow, the top panel
// (the console fills it around the main button and the status box), and the list that fills the rest.
// The page opens its state's polling when built and closes it when it goes. It follows the state in
// place: a status answer changes the texts whose values changed, and the list is rebuilt only when its
// entries (or the theme) changed, so inputs keep their text and focus.

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/label.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/state/admin/job_console/job_console_state.h"
#include "app/theme/app_theme.h"
#include "app/widget/before_next_frame.h"

namespace vokra {

// A small determinate ring, filled clockwise from twelve o'clock.
class JobProgressRing : public Gtk::DrawingArea {
 public:
  explicit JobProgressRing(int size = 28);
  void setFraction(double fraction);
  double fraction() const { return _fraction; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  double _fraction = 0;
};

class JobConsolePage : public Gtk::Box {
 public:
  ~JobConsolePage() override;
  JobConsoleState& state() { return *_state; }

 protected:
  struct MainButtonLook {
    const char* idleLabel;
    const char* idleIcon;
    std::optional<Color> idleColour;  // the theme's primary when absent
    const char* runningLabel = "中止任务";
    const char* runningIcon = "media-playback-stop-symbolic";
  };

  // `themedBar`: the title bar shows the theme style's gradient, else the fixed green one.
  JobConsolePage(std::shared_ptr<JobConsoleState> state, const std::string& title, const std::string& name,
                 bool themedBar, MainButtonLook mainLook);

  // Called at the end of the console's constructor: first draw, subscriptions, and the polling.
  void begin();
  // Redraws what changed; the console's part, after the frame's.
  virtual void applyConsole() = 0;
  // What the main button passes to a start (the picture review's id input).
  virtual std::string startInput() const { return {}; }

  Gtk::Box& panel() { return *_panel; }
  Gtk::Button& mainButton() { return *_main; }
  // A status box: its text column on the left and a progress ring at the end.
  Gtk::Box& statusTexts() { return *_statusTexts; }
  Gtk::Widget& statusBox() { return *_statusBox; }
  void setRing(std::optional<double> fraction);
  // Something above the list (the picture review's header).
  Gtk::Box& listHeader() { return *_listHeader; }

  // Rebuilds the list when `key` (its entries' JSON, say) differs from the last one drawn or the theme
  // changed; an empty list shows `emptyText` (or `empty`, when given) in the middle.
  void setList(const std::string& key, int count, const std::function<void(Gtk::Box& into)>& fill,
               const std::string& emptyText, const std::function<Gtk::Widget&()>& empty = {});

  // Sets a label's text and style only when they changed.
  void setLabel(Gtk::Label& label, const std::string& text);
  void restyle(Gtk::Widget& widget, const std::string& css);

  bool dark() const;
  AppThemeConfig palette() const;
  // The text colours of the look in force.
  Color textColour() const;
  Color greyColour() const;
  void run(Task<void> task);

 private:
  void apply();
  void applyMainButton();

  std::shared_ptr<JobConsoleState> _state;
  MainButtonLook _mainLook;
  Gtk::Box* _panel = nullptr;
  Gtk::Button* _main = nullptr;
  Gtk::Box* _statusBox = nullptr;
  Gtk::Box* _statusTexts = nullptr;
  JobProgressRing* _ring = nullptr;
  Gtk::Box* _listHeader = nullptr;
  Gtk::Box* _list = nullptr;
  std::optional<std::string> _listDrawn;
  std::optional<bool> _mainDrawn;
  std::string _themeDrawn;
  std::map<Gtk::Widget*, std::string> _styles;
  CoalescedRun _pending{[this] { apply(); }};
  engine::Subscription _stateSub, _themeSub;
};

// Console pieces the four share.
namespace job_console_ui {
// A rounded tag: filled (white text) or outlined in `colour`.
Gtk::Widget& tag(const std::string& text, Color colour, bool filled, const std::string& name = {});
// A label that wraps within its box.
Gtk::Label& wrapping(const std::string& text, const std::string& css, const std::string& name = {});
}  // namespace job_console_ui

}  // namespace vokra
