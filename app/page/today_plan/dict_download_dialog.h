#pragma once
// The modal dialog that fetches a list of word books one after another and shows each one's state
// and progress; closed only with "完成" (or Escape, which presses it) once every book has ended.

#include <functional>
#include <vector>

#include "app/api/vo/learning_vo.h"
#include "app/services/dict_download/dict_download_run.h"
#include "engine/async/task.h"

namespace vokra {

class DictDownloadDialog {
 public:
  // Returns at once while a download dialog is on screen, and when every book given failed in a
  // dialog closed moments ago. Otherwise opens one over the dialog host for the books given less those,
  // and completes when it has gone; `onComplete` runs after "完成" closed it.
  static Task<void> show(std::vector<DictVo> dicts, std::function<void()> onComplete,
                         DictDownloadRun::Collaborators c = DictDownloadRun::appCollaborators());
  static bool isDialogShowing() { return _isDialogShowing; }
  // Installs the dialog as the chooser's and today's plan's download dialog.
  static void installAsLauncher();

 private:
  static inline bool _isDialogShowing = false;
};

}  // namespace vokra
