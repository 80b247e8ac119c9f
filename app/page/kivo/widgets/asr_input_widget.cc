/*
 * Draws the live microphone wave and the status row around it. Levels arrive from up to two
 * listeners and are folded into one smoothed value in AsrWaveView, while setInputs() leads to
 * refresh(), which passes the recogniser state to the wave and chooses between judging badge and
 * text with score. The wave redraws itself through a frame-clock callback that exists only while
 * it is both running and realized; syncTicking() keeps that rule and has to be called after either
 * condition changes.
 */
#include "app/page/kivo/widgets/asr_input_widget.h"

#include <gdkmm/frameclock.h>

#include <stdexcept>

#include "app/services/audio/study_audio.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/util/errors.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"

namespace vokra {

namespace {

const Color kPassedGreen(0xFF10B981);
const Color kScoreOrange(0xFFF59E0B);


}  // namespace

AsrLevelSources AsrLevelSources::ofApp() {
  AsrLevelSources sources;
  try {
    // Only the address is kept, so the audio session has to outlive the widgets that listen to it.
    sources.meterLevel = &StudyAudio::instance().controller.meterLevel;
  } catch (const std::logic_error&) {
    // meterLevel stays null here; the row then subscribes to no meter and the bars read a level of
    // 0.
    logDropped("no audio session wired (a test program): no meter");
  }
  return sources;
}

void paintAsrWave(const Cairo::RefPtr<Cairo::Context>& cr, const std::array<asr_wave::Bar, asr_wave::kBarCount>& bars,
                  Color colour, double boxHeight) {
  for (int b = 0; b < asr_wave::kBarCount; ++b) {
    const auto r = asr_wave::barRect(b, bars[b].height, boxHeight);
    // The bar's opacity scales the colour's own: a colour at 0.8 with a bar at 0.5 is painted at
    // 0.4.
    cr->set_source_rgba(colour.red() / 255.0, colour.green() / 255.0, colour.blue() / 255.0,
                        colour.opacity() * bars[b].opacity);
    frame::roundedRect(cr, r.x, r.y, r.width, r.height, asr_wave::kCornerRadius);
    cr->fill();
  }
}

// ---- the wave --------------------------------------------------------------------------------------

AsrWaveView::AsrWaveView() {
  set_name("kivo_asr_wave");
  set_size_request(static_cast<int>(asr_wave::kWidth), static_cast<int>(asr_wave::kHeight));
  set_valign(Gtk::ALIGN_CENTER);
  _wave.syncTo(_state);
}

AsrWaveView::~AsrWaveView() {
  // gobj() is null once the underlying GTK object is gone, and its tick callbacks went with it.
  if (_tickId && gobj()) remove_tick_callback(_tickId);
  _tickId = 0;
}

void AsrWaveView::setListening(AsrState state) {
  // didUpdate() needs the old state beside the new one. It has to run before syncTicking(), which
  // reads the running flag it may have changed.
  const AsrState previous = std::exchange(_state, state);
  _wave.didUpdate(previous, state);
  syncTicking();
  queue_draw();
}

void AsrWaveView::setJudging(bool judging) {
  if (judging == _judging) return;
  _judging = judging;
  queue_draw();
}

void AsrWaveView::setColour(Color colour) {
  if (colour == _colour) return;
  _colour = colour;
  queue_draw();
}

// Each call moves the smoothed value on from the last one, so a measured level should be passed in
// once.
void AsrWaveView::applyLevel(double level) { _level = asr_wave::smoothLevel(_level, level); }

// Puts together what one frame shows. The meter is read at this moment, next to the smoothed
// level, so the result can change between calls without a new applyLevel().
std::array<asr_wave::Bar, asr_wave::kBarCount> AsrWaveView::bars() const {
  return asr_wave::bars({.listening = _state == AsrState::started,
                         .phase = _wave.value,
                         .smoothedLevel = _level,
                         .meterLevel = _meter ? _meter->get() : 0.0,
                         .aiJudging = _judging});
}

bool AsrWaveView::on_draw(const Cairo::RefPtr<Cairo::Context>& cr) {
  const double height = get_allocated_height();
  cr->save();
  // Centres the wave: 20 px of spare width shift it by 10. A narrower box gives no negative shift,
  // and the wave starts at the left edge.
  cr->translate(std::max(0.0, (get_allocated_width() - asr_wave::kWidth) / 2), 0);
  paintAsrWave(cr, bars(), _colour, height);
  cr->restore();
  return true;
}

void AsrWaveView::on_realize() {
  // The base class goes first because syncTicking() asks get_realized(). A wave set running before
  // the widget was realized starts ticking here.
  Gtk::DrawingArea::on_realize();
  syncTicking();
}

void AsrWaveView::on_unrealize() {
  // Off screen the frame clock goes; the wave keeps its phase and resumes on the next realize.
  if (_tickId) remove_tick_callback(_tickId);
  _tickId = 0;
  // Without this the first frame after the next realize would count all the time off screen as one
  // step.
  _lastFrameUs.reset();
  Gtk::DrawingArea::on_unrealize();
}

void AsrWaveView::syncTicking() {
  const bool want = _wave.running && get_realized();
  if (want && !_tickId) {
    // The first tick after a start only records its time, since there is no earlier frame to
    // measure from.
    _lastFrameUs.reset();
    _tickId = add_tick_callback(sigc::mem_fun(*this, &AsrWaveView::onTick));
  } else if (!want && _tickId) {
    remove_tick_callback(_tickId);
    _tickId = 0;
    _lastFrameUs.reset();
  }
}

bool AsrWaveView::onTick(const Glib::RefPtr<Gdk::FrameClock>& clock) {
  const std::int64_t now = clock->get_frame_time();
  // Moves by real elapsed time, not by frame count: frame times of 1000000 and 1016667 µs advance
  // the wave by 16667 µs.
  if (_lastFrameUs) _wave.advance(std::chrono::microseconds(now - *_lastFrameUs));
  _lastFrameUs = now;
  queue_draw();
  if (_wave.running) return true;
  _tickId = 0;  // GTK drops the callback once it answers false
  return false;
}

// ---- the status row --------------------------------------------------------------------------------

AsrInputWidget::AsrInputWidget(AsrAnswerLanguage language, const AsrStatusInputs& inputs, AsrLevelSources sources)
    : Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0), _language(language), _inputs(inputs), _meter(sources.meterLevel) {
  set_name(language == AsrAnswerLanguage::english ? "kivo_asr_input_english" : "kivo_asr_input_chinese");
  set_halign(Gtk::ALIGN_CENTER);
  set_margin_top(4);
  set_margin_bottom(4);
  const auto p = currentPalette();

  _wave.setMeter(_meter);
  _wave.set_margin_end(12);
  pack_start(_wave, Gtk::PACK_SHRINK);

  _judgingBadge.set_name("kivo_asr_ai_judging");
  _judgingBadge.set_valign(Gtk::ALIGN_CENTER);
  // The badge, the text and the score box all opt out of show_all(), so that showing the whole
  // card does not reveal them together; refresh() decides which are visible.
  _judgingBadge.set_no_show_all(true);
  setWidgetCss(_judgingBadge, "background-color: " + cssOf(p.primary.withOpacity(0.08)) + "; border: 1px solid " +
                                  cssOf(p.primary.withOpacity(0.3)) + "; border-radius: 6px; padding: 2px 6px;");
  _spinner.set_size_request(9, 9);  // 8.5 px, stroke 1.5
  _judgingBadge.pack_start(_spinner, Gtk::PACK_SHRINK);
  _judgingText.set_text(kAiJudgingText);
  setWidgetCss(_judgingText, "color: " + cssOf(p.primary) + "; " + fontSizeCss(10) + " font-weight: 700;");
  _judgingBadge.pack_start(_judgingText, Gtk::PACK_SHRINK);
  // show_all() passes over the badge and its contents, so the children are shown by hand and
  // appear as soon as the badge does.
  _spinner.show();
  _judgingText.show();
  pack_start(_judgingBadge, Gtk::PACK_SHRINK);

  _text.set_name("kivo_asr_status_text");
  _text.set_valign(Gtk::ALIGN_CENTER);
  _text.set_ellipsize(Pango::ELLIPSIZE_END);
  _text.set_no_show_all(true);
  pack_start(_text, Gtk::PACK_SHRINK);

  _score.set_name("kivo_asr_score");
  _score.set_size_request(25, -1);
  _score.set_tooltip_text(asrScoreTooltip(language));
  _score.show();
  // A label has no window for button events; the box receives them and, without a visible window,
  // paints no background of its own.
  _scoreBox.set_visible_window(false);
  _scoreBox.add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  _scoreBox.set_valign(Gtk::ALIGN_CENTER);
  _scoreBox.set_margin_start(6);
  _scoreBox.set_no_show_all(true);
  _scoreBox.add(_score);
  _scoreBox.signal_button_release_event().connect([this](GdkEventButton*) {
    gtk_widget_trigger_tooltip_query(GTK_WIDGET(_score.gobj()));
    return true;
  });
  pack_start(_scoreBox, Gtk::PACK_SHRINK);

  // Both sources feed the same smoothed level, and both callbacks hold this, so the subscriptions
  // must not outlive the widget.
  _meterSubscription = _meter ? _meter->listen([this](const double& v) { _onMeterNotifierChanged(v); })
                              : engine::Subscription();
  if (sources.directLevels) _levelSubscription = sources.directLevels([this](double v) { _onDirectLevelReceived(v); });
  refresh();
}

AsrInputWidget::~AsrInputWidget() {
  _meterSubscription.reset();
  _levelSubscription.reset();
}

void AsrInputWidget::setInputs(const AsrStatusInputs& inputs) {
  // Equal inputs end here, which spares the restyling when the page updates for some other reason.
  if (inputs == _inputs) return;
  _inputs = inputs;
  refresh();
}

void AsrInputWidget::_applyLevel(double level) { _wave.applyLevel(level); }

void AsrInputWidget::_onMeterNotifierChanged(double level) {
  _applyLevel(level);
  _wave.queue_draw();  // the bars also read the meter's value itself
}

// Asks for no redraw: while the wave runs, each tick draws anyway.
void AsrInputWidget::_onDirectLevelReceived(double level) { _applyLevel(level); }

void AsrInputWidget::refresh() {
  const auto p = currentPalette();
  // The wave is updated before the early return below, so it follows the recogniser while the
  // badge is up too.
  _wave.setListening(_inputs.asrState);
  _wave.setJudging(_inputs.aiJudging);
  _wave.setColour(p.primary);
  if (_inputs.aiJudging) {
    _text.hide();
    _scoreBox.hide();
    _spinner.start();
    _judgingBadge.show();
    // Text and score keep their old contents while hidden; the first refresh without judging
    // writes them before showing them.
    return;
  }
  _spinner.stop();
  _judgingBadge.hide();
  _text.set_text(asrStatusText(_language, _inputs));
  // A pass takes precedence over the step: green if passed, else the muted colour, at 70% on
  // sentence steps.
  const Color ink = _inputs.passed ? kPassedGreen : (_inputs.sentenceStep ? p.textMuted.withOpacity(0.7) : p.textMuted);
  setWidgetCss(_text, "color: " + cssOf(ink) + "; " + fontSizeCss(10) + " font-weight: 500;");
  _text.show();
  // Tests whether a score is present, not its value, so a score of 0 is still shown.
  if (_inputs.score) {
    // The passed flag picks the colour, not the number; the background is the same tone at 14%.
    const Color tone = _inputs.passed ? kPassedGreen : kScoreOrange;
    _score.set_text(std::to_string(*_inputs.score));
    setWidgetCss(_score, "color: " + cssOf(tone) + "; background-color: " + cssOf(tone.withOpacity(0.14)) +
                             "; border-radius: 6px; " + fontSizeCss(10) + " font-weight: 700; padding: 1px 2px;");
    _scoreBox.show();
  } else {
    _scoreBox.hide();
  }
}

}  // namespace vokra
