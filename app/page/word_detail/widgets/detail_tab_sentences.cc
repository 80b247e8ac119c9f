// The 详情 tab: the deep explanation, the phrases and the example sentences with their edit line.

#include "app/widget/before_next_frame.h"
#include "app/state/word_detail/detail_text.h"
#include "app/page/word_detail/widgets/detail_tab_views.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/theme/vote_colors.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/frame_paint.h"
#include "app/widget/painters.h"
#include "app/widget/sentence_text_view.h"
#include "app/widget/tap_area.h"

#include <cmath>

namespace vokra {

namespace {

// `more` is added after the colour as it stands, so it must be whole declarations with their
// closing semicolon.
std::string sentenceCss(double px, Color c, const std::string& more = {}) {
  return fontSizeCss(px) + " color: " + cssColor(c) + ";" + more;
}

Gtk::Widget& sentenceDivider(const AppThemeConfig& p) {
  auto* line = Gtk::make_managed<Gtk::Box>();
  line->set_name("e2e_word_detail_divider");
  // An empty box has no height of its own, so 1 px is asked for; the width follows the column.
  line->set_size_request(-1, 1);
  line->set_margin_top(8);
  line->set_margin_bottom(8);
  setWidgetCss(*line, "background-color: " + cssColor(p.textMuted.withOpacity(0.25)) + ";");
  return *line;
}

// The phrase itself is always shown. Part of speech, meaning and example are optional, and one
// that is unset or empty adds no widget, so it leaves no blank row.
Gtk::Widget& phraseItem(const WordPhrase& ph, const AppThemeConfig& p) {
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  column->set_name("e2e_word_detail_phrase");
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  first->pack_start(cssLabel(ph.phrase, sentenceCss(14.5, p.textPrimary, " font-weight: 700;")), Gtk::PACK_SHRINK);
  if (ph.partOfSpeech && !ph.partOfSpeech->empty()) {
    auto& pos = cssLabel(*ph.partOfSpeech, sentenceCss(11, p.textPrimary.withOpacity(0.7)));
    pos.set_valign(Gtk::ALIGN_BASELINE);
    first->pack_start(pos, Gtk::PACK_SHRINK);
  }
  column->pack_start(*first, Gtk::PACK_SHRINK);
  if (ph.meaningCn && !ph.meaningCn->empty())
    column->pack_start(styledLabel(*ph.meaningCn, sentenceCss(13.5, p.textSecondary)), Gtk::PACK_SHRINK);
  if (ph.exampleEn && !ph.exampleEn->empty())
    column->pack_start(styledLabel(*ph.exampleEn, sentenceCss(12.5, p.textPrimary.withOpacity(0.75), " font-style: italic;")),
                       Gtk::PACK_SHRINK);
  return *column;
}

// A heart outline drawn in one colour, whole or broken by a crack: the colour emoji of a broken heart
// keeps its own red and could not show a vote that is no longer possible.
class VoteHeart : public Gtk::DrawingArea {
 public:
  VoteHeart(double px, Color color, bool broken) : _color(color), _broken(broken) {
    set_name(broken ? "e2e_sentence_broken_heart" : "e2e_sentence_heart");
    // A quarter larger than the text size, rounded up: 9 gives 11.25, so 12 px.
    const int side = static_cast<int>(std::ceil(px * 1.25));
    set_size_request(side, side);
    set_valign(Gtk::ALIGN_CENTER);
  }
  Color color() const { return _color; }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    const double s = std::min(get_allocated_width(), get_allocated_height()) / 16.0;
    cr->scale(s, s);
    cr->move_to(8, 14);
    cr->curve_to(2.5, 10, 1, 7.5, 1.5, 5);
    cr->curve_to(2, 2, 6, 1.2, 8, 4.2);
    cr->curve_to(10, 1.2, 14, 2, 14.5, 5);
    cr->curve_to(15, 7.5, 13.5, 10, 8, 14);
    cr->close_path();
    frame::setSource(cr, _color);
    cr->set_line_width(1.6);
    cr->set_line_join(Cairo::LINE_JOIN_ROUND);
    cr->stroke();
    if (_broken) {
      // The crack runs from the dip at the top to the tip at the bottom, both points of the
      // outline, so it parts the heart completely.
      cr->move_to(8, 4.2);
      cr->line_to(6.6, 7);
      cr->line_to(9.2, 8.6);
      cr->line_to(7.4, 11.2);
      cr->line_to(8, 14);
      cr->set_line_cap(Cairo::LINE_CAP_ROUND);
      cr->stroke();
    }
    return true;
  }

 private:
  Color _color;
  bool _broken;
};

// `mark` may be null, which leaves the text alone. The label is named after the button with
// "_label" added, so the two can be found separately.
Gtk::Button& voteButton(Gtk::Widget* mark, const std::string& text, double px, Color c, const std::string& name,
                        std::function<void()> onTap) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_focus_on_click(false);
  setWidgetCss(*b, "padding: 0 2px; min-height: 0;");
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  if (mark) face->pack_start(*mark, Gtk::PACK_SHRINK);
  face->pack_start(cssLabel(text, sentenceCss(px, c), name + "_label"), Gtk::PACK_SHRINK);
  b->add(*face);
  b->signal_clicked().connect(std::move(onTap));
  return *b;
}

// The sentence's wave, playing while the sentence's flag is up.
class SentenceWave : public ModernSoundWaveIcon {
 public:
  // The base takes the flag's present value first and the subscription follows later changes. It
  // is a member so that it lives as long as the widget its callback points to.
  SentenceWave(engine::Observable<bool>& playing, Color idle, Color active)
      : ModernSoundWaveIcon(15, playing.get(), idle, active),
        _playing(playing.listen([this](const bool& on) { setPlaying(on); })) {
    set_name("e2e_word_detail_sentence_wave");
  }

 private:
  engine::Subscription _playing;
};

// Up-vote, down-vote (placeholders until the vote state is read) and, on the learner's own sentence, 删除.
Gtk::Widget& sentenceEditLine(const std::shared_ptr<WordDetailPageState>& s, const SentenceVo& st,
                              const AppThemeConfig& p) {
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  line->set_name("e2e_word_detail_sentence_edit");
  const AppThemeStyle style = p.isDark ? AppThemeStyle::midnight : AppThemeStyle::emerald;
  // Three cases: unset while the vote state is not known, which adds no vote buttons; true, which
  // picks the disabled colour; false, which picks the enabled one.
  const auto voted = s->votes().voted(st.id);
  // The handlers hold the state weakly, so widgets still on screen do not keep it alive; a tap
  // after it has gone does nothing.
  std::weak_ptr<WordDetailPageState> weak = s;
  // Copied, because the handlers outlive the reference `st` and the state's word may be another
  // one by the time of a tap.
  const std::string spell = s->word()->spell, id = st.id;
  // Makes the click handler for one kind of vote. The vote runs as a detached task, so the click
  // returns at once.
  auto tap = [weak, id, spell](SentenceVotes::Kind kind) {
    return [weak, id, spell, kind] {
      if (auto state = weak.lock()) engine::detach(state->votes().vote(id, kind, spell));
    };
  };
  if (voted) {
    // Only the colour tells a cast vote. The buttons stay clickable and keep their handlers, so
    // what a second tap does is decided in vote().
    const Color c = *voted ? voteColorDisabled(style) : voteColorEnabled(style);
    line->pack_start(voteButton(Gtk::make_managed<VoteHeart>(9, c, false), " " + std::to_string(st.handCount), 9, c,
                                "e2e_sentence_hand_" + id, tap(SentenceVotes::Kind::hand)),
                     Gtk::PACK_SHRINK);
    line->pack_start(voteButton(Gtk::make_managed<VoteHeart>(9, c, true), " " + std::to_string(st.footCount), 9, c,
                                "e2e_sentence_foot_" + id, tap(SentenceVotes::Kind::foot)),
                     Gtk::PACK_SHRINK);
  }
  // Does not depend on the vote state: the learner's own sentence can be deleted while its votes
  // are still unread.
  if (s->isOwnSentence(st))
    line->pack_start(voteButton(&tintedIcon("user-trash-symbolic", 10, voteColorEnabled(style)), " 删除", 8,
                                voteColorEnabled(style), "e2e_sentence_delete_" + id,
                                [weak, id, spell] {
                                  if (auto state = weak.lock()) engine::detach(state->votes().deleteSentence(id, spell));
                                }),
                     Gtk::PACK_SHRINK);
  return *line;
}

// Needs a state that has a word. A sentence without English still gets its row with an empty text,
// while a missing or empty translation adds nothing.
Gtk::Widget& sentenceItem(const std::shared_ptr<WordDetailPageState>& s, const SentenceVo& st, const AppThemeConfig& p) {
  const std::string spell = s->word()->spell;
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 5);
  auto& en = makeEnglishSpanText(normalizeEnglishSpacing(st.english.value_or("")), spell,
                                 {.color = p.textPrimary, .fontSize = 14.5});
  column->pack_start(en, Gtk::PACK_SHRINK);
  if (st.chinese && !st.chinese->empty()) {
    auto& cn = makeChineseSpanText(*st.chinese, {.color = p.textSecondary, .fontSize = 13.5});
    cn.setLineHeight(1.45);
    column->pack_start(cn, Gtk::PACK_SHRINK);
  }
  if (st.fallback)
    column->pack_start(cssLabel("通用词典例句", sentenceCss(9.5, p.textSecondary.withOpacity(0.55)), "e2e_sentence_fallback"),
                       Gtk::PACK_SHRINK);
  // The mode is read while building, so switching it shows only after the tab body is built again.
  if (s->isSentenceEditMode()) column->pack_start(sentenceEditLine(s, st, p), Gtk::PACK_SHRINK);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->pack_start(*column, true, true);
  auto* play = Gtk::make_managed<Gtk::Button>();
  play->set_name("e2e_word_detail_sentence_play");
  play->set_relief(Gtk::RELIEF_NONE);
  play->set_size_request(36, 36);
  play->set_valign(Gtk::ALIGN_START);
  // The wave follows the flag kept for this sentence's id, so starting or stopping playback needs
  // no new build.
  play->add(*Gtk::make_managed<SentenceWave>(s->playingNotifier(st.id), p.textMuted, p.primary));
  std::weak_ptr<WordDetailPageState> weak = s;
  // Shared by the button and the whole item. It holds a copy of the sentence, since the state's
  // list may be replaced while this item is still on screen.
  auto playIt = [weak, st] {
    if (auto state = weak.lock()) state->playSentence(st);
  };
  play->signal_clicked().connect(playIt);
  row->pack_end(*play, Gtk::PACK_SHRINK);
  // The whole item plays too; its words keep their lookups and its buttons their own taps.
  auto* item = Gtk::make_managed<Gtk::EventBox>();
  item->set_name("e2e_word_detail_sentence");
  item->add(*row);
  makeCardTappable(*item, playIt);
  return *item;
}

}  // namespace

// Appends from top to bottom and clears nothing, so the box must come in empty. The state must
// already have a word. The sentence part ends early while sentences are loading or when there are
// none.
void buildDetailBody(Gtk::Box& body, const std::shared_ptr<WordDetailPageState>& s, const AppThemeConfig& p) {
  const WordVo& w = *s->word();
  if (w.shortDesc && !w.shortDesc->empty()) {
    auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    head->pack_start(tintedIcon("dialog-information-symbolic", 14, p.primary), Gtk::PACK_SHRINK);
    head->pack_start(cssLabel("深度讲解", sentenceCss(14, p.textPrimary, " font-weight: 700;")), Gtk::PACK_SHRINK);
    body.pack_start(*head, Gtk::PACK_SHRINK);
    auto& en = makeEnglishSpanText(normalizeEnglishSpacing(*w.shortDesc), w.spell,
                                   {.color = p.textPrimary, .fontSize = 14.5, .lineHeight = 1.55});
    en.set_name("e2e_word_detail_short_desc");
    body.pack_start(en, Gtk::PACK_SHRINK);
    // The Chinese explanation shows only below an English one; a word that has it alone gets
    // neither, and no heading.
    if (w.shortDescCn && !w.shortDescCn->empty()) {
      auto& cn = makeChineseSpanText(*w.shortDescCn, {.color = p.textSecondary, .fontSize = 13.5});
      cn.setLineHeight(1.45);
      cn.set_margin_top(6);
      body.pack_start(cn, Gtk::PACK_SHRINK);
    }
    body.pack_start(sentenceDivider(p), Gtk::PACK_SHRINK);
  }
  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  head->pack_start(cssLabel("❝", sentenceCss(14, p.primary)), Gtk::PACK_SHRINK);
  head->pack_start(cssLabel("短语 & 例句", sentenceCss(14, p.textPrimary, " font-weight: 700;")), Gtk::PACK_SHRINK);
  // Read once per build: the icon, text and colour of the switch all follow this value until the
  // next build.
  const bool editing = s->isSentenceEditMode();
  auto* sw = Gtk::make_managed<Gtk::Button>();
  sw->set_name("e2e_word_detail_edit_switch");
  sw->set_relief(Gtk::RELIEF_NONE);
  auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  const Color c = editing ? p.primary : p.textSecondary;
  face->pack_start(tintedIcon(editing ? "object-select-symbolic" : "document-edit-symbolic", 13, c), Gtk::PACK_SHRINK);
  face->pack_start(cssLabel(editing ? "完成" : "编辑", sentenceCss(12.5, c)), Gtk::PACK_SHRINK);
  sw->add(*face);
  std::weak_ptr<WordDetailPageState> weak = s;
  sw->signal_clicked().connect([weak] {
    // The toggle may lead to a rebuild that destroys this very switch, so it waits until its click
    // has been handled. The state is looked up only then, as it may go in between.
    runBeforeNextFrame([weak] {
      if (auto st = weak.lock()) st->toggleSentenceEditMode();
    });
  });
  head->pack_end(*sw, Gtk::PACK_SHRINK);
  body.pack_start(*head, Gtk::PACK_SHRINK);
  // Phrases that are not there yet and an empty list look the same: nothing is added. The divider
  // follows the last phrase too and parts the phrases from the sentences.
  if (s->phrases() && !s->phrases()->empty()) {
    for (const auto& ph : *s->phrases()) {
      body.pack_start(phraseItem(ph, p), Gtk::PACK_SHRINK);
      body.pack_start(sentenceDivider(p), Gtk::PACK_SHRINK);
    }
  }
  // Unset means the sentences have not arrived, so a spinner stands in for them; an empty list is
  // an answer and gets the card below.
  if (!s->sentences()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_margin_top(24);
    spinner->set_margin_bottom(24);
    spinner->start();
    body.pack_start(*spinner, Gtk::PACK_SHRINK);
    return;
  }
  if (s->sentences()->empty()) {
    body.pack_start(buildEmptyStateCard("accessories-dictionary-symbolic", "暂无例句", "该单词目前没有收录例句内容", p, 28),
                    Gtk::PACK_SHRINK);
    return;
  }
  for (std::size_t i = 0; i < s->sentences()->size(); ++i) {
    // The divider goes before all but the first sentence, so none trails at the end: three
    // sentences get two.
    if (i > 0) body.pack_start(sentenceDivider(p), Gtk::PACK_SHRINK);
    body.pack_start(sentenceItem(s, (*s->sentences())[i], p), Gtk::PACK_SHRINK);
  }
}

}  // namespace vokra
