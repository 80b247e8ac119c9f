/*
 * Records per user that the study guide was seen, in both the preferences and the local database;
 * a failed write is logged and not passed on to the caller.
 */
#include "app/state/kivo/models/study_guide_record.h"

#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/services/prefs.h"
#include "app/util/logger.h"

namespace vokra::study_guide {

std::string seenKey(const std::string& userId) { return "kivoStudyGuideShown_" + userId; }

Task<void> recordSeen(MyDatabase& database, std::string userId) {
  const std::string key = seenKey(userId);
  // Not awaited, so the database write below does not depend on its outcome.
  engine::startTask(Prefs::write(key, true), [](std::exception_ptr e) {
    if (e) appLogger().w("新手引导标记保存失败: " + engine::describeError(e));
  });
  std::exception_ptr failure;
  try {
    co_await database.localParamsDao().setValue(key, "true");
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) appLogger().w("新手引导标记保存失败: " + engine::describeError(failure));
}

}  // namespace vokra::study_guide
