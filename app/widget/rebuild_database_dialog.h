#pragma once
// Rebuilding the local data: a confirmation, then a progress dialog with the backup sync and the
// wipe. True only when the local data were wiped; the caller then opens "/login".

#include <gtkmm/overlay.h>

#include <functional>
#include <memory>

#include "app/services/dialogs/rebuild_database.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

using RebuildProcessFactory = std::function<std::shared_ptr<RebuildDatabaseProcess>()>;

// `caller`: the calling view's lifetime; when it has ended after the confirmation nothing is run.
Task<bool> showRebuildDatabaseDialog(Gtk::Overlay* host = DialogHost::current(),
                                     engine::Lifetime::Token caller = {},
                                     RebuildProcessFactory makeProcess = nullptr);

}  // namespace vokra
