#pragma once
// What every question card is built with: the page's region context, the audio session, the sound
// icons and playback notices that follow the session without a rebuild, and the picture strip.

#include <gtkmm.h>

#include <functional>
#include <string>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/page/kivo/kivo_page_regions.h"
#include "app/state/kivo/models/kivo_state.h"
#include "app/state/kivo/models/question_audio.h"
#include "app/theme/app_theme.h"

namespace vokra {

// The colour of a word or meaning whose latest answer today was wrong.
inline constexpr Color kWrongRed{0xFFE53935};

class ModernSoundWaveIcon;

// The word-picture strip and its preview (the picture widget's functions); the meaning card leaves
// the strip out while they are not given.
struct QuestionPictures {
  std::function<Gtk::Widget&(std::vector<WordImageVo>, std::function<void(const WordImageVo&)>, int perRow)> make;
  std::function<void(Gtk::Widget&, WordImageVo, std::function<void()> afterDelete)> preview;
  explicit operator bool() const { return make && preview; }
};

class QuestionCardContext {
 public:
  QuestionCardContext(KivoPageRegionContext& page, QuestionAudio& audio, QuestionPictures pictures,
                      std::function<void()> rebuildHere);

  KivoNotifier& notifier() { return _page.notifier; }
  KivoPageRegionContext& page() { return _page; }
  QuestionAudio& audio() { return _audio; }
  const QuestionPictures& pictures() const { return _pictures; }
  AppThemeConfig palette() const;

  // A change that needs the page rebuilt: the reason goes to the page, then the change is made.
  void updateUI(const std::string& trigger, const std::function<void()>& change);
  // Rebuilds the question area itself (for changes the session does not see, such as a deleted picture).
  void rebuildHere() { if (_rebuildHere) _rebuildHere(); }

  // The word's sound button with its notice tag ("word"), and the first sentence's sound button.
  Gtk::Widget& wordSoundButton(const WordVo& word, const KivoState& state, double size = 22);
  Gtk::Widget& sentenceSoundButton(const KivoState& state, double size = 20);
  // The first sentence's sound, when it is not playing and has a digest.
  void playFirstSentence();

  // A sound icon that follows playingStates[key].
  ModernSoundWaveIcon& soundIcon(const std::string& key, const KivoState& state, double size);

  // Widgets of the last build are gone: forget them.
  void forget();
  void syncPlaying(const KivoState& state);
  void syncNotices(const AudioPlaybackStatus& status);

  static bool isPlaying(const KivoState& state, const std::string& key);

 private:
  struct Notice {
    Gtk::Label* label;
    std::string spell;
  };
  KivoPageRegionContext& _page;
  QuestionAudio& _audio;
  QuestionPictures _pictures;
  std::function<void()> _rebuildHere;
  std::vector<std::pair<ModernSoundWaveIcon*, std::string>> _icons;
  std::vector<Notice> _notices;
};

// A line of text centred or left, in one colour, size (px) and weight, wrapping.
Gtk::Label& questionText(const std::string& text, Color color, double px, int weight,
                         Gtk::Justification align = Gtk::JUSTIFY_CENTER);

// A label drawn at its size when it fits and scaled down to the width it gets otherwise, never up.
class ShrinkToFitLabel : public Gtk::Label {
 public:
  explicit ShrinkToFitLabel(const std::string& text);
  double scale() const { return _scale; }

 protected:
  void get_preferred_width_vfunc(int& minimum, int& natural) const override;
  void on_size_allocate(Gtk::Allocation& allocation) override;

 private:
  double _scale = 1.0;
};

}  // namespace vokra
