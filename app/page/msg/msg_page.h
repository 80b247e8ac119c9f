#pragma once
// The messages page "/msg" ("意见建议"): the conversation with the support desk over the input panel
// (pending screenshots, the pick button, the text field, the send button). A view over MsgPageState.
//
// The conversation may hold 9999 messages, so its rows are built only as they come into view. The list
// opens on its newest end: the rows at the end are the first ones built and the first frame shows
// them. After every later load it glides to the end over 320 ms, from where it stands.

#include <gtkmm.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/state/msg/msg_page_state.h"
#include "app/theme/dark_mode.h"
#include "app/widget/list/indexed_list_view.h"
#include "engine/lifetime.h"

namespace vokra {

class MsgStyleSheet;

class MsgPage : public Gtk::Box {
 public:
  static constexpr int kGlideMs = 320;
  static constexpr int kMaxInputLines = 4;
  static constexpr int kThumbSize = 64;
  static constexpr double kEstimatedRowHeight = 96;

  struct Options {
    std::string assetsDir;  // of the logo; empty: the bundle's
  };

  MsgPage(std::shared_ptr<MsgPageState> state, Options options, DarkMode& holder = DarkMode::instance());
  ~MsgPage() override;

  MsgPageState& state() { return *_state; }
  IndexedListView& list() { return *_list; }
  bool gliding() const { return _glideTick != 0; }
  // How far the list stands from its end, in pixels.
  double distanceToEnd() const;

 private:
  Gtk::Widget& buildAppBar();
  Gtk::Widget& buildMessageArea();
  Gtk::Widget& buildEmptyState();
  Gtk::Widget& buildInputArea();
  Gtk::Widget* buildRow(int index);
  void update();
  void updateRows();
  void updatePending();
  void updateButtons();
  void syncText();
  bool listAllocated() const;
  void placeAtEnd();
  void pinToEnd();
  void glideToEnd();
  void stopGlide();
  void followTheme();

  std::shared_ptr<MsgPageState> _state;
  DarkMode& _holder;
  std::unique_ptr<MsgStyleSheet> _styles;
  Glib::RefPtr<Gdk::Pixbuf> _logo;
  IndexedListView* _list = nullptr;
  Gtk::Spinner* _spinner = nullptr;
  Gtk::Widget* _empty = nullptr;
  Gtk::ScrolledWindow* _pendingStrip = nullptr;
  Gtk::Box* _pendingRow = nullptr;
  Gtk::Button* _pick = nullptr;
  Gtk::Button* _send = nullptr;
  Gtk::Widget* _sendIcon = nullptr;
  Gtk::Spinner* _sendSpinner = nullptr;
  Gtk::TextView* _field = nullptr;

  std::uint64_t _shownVersion = 0;
  bool _rowsSet = false;
  bool _placePending = false;
  bool _buildPlaceholders = false;
  int _livePlaceholders = 0;
  bool _syncingText = false;
  std::string _pendingKey;
  std::map<std::string, Glib::RefPtr<Gdk::Pixbuf>> _thumbs;
  guint _glideTick = 0;
  gint64 _glideStart = -1;
  double _glideFrom = 0;
  engine::Subscription _stateSub, _scrollSub, _themeSub;
  engine::Lifetime _lifetime;
};

// Registers "/msg".
void registerMsgPage();

}  // namespace vokra
