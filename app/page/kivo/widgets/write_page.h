#pragma once
// The write page of the study screen's answer card (word steps): a compact handwriting board over a
// one-line field, both feeding the session's answer text, which the session judges. Once the answer
// passed, the field gives way to the revealed answer. The field reports its focus to the page's answer
// focus node and takes or drops the focus when the node asks.

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>

#include "app/state/kivo/models/kivo_state.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class AnswerFocusNode;
class HandwritingBoard;
class KivoNotifier;

class WritePage : public Gtk::Box {
 public:
  WritePage(KivoNotifier& notifier, AnswerFocusNode& focus);
  ~WritePage() override;
  void update(const KivoState& state);

  Gtk::Entry& entry() { return _entry; }
  HandwritingBoard* board() { return _board.get(); }

  static constexpr const char* kRecognitionFailedToast = "手写识别失败，请重写";

 private:
  void autofocus();
  void syncEntryFromController();
  void colourEntry();
  void buildBoard(const KivoState& state, bool dictation);
  bool stale(const std::string& wordId) const;
  void leaveKeyboardPreference();
  void showRevealed(const KivoState& state);
  void paintBoardFrame(const Cairo::RefPtr<Cairo::Context>& cr);

  KivoNotifier& _notifier;
  AnswerFocusNode& _focus;
  Gtk::Box _boardArea{Gtk::ORIENTATION_VERTICAL};
  Gtk::Box _row{Gtk::ORIENTATION_HORIZONTAL, 0};
  Gtk::Entry _entry;
  Gtk::Button _submit;
  Gtk::Label _progress;
  Gtk::ScrolledWindow _revealed;
  std::unique_ptr<Gtk::Widget> _revealedContent;
  std::string _revealedSignature;
  std::unique_ptr<HandwritingBoard> _board;
  std::string _boardKey;
  bool _boardDictation = false;
  bool _settingEntry = false;
  std::string _autofocusKey;  // the question whose field took the focus by itself
  std::optional<bool> _successLook;
  engine::Subscription _controllerSubscription;
  engine::Subscription _focusRequests;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
