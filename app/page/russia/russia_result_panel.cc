/*
 * Builds the dialog shown after a duel, along with the texts and the key that go with it. The
 * state is read only during the build and the widgets hold copies, so a change, also of the side
 * being viewed, needs a new build; comparing resultPanelKey values tells when. The two tiles
 * always show both players, while the combo line and the settlement card follow resultSide. The
 * dialog changes nothing itself: taps go out through the callbacks in ResultPanelActions.
 */
#include "app/page/russia/russia_result_panel.h"

#include <cmath>
#include <cstdio>

#include "app/page/russia/russia_page_kit.h"
#include "app/widget/before_next_frame.h"
#include "app/widget/tap_area.h"

namespace vokra {

using russia_ui::PaintLayer;
using russia_ui::rpBox;
using russia_ui::rpButton;
using russia_ui::rpClass;
using russia_ui::rpText;

// Without a finished game the rate is 0.0% and the division by zero is avoided. Three wins and one
// loss give "75.0%", two and one "66.7%". The 100.0 makes the division a floating-point one.
std::string resultWinRate(int wins, int losses) {
  const double rate = wins + losses < 1 ? 0.0 : wins * 100.0 / (wins + losses);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f%%", rate);
  return buf;
}

// Zero counts as a gain and reads "+0"; a negative number brings its own sign.
std::string resultDeltaText(int change) { return change >= 0 ? "+" + std::to_string(change) : std::to_string(change); }

// Names the first two words but counts them all, and adds "等" from three on: a, b and c give "已将 3
// 个失误词收录至生词本（a, b 等）". No missed words give an empty string.
std::string resultMissedWordsLine(const std::vector<std::string>& missed) {
  if (missed.empty()) return {};
  std::string words;
  int i = 0;
  for (const auto& w : missed) {
    if (i++ == 2) break;
    if (!words.empty()) words += ", ";
    words += w;
  }
  return "已将 " + std::to_string(missed.size()) + " 个失误词收录至生词本（" + words + (missed.size() >= 3 ? " 等" : "") +
         "）";
}

// A fingerprint of what the dialog shows, empty while it is hidden. An unset didWin counts as a
// loss, as it does in the dialog. The bars keep neighbouring numbers apart, so 1 and 23 differ
// from 12 and 3. A value newly shown in the dialog has to be added here too, or a change of it
// leaves the key the same.
std::string resultPanelKey(const RussiaPageState& s) {
  if (!s.showResult) return {};
  std::string k = "r|" + std::to_string(s.didWin.value_or(false)) + "|" + std::to_string(s.resultSide);
  for (int v : {s.myPoints, s.opponentPoints, s.myHp, s.opponentHp, s.myMaxCombo, s.opponentMaxCombo, s.wordIndex,
                s.opponentAnswered, s.myGameScore, s.myGameScoreDelta, s.opponentGameScore, s.opponentGameScoreDelta,
                s.myCowDung, s.myCowDungDelta, s.opponentCowDung, s.opponentCowDungDelta, s.myWinCount, s.myLostCount,
                s.opponentWinCount, s.opponentLostCount})
    k += "|" + std::to_string(v);
  k += "|" + s.myNickName + "|" + s.opponentNickName + "|" + std::to_string(s.missedWords.size());
  return k;
}

namespace {

// Blue stands for my side and orange for the opponent's in the tiles and the card's header.
constexpr const char* kMeBlue = "#38BDF8";
constexpr const char* kOpOrange = "#F97316";

std::string resultOpponentName(const RussiaPageState& s) {
  // The state keeps a placeholder while nobody is there; the panel reads that as no name.
  const std::string& n = s.opponentNickName;
  return n.empty() || n == RussiaPageState::kWaitingName ? "对手" : n;
}

// One player's tile: side 0 is mine, any other the opponent's. The selected one gets a border
// class, a tick after the name and "正在查看" in the side's colour, so the choice shows in three
// places that must agree.
Gtk::Widget& resultTile(const RussiaPageState& s, int side, const ResultPanelActions& a) {
  const bool me = side == 0, selected = s.resultSide == side;
  auto& col = rpBox(Gtk::ORIENTATION_VERTICAL, 4, "rp-tile");
  if (selected) rpClass(col, me ? "rp-tile-me" : "rp-tile-op");
  const std::string name = me ? (s.myNickName.empty() ? "我方" : s.myNickName) : resultOpponentName(s);
  auto& head = rpBox(Gtk::ORIENTATION_HORIZONTAL, 4);
  head.set_halign(Gtk::ALIGN_CENTER);
  head.pack_start(rpText("●", 10, me ? kMeBlue : kOpOrange), false, false);
  head.pack_start(rpText(name + (selected ? " ✓" : ""), 13, me ? kMeBlue : kOpOrange, 800,
                       me ? "e2e_russia_result_me_name" : "e2e_russia_result_op_name"),
                  false, false);
  col.pack_start(head, false, false);
  auto& score = rpBox(Gtk::ORIENTATION_HORIZONTAL, 2);
  score.set_halign(Gtk::ALIGN_CENTER);
  score.pack_start(rpText(std::to_string(me ? s.myPoints : s.opponentPoints), 30, "#FFFFFF", 900,
                        me ? "e2e_russia_result_me_score" : "e2e_russia_result_op_score"),
                   false, false);
  score.pack_start(rpText("分", 13, "#CBD5E1", 700), false, false);
  col.pack_start(score, false, false);
  const int hp = me ? s.myHp : s.opponentHp;
  // Anything below 1 reads as 0 HP, so a negative value never reaches the text.
  col.pack_start(rpText(hp < 1 ? "💔 0 HP" : "❤️ 残余 " + std::to_string(hp) + " HP", 12, hp < 1 ? "#F87171" : "#34D399",
                      700, me ? "e2e_russia_result_me_hp" : "e2e_russia_result_op_hp"),
                 false, false);
  col.pack_start(rpText(selected ? "● 正在查看" : "点击查看数据", 11, selected ? (me ? kMeBlue : kOpOrange) : "#94A3B8", 600),
                 false, false);
  // The whole tile takes the tap. The callback is copied, because `a` is only a reference and the
  // tile lives on after the build.
  return tapArea(col, me ? "e2e_russia_result_tile_me" : "e2e_russia_result_tile_op",
                 [select = a.select, side] { select(side); });
}

// One line of the settlement card: icon and label on the left, value at the right end. deltaText
// and isPositive matter only with showDelta, and the bracketed sub-value appears only when it is
// not empty. The extra labels take the row's name with "_sub" or "_delta" added.
Gtk::Widget& resultStatRow(const std::string& icon, const std::string& color, const std::string& label,
                           bool showDelta, const std::string& value, const std::string& deltaText = {},
                           bool isPositive = true, const std::string& subValueText = {}, const std::string& name = {}) {
  auto& row = rpBox(Gtk::ORIENTATION_HORIZONTAL, 8);
  row.pack_start(rpText(icon, 15, color, 400), false, false);
  row.pack_start(rpText(label, 14, "#E2E8F0", 700), false, false);
  auto& right = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6);
  right.pack_start(rpText(value, 16, "#FFFFFF", 900, name), false, false);
  if (!subValueText.empty()) right.pack_start(rpText("(" + subValueText + ")", 12, "#94A3B8", 500, name + "_sub"), false, false);
  if (showDelta) {
    auto& chip = rpBox(Gtk::ORIENTATION_HORIZONTAL, 0, isPositive ? "rp-chip-up" : "rp-chip-down");
    chip.pack_start(rpText(deltaText, 12, isPositive ? "#34D399" : "#F87171", 800, name + "_delta"), false, false);
    right.pack_start(chip, false, false);
  }
  row.pack_end(right, false, false);
  return row;
}

}  // namespace

// Expects the full screen size in w and h, from which it takes its limits. An unset didWin is
// shown as a loss. The result is a scrim with a scrolling panel in it, returned without a parent,
// so the caller has to put it into a container.
Gtk::Widget* buildResultDialog(const RussiaPageState& s, double w, double h, const ResultPanelActions& a) {
  const bool won = s.didWin.value_or(false), mine = s.resultSide == 0;
  auto* scrim = Gtk::make_managed<Gtk::EventBox>();
  scrim->set_name("e2e_russia_result");
  rpClass(*scrim, "rp-scrim");
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_russia_result_panel");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The panel is as high as its content up to 92% of the screen and scrolls beyond that: on a
  // screen 800 high it stops at 736.
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(static_cast<int>(0.92 * h));
  // 90% of the width up to 410 px, so 400 gives 360 and 500 gives 410.
  scroll->set_size_request(static_cast<int>(std::min(0.9 * w, 410.0)), -1);
  scroll->set_halign(Gtk::ALIGN_CENTER);
  scroll->set_valign(Gtk::ALIGN_CENTER);
  auto& panel = rpBox(Gtk::ORIENTATION_VERTICAL, 10, won ? "rp-panel-win" : "rp-panel-loss");
  scroll->add(panel);
  scrim->add(*scroll);

  auto* medal = Gtk::make_managed<russia_ui::PaintLayer>(
      [won](const Cairo::RefPtr<Cairo::Context>& cr, double, double) {
        // The painter holds `won` by value and reads no state, so the medal keeps its look even if
        // the state moves on while the dialog is up.
        auto g = Cairo::LinearGradient::create(0, 0, 60, 60);
        if (won) {
          g->add_color_stop_rgb(0, 0xFD / 255.0, 0xE6 / 255.0, 0x8A / 255.0);
          g->add_color_stop_rgb(1, 0xF5 / 255.0, 0x9E / 255.0, 0x0B / 255.0);
        } else {
          g->add_color_stop_rgb(0, 0x94 / 255.0, 0xA3 / 255.0, 0xB8 / 255.0);
          g->add_color_stop_rgb(1, 0x47 / 255.0, 0x55 / 255.0, 0x69 / 255.0);
        }
        cr->arc(30, 30, 30, 0, 2 * M_PI);
        cr->set_source(g);
        cr->fill();
        cr->set_source_rgb(1, 1, 1);
        cr->set_line_width(2.5);
        if (won) {
          // An icon of 40 at (10, 10) sits in the middle of the 60 px medal.
          russia_ui::paintTrophyIcon(cr, 10, 10, 40);
        } else {  // a shield outline
          cr->move_to(30, 16);
          cr->line_to(42, 21);
          cr->curve_to(42, 33, 37, 40, 30, 44);
          cr->curve_to(23, 40, 18, 33, 18, 21);
          cr->close_path();
          cr->stroke();
        }
      },
      60, 60);
  medal->set_halign(Gtk::ALIGN_CENTER);
  panel.pack_start(*medal, false, false);
  panel.pack_start(rpText(won ? "挑战胜利！" : "本局惜败", 26, won ? "#FDE68A" : "#E2E8F0", 900, "e2e_russia_result_title"),
                   false, false);
  panel.pack_start(rpText(won ? "击溃对手生命 · 荣耀加冕" : "生命值耗尽 · 汲取经验再战", 13, "#94A3B8", 500), false, false);

  auto& tiles = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6);
  tiles.set_homogeneous(false);
  tiles.pack_start(resultTile(s, 0, a), true, true);
  tiles.pack_start(rpText("VS", 12, "#64748B", 900), false, false);
  tiles.pack_start(resultTile(s, 1, a), true, true);
  panel.pack_start(tiles, false, false);
  panel.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
  // My side is always called "我方" here, even when a nickname is set; the nickname appears only in
  // the tile. The card title uses the same name.
  const std::string comboName = mine ? "我方" : resultOpponentName(s);
  auto& combo = rpBox(Gtk::ORIENTATION_HORIZONTAL, 8);
  combo.set_halign(Gtk::ALIGN_CENTER);
  combo.pack_start(rpText("⚡ " + comboName + "最高连击 " + std::to_string(mine ? s.myMaxCombo : s.opponentMaxCombo), 12,
                        "#FDE68A", 700, "e2e_russia_result_combo"),
                   false, false);
  combo.pack_start(rpText("|", 12, "#475569"), false, false);
  // The two sides count their answers in different fields: mine is wordIndex, the opponent's
  // opponentAnswered.
  combo.pack_start(rpText("🎯 " + comboName + "作答 " + std::to_string(mine ? s.wordIndex : s.opponentAnswered) + " 题", 12,
                        "#BAE6FD", 700, "e2e_russia_result_answered"),
                   false, false);
  panel.pack_start(combo, false, false);

  auto& card = rpBox(Gtk::ORIENTATION_VERTICAL, 8, mine ? "rp-settle-me" : "rp-settle-op");
  auto& header = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6);
  header.pack_start(rpText(mine ? "👤" : "🎮", 14, mine ? kMeBlue : kOpOrange), false, false);
  header.pack_start(rpText("【" + comboName + "】结算数据", 14, "#FFFFFF", 800, "e2e_russia_result_card_title"), false, false);
  auto& toggle = rpBox(Gtk::ORIENTATION_HORIZONTAL, 0);
  for (int side : {0, 1}) {
    // Selecting a side can lead to the dialog being replaced, this button included. The call is
    // therefore put off with runBeforeNextFrame and not made inside the button's own click.
    auto& seg = rpButton(side == 0 ? "我方" : "对方", "rp-seg", side == 0 ? "e2e_russia_result_seg_me" : "e2e_russia_result_seg_op",
                       [select = a.select, side] { runBeforeNextFrame([select, side] { select(side); }); });
    if (s.resultSide == side) rpClass(seg, side == 0 ? "rp-seg-me" : "rp-seg-op");
    toggle.pack_start(seg, false, false);
  }
  header.pack_end(toggle, false, false);
  card.pack_start(header, false, false);
  card.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
  // Each pair is picked by the same flag, so the rows below need not know whose numbers they show.
  const int score = mine ? s.myGameScore : s.opponentGameScore, scoreD = mine ? s.myGameScoreDelta : s.opponentGameScoreDelta;
  const int fruit = mine ? s.myCowDung : s.opponentCowDung, fruitD = mine ? s.myCowDungDelta : s.opponentCowDungDelta;
  const int wins = mine ? s.myWinCount : s.opponentWinCount, losses = mine ? s.myLostCount : s.opponentLostCount;
  // A change of 0 counts as positive, which matches the "+0" of resultDeltaText with the upward
  // chip.
  card.pack_start(resultStatRow("🏅", "#FBBF24", "天梯总积分", true, std::to_string(score), resultDeltaText(scoreD),
                                scoreD >= 0, {}, "e2e_russia_result_ladder"),
                  false, false);
  card.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
  card.pack_start(resultStatRow("🍃", "#10B981", "智慧果", true, std::to_string(fruit), resultDeltaText(fruitD), fruitD >= 0,
                                {}, "e2e_russia_result_fruit"),
                  false, false);
  card.pack_start(*Gtk::make_managed<Gtk::Separator>(), false, false);
  // This row has no change to show. Three wins and one loss read "75.0%" with "(3胜 / 1负)" behind
  // it.
  card.pack_start(resultStatRow("📊", "#A78BFA", "排位战绩", false, resultWinRate(wins, losses), {}, true,
                                std::to_string(wins) + "胜 / " + std::to_string(losses) + "负", "e2e_russia_result_rank"),
                  false, false);
  panel.pack_start(card, false, false);

  // Adds a one-line note at the panel's current end, so the place of the call decides where it
  // appears. A text too long for the line is cut with dots. The captures are references, which is
  // fine as the lambda is used only within this function.
  auto notice = [&](const std::string& icon, const std::string& t, const std::string& color, const std::string& cls,
                    const std::string& name) {
    auto& n = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6, cls);
    n.set_name(name);
    n.pack_start(rpText(icon, 13, color), false, false);
    auto& l = rpText(t, 12, color, 600, name + "_text");
    l.set_ellipsize(Pango::ELLIPSIZE_END);
    l.set_xalign(0);
    n.pack_start(l, true, true);
    panel.pack_start(n, false, false);
  };
  // At most one note is shown. Viewing the opponent comes first and gives the hint for getting
  // back, so my missed words are never listed under the other side's numbers. The flawless note
  // needs a win as well as an empty list; a loss without missed words gets no note.
  if (!mine)
    notice("ⓘ", "点击上方【我方】即可随时切回自己的结算数据", "#FDBA74", "rp-note-op", "e2e_russia_result_back_hint");
  else if (s.missedWords.empty() && won)
    notice("✔", "✨ 本局零失误，精彩绝伦！", "#6EE7B7", "rp-note-ok", "e2e_russia_result_flawless");
  else if (!s.missedWords.empty())
    notice("📖", resultMissedWordsLine(s.missedWords), "#FCA5A5", "rp-note-miss", "e2e_russia_result_missed");

  auto& buttons = rpBox(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons.set_homogeneous(true);
  // Both callbacks go to the buttons as they came. Any delay or check that the page still exists
  // is up to the caller, which RussiaPage covers by wrapping them in afterClick.
  buttons.pack_start(rpButton("离开大厅", "rp-outline", "e2e_russia_result_leave", a.leave), true, true);
  buttons.pack_start(rpButton("再来一局", "rp-primary", "e2e_russia_result_replay", a.replay), true, true);
  panel.pack_start(buttons, false, false);
  // GTK widgets start out hidden, so the whole tree is shown here once it is complete.
  scrim->show_all();
  return scrim;
}

}  // namespace vokra
