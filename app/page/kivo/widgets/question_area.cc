/*
 * Keeps the question column in step with the session state, the accent preference and the playback
 * status. State and accent changes go through scheduleRefresh, which merges them into one deferred
 * refresh; rebuild then compares signatures and calls build only on a difference. Playback status
 * takes a shorter path and just restyles the notices. build swaps the column inside the current
 * scrolling card while the card key stays the same, and otherwise gives the switcher a new card.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/kivo/widgets/question_area.h"

#include "app/page/kivo/widgets/answer_area_widgets.h"
#include "app/page/kivo/widgets/meaning_step_card.h"
#include "app/page/kivo/widgets/sentence_step_cards.h"
#include "app/page/kivo/widgets/word_step_card.h"
#include "app/services/prefs.h"
#include "app/state/kivo/models/question_cards.h"
#include "app/state/kivo/providers/kivo_notifier.h"

namespace vokra {

// The callback given to _cards forces a rebuild because its changes may leave the signature equal.
// The state listener does not force, so a change outside the signature leaves the column standing.
QuestionAreaRegion::QuestionAreaRegion(KivoPageRegionContext& context, QuestionAudio& audio, QuestionPictures pictures)
    : _page(context),
      _cards(context, audio, std::move(pictures), [this] { scheduleRefresh(true); }),
      _switcher(context.notifier.scheduler()) {
  _switcher.show_all();
  _stateSubscription = _page.notifier.listen([this](const KivoState&) { scheduleRefresh(false); });
  _accentSubscription = Prefs::pronunciationAccentNotifier().listen([this](const std::string&) { scheduleRefresh(true); });
  _statusSubscription = audio.playbackStatus().listen([this](const AudioPlaybackStatus& s) { _cards.syncNotices(s); });
}

QuestionAreaRegion::~QuestionAreaRegion() {
  // Ending the lifetime first makes a refresh that is still queued return before it touches this
  // object.
  _lifetime.end();
  _cards.forget();
}

// Pointers are compared by identity: a new word or result object counts as a change even with
// equal contents, while a change inside the same object shows only through the other fields, such
// as the picture count. A missing result and an empty picture list both count as 0.
QuestionAreaRegion::Signature QuestionAreaRegion::signatureOf(const KivoState& s) {
  const auto& r = s.currentGetWordResult;
  const std::size_t images = r && r->images ? r->images->size() : 0;
  return {r.get(),
          s.word.get(),
          s.studyStep,
          s.answerMode,
          s.hasFinishedAnswering,
          s.isLatestAnswerWrongToday,
          s.showSentenceTranslation,
          s.showSentenceWordMeaning,
          s.englishDigestOfFirstSentence,
          s.historyIndex,
          images,
          Prefs::pronunciationAccent(),
          s.isEditMode,
          s.highlightedWordImg.get()};
}

// Word id 42 at history index 3 gives "word_card_42_3"; without a word or an id the middle part is
// empty, as in "word_card__3".
std::string QuestionAreaRegion::cardKeyOf(const KivoState& s) {
  return "word_card_" + (s.word && s.word->id ? *s.word->id : std::string()) + "_" + std::to_string(s.historyIndex);
}

void QuestionAreaRegion::scheduleRefresh(bool force) {
  // Force is sticky: an unforced request that joins a queued forced one does not cancel it.
  _forceQueued = _forceQueued || force;
  if (_refreshQueued) return;
  _refreshQueued = true;
  // A control's own signal may have caused the change: rebuild from the main loop.
  runBeforeNextFrame([this, alive = _lifetime.token()] {
    if (!alive) return;
    // Cleared before the rebuild, so a change made during it can queue another refresh.
    _refreshQueued = false;
    if (_page.mounted && !*_page.mounted) return;
    // With no stored signature the comparison in rebuild fails, so the column is built even if
    // nothing in the signature changed.
    if (std::exchange(_forceQueued, false)) _built.reset();
    rebuild(_page.notifier.state());
  });
}

void QuestionAreaRegion::rebuild(const KivoState& state) {
  auto signature = signatureOf(state);
  if (!_built || !(*_built == signature)) {
    _built = std::move(signature);
    build(state);
  }
  // The playing flags are not in the signature, so the icons are synced even when the column
  // stays.
  _cards.syncPlaying(state);
}

void QuestionAreaRegion::build(const KivoState& state) {
  ++_builds;
  // Must come before the card builders, which register new icons and notices; the old pointers
  // would dangle once the old column is deleted.
  _cards.forget();
  auto column = std::make_unique<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  column->set_name("kivo_question_content");
  column->set_valign(Gtk::ALIGN_CENTER);
  column->set_vexpand(true);
  column->set_margin_top(8);
  column->set_margin_bottom(8);
  switch (question::cardFor(state)) {
    case question::Card::word: column->pack_start(buildWordStepCard(_cards, state), Gtk::PACK_SHRINK); break;
    case question::Card::meaning: column->pack_start(buildMeaningStepCard(_cards, state), Gtk::PACK_SHRINK); break;
    case question::Card::enSentence: column->pack_start(buildEnSentenceStepCard(_cards, state), Gtk::PACK_SHRINK); break;
    case question::Card::chSentence: column->pack_start(buildChSentenceStepCard(_cards, state), Gtk::PACK_SHRINK); break;
    case question::Card::none: break;
  }
  const std::string step = state.studyStep.value_or("");
  // Either builder may return null, which leaves its row out. A state without a step gets neither
  // row.
  if (step == "En2Ch" || step == "Ch2En" || step == "List") {
    if (auto* phonetic = buildStandalonePhoneticRow(_cards, state)) column->pack_start(*phonetic, Gtk::PACK_SHRINK);
    if (auto* sentence = buildStandaloneFirstSentenceRow(_cards, state)) column->pack_start(*sentence, Gtk::PACK_SHRINK);
  }
  column->show_all();

  const std::string key = cardKeyOf(state);
  if (_card && key == _switcher.key()) {
    // The same card: the column is replaced in place, the scroll position stays.
    if (_column) {
      _frame->remove(*_column);
      deferDelete(std::move(_column));
    }
    _frame->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
    _column = std::move(column);
    return;
  }
  auto card = std::make_unique<Gtk::ScrolledWindow>();
  card->set_name("kivo_question_content_scroll_view");
  card->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  card->set_shadow_type(Gtk::SHADOW_NONE);
  card->set_hexpand(true);
  card->set_vexpand(true);
  // The viewport gives the frame at least the area's height; the column sits in its middle.
  auto* frame = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  frame->set_vexpand(true);
  card->add(*frame);
  // A scrolled window wraps a plain box in a viewport of its own, so its child is that viewport
  // and not the frame.
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(card->get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  frame->pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  card->show_all();
  // The switcher takes its picture of the card going out before that card loses its column.
  _switcher.switchTo(*card, key);
  // The old column is still in the old frame, so it has to come out before _frame is pointed at
  // the new one. On the first build there is neither a column nor a card to dispose of.
  if (_column) {
    _frame->remove(*_column);
    deferDelete(std::move(_column));
  }
  deferDelete(std::move(_card));
  _card = std::move(card);
  _frame = frame;
  _column = std::move(column);
}

void installKivoQuestionRegion(QuestionAudio* audio, QuestionPictures pictures) {
  // The pointer is kept, so a given audio object must outlive the regions made here. Without one,
  // the session is looked up when a region is made, not at installation.
  kivoPageRegions().question = [audio, pictures](KivoPageRegionContext& context) -> std::unique_ptr<KivoPageRegion> {
    return std::make_unique<QuestionAreaRegion>(context, audio ? *audio : QuestionAudio::session(), pictures);
  };
}

}  // namespace vokra
