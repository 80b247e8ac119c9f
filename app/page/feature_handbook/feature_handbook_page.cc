/*
 * Builds the page of tips: a back button with a title, a search field, a progress card, category
 * chips and a foldable card per tip. build() makes the widgets, once from the constructor and
 * again for a new look, because colours and text sizes are written into their CSS at that time.
 * The field, the chips and the cards change only _state; its listener calls render(), which shows,
 * hides and unfolds the existing cards and restyles the chips. On first show a frame callback,
 * buildMore(), adds the cards that build() left out.
 */
#include "app/page/feature_handbook/feature_handbook_page.h"

#include "app/page/daily_challenge/daily_challenge_page.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/challenge_option_bar.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "app/widget/frame/page_back_button.h"
#include "app/widget/look_follower.h"
#include "app/widget/tap_area.h"

namespace vokra {

namespace {

// The handbook's text in a colour, at a design size scaled like the window's text.
std::string hbInk(Color c, int px, const char* weight = "normal") {
  // The size comes first as a finished declaration and the text ends in a semicolon, so callers
  // can append more, as the badge in addCard() does.
  return fontSizeCss(px) + " font-weight: " + weight + "; color: " + cssColor(c) + ";";
}

// The wrap mode lets a line break inside a word that is too wide for it, not just between words.
// With xalign 0 the text stays at the left edge when packing gives the label more width than it
// needs.
Gtk::Label& hbText(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = styledLabel(text, css, name);
  l.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  l.set_xalign(0);
  return l;
}

// Cards that fill a first screen, and how many more each later frame builds.
constexpr std::size_t kCardsAtOnce = 10;
// With kCardsAtOnce this sets the pace: a list of 30 tips would stand at 10 cards after build(),
// then at 21 and 30 after two building frames.
constexpr std::size_t kCardsPerFrame = 11;

}  // namespace

// The two listeners differ in reach: a new look runs build() and replaces the widgets, a change of
// the state runs render() and only adjusts them.
FeatureHandbookPage::FeatureHandbookPage(std::unique_ptr<FeatureHandbookState> state, DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0),
      _state(std::move(state)),
      _holder(holder),
      _look([this] { build(); }, holder) {
  set_name("e2e_feature_handbook_page");
  build();
  _stateSub = _state->listen([this] { render(); });
}

// Clears the page and fills it again. What has to outlive the old widgets is read from _search and
// _scroller first, before clearChildren() and before either pointer is set anew.
void FeatureHandbookPage::build() {
  // A rebuild keeps the learner's field text and scroll place; the filter and the open tips live in the state.
  const std::string typed = _search ? std::string(_search->get_text()) : std::string();
  const ScrollPlace place(_scroller);
  // Has to be read before _scroller is assigned below. Later on, even the first build would look
  // like a rebuild and make all the cards at once.
  const bool firstBuild = !_scroller;
  clearChildren(*this);
  // Both lists hold plain pointers to the widgets just cleared, so they are emptied with them;
  // otherwise render() would reach into destroyed widgets.
  _cards.clear();
  _chips.clear();
  const auto p = AppThemeConfig::of(_holder.themeStyle());
  setWidgetCss(*this, "background-color: " + cssColor(dailyChallengeBackground(p.isDark)) + ";");

  auto& header = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  header.set_margin_start(8);
  header.set_margin_top(6);
  header.set_size_request(-1, 52);
  auto& back = *Gtk::make_managed<PageBackButton>(p.textPrimary, 20);
  back.set_size_request(48, 48);
  back.set_valign(Gtk::ALIGN_CENTER);
  header.pack_start(back, Gtk::PACK_SHRINK);
  header.pack_start(cssLabel("玩转技巧与常见问题", hbInk(p.textPrimary, 18, "bold"), "e2e_page_title"), Gtk::PACK_SHRINK);
  pack_start(header, Gtk::PACK_SHRINK);

  auto& scroller = *Gtk::make_managed<Gtk::ScrolledWindow>();
  _scroller = &scroller;
  // Without sideways scrolling the body takes the width of the viewport, and the tips' texts wrap
  // to it.
  scroller.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  auto& body = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);
  body.set_margin_start(16);
  body.set_margin_end(16);
  body.set_margin_top(8);
  body.set_margin_bottom(24);

  // The search field.
  _search = Gtk::make_managed<Gtk::Entry>();
  _search->set_name("e2e_handbook_search");
  _search->set_size_request(-1, 40);
  _search->set_placeholder_text("搜索手势、释义、发音、同步等秘籍与问题...");
  _search->set_icon_from_icon_name("system-search-symbolic", Gtk::ENTRY_ICON_PRIMARY);
  // The text goes back in before signal_changed is connected, so restoring it does not send the
  // same query to the state again.
  if (!typed.empty()) {
    _search->set_text(typed);
    _search->set_icon_from_icon_name("edit-clear-symbolic", Gtk::ENTRY_ICON_SECONDARY);
  }
  setWidgetCss(*_search, "min-height: 40px; border-radius: 12px; " + fontSizeCss(14) + " padding: 0 10px; color: " +
                             cssColor(p.textPrimary) + "; background-color: " + cssColor(p.cardBase) + ";");
  _search->signal_changed().connect([this] {
    _search->set_icon_from_icon_name(_search->get_text().empty() ? "" : "edit-clear-symbolic", Gtk::ENTRY_ICON_SECONDARY);
    _state->setQuery(std::string(_search->get_text()));
  });
  // set_text() itself emits the changed signal, so the handler above passes the new query on and
  // updates the icon; nothing else has to be reset here.
  _search->signal_icon_release().connect([this](Gtk::EntryIconPosition pos, const GdkEventButton*) {
    if (pos == Gtk::ENTRY_ICON_SECONDARY) _search->set_text("");
  });
  body.pack_start(*_search, Gtk::PACK_SHRINK);

  // The progress card.
  auto& progress = *Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{.padding = Insets::all(16)}, _holder);
  progress.set_name("e2e_handbook_progress");
  auto& progressRow = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto& tile = cssLabel("🍒", fontSizeCss(24) + " padding: 8px; border-radius: 12px; background-color: " +
                                  cssColor(p.primary.withOpacity(p.isDark ? 0.20 : 0.12)) + ";");
  tile.set_valign(Gtk::ALIGN_START);
  progressRow.pack_start(tile, Gtk::PACK_SHRINK);
  auto& progressText = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  const auto count = _state->unlockedCount();
  progressText.pack_start(hbText("秘籍掌握度：" + std::to_string(count) + " / " + std::to_string(kFeatureChallengeCount),
                                 hbInk(p.textPrimary, 16, "bold"), "e2e_handbook_progress_text"),
                          Gtk::PACK_SHRINK);
  progressText.pack_start(hbText("每天打卡完成后参与 1 题智慧小挑战，即可解锁新秘籍并赢取智慧果", hbInk(p.textSecondary, 12)),
                          Gtk::PACK_SHRINK);
  auto& bar = *Gtk::make_managed<Gtk::ProgressBar>();
  bar.set_name("e2e_handbook_progress_bar");
  // The cast keeps this from being an integer division, which would give 0 for any count below the
  // full number.
  bar.set_fraction(static_cast<double>(count) / kFeatureChallengeCount);
  // The trough and the filled part are CSS nodes inside the bar, so they need rules with selectors
  // and a provider of their own, not the plain declarations that setWidgetCss() is given
  // elsewhere.
  auto barCss = Gtk::CssProvider::create();
  barCss->load_from_data("trough { min-height: 6px; border-radius: 3px; border: none; background-color: " +
                         cssColor(p.primary.withOpacity(0.15)) + "; } progress { min-height: 6px; border-radius: 3px; " +
                         "border: none; background-color: " + cssColor(p.primary) + "; }");
  bar.get_style_context()->add_provider(barCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  progressText.pack_start(bar, Gtk::PACK_SHRINK);
  progressRow.pack_start(progressText, Gtk::PACK_EXPAND_WIDGET);
  progress.setChild(progressRow);
  body.pack_start(progress, Gtk::PACK_SHRINK);

  // The category chips.
  auto& chipScroller = *Gtk::make_managed<Gtk::ScrolledWindow>();
  chipScroller.set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_NEVER);
  chipScroller.set_propagate_natural_height(true);
  auto& chips = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  chips.set_margin_bottom(4);
  const auto categories = FeatureHandbookState::categories();
  for (std::size_t i = 0; i < categories.size(); ++i) {
    // The label starts without CSS; the render() at the end of build() styles it according to the
    // selected category.
    auto& label = cssLabel(std::string(categories[i]), "");
    // The handler owns a copy of the category, because a tap comes after `categories` has gone out
    // of scope.
    auto& chip = tapArea(label, "e2e_handbook_chip_" + std::to_string(i),
                         [this, c = std::string(categories[i])] { _state->selectCategory(c); });
    _chips.push_back({std::string(categories[i]), &label});
    chips.pack_start(chip, Gtk::PACK_SHRINK);
  }
  chipScroller.add(chips);
  body.pack_start(chipScroller, Gtk::PACK_SHRINK);

  // One card per tip: on first show the first screen's now; a rebuild keeps the learner's place, so all.
  _cardBox = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  auto& cards = *_cardBox;
  _cardsBuilt = 0;
  // min() covers a list shorter than one screen. addCard() is called in the order of
  // featureChallenges, here and in buildMore(), and render() relies on that order.
  const std::size_t now = firstBuild ? std::min(kCardsAtOnce, featureChallenges.size()) : featureChallenges.size();
  while (_cardsBuilt < now) addCard(featureChallenges[_cardsBuilt++]);
  body.pack_start(cards, Gtk::PACK_SHRINK);

  scroller.add(body);
  pack_start(scroller, Gtk::PACK_EXPAND_WIDGET);
  // show_all() passes over the cards, which are marked no-show-all. render() then applies the
  // filter, and only after that is the scroll place restored, against the cards that are really
  // visible.
  show_all();
  render();
  place.restoreOn(scroller);
  // After a rebuild the count is already full, so no callback is added. The test of _buildTick
  // allows one callback at a time; if one is still pending when a rebuild completes the cards, it
  // finds nothing to add and ends itself in buildMore().
  if (_cardsBuilt < featureChallenges.size() && !_buildTick)
    _buildTick = gtk_widget_add_tick_callback(
        GTK_WIDGET(gobj()),
        [](GtkWidget*, GdkFrameClock*, gpointer self) { return static_cast<FeatureHandbookPage*>(self)->buildMore(); },
        this, nullptr);
}

// The callback holds a plain pointer to this page, so it has to be removed before the page goes.
// An id of 0 means that it was not started or has already ended.
FeatureHandbookPage::~FeatureHandbookPage() {
  if (_buildTick && gobj()) gtk_widget_remove_tick_callback(GTK_WIDGET(gobj()), _buildTick);
}

// Called by GTK for each frame as long as it returns G_SOURCE_CONTINUE; adds one batch per call
// until each tip has its card.
gboolean FeatureHandbookPage::buildMore() {
  // The first tick comes before the frame that first draws the page: that frame carries the first screen only.
  if (++_ticksSeen == 1) return G_SOURCE_CONTINUE;
  const std::size_t until = std::min(_cardsBuilt + kCardsPerFrame, featureChallenges.size());
  while (_cardsBuilt < until) addCard(featureChallenges[_cardsBuilt++]);
  // A new card starts out visible and folded. Without this call a tip outside the current filter
  // would stay in view until the next change of the state.
  render();
  if (_cardsBuilt < featureChallenges.size()) return G_SOURCE_CONTINUE;
  // Returning G_SOURCE_REMOVE makes GTK drop the callback, so the id is cleared here and the
  // destructor does not try to remove it a second time.
  _buildTick = 0;
  return G_SOURCE_REMOVE;
}

// Makes one folded card and appends it to both _cardBox and _cards, which therefore share one
// order. It keeps the address of `tip`, so the tip must outlive the card. The badge's unlocked
// look is settled here, as render() touches only the card's visibility, its details and its arrow.
void FeatureHandbookPage::addCard(const FeatureChallenge& tip) {
  const auto p = AppThemeConfig::of(_holder.themeStyle());
  const std::string id(tip.id);
  auto& card = *Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{.borderRadius = 16, .padding = Insets::all(14)},
                                                    _holder);
  card.set_name("e2e_handbook_card_" + id);
  auto& inner = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  const bool unlocked = _state->isUnlocked(tip.id);
  const Color badgeInk = unlocked ? kChallengeGreen : p.textSecondary;
  const Color badgeFill = unlocked ? kChallengeGreen.withOpacity(p.isDark ? 0.20 : 0.12) : p.textSecondary.withOpacity(0.10);
  auto& badge = cssLabel(std::string(tip.category),
                         hbInk(badgeInk, 11, "600") + " background-color: " + cssColor(badgeFill) +
                             "; border-radius: 6px; padding: 2px 6px;",
                         "e2e_handbook_badge_" + id);
  badge.set_valign(Gtk::ALIGN_CENTER);
  row.pack_start(badge, Gtk::PACK_SHRINK);
  row.pack_start(hbText(std::string(tip.title), hbInk(p.textPrimary, 15, "600"), "e2e_handbook_title_" + id),
                 Gtk::PACK_EXPAND_WIDGET);
  auto& arrow = tintedIcon("pan-down-symbolic", 16, p.textSecondary);
  row.pack_end(arrow, Gtk::PACK_SHRINK);
  inner.pack_start(row, Gtk::PACK_SHRINK);
  auto& details = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  details.set_name("e2e_handbook_details_" + id);
  auto& line = *Gtk::make_managed<Gtk::Box>();
  line.set_size_request(-1, 1);
  setWidgetCss(line, "background-color: " + cssColor(p.cardBorder) + ";");
  details.pack_start(line, Gtk::PACK_SHRINK);
  details.pack_start(hbText("❓ 常见疑问与场景", hbInk(p.textPrimary, 13, "bold")), Gtk::PACK_SHRINK);
  details.pack_start(hbText(std::string(tip.question), hbInk(p.textSecondary, 13), "e2e_handbook_question_" + id),
                     Gtk::PACK_SHRINK);
  details.pack_start(hbText("💡 解决方案与秘籍", hbInk(p.primary, 13, "bold")), Gtk::PACK_SHRINK);
  details.pack_start(hbText(std::string(tip.explanation), hbInk(p.textSecondary, 13), "e2e_handbook_explanation_" + id),
                     Gtk::PACK_SHRINK);
  // The order matters: show_all() does nothing on a box already marked no-show-all. Marked
  // afterwards, the box stays folded when the card or page around it is shown, and render() can
  // open it with one set_visible().
  details.show_all();
  details.set_no_show_all(true);
  details.hide();
  inner.pack_start(details, Gtk::PACK_SHRINK);
  // The tap area wraps the details too, so a tap on the open text toggles the card just like one
  // on its title. The tap only tells the state; render() does the unfolding.
  card.setChild(tapArea(inner, "e2e_handbook_toggle_" + id, [this, id] { _state->toggleExpanded(id); }));
  card.show_all();
  // Marked after its own show_all(), so that a later show_all() on the page leaves the card's
  // visibility to render().
  card.set_no_show_all(true);
  _cards.push_back({&tip, &card, &details, &arrow});
  _cardBox->pack_start(card, Gtk::PACK_SHRINK);
}

// Copies the state's category, filter and open tips onto the widgets. It may run while cards are
// still being added: a kept tip without a card is not reached yet, and the render() after its
// batch shows it.
void FeatureHandbookPage::render() {
  const auto p = AppThemeConfig::of(_holder.themeStyle());
  for (const auto& chip : _chips) {
    const bool on = chip.category == _state->category();
    setWidgetCss(*chip.label, fontSizeCss(13) + " padding: 6px 14px; border-radius: 16px; " +
                                  (on ? "font-weight: bold; color: white; background-color: " + cssColor(p.primary) + ";"
                                      : "color: " + cssColor(p.textSecondary) + "; background-color: " +
                                            cssColor(p.textSecondary.withOpacity(0.10)) + ";"));
  }
  const auto kept = _state->filtered();
  std::size_t k = 0;
  for (auto& c : _cards) {
    // Walks both lists in one pass, which works only while filtered() keeps the order of the
    // cards. If tips 2 and 5 are kept, cards 0 and 1 are hidden, card 2 matches and moves k to 1,
    // cards 3 and 4 are hidden, card 5 matches, and the rest are hidden because k has reached the
    // end.
    const bool show = k < kept.size() && kept[k] == c.tip;
    if (show) ++k;
    c.card->set_visible(show);
    // Set for hidden cards as well, so a tip that comes back into the filter already has the right
    // fold and arrow.
    const bool open = _state->isExpanded(c.tip->id);
    c.details->set_visible(open);
    c.arrow->set_from_icon_name(open ? "pan-up-symbolic" : "pan-down-symbolic", Gtk::ICON_SIZE_BUTTON);
  }
}

}  // namespace vokra
