/*
 * Shows the game lobby: game tabs, a showcase, a training book card and, except for the monster
 * game, the battle halls; guests get a login card instead. The constructor makes an empty slot per
 * section. On a state change update() gives each section a key made from the data it shows, and
 * section() rebuilds the slot if that key differs from the last. Clicks go to the state object and
 * come back as another update(). The book sheet and the room dialog share one layer over the page,
 * handled by openLayer() and closeLayer(). registerGamePage() offers the page as a home tab and as
 * a route.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/game/game_page.h"

#include "app/page/game/turning_arrow.h"
#include "app/page/index/home_tab_pages.h"
#include "app/router/app_router.h"
#include "app/state/frame/page_navigator.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/escape_closes.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/game/after_click.h"
#include "app/widget/look_follower.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

void ghClass(Gtk::Widget& w, const std::string& c) { w.get_style_context()->add_class(c); }

Gtk::Label& ghText(const std::string& t, const std::string& cssClass, const std::string& name = {}) {
  auto* l = Gtk::make_managed<Gtk::Label>(t);
  ghClass(*l, cssClass);
  l->set_xalign(0);
  if (!name.empty()) l->set_name(name);
  return *l;
}

Gtk::Button& ghButton(const std::string& label, const std::string& cssClass, const std::string& name,
                      std::function<void()> onClick) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  ghClass(*b, cssClass);
  b->signal_clicked().connect(std::move(onClick));
  return *b;
}

// A plain vertical box without any look of its own; the surface comes from ghFrosted() or, for the
// room dialog, from the gh-dialog class.
Gtk::Box& ghCard(const std::string& name = {}) {
  auto* b = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  if (!name.empty()) b->set_name(name);
  return *b;
}

// A content block on the frosted card the theme's pages use.
Gtk::Widget& ghFrosted(Gtk::Box& content) {
  auto* card = Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{.borderRadius = 18, .padding = Insets::all(14)});
  card->setChild(content);
  return *card;
}

// The page's look in the palette in force.
std::string ghCss(const AppThemeConfig& p) {
  const std::string primary = cssColor(p.primary), tint = cssColor(p.primary.withOpacity(0.14));
  const std::string text = cssColor(p.textPrimary), muted = cssColor(p.textSecondary);
  const std::string border = cssColor(p.cardBorder), surface = cssColor(AppTheme::surface(p));
  // .gh-tab and .gh-tab-selected have equal specificity and a selected tab carries both, so the
  // selected rule has to stay after the plain one for its border and tint to win.
  return ".gh-tab { border-radius: 16px; padding: 10px; border: 0.5px solid " + border +
         "; background-image: none; background-color: " + cssColor(p.cardBase) +
         "; transition: all 200ms ease-out; }\n"
         ".gh-tab-selected { border: 1.5px solid " + primary + "; background-color: " + tint + "; }\n"
         ".gh-title { " + fontSizeCss(22) + " font-weight: 900; color: " + text + "; }\n"
         ".gh-subtitle { " + fontSizeCss(13) + " color: " + muted + "; }\n"
         ".gh-strong { " + fontSizeCss(15) + " font-weight: 800; color: " + text + "; }\n"
         ".gh-name { " + fontSizeCss(15) + " color: " + text + "; }\n"
         ".gh-chosen { " + fontSizeCss(15) + " font-weight: 800; color: " + cssColor(p.accent) + "; }\n"
         ".gh-small { " + fontSizeCss(12) + " color: " + muted + "; }\n"
         ".gh-tag { " + fontSizeCss(11) + " font-weight: 800; color: #F59E0B; }\n"
         "button.gh-primary { background-image: none; background-color: " + primary +
         "; color: white; border-radius: 12px; border: none; font-weight: 800; padding: 6px 14px; }\n"
         "button.gh-primary label { color: white; }\n"
         "button.gh-plain { background-image: none; border-radius: 12px; padding: 4px 10px; }\n"
         ".gh-scrim { background-color: rgba(0, 0, 0, 0.55); }\n"
         ".gh-dialog { background-color: " + surface + "; border-radius: 20px; padding: 20px; }\n"
         ".gh-sheet { background-color: " + surface + "; border-radius: 20px 20px 0 0; padding: 16px; }\n";
}

// One sheet for every game page of the process, following each change of style; it stays to the end.
void ghInstallCss() {
  static auto* sheet = new ThemedStyleSheet(ghCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  (void)sheet;
}

// `key` is the value handed to selectGame() and compared with selectedGame(); the other three are
// texts shown on the tab.
struct GameCardInfo {
  const char* key;
  const char* icon;
  const char* title;
  const char* tag;
};
// The order here is the order of the tabs. A new key also needs its texts in buildShowcase(),
// which treats anything but "brick" and "monster" as the bubble game.
constexpr GameCardInfo kGameCards[] = {
    {"bubble", "🫧", "戳嘟嘟", "1v1 对战"}, {"brick", "▦", "消砖块", "1v1 消除"}, {"monster", "🐾", "小馋怪", "单人守桥"}};

}  // namespace

GamePage::GamePage(std::shared_ptr<GamePageState> state, Options options) : _s(std::move(state)), _o(std::move(options)) {
  ghInstallCss();
  set_name("e2e_game_page");
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_ALWAYS);
  _column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  _column->set_margin_start(16);
  _column->set_margin_end(16);
  _column->set_margin_top(12);
  _column->set_margin_bottom(16);
  // The order of the names is the order on the page. The slots stay for the page's life and just
  // their contents change, so a rebuilt section keeps its place. section() looks names up with
  // at(), which throws for a name not listed here.
  for (const char* name : {"guest", "header", "tabs", "showcase", "training", "halls"}) {
    auto* slot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    _column->pack_start(*slot, false, false);
    _slots[name] = slot;
  }
  scroller->add(*_column);
  add(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.body = scroller}));
  // A layer over the host must not outlive the page or stay over another tab or route.
  _unmapped = signal_unmap().connect([this] { closeLayer(); });
  _sub = _s->listen([this] { update(); });
  // The sheet restyles the classes; the back arrow and the groups' arrows take their colour when built.
  _look = std::make_unique<LookFollower>([this] {
    // With the keys forgotten, each section that shows something differs from its stored key, so
    // update() builds it anew in the current colours.
    _keys.clear();
    _groups.clear();
    update();
  });
  show_all();
  update();
}

// The unmap handler goes first, so that tearing the page down cannot call back into it. The layer
// is closed by hand because it may hang in the dialog host, where it would not go down with the
// page.
GamePage::~GamePage() {
  _unmapped.disconnect();
  closeLayer();
  _s->close();
}

// Rebuilds a slot when its key changes and otherwise leaves the widgets alone, which keeps their
// state and running transitions. An empty key means an empty slot: `build` is not called then, so
// callers may pass {}. A name seen for the first time starts with an empty key. Example: when the
// monster entry is hidden, the key of "tabs" goes from "1" to "0" and the row is built again
// without it.
void GamePage::section(const std::string& name, const std::string& key, const std::function<Gtk::Widget*()>& build) {
  auto& old = _keys[name];
  if (old == key) return;
  // `old` is a reference into _keys, so this stores the new key for the next comparison.
  old = key;
  Gtk::Box* slot = _slots.at(name);
  for (Gtk::Widget* w : slot->get_children()) destroyWidget(*w);  // a removed managed widget would live on
  if (key.empty()) return;
  Gtk::Widget* w = build();
  slot->pack_start(*w, true, true);
  w->show_all();
}

// Brings the whole page in line with the state and may be called at any time after the slots
// exist. Whatever a section's builder reads has to be part of that section's key or be adjusted
// here afterwards, as the tab highlight and the open groups are; otherwise a change to it would
// not show.
void GamePage::update() {
  const auto& s = *_s;
  // Keeps neighbouring fields apart in a key. Without it, id "1" with name "23" would give the
  // same key as id "12" with name "3".
  const std::string sep = "\x1f";
  if (s.isGuest()) {
    for (const char* name : {"header", "tabs", "showcase", "training", "halls"}) section(name, "", {});
    // The slots have just destroyed these buttons, arrows and rows, so the pointers to them must
    // go too.
    _tabButtons.clear();
    _groups.clear();
    section("guest", "g", [this] { return buildGuest(); });
    return;
  }
  section("guest", "", {});
  section("header", _o.showBack ? "back" : "plain", [this] { return buildHeader(); });
  // The flag turns into "0" or "1", neither of them empty, so the tabs are built in both cases.
  section("tabs", std::to_string(s.monsterEntryVisible()), [this] { return buildTabs(); });
  // The highlight moves by class, so its border and tint ease over.
  for (auto& [key, button] : _tabButtons) {
    auto ctx = button->get_style_context();
    const bool selected = key == s.selectedGame();
    if (selected != ctx->has_class("gh-tab-selected"))
      selected ? ctx->add_class("gh-tab-selected") : ctx->remove_class("gh-tab-selected");
  }
  section("showcase", s.selectedGame(), [this] { return buildShowcase(); });
  const auto& d = s.trainingDict();
  // The game is part of the key because the tag, the hint and the start button differ for the
  // monster game. Book "7" named "Basics" with 500 words under "brick" gives the four fields
  // brick, 7, Basics and 500; with no book chosen, nothing follows the first separator.
  section("training", s.selectedGame() + sep + (d ? d->id + sep + d->name + sep + std::to_string(d->wordCount) : ""),
          [this] { return buildTrainingCard(); });
  std::string halls;
  // For the monster game the key stays empty, which clears the hall area.
  if (s.selectedGame() != "monster") {
    if (s.loadError()) halls = "error";
    else if (s.loading() || !s.hallOverview()) halls = "loading";
    else {
      // The key lists group names and each hall's id and name. Anything more that a row comes to
      // show has to be added, or its change would not rebuild the list. Whether a group is open is
      // left out on purpose of the loop below, which opens and closes groups without replacing
      // their cards.
      halls = "groups";
      for (const auto& g : s.hallOverview()->hallGroups) {
        halls += sep + g.groupName;
        for (const auto& h : g.gameHalls) halls += "," + h.id + h.hallName;
      }
    }
  }
  // Must run before section(), since buildHallArea() appends to _groups and the old entries point
  // to widgets about to be destroyed. With an unchanged key nothing is rebuilt and the entries
  // have to stay.
  if (halls != _keys["halls"]) _groups.clear();
  section("halls", halls, [this] { return buildHallArea(); });
  // A group's flip turns its arrow and fills or empties its rows; its card stays.
  for (GroupParts& g : _groups) {
    const bool open = _s->groupExpanded(g.name);
    g.arrow->pointDown(open);
    // Skips groups that already match: open with rows, or closed without. An open group that has
    // no halls gets past this on each update, and fillGroupRows() then adds nothing.
    if (open == !g.rows->get_children().empty()) continue;
    for (Gtk::Widget* w : g.rows->get_children()) destroyWidget(*w);
    if (open) fillGroupRows(g);
  }
}

Gtk::Widget* GamePage::buildGuest() {
  auto& card = ghCard("e2e_game_guest");
  card.set_margin_top(120);
  auto& icon = ghText("🎮", "gh-title");
  icon.set_xalign(0.5);
  card.pack_start(icon, false, false);
  auto& title = ghText("单词PK竞技场", "gh-title", "e2e_game_guest_title");
  title.set_xalign(0.5);
  card.pack_start(title, false, false);
  auto& text = ghText("实时对战功能需登录后方可体验，快来与全网学友一较高下吧！", "gh-subtitle", "e2e_game_guest_text");
  text.set_line_wrap(true);
  text.set_xalign(0.5);
  text.set_justify(Gtk::JUSTIFY_CENTER);
  card.pack_start(text, false, false);
  // goLogin is optional; when it is not set, the button does nothing.
  auto& go = ghButton("前往登录", "gh-primary", "e2e_game_login", afterClick(_lifetime.token(), [this] {
                        if (_o.goLogin) _o.goLogin();
                      }));
  go.set_halign(Gtk::ALIGN_CENTER);
  card.pack_start(go, false, false);
  return &ghFrosted(card);
}

Gtk::Widget* GamePage::buildHeader() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  if (_o.showBack) row->pack_start(*Gtk::make_managed<PageBackButton>(currentPalette().textPrimary, 20), false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->pack_start(ghText("单词乐园", "gh-title", "e2e_game_title"), false, false);
  texts->pack_start(ghText("趣味对战 · 闯关竞速", "gh-subtitle"), false, false);
  row->pack_start(*texts, true, true);
  return row;
}

// Leaves the highlight to update(), which sets the selected class on the buttons right after this
// section. Since the selected game is not in the section's key, choosing another tab keeps the
// buttons.
Gtk::Widget* GamePage::buildTabs() {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_homogeneous(true);
  // section() has destroyed the former buttons by now, and a monster tab that is no longer built
  // must not leave its pointer behind.
  _tabButtons.clear();
  for (const auto& info : kGameCards) {
    if (std::string(info.key) == "monster" && !_s->monsterEntryVisible()) continue;
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_name(std::string("e2e_game_tab_") + info.key);
    ghClass(*b, "gh-tab");
    _tabButtons[info.key] = b;
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    box->pack_start(ghText(info.icon, "gh-strong"), false, false);
    box->pack_start(ghText(info.title, "gh-strong"), false, false);
    box->pack_start(ghText(info.tag, "gh-small"), false, false);
    b->add(*box);
    b->signal_clicked().connect(afterClick(_lifetime.token(), [this, key = std::string(info.key)] { _s->selectGame(key); }));
    row->pack_start(*b, true, true);
  }
  return row;
}

Gtk::Widget* GamePage::buildShowcase() {
  const std::string& g = _s->selectedGame();
  auto& card = ghCard("e2e_game_showcase");
  const char* title = g == "brick" ? "消砖块 · 1v1 下落消除" : g == "monster" ? "打哭小馋怪 · 守桥保卫战" : "戳嘟嘟 · 1v1 海底对决";
  const char* sub = g == "brick"     ? "单词下落触底 · 辨析中文释义"
                    : g == "monster" ? "左摇杆走位 · 自动投掷 · 走位答词"
                                     : "单词嘟嘟升腾 · 抢点正确拼写";
  card.pack_start(ghText(title, "gh-strong", "e2e_game_showcase_title"), false, false);
  card.pack_start(ghText(sub, "gh-small"), false, false);
  if (g == "monster")
    card.pack_start(ghButton("进入守桥挑战", "gh-primary", "e2e_game_monster_enter",
                             afterClick(_lifetime.token(), [this] { _s->enterMonster(); })),
                    false, false);
  return &ghFrosted(card);
}

// The monster game changes only the wording here. Without a chosen book the card asks for one, and
// both the button at the top and the name area open the selector sheet.
Gtk::Widget* GamePage::buildTrainingCard() {
  const auto& s = *_s;
  const bool monster = s.selectedGame() == "monster";
  const auto& d = s.trainingDict();
  auto& card = ghCard("e2e_game_training");
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  top->pack_start(ghText("📖 自选词书针对特训", "gh-strong"), false, false);
  top->pack_start(ghText(monster ? "守桥特训" : "精准PK", "gh-tag", "e2e_game_training_tag"), false, false);
  top->pack_end(ghButton(d ? "换词书" : "选词书", "gh-plain", "e2e_game_change_dict",
                         afterClick(_lifetime.token(), [this] { openSelectorSheet(); })),
                false, false);
  card.pack_start(*top, false, false);
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& name = ghText("《" + (d ? d->name : std::string("点击选择特训词书")) + "》", "gh-strong", "e2e_game_dict_name");
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  texts->pack_start(name, false, false);
  texts->pack_start(ghText(d ? "已选定 · 共 " + std::to_string(d->wordCount) + " 词 · 点击可切换"
                             : monster ? "挑选正在学习或自定义的词书进行守桥特训"
                                       : "挑选正在学习或自定义的词书进行对战",
                           "gh-small", "e2e_game_dict_hint"),
                    false, false);
  // The book's name and hint are a tap target of their own.
  auto* pick = Gtk::make_managed<Gtk::Button>();
  pick->set_relief(Gtk::RELIEF_NONE);
  pick->set_name("e2e_game_dict_area");
  pick->add(*texts);
  pick->signal_clicked().connect(afterClick(_lifetime.token(), [this] { openSelectorSheet(); }));
  line->pack_start(*pick, true, true);
  line->pack_end(ghButton(monster ? "▶ 开始守桥" : "⚡ 开始对战", "gh-primary", "e2e_game_training_start",
                          afterClick(_lifetime.token(), [this] {
                            // When no battle can be started from here, the sheet opens so that a
                            // book can be picked.
                            if (!_s->startTrainingBattle()) openSelectorSheet();
                          })),
                 false, false);
  card.pack_start(*line, false, false);
  return &ghFrosted(card);
}

// Tests for error, then loading, then groups, in the same order as the key in update(). The two
// must agree, or the area would show one case under the key of another.
Gtk::Widget* GamePage::buildHallArea() {
  const auto& s = *_s;
  auto* area = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  area->set_name("e2e_game_halls");
  if (s.loadError()) {
    auto& card = ghCard("e2e_game_hall_error");
    auto& icon = ghText("☁", "gh-title");
    auto& text = ghText(*s.loadError(), "gh-subtitle", "e2e_game_hall_error_text");
    auto& reload = ghButton("重新加载", "gh-primary", "e2e_game_reload", afterClick(_lifetime.token(), [this] { detach(_s->loadData()); }));
    icon.set_xalign(0.5);
    text.set_xalign(0.5);
    reload.set_halign(Gtk::ALIGN_CENTER);
    card.pack_start(icon, false, false);
    card.pack_start(text, false, false);
    card.pack_start(reload, false, false);
    area->pack_start(ghFrosted(card), false, false);
    return area;
  }
  // Also covers the time before a first overview has arrived, and so guards the dereference in the
  // loop below.
  if (s.loading() || !s.hallOverview()) {
    auto* block = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    block->set_size_request(-1, 320);
    block->set_name("e2e_game_hall_loading");
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    block->set_valign(Gtk::ALIGN_CENTER);
    auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    inner->set_valign(Gtk::ALIGN_CENTER);
    inner->pack_start(*spinner, false, false);
    auto& t = ghText("正在加载对战大厅...", "gh-subtitle");
    t.set_xalign(0.5);
    inner->pack_start(t, false, false);
    block->pack_start(*inner, true, true);
    area->pack_start(*block, false, false);
    return area;
  }
  // The index serves the widget names alone. Opening and closing goes by group name, so groups
  // sharing a name open and close together.
  int index = 0;
  for (const auto& g : s.hallOverview()->hallGroups) {
    const bool open = _s->groupExpanded(g.groupName);
    auto& card = ghCard("e2e_game_group_" + std::to_string(index));
    auto* header = Gtk::make_managed<Gtk::Button>();
    header->set_relief(Gtk::RELIEF_NONE);
    header->set_name("e2e_game_group_header_" + std::to_string(index));
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    row->pack_start(ghText(g.groupName, "gh-strong"), true, true);
    row->pack_start(ghText(std::to_string(g.gameHalls.size()) + " 个场次", "gh-small"), false, false);
    auto* arrow = Gtk::make_managed<TurningArrow>(open, currentPalette().textSecondary);
    arrow->set_name("e2e_game_group_arrow_" + std::to_string(index));
    row->pack_start(*arrow, false, false);
    header->add(*row);
    header->signal_clicked().connect(afterClick(_lifetime.token(), [this, name = g.groupName] { _s->toggleGroup(name); }));
    card.pack_start(*header, false, false);
    auto* rows = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
    card.pack_start(*rows, false, false);
    // Kept so that update() can later turn the arrow and fill or empty the rows of this group
    // without building its card again. The entry has to exist before fillGroupRows(), which works
    // from it.
    _groups.push_back({g.groupName, g.gameHalls, arrow, rows});
    if (open) fillGroupRows(_groups.back());
    area->pack_start(ghFrosted(card), false, false);
    ++index;
  }
  return area;
}

// Expects the rows box to be empty, as it is when new or after update() has cleared it. Separators
// go between halls, not around them: three halls give two.
void GamePage::fillGroupRows(GroupParts& group) {
  for (std::size_t i = 0; i < group.halls.size(); ++i) {
    if (i > 0) group.rows->pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
    group.rows->pack_start(*buildHallRow(group.halls[i]), false, false);
  }
  // Needed when a group opens later: the show_all() in section() ran when the card was built and
  // does not reach rows added since.
  group.rows->show_all();
}

// The three buttons each capture their own copy of the hall, so a click does not depend on the
// list in the state, which a reload may have replaced.
Gtk::Widget* GamePage::buildHallRow(const GameHallVo& hall) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->set_name("e2e_game_hall_" + hall.id);
  row->pack_start(ghText("🎮", "gh-strong"), false, false);
  auto& name = ghText(hall.hallName, "gh-strong");
  name.set_ellipsize(Pango::ELLIPSIZE_END);
  row->pack_start(name, true, true);
  row->pack_start(ghButton("进房", "gh-plain", "e2e_game_join_" + hall.id,
                           afterClick(_lifetime.token(), [this, hall] { openRoomDialog(hall); })),
                  false, false);
  row->pack_start(ghButton("开房", "gh-plain", "e2e_game_create_" + hall.id,
                           afterClick(_lifetime.token(), [this, hall] { _s->createPrivateRoomIn(hall); })),
                  false, false);
  row->pack_start(ghButton("▶ 匹配", "gh-primary", "e2e_game_match_" + hall.id,
                           afterClick(_lifetime.token(), [this, hall] { _s->matchIn(hall); })),
                  false, false);
  return row;
}

namespace {

// A tap on the backdrop itself (not on the dialog or sheet it holds) closes the layer.
void closeOnBackdropTap(Gtk::EventBox& scrim, engine::Lifetime::Token alive, std::function<void()> close) {
  scrim.signal_button_release_event().connect([&scrim, alive, close](GdkEventButton* e) {
    if (e->button != 1 || e->window != scrim.get_window()->gobj()) return false;
    // Handed to afterClick with the page's token instead of being called directly, because closing
    // destroys the very scrim whose signal is being handled.
    afterClick(alive, close)();
    return true;
  });
}

}  // namespace

void GamePage::openSelectorSheet() {
  openLayer([this] { return buildSelectorSheet(); });
}

// The app's dialog host covers the whole window (the home shell's bottom bar too); without one the
// layer covers the page.
void GamePage::openLayer(const std::function<Gtk::Widget*()>& build) {
  // Closes first, for two reasons: _layer can track a single layer, and closeLayer() nulls
  // _roomEntry, which build() sets for the room dialog. The other way round, the new entry's
  // pointer would be lost.
  closeLayer();
  Gtk::Widget& layer = *build();
  if (Gtk::Overlay* host = DialogHost::current()) host->add_overlay(layer);
  else add_overlay(layer);
  layer.show_all();
  _layer = &layer;
  // Escape closes it, as a tap on its backdrop does.
  escapeClosesLayer(layer, [this, alive = _lifetime.token()] {
    if (alive) closeLayer();
  });
}

// May be called with no layer open, as the unmap handler and the destructor do. _roomEntry lives
// inside the layer, so its pointer is dropped along with it; _roomHall stays until the next room
// dialog.
void GamePage::closeLayer() {
  if (_layer) destroyWidget(*_layer);
  _layer = nullptr;
  _roomEntry = nullptr;
}

void GamePage::openRoomDialog(const GameHallVo& hall) {
  _roomHall = hall;
  openLayer([this] { return buildRoomDialog(); });
  // The entry exists only once openLayer() has run the builder, and it takes the focus after it
  // has been added to a parent and shown.
  _roomEntry->grab_focus();
}

// Besides returning the layer it sets _roomEntry, which openRoomDialog() and the enter button use.
// The hall is taken from _roomHall, so that has to be set before the button is pressed.
Gtk::Widget* GamePage::buildRoomDialog() {
  auto* scrim = Gtk::make_managed<Gtk::EventBox>();
  scrim->set_name("e2e_game_room_scrim");
  ghClass(*scrim, "gh-scrim");
  closeOnBackdropTap(*scrim, _lifetime.token(), [this] { closeLayer(); });
  auto& dialog = ghCard("e2e_game_room_dialog");
  ghClass(dialog, "gh-dialog");
  dialog.set_valign(Gtk::ALIGN_CENTER);
  dialog.set_halign(Gtk::ALIGN_CENTER);
  dialog.set_size_request(300, -1);
  dialog.pack_start(ghText("🔑 输入房间号", "gh-strong", "e2e_game_room_title"), false, false);
  auto& text = ghText("请输入好友创建的数字房间号以进入专属对战房间：", "gh-small");
  text.set_line_wrap(true);
  // Keeps the label's natural width tiny, so the long sentence does not widen the dialog: it wraps
  // within the 300 units asked for above.
  text.set_max_width_chars(1);
  dialog.pack_start(text, false, false);
  _roomEntry = Gtk::make_managed<Gtk::Entry>();
  _roomEntry->set_name("e2e_game_room_entry");
  _roomEntry->set_placeholder_text("如：1024");
  _roomEntry->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
  _roomEntry->set_activates_default(false);
  dialog.pack_start(*_roomEntry, false, false);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_homogeneous(true);
  row->pack_start(ghButton("取消", "gh-plain", "e2e_game_room_cancel", afterClick(_lifetime.token(), [this] { closeLayer(); })), true,
                  true);
  row->pack_start(ghButton("进入房间", "gh-primary", "e2e_game_room_enter", afterClick(_lifetime.token(), [this] {
                             // The text has to be read before closeLayer(), which destroys the
                             // entry. If it yields no room number, the dialog closes and no room
                             // is joined.
                             const auto id = GamePageState::parseRoomId(_roomEntry ? _roomEntry->get_text() : "");
                             const auto hall = _roomHall;
                             closeLayer();
                             if (id && hall) _s->joinRoomIn(*hall, *id);
                           })),
                  true, true);
  dialog.pack_start(*row, false, false);
  scrim->add(dialog);
  return scrim;
}

// Builds the sheet from the state as it is on opening; the rows are not refreshed while it is
// open, and choosing a book closes it.
Gtk::Widget* GamePage::buildSelectorSheet() {
  const auto& s = *_s;
  auto* scrim = Gtk::make_managed<Gtk::EventBox>();
  scrim->set_name("e2e_game_sheet_scrim");
  ghClass(*scrim, "gh-scrim");
  closeOnBackdropTap(*scrim, _lifetime.token(), [this] { closeLayer(); });
  auto* sheet = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  sheet->set_name("e2e_game_sheet");
  ghClass(*sheet, "gh-sheet");
  sheet->set_valign(Gtk::ALIGN_END);
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  titles->pack_start(ghText("📖 选择对战特训词书", "gh-strong"), false, false);
  titles->pack_start(ghText("挑选自定义词书或正在学习的词书进行针对性对战", "gh-small"), false, false);
  head->pack_start(*titles, true, true);
  head->pack_end(ghButton("✕", "gh-plain", "e2e_game_sheet_close", afterClick(_lifetime.token(), [this] { closeLayer(); })), false,
                 false);
  sheet->pack_start(*head, false, false);
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  // Makes the row for one book and appends it to the list. It captures locals by reference, so it
  // may be used during this build only; the click handler inside it takes its own copy of the
  // book.
  auto rowOf = [&](const Dict& d, bool custom) {
    // Compared by id, so two books of the same name are not both ticked.
    const bool chosen = s.trainingDict() && s.trainingDict()->id == d.id;
    // The two special names are tested before `custom`, so such a book gets its own icon and tag
    // whichever list it comes from. An ordinary learning book has an empty tag, and the check on
    // *tag below then leaves the label out.
    const char* icon = d.name == "已掌握" ? "✅" : d.name == "生词本" ? "🔖" : custom ? "📑" : "📘";
    const char* tag = d.name == "已掌握" ? "掌握" : d.name == "生词本" ? "生词" : custom ? "自建" : "";
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_relief(Gtk::RELIEF_NONE);
    b->set_name("e2e_game_dict_" + d.id);
    auto* r = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    r->pack_start(ghText(icon, "gh-strong"), false, false);
    auto* t = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 1);
    auto* nameRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    auto& name = ghText(d.name, chosen ? "gh-chosen" : "gh-name");
    name.set_ellipsize(Pango::ELLIPSIZE_END);
    nameRow->pack_start(name, false, false);
    if (*tag) nameRow->pack_start(ghText(tag, "gh-tag"), false, false);
    t->pack_start(*nameRow, false, false);
    t->pack_start(ghText("共 " + std::to_string(d.wordCount) + " 个单词", "gh-small"), false, false);
    r->pack_start(*t, true, true);
    r->pack_end(ghText(chosen ? "✔" : "›", "gh-strong"), false, false);
    b->add(*r);
    b->signal_clicked().connect(afterClick(_lifetime.token(), [this, d] {
      closeLayer();
      _s->chooseTrainingDict(d);
    }));
    list->pack_start(*b, false, false);
  };
  if (!s.learningDicts().empty()) {
    list->pack_start(ghText("我正在学习的词书 (" + std::to_string(s.learningDicts().size()) + ")", "gh-small"), false, false);
    for (const auto& d : s.learningDicts()) rowOf(d, false);
  }
  if (!s.customDicts().empty()) {
    list->pack_start(ghText("我的自定义词单 / 导入词书 (" + std::to_string(s.customDicts().size()) + ")", "gh-small"), false,
                     false);
    for (const auto& d : s.customDicts()) rowOf(d, true);
  }
  if (s.learningDicts().empty() && s.customDicts().empty())
    list->pack_start(ghText("书桌上暂无在学词书，快去词库挑选一本吧", "gh-subtitle", "e2e_game_sheet_empty"), false, false);
  list->pack_start(ghButton("从完整词库挑选更多词书...", "gh-plain", "e2e_game_sheet_more", afterClick(_lifetime.token(), [this] {
                              closeLayer();
                              _s->openDictChooser();
                            })),
                   false, false);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // Lets the sheet be as short as its list; beyond the maximum set below, the list scrolls.
  scroller->set_propagate_natural_height(true);
  // At most 72 % of the page's height.
  Gtk::Widget* screen = DialogHost::current() ? static_cast<Gtk::Widget*>(DialogHost::current()) : this;
  // The 90 comes off for the parts of the sheet outside the list. A height of 800 gives 576 - 90 =
  // 486; a height of 400 gives 198, which is raised to the minimum of 200.
  scroller->set_max_content_height(std::max(200, static_cast<int>(0.72 * screen->get_allocated_height()) - 90));
  scroller->add(*list);
  sheet->pack_start(*scroller, true, true);
  scrim->add(*sheet);
  return scrim;
}

// Both ways in share one factory, which makes a new state for each page; that matters because a
// page closes its state when destroyed. The lambdas hold the router by reference, so it must
// outlive them.
void registerGamePage(AppRouter& router) {
  auto make = [&router](bool pushed) -> Gtk::Widget* {
    auto state = GamePageState::create(GamePageState::appCollaborators(
        [&router](const std::string& location, std::any extra) { router.push(location, std::move(extra)); },
        [&router](std::function<void()> popped) {
          auto* nav = PageNavigator::current();
          // Without a navigator there is no stack to watch, so the chooser is pushed and `popped`
          // is not called.
          if (!nav) return router.push("/select_book");
          // Waits for the stack to fall back to its size before the push.
          const std::size_t depth = nav->pageCount();
          // The count was taken before the push. With 2 pages, the push brings 3 and the listener
          // returns; when the chooser is popped the count is 2 again and `popped` is scheduled.
          // `done` keeps further notifications from scheduling it twice before the subscription is
          // reset.
          auto watch = std::make_shared<engine::Subscription>();
          auto done = std::make_shared<bool>(false);
          // The listener holds its own subscription until the chooser is popped; it ends outside its own call.
          *watch = nav->listen([nav, depth, done, watch, popped = std::move(popped)] {
            if (*done || nav->pageCount() > depth) return;
            *done = true;
            runBeforeNextFrame([watch, popped] {
              watch->reset();
              popped();
            });
          });
          router.push("/select_book");
        }));
    // The state is started before the page exists, so the update() in the page's constructor
    // already reads a started state.
    state->start();
    GamePage::Options o;
    o.showBack = pushed;
    o.goLogin = [&router] { router.go("/login"); };
    return Gtk::make_managed<GamePage>(state, std::move(o));
  };
  HomeTabPages::install(NavTabKey::game, [make](const HomeTabContext&) { return make(false); });
  // canPop() is asked when the page is built, so the back arrow appears if there is a page to
  // return to at that moment; the home tab goes without one.
  ScreenRegistry::registerScreen("/game", [make, &router](const RoutePage&) { return make(router.canPop()); });
}

}  // namespace vokra
