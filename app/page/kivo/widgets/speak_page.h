#pragma once
// The speak page of the study screen's answer card, offered only where speech is recognised: the
// status row (the speech input status with the hint and clear buttons), and under a hairline the answer
// as recognised so far: the meanings named on "En2Ch", the spelling heard on "Ch2En", the dictated
// sentence on sentence steps, which also get the push-to-talk button. Recognition, matching and grading
// are the session's; the page keeps no state of its own beyond what its widgets show.

#include <gtkmm/box.h>
#include <gtkmm/drawingarea.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/textview.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/page/kivo/widgets/asr_input_widget.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/models/speak_spelling_hint.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class KivoNotifier;
class PanelButton;

// The spelling hint: one centred line, scaled down to fit the width.
class SpellingHintView : public Gtk::DrawingArea {
 public:
  SpellingHintView();
  void setHint(SpellingHint hint);
  const SpellingHint& hint() const { return _hint; }
  // The answer followed by the placeholder, as drawn.
  std::string shownText() const;

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;

 private:
  Glib::RefPtr<Pango::Layout> layout() const;
  SpellingHint _hint;
};

// The push-to-talk button: a press starts, a release or a cancelled press (the system took the pointer)
// ends. A press whose button leaves the screen can no longer be released: `lost` is told.
class PttButton : public Gtk::EventBox {
 public:
  PttButton(std::function<void()> down, std::function<void()> up, std::function<void()> lost);
  void setLook(bool pressed, bool answered);
  std::string label() const { return _label.get_text(); }

 protected:
  bool on_button_press_event(GdkEventButton* event) override;
  bool on_button_release_event(GdkEventButton* event) override;
  void on_unmap() override;

 private:
  void press();
  void release();
  bool onTouch(GdkEventTouch* event);

  std::function<void()> _down;
  std::function<void()> _up;
  std::function<void()> _lost;
  bool _held = false;  // between this button's press and its end
  Gtk::Box _content{Gtk::ORIENTATION_HORIZONTAL, 8};
  Gtk::Image _icon;
  Gtk::Label _label;
  std::string _look;
};

class SpeakPage : public Gtk::Box {
 public:
  SpeakPage(KivoNotifier& notifier, AsrLevelSources levels);
  ~SpeakPage() override;
  void update(const KivoState& state);

  // What the study guide lights up.
  Gtk::Widget& statusRow() { return _statusRow; }
  AsrInputWidget* statusView() { return _status.get(); }
  PttButton* pttButton() { return _ptt.get(); }
  Gtk::TextView* sentenceField() { return _sentenceField; }
  SpellingHintView* spellingHint() { return _spellingHint; }

  static constexpr const char* kAiJudgedBadge = "AI判定正确";

 private:
  void build(const KivoState& state);
  void buildButtons(bool sentence);
  void buildSentenceArea(const KivoState& state);
  void buildMeaningArea();
  void buildSpellingArea();
  void updateMeanings(const KivoState& state);
  void updateSpellingHint();
  void syncSentenceFromController();
  void pttDown();
  void pttUp();
  void pttLost();

  KivoNotifier& _notifier;
  AsrLevelSources _levels;
  std::string _key;
  Gtk::Box _statusRow{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Box _statusHolder{Gtk::ORIENTATION_HORIZONTAL, 0};
  std::unique_ptr<AsrInputWidget> _status;
  std::unique_ptr<Gtk::Box> _buttons;
  Gtk::ScrolledWindow _scroll;
  Gtk::Box _contentHost{Gtk::ORIENTATION_VERTICAL, 0};
  std::unique_ptr<Gtk::Box> _content;
  // En2Ch
  Gtk::Box* _meaningHolder = nullptr;
  std::unique_ptr<Gtk::Widget> _puzzle;
  std::string _puzzleSignature;
  Gtk::Label* _progress = nullptr;
  // Ch2En
  SpellingHintView* _spellingHint = nullptr;
  engine::Subscription _meaningSubscription;
  // sentence steps
  Gtk::TextView* _sentenceField = nullptr;
  Gtk::Label* _sentencePlaceholder = nullptr;
  Gtk::Widget* _aiBadge = nullptr;
  bool _settingSentence = false;
  engine::Subscription _sentenceSubscription;
  engine::Subscription _sentenceSelectionSubscription;
  std::unique_ptr<PttButton> _ptt;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
