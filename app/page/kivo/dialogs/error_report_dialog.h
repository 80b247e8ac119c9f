#pragma once
// The study screen's error report dialog: the learner describes a fault in the content of the word on
// screen and may add screenshots; "提交" uploads them one by one and sends the report.

#include <functional>
#include <memory>
#include <vector>

#include "app/state/kivo/models/error_report_form.h"
#include "engine/async/task.h"

namespace Gtk {
class Overlay;
class Widget;
}  // namespace Gtk

namespace vokra {

class KivoNotifier;

struct ErrorReportDialogHooks {
  Gtk::Overlay* host = nullptr;  // none: DialogHost::current()
  // The form's collaborators; absent: the app's REST client and UserBo.
  std::optional<ErrorReportForm::Collaborators> collaborators;
  // Absent: pickErrorReportImages.
  std::function<Task<std::vector<ErrorReportImage>>(Gtk::Widget& anchor)> pickImages;
};

// Opens the dialog for the word on screen; completes when it is closed (true after a report was sent).
Task<bool> showErrorReportDlg(KivoNotifier& notifier, ErrorReportDialogHooks hooks = {});

// The screenshot picker: the sheet "拍照" / "从相册选择"; the camera fails (this desktop has none),
// the gallery is the file selector for images with several files, read unscaled. None when the sheet
// or the selector is closed without a choice.
Task<std::vector<ErrorReportImage>> pickErrorReportImages(Gtk::Widget& anchor);

}  // namespace vokra
