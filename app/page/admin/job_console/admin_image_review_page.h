#pragma once
// "AI 配图自动审核": the console of the AI review of word pictures; pictures judged unfit are deleted
// on the spot, and the list shows the latest of them. Also the screen of the route
// "/admin_image_review".

#include "app/page/admin/job_console/job_console_page.h"

namespace Gtk {
class Entry;
}

namespace vokra {

class AdminImageReviewPage : public JobConsolePage {
 public:
  explicit AdminImageReviewPage(std::shared_ptr<JobConsoleState> state);

 private:
  void applyConsole() override;
  std::string startInput() const override;

  Gtk::Entry* _dictId = nullptr;
  Gtk::Label* _statusLine = nullptr;
  Gtk::Label* _deleted = nullptr;
  Gtk::Label* _saved = nullptr;
  Gtk::Label* _header = nullptr;
};

}  // namespace vokra
