#include "app/db/upgrade_steps.h"

namespace vokra {

const std::vector<UpgradeStep>& defaultUpgradeSteps() {
  static const std::vector<UpgradeStep> steps = {
      {50, "_migrateFromV48ToV49UserStudyStepsThreeGroup",
       [](Migrator& m, MyDatabase&) -> Task<void> {
         MyDatabase::_migrateFromV48ToV49UserStudyStepsThreeGroup(m);
         co_return;
       }},
      {60, "_fixIllegalLearningWordDifficulty",
       [](Migrator& m, MyDatabase&) -> Task<void> {
         MyDatabase::_fixIllegalLearningWordDifficulty(m);
         co_return;
       }},
  };
  return steps;
}

}  // namespace vokra
