/*
 * Cuts the clock's time to seconds, then rebuilds it from milliseconds.
 */
#include "app/db/ext/stored_now.h"

#include "app/db/table/table.h"
#include "app/util/app_clock.h"

namespace vokra {

DateTime storedNow() { return DateTime::fromMillisecondsSinceEpoch(db::storedSeconds(AppClock::now()) * 1000); }

}  // namespace vokra
