/*
 * Builds the widget bodies of the word detail tabs from the page state, and the key text that
 * tells when a body has to be built again. buildDetailTabView picks a builder by tab kind, and
 * that builder packs rows, chips, tips or an empty-state card into one vertical box. Taps travel
 * the other way: handlers hold the state weakly and call back into it. Calls that open a word or
 * close a tip go through runBeforeNextFrame, because they can replace the widgets that were
 * tapped. What the bodies read should also show up in detailTabViewKey, or a change to it goes
 * unnoticed.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/word_detail/widgets/detail_tab_views.h"

#include <glib.h>

#include "app/services/word/word_bo.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word/word_pronounce.h"
#include "app/state/word_detail/detail_text.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/sentence_text_view.h"

namespace vokra {

namespace {

// Relies on fontSizeCss ending its own declaration, and ends the colour with a semicolon so that
// `more` can follow directly. Callers pass `more` as whole declarations with a leading space, such
// as " font-weight: 600;".
std::string detailCss(double px, Color c, const std::string& more = {}) {
  return fontSizeCss(px) + " color: " + cssColor(c) + ";" + more;
}

// A one pixel high box painted with the muted colour at a quarter opacity. The margin counts on
// both sides, so the default of 6 takes 6 + 1 + 6 = 13 pixels of height.
Gtk::Widget& detailDivider(const AppThemeConfig& p, int margin = 6) {
  auto* line = Gtk::make_managed<Gtk::Box>();
  line->set_size_request(-1, 1);
  line->set_margin_top(margin);
  line->set_margin_bottom(margin);
  setWidgetCss(*line, "background-color: " + cssColor(p.textMuted.withOpacity(0.25)) + ";");
  return *line;
}

// A flat button around `child` that runs `onTap`.
Gtk::Button& detailTappable(Gtk::Widget& child, const std::string& name, std::function<void()> onTap) {
  // The button is managed, so the container it is packed into owns it. The handler lives as long
  // as the button, which is why callers capture the state weakly instead of sharing ownership of
  // it.
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_focus_on_click(false);
  if (!name.empty()) b->set_name(name);
  b->add(child);
  b->signal_clicked().connect(std::move(onTap));
  return *b;
}

// A tinted row with an icon, a note that takes the spare width, and a close button at the end.
// Tapping close calls closeTip for this kind; the row isn't removed here but goes when the body is
// built again, since the tip flag is part of the tab's key.
Gtk::Widget& detailTip(const std::shared_ptr<WordDetailPageState>& s, WordDetailTabKind kind, const char* icon,
                       const std::string& text, const AppThemeConfig& p) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // Any kind other than similar and semantic gets the cigen suffix, so a tip for a further tab
  // needs its own case here to keep the widget names apart.
  const char* suffix = kind == WordDetailTabKind::similar ? "similar" : kind == WordDetailTabKind::semantic ? "semantic" : "cigen";
  row->set_name(std::string("e2e_word_detail_tip_") + suffix);
  setWidgetCss(*row, "padding: 8px 10px; border-radius: 8px; background-color: " +
                         cssColor(p.primary.withOpacity(p.isDark ? 0.09 : 0.06)) + ";");
  row->pack_start(tintedIcon(icon, 14, p.primary), Gtk::PACK_SHRINK);
  auto& label = styledLabel(text, detailCss(12, p.textSecondary));
  row->pack_start(label, true, true);
  std::weak_ptr<WordDetailPageState> weak = s;
  auto& close = detailTappable(tintedIcon("window-close-symbolic", 12, p.textMuted), std::string("e2e_word_detail_tip_close_") + suffix,
                               [weak, kind] {
                                 // Closing the tip changes the key of the body that holds this
                                 // very button. Queuing the call lets the click handler return
                                 // before that body can be replaced, and the lock inside the
                                 // queued call covers a page that has gone by then.
                                 runBeforeNextFrame([weak, kind] {
                                   if (auto st = weak.lock()) st->closeTip(kind);
                                 });
                               });
  row->pack_end(close, Gtk::PACK_SHRINK);
  return *row;
}

// One 形近 or 拓展 row: spelling, [phonetic], meaning; greyed out of scope; a tap opens the word.
Gtk::Widget& relatedWordRow(const std::shared_ptr<WordDetailPageState>& s, const WordVo& w, const AppThemeConfig& p) {
  // The word the page is showing counts as in scope even if wordInScope would say no. A word
  // without an id is looked up as an empty string.
  const bool inScope = s->isCurrentWord(w.id, w.spell) || s->wordInScope(w.id.value_or(""));
  const Color grey(0xFFB0B7C3);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
  auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  auto& spell = cssLabel(w.spell, detailCss(15, inScope ? p.primary : grey, " font-weight: 600;"),
                         "e2e_word_detail_related_spell");
  spell.set_ellipsize(Pango::ELLIPSIZE_END);
  first->pack_start(spell, Gtk::PACK_SHRINK);
  // Phonetic and meaning are optional. Testing the bare text before adding brackets keeps an empty
  // "[]" from showing.
  const std::string phonetic = wordDefaultPronounce(w);
  if (!phonetic.empty()) {
    auto& ph = cssLabel("[" + phonetic + "]", detailCss(12, inScope ? p.textSecondary : grey, " font-family: Roboto;"));
    ph.set_ellipsize(Pango::ELLIPSIZE_END);
    first->pack_start(ph, Gtk::PACK_SHRINK);
  }
  column->pack_start(*first, Gtk::PACK_SHRINK);
  const std::string meaning = getMeaningStr(w);
  if (!meaning.empty()) column->pack_start(styledLabel(meaning, detailCss(13, inScope ? p.textPrimary : grey)));
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  row->pack_start(*column, true, true);
  row->pack_end(tintedIcon("go-next-symbolic", 12, p.textMuted), Gtk::PACK_SHRINK);
  std::weak_ptr<WordDetailPageState> weak = s;
  // The word is copied into the handler and again into the queued call, so the tap still works if
  // the list that `w` refers to has been replaced in the meantime.
  return detailTappable(*row, "e2e_word_detail_related_" + w.spell, [weak, w] {
    runBeforeNextFrame([weak, w] {
      if (auto st = weak.lock()) st->openRelatedWord(w);
    });
  });
}

// Packs an optional tip and then one row per word. It has no empty state of its own: callers check
// for an empty list first, otherwise a tip could stand alone.
void relatedWordList(Gtk::Box& body, const std::shared_ptr<WordDetailPageState>& s, WordDetailTabKind kind,
                     const std::vector<WordVo>& words, bool tip, const AppThemeConfig& p) {
  if (tip) {
    // Only the similar and semantic tabs come here, so the second branch is the semantic one.
    auto& t = kind == WordDetailTabKind::similar
                  ? detailTip(s, kind, "dialog-information-symbolic",
                              "注：推荐了拼写相近的单词。浅灰色单词不在你的学习范围内。", p)
                  : detailTip(s, kind, "edit-find-symbolic",
                              "注：系统推荐了在相似语境中常出现的单词。浅灰色单词不在你的学习范围内。", p);
    t.set_margin_bottom(8);  // a gap, no line, under the tip
    body.pack_start(t, Gtk::PACK_SHRINK);
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    // The divider goes before each row except the first, so three words get two dividers and none
    // trails the last row.
    if (i > 0) body.pack_start(detailDivider(p, 2), Gtk::PACK_SHRINK);
    body.pack_start(relatedWordRow(s, words[i], p), Gtk::PACK_SHRINK);
  }
}

// One group for each meaning that has synonyms, headed by that meaning, with the synonyms as chips
// that play their sound. The word must be present; buildDetailTabView checks that before calling.
void synonymsBody(Gtk::Box& body, const std::shared_ptr<WordDetailPageState>& s, const AppThemeConfig& p) {
  const WordVo& w = *s->word();
  bool any = false;
  if (w.meaningItems)
    for (const auto& item : *w.meaningItems) {
      // Skipped before the divider is added, so a meaning without synonyms leaves no stray line
      // behind.
      if (!item.synonyms || item.synonyms->empty()) continue;
      // `any` does two jobs: it holds back the divider until a group has been packed, and after
      // the loop it tells whether the empty card is needed.
      if (any) body.pack_start(detailDivider(p, 12), Gtk::PACK_SHRINK);
      any = true;
      auto* group = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
      group->set_name("e2e_word_detail_synonym_group");
      if (item.meaning && !item.meaning->empty()) {
        auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
        auto* bar = Gtk::make_managed<Gtk::Box>();
        bar->set_size_request(3, 14);
        setWidgetCss(*bar, "border-radius: 2px; background-color: " + cssColor(p.primary) + ";");
        head->pack_start(*bar, Gtk::PACK_SHRINK);
        head->pack_start(styledLabel(*item.meaning, detailCss(14, p.textPrimary, " font-weight: 600;")), true, true);
        group->pack_start(*head, Gtk::PACK_SHRINK);
      }
      auto* chips = Gtk::make_managed<Gtk::FlowBox>();
      chips->set_selection_mode(Gtk::SELECTION_NONE);
      chips->set_max_children_per_line(12);
      chips->set_homogeneous(false);
      for (const auto& syn : *item.synonyms) {
        auto* face = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
        face->pack_start(cssLabel(syn.spell, detailCss(14, p.textPrimary, " font-weight: 600;")), Gtk::PACK_SHRINK);
        face->pack_start(tintedIcon("audio-volume-high-symbolic", 12, p.primary), Gtk::PACK_SHRINK);
        std::weak_ptr<WordDetailPageState> weak = s;
        // The spelling is copied, so the chip doesn't depend on the word's lifetime. The call is
        // made at once, unlike the related word rows, since playing a sound changes nothing in
        // this tab's key.
        auto& chip = detailTappable(*face, "e2e_word_detail_synonym_" + syn.spell, [weak, spell = syn.spell] {
          if (auto st = weak.lock()) st->playSynonym(spell);
        });
        setWidgetCss(chip, "border-radius: 14px; padding: 4px 10px; background-color: " + cssColor(p.subtleBg) + ";");
        chips->add(chip);
      }
      group->pack_start(*chips, Gtk::PACK_SHRINK);
      body.pack_start(*group, Gtk::PACK_SHRINK);
    }
  if (!any)
    body.pack_start(buildEmptyStateCard("view-grid-symbolic", "暂无同义词", "该单词目前没有收录同义词内容", p),
                    Gtk::PACK_SHRINK);
}

// A category without a foreground of its own falls back to the theme's primary colour.
Color rootColor(const CigenCategoryStyle& style, const AppThemeConfig& p) {
  return style.foreground ? Color(*style.foreground) : p.primary;
}

// Draws the roots and affixes tab. flattenCigenEntries turns the nested links into one flat list
// in display order, and the loop maps each entry to a widget by its kind, so what appears and in
// which order is decided there and not here.
void cigenBody(Gtk::Box& body, const std::shared_ptr<WordDetailPageState>& s, const AppThemeConfig& p) {
  const WordVo& w = *s->word();
  if (!w.cigenWordLinks || w.cigenWordLinks->empty()) {
    body.pack_start(buildEmptyStateCard("view-list-symbolic", "暂无词根数据", "该单词目前没有收录词根词缀内容", p),
                    Gtk::PACK_SHRINK);
    return;
  }
  // Tip flag, expanded words and loading flags are passed in, and all three are also in the tab's
  // key, so a change in them leads to a new list. The lambda borrows `s` by reference and must not
  // be kept beyond this function.
  const auto entries = flattenCigenEntries(
      *w.cigenWordLinks, s->showCigenTip(), p.isDark, s->cigenExpandedWords(), s->cigenLoading(),
      [&s](const WordVo& x) { return s->isCurrentWord(x.id, x.spell); });
  const Color grey(0xFF94A3B8), lightGrey(0xFFB0B7C3);
  for (const auto& e : entries) {
    // Worked out for every entry, though only the category chip and the group header use it.
    const Color fg = rootColor(e.style, p);
    switch (e.kind) {
      case CigenEntry::Kind::tip:
        body.pack_start(detailTip(s, WordDetailTabKind::cigen, "view-list-symbolic",
                                  "注：浅灰色单词不在你的学习范围内，请酌情学习。", p),
                        Gtk::PACK_SHRINK);
        break;
      case CigenEntry::Kind::divider: body.pack_start(detailDivider(p, 12), Gtk::PACK_SHRINK); break;
      case CigenEntry::Kind::category: {
        auto& chip = cssLabel(e.style.label, detailCss(11.5, fg, " font-weight: 700; padding: 2px 8px; border-radius: 5px;"
                                                                 " background-color: " + cssColor(Color(e.style.background)) + ";"),
                              "e2e_word_detail_cigen_category");
        chip.set_halign(Gtk::ALIGN_START);
        chip.set_margin_top(6);
        chip.set_margin_bottom(6);
        body.pack_start(chip, Gtk::PACK_SHRINK);
        break;
      }
      case CigenEntry::Kind::loading: {
        auto* spinner = Gtk::make_managed<Gtk::Spinner>();
        spinner->set_size_request(18, 18);
        spinner->start();
        body.pack_start(*spinner, Gtk::PACK_SHRINK);
        break;
      }
      case CigenEntry::Kind::empty:
        body.pack_start(styledLabel("暂无其他相同词根/词缀的单词", detailCss(12.5, grey), "e2e_word_detail_cigen_empty"),
                        Gtk::PACK_SHRINK);
        break;
      case CigenEntry::Kind::groupHeader: {
        auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
        head->set_name("e2e_word_detail_cigen_group");
        auto* bar = Gtk::make_managed<Gtk::Box>();
        bar->set_size_request(3, 12);
        bar->set_valign(Gtk::ALIGN_CENTER);
        setWidgetCss(*bar, "background-color: " + cssColor(fg) + ";");
        head->pack_start(*bar, Gtk::PACK_SHRINK);
        // Names and meanings are data, so they are escaped before going into markup; a bare "&" or
        // "<" would make Pango reject the whole label. Name "a&b" with meaning "x" gives
        // "<b>a&amp;b</b><b> : </b>x", and without a meaning the colon is left out too.
        std::string markup = "<b>" + std::string(Glib::Markup::escape_text(e.groupName)) + "</b>";
        if (!e.groupMeaning.empty()) markup += "<b> : </b>" + std::string(Glib::Markup::escape_text(e.groupMeaning));
        auto& label = cssLabel("", detailCss(13.5, fg));
        label.set_markup(markup);
        label.set_ellipsize(Pango::ELLIPSIZE_END);
        head->pack_start(label, true, true);
        label.set_xalign(0);
        head->set_margin_top(6);
        body.pack_start(*head, Gtk::PACK_SHRINK);
        break;
      }
      case CigenEntry::Kind::word: {
        auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
        auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
        // Highlighted words take the theme colours. The others are greyed, with the description
        // lighter than the spelling.
        auto& spell = cssLabel(e.spell, detailCss(15, e.isHighlighted ? p.primary : grey, " font-weight: 600;"));
        line->pack_start(spell, Gtk::PACK_SHRINK);
        if (!e.description.empty()) {
          auto& d = cssLabel(e.description, detailCss(13, e.isHighlighted ? p.textPrimary : lightGrey));
          d.set_ellipsize(Pango::ELLIPSIZE_END);
          d.set_xalign(0);
          line->pack_start(d, true, true);
        }
        column->pack_start(*line, Gtk::PACK_SHRINK);
        if (e.note && !e.note->empty())
          column->pack_start(styledLabel(*e.note, detailCss(12, grey), "e2e_word_detail_cigen_note"), Gtk::PACK_SHRINK);
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
        row->pack_start(*column, true, true);
        row->pack_end(tintedIcon("go-next-symbolic", 12, p.textMuted), Gtk::PACK_SHRINK);
        std::weak_ptr<WordDetailPageState> weak = s;
        // `entries` is local and gone by the time of a tap, so the handler keeps its own copy of
        // the word. The opening is queued for the same reason as in relatedWordRow.
        body.pack_start(detailTappable(*row, "e2e_word_detail_cigen_word_" + e.spell,
                                       [weak, word = e.item->word] {
                                         runBeforeNextFrame([weak, word] {
                                           if (auto st = weak.lock()) st->openRelatedWord(word);
                                         });
                                       }),
                        Gtk::PACK_SHRINK);
        break;
      }
    }
  }
}

}  // namespace

// `verticalPadding` goes into the CSS as whole pixels, while the side padding stays at 16: the
// value 36 gives "padding: 36px 16px". The card is managed and has to be packed by the caller.
Gtk::Widget& buildEmptyStateCard(const char* icon, const std::string& title, const std::string& message,
                                 const AppThemeConfig& p, int verticalPadding) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  card->set_name("e2e_word_detail_empty_card");
  setWidgetCss(*card, "border-radius: 16px; padding: " + std::to_string(verticalPadding) +
                          "px 16px; background-color: " + cssColor(p.subtleBg) + "; border: 1px solid " +
                          cssColor(p.cardBorder) + ";");
  auto& i = tintedIcon(icon, 40, p.textMuted);
  card->pack_start(i, Gtk::PACK_SHRINK);
  auto& t = cssLabel(title, detailCss(15, p.textPrimary, " font-weight: 700;"), "e2e_word_detail_empty_title");
  card->pack_start(t, Gtk::PACK_SHRINK);
  auto& m = cssLabel(message, detailCss(12.5, p.textSecondary));
  card->pack_start(m, Gtk::PACK_SHRINK);
  return *card;
}

// Joins the word's id with the parts of the state that the given tab shows. It is empty while no
// word is loaded, and since a loaded word always adds at least "|", the two cases can't be mixed
// up.
std::string detailTabViewKey(const WordDetailPageState& s, WordDetailTabKind kind) {
  const WordVo* w = s.word();
  if (!w) return {};
  std::string key = w->id.value_or("") + "|";
  switch (kind) {
    case WordDetailTabKind::detail:
      // Flags print as 0 or 1, and a list that isn't there prints "-", which keeps it apart from
      // an empty one printing "0". Id 42, edit mode off, three phrases and one sentence s1 with 2
      // hands and 0 feet give "42|03|s1:2:0".
      key += std::to_string(s.isSentenceEditMode()) + (s.phrases() ? std::to_string(s.phrases()->size()) : "-");
      if (!s.sentences()) key += "-";
      else
        for (const auto& st : *s.sentences())
          key += "|" + st.id + ":" + std::to_string(st.handCount) + ":" + std::to_string(st.footCount);
      // Votes count only in edit mode, so a change in them outside it doesn't cause a rebuild.
      if (s.isSentenceEditMode()) key += "|" + s.votes().stateKey();
      break;
    case WordDetailTabKind::similar:
      key += std::to_string(s.showSimilarTip()) + (w->similarWords ? std::to_string(w->similarWords->size()) : "-");
      break;
    case WordDetailTabKind::semantic:
      key += std::to_string(s.showSemanticTip()) + std::to_string(s.semanticSimilarWords().size());
      break;
    case WordDetailTabKind::cigen:
      key += std::to_string(s.showCigenTip());
      // Each id carries "+" while busy and "-" otherwise, so both the start and the end of loading
      // change the key. With the tip shown and r1 loading, word 42 gives "42|1r1+".
      for (const auto& [id, busy] : s.cigenLoading()) key += id + (busy ? "+" : "-");
      for (const auto& [id, words] : s.cigenExpandedWords()) key += id + std::to_string(words.size());
      break;
    // The synonyms tab ends up here: its content comes from the word alone, so the id is all its
    // key holds.
    default: break;
  }
  return key;
}

// Returns a managed box that the caller must pack and show. Without a word, or for a kind that has
// no case below, it is just the empty box with its margins, so callers never need to handle null.
Gtk::Widget& buildDetailTabView(const std::shared_ptr<WordDetailPageState>& s, WordDetailTabKind kind,
                                const AppThemeConfig& p) {
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  body->set_name("e2e_word_detail_tab_body");
  body->set_margin_top(8);
  body->set_margin_start(6);
  body->set_margin_end(6);
  body->set_margin_bottom(12);
  if (!s->word()) return *body;
  const WordVo& w = *s->word();
  switch (kind) {
    case WordDetailTabKind::similar:
      if (!w.similarWords || w.similarWords->empty())
        body->pack_start(buildEmptyStateCard("insert-text-symbolic", "暂无形近词", "该单词目前没有收录形近词内容", p),
                         Gtk::PACK_SHRINK);
      else
        relatedWordList(*body, s, kind, *w.similarWords, s->showSimilarTip(), p);
      break;
    case WordDetailTabKind::semantic:
      // An empty semantic list leaves the body blank, while the similar, synonyms and cigen tabs
      // show an empty card.
      if (!s->semanticSimilarWords().empty())
        relatedWordList(*body, s, kind, s->semanticSimilarWords(), s->showSemanticTip(), p);
      break;
    case WordDetailTabKind::detail: buildDetailBody(*body, s, p); break;
    case WordDetailTabKind::synonyms: synonymsBody(*body, s, p); break;
    case WordDetailTabKind::cigen: cigenBody(*body, s, p); break;
    default: break;
  }
  return *body;
}

}  // namespace vokra
