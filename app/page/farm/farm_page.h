#pragma once
// The farm screen ("/farm", "我的小天地"): the page frame around a `PlantGrowthScene`, which holds the
// scene's state for as long as it is shown. The scene is the stop-day row over the scene area: the
// pan-and-zoom view of the painted canvas, the growth label at its top left and, until a tap plants the
// seed, the hint "轻点种子播种" at its bottom.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/page/farm/tree_growth_painter.h"
#include "app/state/farm/plant_growth_scene_state.h"
#include "app/widget/frame/app_scaffold.h"
#include "engine/observable.h"

namespace vokra {

struct User;

class Logger;
class PanZoomView;
class Scheduler;

class PlantGrowthScene : public Gtk::Box {
 public:
  PlantGrowthScene(Scheduler& scheduler, Logger& logger, std::optional<std::string> userId,
                   DarkMode& holder = DarkMode::instance());
  ~PlantGrowthScene() override;

  PlantGrowthSceneState& state() { return *_state; }
  PanZoomView& view() { return *_view; }

 private:
  void update();
  void detachView();

  DarkMode& _holder;
  std::unique_ptr<PlantGrowthSceneState> _state;
  Gtk::Entry* _field = nullptr;
  Gtk::Label* _support = nullptr;
  Gtk::Label* _error = nullptr;
  Gtk::Label* _label = nullptr;
  Gtk::Label* _hint = nullptr;
  PanZoomView* _view = nullptr;
  // Keeps the display list's storage from one paint to the next.
  TreeGrowthPainter _painter;
  engine::Subscription _stateSub;
  engine::Subscription _themeSub;
  sigc::connection _layoutWatch;
};

class FarmPage : public AppScaffold {
 public:
  FarmPage(Scheduler& scheduler, Logger& logger, std::optional<std::string> userId,
           DarkMode& holder = DarkMode::instance());

  PlantGrowthScene& scene() { return *_scene; }

 private:
  FarmPage(PlantGrowthScene* scene, DarkMode& holder);
  PlantGrowthScene* _scene;
};

// Registers the screen of "/farm" (which the Me page's tile and the finish screen push).
// `currentUser` names whose farm the screen shows (null: nobody logged in).
void registerFarmPage(std::function<std::shared_ptr<User>()> currentUser);

}  // namespace vokra
