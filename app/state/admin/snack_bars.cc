/*
 * Routes snack bars to one process-wide presenter, or to the log when none is installed. Both show
 * overloads end in the same place, so a presenter handles a single form of request.
 */
#include "app/state/admin/snack_bars.h"

#include "app/global.h"

namespace vokra {
namespace {
// A function-local static is built at first use, so callers don't depend on the initialisation
// order of other globals.
std::shared_ptr<SnackBarPresenter>& installedSnackBars() {
  static std::shared_ptr<SnackBarPresenter> presenter;
  return presenter;
}
}  // namespace

void SnackBars::show(const std::string& text, std::chrono::milliseconds duration,
                     std::optional<std::uint32_t> background) {
  show(SnackBar{text, duration, background, std::nullopt});
}

void SnackBars::show(const SnackBar& bar) {
  if (auto& p = installedSnackBars()) {
    p->show(bar);
  } else {
    Global::logger().i("SnackBar: " + bar.text);
  }
}

void SnackBars::install(std::shared_ptr<SnackBarPresenter> presenter) { installedSnackBars() = std::move(presenter); }

// Borrowed pointer: the slot keeps ownership, and a later install may destroy the presenter.
SnackBarPresenter* SnackBars::presenter() { return installedSnackBars().get(); }

std::vector<std::string> RecordingSnackBars::texts() const {
  std::vector<std::string> out;
  for (const auto& b : shown) out.push_back(b.text);
  return out;
}

}  // namespace vokra
