#pragma once
// The speak page's status row: a small live wave of eight bars that moves with the microphone level
// while the recogniser listens, a status text and the score of the last voice answer (or, while the AI
// referee judges, only its badge). Two views of one structure: ChineseAsrInputWidget for answers
// spoken in Chinese, EnglishAsrInputWidget for answers spoken in English; the texts are
// app/state/kivo/models/asr_status_text.h, the wave's geometry app/state/kivo/models/asr_wave.h.
//
// The wave runs on the frame clock exactly while the recogniser state is started (1500 ms a period)
// and stops, back at its start, otherwise; the view's disposal ends the animation and both level
// listeners.

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/state/kivo/models/asr_status_text.h"
#include "app/state/kivo/models/asr_wave.h"
#include "app/state/kivo/models/asr_wave_sync.h"
#include "app/theme/app_theme.h"
#include "engine/observable.h"

namespace vokra {

// Where the microphone level comes from.
struct AsrLevelSources {
  // The audio session's published level (every 30 ms while listening); may be null.
  engine::Observable<double>* meterLevel = nullptr;
  // The recogniser's own level stream; empty where none is offered.
  std::function<engine::Subscription(std::function<void(double)> onLevel)> directLevels;

  // The sources of the running app: the audio session's meter once the session is wired. The
  // recogniser front end offers no second listener on its level stream, so there is no direct one.
  static AsrLevelSources ofApp();
};

// Paints the bars in `colour` at their opacities into a box asr_wave::kWidth wide and `boxHeight` high
// at the context's origin.
void paintAsrWave(const Cairo::RefPtr<Cairo::Context>& cr, const std::array<asr_wave::Bar, asr_wave::kBarCount>& bars,
                  Color colour, double boxHeight = asr_wave::kHeight);

// The wave alone: its phase, the smoothed level and the frame-clock tick.
class AsrWaveView : public Gtk::DrawingArea {
 public:
  AsrWaveView();
  ~AsrWaveView() override;

  void setListening(AsrState state);
  void setJudging(bool judging);
  void setColour(Color colour);
  // Folds a new level into the smoothed level; the next frame shows it.
  void applyLevel(double level);
  // The meter whose current value the bars also read (null: none).
  void setMeter(engine::Observable<double>* meter) { _meter = meter; }

  double level() const { return _level; }
  const AsrWave& wave() const { return _wave; }
  bool ticking() const { return _tickId != 0; }
  std::array<asr_wave::Bar, asr_wave::kBarCount> bars() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_realize() override;
  void on_unrealize() override;

 private:
  void syncTicking();
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);

  AsrState _state = AsrState::unknown;
  bool _judging = false;
  Color _colour;
  AsrWave _wave;
  double _level = 0;
  engine::Observable<double>* _meter = nullptr;
  guint _tickId = 0;
  std::optional<std::int64_t> _lastFrameUs;
};

class AsrInputWidget : public Gtk::Box {
 public:
  AsrInputWidget(AsrAnswerLanguage language, const AsrStatusInputs& inputs, AsrLevelSources sources);
  ~AsrInputWidget() override;

  // New inputs from the speak page (the recogniser state restarts or stops the wave).
  void setInputs(const AsrStatusInputs& inputs);
  const AsrStatusInputs& inputs() const { return _inputs; }
  AsrAnswerLanguage language() const { return _language; }
  AsrWaveView& waveView() { return _wave; }

 private:
  void _applyLevel(double level);
  void _onMeterNotifierChanged(double level);
  void _onDirectLevelReceived(double level);
  void refresh();

  AsrAnswerLanguage _language;
  AsrStatusInputs _inputs;
  AsrWaveView _wave;
  Gtk::Box _judgingBadge{Gtk::ORIENTATION_HORIZONTAL, 4};
  Gtk::Spinner _spinner;
  Gtk::Label _judgingText;
  Gtk::Label _text;
  Gtk::EventBox _scoreBox;  // a tap shows the score's tooltip
  Gtk::Label _score;
  engine::Observable<double>* _meter = nullptr;
  engine::Subscription _meterSubscription;
  engine::Subscription _levelSubscription;
};

class ChineseAsrInputWidget final : public AsrInputWidget {
 public:
  explicit ChineseAsrInputWidget(const AsrStatusInputs& inputs, AsrLevelSources sources = {})
      : AsrInputWidget(AsrAnswerLanguage::chinese, inputs, std::move(sources)) {}
};

class EnglishAsrInputWidget final : public AsrInputWidget {
 public:
  explicit EnglishAsrInputWidget(const AsrStatusInputs& inputs, AsrLevelSources sources = {})
      : AsrInputWidget(AsrAnswerLanguage::english, inputs, std::move(sources)) {}
};

}  // namespace vokra
