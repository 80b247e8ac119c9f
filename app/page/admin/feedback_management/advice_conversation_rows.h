#pragma once
// The pieces of the support desk's conversation: the style sheet its rows share by class (a row of
// the 200 builds a dozen styled widgets, too many for a provider each), the requirement lamp, and one
// message row (avatar, bubble with quote, text, screenshots and footer).

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "app/api/endpoints/account_endpoints.h"
#include "app/theme/app_theme.h"

namespace vokra {

// Installed on the screen while a conversation view lives, in the palette in force.
class DeskConversationStyles {
 public:
  DeskConversationStyles();
  ~DeskConversationStyles();
  DeskConversationStyles(const DeskConversationStyles&) = delete;
  DeskConversationStyles& operator=(const DeskConversationStyles&) = delete;
  void refresh();
  static std::string css(const AppThemeConfig& palette);

 private:
  Glib::RefPtr<Gtk::CssProvider> _provider;
};

// The requirement lamp: a lightbulb in amber, filled when the message is tagged, else outlined at half
// opacity.
class DeskLamp : public Gtk::DrawingArea {
 public:
  static constexpr int kSize = 20;
  explicit DeskLamp(bool lit, int size = kSize);
  bool lit() const { return _lit; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;

 private:
  bool _lit;
  int _size;
};

struct DeskMsgRowInputs {
  const MsgVo& msg;
  std::vector<std::string> imageUrls;
  std::function<void(const std::string& url)> openImage;
  std::function<void()> tapLamp;
  std::function<void()> longPress;
};

// The content of one message's row: a staff reply on the right with the grey admin avatar, every
// other message on the left after the sender's avatar. A managed widget.
Gtk::Widget* buildDeskMsgRow(const DeskMsgRowInputs& in);

}  // namespace vokra
