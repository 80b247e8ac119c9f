#pragma once
// The container that switches the study page's question card. Each card comes with a key; a card under
// the key on show replaces it at once, a card under a new key cross-fades over 400 ms: the card going
// out becomes a picture taken at the switch, fading out beneath (ease-in cubic) while the new card fades
// in on top (ease-out cubic). As a picture the outgoing card takes no input and keeps no widgets alive.
//
// The fade ticks on a Scheduler, so tests step it on a fake clock.

#include <cairomm/surface.h>
#include <gtkmm/bin.h>

#include <chrono>
#include <string>
#include <vector>

#include "app/util/scheduler.h"

namespace vokra {

class QuestionSwitcher : public Gtk::Bin {
 public:
  static constexpr std::chrono::milliseconds kFade{400};
  static constexpr std::chrono::milliseconds kFrame{16};

  explicit QuestionSwitcher(Scheduler& scheduler);
  ~QuestionSwitcher() override;

  // Puts `card` (owned by the caller) on show under `key`. The card shown before is removed from the
  // switcher; the caller disposes of it. The first card, and any card while the switcher is not on
  // screen, shows without a fade.
  void switchTo(Gtk::Widget& card, const std::string& key);

  const std::string& key() const { return _key; }
  bool fading() const { return _incoming < 1.0 || !_outgoing.empty(); }
  // The linear fade-in progress of the card on show, 0..1 (1 once it has finished).
  double incomingProgress() const { return _incoming; }
  double incomingOpacity() const;
  // The opacities of the pictures still fading out, bottom first.
  std::vector<double> outgoingOpacities() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  struct Outgoing {
    Cairo::RefPtr<Cairo::ImageSurface> picture;
    double progress;  // runs down to 0
  };
  Cairo::RefPtr<Cairo::ImageSurface> pictureOf(Gtk::Widget& card);
  void tick();

  Scheduler& _scheduler;
  std::string _key;
  bool _hasCard = false;
  bool _ticking = false;
  std::chrono::steady_clock::time_point _lastTick;
  double _incoming = 1.0;
  std::vector<Outgoing> _outgoing;
  ScheduledCall _next;
};

}  // namespace vokra
