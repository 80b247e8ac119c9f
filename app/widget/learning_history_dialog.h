#pragma once
// The current word's past reviews: grade, the interval it scheduled and when.

#include <gtkmm/overlay.h>

#include <vector>

#include "app/db/tables/learning.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"

namespace vokra {

// Completes when the dialog is closed.
Task<void> showLearningHistoryDialog(std::vector<LearningLog> logs, Gtk::Overlay* host = DialogHost::current());

}  // namespace vokra
