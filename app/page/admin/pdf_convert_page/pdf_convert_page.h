#pragma once
// "PDF 词书转换 (AI 解析)": the create card (file tile, start page, "创建解析任务"), the server's tasks
// with their actions, and the result preview, whose table grows by appended rows as words arrive.

#include <gtkmm/box.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/lifetime.h"
#include "app/state/admin/pdf_convert/pdf_convert_state.h"

namespace Gtk {
class Button;
class Entry;
class Label;
class Spinner;
class Switch;
}  // namespace Gtk

namespace vokra {

class PdfConvertPage : public Gtk::Box {
 public:
  // Opens the state: the task list with the automatic re-attach.
  explicit PdfConvertPage(std::shared_ptr<PdfConvertState> state);
  ~PdfConvertPage() override;

  PdfConvertState& state() { return *_state; }

 private:
  void update();
  Gtk::Widget& buildSectionCard(const char* icon, const std::string& title, Gtk::Widget& body, const std::string& name);
  Gtk::Widget& buildCreateCard();
  Gtk::Widget& buildResultCard();
  void rebuildTasksSection();
  void rebuildFileTile();
  void updateTable();
  void run(Task<void> task);
  Task<void> showPathInputDialog();
  Task<void> showResumeDialog(PdfTaskEntry task);

  std::shared_ptr<PdfConvertState> _state;
  engine::Lifetime _lifetime;
  Gtk::Box* _fileTile = nullptr;
  Gtk::Entry* _startPage = nullptr;
  Gtk::Button* _create = nullptr;
  Gtk::Label* _createLabel = nullptr;
  Gtk::Spinner* _createSpinner = nullptr;
  Gtk::Button* _cancel = nullptr;
  Gtk::Widget* _tasksCard = nullptr;
  Gtk::Box* _tasksBody = nullptr;
  Gtk::Spinner* _syncSpinner = nullptr;
  Gtk::Label* _header = nullptr;
  Gtk::Switch* _includeMeaning = nullptr;
  Gtk::Button* _copy = nullptr;
  Gtk::Box* _failedRow = nullptr;
  Gtk::Box* _failedChips = nullptr;
  Gtk::Box* _rows = nullptr;
  Gtk::Label* _empty = nullptr;
  std::optional<std::string> _shownFileName;
  bool _fileTileBuilt = false;
  std::vector<PdfTaskEntry> _shownTasks;
  bool _tasksBuilt = false;
  std::vector<std::pair<std::int64_t, std::string>> _shownFailed;
  std::uint64_t _tableGeneration = 0;
  std::size_t _rowsShown = 0;
  engine::Subscription _sub;
};

// The console's card "PDF 词书转换".
void registerPdfConvertScreen();

}  // namespace vokra
