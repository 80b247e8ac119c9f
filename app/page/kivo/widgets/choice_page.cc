/*
 * Lists the answer options of a choice question as tappable tiles and marks the right and wrong
 * ones after an answer. update() sums up what the tiles show in a signature string and makes the
 * rows again only when that string changes; the outlines are set from the state on every call. A
 * tap sends the option's number to the notifier, and the result comes back through a later
 * update(). Tiles count from 0 and the state counts from 1, so each crossing between them adds
 * one.
 */
#include "app/page/kivo/widgets/choice_page.h"

#include <cmath>

#include "app/page/kivo/widgets/answer_area_widgets.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word/word_pronounce.h"
#include "app/state/kivo/models/answer_area_text.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr double kOutlineWidth = 1.2;
constexpr double kTileRadius = 10;

// An unset step equals neither name and so counts as false.
bool isChToEn(const std::optional<std::string>& step) { return step == "Ch2En" || step == "ChSentence2En"; }

// The meanings of an option side by side in one horizontally scrolling row.
Gtk::Widget& meaningInline(const std::string& text, const KivoState& state, Color color, double size) {
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  // EXTERNAL lets a long row scroll sideways without a scrollbar or a wider tile; NEVER makes the
  // height follow the content.
  scroller->set_policy(Gtk::POLICY_EXTERNAL, Gtk::POLICY_NEVER);
  scroller->set_propagate_natural_height(true);
  scroller->set_hexpand(true);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  const auto palette = currentPalette();
  const auto lines = parseMeaningLines(text, state.studyStep, state.word ? state.word->spell : std::string());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].partOfSpeech.empty()) {
      // The part of speech is one pixel smaller than its meaning, 14.5 beside 15.5 for example.
      auto& pos = answerLabel(lines[i].partOfSpeech, palette.textNeutral(), size - 1, 500);
      pos.set_margin_end(4);
      drawTextUnhinted(pos);
      row->pack_start(pos, Gtk::PACK_SHRINK);
    }
    auto& meaning = answerLabel(lines[i].meaning, color, size, 500);
    // The gap belongs between meanings, so the last one gets none: of three, the first two have
    // the 8 px margin.
    if (i + 1 < lines.size()) meaning.set_margin_end(8);
    row->pack_start(meaning, Gtk::PACK_SHRINK);
  }
  scroller->add(*row);
  return *scroller;
}

}  // namespace

// One option: a tappable tile that paints its outline over its content.
class ChoicePage::Tile : public Gtk::EventBox {
 public:
  Tile(int index, std::function<void(int)> tapped) : _index(index), _tapped(std::move(tapped)) {
    set_name("e2e_study_option_" + std::to_string(index));
    set_visible_window(true);
    set_above_child(false);
    add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
    get_accessible()->set_role(Atk::ROLE_PUSH_BUTTON);
  }
  void setOutline(Outline outline, bool large) {
    _outline = outline;
    // A minimum height, not a fixed one: large text starts from 50 px instead of 56, and taller
    // content still stretches the tile.
    set_size_request(-1, large ? 50 : 56);
    queue_draw();
  }
  Outline outline() const { return _outline; }
  int index() const { return _index; }

 protected:
  bool on_button_release_event(GdkEventButton* event) override {
    // Only the primary button answers; releases of other buttons are consumed without effect.
    if (event->button == 1) _tapped(_index);
    return true;
  }
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    // The content is drawn first so that the outline lies on top of it.
    Gtk::EventBox::on_draw(cr);
    if (_outline == Outline::none) return true;
    const bool dark = DarkMode::instance().isDarkMode();
    const Color c = _outline == Outline::primary ? currentPalette().primary
                                                 : Color(dark ? 0xFFFF7E6C : 0xFFFA6E59);
    // A stroke is centred on its path, so the path is moved in by half the width: at 0.6 px the
    // 1.2 px line covers 0 to 1.2 and nothing is cut off at the edge.
    const double w = get_allocated_width(), h = get_allocated_height(), inset = kOutlineWidth / 2, r = kTileRadius;
    cr->begin_new_sub_path();
    // Four corner arcs, clockwise from the top right; cairo joins each arc to the end of the last
    // with a straight line, which makes the sides.
    cr->arc(w - inset - r, inset + r, r, -M_PI / 2, 0);
    cr->arc(w - inset - r, h - inset - r, r, 0, M_PI / 2);
    cr->arc(inset + r, h - inset - r, r, M_PI / 2, M_PI);
    cr->arc(inset + r, inset + r, r, M_PI, 3 * M_PI / 2);
    cr->close_path();
    cr->set_source_rgba(c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0, 1);
    cr->set_line_width(kOutlineWidth);
    cr->stroke();
    return true;
  }

 private:
  int _index;
  std::function<void(int)> _tapped;
  Outline _outline = Outline::none;
};

ChoicePage::ChoicePage(KivoNotifier& notifier) : _notifier(notifier) {
  set_name("kivo_choice_list_scroll_view");
  set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  set_vexpand(true);
  set_hexpand(true);
  // A short list sits in the middle of the page; one taller than the page scrolls.
  _list.set_valign(Gtk::ALIGN_CENTER);
  add(_list);
}

// Ends the token that the tap handlers and a running onAnswerClicked() hold.
ChoicePage::~ChoicePage() { _lifetime.end(); }

ChoicePage::Outline ChoicePage::outlineFor(const KivoState& state, int index) {
  const std::int64_t option = index + 1;
  if (!state.selectedAnswerIndex) {
    // With nothing selected, the right option is outlined only once answering has finished, so an
    // open question gives nothing away.
    return state.hasFinishedAnswering && state.correctAnswerIndex == option ? Outline::primary : Outline::none;
  }
  // The correct option is tested first, so a right choice is primary and never coral. With 2
  // correct and 4 selected, tile 1 is primary, tile 3 coral and the others plain.
  if (state.correctAnswerIndex == option) return Outline::primary;
  if (state.selectedAnswerIndex == option) return Outline::coral;
  return Outline::none;
}

void ChoicePage::update(const KivoState& state) {
  const bool answered = state.selectedAnswerIndex.has_value() || state.hasFinishedAnswering;
  const bool chToEn = isChToEn(state.studyStep);
  const bool large = DarkMode::instance().fontScale().factor() > 1.05;
  const auto palette = currentPalette();
  // Null when there are no words or the step takes no answer; the list is then emptied.
  const WordVoList* options = state.words && isAnswerableStep(state.studyStep) ? &*state.words : nullptr;

  // The tiles are made again only when what they show changes; the outlines follow every update.
  std::string signature = std::string(answered ? "a" : "q") + (chToEn ? "c" : "e") + (large ? "l" : "") +
                          std::to_string(static_cast<int>(DarkMode::instance().themeStyle())) + "|";
  if (options) {
    // Missing entries are recorded as "-|", so one that is filled in later changes the signature
    // and brings a rebuild.
    for (const auto& w : *options) signature += w ? w->id.value_or("") + "/" + w->spell + "|" : std::string("-|");
  }
  // _signature starts empty while a computed one always begins with "a" or "q", so the first call
  // builds the list.
  if (signature != _signature) {
    _signature = signature;
    for (auto& row : _rows) {
      _list.remove(*row);
      // A tap may be what led to this update, so its tile must survive until the handler has
      // returned. The pointers in _tiles belong to these rows and are dropped along with them.
      deferDelete(std::move(row));
    }
    _rows.clear();
    _tiles.clear();
    if (options) {
      for (std::size_t i = 0; i < options->size(); ++i) {
        // A missing option gets no tile but keeps its number: for A, none, C the tiles are 0 and
        // 2, and a tap on C reports 3.
        if (!(*options)[i]) continue;
        const WordVo& option = *(*options)[i];
        auto row = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
        if (i > 0) {
          auto* divider = Gtk::make_managed<Gtk::Box>();
          divider->set_margin_start(16);
          divider->set_margin_end(16);
          setWidgetCss(*divider, "background-color: " + cssColor(palette.cardBorder) + "; min-height: 1px;");
          row->pack_start(*divider, Gtk::PACK_SHRINK);
        }
        auto alive = _lifetime.token();
        auto* tile = Gtk::make_managed<Tile>(static_cast<int>(i), [this, alive](int index) {
          if (!alive) return;
          // Starts the answer without waiting for it. The token goes along because the work may
          // still be running when the page is gone.
          engine::detach(_notifier.onAnswerClicked(index + 1, alive));
        });
        auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
        content->set_valign(Gtk::ALIGN_CENTER);
        content->set_margin_start(16);
        content->set_margin_end(16);
        content->set_margin_top(6);
        content->set_margin_bottom(6);
        // The "none right" entry shows its bare text at any time. The others show spelling,
        // phonetic and meanings once answered; before that, just the side being asked for, the
        // spelling when going from Chinese to English and the meanings otherwise.
        if (option.spell == WordVo::kNoneRight) {
          content->pack_start(answerLabel(option.spell, palette.textPrimary, 16, 600), Gtk::PACK_SHRINK);
        } else if (answered) {
          auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
          auto& spell = answerLabel(option.spell, palette.textPrimary, 16, 700);
          head->pack_start(spell, Gtk::PACK_SHRINK);
          const std::string phonetic = wordDefaultPronounce(option);
          if (!phonetic.empty()) {
            auto& ph = answerLabel("  [" + phonetic + "]", palette.textSecondary, 13, 400);
            ph.set_ellipsize(Pango::ELLIPSIZE_END);
            head->pack_start(ph, Gtk::PACK_EXPAND_WIDGET);
          }
          content->pack_start(*head, Gtk::PACK_SHRINK);
          auto& meanings = meaningInline(getMeaningStr(option), state, palette.textSecondary, 13);
          meanings.set_margin_top(3);
          content->pack_start(meanings, Gtk::PACK_SHRINK);
        } else if (chToEn) {
          content->pack_start(answerLabel(option.spell, palette.textPrimary, 17, 600), Gtk::PACK_SHRINK);
        } else {
          content->pack_start(meaningInline(getMeaningStr(option), state, palette.textPrimary, 15.5),
                              Gtk::PACK_SHRINK);
        }
        tile->add(*content);
        row->pack_start(*tile, Gtk::PACK_SHRINK);
        _tiles.push_back(tile);
        _list.pack_start(*row, Gtk::PACK_SHRINK);
        // _rows owns the row, which in turn manages its tile; moving the pointer leaves the packed
        // widget where it is.
        _rows.push_back(std::move(row));
      }
    }
    _list.show_all();
  }
  // Runs even when no tile was remade, because a selection can change the outlines without
  // changing the signature.
  for (Tile* tile : _tiles) tile->setOutline(outlineFor(state, tile->index()), large);
}

}  // namespace vokra
