#pragma once
// "发音补齐": the console of the fill-in of missing pronunciation files, with a switch per accent and
// the words that failed.

#include "app/page/admin/job_console/job_console_page.h"

namespace vokra {

class ChipRow;

class AdminPronunciationFixPage : public JobConsolePage {
 public:
  explicit AdminPronunciationFixPage(std::shared_ptr<JobConsoleState> state);

 private:
  void applyConsole() override;

  ChipRow* _chips = nullptr;
  Gtk::Label* _statusLine = nullptr;
  Gtk::Label* _counts = nullptr;
};

}  // namespace vokra
