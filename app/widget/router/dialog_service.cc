/*
 * Keeps one process-wide list of open dialogs and lets a coroutine wait on each. showDialog() adds
 * a shared record to the list, puts its barrier on the overlay and suspends. Closing goes through
 * finish(), which stores the result in the record and resumes the waiting coroutine, which then
 * hands it to its caller.
 */
#include "app/widget/router/dialog_service.h"

#include <gtkmm.h>

#include <algorithm>
#include <coroutine>
#include <memory>
#include <optional>
#include <vector>

#include "app/router/app_router.h"

namespace vokra {

namespace {

struct OpenDialog {
  Gtk::Widget* barrier = nullptr;
  Gtk::Widget* dialog = nullptr;
  std::any result;
  bool closed = false;
  std::coroutine_handle<> waiter;
};

struct Host {
  Gtk::Overlay* overlay = nullptr;
  AppRouter* router = nullptr;
  std::vector<std::shared_ptr<OpenDialog>> open;  // bottom first
};

Host& host() {
  static Host h;
  return h;
}

// The `closed` flag makes a second call for the same record do nothing. The waiter is resumed last
// because it runs inside this call and may itself open or close dialogs.
void finish(const std::shared_ptr<OpenDialog>& d, std::any result) {
  if (d->closed) return;
  d->closed = true;
  d->result = std::move(result);
  std::erase(host().open, d);
  gtk_widget_destroy(d->barrier->gobj());
  if (auto h = std::exchange(d->waiter, {})) h.resume();
}

struct ClosedAwaiter {
  std::shared_ptr<OpenDialog> dialog;
  // A dialog closed before the wait begins had no waiter to resume, so suspending now would never
  // end.
  bool await_ready() const noexcept { return dialog->closed; }
  void await_suspend(std::coroutine_handle<> h) { dialog->waiter = h; }
  void await_resume() const noexcept {}
};

}  // namespace

void DialogService::setHost(Gtk::Overlay* overlay, AppRouter* router) {
  auto& h = host();
  // A copy, since finish() changes the live list during the loop.
  const auto open = h.open;
  for (const auto& d : open) finish(d, {});
  h.overlay = overlay;
  h.router = router;
}

bool DialogService::hasContext() { return host().overlay != nullptr; }

Task<std::any> DialogService::showDialog(Gtk::Widget* dialog) {
  auto& h = host();
  if (!h.overlay) co_return std::any();
  auto open = std::make_shared<OpenDialog>();
  auto* barrier = Gtk::make_managed<Gtk::EventBox>();
  barrier->set_name("e2e_dialog_barrier");
  static const auto barrierCss = [] {
    auto css = Gtk::CssProvider::create();
    css->load_from_data("* { background-color: rgba(0,0,0,0.5); }");
    return css;
  }();
  barrier->get_style_context()->add_provider(barrierCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  barrier->signal_button_press_event().connect([](GdkEventButton*) { return true; });  // taps stay here
  dialog->set_halign(Gtk::ALIGN_CENTER);
  dialog->set_valign(Gtk::ALIGN_CENTER);
  barrier->add(*dialog);
  open->barrier = barrier;
  open->dialog = dialog;
  h.open.push_back(open);
  h.overlay->add_overlay(*barrier);
  barrier->show_all();
  ClosedAwaiter closed{open};  // named: see runInBackground
  co_await closed;
  // The local `open` keeps the record, and so the result, alive after it has left the list.
  co_return std::move(open->result);
}

void DialogService::close(Gtk::Widget& widget, std::any result) {
  const auto open = host().open;
  // Goes from the top dialog down and from `widget` up through its parents, so a button deep
  // inside a dialog can close it.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    for (Gtk::Widget* w = &widget; w; w = w->get_parent())
      if (w == (*it)->dialog) return finish(*it, std::move(result));
  }
}

void DialogService::pop() {
  auto& h = host();
  if (!h.open.empty()) return finish(h.open.back(), {});
  if (h.router && h.router->canPop()) h.router->pop();
}

int DialogService::openDialogCount() { return static_cast<int>(host().open.size()); }

}  // namespace vokra
