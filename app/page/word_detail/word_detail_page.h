#pragma once
// The word detail screen at "/word_detail": a spinner while the word is read, the error page when the
// read fails, else the word's frame (the top bar with the star and the more-options button, the word's
// header, the tab bar with the selected tab's view and the next-word bar). A view over
// WordDetailPageState: it changes only the widgets whose data changed.

#include <gtkmm.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/word_detail/word_detail_page_state.h"
#include "app/theme/dark_mode.h"
#include "engine/lifetime.h"

namespace vokra {

class DetailTabCard;
class GeneralDialog;
class NextWordBar;
class WordDetailHeader;

class WordDetailPage : public Gtk::Box {
 public:
  // Enters the state with `args` (none when the route carries no argument).
  WordDetailPage(std::shared_ptr<WordDetailPageState> state, std::optional<WordDetailPageArgs> args,
                 DarkMode& holder = DarkMode::instance());
  ~WordDetailPage() override;

  WordDetailPageState& state() { return *_state; }
  // The open more-options sheet, if any.
  std::shared_ptr<GeneralDialog> moreOptionsSheet() const { return _sheet; }
  // The height an on-screen keyboard covers at the bottom (0 on the desktop without one).
  void setBottomInset(int inset);

 protected:
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  enum class Mode { none, spinner, error, content };
  void update();
  void showMode(Mode mode);
  Gtk::Widget* buildSpinner();
  Gtk::Widget* buildError();
  // The word's frame: header, tab card and next-word bar.
  Gtk::Widget* renderPage();
  void updateContent();
  void updateTabCard();
  void showMoreOptions();
  void tellHeaderSize();

  std::shared_ptr<WordDetailPageState> _state;
  DarkMode& _holder;
  Mode _mode = Mode::none;
  Gtk::Widget* _shown = nullptr;
  Gtk::Label* _errorMessage = nullptr;
  // Content widgets updated in place.
  WordDetailHeader* _header = nullptr;
  Gtk::Box* _tabHolder = nullptr;
  DetailTabCard* _tabCard = nullptr;
  std::string _tabKey;
  NextWordBar* _nextBar = nullptr;
  int _bottomInset = 0;
  int _toldWidth = -1, _toldHeight = -1, _toldInset = -1;
  std::shared_ptr<GeneralDialog> _sheet;  // kept until it has closed
  engine::Subscription _stateSub, _themeSub;
  engine::Lifetime _lifetime;
};

// Puts the builder of "/word_detail" into the screen registry.
void registerWordDetailPage();

}  // namespace vokra
