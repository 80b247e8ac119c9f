#pragma once
// CDN management ("CDN缓存管理"): two lists of content-server addresses kept on the app server, single
// files and directories, one per line, which staff edit, save and submit for a cache refresh. The
// refresh itself is the server's; this holds the two texts, checks them and makes the calls, each
// without the loading overlay. Toasts of answers that arrive after the page went are dropped.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/api/result.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// One refresh request of a submission.
struct CdnRefreshRequest {
  std::string urls;        // the editor's text, trimmed at its ends only
  std::string objectType;  // "File" or "Directory"
  bool operator==(const CdnRefreshRequest&) const = default;
};

// What a press of "提交刷新" does with the two texts: a message that stops it, or the requests in
// order (files first).
struct CdnRefreshPlan {
  std::optional<std::string> info;   // nothing to refresh
  std::optional<std::string> error;  // the first line that is not an address
  std::vector<CdnRefreshRequest> requests;
};
CdnRefreshPlan planCdnRefresh(std::string_view fileText, std::string_view dirText);

class CdnManagementState : public std::enable_shared_from_this<CdnManagementState> {
 public:
  struct Deps {
    std::function<Task<Result<JsonMap>>()> getCdnRefreshUrls;
    std::function<Task<Result<std::string>>(const std::string& fileUrls, const std::string& dirUrls)> saveCdnRefreshUrls;
    std::function<Task<Result<std::string>>(const std::string& urls, const std::string& objectType)> refreshCdnCache;
  };

  explicit CdnManagementState(Deps deps);

  bool loading() const { return _loading; }
  const std::string& fileText() const { return _fileText; }
  const std::string& dirText() const { return _dirText; }
  // The editors' texts as typed.
  void setFileText(std::string text) { _fileText = std::move(text); }
  void setDirText(std::string text) { _dirText = std::move(text); }

  // The stored lists into the texts; any failure leaves them empty and says nothing. The loading flag
  // clears either way.
  Task<void> loadSavedUrls();
  // Both texts, trimmed at their ends and not checked.
  Task<void> saveUrls();
  // Checks both texts, then submits the files and then the directories; a failure stops the rest.
  Task<void> refreshCache();

  void pageGone() { _shown = false; }
  // After the load has finished (the view then fills its editors).
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  Deps _d;
  bool _loading = true;
  bool _shown = true;
  std::string _fileText, _dirText;
  engine::Signal<> _changed;
};

}  // namespace vokra
