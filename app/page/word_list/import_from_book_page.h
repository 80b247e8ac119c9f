#pragma once
// "/import_from_book": the book selector with its search sheet, the download progress, the chosen
// book's words with their check boxes, and the bottom bar, over ImportFromBookState.

#include <gtkmm.h>

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/word_list/import_from_book_state.h"
#include "app/widget/list/indexed_list_view.h"

#include "engine/lifetime.h"

namespace vokra {

struct ImportFromBookPageOptions {
  ImportFromBookDeps deps = ImportFromBookDeps::app();
  // Default: the app router's pop with the result (none for "取消" and back).
  std::function<void(std::any result)> close;
};

class ImportFromBookPage : public Gtk::Overlay {
 public:
  ImportFromBookPage(std::shared_ptr<WordModifier> modifier, ImportFromBookPageOptions options = {});
  ~ImportFromBookPage() override;

  ImportFromBookState& state() { return *_state; }
  // Opens the picker sheet "选择词书" over the page.
  void showPicker();

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  void update();
  void updateSelector();
  void updateBody();
  void start(Task<void> task);
  void closePicker();
  Gtk::Widget* buildRow(int index);
  // Completes once the page's window has drawn a frame (after a moment when it draws none).
  Task<void> frameDrawn();
  void openBusy();
  void closeBusy();

  std::shared_ptr<ImportFromBookState> _state;
  engine::Subscription _sub;
  Gtk::Box _page{Gtk::ORIENTATION_VERTICAL};
  Gtk::Button* _toggleAll = nullptr;
  Gtk::Label* _toggleAllText = nullptr;
  Gtk::ProgressBar* _dictsBar = nullptr;
  Gtk::EventBox* _selector = nullptr;
  Gtk::Box* _selectorContent = nullptr;
  Gtk::Box* _download = nullptr;
  Gtk::ProgressBar* _downloadBar = nullptr;
  Gtk::Label* _downloadText = nullptr;
  Gtk::Stack _body;
  Gtk::Label* _loadingText = nullptr;
  // Only the rows near the view exist.
  IndexedListView* _rows = nullptr;
  Gtk::Box* _bottom = nullptr;
  Gtk::Button* _import = nullptr;
  Gtk::Label* _busyText = nullptr;  // the count under the busy spinner while it shows
  sigc::connection _pulse;
  // Gone with the page: deferred work checks it first.
  engine::Lifetime _lifetime;
  std::uint64_t _shownWords = 0;  // the words version the rows were built for
  std::string _shownSelector;
  Gtk::EventBox* _sheet = nullptr;      // the dimmed barrier under the sheet
  Gtk::EventBox* _sheetCard = nullptr;  // the sheet
  bool _updating = false;
};

void registerImportFromBookPage();

}  // namespace vokra
