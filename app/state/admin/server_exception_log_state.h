#pragma once
// The server's exception log ("服务端异常日志"): the latest records the app server keeps of its own
// exceptions and of the failures clients report, read only, in the order the server sends them
// (newest first). A load replaces the whole list; a refusal or a failure keeps what was shown.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/endpoints/operations_endpoints.h"
#include "app/api/result.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class ServerExceptionLogState : public std::enable_shared_from_this<ServerExceptionLogState> {
 public:
  struct Deps {
    std::function<Task<Result<std::vector<SysErrorVo>>>()> getSysErrors;
  };

  explicit ServerExceptionLogState(Deps deps);

  // Set from creation until the first load ends, and again while any load runs.
  bool loading() const { return _loading; }
  const std::vector<SysErrorVo>& errors() const { return _errors; }

  // Runs at first display and by the refresh action (which is disabled while one runs).
  Task<void> loadErrors();

  // "服务端自身 / 未上报" when the record names no client, else its type and "版本 <v>", as present.
  static std::string clientLabel(const SysErrorVo& record);
  // "--" without a time, else local "yyyy-MM-dd HH:mm:ss" with the year as a plain number.
  static std::string formatDateTime(const std::optional<DateTime>& time);
  // The card's user: the nickname, else the user id, else "未登录/游客".
  static std::string userText(const SysErrorVo& record);
  // The dialog's "关联用户": "<nick or 未知> (<userId or 未登录>)".
  static std::string linkedUserText(const SysErrorVo& record);
  // The card's context: its first three lines, the third ending in "…" when more follow (line breaks
  // at the very end hide nothing and are dropped).
  static std::string contextPreview(const std::string& details);

  void pageGone() { _shown = false; }
  // After each change of the loading flag or the list.
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  Deps _d;
  bool _loading = true;
  bool _shown = true;
  std::vector<SysErrorVo> _errors;
  engine::Signal<> _changed;
};

}  // namespace vokra
