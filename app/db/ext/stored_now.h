#pragma once
// "Now" as a row stores it.

#include "app/util/date_time.h"

namespace vokra {

// The app clock's now cut to whole seconds, local: a row stamped with it reads back equal to the row
// written, and its change-log record equals the stored row.
DateTime storedNow();

}  // namespace vokra
