#pragma once
// The support desk's conversation view: its own bar (back arrow to the sessions, "与 … 的对话"), the
// messages oldest first, and the reply bar (pending screenshots, the quoted message, the picture
// button, the field of one to three lines and the send button). A view over the desk's
// AdviceConversation. The list builds all its rows (at most 200); a new load rebuilds them, while a
// tag, a viewed mark or the highlight changes only the rows concerned.

#include <gtkmm.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/state/admin/feedback/feedback_management_state.h"
#include "engine/lifetime.h"

namespace vokra {

class DeskConversationStyles;

class AdviceConversationView : public Gtk::Box {
 public:
  static constexpr int kBottomGlideMs = 320;
  static constexpr int kMessageGlideMs = 360;
  static constexpr double kMessageTopInset = 120;
  static constexpr int kThumbSize = 60;
  static constexpr int kMaxFieldLines = 3;

  explicit AdviceConversationView(std::shared_ptr<FeedbackManagementState> state);
  ~AdviceConversationView() override;

  AdviceConversation& conversation() { return _state->conversation(); }
  Gtk::ScrolledWindow& scroller() { return *_scroll; }
  bool gliding() const { return _glideTick != 0; }
  // How far the list stands from its end, in pixels.
  double distanceToEnd() const;
  // The shown row of a message, when it is built.
  Gtk::ListBoxRow* rowOf(const std::string& msgId) const;

 private:
  Gtk::Widget& buildBar();
  Gtk::Widget& buildReplyBar();
  void update();
  void updateRows();
  void updatePending();
  void updateTarget();
  void updateButtons();
  void syncText();
  void showActions(const MsgVo& msg);
  void scrollAfterNextFrame(std::optional<std::string> target);
  void glide(std::optional<std::string> target);
  void stopGlide();
  void run(Task<void> task);

  std::shared_ptr<FeedbackManagementState> _state;
  std::unique_ptr<DeskConversationStyles> _styles;
  Gtk::Label* _title = nullptr;
  Gtk::Stack* _body = nullptr;
  Gtk::ScrolledWindow* _scroll = nullptr;
  Gtk::ListBox* _list = nullptr;
  Gtk::ScrolledWindow* _pendingStrip = nullptr;
  Gtk::Box* _pendingRow = nullptr;
  Gtk::Box* _target = nullptr;
  Gtk::Label* _targetText = nullptr;
  Gtk::Button* _pick = nullptr;
  Gtk::Button* _send = nullptr;
  Gtk::Widget* _sendIcon = nullptr;
  Gtk::Spinner* _sendSpinner = nullptr;
  Gtk::TextView* _field = nullptr;
  Gtk::Label* _hint = nullptr;

  struct ShownRow {
    Gtk::ListBoxRow* row = nullptr;
    std::string look;  // what the row's content was built from
  };
  std::map<std::string, ShownRow> _rows;
  std::uint64_t _shownVersion = 0;
  std::optional<std::string> _shownHighlight;
  std::string _pendingKey;
  std::uint64_t _shownTextResets = 0;
  bool _syncingText = false;
  guint _glideTick = 0;
  guint _waitTick = 0;
  gulong _scrollGone = 0, _listGone = 0;
  engine::Subscription _stateSub, _scrollSub;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
