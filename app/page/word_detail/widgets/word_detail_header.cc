/*
 * Shows the top of the word page: a title bar, the spelling, a pronunciation row, the meanings, a
 * picture strip and a handle that folds it all. The constructor builds the frame once, and
 * update() then fills it from the page state, rebuilding a part only when its remembered key or
 * value differs. Listeners refresh the pronunciation row between updates, when the accent,
 * playback status or playing flag changes. `_wave`, `_notice` and `_strip` point at widgets that
 * rebuilds destroy, so they are cleared first and tested before use. setWindowSize caps the height
 * and hides the pictures while there is a bottom inset.
 */
#include "app/page/word_detail/widgets/word_detail_header.h"

#include <algorithm>

#include "app/page/kivo/widgets/word_images_widget.h"
#include "app/page/word_detail/widgets/detail_meaning_section.h"
#include "app/page/word_detail/widgets/detail_picture_strip.h"
#include "app/services/audio/study_audio_playback.h"
#include "app/services/prefs.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word/word_pronounce.h"
#include "app/state/kivo/models/question_cards.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "app/widget/choice_pickers.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/fit_scroller.h"
#include "app/widget/painters.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Colours the spelling when this answer was wrong. The next two colour the playback notice: red
// for a failure, amber for other notices.
const Color kAlertRed(0xFFEF4444);
const Color kNoticeFailed(0xFFE53935);
const Color kNoticeFallback(0xFFFFA000);
// Height of the handle: a grip of 4 plus margins of 8 above and 8 below, 20 in all. It must follow
// the grip's size and margins set in the constructor, because setWindowSize takes it off the
// scroll area's cap.
constexpr int kHandleStrip = 4 + 8 + 8;

Gtk::Button& headerIcon(const char* icon, const std::string& name, std::function<void()> onClick) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_focus_on_click(false);
  b->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  b->signal_clicked().connect(std::move(onClick));
  return *b;
}

// Missing pronunciations count as empty: "cat" with only an American one gives "cat|kæt||". The
// chosen accent isn't included, so the accent listener has to force a rebuild itself.
std::string pronunciationKey(const WordVo& w) {
  return w.spell + "|" + w.americaPronounce.value_or("") + "|" + w.pronounce.value_or("") + "|" +
         w.britishPronounce.value_or("");
}

// Starts the sound without waiting for it. An error ends up in the debug log only and doesn't
// reach the caller.
void playWord(const std::shared_ptr<WordDetailPageState>& state) {
  engine::startTask(state->playWordSound(), [](std::exception_ptr e) {
    if (e) appLogger().d("播放发音失败: " + engine::describeError(e));
  });
}

}  // namespace

// Builds the widgets that last as long as the header. Spelling, star, pronunciation and meanings
// stay blank until the first update(), and the handlers may capture `this` because their buttons
// are children of the header.
WordDetailHeader::WordDetailHeader(std::shared_ptr<WordDetailPageState> state, const AppThemeConfig& palette,
                                   WordDetailHeaderActions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _palette(palette), _actions(std::move(actions)) {
  set_name("e2e_word_detail_header");
  _scroll = Gtk::make_managed<FitScroller>();  // as tall as the header's content, up to its cap
  _scroll->set_name("e2e_word_detail_header_scroll");
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  _scroll->add(*column);
  pack_start(*_scroll, Gtk::PACK_SHRINK);

  // Back, title, star and more options.
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  bar->set_margin_start(8);
  bar->set_margin_end(8);
  bar->set_margin_top(6);
  bar->pack_start(headerIcon("go-previous-symbolic", "e2e_page_back", [this] { _actions.back(); }), Gtk::PACK_SHRINK);
  bar->set_center_widget(
      cssLabel("单词详情", fontSizeCss(17) + " font-weight: 600; color: " + cssColor(_palette.textPrimary) + ";"));
  auto* trailing = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  _star = Gtk::make_managed<Gtk::Button>();
  _star->set_name("e2e_word_detail_star");
  _star->set_relief(Gtk::RELIEF_NONE);
  _star->set_focus_on_click(false);
  _star->signal_clicked().connect([this] { engine::detach(_state->toggleRawWord()); });
  trailing->pack_start(*_star, Gtk::PACK_SHRINK);
  trailing->pack_start(headerIcon("view-more-symbolic", "e2e_word_detail_more", [this] { _actions.moreOptions(); }),
                       Gtk::PACK_SHRINK);
  bar->pack_end(*trailing, Gtk::PACK_SHRINK);
  column->pack_start(*bar, Gtk::PACK_SHRINK);

  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  body->set_margin_start(16);
  body->set_margin_end(16);
  _spell = &cssLabel("", "", "e2e_word_detail_spell");
  _spell->set_xalign(0);
  _spell->set_line_wrap(true);
  // Breaks between words where it can, and inside a word when a single one is wider than the line.
  _spell->set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  body->pack_start(*_spell, Gtk::PACK_SHRINK);
  _pronunciation = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _pronunciation->set_name("e2e_word_detail_pronunciation");
  body->pack_start(*_pronunciation, Gtk::PACK_SHRINK);
  _meanings = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  _meanings->set_name("e2e_word_detail_meaning_section");
  body->pack_start(*_meanings, Gtk::PACK_SHRINK);
  // Starts closed. updatePictures() fills it and decides when it slides open.
  _pictures = Gtk::make_managed<Gtk::Revealer>();
  _pictures->set_transition_type(Gtk::REVEALER_TRANSITION_TYPE_SLIDE_DOWN);
  _pictures->set_transition_duration(kStripMs);
  _pictures->set_reveal_child(false);
  _pictures->set_margin_top(4);
  body->pack_start(*_pictures, Gtk::PACK_SHRINK);
  column->pack_start(*body, Gtk::PACK_SHRINK);

  // The handle: a tap anywhere on its strip folds or unfolds the header.
  auto* handle = Gtk::make_managed<Gtk::EventBox>();
  handle->set_name("e2e_word_detail_handle");
  // Without a visible window the box catches clicks across the whole strip but paints no
  // background of its own.
  handle->set_visible_window(false);
  handle->set_hexpand(true);
  auto* grip = Gtk::make_managed<Gtk::Box>();
  grip->set_size_request(36, 4);
  grip->set_halign(Gtk::ALIGN_CENTER);
  grip->set_margin_top(8);
  grip->set_margin_bottom(8);
  setWidgetCss(*grip, "border-radius: 2px; background-color: " + cssColor(_palette.textMuted.withOpacity(0.35)) + ";");
  handle->add(*grip);
  handle->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  handle->signal_button_release_event().connect([this](GdkEventButton* e) {
    // Only the primary button folds the header; returning false passes other buttons on to further
    // handlers.
    if (e->button != 1) return false;
    _state->toggleHeader();
    return true;
  });
  // Packed beside the scroll area and not inside it, so the handle stays in reach however far the
  // content is scrolled.
  pack_start(*handle, Gtk::PACK_SHRINK);

  _accentSub = Prefs::pronunciationAccentNotifier().listen([this](const std::string&) {
    // The key doesn't know the accent, so it is emptied by hand. If no word is loaded the rebuild
    // returns early, and the empty key, which no word can produce, makes the next update() do the
    // work.
    _builtPronunciation.clear();
    rebuildPronunciation();
  });
  if (auto* status = _state->playbackStatus())
    _statusSub = status->listen([this](const AudioPlaybackStatus&) { styleNotice(); });
  _waveSub = _state->playingNotifier(WordDetailPageState::kWordSoundKey).listen([this](const bool& playing) {
    // Reads `_wave` at the time of the call, because each rebuild replaces the icon and an empty
    // spelling leaves none.
    if (_wave) _wave->setPlaying(playing);
  });
}

// The listeners capture `this`, so they are dropped before any member is destroyed.
WordDetailHeader::~WordDetailHeader() {
  _accentSub.reset();
  _statusSub.reset();
  _waveSub.reset();
}

// Brings the header in line with the state and may be called as often as needed, since the costly
// parts are compared first. While no word is loaded it leaves everything as it was.
void WordDetailHeader::update() {
  const WordVo* w = _state->word();
  if (!w) return;
  const bool raw = _state->isRawWord();
  _star->set_label(raw ? "★" : "☆");
  setWidgetCss(*_star, fontSizeCss(20) + " color: " + (raw ? "#f59e0b" : "#94a3b8") + "; padding: 2px 6px;");
  // Greyed out while a toggle is under way, so a second tap can't start another.
  _star->set_sensitive(!_state->isTogglingRawWord());

  const bool expanded = _state->isHeaderExpanded();
  const bool wrong = _state->isThisAnswerWrong();
  if (_spell->get_text() != w->spell) {
    _spell->set_text(w->spell);
    Pango::AttrList attrs;
    // Pango counts in units of 1/1024, so -0.3 × 1024 = -307.2 is cut to -307, which draws the
    // letters slightly closer together. The attribute has no range set and so covers the whole
    // text.
    auto spacing = Pango::Attribute::create_attr_letter_spacing(static_cast<int>(-0.3 * PANGO_SCALE));
    attrs.insert(spacing);
    _spell->set_attributes(attrs);
  }
  // Size and colour depend only on these two flags, so the CSS is replaced just when one of them
  // changes: 28 unfolded, 22 folded, red after a wrong answer.
  if (_builtWrong != wrong || _builtExpanded != expanded) {
    _builtWrong = wrong;
    _builtExpanded = expanded;
    setWidgetCss(*_spell, fontSizeCss(expanded ? 28 : 22) + " font-weight: 700; color: " +
                              cssColor(wrong ? kAlertRed : _palette.textPrimary) + ";");
  }
  if (_builtPronunciation != pronunciationKey(*w)) rebuildPronunciation();
  if (const std::string key = meaningSectionKey(*w); key != _builtMeanings) {
    _builtMeanings = key;
    clearChildren(*_meanings);
    // A null section means there is nothing to show. The box then stays empty and is hidden below.
    if (Gtk::Widget* section = buildMeaningSection(*w, _palette)) {
      _meanings->pack_start(*section, Gtk::PACK_SHRINK);
      _meanings->show_all();
    }
  }
  // Has to come after the rebuild: its show_all() also shows the box itself, which would leave the
  // meanings visible in a folded header.
  _meanings->set_visible(expanded && !_meanings->get_children().empty());
  if (_wave) _wave->setPlaying(_state->isPlaying(WordDetailPageState::kWordSoundKey));
  updatePictures();
}

// Empties the row and builds it again: accent badge, phonetic text, sound icon and notice. The key
// is stored first, so update() won't repeat the work for the same word.
void WordDetailHeader::rebuildPronunciation() {
  const WordVo* w = _state->word();
  if (!w) return;
  _builtPronunciation = pronunciationKey(*w);
  clearChildren(*_pronunciation);
  // The old icon and notice have just been removed. Clearing the pointers keeps the listeners off
  // them, also when the empty spelling below ends the rebuild early.
  _wave = nullptr;
  _notice = nullptr;
  _pronunciation->set_visible(!w->spell.empty());
  if (w->spell.empty()) return;
  const auto line = question::phoneticLine(wordPronounceWithAccent(*w));
  std::weak_ptr<WordDetailPageState> weak = _state;
  if (!line.badgeLabel.empty()) {
    auto* badge = Gtk::make_managed<PronunciationAccentBadge>(line.badgeLabel, line.badgeFallback, _palette.primary,
                                                              10.5, [weak](const std::string&) {
                                                                auto s = weak.lock();
                                                                // Choosing an accent plays the word again, provided
                                                                // the page state still exists and is mounted.
                                                                if (s && s->mounted()) playWord(s);
                                                              });
    badge->set_valign(Gtk::ALIGN_CENTER);
    _pronunciation->pack_start(*badge, Gtk::PACK_SHRINK);
  }
  if (line.bracketed) {
    auto& phonetic = cssLabel(*line.bracketed, fontSizeCss(15) + " color: " + cssColor(_palette.textSecondary) + ";",
                              "e2e_word_detail_phonetic");
    _pronunciation->pack_start(phonetic, Gtk::PACK_SHRINK);
  }
  auto* sound = Gtk::make_managed<Gtk::EventBox>();
  sound->set_name("e2e_word_detail_sound");
  sound->set_visible_window(false);
  sound->set_valign(Gtk::ALIGN_CENTER);
  _wave = Gtk::make_managed<ModernSoundWaveIcon>(16, _state->isPlaying(WordDetailPageState::kWordSoundKey),
                                                 _palette.textMuted, _palette.primary);
  _wave->set_size_request(22, 22);
  sound->add(*_wave);
  sound->add_events(Gdk::BUTTON_PRESS_MASK | Gdk::BUTTON_RELEASE_MASK);
  sound->signal_button_release_event().connect([weak](GdkEventButton* e) {
    if (e->button != 1) return false;
    auto s = weak.lock();
    // A tap while the word is already sounding is taken but starts nothing, so playbacks don't
    // overlap.
    if (s && s->mounted() && !s->isPlaying(WordDetailPageState::kWordSoundKey)) playWord(s);
    return true;
  });
  _pronunciation->pack_start(*sound, Gtk::PACK_SHRINK);
  _notice = Gtk::make_managed<Gtk::Label>();
  _notice->set_name("e2e_word_detail_playback_notice");
  _notice->set_valign(Gtk::ALIGN_CENTER);
  // Keeps the show_all() below from revealing an empty notice. Only styleNotice() shows it.
  _notice->set_no_show_all(true);
  _pronunciation->pack_start(*_notice, Gtk::PACK_SHRINK);
  _pronunciation->show_all();
  styleNotice();
}

// Runs after each rebuild and on each change of playback status. A notice needs both a loaded word
// and a status source, and playbackNotice gets the spelling along with the status; with no result
// the label is emptied and hidden.
void WordDetailHeader::styleNotice() {
  if (!_notice) return;
  const WordVo* w = _state->word();
  auto* status = _state->playbackStatus();
  const auto notice = w && status ? question::playbackNotice(status->get(), w->spell) : std::nullopt;
  if (!notice) {
    _notice->set_text("");
    _notice->hide();
    return;
  }
  const Color c = notice->failed ? kNoticeFailed : kNoticeFallback;
  _notice->set_text(notice->text);
  // One colour serves for both: full strength for the text, 12 percent opacity behind it.
  setWidgetCss(*_notice, "color: " + cssColor(c) + "; background-color: " + cssColor(c.withOpacity(0.12)) + "; " +
                             fontSizeCss(10) + " font-weight: 700; padding: 1px 5px; border-radius: 4px;");
  _notice->show();
}

// Rebuilds the strip when the pictures differ from those last built, then decides whether it is
// revealed. Hiding it keeps the strip, so unfolding the header needs no rebuild.
void WordDetailHeader::updatePictures() {
  const WordVo* w = _state->word();
  const std::vector<WordImageVo> images = w && w->images ? *w->images : std::vector<WordImageVo>{};
  // `_builtImages` is unset until the first pass, so that pass always goes through, even with no
  // pictures.
  if (!_builtImages || !samePictures(*_builtImages, images)) {
    _builtImages = images;
    if (auto* old = _pictures->get_child()) destroyWidget(*old);
    _strip = nullptr;
    if (!images.empty()) {
      std::weak_ptr<WordDetailPageState> weak = _state;
      _strip = Gtk::make_managed<DetailPictureStrip>(
          images, _palette,
          PictureStripActions{
              .open =
                  [this, weak](const WordImageVo& image) {
                    // The header is passed as the preview's context, while the callback holds the
                    // state only weakly, so a reload asked for after the page has closed does
                    // nothing.
                    showImagePreviewWithContext(*this, image, [weak] {
                      if (auto s = weak.lock()) engine::detach(s->reloadWordData());
                    });
                  },
              .add =
                  [weak] {
                    if (auto s = weak.lock()) engine::detach(s->openPictureSearch());
                  },
          });
      // Before the first setWindowSize() the width is unknown; that call then sets the tile height
      // itself.
      if (_windowWidth > 0) _strip->setTileHeight(DetailPictureStrip::tileHeight(_windowWidth));
      _pictures->add(*_strip);
      _strip->show_all();
    }
  }
  // Four conditions must hold: header unfolded, no bottom inset, word pictures enabled, and at
  // least one picture.
  const bool present = _state->isHeaderExpanded() && _bottomInset == 0 && _state->enableWordImage() && !images.empty();
  if (_pictures->get_reveal_child() != present) _pictures->set_reveal_child(present);
}

// The scroll area may take kMaxShare of the height left above the inset, less the 20 of the
// handle. With height and inset equal that would be 0 - 20 = -20, so it is held at 0. The sizes
// are stored first because updatePictures() reads them.
void WordDetailHeader::setWindowSize(int width, int height, int bottomInset) {
  const bool insetChanged = bottomInset != _bottomInset;
  _windowWidth = width;
  _windowHeight = height;
  _bottomInset = bottomInset;
  const int max = std::max(0, static_cast<int>((height - bottomInset) * kMaxShare) - kHandleStrip);
  if (_scroll->get_max_content_height() != max) _scroll->set_max_content_height(max);
  if (_strip) _strip->setTileHeight(DetailPictureStrip::tileHeight(width));
  // Width and height don't affect whether the pictures show, so only a changed inset calls for a
  // fresh decision.
  if (insetChanged) updatePictures();
}

}  // namespace vokra
