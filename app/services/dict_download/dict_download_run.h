#pragma once
// What the download dialog shows, without the toolkit: the books fetched strictly one after another,
// each one's status and progress, the title's counter and the texts. The dialog draws it and redraws
// on `listen`.

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

enum class DownloadStatus { pending, downloading, success, failure };

// "下载失败", "导入完成", "下载中... 19%", "解析中... 21.4%", "导入中... 57%".
std::string dictDownloadProgressText(DownloadStatus status, double fraction);

class DictDownloadRun : public std::enable_shared_from_this<DictDownloadRun> {
 public:
  struct Collaborators {
    std::function<Task<bool>(DictVo dict, std::function<void(double)> onProgress)> downloadADict;
    std::function<Task<std::optional<std::string>>(std::string id)> localName;  // the local row's name
  };
  static Collaborators appCollaborators();
  static std::shared_ptr<DictDownloadRun> create(std::vector<DictVo> dicts, Collaborators c = appCollaborators());

  // The plan and the Me page each look for missing books and keep their own pause between offers, so
  // closing the dialog of one (which tells the other that books were fetched) made the other offer the
  // same failed book at once. A book that failed in a dialog the learner closed less than this long ago
  // is not offered again.
  static constexpr std::chrono::seconds kFailedPause{30};
  // The books the run ended with a failure are remembered as of `closedAt`.
  void rememberFailures(DateTime closedAt) const;
  // `dicts` less those that failed in a dialog closed less than kFailedPause before `now`.
  static std::vector<DictVo> withoutRecentFailures(std::vector<DictVo> dicts, DateTime now);
  static void forgetFailuresForTesting();

  // Reads the local names, then fetches every book; completes when the last one has ended.
  Task<void> start();
  // The dialog went away: nothing changes any more and no further book starts.
  void detach() { _detached = true; }

  const std::vector<DictVo>& dicts() const { return _dicts; }
  DownloadStatus status(const std::string& id) const;
  double progress(const std::string& id) const;
  // The local row's name, else the given name, else "通用词典" for the common dictionary, else the id;
  // without a trailing ".dict".
  std::string displayName(const DictVo& dict) const;
  static constexpr const char* kCommonDictName = "通用词典";
  bool downloading() const { return _downloading; }
  int ended() const;
  bool allEnded() const { return ended() == static_cast<int>(_dicts.size()); }
  std::string title() const;
  double overallProgress() const;
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  DictDownloadRun(std::vector<DictVo> dicts, Collaborators c) : _dicts(std::move(dicts)), _c(std::move(c)) {}
  void changed() {
    if (!_detached) _changed.emit();
  }

  std::vector<DictVo> _dicts;
  Collaborators _c;
  bool _downloading = false;
  bool _detached = false;
  std::map<std::string, double> _progress;
  std::map<std::string, DownloadStatus> _statuses;
  std::map<std::string, std::string> _names;
  engine::Signal<> _changed;
};

}  // namespace vokra
