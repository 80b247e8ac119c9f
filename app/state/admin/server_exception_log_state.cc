/*
 * Fetches the exception records and turns each one into the texts of its card and dialog. State
 * changes in loadErrors alone: it sets the loading flag, awaits the request, then replaces the
 * list or raises a toast, and signals listeners at the start and the end. The text functions are
 * static and read only their argument, so they need no load.
 */
#include "app/state/admin/server_exception_log_state.h"

#include <cstdio>

#include "app/api/api.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

bool hasText(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

ServerExceptionLogState::ServerExceptionLogState(Deps deps) : _d(std::move(deps)) {}

Task<void> ServerExceptionLogState::loadErrors() {
  // Holds a reference across the await, so the object outlives a page that drops it while the
  // request runs.
  auto self = shared_from_this();
  _loading = true;
  _changed.emit();
  try {
    auto result = co_await LoadingUtils::withoutApiLoading(_d.getSysErrors());
    if (!_shown) co_return;
    if (result.success) {
      // Success without data empties the list, while a refusal takes the other branch and leaves
      // it alone.
      _errors = result.data ? std::move(*result.data) : std::vector<SysErrorVo>{};
    } else {
      ToastUtil::error("加载失败: " + result.msg.value_or("未知错误"));
    }
  } catch (...) {
    // Also once the page has gone: a failed request is worth telling staff about.
    Global::logger().e("加载异常日志失败", std::current_exception());
    ToastUtil::error("加载异常日志失败: " + engine::describeError(std::current_exception()));
  }
  if (!_shown) co_return;
  _loading = false;
  _changed.emit();
}

std::string ServerExceptionLogState::clientLabel(const SysErrorVo& record) {
  const bool type = hasText(record.clientType), version = hasText(record.clientVersion);
  if (!type && !version) return "服务端自身 / 未上报";
  std::string label = type ? *record.clientType : "";
  // Type "web" with version "1.2" gives "web · 版本 1.2"; the version alone gives "版本 1.2", without
  // the dot.
  if (version) label += (type ? " · " : "") + std::string("版本 ") + *record.clientVersion;
  return label;
}

std::string ServerExceptionLogState::formatDateTime(const std::optional<DateTime>& time) {
  if (!time) return "--";
  const auto local = time->toLocal();
  char rest[32];
  std::snprintf(rest, sizeof rest, "-%02d-%02d %02d:%02d:%02d", local.month(), local.day(), local.hour(),
                local.minute(), local.second());
  return std::to_string(local.year()) + rest;
}

std::string ServerExceptionLogState::userText(const SysErrorVo& record) {
  if (record.nickName) return *record.nickName;
  if (record.userId) return *record.userId;
  return "未登录/游客";
}

std::string ServerExceptionLogState::linkedUserText(const SysErrorVo& record) {
  return record.nickName.value_or("未知") + " (" + record.userId.value_or("未登录") + ")";
}

std::string ServerExceptionLogState::contextPreview(const std::string& details) {
  constexpr int kLines = 3;
  std::string text;
  text.reserve(details.size());
  // Carriage returns go first, so trailing CRLF breaks are also seen as plain newlines by the
  // trimming below.
  for (char c : details)
    if (c != '\r') text += c;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  // Finds the newline that ends the third line. For "a\nb\nc\nd" the hits are 1, 3 and 5; the last
  // round does not step past its hit, so the cut at 5 keeps "a\nb\nc". Running out of newlines
  // earlier means the whole text fits.
  std::size_t end = 0;
  for (int line = 0; line < kLines; ++line) {
    end = text.find('\n', end);
    if (end == std::string::npos) return text;
    if (line + 1 < kLines) ++end;
  }
  return text.substr(0, end) + "…";
}

}  // namespace vokra
