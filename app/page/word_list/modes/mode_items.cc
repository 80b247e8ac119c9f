/*
 * Turns one word row into GTK widgets for the current study mode. buildModeRow picks a builder,
 * and the builders here read the row's flags, wrap a left and a right pane in tap targets where
 * needed, and hand both to card. They take a snapshot: a flag that changes later shows only once
 * the row is built again. SpellingField is the exception, as it stays tied to the row's spelling
 * controller in both directions. Callbacks copy the page pointer, row handle and index, because
 * the inputs are passed by reference and may be gone when a tap arrives.
 */
#include "app/page/word_list/modes/mode_items.h"

#include "app/page/word_list/widgets/mode_row_kit.h"
#include "app/page/word_list/modes/translate_sentence_item.h"
#include "app/page/word_list/widgets/mode_components.h"
#include "app/services/meaning/meaning_render_util.h"
#include "app/util/text.h"
#include "app/widget/meaning/meaning_runs_view.h"
#include "app/widget/text/spelling_colours.h"
#include "app/widget/before_next_frame.h"

namespace vokra {

namespace {

using Mode = WordListStudyMode;

constexpr Color kFeedbackOrange{0xFFFF9800};
constexpr Color kAccentRed{0xFFFF5252};
constexpr Color kHintGrey{0xFF9E9E9E};

// Gdk takes channels as fractions of one, so 0xFFFF9800 becomes red 1.0, green about 0.596 (152 /
// 255), blue 0 and alpha 1.0.
Gdk::RGBA rgbaOf(Color c) {
  Gdk::RGBA rgba;
  rgba.set_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, c.alpha() / 255.0);
  return rgba;
}

Color mutedOf(const ModeRowInputs& in) { return in.palette.textMuted; }

// Copies each value out of the inputs rather than capturing the reference, since the closure runs
// long after the builder has returned.
std::function<void()> tapOf(const ModeRowInputs& in) {
  return [page = in.page, row = in.row.wordWrapper, index = in.row.index] { page->handleWordTap(row, index); };
}
std::function<void()> longPressOf(const ModeRowInputs& in) {
  return [page = in.page, row = in.row.wordWrapper] { page->handleWordLongPress(row); };
}
Gtk::Widget& defaultTaps(const ModeRowInputs& in, Gtk::Widget& child, const std::string& name) {
  return mode_row::tapTarget(child, tapOf(in), longPressOf(in), name);
}

// Counts code points, not bytes, so a hint never cuts a letter in half: three letters of "naïve"
// give "naï", which is four bytes when ï is a single code point. A count of zero gives an empty
// string, and a count past the end gives the whole word.
std::string hintLetters(const WordWrapper& row) {
  const auto letters = text::toCodePoints(row.word->spell);
  std::string out;
  for (int i = 0; i < row.hintLetterCount && i < static_cast<int>(letters.size()); ++i) text::appendUtf8(out, letters[i]);
  return out;
}

// The field's base colour, which non-letters take: red accent until the text is the spelling.
Color spellingBaseColour(const WordWrapper& row, const AppThemeConfig& palette, const std::string& typed) {
  // Case is ignored, so "Apple" matches "apple". The reveal matters only once the text matches: a
  // wrong or half-typed word stays red even when answerRevealed is set.
  if (!text::equalsIgnoreCase(typed, row.word->spell)) return kAccentRed;
  return row.answerRevealed ? palette.textPrimary : palette.primary;
}

// A spelling field over the row's spelling controller: it shows the controller's text, colours it
// letter by letter, and (when editable) writes what is typed back and tells the page.
class SpellingField : public Gtk::Entry {
 public:
  // Fills the entry first and connects the signals after, then keeps the two sides in step: typing
  // goes to the controller and the page, while controller changes go to the entry alone.
  SpellingField(const ModeRowInputs& in, bool editable)
      : _row(in.row.wordWrapper), _page(in.page), _index(in.row.index), _palette(in.palette), _editable(editable) {
    set_name("e2e_word_spell_field");
    set_has_frame(false);
    // No box around the field: the underline drawn below is its only frame.
    static const auto css = [] {
      // Runs once, on the first field built; later fields share the same provider, so the CSS is
      // not parsed again for each row.
      auto provider = Gtk::CssProvider::create();
      provider->load_from_data("entry { background: transparent; border: none; box-shadow: none; outline: none; }");
      return provider;
    }();
    get_style_context()->add_provider(css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    set_editable(editable);
    set_can_focus(editable);
    if (editable) {
      // The purpose is only a hint to input methods. It does not mask anything itself; visibility
      // decides that, so the typed letters stay readable.
      set_input_purpose(Gtk::INPUT_PURPOSE_PASSWORD);
      set_visibility(true);
    } else {
      set_placeholder_text("请在屏幕手写拼写");
    }
    Pango::FontDescription description;
    // An absolute size is in device units rather than points, so the text is 16 pixels high
    // whatever the font resolution setting.
    description.set_absolute_size(16 * PANGO_SCALE);
    description.set_weight(Pango::WEIGHT_SEMIBOLD);
    override_font(description);
    auto& field = _row->spellController();
    // Must come before signal_changed is connected, or filling a new field with the stored text
    // would reach the page as if the user had typed it.
    set_text(field.text());
    recolour();
    signal_changed().connect([this] {
      // Text copied in from the controller also emits this signal. Without the guard it would be
      // written back and reported to onSpellChanged as typing.
      if (_syncing) return;
      const std::string text = get_text();
      // The controller is updated before recolour, which reads it, and before the page is told, so
      // both see the new text.
      _row->spellController().setText(text);
      recolour();
      _page->onSpellChanged(_row, _index, text);
    });
    _fieldSubscription = field.listen([this] {
      const auto& now = _row->spellController().text();
      // Stops the echo of the user's own typing: the entry already holds that text, so it is not
      // set again and the cursor stays where the user put it.
      if (get_text() == now) return;
      _syncing = true;
      set_text(now);
      // Setting the text does not leave the cursor at the end; -1 moves it behind the last
      // character so that typing goes on from there.
      set_position(-1);
      _syncing = false;
      recolour();
    });
    if (editable) {
      _focusSubscription = _row->focusNode().onRequest([this] {
        // A request that comes while the field is not on screen is ignored. Grabbing focus without
        // selecting keeps the next key from replacing the whole text.
        if (get_mapped()) grab_focus_without_selecting();
      });
      // The underline's colour and width depend on focus, so both focus events must cause a
      // redraw.
      signal_focus_in_event().connect([this](GdkEventFocus*) { return queueAndContinue(); }, false);
      signal_focus_out_event().connect([this](GdkEventFocus*) { return queueAndContinue(); }, false);
    }
    signal_button_press_event().connect(
        [this](GdkEventButton* e) {
          // GTK sends an extra GDK_2BUTTON_PRESS for a double click; checking the type keeps it
          // from counting as one more tap. The queued call holds copies and not the field itself,
          // so it still works if the field has been destroyed by then.
          if (e->button == 1 && e->type == GDK_BUTTON_PRESS)
            runBeforeNextFrame([page = _page, row = _row, index = _index] { page->handleWordTap(row, index); });
          return false;
        },
        false);
  }

 protected:
  // Lets the entry draw itself, then puts the underline on its bottom edge. In a field 30 high,
  // the focused line fills 28.5 to 30 and the unfocused one 29 to 30. The read-only field gets no
  // line.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const bool ok = Gtk::Entry::on_draw(cr);
    if (!_editable) return ok;
    const double w = get_allocated_width(), h = get_allocated_height();
    const bool focused = has_focus();
    const Color line = focused ? _palette.primary
                               : (_palette.isDark ? Color(0xFFFFFFFF).withOpacity(0.24) : Color(0xFF000000).withOpacity(0.26));
    const double width = focused ? 1.5 : 1.0;
    cr->set_source_rgba(line.red() / 255.0, line.green() / 255.0, line.blue() / 255.0, line.alpha() / 255.0);
    cr->rectangle(0, h - width, w, width);
    cr->fill();
    return ok;
  }

 private:
  // Returning false lets the focus event go on to the entry's own handler, which it needs for its
  // cursor and input method.
  bool queueAndContinue() {
    queue_draw();
    return false;
  }
  // The base colour covers the whole entry and colourSpelling then works letter by letter on top.
  // Run it after every text change, as the base depends on the full text.
  void recolour() {
    override_color(rgbaOf(spellingBaseColour(*_row, _palette, get_text())));
    colourSpelling(*this, _row->spellController(), kWordListCorrect);
  }

  WordRow _row;
  // Not owned. The page state has to outlive the field and the taps it has queued.
  WordListPageState* _page;
  int _index;
  // A copy, so a field that already exists keeps its old colours after a theme change until its
  // row is rebuilt.
  AppThemeConfig _palette;
  bool _editable;
  // True only while the controller listener is setting the entry's text.
  bool _syncing = false;
  // Both callbacks capture this, so the subscriptions belong to the field and must not outlast it.
  engine::Subscription _fieldSubscription, _focusSubscription;
};

// Also accepts a row without hint letters and then makes an empty label. The typing row avoids
// that by checking the count first; the handwriting row packs the label regardless.
Gtk::Label& hintLine(const WordWrapper& row) {
  auto& l = mode_row::textLabel(hintLetters(row), mode_row::looks(kHintGrey, 12), "e2e_word_hint");
  l.set_margin_top(4);
  return l;
}

// The spoken attempt's feedback lines, none when nothing applies.
Gtk::Widget* attemptFeedback(const WordWrapper& row) {
  std::vector<std::string> lines;
  // Tests whether a score exists, not its value, so a score of zero still gets here. The result
  // may itself be marked empty and is then left out. The three checks are independent, so several
  // lines can show together.
  if (row.sentenceScore) {
    const auto score = buildAsrMatchScore(row.sentenceScore);
    if (!score.empty) lines.push_back(score.text);
  }
  if (row.heardNothing) lines.emplace_back("没听清，再说一遍");
  if (row.wrongWordForm) lines.emplace_back("说的是另一个词形，请再说一次");
  if (lines.empty()) return nullptr;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  column->set_name("e2e_word_feedback");
  column->set_margin_top(4);
  for (const auto& line : lines) column->pack_start(mode_row::textLabel(line, mode_row::looks(kFeedbackOrange, 10), "e2e_word_feedback_line"), false, false);
  return column;
}

// The panes are passed by reference but end up owned by the widget tree, like the layout itself.
// Rows without a badge pass null.
WordListItemLayout& card(const ModeRowInputs& in, Gtk::Widget& left, Gtk::Widget& right, Gtk::Widget* badge = nullptr) {
  return *Gtk::make_managed<WordListItemLayout>(
      in.row, WordListItemLayout::Parts{.leftContent = &left, .rightContent = &right, .badgeAccessory = badge});
}

// A closed eye drawn in the label's colour.
class ClosedEye : public Gtk::DrawingArea {
 public:
  explicit ClosedEye(Color color) : _color(color) { set_size_request(14, 14); }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    // The eye is a 13.5 square centred in the area; at the requested 14 by 14 that leaves a margin
    // of 0.25 on each side.
    const double s = 13.5, x0 = (w - s) / 2, y0 = (h - s) / 2;
    cr->set_source_rgba(_color.red() / 255.0, _color.green() / 255.0, _color.blue() / 255.0, _color.alpha() / 255.0);
    cr->set_line_width(1.3);
    cr->move_to(x0 + 1, y0 + s * 0.45);
    // The lid starts and ends at 0.45 of the height and its control points sit at 0.8, so the
    // curve sags to about 0.71 in the middle and reads as a closed eye.
    cr->curve_to(x0 + s * 0.3, y0 + s * 0.8, x0 + s * 0.7, y0 + s * 0.8, x0 + s - 1, y0 + s * 0.45);
    cr->stroke();
    for (double f : {0.2, 0.5, 0.8}) {
      const double x = x0 + s * f;
      cr->move_to(x, y0 + s * 0.68);
      // Spreads the lashes outwards: the left one ends 0.6 further left, the middle one is
      // straight and the right one ends 0.6 further right.
      cr->line_to(x + (f - 0.5) * 2, y0 + s * 0.9);
    }
    cr->stroke();
    return true;
  }

 private:
  Color _color;
};

}  // namespace

// Shows word and meaning openly, with the same tap and long press on both sides. It also serves
// the modes that buildModeRow does not name.
WordListItemLayout& ListModeItem::build(const ModeRowInputs& in) {
  const auto& row = *in.row.wordWrapper;
  auto& left = defaultTaps(in, ModeComponents::buildWordHeader(row, in.row.isDark, in.palette), "e2e_word_left_pane");
  auto& right = defaultTaps(in, ModeComponents::buildWordMeaning(row, in.row.isDark, in.palette), "e2e_word_right_pane");
  return card(in, left, right);
}

// Shows the meaning and asks for the spelling. The right column gets no tap target, because the
// field needs the clicks for its cursor and reports its own presses to the page.
WordListItemLayout& TypingModeItem::build(const ModeRowInputs& in) {
  const auto& row = *in.row.wordWrapper;
  auto& left = defaultTaps(in, ModeComponents::buildWordMeaning(row, in.row.isDark), "e2e_word_left_pane");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_name("e2e_word_right_pane");
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_margin_end(14);
  column->pack_start(*Gtk::make_managed<SpellingField>(in, true), false, false);
  if (row.hintLetterCount > 0) column->pack_start(hintLine(row), false, false);
  return card(in, left, *column);
}

// Puts the open side left and the side to recall right. With hideEnglish the meaning is on the
// left and the word header lies under the mask; otherwise the two swap.
WordListItemLayout& HideModeItem::build(const ModeRowInputs& in) {
  const auto& row = *in.row.wordWrapper;
  const bool hideEnglish = in.mode == Mode::hideEnglish;
  Gtk::Widget& shown = hideEnglish ? ModeComponents::buildWordMeaning(row, in.row.isDark, in.palette)
                                   : ModeComponents::buildWordHeader(row, in.row.isDark, in.palette);
  Gtk::Widget& hidden = hideEnglish ? ModeComponents::buildWordHeader(row, in.row.isDark, in.palette)
                                    : ModeComponents::buildWordMeaning(row, in.row.isDark, in.palette);
  auto& left = defaultTaps(in, shown, "e2e_word_left_pane");
  auto* area = Gtk::make_managed<Gtk::Overlay>();
  area->set_name("e2e_word_hidden_answer");
  area->add(hidden);
  if (!row.answerVisible) {
    // Laid out but not drawn, so that showing it does not change the row's height.
    hidden.set_opacity(0);
    const Color colour = in.row.isCurrent ? in.palette.primary : mutedOf(in).withOpacity(0.6);
    auto* mask = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    mask->set_name("e2e_word_hide_mask");
    mask->set_halign(Gtk::ALIGN_START);
    mask->set_valign(Gtk::ALIGN_CENTER);
    mask->pack_start(*Gtk::make_managed<ClosedEye>(colour), false, false);
    mask->pack_start(mode_row::textLabel(hideEnglish ? "英文" : "释义", mode_row::looks(colour, 12), "e2e_word_hide_label"), false, false);
    area->add_overlay(*mask);
  }
  // A tap here toggles the answer, unlike the left pane, which sends the usual word tap. The long
  // press is the same on both.
  auto& right = mode_row::tapTarget(*area,
                          [page = in.page, w = in.row.wordWrapper, index = in.row.index] { page->onToggleAnswer(w, index); },
                          longPressOf(in), "e2e_word_right_pane");
  return card(in, left, right);
}

// The spelling arrives through the controller rather than the keyboard, so the field is read-only
// and follows it through its listener.
WordListItemLayout& HandwritingModeItem::build(const ModeRowInputs& in) {
  const auto& row = *in.row.wordWrapper;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_valign(Gtk::ALIGN_CENTER);
  column->pack_start(*Gtk::make_managed<SpellingField>(in, false), false, false);
  column->pack_start(hintLine(row), false, false);
  auto& left = defaultTaps(in, *column, "e2e_word_left_pane");
  auto* right = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  right->set_name("e2e_word_right_pane");
  // Only the meaning is wrapped in a tap target. The pen button sits beside it, so pressing the
  // pen does not also count as a tap on the word.
  right->pack_start(defaultTaps(in, ModeComponents::buildWordMeaning(row, in.row.isDark), "e2e_word_meaning_pane"), true,
                    true);
  auto* pen = Gtk::make_managed<Gtk::Button>();
  pen->set_name("e2e_word_pen");
  pen->set_relief(Gtk::RELIEF_NONE);
  pen->set_size_request(50, -1);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("document-edit-symbolic", Gtk::ICON_SIZE_BUTTON);
  icon->override_color(rgbaOf(in.row.isCurrent ? in.palette.primary : mutedOf(in)));
  pen->add(*icon);
  pen->signal_clicked().connect([page = in.page, w = in.row.wordWrapper, index = in.row.index] {
    // Deferred until the click signal has finished, and bound to copies, so the call does not
    // depend on the button still existing.
    runBeforeNextFrame([page, w, index] { page->onHandwritingPressed(w, index); });
  });
  right->pack_start(*pen, false, false);
  return card(in, left, *right);
}

// For speakEnglish the meaning is the prompt and the word is the answer; otherwise the word header
// is the prompt and the meaning parts are the answer. The right pane is put together from the
// row's progress: answer, judging badge, then feedback.
WordListItemLayout& SpeakModeItem::build(const ModeRowInputs& in) {
  const auto& row = *in.row.wordWrapper;
  const bool english = in.mode == Mode::speakEnglish;
  auto& left = defaultTaps(in,
                           english ? ModeComponents::buildWordMeaning(row, in.row.isDark)
                                   : ModeComponents::buildWordHeader(row, in.row.isDark),
                           "e2e_word_left_pane");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_margin_end(14);
  if (english) {
    if (row.pronunciationRevealed) {
      column->pack_start(ModeComponents::buildWordHeader(row, in.row.isDark), false, false);
    } else {
      const std::string hint = hintLetters(row);
      // The prompt shows only on the current row before the first hint. With "apple" and two hint
      // letters the line reads "ap"; a row that is not current and has no hints gets an empty
      // line, which the size request keeps 120 wide.
      const std::string shown = in.row.isCurrent && row.hintLetterCount == 0 ? "请说出单词发音" : hint;
      auto& line = mode_row::textLabel(shown, mode_row::looks(in.row.isDark ? Color(0xFFFFFFFF) : in.palette.textPrimary, 14,
                                          Pango::WEIGHT_NORMAL, 0.5),
                             "e2e_word_answer_line");
      line.set_size_request(120, -1);
      line.set_halign(Gtk::ALIGN_START);
      // Extends the label's present attributes and sets them back, since setting a new list would
      // drop the styling already there.
      Pango::AttrList attrs = line.get_attributes();
      auto underline = Pango::Attribute::create_attr_underline(Pango::UNDERLINE_SINGLE);
      attrs.insert(underline);
      const Color under = in.row.isDark ? Color(0xFFFFFFFF).withOpacity(0.38) : Color(0xFF9E9E9E);
      auto underlineColour =
          Pango::Attribute::create_attr_underline_color(under.red() * 257, under.green() * 257, under.blue() * 257);
      attrs.insert(underlineColour);
      line.set_attributes(attrs);
      column->pack_start(line, false, false);
    }
  } else {
    // The same counter that reveals letters in the spelling modes serves here as the hint count
    // for the meaning.
    const MeaningAnswerState answer{.matchedMeaningParts = row.matchedMeaningParts,
                                    .revealedMeaningParts = row.revealedMeaningParts,
                                    .hintCount = row.hintLetterCount};
    for (auto& puzzle : renderAsrMeaningItems(*row.word, answer, in.row.isDark)) {
      if (puzzle.kind == PuzzleRow::Kind::aiChip) {
        column->pack_start(mode_row::textLabel(puzzle.chipText, mode_row::looks(puzzle.chipColor, 11), "e2e_word_ai_chip"), false, false);
        continue;
      }
      // Moves the runs out of the entry, so the entry must not be read for them after this.
      auto* view = Gtk::make_managed<MeaningRunsView>(std::move(puzzle.runs));
      view->set_name("e2e_word_spoken_meaning");
      view->set_size_request(-1, 22);
      column->pack_start(*view, false, false);
    }
    if (row.aiJudging) {
      auto& badge = mode_row::aiJudgingBadge();
      badge.set_margin_top(4);
      column->pack_start(badge, false, false);
    }
  }
  if (auto* feedback = attemptFeedback(row)) column->pack_start(*feedback, false, false);
  // On the current row a tap asks for a hint; on other rows it is the normal word tap, so tapping
  // around the list gives no hints away.
  std::function<void()> onTap = in.row.isCurrent
                                    ? std::function<void()>([page = in.page, w = in.row.wordWrapper] { page->giveALittleHint(w); })
                                    : tapOf(in);
  auto& right = mode_row::tapTarget(*column, onTap, longPressOf(in), "e2e_word_right_pane");
  // Only the current row is given the level bar; the others pass null.
  auto& badge = ModeComponents::buildAudioIndicator(row, in.row.isCurrent, in.row.isCurrent ? in.audioLevelBar : nullptr);
  return card(in, left, right, &badge);
}

// Modes without a case of their own fall back to the plain list row, so a newly added mode shows
// both word and meaning until it gets a case here.
WordListItemLayout& buildModeRow(const ModeRowInputs& in) {
  switch (in.mode) {
    case Mode::dictation: return TypingModeItem::build(in);
    case Mode::dictationHandwriting: return HandwritingModeItem::build(in);
    case Mode::hideChinese:
    case Mode::hideEnglish: return HideModeItem::build(in);
    case Mode::speakChinese:
    case Mode::speakEnglish: return SpeakModeItem::build(in);
    case Mode::translateSentence: return TranslateSentenceModeItem::build(in);
    default: return ListModeItem::build(in);
  }
}

// Condenses the row's display state into a string, so two moments can be compared without keeping
// a copy of the row. State that a builder starts to read should be added here too. Typed text is
// left out, as SpellingField follows its controller by itself.
std::string modeRowSignature(const WordWrapper& row) {
  std::string s;
  // One digit per flag in this fixed order: a row with only answerRevealed and aiJudging set
  // starts with "1000100000".
  for (bool flag : {row.answerRevealed, row.answerVisible, row.pronunciationRevealed, row.meaningsRevealed,
                    row.aiJudging, row.heardNothing, row.wrongWordForm, row.sentencePassed, row.passedByAi,
                    row.practiceSentence.has_value()})
    s += flag ? '1' : '0';
  // No recognized text and an empty one give the same result.
  s += ' ' + row.recognizedText.value_or("");
  // Meaning parts count by number only, not by which ones they are. A missing score becomes -1,
  // which keeps it apart from a real score of zero.
  s += ' ' + std::to_string(row.hintLetterCount) + ' ' + std::to_string(row.matchedMeaningParts.size()) + ' ' +
       std::to_string(row.revealedMeaningParts.size()) + ' ' + std::to_string(row.sentenceScore.value_or(-1)) + ' ' +
       std::to_string(row.asrMatchScore.value_or(-1));
  return s;
}

}  // namespace vokra
