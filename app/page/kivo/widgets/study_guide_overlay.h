#pragma once
// The study guide: a dimmed layer over the area it covers with a lit window around one control (the
// speak panel) and a card that explains answering by voice. It takes every tap on itself; only the
// card's "开始学习" leaves it, by the finish action. Its layout maths is
// app/state/kivo/models/study_guide_layout.h.

#include <gtkmm/button.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/state/kivo/models/study_guide_layout.h"
#include "engine/lifetime.h"

namespace vokra {

// Fills the area with the scrim except a rounded hole on the highlight, and outlines the hole.
void paintGuideScrim(const Cairo::RefPtr<Cairo::Context>& cr, double width, double height,
                     const study_guide::GuideScrimPainter& painter);

class StudyGuideOverlay : public Gtk::EventBox {
 public:
  // `target`: the control to light up, looked up when the overlay measures (after its first frame);
  // `topInset`: the system's top inset (0 on the desktop).
  StudyGuideOverlay(std::function<Gtk::Widget*()> target, std::string title, std::string message,
                    std::function<void()> finish, double topInset = 0);

  const std::optional<GuideRect>& highlight() const { return _scrim.highlight; }
  study_guide::CardPlacement placement() const;
  Gtk::Widget& card() { return *_card; }

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  void measure();
  void place();
  std::function<Gtk::Widget*()> _target;
  std::function<void()> _finish;
  double _topInset;
  bool _measureQueued = false;
  study_guide::GuideScrimPainter _scrim;
  Gtk::Overlay _layers;
  Gtk::DrawingArea _scrimArea;
  Gtk::Widget* _card = nullptr;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
