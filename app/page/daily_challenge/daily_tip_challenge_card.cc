/*
 * Builds the compact question card once, then lets render() recolour it and update its marks, tip,
 * reward and count whenever the state or the theme holder reports a change. Option taps go to the
 * shared DailyChallengeState and return to the card through its listener. The service is used only
 * for the number of unlocked tips, and the router only for the way to the handbook.
 */
#include "app/page/daily_challenge/daily_tip_challenge_card.h"

#include "app/router/app_router.h"
#include "app/theme/theme_css.h"
#include "app/widget/challenge_option_bar.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/tap_area.h"

namespace vokra {

namespace {

Gtk::Label& tipWrapLabel(const std::string& name) {
  auto& l = *Gtk::make_managed<Gtk::Label>();
  l.set_name(name);
  l.set_line_wrap(true);
  l.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  l.set_xalign(0);
  return l;
}

}  // namespace

// The base class is built before the members, so its options read the parameter holder; _holder is
// not set yet. The leading byte of each colour is its opacity: F2 is 242 of 255, about 95%, and F7
// is about 97%.
DailyTipChallengeCard::DailyTipChallengeCard(std::shared_ptr<DailyChallengeState> state, AppRouter& router,
                                             FeatureChallengeService& service, DarkMode& holder)
    : FrostedGlassCard(FrostedGlassCardOptions{.borderRadius = 20,
                                               // nearly opaque: in a dialog there is no page background to blur
                                               .backgroundColor = Color(holder.isDarkMode() ? 0xF21E293B : 0xF7FFFFFF),
                                               .padding = Insets::all(18)},
                       holder),
      _state(std::move(state)), _router(router), _service(service), _holder(holder) {
  set_name("e2e_daily_tip_card");
  // Asks for at least 340 px of width and leaves the height to the content.
  set_size_request(340, -1);
  auto& content = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 14);

  auto& header = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // The pill's colours depend on the theme, so render() supplies them.
  _pill = &cssLabel("💡 今日智慧锦囊", "", "e2e_daily_tip_pill");
  _pill->set_valign(Gtk::ALIGN_CENTER);
  header.pack_start(*_pill, Gtk::PACK_SHRINK);
  _reward = &cssLabel("+1 智慧果",
                      "font-size: 11px; font-weight: bold; color: white; border-radius: 8px; padding: 2px 8px; "
                      "background-color: " + cssColor(kChallengeGreen) + ";",
                      "e2e_daily_tip_reward");
  _reward->set_valign(Gtk::ALIGN_CENTER);
  // show_all() must not reveal the reward, since the question may already be answered when the
  // card opens; render() sets its visibility.
  _reward->set_no_show_all(true);
  header.pack_start(*_reward, Gtk::PACK_SHRINK);
  auto& countRow = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
  _count = Gtk::make_managed<Gtk::Label>();
  _count->set_name("e2e_daily_tip_count");
  countRow.pack_start(*_count, Gtk::PACK_SHRINK);
  // The grey only serves until the first render(), which gives the icon the theme's secondary text
  // colour.
  _chevron = &tintedIcon("go-next-symbolic", 14, Color(0xFF888888));
  countRow.pack_start(*_chevron, Gtk::PACK_SHRINK);
  // The tap area wraps the whole row, so the count and the arrow both open the handbook.
  auto& countTap = tapArea(countRow, "e2e_daily_tip_handbook", [this] { _router.push("/feature_handbook"); });
  countTap.set_valign(Gtk::ALIGN_CENTER);
  header.pack_end(countTap, Gtk::PACK_SHRINK);
  content.pack_start(header, Gtk::PACK_SHRINK);

  const auto& c = _state->challenge();
  _question = &tipWrapLabel("e2e_daily_tip_question");
  _question->set_text(std::string(c.question));
  content.pack_start(*_question, Gtk::PACK_SHRINK);

  auto& bars = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  // The card passes its own measures, whereas the question page uses a default ChallengeBarLook{}.
  const ChallengeBarLook look{.letterWidth = 44,
                              .radius = 12,
                              .minHeight = 52,
                              .textPx = 14,
                              .rightFillDark = 0.20,
                              .rightFillLight = 0.12,
                              .rightBorderWidth = 1.5,
                              .rightBorderDark = 0.50,
                              .rightBorderLight = 0.35,
                              .wrongFillDark = 0.18,
                              .wrongFillLight = 0.10,
                              .wrongBorder = 0.40,
                              .boldWhenRight = true};
  for (int i = 0; i < static_cast<int>(c.options.size()); ++i) {
    // The callback borrows the state that the card's shared_ptr keeps alive, and passes on the
    // option's zero-based index.
    auto* bar = Gtk::make_managed<ChallengeOptionBar>(i, std::string(c.options[static_cast<std::size_t>(i)]), look,
                                                      "e2e_daily_tip_option",
                                                      [state = _state.get()](int index) { state->tap(index); });
    _bars.push_back(bar);
    bars.pack_start(*bar, Gtk::PACK_SHRINK);
  }
  content.pack_start(bars, Gtk::PACK_SHRINK);

  _tip = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  _tip->set_name("e2e_daily_tip_tip");
  auto& tipHead = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // Built once in the light look and kept; render() recolours it through CSS, so there is no need
  // to rebuild it for the dark styles.
  _tipBadge = &challengeTipsBadge(false);
  _tipBadge->set_valign(Gtk::ALIGN_CENTER);
  tipHead.pack_start(*_tipBadge, Gtk::PACK_SHRINK);
  _tipTitle = &tipWrapLabel("e2e_daily_tip_tip_title");
  _tipTitle->set_text(std::string(c.title));
  tipHead.pack_start(*_tipTitle, Gtk::PACK_EXPAND_WIDGET);
  _tip->pack_start(tipHead, Gtk::PACK_SHRINK);
  _tipText = &tipWrapLabel("e2e_daily_tip_tip_text");
  _tipText->set_text(std::string(c.explanation));
  _tip->pack_start(*_tipText, Gtk::PACK_SHRINK);
  // The children are made visible first, while show_all() still works on the box. Then the flag
  // and hide() keep the box itself out of sight until render() finds that the tip is due.
  _tip->show_all();
  _tip->set_no_show_all(true);
  _tip->hide();
  content.pack_start(*_tip, Gtk::PACK_SHRINK);

  // The content has to be in the card before show_all(), which reaches only widgets that are
  // already attached.
  setChild(content);
  show_all();
  // From here on render() may run at any change, so all the widgets it touches must exist by now.
  // The direct call below draws the state as it is at opening.
  _stateSub = _state->listen([this] { render(); });
  _themeSub = _holder.listen([this] { render(); });
  render();
}

// The state is told while the card still holds it; the members are released only after this body.
DailyTipChallengeCard::~DailyTipChallengeCard() { _state->viewGone(); }

void DailyTipChallengeCard::render() {
  const auto p = AppThemeConfig::of(_holder.themeStyle());
  setWidgetCss(*_pill, challengeInk(p.primary, 13, "bold") + " border-radius: 12px; padding: 4px 10px; background-color: " +
                           cssColor(p.primary.withOpacity(p.isDark ? 0.20 : 0.12)) + ";");
  // The reward is an offer, shown until the question is answered and hidden from then on.
  _reward->set_visible(!_state->answered());
  // The first number is the size of the unlocked list and the second the fixed total: five
  // unlocked ids read as "秘籍 5/" followed by kFeatureChallengeCount.
  _count->set_text("秘籍 " + std::to_string(_service.getUnlockedIds().size()) + "/" +
                   std::to_string(kFeatureChallengeCount));
  setWidgetCss(*_count, challengeInk(p.textSecondary, 12, "600"));
  setWidgetCss(*_chevron, "color: " + cssColor(p.textSecondary) + ";");
  setWidgetCss(*_question, challengeInk(p.textPrimary, 16, "500"));
  for (std::size_t i = 0; i < _bars.size(); ++i) {
    const int index = static_cast<int>(i);
    ChallengeBarMark mark = ChallengeBarMark::none;
    // Same rule as on the question page: an answered question marks the selected bar right, and
    // otherwise only the bar equal to wrong() is marked. Every bar is rendered each time, so a
    // mark that no longer applies is cleared.
    if (_state->answered() && _state->selected() == index) mark = ChallengeBarMark::right;
    else if (_state->wrong() == index) mark = ChallengeBarMark::wrong;
    _bars[i]->render(mark, p);
  }
  const bool tip = _state->showsTip();
  _tip->set_visible(tip);
  if (tip) {
    // On dark styles the box is a 6% white veil over the card; on light ones it uses the theme's
    // subtle background.
    setWidgetCss(*_tip, "border-radius: 12px; padding: 12px; background-color: " +
                            cssColor(p.isDark ? Color(0xFFFFFFFF).withOpacity(0.06) : p.subtleBg) + ";");
    setWidgetCss(*_tipBadge, "font-size: 11px; font-weight: bold; color: " + cssColor(kChallengeGreen) +
                                 "; background-color: " + cssColor(kChallengeGreen.withOpacity(p.isDark ? 0.20 : 0.12)) +
                                 "; border-radius: 8px; padding: 2px 8px;");
    setWidgetCss(*_tipTitle, challengeInk(p.textPrimary, 14, "bold"));
    setWidgetCss(*_tipText, challengeInk(p.textSecondary, 13));
  }
}

}  // namespace vokra
