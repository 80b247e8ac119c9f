/*
 * Lays out the word-list hub: the desk on top, then cards that each show a count and open one
 * list. The shared page state is the source of the figures; each of its notifications runs
 * update(), which writes counts and icons into the existing widgets and passes the learning books
 * to the desk. A change of look instead rebuilds the whole tree through buildContent(), which ends
 * in the same update(). Cards are found by a short key, while the state knows the lists by their
 * Chinese names, so both must agree across the builders, the openers and update().
 */
#include "app/page/word_lists/word_lists_page.h"

#include "app/page/index/home_tab_pages.h"
#include "app/services/word_list_providers/confusable_words.h"
#include "app/services/word_list_providers/dict_words.h"
#include "app/services/word_list_providers/difficult_words.h"
#include "app/services/word_list_providers/learning_words.h"
#include "app/services/word_list_providers/mastered_words.h"
#include "app/services/word_list_providers/root_family_words.h"
#include "app/services/word_list_providers/today_new_words.h"
#include "app/services/word_list_providers/today_old_words.h"
#include "app/services/word_list_providers/today_words.h"
#include "app/services/word_list_providers/wrong_words.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "app/state/today_plan/today_plan_ports.h"
#include "app/state/word_lists/desk_data.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/page/word_lists/desk_section.h"
#include "app/widget/look_follower.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/dict_book_icon.h"
#include "app/widget/router/router_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// The frosted card as a panel of the page: as wide as its column.
Gtk::Box& hubCard(const AppThemeConfig& palette, const std::string& name) {
  auto& card = frostedCard(palette, -1, name);
  card.set_margin_start(0);
  card.set_margin_end(0);
  return card;
}

std::string hubHex(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.red(), c.green(), c.blue());
  return buf;
}

bool hubDarkStyle() {
  const auto style = DarkMode::instance().themeStyle();
  return style == AppThemeStyle::midnight || style == AppThemeStyle::twilight;
}

// A lighter red in the dark styles, where the deep one would be hard to read.
Color alertRed() { return hubDarkStyle() ? Color(0xFFFF8A80) : Color(0xFFD32F2F); }

// Pushes a route and completes when that page has left the stack.
Task<void> pushAndWaitClosed(std::string location) {
  AppRouter& r = goRouter();
  r.push(location);
  // Read directly after the push, while the new page is on top. The key identifies this one page,
  // so another page pushed for the same location does not end the wait.
  const auto key = r.top().key;
  Completion<bool> closed;
  // The subscription lives in the coroutine's frame and ends with it. The listener goes through
  // all removed pages, because one route change can take several off the stack and the awaited one
  // need not be the first.
  const engine::Subscription watching = r.listen([key, closed](const RouteChange& change) mutable {
    for (const auto& page : change.removed)
      if (page.key == key) closed.complete(true);
  });
  co_await closed.wait();
}

// Today's new and old words, as the home page's count cards open them.
class TodayWordLists final : public TodayWordListLauncher {
 public:
  Task<void> open(bool fresh) override { return fresh ? toTodayNewWordsListPage() : toTodayOldWordsListPage(); }
};

DeskActions appDeskActions() {
  return {.openBookChooser = [] { return pushAndWaitClosed("/select_book"); },
          .openDictList = [](std::string id) { return toDictWordsListPage(std::move(id), false); },
          .toastError = [](const std::string& t) { ToastUtil::error(t); }};
}

}  // namespace

// The keys are the names that the cards pass to openList(), so a renamed card needs the same
// change here. "生词本" is not among them: makeAppState() supplies its opener separately, since it
// needs the book itself as an argument.
std::map<std::string, WordListsPageState::ListOpener> WordListsPage::appOpeners(AppRouter* router) {
  return {{"今日单词", [router] { return toTodayWordsListPage(router); }},
          {"今日新词", [router] { return toTodayNewWordsListPage(router); }},
          {"今日旧词", [router] { return toTodayOldWordsListPage(router); }},
          {"今日错词", [router] { return toWrongWordsListPage(false, router); }},
          {"学习中", [router] { return toLearningWordsListPage(router); }},
          {"已掌握", [router] { return toMasteredWordsListPage(router); }},
          {"历史错词", [router] { return toHistoryWrongWordsListPage(router); }},
          {"我的难词", [router] { return toDifficultWordsListPage(router); }},
          {"形近词", [router] { return toConfusableWordsListPage(router); }},
          {"同根词", [router] { return toRootFamilyWordsListPage(router); }}};
}

std::shared_ptr<WordListsPageState> WordListsPage::makeAppState() {
  auto c = WordListsPageState::appCollaborators();
  c.openers = appOpeners();
  c.openRawWordDict = [](DictVo book) { return toDictWordsListPage(std::move(book), true); };
  return WordListsPageState::create(std::move(c));
}

WordListsPage::WordListsPage(std::shared_ptr<WordListsPageState> state, std::shared_ptr<DeskService> desk, Options options)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _deskService(std::move(desk)), _options(options) {
  set_name("e2e_word_lists_page");
  // The widgets are built before the state is listened to, because update() works through pointers
  // that buildContent() sets.
  buildContent();
  _stateSub = _state->listen([this] { update(); });
  // The cards take the style's colours and the text size when they are built: a change builds them
  // again, as a new start would, keeping the place the learner had scrolled to; a tab out of sight does so
  // when it is shown again.
  _look = std::make_unique<LookFollower>(*this, [this] {
    // The position is taken before the rebuild destroys the old scrolled window. buildContent()
    // then points _content at a new one, and the place is restored on that.
    const ScrollPlace place(_content);
    buildContent();
    place.restoreOn(*_content);
  });
}

void WordListsPage::buildContent() {
  // get_children() returns a copy of the list, so destroying the widgets during the loop does not
  // disturb it.
  for (Gtk::Widget* child : get_children()) destroyWidget(*child);
  _cards.clear();
  // Must be emptied along with the cards: the fresh cards carry their default icons, and a
  // remembered meaning would make update() skip drawing the right ones.
  _iconShown.clear();
  pack_start(buildHeader(), false, false);
  _loadingPanel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  _loadingPanel->set_name("e2e_word_lists_loading");
  _loadingPanel->set_valign(Gtk::ALIGN_CENTER);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->start();
  _loadingPanel->pack_start(*spinner, false, false);
  _loadingPanel->pack_start(cssLabel("正在加载词表...", ""), false, false);
  _loadingPanel->set_no_show_all(true);
  pack_start(*_loadingPanel, true, true);

  const auto palette = currentPalette();
  _content = Gtk::make_managed<Gtk::ScrolledWindow>();
  _content->set_name("e2e_word_lists_content");
  _content->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _content->set_no_show_all(true);
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  body->set_margin_start(14);
  body->set_margin_end(14);
  body->set_margin_bottom(_options.bottomInset + 16);
  _content->add(*body);
  pack_start(*_content, true, true);

  _desk = Gtk::make_managed<MyDeskSection>(_deskService, appDeskActions(), [this] {
    // The state goes in as a coroutine parameter, held by a shared pointer, so a reload still
    // running when the page is destroyed keeps a valid state.
    engine::detach([](std::shared_ptr<WordListsPageState> s) -> Task<void> { co_await s->loadData(); }(_state));
  });
  body->pack_start(*_desk, false, false);

  body->pack_start(sectionHeader("今日学习"), false, false);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(10);
  grid->set_column_spacing(10);
  grid->set_column_homogeneous(true);
  // The numbers are column and row: today's new words stand to the right of this card, the old
  // words below it.
  grid->attach(gridCard("today", "今日单词", "x-office-calendar-symbolic", palette.primary), 0, 0);
  grid->attach(gridCard("today_new", "今日新词", "list-add-symbolic", Color(0xFF42A5F5)), 1, 0);
  grid->attach(gridCard("today_old", "今日旧词", "view-refresh-symbolic", Color(0xFFFFA726)), 0, 1);
  grid->attach(gridCard("today_wrong", "今日错词", "dialog-warning-symbolic", alertRed()), 1, 1);
  body->pack_start(*grid, false, false);

  body->pack_start(sectionHeader("核心词库"), false, false);
  auto& core = hubCard(palette, "e2e_word_lists_core");
  core.pack_start(rowCard("learning", "学习中", "正在记忆与巩固中的词汇", tintedIcon("media-playlist-repeat-symbolic", 22, palette.primary), " 词"), false, false);
  core.pack_start(rowCard("mastered", "已掌握", "已完全牢固掌握的高频词", *Gtk::make_managed<DictBookIcon>(DictBookType::masteredBook, 22), " 词"), false, false);
  core.pack_start(rowCard("raw", "生词本", "阅读与查词中标记的高难词", *Gtk::make_managed<DictBookIcon>(DictBookType::rawBook, 22), " 词"), false, false);
  body->pack_start(core, false, false);

  body->pack_start(sectionHeader("专项突破"), false, false);
  // Four wide cards, one list each.
  auto wide = [&](const std::string& key, const std::string& listName, const std::string& subtitle, Gtk::Widget& icon,
                  const std::string& suffix) {
    auto& card = hubCard(palette, "e2e_word_lists_wide_" + key);
    card.pack_start(rowCard(key, listName, subtitle, icon, suffix), false, false);
    body->pack_start(card, false, false);
  };
  wide("history_wrong", "历史错词", "历史做错词汇·专项查漏补缺", tintedIcon("document-open-recent-symbolic", 22, palette.textMuted), " 词");
  wide("difficult", "我的难词", "累计答错 3 次及以上 · 攻坚克难", tintedIcon("emblem-important-symbolic", 22, palette.textMuted), " 词");
  wide("confusable", "形近词", "拼写相似对比辨析", tintedIcon("edit-find-replace-symbolic", 22, Color(0xFF7E57C2)), " 组");
  wide("root_family", "同根词", "一个词根认一串词", tintedIcon("network-workgroup-symbolic", 22, Color(0xFF26A69A)), " 组");
  // The scrolled window is excluded from the page's show_all(), so its contents are shown here.
  // Otherwise it would come up empty when update() makes it visible.
  body->show_all();
  show_all();
  // Fills in the figures at once. After a rebuild the state may not notify again for a long time,
  // and the new desk has no list until this call hands it one.
  update();
}


// Tasks started by taps hold the state as well, so dropping the page's reference need not end it;
// hence the explicit close.
WordListsPage::~WordListsPage() { _state->close(); }

Gtk::Widget& WordListsPage::buildHeader() {
  const auto palette = currentPalette();
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  bar->set_margin_start(14);
  bar->set_margin_end(14);
  bar->set_margin_top(12);
  bar->set_margin_bottom(8);
  if (_options.showBack) {
    auto* back = Gtk::make_managed<Gtk::Button>();
    back->set_name("e2e_word_lists_back");
    back->set_relief(Gtk::RELIEF_NONE);
    back->set_image(tintedIcon("go-previous-symbolic", 20, palette.textPrimary));
    back->signal_clicked().connect([] { goRouter().pop(); });
    bar->pack_start(*back, false, false);
  }
  auto* titles = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& title = cssLabel("词表总览", fontSizeCss(22) + " font-weight: bold; color: " + hubHex(palette.textPrimary) + ";", "e2e_word_lists_title");
  title.set_xalign(0);
  auto& sub = cssLabel("预习新词 · 及时复习 · 深度巩固", "color: " + hubHex(palette.textSecondary) + ";");
  sub.set_xalign(0);
  titles->pack_start(title, false, false);
  titles->pack_start(sub, false, false);
  bar->pack_start(*titles, true, true);
  return *bar;
}

Gtk::Widget& WordListsPage::sectionHeader(const std::string& title) {
  auto& l = cssLabel(title, "font-weight: bold; " + fontSizeCss(16) + " color: " + hubHex(currentPalette().textPrimary) + ";");
  l.set_xalign(0);
  l.set_margin_top(8);
  return l;
}

Gtk::Button& WordListsPage::cardButton(const std::string& key, const std::string& listName) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name("e2e_word_lists_card_" + key);
  b->set_relief(Gtk::RELIEF_NONE);
  // The state is asked for the list by its name, not by the card's key. Both the state and the
  // name are coroutine parameters, because captures of the temporary lambda would be gone after
  // the first suspension.
  b->signal_clicked().connect([this, listName] {
    engine::detach([](std::shared_ptr<WordListsPageState> s, std::string name) -> Task<void> {
      co_await s->openList(std::move(name));
    }(_state, listName));
  });
  return *b;
}

Gtk::Widget& WordListsPage::gridCard(const std::string& key, const std::string& listName, const char* icon, Color color) {
  const auto palette = currentPalette();
  auto& card = hubCard(palette, "e2e_word_lists_grid_" + key);
  auto& button = cardButton(key, listName);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  box->set_margin_start(6);
  box->set_margin_end(6);
  box->set_margin_top(6);
  box->set_margin_bottom(6);
  auto* top = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  // The icon gets a box of its own, so that setIcon() can replace it without touching the rest of
  // the card.
  auto* slot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  slot->pack_start(tintedIcon(icon, 22, color), false, false);
  top->pack_start(*slot, false, false);
  top->pack_end(tintedIcon("go-next-symbolic", 14, palette.textMuted), false, false);
  box->pack_start(*top, false, false);
  auto& name = cssLabel(listName, "color: " + hubHex(palette.textSecondary) + ";");
  name.set_xalign(0);
  box->pack_start(name, false, false);
  auto& count = cssLabel("0", fontSizeCss(26) + " font-weight: bold;", "e2e_word_lists_count_" + key);
  count.set_xalign(0);
  box->pack_start(count, false, false);
  button.add(*box);
  card.pack_start(button, true, true);
  // Registers the widgets under the key for update() and setIcon(). The suffix is empty because
  // these large figures stand alone, while the row cards add a unit, as in "0 词".
  _cards[key] = Card{.count = &count, .iconSlot = slot, .suffix = ""};
  return card;
}

Gtk::Widget& WordListsPage::rowCard(const std::string& key, const std::string& listName, const std::string& subtitle,
                                    Gtk::Widget& leading, const std::string& suffix) {
  const auto palette = currentPalette();
  auto& button = cardButton(key, listName);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  row->set_margin_top(6);
  row->set_margin_bottom(6);
  auto* slot = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  slot->set_valign(Gtk::ALIGN_CENTER);
  slot->pack_start(leading, false, false);
  row->pack_start(*slot, false, false);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& name = cssLabel(listName, "font-weight: bold; color: " + hubHex(palette.textPrimary) + ";");
  name.set_xalign(0);
  auto& sub = cssLabel(subtitle, fontSizeCss(12) + " color: " + hubHex(palette.textMuted) + ";");
  sub.set_xalign(0);
  texts->pack_start(name, false, false);
  texts->pack_start(sub, false, false);
  row->pack_start(*texts, true, true);
  row->pack_end(tintedIcon("go-next-symbolic", 14, palette.textMuted), false, false);
  auto& count = cssLabel("0" + suffix, "font-weight: bold; color: " + hubHex(palette.textSecondary) + ";",
                         "e2e_word_lists_count_" + key);
  row->pack_end(count, false, false);
  button.add(*row);
  _cards[key] = Card{.count = &count, .iconSlot = slot, .suffix = suffix};
  return button;
}

// The key must belong to a card already built, since at() throws for an unknown one. The slot is
// shown again afterwards because a new widget starts out hidden.
void WordListsPage::setIcon(const std::string& key, Gtk::Widget& icon) {
  auto* slot = _cards.at(key).iconSlot;
  clearChildren(*slot);
  slot->pack_start(icon, false, false);
  slot->show_all();
}

void WordListsPage::update() {
  // Either the loading panel or the content is visible, never both. Until the state is loaded,
  // nothing below runs and the desk gets no list.
  _loadingPanel->set_visible(!_state->loaded());
  _content->set_visible(_state->loaded());
  if (!_state->loaded()) return;
  // Links the card keys to the list names. Each key here needs a card from buildContent(), or at()
  // below throws. A count of 12 for "learning" reads "12 词", and for "confusable" "12 组".
  static const std::map<std::string, std::string> names = {
      {"today", "今日单词"},        {"today_new", "今日新词"}, {"today_old", "今日旧词"}, {"today_wrong", "今日错词"},
      {"learning", "学习中"},       {"mastered", "已掌握"},    {"raw", "生词本"},       {"history_wrong", "历史错词"},
      {"difficult", "我的难词"},    {"confusable", "形近词"},  {"root_family", "同根词"}};
  for (const auto& [key, name] : names) {
    auto& card = _cards.at(key);
    // A count still being worked out shows no figure rather than a stale or a zero one.
    card.count->set_text(_state->countPending(name) ? std::string("…") : std::to_string(_state->countOf(name)) + card.suffix);
  }
  const auto palette = currentPalette();
  // Icons that tell the count: drawn anew only when their meaning changes.
  auto iconOnce = [&](const std::string& key, const std::string& meaning, const char* icon, Color c) {
    // On the first call the lookup inserts an empty string, which differs from every meaning used
    // here, so the icon is drawn at least once after each rebuild.
    if (_iconShown[key] == meaning) return;
    _iconShown[key] = meaning;
    auto& image = tintedIcon(icon, 22, c);
    image.set_name("e2e_word_lists_icon_" + key + "_" + meaning);
    setIcon(key, image);
  };
  const bool wrongToday = _state->countOf("今日错词") > 0;
  iconOnce("today_wrong", wrongToday ? "alert" : "clear", wrongToday ? "dialog-warning-symbolic" : "object-select-symbolic",
           wrongToday ? alertRed() : palette.textMuted);
  // Set on every update, not just on a change, so the figure also loses its red when the count
  // falls back to 0.
  setWidgetCss(*_cards.at("today_wrong").count, fontSizeCss(26) + " font-weight: bold;" +
                                                    (wrongToday ? " color: " + hubHex(alertRed()) + ";" : std::string()));
  const bool historic = _state->countOf("历史错词") >= 1;
  iconOnce("history_wrong", historic ? "on" : "off", "document-open-recent-symbolic",
           historic ? Color(0xFFE53935) : palette.textMuted);
  const bool difficult = _state->countOf("我的难词") >= 1;
  iconOnce("difficult", difficult ? "on" : "off", "emblem-important-symbolic",
           difficult ? Color(0xFFFFA000) : palette.textMuted);
  // Safe to repeat on every notification, as the desk ignores a list it already has. A desk built
  // anew has none yet and therefore starts its own load.
  _desk->setLearningDicts(_state->learningDicts());
}

void registerWordListsPage() {
  TodayWordListLauncher::install(std::make_shared<TodayWordLists>());
  ScreenRegistry::registerScreen("/word_lists", [](const RoutePage&) -> Gtk::Widget* {
    // Each opening of the route gets its own state and desk service. canPop() is asked when the
    // page is created, so the back button appears when there is a page to return to.
    return Gtk::make_managed<WordListsPage>(WordListsPage::makeAppState(), std::make_shared<DeskService>(),
                                            WordListsPage::Options{.showBack = goRouter().canPop()});
  });
  // The home tab builds the same page with a state of its own. Its bottom inset is added to the
  // lower margin, so the last card can be scrolled clear of what covers that edge.
  HomeTabPages::install(NavTabKey::wordLists, [](const HomeTabContext& context) -> Gtk::Widget* {
    return Gtk::make_managed<WordListsPage>(WordListsPage::makeAppState(), std::make_shared<DeskService>(),
                                            WordListsPage::Options{.bottomInset = context.bottomInset});
  });
}

}  // namespace vokra
