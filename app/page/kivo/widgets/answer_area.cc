/*
 * Shows the answer region of the study page and keeps it in step with the session state. rebuild()
 * compares the card key, the gate flag and the step's answer modes with those of the present card;
 * a difference replaces the card by a single button (buildGate) or a full card (buildCard), and
 * updateCard() then applies the state to a full card. A listener on the notifier starts the same
 * rebuild before the next frame when the key or gate changes by itself. The FSRS line is made once
 * and moves from card to card, so it has to leave the old card before that one is deleted.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/kivo/widgets/answer_area.h"

#include "app/page/kivo/widgets/answer_area_widgets.h"
#include "app/page/kivo/widgets/choice_page.h"
#include "app/page/kivo/widgets/speak_page.h"
#include "app/page/kivo/widgets/write_page.h"
#include "app/state/kivo/models/answer_area_text.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frosted_glass_card.h"

namespace vokra {

namespace {

const char* modeIcon(AnswerMode mode) {
  switch (mode) {
    case AnswerMode::write: return "document-edit-symbolic";
    case AnswerMode::speak: return "audio-input-microphone-symbolic";
    case AnswerMode::choose: return "view-list-symbolic";
  }
  // Reached only by a value outside the three cases. Leaving out a default case lets the compiler
  // warn when an enumerator is added but not handled.
  return "view-list-symbolic";
}

const char* modeLabel(AnswerMode mode) {
  switch (mode) {
    case AnswerMode::write: return "写";
    case AnswerMode::speak: return "说";
    case AnswerMode::choose: return "选";
  }
  return "";
}

// All three conditions must hold for the gate: the buttons are not yet revealed, the step takes no
// answer, and the step is not "List". A "List" step therefore gets a card at once, though one
// without answer pages.
bool isGated(const KivoState& state) {
  return !state.showAnswerButtons && !isAnswerableStep(state.studyStep) && state.studyStep != "List";
}

// The limit sits a little above the normal size: a factor of 1.0 is not large, 1.1 is.
bool largeText() { return DarkMode::instance().fontScale().factor() > 1.05; }

}  // namespace

// The region keeps a reference to the context, which must outlive it. No card exists until the
// first rebuild(); _root stays the same widget for the region's whole life and only its child is
// exchanged.
AnswerAreaRegion::AnswerAreaRegion(KivoPageRegionContext& context) : _context(context) {
  _root.set_name("kivo_answer_area");
  _root.set_vexpand(true);
  _root.set_hexpand(true);
  if (_context.makeFsrsLine) _fsrsLine = _context.makeFsrsLine();
  // A new word or history position makes a new card even when the page does not rebuild.
  _stateSubscription = _context.notifier.listen([this, alive = _lifetime.token()](const KivoState& state) {
    // Most state changes leave key and gate alone and end here. Before the first rebuild _key is
    // empty, so the first notification always counts as a change.
    if (cardKey(state) == _key && isGated(state) == _gated) return;
    runBeforeNextFrame([this, alive] {
      // The token is tested first because this may already be gone when the frame comes; only a
      // live region may read _context.
      if (!alive || (_context.mounted && !*_context.mounted)) return;
      // The state is read again instead of being captured, since it may have moved on, or the page
      // may have rebuilt the card, while this call was waiting.
      const KivoState& now = _context.notifier.state();
      if (cardKey(now) != _key || isGated(now) != _gated) rebuild(now);
    });
  });
}

AnswerAreaRegion::~AnswerAreaRegion() {
  // Ended first, so that a queued frame callback finds the token dead and does not touch the
  // region.
  _lifetime.end();
  // The line belongs to _fsrsLine while its widget sits in a box of the card, so it is unhooked
  // before the two are destroyed separately.
  if (_fsrsLine) {
    if (auto* parent = _fsrsLine->widget().get_parent()) static_cast<Gtk::Container*>(parent)->remove(_fsrsLine->widget());
  }
}

std::string AnswerAreaRegion::cardKey(const KivoState& state) {
  // A missing word and a word without an id give different keys: with history index 0 they are
  // "kivo_choice_area_null_0" and "kivo_choice_area__0".
  const std::string id = state.word ? state.word->id.value_or("") : "null";
  return "kivo_choice_area_" + id + "_" + std::to_string(state.historyIndex);
}

void AnswerAreaRegion::rebuild(const KivoState& state) {
  const auto modes = AnswerModes::forStep(state.studyStep);
  const std::string key = cardKey(state);
  const bool gated = isGated(state);
  // The modes are compared as well because a step can change while word and history position stay
  // the same, and the set of pages depends on the step.
  if (!_card || key != _key || gated != _gated || modes != _modes) {
    _key = key;
    _gated = gated;
    _modes = modes;
    if (_card) {
      // Takes the shared line out of the old card so that deleting the card leaves it intact.
      // buildCard() packs it again; behind a gate it stays without a parent.
      if (_fsrsLine) {
        if (auto* parent = _fsrsLine->widget().get_parent())
          static_cast<Gtk::Container*>(parent)->remove(_fsrsLine->widget());
      }
      _root.remove(*_card);
      deferDelete(std::move(_card));
    }
    // These point at managed children of the card just given up. updateCard() tests each for null,
    // so whatever the new card does not build must read as null here.
    _pages = nullptr;
    _prompt = nullptr;
    _fullscreen = nullptr;
    _chips.clear();
    _write = nullptr;
    _choice = nullptr;
    _speak = nullptr;
    if (gated) {
      buildGate();
    } else {
      buildCard(state);
    }
    // The study guide points at the speak page's status row while there is one.
    if (_context.setGuideTarget) _context.setGuideTarget(_speak ? &_speak->statusRow() : nullptr);
  }
  // Runs for a kept card too; this is how an unchanged card follows the state between two
  // rebuilds.
  updateCard(state);
  // A gate has no place for the line, so it is not refreshed until a full card holds it again.
  if (_fsrsLine && !_gated) _fsrsLine->rebuild(state);
}

// Makes the one button that stands in for the card. It is stored in _card like a full card, so
// rebuild() replaces both in the same way.
void AnswerAreaRegion::buildGate() {
  auto gate = std::make_unique<Gtk::Button>();
  gate->set_name("kivo_do_question_btn");
  gate->set_relief(Gtk::RELIEF_NONE);
  gate->set_halign(Gtk::ALIGN_CENTER);
  gate->set_valign(Gtk::ALIGN_CENTER);
  gate->set_vexpand(true);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("input-touchpad-symbolic", Gtk::ICON_SIZE_BUTTON);
  row->pack_start(*icon, Gtk::PACK_SHRINK);
  const auto palette = currentPalette();
  row->pack_start(answerLabel("点此做题", palette.textPrimary, 15, 500), Gtk::PACK_SHRINK);
  gate->add(*row);
  gate->signal_clicked().connect([this] {
    if (_context.rebuildAfterFrame) _context.rebuildAfterFrame("show-answer");
    // Once showAnswerButtons is true, isGated() answers false and the constructor's listener swaps
    // the gate for the card, even where rebuildAfterFrame is not set.
    _context.notifier.updateShowAnswerButtons();
  });
  _root.pack_start(*gate, Gtk::PACK_EXPAND_WIDGET);
  gate->show_all();
  // _card owns the widget and _root merely displays it, which is why rebuild() removes it from
  // _root before handing it over for deletion.
  _card = std::move(gate);
}

// Builds the structure that stays fixed for one key and one set of modes: an optional header, the
// answer pages and the place for the FSRS line. Texts, highlights and the visible page are left to
// updateCard(), which rebuild() calls straight afterwards.
void AnswerAreaRegion::buildCard(const KivoState& state) {
  const auto palette = currentPalette();
  auto card = std::make_unique<FrostedGlassCard>(
      FrostedGlassCardOptions{.borderRadius = 14, .blurSigma = 16, .padding = Insets::all(12)});
  card->set_name(_key);
  card->set_margin_start(16);
  card->set_margin_end(16);
  card->set_vexpand(true);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  column->set_vexpand(true);
  const bool answerable = isAnswerableStep(state.studyStep);

  // With a single mode there is nothing to switch, so prompt, full-screen entry and chips are all
  // left out and their pointers stay null.
  if (answerable && _modes.size() > 1) {
    auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
    header->set_margin_bottom(4);
    auto& prompt = answerLabel("", palette.textSecondary, 14, 600);
    prompt.set_name("kivo_answer_prompt");
    prompt.set_ellipsize(Pango::ELLIPSIZE_END);
    prompt.set_hexpand(true);
    header->pack_start(prompt, Gtk::PACK_EXPAND_WIDGET);
    _prompt = &prompt;

    auto* expand = Gtk::make_managed<Gtk::Button>();
    expand->set_name("e2e_study_write_fullscreen");
    expand->set_tooltip_text("全屏手写");
    expand->set_relief(Gtk::RELIEF_NONE);
    expand->set_image_from_icon_name("view-fullscreen-symbolic", Gtk::ICON_SIZE_BUTTON);
    expand->set_margin_end(12);
    // Keeps the show_all() at the end from revealing the button; updateCard() shows it in write
    // mode alone.
    expand->set_no_show_all(true);
    expand->signal_clicked().connect([this] { openFullscreenWriting(); });
    header->pack_start(*expand, Gtk::PACK_SHRINK);
    _fullscreen = expand;

    auto* pill = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
    pill->set_name("e2e_study_mode_switch");
    setWidgetCss(*pill, "background-color: " + cssColor(palette.primary.withOpacity(0.08)) +
                            "; border-radius: 999px; padding: 2px;");
    for (AnswerMode mode : _modes) {
      auto* chip = Gtk::make_managed<Gtk::Button>();
      const std::string name = answerModeName(mode);
      chip->set_name("e2e_study_mode_" + name);
      chip->set_relief(Gtk::RELIEF_NONE);
      chip->get_accessible()->set_role(Atk::ROLE_TOGGLE_BUTTON);
      auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
      auto* icon = Gtk::make_managed<Gtk::Image>();
      icon->set_from_icon_name(modeIcon(mode), Gtk::ICON_SIZE_MENU);
      content->pack_start(*icon, Gtk::PACK_SHRINK);
      content->pack_start(*Gtk::make_managed<Gtk::Label>(modeLabel(mode)), Gtk::PACK_SHRINK);
      chip->add(*content);
      chip->signal_clicked().connect([this, mode] {
        auto& n = _context.notifier;
        n.updateAnswerMode(mode);
        // Reads the step after the mode was stored and passes the tab's position within that step,
        // not the enum value.
        if (_context.selectAnswerTab) _context.selectAnswerTab(AnswerModes::indexOf(n.state().studyStep, mode));
        // Applies the new mode to chips and pages at once instead of waiting for the page to
        // rebuild.
        updateCard(n.state());
      });
      pill->pack_start(*chip, Gtk::PACK_SHRINK);
      _chips[mode] = chip;
    }
    header->pack_start(*pill, Gtk::PACK_SHRINK);
    column->pack_start(*header, Gtk::PACK_SHRINK);
  }

  if (answerable) {
    auto* stack = Gtk::make_managed<Gtk::Stack>();
    stack->set_name("kivo_tab_bar_view_" + std::to_string(_modes.size()));
    stack->set_vexpand(true);
    stack->set_transition_type(Gtk::STACK_TRANSITION_TYPE_NONE);
    for (AnswerMode mode : _modes) {
      Gtk::Widget* page = nullptr;
      if (mode == AnswerMode::write) {
        _write = Gtk::make_managed<WritePage>(_context.notifier, _context.answerFocus);
        page = _write;
      } else if (mode == AnswerMode::choose) {
        _choice = Gtk::make_managed<ChoicePage>(_context.notifier);
        page = _choice;
      } else {
        // The level sources are looked up for each new speak page, so an audio session wired later
        // is found by the next card.
        _speak = Gtk::make_managed<SpeakPage>(_context.notifier, AsrLevelSources::ofApp());
        page = _speak;
      }
      // The mode's name is the key by which updateCard() finds the page again; both sides must use
      // answerModeName().
      stack->add(*page, answerModeName(mode));
    }
    column->pack_start(*stack, Gtk::PACK_EXPAND_WIDGET);
    _pages = stack;
  } else {
    // "List" and other steps: the choice and speak pages have nothing to show there.
    auto* empty = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
    empty->set_vexpand(true);
    column->pack_start(*empty, Gtk::PACK_EXPAND_WIDGET);
  }

  auto* under = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  under->set_name("kivo_fsrs_place");
  under->set_margin_top(largeText() ? 4 : 8);
  // Packs the same line widget that rebuild() took out of the previous card; a widget can have
  // only one parent.
  if (_fsrsLine) under->pack_start(_fsrsLine->widget(), Gtk::PACK_SHRINK);
  column->pack_start(*under, Gtk::PACK_SHRINK);

  card->setChild(*column);
  _root.pack_start(*card, Gtk::PACK_EXPAND_WIDGET);
  card->show_all();
  _card = std::move(card);
}

// Brings a full card into line with the state without creating widgets, so it can be called as
// often as needed. A gate shows nothing that depends on the state and is skipped.
void AnswerAreaRegion::updateCard(const KivoState& state) {
  if (_gated || !_card) return;
  const auto palette = currentPalette();
  // The coerced mode picks the page, while prompt, full-screen entry and chip highlight follow
  // state.answerMode as it stands.
  const AnswerMode mode = AnswerModes::coerce(state.studyStep, state.answerMode);
  if (_prompt) _prompt->set_text(answerPromptLabel(state.answerMode, state.studyStep).value_or(""));
  if (_fullscreen) _fullscreen->set_visible(state.answerMode == AnswerMode::write);
  for (auto& [chipMode, chip] : _chips) {
    const bool selected = chipMode == state.answerMode;
    if (selected) {
      // The false keeps flags that are already set, such as hover, instead of clearing them.
      chip->set_state_flags(Gtk::STATE_FLAG_SELECTED, false);
    } else {
      chip->unset_state_flags(Gtk::STATE_FLAG_SELECTED);
    }
    const Color ink = selected ? palette.primary : palette.textMuted;
    // The selected chip is white: at 20% opacity on a dark theme (0x33 of 0xFF is 51/255), opaque
    // on a light one.
    const std::string fill = selected ? cssColor(palette.isDark ? Color(0x33FFFFFF) : Color(0xFFFFFFFF)) : "transparent";
    setWidgetCss(*chip, "background-image: none; background-color: " + fill +
                            "; border: none; border-radius: 999px; padding: 2px 10px; color: " + cssColor(ink) +
                            "; font-weight: " + (selected ? "600" : "400") + "; transition: all 160ms ease-out;");
  }
  if (_pages) {
    // A name the stack does not hold gives null, and the page now visible then stays.
    if (auto* page = _pages->get_child_by_name(answerModeName(mode))) {
      if (_pages->get_visible_child() != page) _pages->set_visible_child(*page);
    }
  }
  // Hidden pages are updated as well, so switching the mode shows a page that is already current.
  if (_write) _write->update(state);
  if (_choice) _choice->update(state);
  if (_speak) _speak->update(state);
}

// The page follows the board's state by itself: nothing here may open the board a second time, which
// would turn En2Ch's dictation into the spelling board.
void AnswerAreaRegion::openFullscreenWriting() {
  _context.answerFocus.unfocus();
  auto& n = _context.notifier;
  // Writing for "En2Ch" is Chinese dictation and has its own entry in the notifier; the other
  // steps raise the plain handwriting board.
  if (n.state().studyStep == "En2Ch") {
    n.openChineseDictation();
  } else {
    n.updateShowHandwritingBoard(true);
  }
}

void installKivoAnswerRegion() {
  // The factory captures nothing, so it can serve any number of pages; each call gives the caller
  // its own region tied to the context passed in.
  kivoPageRegions().answer = [](KivoPageRegionContext& context) -> std::unique_ptr<KivoPageRegion> {
    return std::make_unique<AnswerAreaRegion>(context);
  };
}

}  // namespace vokra
