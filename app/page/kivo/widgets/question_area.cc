#include "app/page/kivo/widgets/question_area.h"

#include "app/page/kivo/models/question_cards.h"
#include "app/page/kivo/providers/kivo_notifier.h"
#include "app/page/kivo/widgets/answer_area_widgets.h"
#include "app/page/kivo/widgets/meaning_step_card.h"
#include "app/page/kivo/widgets/sentence_step_cards.h"
#include "app/page/kivo/widgets/word_step_card.h"
#include "app/services/prefs.h"

namespace vokra {

QuestionAreaRegion::QuestionAreaRegion(KivoPageRegionContext& context, QuestionAudio& audio, QuestionPictures pictures)
    : _page(context), _cards(context, audio, std::move(pictures), [this] { scheduleRefresh(true); }) {
  _scroll.set_name("kivo_question_content_scroll_view");
  _scroll.set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _scroll.set_shadow_type(Gtk::SHADOW_NONE);
  _scroll.set_hexpand(true);
  _scroll.set_vexpand(true);
  // The viewport gives the frame at least the area's height; the column sits in its middle.
  _frame.set_vexpand(true);
  _scroll.add(_frame);
  if (auto* viewport = dynamic_cast<Gtk::Viewport*>(_scroll.get_child())) viewport->set_shadow_type(Gtk::SHADOW_NONE);
  _scroll.show_all();

  _stateSubscription = _page.notifier.listen([this](const KivoState&) { scheduleRefresh(false); });
  _accentSubscription = Prefs::pronunciationAccentNotifier().listen([this](const std::string&) { scheduleRefresh(true); });
  _statusSubscription = audio.playbackStatus().listen([this](const AudioPlaybackStatus& s) { _cards.syncNotices(s); });
}

QuestionAreaRegion::~QuestionAreaRegion() {
  *_alive = false;
  _cards.forget();
}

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
          Prefs::pronunciationAccent()};
}

void QuestionAreaRegion::scheduleRefresh(bool force) {
  _forceQueued = _forceQueued || force;
  if (_refreshQueued) return;
  _refreshQueued = true;
  // A control's own signal may have caused the change: rebuild from the main loop.
  Glib::signal_idle().connect_once([this, alive = _alive] {
    if (!*alive) return;
    _refreshQueued = false;
    if (_page.mounted && !_page.mounted()) return;
    if (std::exchange(_forceQueued, false)) _built.reset();
    rebuild(_page.notifier.state());
  });
}

void QuestionAreaRegion::rebuild(const KivoState& state) {
  if (!_built || !(*_built == signatureOf(state))) build(state);
  _cards.syncPlaying(state);
}

void QuestionAreaRegion::build(const KivoState& state) {
  _built = signatureOf(state);
  ++_builds;
  _cards.forget();
  if (_column) {
    _frame.remove(*_column);
    deferDelete(std::move(_column));
  }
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
  if (step == "En2Ch" || step == "Ch2En" || step == "List") {
    if (auto* phonetic = buildStandalonePhoneticRow(_cards, state)) column->pack_start(*phonetic, Gtk::PACK_SHRINK);
    if (auto* sentence = buildStandaloneFirstSentenceRow(_cards, state)) column->pack_start(*sentence, Gtk::PACK_SHRINK);
  }
  _frame.pack_start(*column, Gtk::PACK_EXPAND_WIDGET);
  column->show_all();
  _column = std::move(column);
}

void installKivoQuestionRegion(QuestionAudio* audio, QuestionPictures pictures) {
  kivoPageRegions().question = [audio, pictures](KivoPageRegionContext& context) -> std::unique_ptr<KivoPageRegion> {
    return std::make_unique<QuestionAreaRegion>(context, audio ? *audio : QuestionAudio::session(), pictures);
  };
}

}  // namespace vokra
