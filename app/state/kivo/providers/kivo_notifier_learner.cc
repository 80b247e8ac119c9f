// What the study screen's dialogs read and keep of the learner, over the session's database and user.

#include "app/db/dao/learning_logs_dao.h"
#include "app/db/db.h"
#include "app/db/tables/users.h"
#include "app/state/kivo/models/study_guide_record.h"
#include "app/state/kivo/providers/kivo_notifier.h"

namespace vokra {

Task<std::vector<LearningLog>> KivoNotifier::readLearningHistory(std::string wordId) {
  auto self = shared_from_this();
  const auto user = currentUser();
  auto db = database();
  if (!user || !db) co_return std::vector<LearningLog>{};
  co_return co_await db->dao<LearningLogsDao>().getHistory(user->id, wordId);
}

Task<void> KivoNotifier::recordStudyGuideSeen() {
  auto self = shared_from_this();
  const auto user = currentUser();
  auto db = database();
  if (!user || user->id.empty() || !db) co_return;
  co_await study_guide::recordSeen(*db, user->id);
}

}  // namespace vokra
