/*
 * Builds one row of the translate-sentence drill as a single column: the sentence on top and, when
 * translate_row::answerBox asks for it, an answer box below. SentenceArea shows the sentence the
 * word already has or starts a load; the load stores its result in the word's row state and
 * notifies the page, whose redraw then brings the sentence in. The answer box comes from openBox
 * or passedBox, and both end in answerToggle, which reports to the page's onToggleAnswer. Other
 * taps and long presses go to the page's handlers, so beyond that stored sentence the widgets here
 * only read the drill state.
 */
#include "app/page/word_list/modes/translate_sentence_item.h"

#include <glibmm/markup.h>

#include <cstdio>
#include <memory>

#include "app/state/word_list/models/translate_sentence_row.h"
#include "app/page/word_list/widgets/mode_row_kit.h"
#include "app/page/word_list/widgets/mode_components.h"
#include "app/services/word/word_meanings.h"
#include "app/util/matching/word_util.h"
#include "app/util/logger.h"
#include "app/widget/frame/frame_paint.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

namespace {

using mode_row::looks;
using mode_row::tapTarget;
using mode_row::textLabel;

// Colours are written as ARGB. Cyan frames a box that holds an utterance, whose text is blue;
// green stands for a pass or a good score, orange for the other scores, and grey borders a box
// still waiting for an answer.
constexpr Color kCyan{0xFF0097A7};
constexpr Color kUtteranceBlue{0xFF1E88E5};
constexpr Color kPassGreen{0xFF10B981};
constexpr Color kScoreOrange{0xFFFF9800};
constexpr Color kLightGrey{0xFFE0E0E0};

// The alpha byte is dropped, as the markup colour is written with six digits: 0xFF10B981 becomes
// "#10B981". That is seven characters and the terminator, well within the buffer.
std::string hex(Color c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c.red(), c.green(), c.blue());
  return buf;
}

// Rich text as Pango markup: emphasised pieces in `strong`, extra bold (or bold).
std::string markupOf(const std::vector<translate_row::Piece>& pieces, Color plain, Color strong, const char* weight) {
  std::string out;
  for (const auto& p : pieces) {
    // Escaped piece by piece before the tags go round it; a plain "&" or "<" in a sentence would
    // otherwise make the whole markup invalid.
    const std::string text = Glib::Markup::escape_text(p.text);
    if (p.emphasised)
      out += "<span weight=\"" + std::string(weight) + "\" foreground=\"" + hex(strong) + "\">" + text + "</span>";
    else
      out += text;
  }
  // The outer span gives the plain colour, and the inner spans override it for the emphasised
  // pieces alone.
  return "<span foreground=\"" + hex(plain) + "\">" + out + "</span>";
}

// Puts the base size, weight, opacity and line height on the label as attributes, which GTK merges
// with those of the markup, so the spans keep their own colours and weights. A lineHeight of 0
// keeps the font's own spacing, and an alpha of 1 adds no attribute.
Gtk::Label& richLabel(const std::string& markup, double size, double lineHeight, Pango::Weight weight, double alpha,
                      const std::string& name) {
  auto* l = Gtk::make_managed<Gtk::Label>();
  l->set_markup(markup);
  l->set_name(name);
  l->set_xalign(0);
  l->set_line_wrap(true);
  l->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  Pango::AttrList attrs;
  // Absolute sizes are in Pango units, PANGO_SCALE (1024) to the pixel: 14.5 becomes 14848. Each
  // attribute gets a name because insert takes a non-const reference.
  auto sz = Pango::Attribute::create_attr_size_absolute(static_cast<int>(size * PANGO_SCALE));
  attrs.insert(sz);
  auto w = Pango::Attribute::create_attr_weight(weight);
  attrs.insert(w);
  if (alpha < 1) {
    // The alpha is a 16-bit value, so 0.75 becomes 49151. It is separate from the foreground
    // colour and fades the plain and the emphasised text alike.
    auto a = Pango::Attribute::create_attr_foreground_alpha(static_cast<guint16>(alpha * 65535));
    attrs.insert(a);
  }
  if (lineHeight > 0) {
    // The C call returns a new attribute; false makes the wrapper take it over instead of copying
    // it, which would leak the first one. The value is a factor of the natural line height, so
    // 1.35 adds about a third.
    Pango::Attribute height(pango_attr_line_height_new(lineHeight), false);
    attrs.insert(height);
  }
  l->set_attributes(attrs);
  return *l;
}

// A rounded box with a fill and a border.
class FramedBox : public Gtk::Box {
 public:
  FramedBox(Color fill, Color border, double radius, int spacing = 6)
      : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, spacing), _fill(fill), _border(border), _radius(radius) {
    // Tells GTK that the background is painted by the application, here in on_draw.
    set_app_paintable(true);
  }

 protected:
  // Paints the frame first and lets Gtk::Box draw the children over it. The half-pixel inset puts
  // the one-pixel border on whole pixels: at a width of 100 the outline runs from 0.5 to 99.5, so
  // the stroke covers 0 to 1 and 99 to 100 and is neither blurred nor cut off.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double w = get_allocated_width(), h = get_allocated_height();
    frame::roundedRect(cr, 0.5, 0.5, w - 1, h - 1, _radius);
    frame::setSource(cr, _fill);
    // Keeps the path, which the border's stroke below still needs.
    cr->fill_preserve();
    frame::setSource(cr, _border);
    cr->set_line_width(1);
    cr->stroke();
    return Gtk::Box::on_draw(cr);
  }

 private:
  Color _fill, _border;
  double _radius;
};

// The tint and the text share one colour, and the fully transparent border leaves just the faint
// fill. The widget name follows the colour too, so the two must change together.
Gtk::Widget& scoreBadge(int score, translate_row::BadgeColour colour) {
  const bool green = colour == translate_row::BadgeColour::green;
  const Color c = green ? kPassGreen : kScoreOrange;
  auto* chip = Gtk::make_managed<FramedBox>(c.withOpacity(0.12), c.withOpacity(0.0), 4, 0);
  chip->set_name(green ? "e2e_translate_score_green" : "e2e_translate_score_orange");
  chip->set_valign(Gtk::ALIGN_CENTER);
  auto& l = textLabel(std::to_string(score), looks(c, 10, Pango::WEIGHT_BOLD), "e2e_translate_score_text");
  l.set_margin_start(5);
  l.set_margin_end(5);
  l.set_margin_top(1);
  l.set_margin_bottom(1);
  chip->pack_start(l, false, false);
  return *chip;
}

// Takes the place of the score in passedBox when the pass came from the AI.
Gtk::Widget& aiRefereeBadge() {
  auto* chip = Gtk::make_managed<FramedBox>(mode_row::kAiPurple.withOpacity(0.12), mode_row::kAiPurple.withOpacity(0.0), 4, 2);
  chip->set_name("e2e_translate_ai_badge");
  chip->set_valign(Gtk::ALIGN_CENTER);
  auto& sparkle = textLabel("✦", looks(mode_row::kAiPurple, 11), "e2e_translate_ai_sparkle");
  sparkle.set_margin_start(4);
  chip->pack_start(sparkle, false, false);
  auto& l = textLabel("AI判定", looks(mode_row::kAiPurple, 10, Pango::WEIGHT_BOLD), "e2e_translate_ai_text");
  l.set_margin_end(5);
  chip->pack_start(l, false, false);
  return *chip;
}

// "显示答案" or "隐藏答案": an eye and the text on a faint chip; its own tap target, so the box's
// tap never runs with it.
Gtk::Widget& answerToggle(const ModeRowInputs& in, bool shown) {
  const Color text = in.palette.textSecondary;
  // The fill is a thin veil over the row, white at 20/255 (about 8%) in the dark and black at
  // 13/255 (about 5%) in the light; the border is fully transparent.
  auto* chip = Gtk::make_managed<FramedBox>(in.row.isDark ? Color(0x14FFFFFF) : Color(0x0D000000), Color(0x00000000), 4, 3);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(shown ? "view-conceal-symbolic" : "view-reveal-symbolic", Gtk::ICON_SIZE_MENU);
  icon->set_pixel_size(13);
  icon->set_margin_start(5);
  chip->pack_start(*icon, false, false);
  auto& l = textLabel(shown ? "隐藏答案" : "显示答案", looks(text, 11), "e2e_translate_toggle_text");
  l.set_margin_end(5);
  l.set_margin_top(2);
  l.set_margin_bottom(2);
  chip->pack_start(l, false, false);
  // The handler runs long after this call has returned, so it takes copies of the page pointer,
  // row and index and not the reference `in`. The page has to outlive the widget.
  auto& target = tapTarget(*chip, [page = in.page, row = in.row.wordWrapper, index = in.row.index] {
    page->onToggleAnswer(row, index);
  }, {}, shown ? "e2e_translate_hide_answer" : "e2e_translate_show_answer");
  target.set_valign(Gtk::ALIGN_CENTER);
  target.set_margin_start(8);
  target.set_margin_end(8);
  return target;
}

// The box's text sits 10 in from its left edge and 7 from its top and bottom.
void padText(Gtk::Label& text) {
  text.set_margin_start(10);
  text.set_margin_top(7);
  text.set_margin_bottom(7);
}

// `said` settles the frame, the text and its style together: the recognised utterance in blue on
// cyan, or an italic prompt on grey. At most one badge follows, and the toggle that shows the
// answer comes last.
Gtk::Widget& openBox(const ModeRowInputs& in) {
  auto& row = *in.row.wordWrapper;
  const auto said = translate_row::utterance(row, in.row.isCurrent);
  const bool dark = in.row.isDark;
  auto* box = said ? Gtk::make_managed<FramedBox>(kCyan.withOpacity(0.08), kCyan.withOpacity(0.5), 6)
                   : Gtk::make_managed<FramedBox>(dark ? Color(0x0AFFFFFF) : Color(0x08000000), kLightGrey, 6);
  box->set_name("e2e_translate_open_box");
  Pango::AttrList attrs = said ? looks(kUtteranceBlue, 13.5, Pango::WEIGHT_NORMAL, 0.3)
                               : looks(in.palette.textMuted, 13.5, Pango::WEIGHT_NORMAL, 0.3);
  if (!said) {
    auto italic = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
    attrs.insert(italic);
  }
  auto& text = textLabel(said ? *said : "请说出例句翻译", attrs, said ? "e2e_translate_utterance" : "e2e_translate_prompt");
  text.set_line_wrap(true);
  text.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  padText(text);
  box->pack_start(text, true, true);
  // The judging badge goes before the score, so no score shows while the AI is at work. Without
  // it, a score needs both an utterance and a value above zero; a missing or zero score leaves the
  // box without a badge.
  if (row.aiJudging) {
    box->pack_start(mode_row::aiJudgingBadge(), false, false);
  } else if (said && row.asrMatchScore && *row.asrMatchScore > 0) {
    std::vector<std::string> meanings;
    // A meaning item without text goes in as an empty string, so the list stays as long as the
    // merged items.
    for (const auto& item : getMergedMeaningItems(*row.word)) meanings.push_back(item.meaning.value_or(""));
    const bool keywords =
        isChineseSentenceCoreKeywordsMatched(*said, translate_row::referenceChinese(row), meanings, &row.pinyinCache);
    // Any fraction is dropped once, and the same whole number is both printed and used to choose
    // the colour, so 79.9 is shown and judged as 79.
    const int score = static_cast<int>(*row.asrMatchScore);
    box->pack_start(scoreBadge(score, translate_row::scoreBadgeColour(false, score, keywords)), false, false);
  }
  box->pack_start(answerToggle(in, false), false, false);
  return *box;
}

// Shows the reference translation, or "已通过" when the sentence has none. Plain and emphasised
// pieces are the same green, so the marked part stands out by its bold weight alone.
Gtk::Widget& passedBox(const ModeRowInputs& in) {
  const auto& row = *in.row.wordWrapper;
  auto* box = Gtk::make_managed<FramedBox>(kPassGreen.withOpacity(0.08), kPassGreen.withOpacity(0.5), 6);
  box->set_name("e2e_translate_passed_box");
  const std::string reference = translate_row::referenceChinese(row);
  auto& text = reference.empty()
                   ? textLabel("已通过", looks(kPassGreen, 13.5, Pango::WEIGHT_MEDIUM), "e2e_translate_reference")
                   : richLabel(markupOf(translate_row::richPieces(reference), kPassGreen, kPassGreen, "bold"), 13.5, 0,
                               Pango::WEIGHT_MEDIUM, 1, "e2e_translate_reference");
  padText(text);
  box->pack_start(text, true, true);
  // A pass by the AI shows its badge even if a speech score is also there. Otherwise the score is
  // green whatever its value, unlike in openBox, because the row has passed; a missing or zero
  // score gives no badge.
  if (row.passedByAi)
    box->pack_start(aiRefereeBadge(), false, false);
  else if (row.asrMatchScore && *row.asrMatchScore > 0)
    box->pack_start(scoreBadge(static_cast<int>(*row.asrMatchScore), translate_row::BadgeColour::green), false, false);
  box->pack_start(answerToggle(in, true), false, false);
  return *box;
}

// The sentence, or its loading and missing states under the word's header; loads the word's sentences
// when it has none to show yet. A load outlived by its area changes nothing.
class SentenceArea : public Gtk::Box {
 public:
  // A sentence at hand is shown at once and nothing is loaded. Otherwise the waiting text goes in
  // first, since load() later looks for that label among the children.
  explicit SentenceArea(const ModeRowInputs& in) : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 0), _in(in) {
    set_name("e2e_translate_sentence_area");
    if (auto sentence = translate_row::pickSentence(*_in.row.wordWrapper)) {
      showSentence(*sentence);
      return;
    }
    showWaiting("加载例句中...", true);
    // The token lets the task find out that this area has been destroyed, and the inputs go in as
    // a copy. A failure is only logged, so the loading text stays until the row is built again.
    engine::startTask(load(_lifetime.token(), this, _in), [](std::exception_ptr error) {
      if (error) appLogger().w("加载例句失败", error);
    });
  }

 private:
  // Static, with `in` taken by value, so that what it needs across the wait lives in the
  // coroutine's own frame. `self` may be used only after the token has been checked.
  static Task<void> load(engine::Lifetime::Token alive, SentenceArea* self, ModeRowInputs in) {
    const auto sentences = co_await in.page->loadSentences(in.row.wordWrapper);
    if (!alive) co_return;
    auto& row = *in.row.wordWrapper;
    if (!sentences.empty() && !row.practiceSentence) {
      // The row is drawn again with it.
      row.practiceSentence = sentences.front();
      // The redraw may destroy this area, so the task ends here without touching `self` again.
      in.page->notify();
      co_return;
    }
    // The loading label is reused in place: a new name, a new text, and attributes without the
    // italic.
    if (auto* waiting = dynamic_cast<Gtk::Label*>(childNamed(*self, "e2e_translate_loading"))) {
      waiting->set_name("e2e_translate_no_sentence");
      waiting->set_text("（暂无例句）");
      auto attrs = looks(in.palette.textMuted, 12);
      waiting->set_attributes(attrs);
    }
  }

  // Looks at direct children only. The null for no match passes through the caller's dynamic_cast,
  // and load() then changes nothing.
  static Gtk::Widget* childNamed(Gtk::Container& box, const std::string& name) {
    for (Gtk::Widget* child : box.get_children())
      if (child->get_name() == name) return child;
    return nullptr;
  }

  void showWaiting(const std::string& text, bool italic) {
    pack_start(ModeComponents::buildWordHeader(*_in.row.wordWrapper, _in.row.isDark), false, false);
    Pango::AttrList attrs = looks(_in.palette.textMuted, 12);
    if (italic) {
      auto style = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
      attrs.insert(style);
    }
    // load() finds the label by the name "e2e_translate_loading", so that string must stay the
    // same in both places.
    auto& l = textLabel(text, attrs, italic ? "e2e_translate_loading" : "e2e_translate_no_sentence");
    l.set_margin_top(2);
    pack_start(l, false, false);
  }

  // Needs sentence.english to hold a value. On the current row the marked word takes the primary
  // colour at full opacity; on the other rows it keeps the plain colour, so only its weight marks
  // it, and the whole sentence fades to 0.75.
  void showSentence(const SentenceVo& sentence) {
    const auto& row = *_in.row.wordWrapper;
    const bool current = _in.row.isCurrent;
    const Color plain = _in.palette.textPrimary;
    const Color strong = current ? _in.palette.primary : plain;
    pack_start(richLabel(markupOf(translate_row::richPieces(*sentence.english), plain, strong, "ultrabold"), 14.5, 1.35,
                         Pango::WEIGHT_NORMAL, current ? 1.0 : 0.75, "e2e_translate_sentence"),
               false, false);
    auto* under = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    under->set_margin_top(3);
    const Color faint = _in.row.isDark ? Color(0xFFFFFFFF).withOpacity(0.38) : Color(0xFF000000).withOpacity(0.38);
    Pango::AttrList attrs = looks(faint, 11);
    auto italic = Pango::Attribute::create_attr_style(Pango::STYLE_ITALIC);
    attrs.insert(italic);
    under->pack_start(textLabel(row.word->spell, attrs, "e2e_translate_spell"), false, false);
    // The level view belongs to the page and a widget can have one parent only, so just the
    // current row packs it. It must have left its former parent by then.
    if (current && _in.audioLevelBar) {
      _in.audioLevelBar->set_size_request(32, 12);
      _in.audioLevelBar->set_margin_start(8);
      _in.audioLevelBar->set_valign(Gtk::ALIGN_CENTER);
      under->pack_start(*_in.audioLevelBar, false, false);
    }
    pack_start(*under, false, false);
  }

  // A copy, as the area outlives the call it was built in.
  ModeRowInputs _in;
  engine::Lifetime _lifetime;
};

}  // namespace

// The result is a managed widget, so the caller must put it into a container, which then owns it.
// Only the left content is filled, and the column holds both sentence and answer.
WordListItemLayout& TranslateSentenceModeItem::build(const ModeRowInputs& in) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  column->set_name("e2e_word_left_pane");
  column->set_margin_top(10);
  column->set_margin_bottom(10);
  column->set_margin_end(14);
  const auto tap = [page = in.page, row = in.row.wordWrapper, index = in.row.index] { page->handleWordTap(row, index); };
  const auto longPress = [page = in.page, row = in.row.wordWrapper] { page->handleWordLongPress(row); };
  column->pack_start(tapTarget(*Gtk::make_managed<SentenceArea>(in), tap, longPress, "e2e_translate_sentence_pane"),
                     false, false);
  const auto box = translate_row::answerBox(*in.row.wordWrapper, in.row.isCurrent);
  if (box != translate_row::AnswerBox::none) {
    auto& content = box == translate_row::AnswerBox::passed ? passedBox(in) : openBox(in);
    // On the current row the box gets an empty tap handler, so touching the answer does not press
    // the word again; on other rows a tap there acts as a tap on the sentence. The explicit
    // std::function types give both branches one common type. The long press works in either case.
    auto& target = tapTarget(content, in.row.isCurrent ? std::function<void()>() : std::function<void()>(tap),
                             longPress, "e2e_translate_answer_pane");
    target.set_margin_top(6);
    column->pack_start(target, false, false);
  }
  return *Gtk::make_managed<WordListItemLayout>(in.row, WordListItemLayout::Parts{.leftContent = column});
}

}  // namespace vokra
