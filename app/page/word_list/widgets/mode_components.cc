/*
 * Builds the GTK widgets of a word row, plus a unit heading and an empty-list view, from plain row
 * and palette data. The builders keep no state: they resolve colours, let WordRowLayout decide on
 * the chip and the audio indicator, and return a managed widget that the receiving container takes
 * over. The three row builders leave their widgets unshown, so the caller has to show them, while
 * the unit heading and the empty view show themselves. Two private widgets carry the harder layout
 * work, a padded chip and a spelling that shrinks to its room.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/word_list/widgets/mode_components.h"

#include <algorithm>
#include <cmath>

#include "app/page/word_list/widgets/mode_row_kit.h"
#include "app/services/meaning/meaning_render_util.h"
#include "app/services/word/word_pronounce.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/meaning/meaning_runs_view.h"

namespace vokra {

namespace {

struct Roles {
  Color textPrimary, textSecondary, textMuted, primary;
};

// A given palette wins outright and isDark is then ignored; the flag just picks between the two
// fixed sets.
Roles rolesOf(bool isDark, const std::optional<AppThemeConfig>& palette) {
  if (palette) return {palette->textPrimary, palette->textSecondary, palette->textMuted, palette->primary};
  if (isDark) return {Color(0xFFF1F5F9), Color(0xFFCBD5E1), Color(0xFF94A3B8), Color(0xFF2DD4BF)};
  return {Color(0xFF1F2937), Color(0xFF6B7280), Color(0xFF9CA3AF), Color(0xFF0D9488)};
}

Pango::AttrList textAttrs(Color color, double size, Pango::Weight weight, double letterSpacing = 0) {
  return mode_row::looks(color, size, weight, letterSpacing);
}

// Text starts at the left by default; callers that want it centred set the alignment again
// afterwards.
Gtk::Label& label(const std::string& text, Pango::AttrList attrs, const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_attributes(attrs);
  l->set_name(name);
  l->set_xalign(0);
  return *l;
}

// A label on a rounded tint with a thin border.
class ChipLabel : public Gtk::Label {
 public:
  // One colour serves the whole chip: full strength for the text, 15 % for the fill and 35 % for
  // the border. The size request sets a minimum height of 16 and leaves the width to the text.
  ChipLabel(const std::string& text, Color color) : Gtk::Label(text), _color(color) {
    auto attrs = textAttrs(color, 10, Pango::WEIGHT_NORMAL);
    set_attributes(attrs);
    set_margin_start(6);
    set_valign(Gtk::ALIGN_CENTER);
    set_name("e2e_word_wrong_chip");
    set_size_request(-1, 16);
  }

 protected:
  // The extra 10 px become 5 px of padding on either side, because a label centres its text by
  // default. Text 22 px wide thus asks for 32. Minimum and natural grow together, so natural does
  // not fall below minimum.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    Gtk::Label::get_preferred_width_vfunc(minimum, natural);
    minimum += 10;
    natural += 10;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // The inset of 0.4 is half the line width, so the border's outer edge falls on the
    // allocation's edge and is not cut off.
    frame::roundedRect(cr, 0.4, 0.4, w - 0.8, h - 0.8, 4);
    frame::setSource(cr, _color.withOpacity(0.15));
    cr->fill_preserve();
    frame::setSource(cr, _color.withOpacity(0.35));
    cr->set_line_width(0.8);
    cr->stroke();
    return Gtk::Label::on_draw(cr);
  }

 private:
  Color _color;
};

// The spelling on one line at its own size when it fits, and scaled down to the width it gets
// otherwise, never cut and never wrapped.
class FitSpellLabel : public Gtk::Label {
 public:
  FitSpellLabel(const std::string& text, Color color) : Gtk::Label(text), _color(color) {
    set_name("e2e_word_spell");
    set_xalign(0);
    set_single_line_mode(true);
    apply(1.0);
  }

 protected:
  // The natural width is measured at full size, whatever scale is now applied; otherwise a
  // shrunken label would ask for its small width and could not grow back. The low minimum lets the
  // row squeeze it: a 180 px word reports 24 and 180, a 15 px word reports 15 for both.
  void get_preferred_width_vfunc(int& minimum, int& natural) const override {
    natural = naturalWidth();
    minimum = std::min(natural, 24);
  }
  void on_size_allocate(Gtk::Allocation& allocation) override {
    const int room = allocation.get_width();
    // The placeholder allocation of a label not yet laid out says nothing about its room.
    if (room > 1 && naturalWidth() > 0) {
      // The search starts at full size on each allocation, so a label given more room grows again.
      // A word of 200 px in 150 px of room gets 0.75 × 0.995 = 0.746; if it then still measures
      // 151 px, the next pass brings it to about 0.738. The factor 0.995 aims slightly below the
      // room so that rounding is less likely to need another pass.
      double scale = 1.0;
      // Glyphs do not shrink in proportion to the size (hinting, rounding): measure and shrink again.
      for (int pass = 0; pass < 4; ++pass) {
        const int w = widthAt(scale);
        if (w <= room) break;
        scale *= static_cast<double>(room) / w * 0.995;
      }
      // Setting attributes queues a new resize, which leads back here. Skipping a scale that has
      // practically not changed lets the layout settle instead of going round again.
      if (std::abs(scale - _scale) > 0.001) apply(scale);
    }
    Gtk::Label::on_size_allocate(allocation);
  }

 private:
  int naturalWidth() const { return widthAt(1.0); }
  // Measures on a separate layout, so trying a scale does not disturb the text on screen. Size and
  // letter spacing must match those in apply(), or the measured width would not be the drawn one.
  // The cast is needed because creating a layout is not a const call.
  int widthAt(double scale) const {
    auto layout = const_cast<FitSpellLabel*>(this)->create_pango_layout(get_text());
    auto attrs = textAttrs(_color, kSpellSize * scale, Pango::WEIGHT_BOLD, kSpellSpacing * scale);
    layout->set_attributes(attrs);
    int w = 0, h = 0;
    layout->get_pixel_size(w, h);
    return w;
  }
  void apply(double scale) {
    _scale = scale;
    auto attrs = textAttrs(_color, kSpellSize * scale, Pango::WEIGHT_BOLD, kSpellSpacing * scale);
    set_attributes(attrs);
  }

  static constexpr double kSpellSize = 16.5;
  static constexpr double kSpellSpacing = -0.2;
  Color _color;
  double _scale = 0;
};

// A box painting a rounded tint with an accent bar on its left.
class TintBox : public Gtk::Box {
 public:
  TintBox(Color tint, Color bar) : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8), _tint(tint), _bar(bar) {
    set_app_paintable(true);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    cr->save();
    frame::roundedRect(cr, 0, 0, w, h, 12);
    // The clip rounds the left corners of the accent bar, which is itself a plain rectangle. It
    // has to be undone by restore() before the children are drawn, or they would be clipped too.
    cr->clip();
    frame::setSource(cr, _tint);
    cr->paint();
    frame::setSource(cr, _bar);
    cr->rectangle(0, 0, 4, h);
    cr->fill();
    cr->restore();
    return Gtk::Box::on_draw(cr);
  }

 private:
  Color _tint, _bar;
};

}  // namespace

Gtk::Widget& ModeComponents::buildWordHeader(const WordWrapper& row, bool isDark,
                                             const std::optional<AppThemeConfig>& themeConfig) {
  const Roles roles = rolesOf(isDark, themeConfig);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
  box->set_name("e2e_word_header");
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  // When both flags are set, checkWrong wins and the spelling is red; amber needs laterWrong
  // alone.
  const Color spellColor = row.checkWrong ? kTodayWrongRed : row.laterWrong ? kLaterWrongAmber : roles.textPrimary;
  line->pack_start(*Gtk::make_managed<FitSpellLabel>(row.word->spell, spellColor), false, true);
  if (const auto chip = WordRowLayout::wrongChip(row.word->wrongCount))
    line->pack_start(*Gtk::make_managed<ChipLabel>(*chip, kLaterWrongAmber), false, false);
  box->pack_start(*line, false, false);
  const std::string phonetic = wordDefaultPronounce(*row.word);
  // A word without a phonetic gets no second line at all, and the vertical centring keeps the
  // spelling in the middle of the row.
  if (!phonetic.empty()) {
    auto& p = label("[" + phonetic + "]", textAttrs(roles.textSecondary, 12, Pango::WEIGHT_NORMAL), "e2e_word_phonetic");
    // Ellipsizing also lowers the label's minimum width, so a long phonetic is cut short instead
    // of widening the row.
    p.set_ellipsize(Pango::ELLIPSIZE_END);
    box->pack_start(p, false, false);
  }
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_margin_top(10);
  box->set_margin_bottom(10);
  return *box;
}

Gtk::Widget& ModeComponents::buildWordMeaning(const WordWrapper& row, bool isDark,
                                              const std::optional<AppThemeConfig>& themeConfig) {
  const Roles roles = rolesOf(isDark, themeConfig);
  const TextLook meaning{.color = roles.textPrimary, .fontSize = 13, .fontWeight = 400};
  const TextLook pos{.color = roles.textMuted.withOpacity(0.85), .fontSize = 12, .fontWeight = 500};
  auto* view = Gtk::make_managed<MeaningRunsView>(
      MeaningRenderUtil::buildInlineMeaningSpans(roles.primary, meaning, pos, *row.word));
  view->set_name("e2e_word_meaning");
  view->setSpacing(kMeaningLineHeight, kMeaningLetterSpacing);
  // Asks for a height of at least 24 and leaves the width to the view. At font size 13 a line
  // takes 13 × 1.45 = 18.85, so a single line would otherwise be lower than that.
  view->set_size_request(-1, 24);
  view->set_valign(Gtk::ALIGN_CENTER);
  view->set_margin_top(10);
  view->set_margin_bottom(10);
  view->set_margin_end(14);
  return *view;
}

// The box keeps its 32 × 12 request even when it stays empty, so the badge above does not move
// when an indicator comes or goes. A level-bar result with a null bar also leaves it empty. A bar
// passed in must not have a parent at that moment, since GTK refuses to pack a widget that already
// has one.
Gtk::Widget& ModeComponents::buildAudioIndicator(const WordWrapper& row, bool isCurrent, Gtk::Widget* audioLevelBar) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  box->set_size_request(32, 12);
  box->set_name("e2e_word_audio_indicator");
  const auto indicator = WordRowLayout::audioIndicator(isCurrent, row.asrMatchScore);
  using K = WordRowLayout::AudioIndicator::Kind;
  if (indicator.kind == K::levelBar && audioLevelBar) {
    box->pack_start(*audioLevelBar, true, true);
  } else if (indicator.kind == K::score) {
    const Color c = indicator.green ? Color(0xFF10B981) : Color(0xFFFF9800);
    auto& l = label(indicator.text, textAttrs(c, 9, Pango::WEIGHT_NORMAL), "e2e_word_match_score");
    l.set_xalign(0.5);
    box->pack_start(l, true, true);
  }
  return *box;
}

Gtk::Widget& buildUnitHeader(std::int64_t unit, const AppThemeConfig& palette) {
  auto* box = Gtk::make_managed<TintBox>(palette.primary.withOpacity(0.08), palette.primary);
  box->set_name("e2e_word_unit_header");
  box->set_margin_start(12);
  box->set_margin_end(12);
  box->set_margin_top(24);
  box->set_margin_bottom(8);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("user-bookmarks-symbolic", Gtk::ICON_SIZE_MENU);
  // Measured from the box's edge, where the 4 px accent bar is painted, this leaves 10 px between
  // bar and icon.
  icon->set_margin_start(14);
  box->pack_start(*icon, false, false);
  auto& text = label("第 " + std::to_string(unit) + " 单元", textAttrs(palette.textPrimary, 16, Pango::WEIGHT_BOLD),
                     "e2e_word_unit_title");
  text.set_margin_top(10);
  text.set_margin_bottom(10);
  box->pack_start(text, true, true);
  box->show_all();
  return *box;
}

Gtk::Widget& buildEmptyState(const EmptyListView& view, const AppThemeConfig& palette, std::function<void()> showAll) {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  box->set_name("e2e_word_list_empty");
  box->set_valign(Gtk::ALIGN_CENTER);
  box->set_halign(Gtk::ALIGN_CENTER);
  auto& message = label(view.message, textAttrs(palette.textSecondary, view.fontSize, Pango::WEIGHT_NORMAL),
                        "e2e_word_list_empty_message");
  message.set_xalign(0.5);
  box->pack_start(message, false, false);
  // The button depends on the view alone; if the callback is empty, it still appears and a click
  // does nothing.
  if (view.showAll) {
    auto* button = Gtk::make_managed<Gtk::Button>("显示全部");
    button->set_name("e2e_word_list_show_all");
    button->set_relief(Gtk::RELIEF_NONE);
    button->set_halign(Gtk::ALIGN_CENTER);
    // The handler holds its own copy of the callback, which therefore lives as long as the
    // connection. Running it later matters because showing the full list may replace this view,
    // and the button would then be destroyed in the middle of its own click signal.
    button->signal_clicked().connect([showAll] {
      if (showAll) runBeforeNextFrame(showAll);
    });
    box->pack_start(*button, false, false);
  }
  box->show_all();
  return *box;
}

}  // namespace vokra
