/*
 * Makes the two small status lines of the study page, each both as plain text and as a styled
 * label. The group line is put together from a head and its numbers, shared by both forms so that
 * their wording agrees; the meaning line spells its wording out twice. The builders hold no state:
 * they return a managed widget made from the values passed in, so a change of state needs a new
 * widget. kivoHex() and kivoEscape() prepare colours and text for the markup and also serve the
 * FSRS panel.
 */
#include "app/page/kivo/widgets/kivo_group_indicator.h"

#include <gtkmm.h>

#include <algorithm>
#include <cstdio>

#include "app/page/kivo/widgets/kivo_rating_colors.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/theme/app_theme.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"

namespace vokra {

std::string kivoHex(Color c) {
  // Exactly enough for the hash sign, six digits and the closing zero.
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.red(), c.green(), c.blue());
  return buf;
}

std::string kivoEscape(const std::string& text) { return Glib::Markup::escape_text(text); }

// The five names are the ones for which KivoGradingPanel::showsAnswerButtons() shows its buttons;
// the match is exact, including upper and lower case.
std::string kivoStepLabel(const std::optional<std::string>& step) {
  if (!step) return "未知环节";
  if (*step == "En2Ch") return "英译汉";
  if (*step == "Ch2En") return "汉译英";
  if (*step == "EnSentence2Ch") return "例句英译汉";
  if (*step == "ChSentence2En") return "例句汉译英";
  if (*step == "List") return "单词列表";
  return "未知环节";
}

namespace {

// Ends in a space because the numbers follow directly. They are kept apart since the label sets
// them in another font. A missing track name leaves its place empty between the two dots.
std::string groupHead(const KivoState& s) {
  return "第 " + std::to_string(s.groupStepNo) + " 组 · " + s.groupStepTrackName.value_or("") + " · " +
         kivoStepLabel(s.studyStep) + " ";
}

std::string groupNumbers(const KivoState& s) {
  return std::to_string(s.groupStepPosition) + "/" + std::to_string(s.groupStepTotal);
}

}  // namespace

// Positions count from 1, so 0 means there is nothing to show. buildGroupStepIndicator() makes the
// same test, so there is no text exactly when the widget is the empty box.
std::optional<std::string> kivoGroupStepText(const KivoState& s) {
  if (s.groupStepPosition < 1 || s.groupStepTotal < 1) return std::nullopt;
  return groupHead(s) + groupNumbers(s) + (s.isGroupStepRetry ? " · 本环节重练" : "");
}

Gtk::Widget* buildGroupStepIndicator(const KivoState& s, bool dark) {
  if (s.groupStepPosition < 1 || s.groupStepTotal < 1) {
    auto* empty = Gtk::make_managed<Gtk::Box>();
    // The empty box has the same name as the label, so a search by name finds a widget in both
    // cases.
    empty->set_name("kivo_group_step_indicator");
    empty->set_hexpand(true);
    return empty;
  }
  const AppThemeConfig palette = currentPalette();
  const std::string muted = kivoHex(dark ? Color(0xFFFFFFFF).withOpacity(0.55) : Color(0xFF000000).withOpacity(0.5));
  std::string markup = "<span font_desc='" + markupPx(11.5) + "' foreground='" +
                       muted + "'>" + kivoEscape(groupHead(s)) + "<span font_family='Roboto'>" +
                       kivoEscape(groupNumbers(s)) + "</span>";
  if (s.isGroupStepRetry) markup += "<span foreground='#F57C00'>" + kivoEscape(" · 本环节重练") + "</span>";
  markup += "</span>";
  (void)palette;
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_name("kivo_group_step_indicator");
  label->set_markup(markup);
  label->set_halign(Gtk::ALIGN_CENTER);
  label->set_margin_top(2);
  return label;
}

// One match of three reads 已答对 1/3 · 还差 2 个即可通过. More matches than required leave 0 to go, not a
// negative number.
std::string kivoMeaningProgressText(std::int64_t matched, std::int64_t required, const std::string& verb) {
  if (matched > 0)
    return "已答对 " + std::to_string(matched) + "/" + std::to_string(required) + " · 还差 " +
           std::to_string(std::max<std::int64_t>(required - matched, 0)) + " 个即可通过";
  return verb + "对 " + std::to_string(required) + " 个释义即可通过";
}

// Repeats the wording of kivoMeaningProgressText() with markup around the numbers, so a change to
// one text has to be made in both. The inner spans set their own colour, which wins over the muted
// one around the line.
Gtk::Widget* buildMeaningProgressText(std::int64_t matched, std::int64_t required, const std::string& verb, bool dark) {
  const AppThemeConfig palette = currentPalette();
  const std::string strong = "<b><span foreground='" + kivoHex(palette.textPrimary) + "'>";
  const std::string end = "</span></b>";
  const std::string muted = kivoHex(dark ? Color(0xFFFFFFFF).withOpacity(0.55) : Color(0xFF000000).withOpacity(0.5));
  std::string body;
  if (matched > 0) {
    body = kivoEscape("已答对 ") + strong + std::to_string(matched) + "/" + std::to_string(required) + end +
           kivoEscape(" · 还差 ") + strong + std::to_string(std::max<std::int64_t>(required - matched, 0)) + end +
           kivoEscape(" 个即可通过");
  } else {
    body = kivoEscape(verb + "对 ") + strong + std::to_string(required) + end + kivoEscape(" 个释义即可通过");
  }
  auto* label = Gtk::make_managed<Gtk::Label>();
  label->set_name("kivo_meaning_progress");
  label->set_markup("<span font_desc='" + markupPx(11.5) + "' foreground='" + muted +
                    "'>" + body + "</span>");
  label->set_halign(Gtk::ALIGN_CENTER);
  label->set_justify(Gtk::JUSTIFY_CENTER);
  return label;
}

}  // namespace vokra
