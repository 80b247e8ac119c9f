/*
 * Shows an example sentence as one wrapped label whose pieces can be styled, tapped or hidden, and
 * opens a lookup card for a word. The two make functions cut a sentence into pieces for
 * SentenceText, which joins their texts and keeps a byte range for each; styling, mask placement
 * and hit testing all work from those ranges. A tap on an English word starts a detached lookup
 * that ends in a toast or in the card. The card's coroutine stays suspended until its dialog
 * closes, and refers to the caller's search result for that long.
 */
#include "app/widget/before_next_frame.h"
#include "app/widget/sentence_text_view.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/services/study/word_detail_page_args.h"
#include "app/router/app_router.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/services/paint/zebra_stripes.h"
#include "app/services/toast_util.h"
#include "app/services/word_lookup/word_lookup.h"
#include "app/services/word_lookup/word_search_sheet_state.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/util/sentence_text.h"
#include "app/util/spell_variants.h"
#include "app/util/text.h"
#include "app/widget/painters.h"
#include "app/widget/tap_area.h"

namespace vokra {

namespace {

// A tap on a word of a sentence: the lookup, then the card or a toast.
Task<void> lookUpToken(std::string token, engine::Lifetime::Token view) {
  // A view that is alive at the start is watched: if it is gone when the search returns, neither
  // toast nor card appears. A token that is not alive here does not stop the lookup.
  const bool watch = view.alive();
  SearchWordResult result = co_await WordLookup::search(purifySpell(token));
  if (watch && !view) co_return;
  if (!result.word) {
    ToastUtil::info("查不到单词: " + token);
    co_return;
  }
  // The card works on a reference to result, which lives in this coroutine's frame, so the call is
  // awaited and not detached.
  co_await showWordSearchBottomSheet(result);
}

}  // namespace

// Pieces and ranges run in parallel by index and do not change after construction, so the pointers
// from pieceAt and the indices in _masks stay valid.
SentenceText::SentenceText(std::vector<Piece> pieces, Color highlight)
    : _pieces(std::move(pieces)), _highlight(highlight) {
  // Without a visible window the box shares its parent's window for drawing, and its allocation is
  // in that window's coordinates; pieceAt and pointOn convert by it.
  set_visible_window(false);
  // A text with nothing to tap leaves presses to what holds it; a striped box takes its own.
  if (std::any_of(_pieces.begin(), _pieces.end(), [](const Piece& p) { return p.onTap && !p.mask; }))
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::POINTER_MOTION_MASK | Gdk::LEAVE_NOTIFY_MASK);
  // Ranges count UTF-8 bytes, as Pango does. The pieces "我", a hidden one and "ok" get 0 to 3, 3
  // to 6 and 6 to 8: the object-replacement character takes three bytes however long the hidden
  // text is.
  std::string text;
  for (const Piece& piece : _pieces) {
    const int start = static_cast<int>(text.size());
    text += piece.mask ? "\xEF\xBF\xBC" : piece.text;
    _ranges.push_back({start, static_cast<int>(text.size())});
  }
  _label.set_text(text);
  // The attributes are set by byte range, so the text and _ranges have to be complete first.
  applyAttributes();
  // A hidden piece's box is centred by the font's metrics, so a new font or size needs the
  // attributes worked out again.
  _label.signal_style_updated().connect([this] { applyAttributes(); });
  _label.set_line_wrap(true);
  _label.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  _overlay.add(_label);
  for (std::size_t i = 0; i < _pieces.size(); ++i) {
    const Piece& piece = _pieces[i];
    if (!piece.mask) continue;
    auto* tap = Gtk::make_managed<Gtk::EventBox>();
    tap->add(*Gtk::make_managed<ZebraMask>(piece.mask->width, piece.mask->height,
                                           zebra::colorsFor(DarkMode::instance().isDarkMode())));
    tap->add_events(Gdk::ENTER_NOTIFY_MASK);
    tap->signal_enter_notify_event().connect([tap](GdkEventCrossing* e) {
      // The window keeps its own reference to the cursor, so the temporary one may go at once.
      gdk_window_set_cursor(e->window, Gdk::Cursor::create(tap->get_display(), "pointer")->gobj());
      return false;
    });
    // The box lies on a layer of the overlay, not under the text's own input window: it takes its
    // presses itself.
    makeTappable(*tap, [onTap = piece.onTap] {
      // A highlighted piece can be hidden without a callback, as when onToggleMask is unset, and
      // calling an empty std::function would throw.
      if (onTap) onTap();
    });
    _overlay.add_overlay(*tap);
    _masks.emplace_back(tap, i);
  }
  // Connected ahead of the overlay's default handler, so that placeMask's answer wins; where it
  // returns false the overlay places the child by its alignment.
  _overlay.signal_get_child_position().connect(sigc::mem_fun(*this, &SentenceText::placeMask), false);
  add(_overlay);
}

// The factor is kept in a field because applyAttributes builds the list anew, and a later style
// change would otherwise drop it.
void SentenceText::setLineHeight(double factor) {
  _lineHeight = factor;
  applyAttributes();
}

// Builds a fresh list and swaps it in whole, so repeated calls do not pile up attributes. A hidden
// piece gets its shape and no highlight, even when it is marked as highlighted.
void SentenceText::applyAttributes() {
  Pango::AttrList attrs;
  auto add = [&attrs](Pango::Attribute a, const Range& r) {
    a.set_start_index(r.start);
    a.set_end_index(r.end);
    attrs.insert(a);
  };
  // No range is set here, since a new Pango attribute covers the whole text by default.
  if (_lineHeight) {
    Pango::Attribute a(pango_attr_line_height_new(*_lineHeight));
    attrs.insert(a);
  }
  // A hidden piece is one object-replacement character that a shape widens to its box (with a
  // margin of 3 on each side), centred on the text's middle.
  auto context = _label.get_pango_context();
  const Pango::FontMetrics metrics = context->get_metrics(context->get_font_description());
  // This is the height of the text's middle above the baseline. With an ascent of 12 and a descent
  // of 4 it is 4; a box 10 high then runs from -4 - 5 = -9 to 1, centred on -4, as y grows
  // downwards from the baseline.
  const int middle = (metrics.get_ascent() - metrics.get_descent()) / 2;
  for (std::size_t i = 0; i < _pieces.size(); ++i) {
    const Piece& piece = _pieces[i];
    if (piece.mask) {
      // A mask 40 wide reserves (40 + 6) * 1024 = 47104 Pango units; placeMask steps 3 pixels in,
      // so that the box sits between the margins.
      const int w = static_cast<int>(std::lround((piece.mask->width + 6) * PANGO_SCALE));
      const int h = static_cast<int>(std::lround(piece.mask->height * PANGO_SCALE));
      const Pango::Rectangle box(0, -middle - h / 2, w, h);
      // One rectangle serves as both ink and logical extents, so the line makes room for the box
      // in width and height.
      add(Pango::Attribute::create_attr_shape(box, box), _ranges[i]);
    } else if (piece.highlighted) {
      add(Pango::Attribute::create_attr_weight(Pango::WEIGHT_BOLD), _ranges[i]);
      // Pango takes 16-bit colour channels: times 257 maps 0 to 0 and 255 to 65535.
      add(Pango::Attribute::create_attr_foreground(_highlight.red() * 257, _highlight.green() * 257, _highlight.blue() * 257),
          _ranges[i]);
    }
  }
  _label.set_attributes(attrs);
}

// The overlay asks for a box's place as it lays out its children, after the label, so the boxes
// follow their characters when the text wraps anew.
bool SentenceText::placeMask(Gtk::Widget* widget, Gdk::Rectangle& allocation) {
  for (const auto& [box, i] : _masks) {
    if (box != widget) continue;
    int ox = 0, oy = 0;
    _label.get_layout_offsets(ox, oy);
    const Gtk::Allocation at = _overlay.get_allocation();
    const Pango::Rectangle pos = _label.get_layout()->index_to_pos(_ranges[i].start);
    const auto& mask = *_pieces[i].mask;
    const int w = static_cast<int>(std::lround(mask.width)), h = static_cast<int>(std::lround(mask.height));
    // The layout offsets and the overlay's allocation are in the same window's coordinates, so
    // their difference is the text's origin inside the overlay. With ox at 110, the overlay at 100
    // and the character 40 pixels in, x is 110 - 100 + 40 + 3 = 53.
    allocation.set_x(ox - at.get_x() + PANGO_PIXELS(pos.get_x()) + 3);
    // Centres the box in the character's height: a height of 20 and a mask of 14 leave 3 above it.
    allocation.set_y(oy - at.get_y() + PANGO_PIXELS(pos.get_y()) + (PANGO_PIXELS(pos.get_height()) - h) / 2);
    allocation.set_width(w);
    allocation.set_height(h);
    return true;
  }
  return false;
}

const SentenceText::Piece* SentenceText::pieceAt(double x, double y) const {
  int ox = 0, oy = 0;
  const_cast<Gtk::Label&>(_label).get_layout_offsets(ox, oy);
  const Gtk::Allocation own = get_allocation();
  // Layout offsets are in the parent window, as this box's allocation is; events in its own.
  const double lx = x + own.get_x() - ox, ly = y + own.get_y() - oy;
  auto layout = const_cast<Gtk::Label&>(_label).get_layout();
  int index = 0, trailing = 0;
  // The result is false for a point outside the text, such as right of a line's end, although
  // index is still set to the nearest character. Without this check blank space would act as the
  // word beside it.
  if (!layout->xy_to_index(static_cast<int>(lx * PANGO_SCALE), static_cast<int>(ly * PANGO_SCALE), index, trailing))
    return nullptr;
  // The index is the first byte of the character hit, which suits half-open ranges: with "cat" at
  // 0 to 3 and a blank at 3 to 4, index 3 is the blank, which has no onTap and gives null.
  for (std::size_t i = 0; i < _ranges.size(); ++i)
    if (index >= _ranges[i].start && index < _ranges[i].end) return _pieces[i].onTap ? &_pieces[i] : nullptr;
  return nullptr;
}

std::optional<std::pair<int, int>> SentenceText::pointOn(const std::string& pieceText) {
  // Hidden pieces are passed over, and among equal texts the first one wins.
  std::size_t i = 0;
  while (i < _pieces.size() && (_pieces[i].mask || _pieces[i].text != pieceText)) ++i;
  // GTK reports a width of 1 before a widget's first layout, when positions would mean nothing
  // yet.
  if (i == _pieces.size() || get_allocated_width() <= 1) return std::nullopt;
  int ox = 0, oy = 0;
  _label.get_layout_offsets(ox, oy);
  const Gtk::Allocation own = get_allocation();
  const Pango::Rectangle first = _label.get_layout()->index_to_pos(_ranges[i].start);
  // In right-to-left text Pango gives a character a negative width; it counts as 0 here, which
  // puts the point on the character's leading edge.
  const int x = ox - own.get_x() + PANGO_PIXELS(first.get_x() + std::max(first.get_width(), 0) / 2);
  const int y = oy - own.get_y() + PANGO_PIXELS(first.get_y() + first.get_height() / 2);
  return std::make_pair(x, y);
}

bool SentenceText::on_button_release_event(GdkEventButton* event) {
  if (event->button != 1) return false;
  const Piece* piece = pieceAt(event->x, event->y);
  // False lets a release beside the tappable pieces go on to the parent widgets; one that hits a
  // piece is used up here.
  if (!piece) return false;
  piece->onTap();
  return true;
}

bool SentenceText::on_motion_notify_event(GdkEventMotion* event) {
  const bool hand = pieceAt(event->x, event->y) != nullptr;
  // The cursor is set only when the pointer crosses between tappable and other text, with
  // _handCursor holding the last state. A null cursor makes the window use its parent's again.
  if (hand != _handCursor && event->window) {
    _handCursor = hand;
    gdk_window_set_cursor(event->window, hand ? Gdk::Cursor::create(get_display(), "pointer")->gobj() : nullptr);
  }
  return false;
}

SentenceText& makeEnglishSpanText(const std::string& sentence, const std::string& spell, EnglishTextOptions options) {
  const AppThemeConfig palette = currentPalette();
  const auto spans = sentence::englishSpans(sentence, spell);
  // The tap closures hold this bare pointer, so it has to live as long as the view; the destroy
  // callback below deletes it then. Each tap takes a token from it, by which lookUpToken notices
  // that the view has gone.
  auto* life = new engine::Lifetime();
  std::vector<SentenceText::Piece> pieces;
  for (const auto& s : spans) {
    SentenceText::Piece piece{.text = s.text, .highlighted = s.highlighted};
    const bool ignored = options.ignoreTapOnStudiedWord && sentence::isFormOf(s.text, spell);  // it would reveal the word
    // Punctuation and an ignored form of the studied word get no onTap, so pieceAt answers null
    // for them and they show no hand cursor.
    if (!s.punctuation && !ignored)
      piece.onTap = [token = s.text, life] { engine::detach(lookUpToken(token, life->token())); };
    pieces.push_back(std::move(piece));
    // The blank is a piece of its own, so it is neither bold nor tappable, and a word's text still
    // matches exactly in pointOn.
    if (s.blankAfter) pieces.push_back({.text = " "});
  }
  // The widget is managed: the container it is added to takes it over, and the caller just holds a
  // reference.
  auto* view = Gtk::make_managed<SentenceText>(std::move(pieces), palette.primary);
  view->add_destroy_notify_callback(life, [](void* p) -> void* {
    delete static_cast<engine::Lifetime*>(p);
    return nullptr;
  });
  view->set_name("e2e_english_sentence");
  Gtk::Label& label = view->label();
  label.set_justify(options.align);
  // Justification lines up wrapped lines with one another, while xalign moves the text as a block
  // within a wider label, so both follow the option.
  label.set_xalign(options.align == Gtk::JUSTIFY_CENTER ? 0.5f : options.align == Gtk::JUSTIFY_RIGHT ? 1.0f : 0.0f);
  if (options.lineHeight) view->setLineHeight(*options.lineHeight);
  const Color color = options.color.value_or(palette.textPrimary);
  // This colour is the base; the highlight's Pango attributes override it on their own ranges.
  setWidgetCss(label, fontSizeCss(options.fontSize) + " font-weight: " + std::to_string(options.fontWeight) +
                          "; color: " + cssColor(color) + ";");
  return *view;
}

SentenceText& makeChineseSpanText(const std::string& text, ChineseTextOptions options) {
  const AppThemeConfig palette = currentPalette();
  const Color base = options.color.value_or(Color(palette.isDark ? 0xFFE0E0E0 : 0xFF616161));  // grey 300 / 700
  const double size = options.fontSize.value_or(13.5);
  std::vector<SentenceText::Piece> pieces;
  for (const auto& seg : sentence::chineseSegments(text, options.fallbackHighlightWord)) {
    SentenceText::Piece piece{.text = seg.text, .highlighted = seg.highlighted};
    if (seg.highlighted) {
      // The callback goes on shown and hidden highlights alike, so a tap can ask for either
      // change.
      piece.onTap = options.onToggleMask;
      // Masking is settled as the view is built. SentenceText has no method to change its pieces,
      // so showing or hiding the word later takes a new view.
      if (options.maskHighlightWord) piece.mask = sentence::maskBoxSize(seg.text, options.fontSize);
    }
    pieces.push_back(std::move(piece));
  }
  auto* view = Gtk::make_managed<SentenceText>(std::move(pieces), palette.primary);
  view->set_name("e2e_chinese_sentence");
  Gtk::Label& label = view->label();
  label.set_justify(options.align);
  label.set_xalign(options.align == Gtk::JUSTIFY_CENTER ? 0.5f : options.align == Gtk::JUSTIFY_RIGHT ? 1.0f : 0.0f);
  setWidgetCss(label, "font-family: NotoSansSC, sans-serif; " + fontSizeCss(size) + " color: " + cssColor(base) + ";");
  return *view;
}

Task<void> showWordSearchBottomSheetBySpell(std::string spell, engine::Lifetime::Token view) {
  // The search uses the cleaned text, while the toast shows the spelling as it was given. Input
  // that is empty once cleaned ends here, without a search or a toast.
  const std::string text = purifySpell(text::trim(spell));
  if (text.empty()) co_return;
  const bool watch = view.alive();
  SearchWordResult result = co_await WordLookup::search(text);
  if (watch && !view) co_return;
  if (!result.word) {
    ToastUtil::info("未在词库中找到: " + spell);
    co_return;
  }
  co_await showWordSearchBottomSheet(result);
}

// The caller must keep result until the task ends, because the card's state writes to it. Without
// a word or a host the task ends at once and shows nothing.
Task<void> showWordSearchBottomSheet(SearchWordResult& result, Gtk::Overlay* host) {
  if (!result.word || !host) co_return;
  const AppThemeConfig palette = currentPalette();
  // An unknown membership starts as not in the book. Changes are written back to result, so the
  // caller can read them afterwards.
  auto state = WordSearchSheetState::create(*result.word, result.isInRawWordDict.value_or(false),
                                            [&result](bool inBook) { result.isInRawWordDict = inBook; });
  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  panel->set_name("e2e_word_search_sheet");
  panel->set_size_request(-1, 120);
  setWidgetCss(*panel, "padding: 12px 20px 20px 20px; border-radius: 20px 20px 0 0; background-color: " +
                           cssColor(palette.isDark ? Color(0xF418202F) : Color(0xF7FFFFFF)) + ";");
  auto* handle = Gtk::make_managed<Gtk::Box>();
  handle->set_size_request(36, 4);
  handle->set_halign(Gtk::ALIGN_CENTER);
  setWidgetCss(*handle, "border-radius: 2px; background-color: " + cssColor(palette.textMuted.withOpacity(0.35)) + ";");
  panel->pack_start(*handle, Gtk::PACK_SHRINK);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* spell = Gtk::make_managed<Gtk::Button>(result.word->spell + " ↗");
  spell->set_name("e2e_sheet_spell");
  spell->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*spell, fontSizeCss(22) + " font-weight: 700; color: #0d9488; padding: 0;");
  header->pack_start(*spell, Gtk::PACK_SHRINK);
  auto* star = Gtk::make_managed<Gtk::Button>();
  star->set_name("e2e_sheet_star");
  star->set_relief(Gtk::RELIEF_NONE);
  header->pack_start(*star, Gtk::PACK_SHRINK);
  auto* sound = Gtk::make_managed<Gtk::EventBox>();
  auto* soundRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  const std::string phonetic = state->phonetic();
  // Without a phonetic the label is left out, but the wave icon stays, so the row can still be
  // tapped to play the word.
  if (!phonetic.empty()) {
    auto* ph = Gtk::make_managed<Gtk::Label>("[" + phonetic + "]");
    setWidgetCss(*ph, "color: " + cssColor(palette.textSecondary) + ";");
    soundRow->pack_start(*ph, Gtk::PACK_SHRINK);
  }
  auto* wave = Gtk::make_managed<ModernSoundWaveIcon>(17, false);
  soundRow->pack_start(*wave, Gtk::PACK_SHRINK);
  sound->add(*soundRow);
  header->pack_end(*sound, Gtk::PACK_SHRINK);
  panel->pack_start(*header, Gtk::PACK_SHRINK);
  panel->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  const auto rows = state->meaningRows();
  if (!rows.empty()) {
    auto* grid = Gtk::make_managed<Gtk::Grid>();
    grid->set_column_spacing(12);
    grid->set_row_spacing(6);
    int r = 0;
    for (const auto& [pos, meaning] : rows) {
      auto* p = Gtk::make_managed<Gtk::Label>(pos);
      p->set_xalign(0);
      p->set_valign(Gtk::ALIGN_BASELINE);
      setWidgetCss(*p, "color: " + cssColor(palette.textMuted) + ";");
      auto* m = Gtk::make_managed<Gtk::Label>(meaning);
      m->set_xalign(0);
      m->set_valign(Gtk::ALIGN_BASELINE);
      m->set_line_wrap(true);
      m->set_lines(2);
      m->set_ellipsize(Pango::ELLIPSIZE_END);
      setWidgetCss(*m, "color: " + cssColor(palette.textPrimary) + ";");
      grid->attach(*p, 0, r);
      grid->attach(*m, 1, r);
      ++r;
    }
    // Takes the grid's natural height up to 200 and scrolls beyond that. With no sideways
    // scrolling the meanings wrap to the card's width, to two lines at most.
    auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    scroller->set_propagate_natural_height(true);
    scroller->set_max_content_height(320 - 120);
    scroller->add(*grid);
    panel->pack_start(*scroller, Gtk::PACK_SHRINK);
  }
  // The closure holds bare pointers to the star and the wave, so its subscription must not outlive
  // them; the closing handler resets it.
  auto restyle = [star, wave, state] {
    star->set_label(state->isInRawWord() ? "★" : "☆");
    setWidgetCss(*star, fontSizeCss(20) + " color: " + (state->isInRawWord() ? "#f59e0b" : "#94a3b8") + ";");
    wave->setPlaying(state->isPlaying());
  };
  restyle();
  // Held by a shared pointer so that the copyable handler given to onClosed can own it and keep
  // the card listening while it is open.
  auto sub = std::make_shared<engine::Subscription>(state->listen(restyle));
  star->signal_clicked().connect([state] { engine::detach(state->toggleRawWord()); });
  sound->signal_button_release_event().connect([state](GdkEventButton*) {
    engine::detach(state->playAudio());
    return true;
  });
  panel->show_all();

  GeneralDialogOptions options;
  options.barrierLabel = "word_search_bottom_sheet";
  options.barrierOpacity = 0;
  options.transition = std::chrono::milliseconds(200);
  options.entry = GeneralDialogOptions::Entry::slideUp;
  auto dialog = GeneralDialog::open(*panel, options, host);
  if (!dialog) co_return;
  // The button's handler holds the dialog weakly, so that it does not keep the dialog alive; a
  // click after the dialog has gone skips the close.
  std::weak_ptr<GeneralDialog> weak = dialog;
  // The word is copied into the handler, so the page's arguments do not depend on result once the
  // card is closed.
  spell->signal_clicked().connect([weak, word = *result.word] {
    if (auto d = weak.lock()) d->close();
    goRouter().push("/word_detail", WordDetailPageArgs{.word = std::make_shared<WordVo>(word),
                                                       .needReQueryWord = false,
                                                       .autoPlayWordOnEnter = true});
  });
  Completion<bool> closed;
  // The handler's copy of closed completes the same wait as the one below. It comes last: the
  // state is closed and the listener dropped before the coroutine can go on and its caller let go
  // of result.
  dialog->onClosed([closed, state, sub]() mutable {
    state->close();
    sub->reset();
    closed.complete(true);
  });
  // The card plays the word once after its first frame.
  runBeforeNextFrame([state] { engine::detach(state->playAudio()); });
  co_await closed.wait();
}

}  // namespace vokra
