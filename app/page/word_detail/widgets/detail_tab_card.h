#pragma once
// The word detail card of tabs: a centred bar of tab labels (with their counts) that scrolls sideways
// when it does not fit, over the views of the tabs. Every view is kept while another is shown, so each
// keeps its scroll position; the views change only on a tap of the bar. The views' scrolling is told to
// the page state, which folds the header by it.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/word_detail/word_detail_page_state.h"
#include "app/theme/app_theme.h"

namespace vokra {

// "<label>", or "<label>" and its count 4 px after it in small bold digits; a sparkle before the AI tab.
Gtk::Widget& detailTabItem(const WordDetailTab& tab, const AppThemeConfig& palette);

class DetailTabCard : public Gtk::Box {
 public:
  // Built for one tab set; the page builds a new card when the tab count or the word changes.
  DetailTabCard(std::shared_ptr<WordDetailPageState> state, std::vector<WordDetailTab> tabs,
                const AppThemeConfig& palette);
  ~DetailTabCard() override;

  // The key of the card a state asks for: a new one for another tab count or another word.
  static std::string keyFor(const WordDetailPageState& state);

  // Follows the state: the selection, the labels' counts and the views' texts.
  void update();

 private:
  struct ScrollFeed;
  Gtk::Widget& view(std::size_t index);
  Gtk::Widget& aiView();
  void markSelected(int index);
  void updateOnce();
  // Builds the view's body again when what it shows has changed.
  void updateView(std::size_t index);

  std::shared_ptr<WordDetailPageState> _state;
  std::vector<WordDetailTab> _tabs;
  AppThemeConfig _palette;
  Gtk::Box* _bar = nullptr;
  Gtk::Stack* _views = nullptr;
  std::vector<Gtk::Button*> _buttons;
  std::vector<Gtk::Widget*> _underlines;
  std::vector<Gtk::Box*> _holders;
  std::vector<std::string> _keys;  // what each view was built from
  std::vector<std::unique_ptr<ScrollFeed>> _feeds;
  int _shown = -1;
  bool _updating = false, _again = false;
};

// The bar under the tab card with the 下一词 button: right-aligned with 28 px margins when 560 px or
// more are available, else centred with 16 px margins. A tap shows a spinner in place of the label
// and runs `onTap` once.
class NextWordBar : public Gtk::Container {
 public:
  static constexpr int kWideFrom = 560;
  NextWordBar(const AppThemeConfig& palette, std::function<void()> onTap);
  ~NextWordBar() override;
  Gtk::Button& button() { return *_button; }
  bool isGoingNext() const { return _going; }
  void setGoingNext(bool going);

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override;
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_vfunc(int& minimum, int& natural) const override;
  void get_preferred_height_for_width_vfunc(int width, int& minimum, int& natural) const override;
  void get_preferred_width_for_height_vfunc(int height, int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;
  void forall_vfunc(gboolean includeInternals, GtkCallback callback, gpointer data) override;
  void on_remove(Gtk::Widget* child) override;

 private:
  Gtk::Button* _button = nullptr;
  Gtk::Stack* _face = nullptr;
  Gtk::Spinner* _spinner = nullptr;
  bool _going = false;
};

}  // namespace vokra
