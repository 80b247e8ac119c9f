#pragma once
// The screen of "/import_from_excel": a view over ImportFromExcelState. One body at a time: the
// outcome, the books for a file opened from outside, a progress indicator while the first file is
// read, the preview (file card, recognised columns, counts, the update switch, at most 300 rows, the
// bottom bar), or the start view with its hint card. "完成" closes the page with `true`.

#include <gtkmm.h>

#include <any>
#include <functional>
#include <memory>

#include "app/state/word_list/import_from_excel_state.h"

namespace vokra {

class AppRouter;
class BottomSheet;

struct ImportFromExcelPageOptions {
  ExcelImportDeps deps;  // the app's for every member left empty
  // Leaves the page with the result (`true` from "完成"); default: the router's pop with it.
  std::function<void(std::any result)> close;
};

class ImportFromExcelPage : public Gtk::Box {
 public:
  ImportFromExcelPage(ExcelImportArgs args, ImportFromExcelPageOptions options = {});
  ~ImportFromExcelPage() override;

  ImportFromExcelState& state() { return *_state; }
  // "调整": the column mapping sheet over the rows and the mapping in force.
  void showMappingSheet();

  struct Impl;

 private:
  void update();
  // On the next idle turn: a change may come from a click on a widget that the update replaces.
  void scheduleUpdate();

  std::shared_ptr<ImportFromExcelState> _state;
  std::unique_ptr<Impl> _impl;
};

// Registers the screen of "/import_from_excel" and lets the external-file service open it.
void registerImportFromExcelPage(AppRouter& router);

}  // namespace vokra
