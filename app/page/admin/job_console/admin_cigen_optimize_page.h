#pragma once
// "AI 词根解析清洗优化": the console of the AI clean-up of word-root explanations, with the entries the
// job optimised, the newest first.

#include "app/page/admin/job_console/job_console_page.h"
#include "app/state/admin/job_console/job_console_status.h"

namespace vokra {

class AdminCigenOptimizePage : public JobConsolePage {
 public:
  explicit AdminCigenOptimizePage(std::shared_ptr<JobConsoleState> state);

 private:
  void applyConsole() override;
  Gtk::Widget& entryCard(const job_console::CigenLogEntry& entry, int index);

  Gtk::Label* _statusLine = nullptr;
  Gtk::Label* _count = nullptr;
};

}  // namespace vokra
