/*
 * Holds two editor texts of URLs, loads and saves them through the app server, and submits them as
 * cache refresh requests. planCdnRefresh trims and checks the texts without side effects and
 * returns either a message or the requests, which refreshCache sends one after the other. saveUrls
 * skips that check. The coroutines hold the object by shared_ptr and consult _shown after a wait,
 * since pageGone may have been called meanwhile.
 */
#include "app/state/admin/cdn_management_state.h"

#include <algorithm>

#include "app/api/api.h"
#include "app/api/endpoints/operations_endpoints.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/util/text.h"

namespace vokra {

namespace {

constexpr const char* kFileType = "File";
constexpr const char* kDirectoryType = "Directory";

// The first non-blank line, trimmed, that does not start with a scheme (letter case counts).
std::optional<std::string> firstBadLine(const std::string& text) {
  size_t start = 0;
  // On the last line find gives npos, which min turns into size(); start then becomes size() + 1
  // and the loop ends. For "a\nb" the starts are 0, 2 and 4.
  while (start <= text.size()) {
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string line = text::trim(std::string_view(text).substr(start, end - start));
    if (!line.empty() && !line.starts_with("http://") && !line.starts_with("https://")) return line;
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace

CdnRefreshPlan planCdnRefresh(std::string_view fileText, std::string_view dirText) {
  CdnRefreshPlan plan;
  const std::string files = text::trim(fileText);
  const std::string dirs = text::trim(dirText);
  if (files.empty() && dirs.empty()) {
    plan.info = "请先配置需要刷新的URL";
    return plan;
  }
  // Files are checked before directories and the first bad line ends the check, so one press
  // reports one line. An empty text passes.
  if (auto bad = firstBadLine(files)) {
    plan.error = "文件URL必须以http://或https://开头: " + *bad;
    return plan;
  }
  // A directory's trailing "/" is what the hint asks for; it is not checked.
  if (auto bad = firstBadLine(dirs)) {
    plan.error = "目录URL必须以http://或https://开头: " + *bad;
    return plan;
  }
  // All lines of one kind travel in a single request, and an empty side sends none.
  if (!files.empty()) plan.requests.push_back({files, kFileType});
  if (!dirs.empty()) plan.requests.push_back({dirs, kDirectoryType});
  return plan;
}

CdnManagementState::CdnManagementState(Deps deps) : _d(std::move(deps)) {}

Task<void> CdnManagementState::loadSavedUrls() {
  auto self = shared_from_this();
  std::optional<CdnUrlConfig> config;
  try {
    const auto result = co_await LoadingUtils::withoutApiLoading(_d.getCdnRefreshUrls());
    if (result.success && result.data) config = CdnUrlConfig::fromJson(result.data->json);
  } catch (...) {
    Global::logger().e("加载CDN刷新URL配置失败", std::current_exception());
  }
  if (!_shown) co_return;
  if (config) {
    _fileText = config->fileUrls.value_or("");
    _dirText = config->dirUrls.value_or("");
  }
  // Also reached after a failed load, since the catch falls through. The signal comes last, so
  // listeners read the final texts and flag.
  _loading = false;
  _changed.emit();
}

Task<void> CdnManagementState::saveUrls() {
  auto self = shared_from_this();
  const std::string files = text::trim(_fileText);
  const std::string dirs = text::trim(_dirText);
  // An unsuccessful answer and an exception both set this and share the toast at the end. Success
  // and a closed page return earlier, so it holds a value when it is dereferenced there.
  std::optional<std::string> failure;
  try {
    const auto result = co_await LoadingUtils::withoutApiLoading(_d.saveCdnRefreshUrls(files, dirs));
    if (!_shown) co_return;
    if (result.success) {
      ToastUtil::success("配置保存成功");
      co_return;
    }
    failure = result.msg.value_or("未知错误");
  } catch (...) {
    Global::logger().e("保存CDN刷新URL配置失败", std::current_exception());
    failure = engine::describeError(std::current_exception());
  }
  if (_shown) ToastUtil::error("保存失败: " + *failure);
}

Task<void> CdnManagementState::refreshCache() {
  auto self = shared_from_this();
  // The plan owns copies of the texts, so edits made during the waits do not change what is sent.
  const auto plan = planCdnRefresh(_fileText, _dirText);
  if (plan.info) {
    ToastUtil::info(*plan.info);
    co_return;
  }
  if (plan.error) {
    ToastUtil::error(*plan.error);
    co_return;
  }
  // Once started, a submission goes on when the page closes; only its toasts are dropped then.
  for (const auto& request : plan.requests) {
    const bool files = request.objectType == kFileType;
    Global::logger().i(std::string(files ? "准备刷新文件缓存，URL内容：\n" : "准备刷新目录缓存，URL内容：\n") + request.urls);
    const std::string prefix = files ? "文件缓存刷新失败: " : "目录缓存刷新失败: ";
    std::optional<std::string> failure;
    try {
      const auto result = co_await LoadingUtils::withoutApiLoading(_d.refreshCdnCache(request.urls, request.objectType));
      if (!result.success) failure = result.msg.value_or("未知错误");
    } catch (...) {
      Global::logger().e(prefix + engine::describeError(std::current_exception()), std::current_exception());
      failure = engine::describeError(std::current_exception());
    }
    // Returning here also keeps the final success toast from following a partial submission.
    if (failure) {
      if (_shown) ToastUtil::error(prefix + *failure);
      co_return;
    }
  }
  if (_shown) ToastUtil::success("缓存刷新任务已全部提交");
}

}  // namespace vokra
