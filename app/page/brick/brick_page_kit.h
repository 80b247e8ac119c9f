#pragma once
// Pieces of the falling-brick screen's layers: the deferred tap, the page's CSS, and the text, button
// and box makers shared with the duel screen.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>

#include "app/page/russia/russia_page_kit.h"

namespace vokra::brick_ui {

using russia_ui::rpBox;
using russia_ui::rpButton;
using russia_ui::rpText;

// Runs `fn` once the click's event is over (it may rebuild the very layer that was clicked), ahead of
// redraws, so the field's running animation cannot hold a tap back; nothing once the page is gone.
std::function<void()> afterClick(std::weak_ptr<int> alive, std::function<void()> fn);

void addClass(Gtk::Widget& w, const std::string& cssClass);
// A label styled by CSS classes only, so that a class change can ease its colour.
Gtk::Label& classedText(const std::string& text, const std::string& cssClass, const std::string& name = {});
// The page's styles, once per process.
void installCss();

}  // namespace vokra::brick_ui
