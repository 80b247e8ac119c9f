// The layers of the falling-brick screen, each built from the state when what it shows changes.
#include "app/page/brick/brick_page.h"
#include "app/page/brick/brick_page_kit.h"

namespace vokra {

using brick_ui::addClass;
using brick_ui::classedText;
using brick_ui::rpBox;
using brick_ui::rpButton;
using brick_ui::rpText;

namespace {

// The wording and colours of the readiness card for one combination of flags. The members point at
// string literals, so the struct can be returned and copied freely and nothing has to be released.
struct ReadinessLook {
  const char* icon;
  const char* color;
  const char* cardClass;
  const char* title;
  const char* text;
};

// Maps the two flags to four looks. For example, meReady true with opponentReady false passes over
// the first test and gives the amber "waiting for the opponent" look.
ReadinessLook readinessLookOf(bool meReady, bool opponentReady) {
  // Has to be tested first: either single-flag test below would also match when both are ready.
  if (meReady && opponentReady)
    return {"⏳", "#FBBF24", "bk-card-amber", "双方已就绪，正在开赛…", "稍等，第一块砖马上落下"};
  if (meReady)
    return {"⏳", "#FBBF24", "bk-card-amber", "已就绪，等待对手开始…",
            "对手也点开始后立刻开赛（等不到可以直接回大厅重新匹配）"};
  // meReady is known to be false from here on, so this case means that just the opponent is
  // waiting.
  if (opponentReady) return {"⚑", "#34D399", "bk-card-green", "对手已准备就绪", "点「开始对战」，双方都准备好即刻开赛"};
  return {"👥", "#38BDF8", "bk-card-blue", "对手已进入房间", "你们各点一次「开始对战」就能开赛"};
}

// Turns a label into a centred paragraph and hands the same label back, so the call can be nested
// inside pack_start.
Gtk::Label& wrapped(Gtk::Label& l) {
  l.set_line_wrap(true);
  l.set_justify(Gtk::JUSTIFY_CENTER);
  l.set_max_width_chars(1);  // wraps at the card's width instead of widening it
  return l;
}

}  // namespace

// An opaque cover for the time before there is anything to show. The EventBox has a window of its
// own, which lets it paint the bk-page background and receive the pointer over its area.
Gtk::Widget* BrickPage::buildSpinner() {
  auto* cover = Gtk::make_managed<Gtk::EventBox>();
  addClass(*cover, "bk-page");
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_name("e2e_brick_spinner");
  spinner->set_size_request(36, 36);
  // Centring on both axes keeps the spinner at its requested 36 by 36; the default fill alignment
  // would hand it the whole cover.
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  // A Gtk::Spinner stands still until it is started.
  spinner->start();
  cover->add(*spinner);
  return cover;
}

// Takes a snapshot of the hall name, room number and mode. Nothing here follows later changes, so
// whatever this method reads must be reflected in the layer's key for the bar to be rebuilt.
Gtk::Widget* BrickPage::buildTopBar() {
  const auto& s = _s;
  auto& bar = rpBox(Gtk::ORIENTATION_HORIZONTAL, 8);
  bar.set_valign(Gtk::ALIGN_START);
  // Margins are whole pixels and the cast drops the fraction: an inset of 47.5 gives 51.
  bar.set_margin_top(static_cast<int>(s.layout().topInset + 4));
  bar.set_margin_start(12);
  bar.set_margin_end(12);
  // Taps go through afterClick with the page's lifetime token, because close() or a layer rebuild
  // can remove this very button, which must not happen while its clicked signal is still being
  // emitted. The other buttons of these layers follow the same pattern.
  bar.pack_start(rpButton("‹", "bk-round", "e2e_brick_back", afterClick(_lifetime.token(), [this] { close(); })), false, false);
  auto& chip = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6, "bk-chip");
  chip.pack_start(rpText("▦", 13, "#7DD3FC"), false, false);
  // The room number is added just when there is one, so roomId is never dereferenced while empty.
  auto& title = rpText("消砖块 · " + s.gameHall.hallName + (s.roomId ? " · 房号" + std::to_string(*s.roomId) : ""), 14,
                       "#FFFFFF", 800, "e2e_brick_title");
  // Lets a long hall name shrink to "…" so that the badge and the battle button keep their space.
  title.set_ellipsize(Pango::ELLIPSIZE_END);
  title.set_xalign(0);
  chip.pack_start(title, false, true);
  if (s.isExercise) {
    auto& badge = rpBox(Gtk::ORIENTATION_HORIZONTAL, 0, "bk-badge-practice");
    badge.set_name("e2e_brick_practice_badge");
    badge.set_valign(Gtk::ALIGN_CENTER);
    badge.pack_start(rpText("练习", 11, "#6EE7B7", 800), false, false);
    chip.pack_start(badge, false, false);
  }
  bar.pack_start(chip, true, true);
  // Offered during a running practice once an opponent is present; tapping it ends the practice
  // and moves on to the battle.
  if (s.isPlaying && s.isExercise && s.hasOpponent())
    bar.pack_end(rpButton("开始对战", "bk-small", "e2e_brick_bar_battle",
                          afterClick(_lifetime.token(), [this] { _s.endPracticeAndStartBattle(); })),
                 false, false);
  return &bar;
}

// Common frame of the three waiting cards. Vertical centring makes the card as tall as its
// content, and the caller packs its rows into the returned box, which is managed and has no parent
// yet.
Gtk::Box& BrickPage::card(const std::string& name) {
  auto& c = rpBox(Gtk::ORIENTATION_VERTICAL, 10, "bk-card");
  c.set_name(name);
  c.set_valign(Gtk::ALIGN_CENTER);
  c.set_margin_start(32);
  c.set_margin_end(32);
  return c;
}

// Its content is fixed and reads nothing from the state; the two buttons lead to startExercise()
// and close().
Gtk::Widget* BrickPage::buildMatchingCard() {
  auto& c = card("e2e_brick_matching");
  c.pack_start(rpText("⏳", 40, "#FBBF24"), false, false);
  c.pack_start(rpText("正在为你匹配对手…", 20, "#FFFFFF", 900, "e2e_brick_card_title"), false, false);
  c.pack_start(wrapped(rpText("配对成功会自动开始；等不及可以先独自练习，练习不计分、也不消耗魔法嘟嘟", 13, "#BAE6FD", 500,
                              "e2e_brick_card_text")),
               false, false);
  c.pack_start(rpButton("开始单人练习", "bk-amber", "e2e_brick_practice", afterClick(_lifetime.token(), [this] { _s.startExercise(); })),
               false, false);
  c.pack_start(rpButton("返回大厅", "bk-text", "e2e_brick_card_exit", afterClick(_lifetime.token(), [this] { close(); })), false, false);
  return &c;
}

// Shown with or without a room number: until one is known, dots fill its place and copying is
// disabled.
Gtk::Widget* BrickPage::buildPrivateRoomCard() {
  const auto& s = _s;
  auto& c = card("e2e_brick_private_room");
  c.pack_start(rpText("🚪", 40, "#38BDF8"), false, false);
  c.pack_start(rpText("房间已开好，等好友进来", 20, "#FFFFFF", 900, "e2e_brick_card_title"), false, false);
  auto& box = rpBox(Gtk::ORIENTATION_VERTICAL, 2, "bk-room-box");
  box.set_halign(Gtk::ALIGN_CENTER);
  box.pack_start(rpText("房号", 12, "#94A3B8", 600), false, false);
  // rpText supplies the widget and its name, and set_markup then replaces its text and styling, so
  // size, weight and colour are repeated in the span. Pango counts letter_spacing in 1024ths of a
  // point, so 6144 is 6 points.
  auto& digits = rpText(s.roomId ? std::to_string(*s.roomId) : "····", 34, "#FBBF24", 900, "e2e_brick_room_number");
  // Wide letter spacing for the digits: re-marked with the span's own attribute.
  digits.set_markup("<span font_desc='Sans 34px' weight='900' foreground='#FBBF24' letter_spacing='6144'>" +
                    Glib::Markup::escape_text(s.roomId ? std::to_string(*s.roomId) : "····") + "</span>");
  box.pack_start(digits, false, false);
  c.pack_start(box, false, false);
  c.pack_start(wrapped(rpText("把房号发给好友：Ta 在游戏大厅点「进房」输入房号即可加入", 12, "#BAE6FD", 500)), false, false);
  auto& row = rpBox(Gtk::ORIENTATION_HORIZONTAL, 10);
  // Gives both buttons equal width whatever the length of their captions.
  row.set_homogeneous(true);
  auto& copy = rpButton("⧉ 复制房号", "bk-outline", "e2e_brick_copy_room", afterClick(_lifetime.token(), [this] { _s.copyRoomId(); }));
  // The button is built without a number too, but stays insensitive, so copyRoomId() cannot be
  // reached from here before a room number exists.
  copy.set_sensitive(s.roomId.has_value());
  row.pack_start(copy, true, true);
  row.pack_start(rpButton("先独自练习", "bk-amber", "e2e_brick_private_practice",
                          afterClick(_lifetime.token(), [this] { _s.startExercise(); })),
                 true, true);
  c.pack_start(row, false, false);
  c.pack_start(rpButton("← 返回大厅", "bk-text", "e2e_brick_card_exit", afterClick(_lifetime.token(), [this] { close(); })), false,
               false);
  return &c;
}

// Reads both flags once at build time, so a change of either needs a new card.
Gtk::Widget* BrickPage::buildReadinessCard() {
  const auto& s = _s;
  const ReadinessLook look = readinessLookOf(s.meReady, s.opponentReady);
  auto& c = card("e2e_brick_readiness");
  // Comes on top of the bk-card class from card(): the frame and padding stay, and the border
  // takes the colour of the current look.
  addClass(c, look.cardClass);
  c.pack_start(rpText(look.icon, 40, look.color), false, false);
  c.pack_start(rpText(look.title, 20, "#FFFFFF", 900, "e2e_brick_card_title"), false, false);
  c.pack_start(wrapped(rpText(look.text, 13, "#BAE6FD", 500, "e2e_brick_card_text")), false, false);
  auto& chips = rpBox(Gtk::ORIENTATION_HORIZONTAL, 10);
  chips.set_halign(Gtk::ALIGN_CENTER);
  // Captures by reference, which is fine because it is called just within this method. The name
  // goes to the text label, not to the box, so a lookup by name finds the wording "已就绪" or "未开始".
  auto chip = [&](const std::string& label, bool ready, const std::string& name) {
    auto& b = rpBox(Gtk::ORIENTATION_HORIZONTAL, 4, ready ? "bk-chip-ready" : "bk-chip-idle");
    b.pack_start(rpText(ready ? "✔" : "○", 12, ready ? "#34D399" : "#94A3B8", 800), false, false);
    b.pack_start(rpText(label + (ready ? "已就绪" : "未开始"), 12, ready ? "#34D399" : "#94A3B8", 700, name), false, false);
    chips.pack_start(b, false, false);
  };
  chip("我", s.meReady, "e2e_brick_chip_me");
  chip("对手", s.opponentReady, "e2e_brick_chip_opponent");
  c.pack_start(chips, false, false);
  // Once this player is ready the button is left out, so the rebuilt card offers no second
  // startBattle().
  if (!s.meReady)
    c.pack_start(rpButton("开始对战", "bk-amber", "e2e_brick_start_battle", afterClick(_lifetime.token(), [this] { _s.startBattle(); })),
                 false, false);
  c.pack_start(rpButton("返回大厅", "bk-text", "e2e_brick_card_exit", afterClick(_lifetime.token(), [this] { close(); })), false, false);
  return &c;
}

// Builds the hint, the option cards and the two prop buttons, and records the widgets that later
// change in place in _optionCards, _heal and _attack. Those are plain pointers into the widget
// tree: they hold good only while this panel exists, and a new build has to replace them all.
Gtk::Widget* BrickPage::buildAnswerPanel() {
  const auto& s = _s;
  auto& panel = rpBox(Gtk::ORIENTATION_VERTICAL, 8);
  panel.set_name("e2e_brick_answer_panel");
  panel.set_valign(Gtk::ALIGN_START);
  // Hangs the panel 8 pixels under the ground line of the painted scene, so both follow the same
  // layout: a groundY of 420.6 gives a margin of 428.
  panel.set_margin_top(static_cast<int>(s.layout().groundY + 8));
  panel.set_margin_start(18);
  panel.set_margin_end(18);
  auto& hint = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6);
  hint.set_halign(Gtk::ALIGN_CENTER);
  hint.pack_start(rpText("☝", 13, "#CBD5E1"), false, false);
  auto& hintText = rpText("看准上方单词，在方块触底前选出正确释义：", 13, "#CBD5E1", 600, "e2e_brick_hint");
  hintText.set_ellipsize(Pango::ELLIPSIZE_END);
  hint.pack_start(hintText, false, true);
  panel.pack_start(hint, false, false);
  // The old entries point at buttons of the previous panel. They are dropped even when the intro
  // is active and no new cards follow.
  _optionCards.clear();
  // During the intro the panel keeps its hint and props but shows no answers, so nothing can be
  // tapped before play starts.
  if (!s.introActive) {
    for (std::size_t i = 0; i < s.options.size(); ++i) {
      const auto& o = s.options[i];
      auto* b = Gtk::make_managed<Gtk::Button>();
      b->set_name("e2e_brick_option_" + std::to_string(i));
      b->set_relief(Gtk::RELIEF_NONE);
      addClass(*b, "bk-option");
      auto& row = rpBox(Gtk::ORIENTATION_HORIZONTAL, 10);
      auto& disc = classedText(o.label, "bk-disc");
      row.pack_start(disc, false, false);
      auto& text = classedText(o.text, "bk-option-text", "e2e_brick_option_text_" + std::to_string(i));
      // A long meaning is cut with "…" instead of widening the card beyond the panel.
      text.set_ellipsize(Pango::ELLIPSIZE_END);
      text.set_xalign(0);
      row.pack_start(text, true, true);
      b->add(row);
      // The handler keeps the index, not a reference to the option, since s.options may have
      // changed by the time a tap is handled.
      b->signal_clicked().connect(afterClick(_lifetime.token(), [this, i] { _s.onOptionTapped(i); }));
      panel.pack_start(*b, false, false);
      // Keeps _optionCards[i] in step with s.options[i]; code that recolours cards by index relies
      // on it.
      _optionCards.push_back(b);
    }
  }
  auto& props = rpBox(Gtk::ORIENTATION_HORIZONTAL, 0);
  props.set_margin_top(4);
  // Builds one prop button and stores its button and badge in `slot`. The click handler copies
  // `type`, because the lambda's parameters are gone by the time a tap arrives.
  auto propButton = [&](PropButton& slot, const std::string& icon, const std::string& label, const std::string& cls,
                        const std::string& name, int type) {
    auto* b = Gtk::make_managed<Gtk::Button>();
    b->set_name(name);
    b->set_relief(Gtk::RELIEF_NONE);
    addClass(*b, "bk-prop");
    addClass(*b, cls);
    auto& row = rpBox(Gtk::ORIENTATION_HORIZONTAL, 6);
    row.pack_start(classedText(icon, "bk-prop-icon"), false, false);
    row.pack_start(classedText(label, "bk-prop-label"), false, false);
    // Starts empty and gets a name derived from the button's, such as "e2e_brick_heal_count".
    auto& badge = classedText("", "bk-prop-badge", name + "_count");
    row.pack_start(badge, false, false);
    b->add(row);
    b->signal_clicked().connect(afterClick(_lifetime.token(), [this, type] { _s.useProps(type); }));
    slot = {b, &badge};
    return b;
  };
  // useProps() takes 1 for healing and 0 for attacking. Packing one at the start and the other at
  // the end pushes them to opposite edges of the panel.
  props.pack_start(*propButton(_heal, "✨", "治疗", "bk-heal", "e2e_brick_heal", 1), false, false);
  props.pack_end(*propButton(_attack, "🚀", "攻击", "bk-attack", "e2e_brick_attack", 0), false, false);
  panel.pack_start(props, false, false);
  // The flags and counts are set by refreshPanel, right after the build.
  _heal.badge->set_text("-");
  _attack.badge->set_text("-");
  return &panel;
}

// Requires _result to hold a value, since it is dereferenced unchecked. Practice is tested before
// won, so a practice round shows its neutral wording whatever the won flag says.
Gtk::Widget* BrickPage::buildResultDialog() {
  // Works on a copy, so the dialog does not depend on _result, which its own buttons clear.
  const Result r = *_result;
  const char* title = r.practice ? "练习结束" : r.won ? "🏆 消砖大捷！" : "💥 防线失守";
  const char* color = r.practice ? "#34D399" : r.won ? "#FBBF24" : "#EF4444";
  const char* text = r.practice ? "错词方块堆满了防线，这一局练习到此为止，随时可以再来。"
                     : r.won    ? "恭喜你成功击垮对方防线，赢得本局胜利！"
                                : "错词方块堆满了防线，本局告负，再接再厉！";
  // The scrim takes every tap outside the dialog and does nothing with it.
  auto* scrim = Gtk::make_managed<Gtk::EventBox>();
  scrim->set_name("e2e_brick_result_scrim");
  addClass(*scrim, "bk-scrim");
  // Returning true marks the press as handled and ends its propagation to the parent widgets.
  scrim->signal_button_press_event().connect([](GdkEventButton*) { return true; });
  auto& dialog = rpBox(Gtk::ORIENTATION_VERTICAL, 12, "bk-dialog");
  dialog.set_name("e2e_brick_result");
  dialog.set_valign(Gtk::ALIGN_CENTER);
  dialog.set_margin_start(32);
  dialog.set_margin_end(32);
  dialog.pack_start(rpText(title, 22, color, 900, "e2e_brick_result_title"), false, false);
  dialog.pack_start(wrapped(rpText(text, 14, "#CBD5E1", 500, "e2e_brick_result_text")), false, false);
  auto& row = rpBox(Gtk::ORIENTATION_HORIZONTAL, 12);
  row.set_halign(Gtk::ALIGN_CENTER);
  // The order counts: clearing _result first lets update() drop the dialog, and close() goes last
  // because leaving the screen may end the page's life, after which no member may be touched.
  row.pack_start(rpButton("返回大厅", "bk-outline", "e2e_brick_result_leave", afterClick(_lifetime.token(), [this] {
                            _result.reset();
                            update();
                            close();
                          })),
                 false, false);
  // The old result is cleared before the new round starts; the other way round, a result reported
  // by startNextRound() could be wiped out.
  row.pack_start(rpButton("再来一局", "bk-sky", "e2e_brick_result_again", afterClick(_lifetime.token(), [this] {
                            _result.reset();
                            update();
                            _s.startNextRound();
                          })),
                 false, false);
  dialog.pack_start(row, false, false);
  scrim->add(dialog);
  return scrim;
}

}  // namespace vokra
