/*
 * Supplies the default upgrade table by forwarding to schemaUpgradeSteps(), without copying it.
 */
#include "app/db/upgrade_steps.h"

#include "app/db/upgrade/schema_upgrades.h"

namespace vokra {

const std::vector<UpgradeStep>& defaultUpgradeSteps() { return schemaUpgradeSteps(); }

}  // namespace vokra
