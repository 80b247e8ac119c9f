#pragma once
// "温馨提示": the guest who asks for support is offered the login instead. A tap beside the card closes
// it like "取消".

#include <gtkmm/overlay.h>

#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"

namespace vokra {

// True on "前往登录"; false on "取消" or a tap beside the card.
Task<bool> showGuestLoginPrompt(bool dark, Gtk::Overlay* host = DialogHost::current());

}  // namespace vokra
