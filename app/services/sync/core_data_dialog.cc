/*
 * Turns a core-data failure into the texts of its dialog and holds the one presenter that can show
 * them; the hint depends on whether the exception is a CoreDataMissingException or another kind.
 */
#include "app/services/sync/core_data_dialog.h"

#include "app/services/sync/sync_exceptions.h"

namespace vokra {

namespace {
std::shared_ptr<CoreDataDialogPresenter>& installedCoreDataPresenter() {
  static std::shared_ptr<CoreDataDialogPresenter> presenter;
  return presenter;
}
}  // namespace

CoreDataDialogContent coreDataDialogContentOf(const SyncCoreException& error) {
  const bool missing = dynamic_cast<const CoreDataMissingException*>(&error) != nullptr;
  return CoreDataDialogContent{
      .title = "核心数据异常",
      .message = error.what(),
      .hint = missing ? "这种情况通常意味着本地核心词书丢失，可能会导致同步失败。请尝试使用\"我的\" -> \"健康检查\"并执行自动修复。"
                      : "同步过程中检测到严重的数据一致性或安全问题。如果此问题持续出现，请尝试清空本地数据重新登录。"};
}

// Replaces the presenter held until now; null removes it, and current() then returns null.
void CoreDataDialogPresenter::install(std::shared_ptr<CoreDataDialogPresenter> presenter) {
  installedCoreDataPresenter() = std::move(presenter);
}

std::shared_ptr<CoreDataDialogPresenter> CoreDataDialogPresenter::current() { return installedCoreDataPresenter(); }

}  // namespace vokra
