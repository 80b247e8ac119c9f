/*
 * Builds the farm screen and joins its widgets to the PlantGrowthSceneState that the scene owns.
 * Typed text, the button, gestures and the view's size go to the state; its notifications come
 * back through update(), which refreshes the labels, error and field and asks for a redraw.
 * Painting then pulls its inputs from the state. Since the view's callbacks reach into the state,
 * detachView() has to cut them before either is gone. FarmPage only puts the frame round the
 * scene, and registerFarmPage() supplies the route's builder.
 */
#include "app/page/farm/farm_page.h"

#include "app/db/tables/users.h"
#include "app/util/logger.h"
#include "app/util/scheduler.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/focus_mark.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/pan_zoom_view.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

constexpr const char* kFarmTitle = "我的小天地";
// The label and the hint: small white text on a translucent dark rounded box.
constexpr const char* kFarmBadgeCss =
    "color: #FFFFFF; background-color: rgba(0, 0, 0, 0.45); border-radius: 10px; padding: 6px 10px; "
    "font-size: 12px;";

// The label is managed, so the reference stays good only as long as the container it is added to
// keeps it.
Gtk::Label& farmBadge(const std::string& name) {
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_name(name);
  setWidgetCss(*label, kFarmBadgeCss);
  return *label;
}

}  // namespace

PlantGrowthScene::PlantGrowthScene(Scheduler& scheduler, Logger& logger, std::optional<std::string> userId,
                                   DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      _holder(holder),
      _state(std::make_unique<PlantGrowthSceneState>(scheduler, logger, std::move(userId))) {
  set_name("e2e_farm_scene_root");
  const bool dark = holder.isDarkMode();
  const std::string text = dark ? "#FFFFFF" : "#1F2933";
  const std::string muted = dark ? "rgba(255,255,255,0.7)" : "#5F6B7A";

  // The stop-day row: the field with its label, supporting text and error, then "应用".
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_margin_start(16);
  row->set_margin_end(16);
  row->set_margin_top(12);
  row->set_margin_bottom(8);
  auto* fieldColumn = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* caption = Gtk::make_managed<Gtk::Label>("停止天数");
  caption->set_halign(Gtk::ALIGN_START);
  setWidgetCss(*caption, "color: " + text + "; font-size: 12px;");
  _field = Gtk::make_managed<Gtk::Entry>();
  _field->set_name("e2e_farm_stop_day");
  _field->set_placeholder_text("0 - 3650");
  // Only a hint for on-screen keyboards and input methods: letters can still be typed or pasted,
  // so the state may be handed text that is no number.
  _field->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
  // Filled before the changed handler is connected, so the starting text is not reported to the
  // state as an edit.
  _field->set_text(_state->dayText());
  _field->signal_changed().connect([this] { _state->dayTextEdited(_field->get_text()); });
  // The outlined field's outline takes the accent while the field holds the focus.
  followFocus(*_field, [field = _field](bool focused) {
    setWidgetCss(*field, focused ? "border-color: #18BA7C; box-shadow: inset 0 0 0 1px #18BA7C;" : "");
  });
  // The error takes the supporting text's place, so the row keeps its height.
  _support = Gtk::make_managed<Gtk::Label>("输入播放到第几天停止，填 0 表示不自动停止");
  _support->set_name("e2e_farm_stop_day_support");
  _support->set_halign(Gtk::ALIGN_START);
  _support->set_line_wrap(true);
  _support->set_xalign(0);
  // Kept out of show_all(), which would otherwise show this text and the error together; update()
  // shows one and hides the other.
  _support->set_no_show_all(true);
  _support->show();
  setWidgetCss(*_support, "color: " + muted + "; font-size: 11px;");
  _error = Gtk::make_managed<Gtk::Label>();
  _error->set_name("e2e_farm_stop_day_error");
  _error->set_halign(Gtk::ALIGN_START);
  setWidgetCss(*_error, "color: #D32F2F; font-size: 11px;");
  _error->set_no_show_all(true);
  fieldColumn->pack_start(*caption, false, false);
  fieldColumn->pack_start(*_field, false, false);
  fieldColumn->pack_start(*_support, false, false);
  fieldColumn->pack_start(*_error, false, false);
  auto* apply = Gtk::make_managed<Gtk::Button>("应用");
  apply->set_name("e2e_farm_apply");
  apply->set_valign(Gtk::ALIGN_START);
  apply->set_margin_top(16);
  setWidgetCss(*apply,
               "color: #FFFFFF; background-image: none; background-color: #18BA7C; border-radius: 18px; "
               "padding: 6px 18px; border: none;");
  // Typing only hands the text over through dayTextEdited(); applying it waits for this click.
  apply->signal_clicked().connect([this] { _state->applyStopDay(); });
  row->pack_start(*fieldColumn, true, true);
  row->pack_start(*apply, false, false);
  pack_start(*row, false, false);

  // The scene area: the view, the label at the top left and the planting hint at the bottom.
  auto* area = Gtk::make_managed<Gtk::Overlay>();
  area->set_name("e2e_farm_scene");
  _view = Gtk::make_managed<PanZoomView>(_state->viewController(), [this] { return _state->viewerLimits(); });
  _view->set_name("e2e_farm_view");
  _view->set_hexpand(true);
  _view->set_vexpand(true);
  _view->paint = [this](const Cairo::RefPtr<Cairo::Context>& cr, const ViewMatrix& m, double w, double h) {
    // The inputs are renewed at every paint, before paint() builds its display list from them, so
    // a redraw is enough to bring in a new theme or new growth.
    _painter.setInputs(_state->painterInputs(_holder.isDarkMode()));
    _painter.paint(cr, m, w, h, _state->canvasWidth(), _state->canvasHeight());
  };
  _view->onInteractionStart = [this] { _state->interactionStarted(); };
  _view->onInteractionEnd = [this] { _state->interactionEnded(); };
  _view->onTap = [this] { _state->tapped(); };
  _view->onDoubleTap = [this] { _state->doubleTapped(); };
  _layoutWatch = _view->signal_size_allocate().connect(
      [this](Gtk::Allocation& a) { _state->layout(a.get_width(), a.get_height()); });
  area->add(*_view);
  _label = &farmBadge("e2e_farm_label");
  _label->set_halign(Gtk::ALIGN_START);
  _label->set_valign(Gtk::ALIGN_START);
  _label->set_margin_start(18);
  _label->set_margin_top(18);
  area->add_overlay(*_label);
  // Lets pointer events through to the view beneath, so a press on the badge still pans or taps
  // the scene. The hint needs the same, as it invites a tap just where it lies.
  area->set_overlay_pass_through(*_label, true);
  _hint = &farmBadge("e2e_farm_hint");
  _hint->set_text("轻点种子播种");
  _hint->set_halign(Gtk::ALIGN_CENTER);
  _hint->set_valign(Gtk::ALIGN_END);
  _hint->set_margin_bottom(18);
  _hint->set_no_show_all(true);
  area->add_overlay(*_hint);
  area->set_overlay_pass_through(*_hint, true);
  pack_start(*area, true, true);

  _stateSub = _state->listen([this] { update(); });
  _themeSub = holder.listen([this] { _view->queue_draw(); });
  // A handler of the scene's own destroy runs before the toolkit destroys the children.
  g_signal_connect(gobj(), "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<PlantGrowthScene*>(self)->detachView();
                   }),
                   this);
  // Shown first, then updated: update() settles which of the hint, error and supporting text are
  // visible, and needs all the widgets made above.
  show_all();
  update();
}

// When the object is deleted, _state goes with the members, before the Gtk::Box base lets go of
// the children, so the callbacks must be cut here in the body.
PlantGrowthScene::~PlantGrowthScene() { detachView(); }

// Destroying the scene destroys its children before this object goes, and deleting it goes the other
// way round: whichever comes first, nothing of the view may reach the state any more.
void PlantGrowthScene::detachView() {
  // The subscriptions go first, so that no notification can run update() on widgets about to be
  // destroyed.
  _stateSub.reset();
  _themeSub.reset();
  _layoutWatch.disconnect();
  // Both the destroy handler and the destructor come here; the second call finds the view already
  // null and stops.
  if (!_view) return;
  _view->paint = nullptr;
  _view->onInteractionStart = _view->onInteractionEnd = _view->onTap = _view->onDoubleTap = nullptr;
  _view = nullptr;
}

void PlantGrowthScene::update() {
  const std::string label = _state->label();
  // Texts are compared before being set, so a notification that changes nothing visible does not
  // make the label lay itself out again.
  if (_label->get_text() != label) _label->set_text(label);
  _hint->set_visible(!_state->isGrowing());
  const auto& error = _state->stopDayError();
  if (error && _error->get_text() != *error) _error->set_text(*error);
  _error->set_visible(error.has_value());
  _support->set_visible(!error.has_value());
  // Setting the text fires the changed handler, which passes it back to the state; the comparison
  // ends that circle. It also leaves the cursor alone while typing: with "30" in both field and
  // state nothing is touched, but if the state holds "3" the field is rewritten and the cursor
  // goes to the end.
  if (_field->get_text() != _state->dayText()) {
    _field->set_text(_state->dayText());
    _field->set_position(-1);
  }
  if (_view) _view->queue_draw();
}

FarmPage::FarmPage(Scheduler& scheduler, Logger& logger, std::optional<std::string> userId, DarkMode& holder)
    : FarmPage(Gtk::make_managed<PlantGrowthScene>(scheduler, logger, std::move(userId), holder), holder) {}

// The scene comes in as an argument because the base class needs it as its body before _scene is
// initialised; both then hold the same widget.
FarmPage::FarmPage(PlantGrowthScene* scene, DarkMode& holder)
    : AppScaffold(AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>(kFarmTitle, std::vector<Gtk::Widget*>{},
                                                                          nullptr, nullptr, holder),
                                   .body = scene},
                  holder),
      _scene(scene) {
  set_name("e2e_farm_page");
  // Widgets marked with set_no_show_all() are passed over, so what update() has hidden stays
  // hidden.
  show_all();
}

void registerFarmPage(std::function<std::shared_ptr<User>()> currentUser) {
  ScreenRegistry::registerScreen("/farm", [currentUser](const RoutePage&) -> Gtk::Widget* {
    // Asked when the screen is built, not at registration, so a login in between counts. Only the
    // id is copied into the page; with no user it gets nullopt.
    auto user = currentUser();
    return Gtk::make_managed<FarmPage>(Scheduler::mainLoop(), appLogger(),
                                       user ? std::optional<std::string>(user->id) : std::nullopt);
  });
}

}  // namespace vokra
