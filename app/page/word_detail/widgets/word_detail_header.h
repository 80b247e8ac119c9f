#pragma once
// The word detail header: the bar (back, title, star, more options), the spelling, the pronunciation
// row with its accent badge, sound-wave icon and playback notice, the meanings, the picture strip and
// the handle that folds and unfolds it. At most 45% of the window's height (less any on-screen
// keyboard); longer content scrolls inside it.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/state/word_detail/word_detail_page_state.h"
#include "app/theme/app_theme.h"
#include "engine/observable.h"

namespace vokra {

class DetailPictureStrip;
class ModernSoundWaveIcon;

struct WordDetailHeaderActions {
  std::function<void()> back;
  std::function<void()> moreOptions;
};

class WordDetailHeader : public Gtk::Box {
 public:
  static constexpr double kMaxShare = 0.45;
  static constexpr int kStripMs = 300;

  WordDetailHeader(std::shared_ptr<WordDetailPageState> state, const AppThemeConfig& palette,
                   WordDetailHeaderActions actions);
  ~WordDetailHeader() override;

  // Follows the state: star, spelling, phonetics, meanings, pictures and the folded form.
  void update();
  // The window's size and the height an on-screen keyboard covers.
  void setWindowSize(int width, int height, int bottomInset);

 private:
  void rebuildPronunciation();
  void styleNotice();
  void updatePictures();

  std::shared_ptr<WordDetailPageState> _state;
  AppThemeConfig _palette;
  WordDetailHeaderActions _actions;
  Gtk::ScrolledWindow* _scroll = nullptr;
  Gtk::Button* _star = nullptr;
  Gtk::Label* _spell = nullptr;
  Gtk::Box* _pronunciation = nullptr;
  Gtk::Label* _notice = nullptr;
  ModernSoundWaveIcon* _wave = nullptr;
  Gtk::Box* _meanings = nullptr;
  Gtk::Revealer* _pictures = nullptr;
  DetailPictureStrip* _strip = nullptr;
  std::optional<std::vector<WordImageVo>> _builtImages;
  std::string _builtMeanings;
  std::string _builtPronunciation;  // spelling and phonetics the row was built for
  std::optional<bool> _builtWrong, _builtExpanded;
  int _windowWidth = 0, _windowHeight = 0, _bottomInset = 0;
  engine::Subscription _accentSub, _statusSub, _waveSub;
};

}  // namespace vokra
