#pragma once
// The two dialogs of the messages page: the login prompt of a guest who tries to send, and the
// full-size view of a message picture.

#include <gtkmm/overlay.h>

#include <string>

#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"

namespace vokra {

// "温馨提示": true on "前往登录"; "取消" and a tap beside the card give false.
Task<bool> showMsgLoginPrompt(Gtk::Overlay* host = DialogHost::current());

// The picture at `url`, 16 pixels from the window's edges, zoomed with the wheel or a pinch and moved
// by dragging; a tap beside the picture closes it.
void showMsgImagePreview(const std::string& url, Gtk::Overlay* host = DialogHost::current());

}  // namespace vokra
