/*
 * Builds one tappable answer row and recolours it on demand. The constructor fixes the widget
 * tree, widget names and sizes but sets no CSS, so the row has its own look only after render()
 * has run. render() turns a mark and the theme into CSS for the widgets already there, and can be
 * called again at every change of mark or theme. A tap passes the row's index to the callback and
 * leaves the mark alone, so the owner decides what the row shows next.
 */
#include "app/widget/challenge_option_bar.h"

#include "app/theme/theme_css.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

// The letter is counted up from 'A': index 0 gives "A", index 3 gives "D". Indexes from 0 to 25
// stay within the capital letters.
ChallengeOptionBar::ChallengeOptionBar(int index, const std::string& text, ChallengeBarLook look,
                                       const std::string& name, std::function<void(int)> onTap)
    : _index(index), _look(look), _onTap(std::move(onTap)), _letter(std::string(1, static_cast<char>('A' + index))),
      _text(text) {
  // The event box takes input without painting a background, which would show behind the rounded
  // corners of _bar.
  set_visible_window(false);
  set_name(name + "_" + std::to_string(index));
  add_events(Gdk::BUTTON_RELEASE_MASK);
  _bar.set_size_request(-1, look.minHeight);
  _letterColumn.set_size_request(look.letterWidth, -1);
  _letterColumn.set_valign(Gtk::ALIGN_CENTER);
  _letter.set_name(name + "_letter_" + std::to_string(index));
  _plusOne.set_name(name + "_plus_" + std::to_string(index));
  // Keeps the tag out of show_all(), both the call below and one made by a parent later; render()
  // alone decides whether it is visible.
  _plusOne.set_no_show_all(true);
  _plusOne.set_halign(Gtk::ALIGN_CENTER);
  _letterColumn.pack_start(_letter, Gtk::PACK_SHRINK);
  _letterColumn.pack_start(_plusOne, Gtk::PACK_SHRINK);
  _divider.set_size_request(1, -1);
  _divider.set_margin_top(14);
  _divider.set_margin_bottom(14);
  _text.set_name(name + "_text_" + std::to_string(index));
  _text.set_line_wrap(true);
  _text.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  _text.set_xalign(0);
  _text.set_halign(Gtk::ALIGN_START);
  _text.set_valign(Gtk::ALIGN_CENTER);
  _text.set_margin_start(14);
  _text.set_margin_end(14);
  _text.set_margin_top(12);
  _text.set_margin_bottom(12);
  _bar.pack_start(_letterColumn, Gtk::PACK_SHRINK);
  _bar.pack_start(_divider, Gtk::PACK_SHRINK);
  _bar.pack_start(_text, Gtk::PACK_EXPAND_WIDGET);
  add(_bar);
  show_all();
}

// Starts from the unmarked colours and lets a mark override some of them, so going back to `none`
// needs no undo step.
void ChallengeOptionBar::render(ChallengeBarMark mark, const AppThemeConfig& p) {
  _mark = mark;
  const bool dark = p.isDark;
  Color fill = dark ? Color(0xFFFFFFFF).withOpacity(0.05) : Color(0xFFFFFFFF);
  Color border = p.cardBorder;
  double borderWidth = 1;
  Color ink = p.textPrimary;
  Color letterInk = p.textSecondary;
  if (mark == ChallengeBarMark::right) {
    fill = kChallengeGreen.withOpacity(dark ? _look.rightFillDark : _look.rightFillLight);
    border = kChallengeGreen.withOpacity(dark ? _look.rightBorderDark : _look.rightBorderLight);
    borderWidth = _look.rightBorderWidth;
    letterInk = kChallengeGreen;
  } else if (mark == ChallengeBarMark::wrong) {
    fill = kChallengeRed.withOpacity(dark ? _look.wrongFillDark : _look.wrongFillLight);
    border = kChallengeRed.withOpacity(_look.wrongBorder);
    letterInk = kChallengeRed;
  }
  setWidgetCss(_bar, "background-color: " + cssColor(fill) + "; border: " + std::to_string(borderWidth) + "px solid " +
                         cssColor(border) + "; border-radius: " + std::to_string(_look.radius) + "px;");
  setWidgetCss(_letter, "font-size: 18px; font-weight: 800; color: " + cssColor(letterInk) + ";");
  setWidgetCss(_plusOne, "font-size: 10px; font-weight: bold; color: white; background-color: " +
                             cssColor(kChallengeGreen) + "; border-radius: 6px; padding: 0 5px;");
  // Without a mark `border` still equals cardBorder, so the divider matches the frame's colour in
  // every state.
  setWidgetCss(_divider, "background-color: " + cssColor(mark == ChallengeBarMark::none ? p.cardBorder : border) + ";");
  const bool bold = mark == ChallengeBarMark::right && _look.boldWhenRight;
  setWidgetCss(_text, "font-size: " + std::to_string(_look.textPx) + "px; color: " + cssColor(ink) + ";" +
                          (bold ? " font-weight: 600;" : ""));
  // An explicit set_visible() works in spite of no_show_all, and also hides the tag again when the
  // mark changes.
  _plusOne.set_visible(mark == ChallengeBarMark::right);
}

bool ChallengeOptionBar::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  if (_onTap) _onTap(_index);
  return true;
}

Gtk::Label& challengeTipsBadge(bool dark) {
  return cssLabel("嘟嘟 tips", "font-size: 11px; font-weight: bold; color: " + cssColor(kChallengeGreen) +
                                   "; background-color: " + cssColor(kChallengeGreen.withOpacity(dark ? 0.20 : 0.12)) +
                                   "; border-radius: 8px; padding: 2px 8px;");
}

// `weight` goes into the CSS as it stands, so both a keyword such as "normal" and a number such as
// "600" work.
std::string challengeInk(Color c, int px, const char* weight) {
  return "font-size: " + std::to_string(px) + "px; font-weight: " + weight + "; color: " + cssColor(c) + ";";
}

}  // namespace vokra
