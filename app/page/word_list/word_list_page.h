#pragma once
// The screen of "/word_list": a view over WordListPageState. The app bar (back, the title with the
// row count on its baseline, the position pill "S" / bookmark / "E", the add, walkman and "更多"
// buttons), the body ("正在整理词单..." until loaded, then the list, or the empty list), the button
// under the list, and the busy veil. Rows are drawn by the mode's row inside the shared card, each
// keyed "word_<id>_<mode>_<position>" (a row that moves up after a removal is built anew, with its new
// number) and following the current row by itself.

#include <gtkmm.h>

#include <any>
#include <functional>
#include <memory>
#include <optional>

#include "app/state/word_list/handwriting_overlay_state.h"
#include "app/state/word_list/word_list_page_state.h"
#include "engine/observable.h"

namespace vokra {

class AppLifecycle;
class HandwritingOverlay;
class IndexedListView;

// What the page is given besides its route argument.
struct WordListPageOptions {
  WordListPageDeps deps;
  // The app bar's back arrow and an allowed system back; default: the router's pop.
  std::function<void()> close;
  // The menu, walkman and add-word buttons.
  std::function<void()> onMenu, onWalkman, onAddWord;
  // The app's lifecycle, followed by the voice drill; none: not followed.
  AppLifecycle* lifecycle = nullptr;
  // What the handwriting overlay uses; left empty, the app's.
  HandwritingOverlayDeps handwriting;
};

class WordListPage : public Gtk::Overlay {
 public:
  using Options = WordListPageOptions;

  // `extra`: the route's extra (a WordListPageArgs), null or any other value to go to the Me tab.
  WordListPage(const std::any* extra, Options options = {});
  ~WordListPage() override;

  WordListPageState& state() { return *_state; }
  IndexedListView& listView() { return *_list; }
  // "word_<id>_<mode>_<position in the list>".
  static std::string rowKey(const WordRow& row, WordListStudyMode mode, int position);
  // Opens the "更多" menu under its button.
  void showMenu();
  // The "更多" button's rectangle in the page, none before it is laid out.
  std::optional<GuideRect> menuButtonRect() const;
  // The handwriting board over the list, none outside the handwriting drill or while it is closed.
  HandwritingOverlay* handwritingOverlay() const;

  struct Impl;

 protected:
  bool on_key_press_event(GdkEventKey* event) override;
  bool on_button_press_event(GdkEventButton* event) override;

 private:
  void update();
  void systemBack();
  // The constructor's steps, in order.
  void installDefaultActions();
  void buildFrame();
  void buildAppBar();
  Gtk::Widget& buildPositionPill();
  void buildSelectionBar();
  void buildBody();
  void buildBatchBar();
  void wireRows();
  void followState();

  std::shared_ptr<WordListPageState> _state;
  std::shared_ptr<IndexedListView> _list;
  std::unique_ptr<Impl> _impl;
};

// Registers the screen of "/word_list"; its pages follow `lifecycle` when given.
void registerWordListPage(AppLifecycle* lifecycle = nullptr);

}  // namespace vokra
