/*
 * Makes the sound buttons and text labels the question cards are put together from, and keeps
 * those that depend on playback current between builds. soundIcon and wordSoundButton note raw
 * pointers to the widgets they make; syncPlaying and syncNotices walk these lists, and forget has
 * to empty them before the widgets are deleted. Click handlers read the notifier's state at the
 * time of the click, not the state the button was built from.
 */
#include "app/page/kivo/widgets/question_area_kit.h"

#include <algorithm>
#include <cmath>

#include "app/page/kivo/widgets/answer_area_widgets.h"
#include "app/state/kivo/models/question_cards.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/painters.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

const Color kNoticeRed(0xFFE53935);
const Color kNoticeAmber(0xFFFFA000);

// Used both for a new label and for each later status, so it has to handle a notice appearing,
// changing and going away.
void styleNotice(Gtk::Label& label, const std::optional<question::PlaybackNotice>& notice) {
  if (!notice) {
    label.set_text("");
    label.hide();
    return;
  }
  // One colour serves both the text and, at 12 % opacity, the background of the tag.
  const Color c = notice->failed ? kNoticeRed : kNoticeAmber;
  label.set_text(notice->text);
  setWidgetCss(label, "color: " + cssColor(c) + "; background-color: " + cssColor(c.withOpacity(0.12)) +
                          "; " + fontSizeCss(10) + " font-weight: 700; padding: 1px 5px; border-radius: 4px;");
  label.show();
}

Gtk::Button& iconButton(const std::string& name, Gtk::Widget& icon) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_valign(Gtk::ALIGN_CENTER);
  b->set_focus_on_click(false);
  setWidgetCss(*b, "padding: 2px; min-height: 0; min-width: 0;");
  b->add(icon);
  return *b;
}

}  // namespace

QuestionCardContext::QuestionCardContext(KivoPageRegionContext& page, QuestionAudio& audio, QuestionPictures pictures,
                                         std::function<void()> rebuildHere)
    : _page(page), _audio(audio), _pictures(std::move(pictures)), _rebuildHere(std::move(rebuildHere)) {}

AppThemeConfig QuestionCardContext::palette() const { return currentPalette(); }

// Either callback may be empty; it is then skipped and the other still runs.
void QuestionCardContext::updateUI(const std::string& trigger, const std::function<void()>& change) {
  if (_page.rebuildAfterFrame) _page.rebuildAfterFrame(trigger);
  if (change) change();
}

// A key that is not in the map counts as not playing.
bool QuestionCardContext::isPlaying(const KivoState& state, const std::string& key) {
  const auto it = state.playingStates.find(key);
  return it != state.playingStates.end() && it->second;
}

// The icon starts in the current playing state and is then updated through _icons. The list does
// not own it: the container the caller puts it in does.
ModernSoundWaveIcon& QuestionCardContext::soundIcon(const std::string& key, const KivoState& state, double size) {
  const auto p = palette();
  auto* icon = Gtk::make_managed<ModernSoundWaveIcon>(size, isPlaying(state, key), p.textSecondary, p.primary);
  _icons.emplace_back(icon, key);
  return *icon;
}

Gtk::Widget& QuestionCardContext::wordSoundButton(const WordVo& word, const KivoState& state, double size) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  row->set_name("kivo_word_sound_row");
  row->set_valign(Gtk::ALIGN_CENTER);
  auto& button = iconButton("kivo_word_sound_btn", soundIcon("word", state, size));
  button.set_tooltip_text("单词发音");
  // The handler keeps its own copy of the word, since the reference passed in need not live as
  // long as the button. The playback function copies it again and so does not depend on the
  // handler.
  button.signal_clicked().connect([this, word] {
    auto& n = notifier();
    if (isPlaying(n.state(), "word")) return;  // a tap while it plays starts nothing
    engine::detach(n.playWithAnimation([this, word] { return _audio.playWordSound(word); }, "word"));
  });
  row->pack_start(button, Gtk::PACK_SHRINK);
  auto* notice = Gtk::make_managed<Gtk::Label>();
  notice->set_name("kivo_playback_notice");
  notice->set_valign(Gtk::ALIGN_CENTER);
  // The question area calls show_all on the finished column, which would otherwise bring up a
  // notice that styleNotice has just hidden.
  notice->set_no_show_all(true);
  styleNotice(*notice, question::playbackNotice(_audio.playbackStatus().get(), word.spell));
  row->pack_start(*notice, Gtk::PACK_SHRINK);
  _notices.push_back({notice, word.spell});
  return *row;
}

void QuestionCardContext::playFirstSentence() {
  auto& n = notifier();
  const KivoState& s = n.state();
  if (isPlaying(s, "sentence") || !s.englishDigestOfFirstSentence) return;
  // The digest is copied, so a state change while the sound plays cannot alter which sentence was
  // asked for.
  engine::detach(n.playWithAnimation(
      [this, digest = *s.englishDigestOfFirstSentence] { return _audio.playSentenceSound(digest); }, "sentence"));
}

Gtk::Widget& QuestionCardContext::sentenceSoundButton(const KivoState& state, double size) {
  auto& button = iconButton("kivo_sentence_sound_btn", soundIcon("sentence", state, size));
  button.set_tooltip_text("例句发音");
  button.signal_clicked().connect([this] { playFirstSentence(); });
  return button;
}

void QuestionCardContext::forget() {
  _icons.clear();
  _notices.clear();
}

void QuestionCardContext::syncPlaying(const KivoState& state) {
  for (auto& [icon, key] : _icons) icon->setPlaying(isPlaying(state, key));
}

void QuestionCardContext::syncNotices(const AudioPlaybackStatus& status) {
  for (auto& n : _notices) styleNotice(*n.label, question::playbackNotice(status, n.spell));
}

Gtk::Label& questionText(const std::string& text, Color color, double px, int weight, Gtk::Justification align) {
  auto& l = answerLabel(text, color, px, weight);
  l.set_line_wrap(true);
  l.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  l.set_justify(align);
  // Justification only lines up the wrapped lines with one another; xalign places the whole block
  // within the label's width, so both have to agree.
  l.set_xalign(align == Gtk::JUSTIFY_CENTER ? 0.5f : align == Gtk::JUSTIFY_RIGHT ? 1.0f : 0.0f);
  return l;
}

ShrinkToFitLabel::ShrinkToFitLabel(const std::string& text) : Gtk::Label(text) {
  set_line_wrap(false);
}

// Measuring a fresh layout leaves out the scale attribute set in on_size_allocate. If the scaled
// width were reported, a label once shrunk would not ask for its full width again.
void ShrinkToFitLabel::get_preferred_width_vfunc(int& minimum, int& natural) const {
  // The natural width is the text at its own size, whatever the current scale.
  auto layout = const_cast<ShrinkToFitLabel*>(this)->create_pango_layout(get_text());
  int w = 0, h = 0;
  layout->get_pixel_size(w, h);
  natural = w;
  // The small minimum is what allows a parent to give less than the text needs: a 300 px text
  // reports 24 and 300, a 10 px text reports 10 for both.
  minimum = std::min(w, 24);
}

// Text 200 px wide in 150 px gets the scale 0.75; in 300 px the ratio 1.5 is capped at 1. Empty
// text or a width of 1 px keeps the scale already set.
void ShrinkToFitLabel::on_size_allocate(Gtk::Allocation& allocation) {
  auto layout = create_pango_layout(get_text());
  int w = 0, h = 0;
  layout->get_pixel_size(w, h);
  // The placeholder allocation of a widget not yet laid out says nothing about the room it will get.
  const double scale =
      w > 0 && allocation.get_width() > 1 ? std::min(1.0, static_cast<double>(allocation.get_width()) / w) : _scale;
  // Setting attributes queues another resize, so differences of up to 0.005 are ignored to keep
  // the layout from going round again for nothing.
  if (std::abs(scale - _scale) > 0.005) {
    _scale = scale;
    Pango::AttrList attrs;
    // At full size the list stays empty, and setting it removes an earlier shrink.
    if (scale < 1.0) {
      auto attr = Pango::Attribute::create_attr_scale(scale);
      attrs.insert(attr);
    }
    set_attributes(attrs);
  }
  Gtk::Label::on_size_allocate(allocation);
}

}  // namespace vokra
