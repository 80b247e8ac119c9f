#pragma once
// The hidden developer overlay "今日取词流水线": today's plan batch by batch, each a grid of its words
// and study steps, read once when it opens. The study page opens it with five quick taps on its
// progress bar (ProgressTapRule).

#include <functional>
#include <optional>
#include <string>

#include "app/state/kivo/models/debug_pipeline_model.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace Gtk {
class Overlay;
class Widget;
}  // namespace Gtk

namespace vokra {

class KivoNotifier;
class MyDatabase;
struct User;

struct DebugOverlayHooks {
  Gtk::Overlay* host = nullptr;  // none: DialogHost::current()
  // The view blurred behind the overlay; none: the host's own child.
  Gtk::Widget* page = nullptr;
  // The page's token, asked once the data is read; absent: always there.
  std::optional<engine::Lifetime::Token> mounted;
  std::optional<DebugPipelineModel::Sources> sources;  // absent: the app's
};

// Reads the data and opens the overlay; completes once it is shown, not when it is closed. Nothing
// without a logged-in user, and nothing is shown when the page went away meanwhile.
Task<void> _showDebugOverlay(KivoNotifier& notifier, DebugOverlayHooks hooks = {});
// The same over a database for a learner and the word the session has on screen, by its id.
Task<void> _showDebugOverlay(std::shared_ptr<MyDatabase> db, std::shared_ptr<User> user,
                             std::optional<std::string> currentWordId, DebugOverlayHooks hooks = {});

}  // namespace vokra
