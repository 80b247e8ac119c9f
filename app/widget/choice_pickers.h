#pragma once
// The meaning-display and pronunciation-accent pickers, the accent badge before a phonetic and the
// accent flags.

#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/services/dialogs/choice_dialogs.h"
#include "app/theme/dark_mode.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class MeaningDisplayDialog {
 public:
  // The chosen limit, or nothing when closed without a choice.
  static Task<std::optional<std::int64_t>> show(Gtk::Overlay* host = DialogHost::current(),
                                                std::shared_ptr<MeaningDisplayChoice> choice = nullptr);
};

class PronunciationAccentDialog {
 public:
  // The chosen code, or nothing when closed without a choice.
  static Task<std::optional<std::string>> show(Gtk::Overlay* host = DialogHost::current(),
                                               std::shared_ptr<AccentChoice> choice = nullptr);
};

// A US or UK flag in a 36 × 36 circle.
class AccentFlag : public Gtk::DrawingArea {
 public:
  explicit AccentFlag(bool isUk);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool _isUk;
};

// "美" or "英" before a phonetic; a tap toggles the stored accent. An empty label takes no room.
class PronunciationAccentBadge : public Gtk::EventBox {
 public:
  PronunciationAccentBadge(std::string label, bool isFallback, Color color, double fontSize,
                           std::function<void(const std::string&)> onToggled);
  bool isPressed() const { return _isPressed; }

 private:
  void restyle();
  std::string _text;
  bool _isFallback;
  Color _color;
  double _fontSize;
  std::function<void(const std::string&)> _onToggled;
  bool _isPressed = false;
  Gtk::Label _label;
  engine::Subscription _themeSubscription;
};

}  // namespace vokra
