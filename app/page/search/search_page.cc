/*
 * Builds the word search screen: an entry box on top, a result list, and two panels that stand in
 * for it when there are no results. Typing goes from the entry to SearchPageState, whose
 * notifications come back to update(), which picks the list or a panel and lets updateRows() turn
 * the results into row looks. The list then builds or refills row widgets from those looks and the
 * state's results, reading both by the same index, so the two must stay in step. The entrance
 * animation and changes of theme or text size work on the same rows. The page is offered both as a
 * route and as a home tab.
 */
#include "app/page/search/search_page.h"

#include <algorithm>
#include <cmath>

#include "app/page/index/home_tab_pages.h"
#include "app/router/app_router.h"
#include "app/services/word/word_meanings.h"
#include "app/startup/screen_wiring.h"
#include "app/theme/theme_css.h"
#include "app/util/text.h"
#include "app/widget/before_next_frame.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/painters.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

// Words, phonetics and meanings go into Pango markup, where a bare & or < would make the whole
// string fail to parse.
std::string escMarkup(const std::string& s) { return Glib::Markup::escape_text(s); }

// Slow at both ends: 0.25 gives 0.0625 and 0.75 gives 0.9375. The ease-out curve below starts fast
// instead and has already reached 0.875 at 0.5.
double easeInOutCurve(double t) { return t < 0.5 ? 4 * t * t * t : 1 - std::pow(-2 * t + 2, 3) / 2; }
double easeOutCubicCurve(double t) { return 1 - std::pow(1 - t, 3); }

// Takes markup and not plain text, so callers escape what they insert. The label is managed, so
// the container it is packed into owns it.
Gtk::Label& searchLabel(const std::string& markup, const std::string& name = {}) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  l->set_markup(markup);
  if (!name.empty()) l->set_name(name);
  return *l;
}

Gtk::Image& searchIcon(const char* name, int pixels) {
  auto* i = Gtk::make_managed<Gtk::Image>();
  i->set_from_icon_name(name, Gtk::ICON_SIZE_BUTTON);
  i->set_pixel_size(pixels);
  return *i;
}

// The spelling with the typed prefix in the accent colour, extra bold.
std::string spellMarkup(const std::string& spell, const std::string& query, const AppThemeConfig& palette) {
  // The length is used as a byte count in substr, so it has to end on a whole UTF-8 character.
  // With 3 for "apple", "app" takes the accent colour and "le" the normal one.
  const std::size_t n = SearchPageState::highlightLength(spell, query);
  const std::string text = cssColor(palette.textPrimary);
  if (n == 0) return "<span weight='bold' foreground='" + text + "'>" + escMarkup(spell) + "</span>";
  return "<span weight='ultrabold' foreground='" + cssColor(palette.primary) + "'>" + escMarkup(spell.substr(0, n)) +
         "</span><span weight='bold' foreground='" + text + "'>" + escMarkup(spell.substr(n)) + "</span>";
}

std::string meaningMarkup(const std::string& meaning, const AppThemeConfig& palette) {
  std::string markup;
  // Tag spans are set smaller and in the secondary colour; other text gets no span and so takes
  // the label's own colour.
  for (const auto& span : SearchPageState::meaningSpans(meaning)) {
    if (span.isTag) {
      markup += "<span size='smaller' weight='medium' letter_spacing='300' foreground='" +
                cssColor(palette.textSecondary) + "'>" + escMarkup(span.text) + "</span>";
    } else {
      markup += escMarkup(span.text);
    }
  }
  return markup;
}

}  // namespace

// What one result's row shows, and the key the list knows the row by: a row whose key is still there
// after new results keeps its widget.
struct SearchPage::RowLook {
  std::string key;
  std::string spell, phonetic, meaning;  // markup
};

// A result row: the divider over it (none over the first) and the tappable row. New results refill
// it in place.
class SearchPage::ResultRow : public Gtk::Box {
 public:
  ResultRow() : Gtk::Box(Gtk::ORIENTATION_VERTICAL) {}
  // buildRow sets these pointers before it calls fill, which uses them without a null check. GTK
  // owns the widgets.
  Gtk::Separator* divider = nullptr;
  Gtk::EventBox* row = nullptr;
  Gtk::Label* spell = nullptr;
  Gtk::Label* phonetic = nullptr;
  Gtk::Label* meaning = nullptr;
  RowLook shown;
  // The row's own copy, read by its click handlers when they run, so a refilled row plays and
  // opens its new word.
  WordVo word;

  // Compares the new look with the one on show and sets only the labels whose markup differs,
  // sparing the others a new layout. The shown look must be replaced after those comparisons. On a
  // fresh row it is empty, which matches the empty labels buildRow makes.
  void fill(const RowLook& look, const WordVo& shownWord, bool first) {
    auto setMarkup = [](Gtk::Label& label, const std::string& was, const std::string& markup) {
      if (markup != was) label.set_markup(markup);
    };
    setMarkup(*spell, shown.spell, look.spell);
    setMarkup(*phonetic, shown.phonetic, look.phonetic);
    // An empty phonetic is hidden and not just blank, so the box adds no extra gap for it.
    phonetic->set_visible(!look.phonetic.empty());
    setMarkup(*meaning, shown.meaning, look.meaning);
    divider->set_visible(!first);
    shown = look;
    word = shownWord;
  }
};

// Creates the entry, the list and both panels before it listens to anything, because update() uses
// them without null checks.
SearchPage::SearchPage(std::shared_ptr<SearchPageState> state, Options options, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL),
      _state(std::move(state)),
      _options(options),
      _holder(holder),
      _style(holder.themeStyle()),
      _fontScale(holder.fontScale()) {
  set_name("e2e_search_page");
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  bar->set_margin_start(12);
  bar->set_margin_end(12);
  bar->set_margin_top(10);
  bar->set_margin_bottom(8);
  if (_options.showBack) {
    auto* back = Gtk::make_managed<Gtk::Button>();
    back->set_name("e2e_search_back");
    back->set_relief(Gtk::RELIEF_NONE);
    back->set_image(searchIcon("go-previous-symbolic", 20));
    back->set_valign(Gtk::ALIGN_CENTER);
    back->signal_clicked().connect([] { goRouter().pop(); });
    bar->pack_start(*back, false, false);
  }
  bar->pack_start(buildSearchBox(), true, true);
  pack_start(*bar, false, false);

  auto* body = Gtk::make_managed<Gtk::Overlay>();
  _list = Gtk::make_managed<IndexedListView>();
  // GTK destroys the children before this page: the pointer is cleared then.
  _list->add_destroy_notify_callback(&_list, [](void* list) -> void* {
    *static_cast<IndexedListView**>(list) = nullptr;
    return nullptr;
  });
  _list->set_name("e2e_search_results");
  _list->setPadding(0, _options.bottomInset + 12);
  _list->setEstimatedRowHeight(76);
  // These callbacks capture the page and read its looks when the list calls them, so the
  // destructor has to detach them. Refill returns false for a widget that is not a ResultRow.
  _list->setRows({.count = [this] { return static_cast<int>(_looks.size()); },
                  .keyOf = [this](int i) { return _looks[static_cast<std::size_t>(i)].key; },
                  .build = [this](int i) { return buildRow(i); },
                  .refill = [this](int i, Gtk::Widget& w) {
                    auto* r = dynamic_cast<ResultRow*>(&w);
                    if (!r) return false;
                    const auto at = static_cast<std::size_t>(i);
                    r->fill(_looks[at], _state->results()[at], i == 0);
                    return true;
                  }});
  // The overlay sizes its layers by a scrolled main child's content, which is not laid out while the
  // list is hidden; a plain box in between gives the panels the whole body.
  auto* main = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  main->pack_start(*_list, true, true);
  body->add(*main);
  auto* panels = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  panels->set_margin_bottom(_options.bottomInset);
  panels->pack_start(buildWelcome(), true, true);
  panels->pack_start(buildNotFound(), true, true);
  body->add_overlay(*panels);
  // The panels' box lies over the whole body even while both panels are hidden; without this it
  // would keep clicks and scrolling from the list beneath.
  body->set_overlay_pass_through(*panels, true);
  pack_start(*body, true, true);

  _stateSub = _state->listen([this] { update(); });
  _scrollSub = _state->listenScrollToTop([this] { scrollToTop(); });
  // A new style or text size, once the holder has told every listener (the app's style sheet among them).
  _holderSub = _holder.listen([this] {
    // The page may be destroyed before the deferred call runs, so the token is tested before any
    // member is touched. Putting the work off also means that several notices in a row cost
    // little: after the first, followAppearance finds nothing changed.
    runBeforeNextFrame([this, alive = _lifetime.token()] {
      if (alive) followAppearance();
    });
  });
  _entranceTick = add_tick_callback(sigc::mem_fun(*this, &SearchPage::onEntranceTick));
  // The panels and the clear button are marked no-show-all, so this leaves them hidden and
  // update() decides which panel appears. applyEntrance then puts the starting fade and slide on
  // them before the first tick.
  show_all();
  update();
  applyEntrance();
}

// The widgets can outlive this class's members, since the base destructor runs after the members
// are gone. So the scroll timer is stopped, the destroy notice that would write to _list is
// removed, and the row callbacks are detached while the members still exist. _list is null here if
// GTK has already destroyed it.
SearchPage::~SearchPage() {
  _scrollTimer.disconnect();
  if (_list) {
    _list->remove_destroy_notify_callback(&_list);
    _list->detachRows();
  }
  // The id is 0 once the entrance has finished, so a callback that has already ended is not
  // removed twice.
  if (_entranceTick && gobj()) remove_tick_callback(_entranceTick);
  _state->pageGone();
}

Gtk::Widget& SearchPage::buildSearchBox() {
  _box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _box->set_name("e2e_search_box");
  _box->set_size_request(-1, kBoxHeight);
  _box->pack_start(searchIcon("system-search-symbolic", 18), false, false);
  _field = Gtk::make_managed<Gtk::Entry>();
  _field->set_name("e2e_search_field");
  _field->set_has_frame(false);
  _field->set_placeholder_text("输入单词或中文释义...");
  _field->set_valign(Gtk::ALIGN_CENTER);
  // Strips the entry's own frame, because the surrounding box draws the border and the focus look.
  setWidgetCss(*_field, "background: transparent; border: none; box-shadow: none;");
  _box->pack_start(*_field, true, true);
  _clear = Gtk::make_managed<Gtk::Button>();
  _clear->set_name("e2e_search_clear");
  _clear->set_relief(Gtk::RELIEF_NONE);
  _clear->set_image(searchIcon("window-close-symbolic", 12));
  _clear->set_valign(Gtk::ALIGN_CENTER);
  // Without this the page's show_all would reveal the clear button beside an empty entry. It also
  // takes no focus, so a click on it leaves the cursor in the entry.
  _clear->set_no_show_all(true);
  _clear->set_can_focus(false);
  _clear->signal_clicked().connect([this] { _field->set_text(""); });  // the change handler searches ""
  _box->pack_start(*_clear, false, false);
  auto* go = Gtk::make_managed<Gtk::Button>("查词");
  go->set_name("e2e_search_submit");
  go->set_relief(Gtk::RELIEF_NONE);
  go->set_can_focus(false);
  go->set_valign(Gtk::ALIGN_CENTER);
  go->signal_clicked().connect([this] { _state->performExactSearch(_field->get_text()); });
  _box->pack_start(*go, false, false);

  // update() is called here as well as from the state's notice because the choice of panel depends
  // on the text itself: typing a first letter while there are no results must replace the welcome
  // panel even if the state reports nothing.
  _field->signal_changed().connect([this] {
    const std::string text = _field->get_text();
    _clear->set_visible(!text.empty());
    _state->onSearchTextChanged(text);
    update();
  });
  _field->signal_activate().connect([this] { _state->performExactSearch(_field->get_text()); });
  // Returning false lets the entry go on handling the focus event, and the last argument runs
  // these handlers ahead of its own.
  _field->signal_focus_in_event().connect([this](GdkEventFocus*) { updateBoxLook(); return false; }, false);
  _field->signal_focus_out_event().connect([this](GdkEventFocus*) { updateBoxLook(); return false; }, false);
  updateBoxLook();
  return *_box;
}

void SearchPage::updateBoxLook() {
  const auto palette = AppThemeConfig::of(_holder.themeStyle());
  const bool focused = _field && _field->has_focus();
  Color shadow = palette.primary;
  // Keeps the accent's red, green and blue and replaces its alpha: 0x40 is about 25% when focused,
  // 0x14 about 8% otherwise.
  shadow.argb = (shadow.argb & 0x00FFFFFF) | (focused ? 0x40000000u : 0x14000000u);
  // A radius of half the height gives round ends. The style is written out whole on each call, so
  // this also serves to pick up a new theme.
  setWidgetCss(*_box, "background-color: " + cssColor(palette.cardBase) + "; border-radius: " +
                          std::to_string(kBoxHeight / 2) + "px; padding: 0 6px 0 14px; border: " +
                          (focused ? "2px solid " + cssColor(palette.primary) : "1px solid " + cssColor(palette.cardBorder)) +
                          "; box-shadow: 0 " + (focused ? "4px 14px " : "2px 6px ") + cssColor(shadow) + ";");
}

Gtk::Widget& SearchPage::buildWelcome() {
  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  panel->set_name("e2e_search_welcome");
  panel->set_no_show_all(true);
  panel->set_halign(Gtk::ALIGN_CENTER);
  panel->set_valign(Gtk::ALIGN_CENTER);
  panel->pack_start(searchIcon("system-search-symbolic", 56), false, false);
  panel->pack_start(searchLabel("<span size='x-large' weight='bold'>查单词 · 找例句</span>", "e2e_search_welcome_title"),
                    false, false);
  _welcomeLine = &searchLabel("");
  _welcomeLine->set_line_wrap(true);
  _welcomeLine->set_max_width_chars(40);  // about 520 wide at the body size
  panel->pack_start(*_welcomeLine, false, false);
  // The panel itself ignores show_all, so its children are shown here; afterwards set_visible on
  // the panel alone is enough.
  for (auto* child : panel->get_children()) child->show_all();
  _welcome = panel;
  updatePanelLook();
  return *panel;
}

Gtk::Widget& SearchPage::buildNotFound() {
  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  panel->set_name("e2e_search_not_found");
  panel->set_no_show_all(true);
  panel->set_halign(Gtk::ALIGN_CENTER);
  panel->set_valign(Gtk::ALIGN_CENTER);
  panel->pack_start(searchIcon("edit-find-replace-symbolic", 56), false, false);
  panel->pack_start(searchLabel("<span size='large' weight='bold'>未找到相关单词</span>"), false, false);
  _notFoundLine = &searchLabel("");
  panel->pack_start(*_notFoundLine, false, false);
  for (auto* child : panel->get_children()) child->show_all();
  _notFound = panel;
  updatePanelLook();
  return *panel;
}

// buildWelcome calls this before buildNotFound has made its label, hence the test on each. The
// colour is baked into the markup, so a theme change has to set both lines again.
void SearchPage::updatePanelLook() {
  const std::string secondary = cssColor(AppThemeConfig::of(_holder.themeStyle()).textSecondary);
  if (_welcomeLine)
    _welcomeLine->set_markup("<span foreground='" + secondary + "'>支持输入英文拼写、中文释义或模糊前缀</span>");
  if (_notFoundLine)
    _notFoundLine->set_markup("<span foreground='" + secondary + "'>可尝试输入完整单词拼写或核心释义</span>");
}

void SearchPage::followAppearance() {
  if (_holder.themeStyle() == _style && _holder.fontScale() == _fontScale) return;
  _style = _holder.themeStyle();
  _fontScale = _holder.fontScale();
  updateBoxLook();
  updatePanelLook();
  // The rows key holds the query and the words but no colours. Unless it is cleared, updateRows()
  // would find it unchanged and keep markup in the old palette.
  _rowsKey.clear();
  updateRows();
  // The rows that kept their key still carry the old sizes and icon colour.
  _list->rebuildRows();
  applyEntrance();
}

// With results the list shows and both panels hide. Without them, blank text gives the welcome
// panel and other text the not-found one; text of spaces alone counts as blank because it is
// trimmed.
void SearchPage::update() {
  const bool empty = _state->results().empty();
  const bool blank = text::trim(_field->get_text().raw()).empty();
  _welcome->set_visible(empty && blank);
  _notFound->set_visible(empty && !blank);
  // Shown or not, the list keeps its place and width, so that the first results are measured at it.
  _list->set_child_visible(!empty);
  updateRows();
}

void SearchPage::updateRows() {
  // The key joins the last query with each word's id, or its spelling when it has no id. A notice
  // that changes neither stops at the comparison, which leaves the rows and the generation as they
  // were.
  std::string key = _state->lastQuery();
  for (const auto& w : _state->results()) key += "\x1f" + w.id.value_or(w.spell);
  if (key == _rowsKey) return;
  _rowsKey = std::move(key);
  // A new set of results makes earlier taps stale: the check that buildRow hands to openWord
  // compares its saved generation with this one.
  ++_rowGeneration;
  const auto& results = _state->results();
  const std::string query = text::trim(_field->get_text().raw());
  const auto palette = AppThemeConfig::of(_holder.themeStyle());
  // The looks are filled in the order of the results, and the list is told to reload only once
  // they are complete, so that an index means the same word in both.
  _looks.clear();
  _looks.reserve(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    const WordVo& word = results[i];
    RowLook look;
    look.spell = spellMarkup(word.spell, query, palette);
    if (const std::string phonetic = SearchPageState::phoneticLine(word); !phonetic.empty())
      look.phonetic = "<span foreground='" + cssColor(palette.textSecondary) + "'>" + escMarkup(phonetic) + "</span>";
    look.meaning = meaningMarkup(getMeaningStr(word), palette);
    // The key holds everything the row shows, so a changed highlight or meaning counts as a
    // different row, and the first is marked because it has no divider. The last literal is split
    // because a hex escape takes in every hex digit after it and would swallow the f of "first".
    look.key = word.id.value_or(word.spell) + '\x1f' + look.spell + '\x1f' + look.phonetic + '\x1f' + look.meaning +
               (i == 0 ? "\x1f" "first" : "");
    _looks.push_back(std::move(look));
  }
  _list->reload();
  applyEntrance();
}

// Returns the tappable part of each row and not the outer box. An index whose widget is null or of
// another type is skipped, so the result can be shorter than the row count.
std::vector<Gtk::Widget*> SearchPage::rows() const {
  std::vector<Gtk::Widget*> out;
  for (int i = 0; i < _list->rowCount(); ++i)
    if (auto* r = dynamic_cast<ResultRow*>(_list->rowWidget(i))) out.push_back(r->row);
  return out;
}

Gtk::Widget* SearchPage::buildRow(int index) {
  const auto palette = AppThemeConfig::of(_holder.themeStyle());
  auto* r = Gtk::make_managed<ResultRow>();
  r->set_margin_start(12);
  r->set_margin_end(12);
  r->divider = Gtk::make_managed<Gtk::Separator>(Gtk::ORIENTATION_HORIZONTAL);
  r->divider->set_margin_start(14);
  r->divider->set_margin_end(14);
  // Exempt from show_all, like the phonetic label, so that their visibility is settled by fill
  // alone.
  r->divider->set_no_show_all(true);
  r->pack_start(*r->divider, false, false);
  r->row = Gtk::make_managed<Gtk::EventBox>();
  r->row->set_name("e2e_search_row");
  r->row->add_events(Gdk::BUTTON_RELEASE_MASK);
  auto* lines = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  lines->set_margin_start(14);
  lines->set_margin_end(14);
  lines->set_margin_top(12);
  lines->set_margin_bottom(12);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  r->spell = &searchLabel("", "e2e_search_row_spell");
  r->spell->set_ellipsize(Pango::ELLIPSIZE_END);
  r->spell->set_xalign(0);
  first->pack_start(*r->spell, false, false);
  r->phonetic = &searchLabel("", "e2e_search_row_phonetic");
  r->phonetic->set_ellipsize(Pango::ELLIPSIZE_END);
  r->phonetic->set_no_show_all(true);
  first->pack_start(*r->phonetic, false, false);
  auto* sound = Gtk::make_managed<Gtk::Button>();
  sound->set_name("e2e_search_row_sound");
  sound->set_relief(Gtk::RELIEF_NONE);
  sound->set_can_focus(false);
  sound->add(*Gtk::make_managed<ModernSoundWaveIcon>(16, false, palette.primary));
  // The handler captures the row and not the word, so it plays whatever the row holds at the
  // click. The button sits inside that row, so the row is there whenever it is clicked.
  sound->signal_clicked().connect([this, r] { _state->playWordSound(r->word); });
  first->pack_start(*sound, false, false);
  first->pack_end(searchIcon("go-next-symbolic", 16), false, false);
  lines->pack_start(*first, false, false);
  r->meaning = &searchLabel("", "e2e_search_row_meaning");
  r->meaning->set_xalign(0);
  r->meaning->set_line_wrap(true);
  // The limit of two lines takes effect only together with wrapping and ellipsizing, so the three
  // settings belong together.
  r->meaning->set_lines(2);
  r->meaning->set_ellipsize(Pango::ELLIPSIZE_END);
  lines->pack_start(*r->meaning, false, false);
  r->row->add(*lines);
  // Other buttons return false and pass on to further handlers. The check given to openWord holds
  // the generation at the tap and tests the page's token first, so that no member is read once the
  // page is gone.
  r->row->signal_button_release_event().connect([this, r](GdkEventButton* e) {
    if (e->button != 1) return false;
    _state->openWord(r->word, [alive = _lifetime.token(), gen = _rowGeneration, this] {
      return alive.alive() && gen == _rowGeneration;
    });
    return true;
  });
  r->pack_start(*r->row, false, false);
  // A row built halfway through the entrance joins at the current fade: at 0.25 it gets that
  // opacity and sits 12 pixels low. A row built later starts at rest.
  const bool settled = _fade >= 1;
  r->row->set_opacity(settled ? 1 : _fade);
  r->row->set_margin_top(settled ? 0 : static_cast<int>((1 - _fade) * 16));
  r->show_all();
  const auto at = static_cast<std::size_t>(index);
  // Comes last because it needs the labels in place; the row is then ready to be measured with its
  // real text.
  r->fill(_looks[at], _state->results()[at], index == 0);
  return r;
}

// Frame time is in microseconds, hence the division by 1000. A negative start means no tick has
// run yet, so the animation counts from the first frame and not from construction.
bool SearchPage::onEntranceTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  const std::int64_t now = clock->get_frame_time();
  if (_entranceStart < 0) _entranceStart = now;
  const double ms = (now - _entranceStart) / 1000.0;
  _fade = easeInOutCurve(std::clamp(ms / kFadeMs, 0.0, 1.0));
  _slide = easeOutCubicCurve(std::clamp(ms / kSlideMs, 0.0, 1.0));
  applyEntrance();
  // The slide's length alone ends the animation, so kFadeMs must not be longer than kSlideMs or
  // the rows would stay partly faded. Returning false removes the callback, and the id is cleared
  // so that the destructor leaves it alone.
  if (ms >= kSlideMs) {
    _entranceTick = 0;
    return false;
  }
  return true;
}

void SearchPage::applyEntrance() {
  // Only the welcome panel slides as well as fades: in a page 600 high it starts 120 pixels down,
  // and at a slide of 0.875 it is 15 down.
  _welcome->set_opacity(_fade);
  // From a fifth of the height below to rest.
  _welcome->set_margin_top(static_cast<int>((1 - _slide) * 0.2 * std::max(0, get_allocated_height())));
  const bool settled = _fade >= 1;
  bool moved = false;
  for (auto* row : rows()) {
    row->set_opacity(settled ? 1 : _fade);
    const int shift = settled ? 0 : static_cast<int>((1 - _fade) * 16);
    // The margin is part of the row's height, so the list is measured again below, but only when
    // some row really moved. Once settled, the calls that follow new results usually skip that
    // work.
    if (row->get_margin_top() == shift) continue;
    row->set_margin_top(shift);
    moved = true;
  }
  if (moved) _list->remeasure();
}

// Does nothing while the list is off screen, has no results or is already at the top.
void SearchPage::scrollToTop() {
  if (!_list->get_mapped() || _state->results().empty()) return;
  auto adjustment = _list->get_vadjustment();
  const double from = adjustment->get_value();
  if (from <= 0) return;
  // Stops a scroll still under way, so that two timers do not pull the same adjustment in
  // different directions.
  _scrollTimer.disconnect();
  const std::int64_t start = g_get_monotonic_time();
  _scrollTimer = Glib::signal_timeout().connect(
      [adjustment, from, start] {
        // Position comes from elapsed time and not from a count of ticks, so late ticks do not
        // stretch the scroll. From 800, halfway through gives 100, and at 1 it sets exactly 0 and
        // ends. The callback holds its own reference to the adjustment and does not use the page.
        const double t = std::clamp((g_get_monotonic_time() - start) / 1000.0 / kScrollMs, 0.0, 1.0);
        adjustment->set_value(from * (1 - easeOutCubicCurve(t)));
        return t < 1;
      },
      16);
}

// Each entry point creates a fresh state and page whenever its builder runs. The route shows a
// back button only if there is a page to return to at that moment; the tab passes on its bottom
// inset instead and leaves showBack at its default.
void registerSearchPage() {
  ScreenRegistry::registerScreen("/search", [](const RoutePage&) -> Gtk::Widget* {
    SearchPage::Options options;
    options.showBack = goRouter().canPop();
    return Gtk::make_managed<SearchPage>(SearchPageState::create(searchPageAppDeps()), options);
  });
  HomeTabPages::install(NavTabKey::search, [](const HomeTabContext& context) -> Gtk::Widget* {
    SearchPage::Options options;
    options.bottomInset = context.bottomInset;
    return Gtk::make_managed<SearchPage>(SearchPageState::create(searchPageAppDeps()), options);
  });
}

}  // namespace vokra
