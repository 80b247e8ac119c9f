#pragma once
// Example sentences as rich text: English word by word (the studied word highlighted, every word a
// tap that looks it up) and Chinese with the marked part highlighted or hidden behind a striped box;
// and the word lookup card that a tapped word opens from the bottom.

#include <gtkmm/box.h>
#include <gtkmm/eventbox.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/api/vo/word_vo.h"
#include "app/util/sentence_text.h"
#include "app/widget/dialog_kit.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

// A sentence as one wrapped text: its pieces styled by Pango attributes of a single layout, so that
// it wraps and reads in order at any width; a tap is resolved by the byte index under the pointer.
// The hidden parts of a Chinese sentence are striped boxes laid in the text's flow (each a space
// reserved by a shape attribute, with the box placed over it).
class SentenceText : public Gtk::EventBox {
 public:
  struct Piece {
    std::string text;
    bool highlighted = false;            // bold, in the theme's primary colour
    std::function<void()> onTap;         // tappable (with a hand cursor) when set
    std::optional<sentence::MaskBoxSize> mask;  // hidden behind a striped box of this size
  };
  SentenceText(std::vector<Piece> pieces, Color highlight);
  // Line height as a multiple of the font size.
  void setLineHeight(double factor);

  Gtk::Label& label() { return _label; }
  // The text as laid out; a hidden piece stands as one object-replacement character.
  std::string text() const { return _label.get_text(); }
  // The middle of the first character of the first shown piece with this text, in this widget's
  // coordinates (none before layout, or when no shown piece has it).
  std::optional<std::pair<int, int>> pointOn(const std::string& pieceText);

 protected:
  bool on_button_release_event(GdkEventButton* event) override;
  bool on_motion_notify_event(GdkEventMotion* event) override;

 private:
  struct Range {
    int start, end;  // byte indices in the layout's text
  };
  // The piece whose tappable text holds the point (widget coordinates), if any.
  const Piece* pieceAt(double x, double y) const;
  void applyAttributes();
  bool placeMask(Gtk::Widget* widget, Gdk::Rectangle& allocation);

  std::vector<Piece> _pieces;
  std::vector<Range> _ranges;
  Gtk::Overlay _overlay;
  Gtk::Label _label;
  std::vector<std::pair<Gtk::Widget*, std::size_t>> _masks;  // box, piece
  Color _highlight;
  std::optional<double> _lineHeight;
  bool _handCursor = false;
};

struct EnglishTextOptions {
  std::optional<Color> color;
  double fontSize = 14;
  std::optional<double> lineHeight;
  Gtk::Justification align = Gtk::JUSTIFY_LEFT;
  int fontWeight = 400;
  bool ignoreTapOnStudiedWord = false;
};
// Every word is tappable and looks itself up (and opens the lookup card); words are drawn as text,
// not as underlined links.
SentenceText& makeEnglishSpanText(const std::string& sentence, const std::string& spell, EnglishTextOptions options = {});

struct ChineseTextOptions {
  std::optional<Color> color;
  std::optional<double> fontSize;
  std::string fallbackHighlightWord;
  bool maskHighlightWord = false;
  std::function<void()> onToggleMask;
  Gtk::Justification align = Gtk::JUSTIFY_LEFT;
};
SentenceText& makeChineseSpanText(const std::string& text, ChineseTextOptions options = {});

// Looks the cleaned spelling up and opens the card; "未在词库中找到: <spelling>" when nothing is found.
Task<void> showWordSearchBottomSheetBySpell(std::string spell, engine::Lifetime::Token view = {});
// Opens the card for a found word (nothing without one).
Task<void> showWordSearchBottomSheet(SearchWordResult& result, Gtk::Overlay* host = DialogHost::current());

}  // namespace vokra
