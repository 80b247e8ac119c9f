#pragma once
// The local moment that the plan and user tests run at.

#include "app/util/date_time.h"

namespace vokra::test {

inline const DateTime kNow = DateTime::local(2026, 12, 15, 10, 0);

}  // namespace vokra::test
