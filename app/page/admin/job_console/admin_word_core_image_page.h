#pragma once
// "一词多义核心意象批处理": the console of the core-image job over words with several meanings: the
// lamp, the progress, the counters, a test of one word and the most recent results.

#include "app/page/admin/job_console/job_console_page.h"

namespace Gtk {
class Entry;
class EventBox;
class ProgressBar;
class Spinner;
}  // namespace Gtk

namespace vokra {

class AdminWordCoreImagePage : public JobConsolePage {
 public:
  explicit AdminWordCoreImagePage(std::shared_ptr<JobConsoleState> state);

 private:
  void applyConsole() override;
  void applyCounters(const std::string& key, const std::function<void()>& fill);
  Gtk::Widget& emptyView();

  Gtk::EventBox* _lamp = nullptr;
  Gtk::Label* _lampText = nullptr;
  Gtk::Label* _statusMsg = nullptr;
  Gtk::Label* _percent = nullptr;
  Gtk::Label* _current = nullptr;
  Gtk::ProgressBar* _bar = nullptr;
  Gtk::Box* _counters = nullptr;
  std::string _countersDrawn;
  Gtk::Entry* _word = nullptr;
  Gtk::Button* _test = nullptr;
  Gtk::Label* _testLabel = nullptr;
  Gtk::Spinner* _testSpinner = nullptr;
};

}  // namespace vokra
