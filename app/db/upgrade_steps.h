#pragma once
// The table of upgrade steps that bring an older database file to the current schema version.

#include <vector>

#include "app/db/db.h"

namespace vokra {

// In ascending threshold order; a step runs when the stored version is below its threshold.
const std::vector<UpgradeStep>& defaultUpgradeSteps();

}  // namespace vokra
