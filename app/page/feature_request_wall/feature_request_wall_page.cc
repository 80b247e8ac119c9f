/*
 * Shows the wall of feature requests: status tabs, category chips, a sort button and a column of
 * cards, with a floating button for a new request. The constructor makes the fixed frame once;
 * applyState() fills in what depends on the state, which is either a spinner or freshly built
 * cards. Clicks go to the state, directly or as a task through run(), and the state's notice
 * schedules an update instead of rebuilding on the spot. Tasks hold the state and not the page, so
 * they may finish after the page has closed.
 */
#include "app/page/feature_request_wall/feature_request_wall_page.h"

#include <gtkmm.h>

#include "app/model/enums.h"
#include "app/page/feature_request_wall/feature_request_wall_dialogs.h"
#include "app/page/me/me_page_links.h"
#include "app/router/app_router.h"
#include "app/startup/screen_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/errors.h"
#include "app/widget/admin/segmented_tabs.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/line_icon.h"
#include "app/widget/router/router_view.h"
#include "app/widget/before_next_frame.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Fixed colours, the same on a light and a dark palette; everything else on the page is coloured
// from currentPalette().
constexpr Color kWallRed{0xFFEF4444};
constexpr Color kWallOrange{0xFFF97316};
constexpr Color kWallAmber{0xFFF59E0B};
constexpr Color kWallSlate{0xFF94A3B8};
constexpr Color kWallGreen{0xFF10B981};
constexpr Color kWallWhite{0xFFFFFFFF};

// What a status badge shows. The texts are string literals, so plain pointers to them stay valid.
struct WallStatusLook {
  const char* label;
  const char* icon;
  Color colour;
};

// Starts from voting, so a text that fromString() rejects with std::invalid_argument is logged and
// then shown as voting. Other exceptions pass on to the caller.
WallStatusLook wallStatusLook(const std::string& status, const AppThemeConfig& palette) {
  FeatureRequestStatus s = FeatureRequestStatus::voting;
  try {
    s = FeatureRequestStatusExt::fromString(status);
  } catch (const std::invalid_argument&) {
    logDropped("the tabs pass only the four statuses; anything else reads as the first");
  }
  // There is no default branch: voting leaves the switch for the return below, which also gives
  // the function a value on every path. Voting takes the palette's primary colour and so follows
  // the theme, unlike the other three.
  switch (s) {
    case FeatureRequestStatus::inProgress: return {"开发中", "applications-engineering-symbolic", kWallAmber};
    case FeatureRequestStatus::rejected: return {"已拒绝", "action-unavailable-symbolic", kWallSlate};
    case FeatureRequestStatus::completed: return {"已完成", "emblem-ok-symbolic", kWallGreen};
    case FeatureRequestStatus::voting: break;
  }
  return {"投票中", "how_to_vote", palette.primary};
}

std::string wallText(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

// Pads the parts so that dates line up: month 3 becomes 03. With a four-digit year the text takes
// 10 characters and a closing zero, 11 of the 16 bytes, and snprintf() would cut a longer text
// instead of writing past the buffer.
std::string wallDate(const DateTime& t) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.year(), t.month(), t.day());
  return text;
}

// The theme draws its buttons with a background image and a shadow, which would cover or frame the
// fill, so both are switched off first. The default radius is far beyond half a button's height
// and therefore gives round ends.
std::string flatButtonCss(Color fill, Color border, const char* radius = "999px", const char* padding = "4px 12px") {
  return std::string("background-image: none; box-shadow: none; border-radius: ") + radius + "; padding: " + padding +
         "; background-color: " + cssColor(fill) + "; border: 1px solid " + cssColor(border) + ";";
}

// An icon and a label side by side, as a button face.
Gtk::Box& wallIconLabel(const char* icon, int px, Color tint, const std::string& text, const std::string& css,
                        const std::string& name = {}) {
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  face->pack_start(appIcon(icon, px, tint), Gtk::PACK_SHRINK);
  face->pack_start(cssLabel(text, css, name), Gtk::PACK_SHRINK);
  return *face;
}

// For the texts a reader may want to copy. The nickname and the date are made selectable in
// buildCard() itself, because they are built with cssLabel().
Gtk::Label& wallSelectable(const std::string& text, const std::string& css, const std::string& name) {
  auto& l = styledLabel(text, css, name);
  l.set_selectable(true);
  return l;
}

// RELIEF_NONE takes away the button's frame at rest; the CSS also removes the theme's image,
// border and shadow, so that only the face is left on the transparent bar.
Gtk::Button& wallBarButton(Gtk::Widget& face, const std::string& tooltip, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_tooltip_text(tooltip);
  b->add(face);
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; border-radius: 999px;");
  return *b;
}

}  // namespace

// The end of this constructor has a fixed order: first the widgets, then the listener, then one
// applyState(), and open() last, so that its notices find the widgets in place.
FeatureRequestWallPage::FeatureRequestWallPage(std::shared_ptr<FeatureRequestWallState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_feature_wall_page");
  const auto palette = currentPalette();

  // The transparent bar: back, the centred title, refresh; the status tabs under it.
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  bar->set_margin_start(8);
  bar->set_margin_end(8);
  bar->set_margin_top(4);
  auto* toolbar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  toolbar->set_size_request(-1, 48);
  auto* back = Gtk::make_managed<PageBackButton>(palette.textPrimary, 20);
  back->set_name("e2e_feature_wall_back");
  back->set_tooltip_text("返回");
  toolbar->pack_start(*back, Gtk::PACK_SHRINK);
  // A centre widget is centred on the whole bar and not on the gap between its neighbours, so the
  // title stays in the middle even when the two buttons differ in width.
  toolbar->set_center_widget(cssLabel("需求墙", wallText(palette.textPrimary, 18, "bold"), "e2e_feature_wall_title"));
  _refresh = &wallBarButton(tintedIcon("view-refresh-symbolic", 20, palette.textPrimary), "刷新", "e2e_feature_wall_refresh");
  _refresh->signal_clicked().connect([this] { run(_state->loadRequests()); });
  toolbar->pack_end(*_refresh, Gtk::PACK_SHRINK);
  bar->pack_start(*toolbar, Gtk::PACK_SHRINK);
  _tabs = Gtk::make_managed<SegmentedTabs>(
      "e2e_feature_wall_tab",
      std::vector<SegmentedTab>{{"投票中", ""}, {"开发中", ""}, {"已拒绝", ""}, {"已完成", ""}}, SegmentedTabs::Look::onPage,
      _state->tab());
  // The control is created with the state's current tab and connected only afterwards. From then
  // on a tap goes to the state, and applyState() selects whatever tab the state holds.
  _tabSub = _tabs->listen([this](int index) { _state->setTab(index); });
  bar->pack_start(*_tabs, Gtk::PACK_SHRINK);

  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  // The filter bar: the category chips scroll sideways; the sort chip stays at the end.
  auto* filter = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  filter->set_margin_start(16);
  filter->set_margin_end(16);
  filter->set_margin_top(10);
  filter->set_margin_bottom(4);
  auto* chipScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  chipScroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  chipScroll->set_propagate_natural_height(true);
  _chips = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  chipScroll->add(*_chips);
  filter->pack_start(*chipScroll, Gtk::PACK_EXPAND_WIDGET);
  _sort = Gtk::make_managed<Gtk::Button>();
  _sort->set_name("e2e_feature_wall_sort");
  // Switches between two modes: from hot to newest, and from newest back to hot. The button's face
  // is not touched here; applyState() draws it from the state.
  _sort->signal_clicked().connect([this] {
    _state->setSort(_state->sort() == FeatureRequestSortMode::hot ? FeatureRequestSortMode::newest
                                                                 : FeatureRequestSortMode::hot);
  });
  filter->pack_end(*_sort, Gtk::PACK_SHRINK);
  body->pack_start(*filter, Gtk::PACK_SHRINK);

  _spinner = Gtk::make_managed<Gtk::Spinner>();
  _spinner->set_name("e2e_feature_wall_loading");
  _spinner->set_size_request(32, 32);
  _spinner->set_halign(Gtk::ALIGN_CENTER);
  _spinner->set_valign(Gtk::ALIGN_CENTER);
  // The spinner and the scroller are both kept out of show_all(), so neither appears until
  // applyState() has chosen between them.
  _spinner->set_no_show_all(true);
  _scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  _scroll->set_name("e2e_feature_wall_scroll");
  _scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll->set_no_show_all(true);
  _column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _column->set_margin_start(16);
  _column->set_margin_end(16);
  _column->set_margin_top(8);
  _column->set_margin_bottom(88);  // room for the floating button
  _scroll->add(*_column);
  body->pack_start(*_spinner, true, true);
  body->pack_start(*_scroll, true, true);

  auto* fab = Gtk::make_managed<Gtk::Button>();
  fab->set_name("e2e_feature_wall_create");
  fab->add(wallIconLabel("list-add-symbolic", 18, kWallWhite, "提需求", wallText(kWallWhite, 15, "bold")));
  setWidgetCss(*fab, flatButtonCss(palette.primary, palette.primary, "999px", "10px 18px"));
  fab->signal_clicked().connect([this] { openCreateDialog(); });

  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = body, .floatingActionButton = fab}),
             true, true);
  show_all();

  // Once the event that changed the state has been handled: the rebuild replaces the pressed widget.
  _sub = _state->listen([this] { _pendingUpdate.schedule(); });
  // Draws what the state already holds straight away, without waiting for its first notice.
  applyState();
  run(_state->open());
}

// The state can outlive the page, because a running task may still hold it, so it is told here
// that its page has gone.
FeatureRequestWallPage::~FeatureRequestWallPage() {
  _state->pageGone();
}

// Gives the task a share in _state until it is done. The page itself is not kept alive, so a task
// started here must work on the state and must not use the page's widgets.
void FeatureRequestWallPage::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

// Makes the widgets match the state and can be called any number of times. Tabs and the refresh
// button are adjusted in place; the chips, the sort button's face and the cards are thrown away
// and built anew.
void FeatureRequestWallPage::applyState() {
  const auto& s = *_state;
  const auto palette = currentPalette();
  _refresh->set_sensitive(!s.loading());
  _tabs->select(s.tab());
  rebuildChips();
  // A button can hold only one child, so the old face has to go before the new one is added.
  clearChildren(*_sort);
  const bool hot = s.sort() == FeatureRequestSortMode::hot;
  auto& face = wallIconLabel(hot ? "local_fire_department" : "document-open-recent-symbolic", 16,
                             hot ? kWallOrange : palette.textSecondary, hot ? "最热" : "最新",
                             wallText(palette.textPrimary, 13, "600"), "e2e_feature_wall_sort_label");
  // Packed behind the icon and the word as a third part of the face, hinting that a tap switches
  // the order.
  face.pack_start(tintedIcon("object-flip-vertical-symbolic", 14, palette.textSecondary), Gtk::PACK_SHRINK);
  _sort->add(face);
  setWidgetCss(*_sort, flatButtonCss(palette.cardBase, palette.cardBorder));
  _sort->show_all();
  // The controls above are up to date by now, so a load hides only the column. The old cards stay
  // in the hidden scroller until the update after the load replaces them.
  if (s.loading()) {
    _scroll->hide();
    _spinner->show();
    _spinner->start();
    return;
  }
  _spinner->stop();
  _spinner->hide();
  rebuildColumn();
  _scroll->show();
  // The constructor's show_all() skipped the scroller together with its contents, and cards made
  // since then start out hidden, so the column needs a show_all() of its own.
  _column->show_all();
}

// Builds the chips anew to move the highlight to the state's category. It takes the whole list,
// without the exception for "ALL" that the create dialog makes.
void FeatureRequestWallPage::rebuildChips() {
  const auto palette = currentPalette();
  clearChildren(*_chips);
  for (const auto& c : featureRequestCategories()) {
    const bool on = _state->category() == c.key;
    auto* chip = Gtk::make_managed<Gtk::Button>(c.label);
    chip->set_name(std::string("e2e_feature_wall_category_") + c.key);
    setWidgetCss(*chip, flatButtonCss(on ? palette.primary.withOpacity(0.16) : palette.cardBase,
                                      on ? palette.primary : palette.cardBorder));
    if (auto* child = chip->get_child())
      setWidgetCss(*child, wallText(on ? palette.primary : palette.textPrimary, 13, on ? "bold" : "normal"));
    // The key is copied into the handler, so a click does not depend on the loop's entry. The chip
    // must survive its own click, which holds because a notice from the state only schedules the
    // rebuild.
    chip->signal_clicked().connect([this, key = std::string(c.key)] { _state->setCategory(key); });
    _chips->pack_start(*chip, Gtk::PACK_SHRINK);
  }
  _chips->show_all();
}

// Replaces all the cards by those of shown(), in its order, or by the empty picture when there are
// none.
void FeatureRequestWallPage::rebuildColumn() {
  clearChildren(*_column);
  const auto& shown = _state->shown();
  if (shown.empty()) {
    _column->pack_start(buildEmpty(), Gtk::PACK_SHRINK);
    return;
  }
  // Counts the cards from 0 for their widget names. The number is a position and not an identity:
  // after a new filter or sort, e2e_feature_wall_card_0 names whichever request is then on top.
  int index = 0;
  for (const auto& r : shown) _column->pack_start(buildCard(r, index++), Gtk::PACK_SHRINK);
}

Gtk::Widget& FeatureRequestWallPage::buildEmpty() {
  const auto palette = currentPalette();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->set_name("e2e_feature_wall_empty");
  box->set_margin_top(48);
  auto* circle = Gtk::make_managed<Gtk::Box>();
  circle->set_size_request(72, 72);
  circle->set_halign(Gtk::ALIGN_CENTER);
  // Equal sides and a large radius make the circle: 72 pixels need a radius of at least 36, which
  // 999px exceeds.
  setWidgetCss(*circle, "background-color: " + cssColor(palette.primary.withOpacity(0.10)) + "; border-radius: 999px;");
  circle->pack_start(tintedIcon("chat-message-new-symbolic", 34, palette.primary), true, true);
  box->pack_start(*circle, Gtk::PACK_SHRINK);
  auto& text = cssLabel("暂无相关需求", wallText(palette.textSecondary, 14, "600"));
  text.set_halign(Gtk::ALIGN_CENTER);
  box->pack_start(text, Gtk::PACK_SHRINK);
  return *box;
}

// Copies what it needs from `request` into labels and click handlers, because the state's list may
// be replaced while the card is still on screen. Absent optional fields get a fallback: an empty
// title, zero votes, or a general word for the nickname.
Gtk::Widget& FeatureRequestWallPage::buildCard(const FeatureRequestVo& request, int index) {
  const auto palette = currentPalette();
  const std::string name = "e2e_feature_wall_card_" + std::to_string(index);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  card->set_name(name);
  setWidgetCss(*card, "background-color: " + cssColor(palette.cardBase) + "; border-radius: 16px; padding: 14px 16px;"
                          " border: 0.8px solid " + cssColor(palette.cardBorder) + ";");

  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto& category = cssLabel(featureRequestCategoryLabel(request.category), wallText(palette.primary, 12, "600"),
                            name + "_category");
  setWidgetCss(category, wallText(palette.primary, 12, "600") + " background-color: " +
                             cssColor(palette.primary.withOpacity(0.10)) + "; border-radius: 8px; padding: 2px 8px;");
  top->pack_start(category, Gtk::PACK_SHRINK);
  const WallStatusLook look = wallStatusLook(request.status.value_or(""), palette);
  auto& status = wallIconLabel(look.icon, 14, look.colour, look.label, wallText(look.colour, 12, "600"), name + "_status");
  setWidgetCss(status, "background-color: " + cssColor(look.colour.withOpacity(0.12)) + "; border-radius: 8px; padding: 2px 8px;");
  top->pack_end(status, Gtk::PACK_SHRINK);
  card->pack_start(*top, Gtk::PACK_SHRINK);

  card->pack_start(wallSelectable(request.title.value_or(""), wallText(palette.textPrimary, 16, "bold"), name + "_title"),
                   Gtk::PACK_SHRINK);
  // A missing and an empty description are treated alike: no label is made, since even an empty
  // one would add a blank line and another 10 pixels of spacing.
  if (request.content && !request.content->empty()) {
    card->pack_start(wallSelectable(*request.content, wallText(palette.textSecondary, 14), name + "_description"),
                     Gtk::PACK_SHRINK);
  }

  auto* creator = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto& avatar = cssLabel(featureRequestUserInitial(request), wallText(kWallWhite, 12, "bold"), name + "_avatar");
  avatar.set_size_request(24, 24);
  setWidgetCss(avatar, wallText(kWallWhite, 12, "bold") + " background-color: " + cssColor(palette.primary) +
                           "; border-radius: 999px;");
  creator->pack_start(avatar, Gtk::PACK_SHRINK);
  // The creator is tested before the nickname inside it, so the fallback covers both a request
  // without a creator and a creator without a nickname.
  const std::string nick = request.creator && request.creator->nickName ? *request.creator->nickName : "匿名用户";
  auto& nickLabel = cssLabel(nick, wallText(palette.textSecondary, 13), name + "_creator");
  nickLabel.set_selectable(true);
  creator->pack_start(nickLabel, Gtk::PACK_SHRINK);
  auto& date = cssLabel(wallDate(request.createTime), wallText(palette.textMuted, 12), name + "_date");
  date.set_selectable(true);
  creator->pack_end(date, Gtk::PACK_SHRINK);
  card->pack_start(*creator, Gtk::PACK_SHRINK);

  auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // Read once per build, so the pill changes with the next update and not at the click. A voted
  // pill has a fill of 0.22 and a border of 0.6, any other 0.08 and 0.25. The click calls vote()
  // either way and leaves it to the state what a second press means.
  const bool voted = _state->hasVoted(request.id);
  auto* vote = Gtk::make_managed<Gtk::Button>();
  vote->set_name(name + "_vote");
  auto& pill = wallIconLabel(voted ? "thumb_up" : "thumb_up_outlined", 16, palette.primary,
                             voted ? "已投" : "投票", wallText(palette.primary, 13, "bold"), name + "_vote_label");
  pill.pack_start(cssLabel(std::to_string(request.voteCount.value_or(0)), wallText(palette.primary, 13, "bold"),
                           name + "_vote_count"),
                  Gtk::PACK_SHRINK);
  vote->add(pill);
  setWidgetCss(*vote, flatButtonCss(palette.primary.withOpacity(voted ? 0.22 : 0.08),
                                    palette.primary.withOpacity(voted ? 0.6 : 0.25)));
  vote->signal_clicked().connect([this, id = request.id] { run(_state->vote(id)); });
  actions->pack_start(*vote, Gtk::PACK_SHRINK);

  auto* report = Gtk::make_managed<Gtk::Button>();
  report->set_name(name + "_report");
  report->set_relief(Gtk::RELIEF_NONE);
  report->add(wallIconLabel("emoji-flags-symbolic", 14, palette.textSecondary, "举报", wallText(palette.textSecondary, 13)));
  setWidgetCss(*report, flatButtonCss(Color(0x00000000), Color(0x00000000)));
  // Takes a copy of the whole request, since the dialog needs the title as well as the id; the
  // vote and delete handlers get by with the id.
  report->signal_clicked().connect([this, request] { openReportDialog(request); });
  actions->pack_end(*report, Gtk::PACK_SHRINK);
  // Without admin rights the button is not made at all, instead of being shown greyed out.
  if (_state->isAdmin()) {
    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->set_name(name + "_delete");
    remove->set_relief(Gtk::RELIEF_NONE);
    remove->add(wallIconLabel("user-trash-symbolic", 14, kWallRed, "删除", wallText(kWallRed, 13)));
    setWidgetCss(*remove, flatButtonCss(Color(0x00000000), Color(0x00000000)));
    // No question is asked here: registerFeatureRequestWallPage() has given the state
    // showDeleteFeatureRequestDialog() as its confirmDelete.
    remove->signal_clicked().connect([this, id = request.id] { run(_state->deleteRequest(id)); });
    // pack_end() fills from the right, so the report button, packed first, keeps the edge and this
    // one stands to its left.
    actions->pack_end(*remove, Gtk::PACK_SHRINK);
  }
  card->pack_start(*actions, Gtk::PACK_SHRINK);
  return *card;
}

// Opens the dialog and returns at once. The dialog may stay open longer than the page, so its
// callback captures the state weakly and does not capture the page.
void FeatureRequestWallPage::openCreateDialog() {
  std::weak_ptr<FeatureRequestWallState> weak = _state;
  showCreateFeatureRequestDialog([weak](std::string title, std::string description, std::string category) -> Task<bool> {
    auto state = weak.lock();
    // When the state has gone the answer is false, which leaves the dialog open with its text.
    // Otherwise the local `state` lives in the coroutine's frame and keeps the object alive across
    // the co_await, even if the page closes meanwhile.
    if (!state) co_return false;
    co_return co_await state->createRequest(std::move(title), std::move(description), std::move(category));
  });
}

// The callback copies the id, because `request` belongs to the report button's handler and goes
// away with the card when the column is rebuilt, possibly while the dialog is still open.
void FeatureRequestWallPage::openReportDialog(const FeatureRequestVo& request) {
  std::weak_ptr<FeatureRequestWallState> weak = _state;
  showReportFeatureRequestDialog(request, [weak, id = request.id](std::string reason) -> Task<bool> {
    auto state = weak.lock();
    if (!state) co_return false;
    co_return co_await state->report(id, std::move(reason));
  });
}

// Installs the action behind the wall's link on the "me" page. Nothing is built at this point: the
// state and the page are made when the router runs the builder, a fresh pair for each run.
void registerFeatureRequestWallPage() {
  MePageLinks::install(MePageLink::featureRequestWall, [](AppRouter& router) {
    router.pushPage("需求墙", ScreenBuilder([](const RoutePage&) -> Gtk::Widget* {
                      auto deps = featureRequestWallAppDeps();
                      // Plugs the delete dialog into the state's dependencies, so the state can
                      // ask for a confirmation without knowing any widget.
                      deps.confirmDelete = &showDeleteFeatureRequestDialog;
                      return Gtk::make_managed<FeatureRequestWallPage>(FeatureRequestWallState::create(std::move(deps)));
                    }));
  });
}

}  // namespace vokra
