#pragma once
// Example sentences as rich text: English word by word (the studied word highlighted, every other
// word a link that looks it up) and Chinese with the marked part highlighted or hidden behind a
// striped box; and the word lookup card that a tapped word opens from the bottom.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <optional>
#include <string>

#include "app/api/vo/word_vo.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

struct EnglishTextOptions {
  std::optional<Color> color;
  double fontSize = 14;
  std::optional<double> lineHeight;
  Gtk::Justification align = Gtk::JUSTIFY_LEFT;
  int fontWeight = 400;
  bool ignoreTapOnStudiedWord = false;
};
// A label whose words are links; a tap on a word looks it up (and opens the lookup card).
Gtk::Label& makeEnglishSpanText(const std::string& sentence, const std::string& spell, EnglishTextOptions options = {});

struct ChineseTextOptions {
  std::optional<Color> color;
  std::optional<double> fontSize;
  std::string fallbackHighlightWord;
  bool maskHighlightWord = false;
  std::function<void()> onToggleMask;
};
Gtk::Box& makeChineseSpanText(const std::string& text, ChineseTextOptions options = {});

// Looks the cleaned spelling up and opens the card; "未在词库中找到: <spelling>" when nothing is found.
Task<void> showWordSearchBottomSheetBySpell(std::string spell, engine::Lifetime::Token view = {});
// Opens the card for a found word (nothing without one).
Task<void> showWordSearchBottomSheet(SearchWordResult& result, Gtk::Overlay* host = DialogHost::current());

}  // namespace vokra
