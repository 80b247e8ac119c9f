#pragma once
// "/import_from_scan": the scan entry, the manual input, the recognizing view and the candidate chips
// over ImportFromScanState. Every way out (back arrow, Escape, the pointer's back button, the
// automatic close after a complete import) pops the page with whether words went in.

#include <gtkmm.h>

#include <any>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/state/word_list/import_from_scan_state.h"

namespace vokra {

struct ImportFromScanPageOptions {
  ImportFromScanDeps deps = ImportFromScanDeps::app();
  // Default: the app router's pop with the result.
  std::function<void(std::any result)> close;
};

class ImportFromScanPage : public Gtk::Box {
 public:
  ImportFromScanPage(std::shared_ptr<WordModifier> modifier, ImportFromScanPageOptions options = {});
  ~ImportFromScanPage() override;

  ImportFromScanState& state() { return *_state; }

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  void buildEntry();
  void buildManual();
  void buildResult();
  void buildRecognizing();
  void update();
  void updateChips();
  void start(Task<void> task);

  std::shared_ptr<ImportFromScanState> _state;
  engine::Subscription _sub;
  Gtk::Stack _stack;
  Gtk::Box _entry{Gtk::ORIENTATION_VERTICAL, 14}, _manual{Gtk::ORIENTATION_VERTICAL, 10},
      _result{Gtk::ORIENTATION_VERTICAL, 10}, _recognizing{Gtk::ORIENTATION_VERTICAL, 12};
  Gtk::TextView* _text = nullptr;
  bool _syncingText = false;
  Gtk::Label *_importable = nullptr, *_invalid = nullptr, *_progressText = nullptr;
  Gtk::Box* _invalidStat = nullptr;
  Gtk::Button *_toggleAll = nullptr, *_import = nullptr, *_continue = nullptr, *_clear = nullptr;
  Gtk::Label* _importLabel = nullptr;
  Gtk::Spinner* _importSpinner = nullptr;
  Gtk::ProgressBar* _progress = nullptr;
  Gtk::FlowBox* _chips = nullptr;
  std::vector<std::string> _chipWords;
  std::map<std::string, Gtk::EventBox*> _chipByWord;
  ImportFromScanState::View _shownView = ImportFromScanState::View::entry;
};

void registerImportFromScanPage();

}  // namespace vokra
