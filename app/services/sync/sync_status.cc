/*
 * Holds the process-wide sync status and the installed requester as function-local statics,
 * created on first use, and turns a finished sync's result into text for the screens.
 */
#include "app/services/sync/sync_status.h"

namespace vokra {

namespace {
std::shared_ptr<SyncRequester>& installedRequester() {
  static std::shared_ptr<SyncRequester> requester;
  return requester;
}
}  // namespace

SyncStatus& SyncStatus::instance() {
  static SyncStatus status;
  return status;
}

void SyncRequester::install(std::shared_ptr<SyncRequester> requester) { installedRequester() = std::move(requester); }

std::shared_ptr<SyncRequester> SyncRequester::current() { return installedRequester(); }

Task<SyncResult> SyncRequester::requestAndWait(bool immediate) {
  // The local copy keeps the requester alive until the awaited sync ends, even if install()
  // replaces it meanwhile.
  auto requester = installedRequester();
  if (!requester) co_return SyncResult{SyncOutcome::suspended, "同步服务尚未就绪"};
  co_return co_await requester->requestSyncAndWait(immediate);
}

std::string describeSyncFailure(const SyncResult& result) {
  // An error text wins over the outcome's general text.
  if (!result.error.empty()) return result.error;
  switch (result.outcome) {
    case SyncOutcome::noConnection:
      return "网络未连接";
    case SyncOutcome::suspended:
      return "同步暂停中（正在导入词书），请稍后再试";
    case SyncOutcome::failed:
      return "同步失败";
    case SyncOutcome::success:
      break;
  }
  return "";
}

}  // namespace vokra
