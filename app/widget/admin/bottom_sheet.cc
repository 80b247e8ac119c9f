/*
 * Shows content in a panel that slides up over a host overlay, and reports when it is gone. open()
 * builds the panel, hands it to GeneralDialog and makes the sheet hold itself through _self, so it
 * lives on even if the caller drops the pointer. A closed dialog reaches finish() through its
 * close handler, a lost panel through its destroy callback; finish() completes _closed and lets go
 * of _self. showActionSheet builds a menu on this and awaits the choice.
 */
#include "app/widget/admin/bottom_sheet.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr int kHandleBlock = 20;      // the handle's row, margins included
constexpr double kCloseDrag = 96;     // a drag this far down closes the sheet ...
constexpr double kCloseShare = 0.25;  // ... or this share of its height, whichever is more

}  // namespace

std::shared_ptr<BottomSheet> BottomSheet::open(Gtk::Widget& content, BottomSheetOptions options, Gtk::Overlay* host) {
  if (!host) host = DialogHost::current();
  if (!host) {
    // open() takes over content, so it is freed here, where no container will own it; it must be
    // heap-allocated and not used after a null result.
    delete &content;
    return nullptr;
  }
  auto sheet = std::shared_ptr<BottomSheet>(new BottomSheet());
  sheet->_options = options;
  sheet->_host = host;

  const auto palette = currentPalette();
  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  panel->set_name(options.name);
  panel->set_halign(Gtk::ALIGN_CENTER);
  setWidgetCss(*panel, "background-color: " + cssColor(palette.isDark ? Color(0xFF1E2533) : Color(0xFFFFFFFF)) +
                           "; border-radius: 20px 20px 0 0; box-shadow: 0 -4px 18px rgba(0,0,0,0.16);");
  sheet->_panel = panel;

  auto* handle = Gtk::make_managed<Gtk::EventBox>();
  handle->set_name(options.name + "_handle");
  handle->set_visible_window(false);
  handle->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK | Gdk::BUTTON1_MOTION_MASK);
  auto* grip = Gtk::make_managed<Gtk::Box>();
  grip->set_size_request(40, 4);
  grip->set_halign(Gtk::ALIGN_CENTER);
  grip->set_margin_top(10);
  grip->set_margin_bottom(6);
  setWidgetCss(*grip, "background-color: " + cssColor(palette.textSecondary.withOpacity(0.35)) +
                          "; border-radius: 2px;");
  handle->add(*grip);
  panel->pack_start(*handle, Gtk::PACK_SHRINK);

  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name(options.name + "_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The scroller grows with its content up to the maximum that fitToHost sets, and scrolls beyond
  // it.
  scroll->set_propagate_natural_height(true);
  scroll->add(content);
  panel->pack_start(*scroll, true, true);
  sheet->_scroll = scroll;
  sheet->fitToHost();
  panel->show_all();

  sheet->_dialog = GeneralDialog::open(*panel, {.barrierLabel = options.name + "_barrier",
                                                .barrierDismissible = options.dismissible,
                                                .entry = GeneralDialogOptions::Entry::slideUp},
                                       host);
  if (!sheet->_dialog) return nullptr;
  // Set after the dialog has opened, as this cycle would keep a failed sheet alive for good. The
  // handlers below hold weak pointers, so finish() can end the cycle by clearing _self.
  sheet->_self = sheet;
  std::weak_ptr<BottomSheet> weak = sheet;
  sheet->_dialog->onClosed([weak] {
    if (auto s = weak.lock()) s->finish();
  });
  // The host may take the sheet along when its window goes.
  panel->add_destroy_notify_callback(new std::weak_ptr<BottomSheet>(weak), [](void* data) -> void* {
    // The callback is a plain function without captures, so its weak pointer comes on the heap and
    // is deleted here. The widget pointers are nulled before finish() so that fitToHost and
    // dragEnded do not touch a dying panel.
    auto* slot = static_cast<std::weak_ptr<BottomSheet>*>(data);
    if (auto s = slot->lock()) {
      s->_panel = nullptr;
      s->_scroll = nullptr;
      s->finish();
    }
    delete slot;
    return nullptr;
  });
  sheet->_hostResize = host->signal_size_allocate().connect([weak](Gtk::Allocation&) {
    if (auto s = weak.lock()) s->fitToHost();
  });
  // A sheet that is not dismissible gets no drag gesture, so pulling its handle does nothing.
  if (options.dismissible) {
    sheet->_handleDrag = Gtk::GestureDrag::create(*handle);
    sheet->_handleDrag->set_button(GDK_BUTTON_PRIMARY);
    sheet->_handleDrag->signal_drag_end().connect([weak](double, double dy) {
      if (auto s = weak.lock()) s->dragEnded(dy);
    });
  }
  return sheet;
}

BottomSheet::~BottomSheet() {
  _hostResize.disconnect();
}

bool BottomSheet::isOpen() const { return _dialog && _dialog->isOpen(); }

void BottomSheet::close() {
  if (_dialog) _dialog->close();  // its close handlers finish the sheet
}

void BottomSheet::onClosed(std::function<void()> fn) {
  if (_closed.isCompleted()) {
    fn();
    return;
  }
  // The completion and the function are passed as parameters, which a coroutine keeps in its
  // frame; captures would vanish with this temporary lambda.
  engine::detach([](Completion<bool> closed, std::function<void()> fn) -> Task<void> {
    co_await closed.wait();
    fn();
  }(_closed, std::move(fn)));
}

void BottomSheet::finish() {
  // Closing the dialog and destroying the panel can both lead here; the second call does nothing.
  if (_closed.isCompleted()) return;
  _hostResize.disconnect();
  _handleDrag.reset();
  auto self = std::move(_self);  // released when this returns
  _closed.complete(true);
}

void BottomSheet::fitToHost() {
  if (!_panel || !_scroll || !_host) return;
  const int hostWidth = _host->get_allocated_width();
  const int hostHeight = _host->get_allocated_height();
  if (hostWidth <= 1 || hostHeight <= 1) return;  // not laid out yet
  const int width = std::min(hostWidth, _options.maxWidth);
  // With a host 800 high and a fraction of 0.5 this is 400 - 20 = 380; in a very low host the
  // floor of 80 applies.
  const int contentHeight = std::max(80, static_cast<int>(hostHeight * _options.maxHeightFraction) - kHandleBlock);
  // Set only on a change: this runs while the host is laid out.
  int w = 0, h = 0;
  _panel->get_size_request(w, h);
  if (w != width) _panel->set_size_request(width, -1);
  if (_scroll->get_max_content_height() != contentHeight) _scroll->set_max_content_height(contentHeight);
}

// The larger threshold counts: 96 for a panel 300 high, whose quarter is 75, but 150 for one 600
// high.
void BottomSheet::dragEnded(double dy) {
  // The panel stays put while the handle is dragged: the gesture measures in the handle's own
  // coordinates, which a moving handle would carry along.
  if (_panel && dy >= std::max(kCloseDrag, kCloseShare * _panel->get_allocated_height())) close();
}

// Resolves to the key of the clicked action, or to none when the sheet is dismissed or cannot
// open.
Task<std::optional<std::string>> showActionSheet(std::vector<SheetAction> actions, std::string title, std::string name) {
  const auto palette = currentPalette();
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  list->set_margin_bottom(12);
  if (!title.empty()) {
    auto& heading = cssLabel(title, fontSizeCss(15) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";",
                             name + "_title");
    heading.set_margin_top(4);
    heading.set_margin_bottom(8);
    list->pack_start(heading, Gtk::PACK_SHRINK);
  }
  auto chosen = std::make_shared<std::optional<std::string>>();
  // The buttons exist before the sheet does, so they share a slot that is filled after open(); it
  // is weak so that the widgets do not keep the sheet alive.
  auto sheetSlot = std::make_shared<std::weak_ptr<BottomSheet>>();
  for (const auto& action : actions) {
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_name(name + "_" + action.key);
    button->set_relief(Gtk::RELIEF_NONE);
    const Color colour = action.destructive ? Color(0xFFE53935) : palette.textPrimary;
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
    if (!action.icon.empty()) row->pack_start(tintedIcon(action.icon.c_str(), 20, colour), Gtk::PACK_SHRINK);
    row->pack_start(cssLabel(action.label, fontSizeCss(15) + " color: " + cssColor(colour) + ";"), Gtk::PACK_SHRINK);
    button->add(*row);
    setWidgetCss(*button, "background-image: none; border: none; box-shadow: none; border-radius: 0;"
                          " padding: 12px 24px; min-height: 0;");
    button->signal_clicked().connect([chosen, sheetSlot, key = action.key] {
      // The first click counts; later ones, while the sheet closes, are ignored.
      if (chosen->has_value()) return;
      *chosen = key;
      if (auto s = sheetSlot->lock()) s->close();
    });
    list->pack_start(*button, Gtk::PACK_SHRINK);
  }
  auto sheet = BottomSheet::open(*list, {.name = name});
  if (!sheet) co_return std::nullopt;
  *sheetSlot = sheet;
  co_await sheet->closed();
  co_return *chosen;
}

}  // namespace vokra
