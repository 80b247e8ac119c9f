#pragma once
// The small live microphone level under the badge of the current voice row: eight green bars on a
// 1500 ms wave that rise with the level (fast up, slowly down). It follows one level notifier; given
// another, it moves its subscription; it unsubscribes and stops its wave when it goes.

#include <gtkmm.h>

#include <array>

#include "app/state/word_list/models/audio_level_bar_model.h"
#include "engine/observable.h"

namespace vokra {

class AudioLevelBar : public Gtk::DrawingArea {
 public:
  explicit AudioLevelBar(engine::Observable<double>* levelNotifier);
  ~AudioLevelBar() override;

  void setNotifier(engine::Observable<double>* levelNotifier);
  double smoothedLevel() const { return _smoothed; }
  // The bars of the last drawn frame.
  const std::array<audio_level_bar::Bar, audio_level_bar::kBarCount>& bars() const { return _bars; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void on_map() override;
  void on_unmap() override;

 private:
  void onLevel(double level);
  bool onTick(const Glib::RefPtr<Gdk::FrameClock>& clock);

  engine::Observable<double>* _notifier = nullptr;
  engine::Subscription _subscription;
  double _smoothed = 0;
  double _phase = 0;
  gint64 _lastFrame = 0;
  guint _tick = 0;
  std::array<audio_level_bar::Bar, audio_level_bar::kBarCount> _bars{};
};

}  // namespace vokra
