/*
 * Draws a dictionary's words as cards and runs the two dialogs reached from them, one editing a
 * word and one listing its example sentences. Each view draws from a shared state object and
 * listens to it: a click starts a coroutine on the state, the state notifies, and the view redraws
 * or adjusts its buttons. The tab's deps() object is handed on to both dialogs' states, and the
 * tab puts its confirmation prompts into it before loading starts. Detached tasks hold the states
 * strongly, so a request can finish after its view has gone.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/admin/dictionary_management/dict_words_tab.h"

#include <gtkmm.h>

#include "app/page/admin/dictionary_management/word_management_tab.h"
#include "app/page/admin/word_management/word_management_dialogs.h"
#include "app/startup/admin_content_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/sentence_text_view.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kDictWordsGreen{0xFF4CAF50};
constexpr Color kDictWordsRed{0xFFF44336};
constexpr int kSentenceBoxHeight = 400;

// fontSizeCss comes first and must bring its own semicolon, because only a space is put before the
// colour. The weight is written out even when normal, so it does not depend on what the label
// would inherit.
std::string dictWordsCss(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

Gtk::Button& dictWordsIconButton(const char* icon, Color colour, const std::string& tooltip, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_tooltip_text(tooltip);
  b->set_valign(Gtk::ALIGN_CENTER);
  b->add(tintedIcon(icon, 18, colour));
  return *b;
}

Gtk::Button& dictWordsTextButton(const char* icon, const std::string& label, Color colour, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  row->pack_start(tintedIcon(icon, 14, colour), Gtk::PACK_SHRINK);
  row->pack_start(cssLabel(label, dictWordsCss(colour, 13)), Gtk::PACK_SHRINK);
  b->add(*row);
  return *b;
}

// ---- "编辑单词"

struct WordField {
  const char* label;
  const char* hint;
  // Decides the widget: 1 gives a single-line entry, a larger number a text view with that fixed
  // height in lines.
  int lines;
  bool required;
  // A pointer to the string member, so one loop can fill the input from the editor and write
  // changes back to the same member, as in (*editor).*member.
  std::string DictWordEditState::*field;
  const char* name;
};

const WordField kWordFields[] = {
    {"单词拼写", "请输入单词拼写", 1, true, &DictWordEditState::spell, "spell"},
    {"简短描述", "请输入简短描述", 2, false, &DictWordEditState::shortDesc, "short_desc"},
    {"简短描述中文", "请输入简短描述的中文译文", 2, false, &DictWordEditState::shortDescCn, "short_desc_cn"},
    {"详细描述", "请输入详细描述", 3, false, &DictWordEditState::longDesc, "long_desc"},
    {"发音", "请输入发音", 1, false, &DictWordEditState::pronounce, "pronounce"},
    {"美式发音", "请输入美式发音", 1, false, &DictWordEditState::americaPronounce, "america_pronounce"},
    {"英式发音", "请输入英式发音", 1, false, &DictWordEditState::britishPronounce, "british_pronounce"},
    {"流行度", "请输入流行度数值", 1, false, &DictWordEditState::popularity, "popularity"},
};

Task<void> showEditWordDialog(std::shared_ptr<DictWordEditState> editor) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 480, "e2e_dict_word_edit_dialog");
  card.set_spacing(8);
  card.pack_start(cssLabel("编辑单词", dictWordsCss(palette.textPrimary, 17, "bold"), "e2e_dict_word_edit_title"),
                  Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(460);
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  scroll->add(*column);
  card.pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  std::weak_ptr<DictWordEditState> weak = editor;
  for (const auto& f : kWordFields) {
    const std::string name = std::string("e2e_dict_word_") + f.name;
    auto& label = cssLabel(std::string(f.label) + (f.required ? " *" : ""), dictWordsCss(palette.textSecondary, 13),
                           name + "_label");
    label.set_halign(Gtk::ALIGN_START);
    column->pack_start(label, Gtk::PACK_SHRINK);
    auto member = f.field;
    if (f.lines == 1) {
      auto* entry = Gtk::make_managed<Gtk::Entry>();
      entry->set_name(name);
      entry->set_placeholder_text(f.hint);
      // The text is set before the handler is connected, so filling the field does not count as an
      // edit. After that each change goes straight into the editor, and saving needs no step that
      // collects the fields.
      entry->set_text((*editor).*member);
      // This is a hint for on-screen keyboards; GTK does not reject other characters, so the
      // editor can receive text that is not a number.
      if (member == &DictWordEditState::popularity) entry->set_input_purpose(Gtk::INPUT_PURPOSE_NUMBER);
      entry->signal_changed().connect([weak, entry, member] {
        if (auto e = weak.lock()) (*e).*member = entry->get_text();
      });
      column->pack_start(*entry, Gtk::PACK_SHRINK);
    } else {
      auto& hint = cssLabel(f.hint, dictWordsCss(palette.textMuted, 14), name + "_hint");
      const auto input = placeholderTextView(name, hint, {.left = 6, .top = 4}, 8, 5, true);
      auto* view = input.view;
      input.scroll->set_shadow_type(Gtk::SHADOW_IN);
      view->get_buffer()->set_text((*editor).*member);
      const int line = view->create_pango_layout("Ag")->get_pixel_logical_extents().get_height();
      input.scroll->set_min_content_height(line * f.lines + 8);
      input.scroll->set_max_content_height(line * f.lines + 8);
      auto* field = input.field;
      view->get_buffer()->signal_changed().connect([weak, view, member] {
        if (auto e = weak.lock()) (*e).*member = view->get_buffer()->get_text(true);
      });
      column->pack_start(*field, Gtk::PACK_SHRINK);
    }
  }
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  buttons->set_halign(Gtk::ALIGN_END);
  auto* cancel = Gtk::make_managed<Gtk::Button>("取消");
  cancel->set_name("e2e_dict_word_cancel");
  const SavingButton save = savingButton("e2e_dict_word_save", "e2e_dict_word_saving");
  buttons->pack_start(*cancel, Gtk::PACK_SHRINK);
  buttons->pack_start(*save.button, Gtk::PACK_SHRINK);
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_dict_word_barrier"});
  // Without a dialog nothing would complete the wait further down, so the coroutine ends here.
  if (!dialog) co_return;
  std::weak_ptr<GeneralDialog> weakDialog = dialog;
  Completion<bool> closed;
  auto escape = closeOnEscape(card, weakDialog);
  closeWithEditor(dialog, editor, *cancel, [closed]() mutable { closed.complete(true); });
  save.button->signal_clicked().connect([editor] { engine::detachKeepingAlive(editor->save(), editor); });
  // The cancel button and the parts of save belong to the card, so they are touched only while the
  // dialog is still open. Cancel is disabled during a save.
  auto sub = editor->listen([weakDialog, cancel, save, editor] {
    auto d = weakDialog.lock();
    if (!d || !d->isOpen()) return;
    cancel->set_sensitive(!editor->saving());
    save.showSaving(editor->saving());
  });
  co_await closed.wait();
  escape.disconnect();
  // The listener holds the editor it listens to; dropping it ends that hold along with the
  // notifications.
  sub.reset();
}

// ---- "例句管理 - <spell>"

void fillSentenceList(Gtk::Box& box, const std::shared_ptr<WordSentencesState>& list) {
  // Rebuilds the box from nothing for one of three cases. Loading is tested first, so a reload
  // shows the spinner in place of the old sentences, and the empty text appears only when no load
  // is running.
  clearChildren(box);
  const auto palette = currentPalette();
  if (list->loading()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("e2e_word_sentences_loading");
    spinner->set_size_request(32, 32);
    spinner->set_valign(Gtk::ALIGN_CENTER);
    spinner->start();
    box.pack_start(*spinner, Gtk::PACK_EXPAND_WIDGET);
  } else if (list->sentences().empty()) {
    box.pack_start(cssLabel("暂无例句", dictWordsCss(palette.textSecondary, 14), "e2e_word_sentences_empty"),
                   Gtk::PACK_EXPAND_WIDGET);
  } else {
    auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
    scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    scroll->add(*column);
    // The buttons hold the list weakly and their sentence by value: a reload may replace the
    // list's sentences while a handler or its task still needs one.
    std::weak_ptr<WordSentencesState> weak = list;
    int i = 0;
    for (const auto& sentence : list->sentences()) {
      const std::string name = "e2e_word_sentence_" + std::to_string(i++);
      auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
      card->set_name(name);
      setWidgetCss(*card, "background-color: " + cssOf(palette.cardBase) + "; border: 1px solid " +
                              cssOf(palette.cardBorder) + "; border-radius: 10px; padding: 10px;");
      auto& english = makeEnglishSpanText(sentence.english.value_or(""), list->word().word.spell,
                                          {.color = palette.textPrimary, .fontSize = 16, .fontWeight = 500});
      english.set_name(name + "_english");
      card->pack_start(english, Gtk::PACK_SHRINK);
      auto& chinese = makeChineseSpanText(sentence.chinese.value_or(""), {.color = palette.textSecondary, .fontSize = 14});
      chinese.set_name(name + "_chinese");
      card->pack_start(chinese, Gtk::PACK_SHRINK);
      card->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
      auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
      actions->set_halign(Gtk::ALIGN_END);
      auto& regenerate = dictWordsTextButton("view-refresh-symbolic", "重新生成", palette.primary, name + "_regenerate");
      regenerate.signal_clicked().connect([weak, sentence] {
        if (auto l = weak.lock()) engine::detachKeepingAlive(l->regenerateSentence(sentence), l);
      });
      auto& edit = dictWordsTextButton("document-edit-symbolic", "编辑", palette.primary, name + "_edit");
      edit.signal_clicked().connect([weak, sentence] {
        auto l = weak.lock();
        if (!l) return;
        // The editor's callback holds the list weakly as well and reloads only while the list is
        // open, so a save that succeeds after the sentence dialog has closed starts no new load.
        std::weak_ptr<WordSentencesState> again = l;
        auto editor = SentenceEditState::create(
            sentenceEditAppDeps(), sentence,
            [again] {
              if (auto l = again.lock(); l && l->open()) engine::detachKeepingAlive(l->loadSentences(), l);
            },
            SentenceEditState::SuccessOrder::callbackThenClose);
        engine::detach(showSentenceEditDialog(std::move(editor)));
      });
      auto& remove = dictWordsTextButton("user-trash-symbolic", "删除", kDictWordsRed, name + "_delete");
      remove.signal_clicked().connect([weak, sentence] {
        // A thrown delete is left to the app's handler of uncaught errors.
        if (auto l = weak.lock()) engine::detachKeepingAlive(l->deleteSentence(sentence), l);
      });
      for (auto* b : {&regenerate, &edit, &remove}) actions->pack_start(*b, Gtk::PACK_SHRINK);
      card->pack_start(*actions, Gtk::PACK_SHRINK);
      column->pack_start(*card, Gtk::PACK_SHRINK);
    }
    box.pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  }
  box.show_all();
}

// Draws the list once before opening, then follows its state until the dialog closes. Loading
// starts only after the listener is in place, so the changes it causes are shown.
Task<void> showWordSentencesDialog(std::shared_ptr<WordSentencesState> list) {
  const auto palette = currentPalette();
  auto& card = frostedCard(palette, 560, "e2e_word_sentences_dialog");
  card.set_spacing(8);
  card.pack_start(cssLabel("例句管理 - " + list->word().word.spell, dictWordsCss(palette.textPrimary, 17, "bold"),
                           "e2e_word_sentences_title"),
                  Gtk::PACK_SHRINK);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  box->set_name("e2e_word_sentences_box");
  box->set_size_request(-1, kSentenceBoxHeight);
  card.pack_start(*box, Gtk::PACK_SHRINK);
  auto* close = Gtk::make_managed<Gtk::Button>("关闭");
  close->set_name("e2e_word_sentences_close");
  close->set_halign(Gtk::ALIGN_END);
  card.pack_start(*close, Gtk::PACK_SHRINK);
  fillSentenceList(*box, list);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "e2e_word_sentences_barrier"});
  if (!dialog) co_return;
  std::weak_ptr<GeneralDialog> weak = dialog;
  Completion<bool> closed;
  auto escape = closeOnEscape(card, weak);
  // The close button only asks the dialog to close; the end is handled here. The list is told
  // first, and then the waiting coroutine is released to take down its listeners.
  dialog->onClosed([closed, list]() mutable {
    list->dialogGone();
    closed.complete(true);
  });
  close->signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  auto sub = list->listen([weak, box, list] {
    // After the click that changed the list has been handled: it may have come from a card's button.
    runBeforeNextFrame([weak, box, list] {
      // The dialog may close between the notification and the frame. The box belongs to the
      // dialog's card, so the dialog is checked at this moment, before the box is used.
      if (auto d = weak.lock(); d && d->isOpen()) fillSentenceList(*box, list);
    });
  });
  engine::detachKeepingAlive(list->loadSentences(), list);
  co_await closed.wait();
  escape.disconnect();
  sub.reset();
}

}  // namespace

// The order matters: the widgets exist before applyState() fills _body, and the prompts and the
// listener are in place before loadWords() starts.
DictWordsTab::DictWordsTab(std::shared_ptr<DictWordsTabState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 10), _state(std::move(state)) {
  set_name("e2e_dict_words_tab");
  set_margin_start(16);
  set_margin_end(16);
  set_margin_top(12);
  const auto palette = currentPalette();
  auto* search = Gtk::make_managed<Gtk::SearchEntry>();
  search->set_name("e2e_dict_words_search");
  search->set_placeholder_text("搜索单词...");
  search->signal_changed().connect([this, search] { _state->setQuery(search->get_text()); });
  pack_start(*search, Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_dict_words_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  _body->set_margin_bottom(16);
  scroll->add(*_body);
  pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  show_all();

  // d is a reference, so the prompts land in the state's own deps, and the dialogs opened from a
  // card receive them through deps(). Each returns a task, so its caller can suspend until the
  // user has answered.
  auto& d = _state->deps();
  d.confirmRemove = [](std::string spell) -> Task<bool> {
    co_return co_await confirmDialog("确认删除", "确定要删除单词 \"" + spell + "\" 吗？\n\n此操作不可撤销。", "删除", true);
  };
  d.confirmSentenceDelete = []() -> Task<bool> {
    co_return co_await confirmDialog("确认删除", "确定要删除这条例句吗？删除后相关资源也会被清理。", "删除", true);
  };
  d.confirmSentenceRegenerate = []() -> Task<bool> {
    co_return co_await confirmDialog(
        "重新生成例句", "确定要通过 AI 重新生成这条例句吗？系统将创作新例句并保留现有 ID，同时自动重新合成发音。",
        "重新生成");
  };
  // The redraw is scheduled instead of called directly: applyState() clears every card, and the
  // notification may come from a click on a button in one of them.
  _sub = _state->listen([this] { _pendingUpdate.schedule(); });
  applyState();
  run(_state->loadWords());
}

// Tasks started through run() hold the state and may keep it past this widget, so it is told that
// its view has gone.
DictWordsTab::~DictWordsTab() { _state->tabGone(); }

void DictWordsTab::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

void DictWordsTab::applyState() {
  clearChildren(*_body);
  const auto palette = currentPalette();
  const auto& s = *_state;
  if (s.loading()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("e2e_dict_words_loading");
    spinner->set_size_request(32, 32);
    spinner->set_margin_top(40);
    spinner->start();
    _body->pack_start(*spinner, Gtk::PACK_SHRINK);
    _body->show_all();
    return;
  }
  // Rows are a flat list in which a row is either a header or a word. An empty result has two
  // causes, told apart by words(): the dictionary has no words, or none match the search.
  const auto rows = s.rows();
  if (rows.empty()) {
    auto* empty = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
    empty->set_margin_top(40);
    empty->pack_start(tintedIcon("accessories-dictionary-symbolic", 48, palette.textMuted), Gtk::PACK_SHRINK);
    empty->pack_start(cssLabel(s.words().empty() ? "词典中没有单词" : "未找到匹配的单词",
                               dictWordsCss(palette.textSecondary, 15), "e2e_dict_words_empty"),
                      Gtk::PACK_SHRINK);
    _body->pack_start(*empty, Gtk::PACK_SHRINK);
    _body->show_all();
    return;
  }
  // Each kind is numbered on its own: the rows header, word, word, header, word give headers 0 and
  // 1 and words 0, 1 and 2. Word numbers run on across headers.
  int header = 0, word = 0;
  for (const auto& row : rows) {
    if (row.header) {
      auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
      box->set_name("e2e_dict_words_header_" + std::to_string(header));
      setWidgetCss(*box, "background-color: " + cssOf(Color(palette.accent).withOpacity(0.12)) +
                             "; border-left: 4px solid " + cssOf(palette.accent) + "; padding: 6px 10px;");
      box->pack_start(cssLabel(*row.header, dictWordsCss(palette.textPrimary, 14, "bold"),
                               "e2e_dict_words_header_" + std::to_string(header) + "_text"),
                      Gtk::PACK_SHRINK);
      ++header;
      _body->pack_start(*box, Gtk::PACK_SHRINK);
    } else {
      _body->pack_start(buildWordCard(*row.word, word++), Gtk::PACK_SHRINK);
    }
  }
  _body->show_all();
}

// index is the position among the words currently shown and serves only for widget names, while
// the badge shows the word's own seq. After a search the first card can therefore have index 0 and
// seq 37.
Gtk::Widget& DictWordsTab::buildWordCard(const DictWordVo& word, int index) {
  const auto palette = currentPalette();
  const std::string name = "e2e_dict_word_" + std::to_string(index);
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  card->set_name(name);
  setWidgetCss(*card, "background-color: " + cssOf(palette.cardBase) + "; border-radius: 10px; padding: 8px;");
  auto& badge = cssLabel(std::to_string(word.seq), dictWordsCss(Color(0xFFFFFFFF), 12, "bold"), name + "_seq");
  setWidgetCss(badge, dictWordsCss(Color(0xFFFFFFFF), 12, "bold") + " background-color: " + cssOf(palette.primary) +
                          "; border-radius: 999px; min-width: 28px; min-height: 28px;");
  badge.set_valign(Gtk::ALIGN_CENTER);
  card->pack_start(badge, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& spell = cssLabel(word.word.spell, dictWordsCss(palette.textPrimary, 15, "bold"), name + "_spell");
  spell.set_xalign(0);
  texts->pack_start(spell, Gtk::PACK_SHRINK);
  // A missing and an empty list of meanings both leave the line out. Otherwise just the first
  // meaning is shown, cut with an ellipsis to one line so that a long one does not stretch the
  // card.
  if (word.word.meaningItems && !word.word.meaningItems->empty()) {
    auto& meaning = cssLabel(word.word.meaningItems->front().meaning.value_or(""),
                             dictWordsCss(palette.textSecondary, 13), name + "_meaning");
    meaning.set_xalign(0);
    meaning.set_lines(1);
    meaning.set_single_line_mode(true);
    meaning.set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(meaning, Gtk::PACK_SHRINK);
  }
  card->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto& sentences = dictWordsIconButton("accessories-character-map-symbolic", kDictWordsGreen, "例句管理", name + "_sentences");
  auto& edit = dictWordsIconButton("document-edit-symbolic", palette.textSecondary, "编辑单词", name + "_edit");
  auto& remove = dictWordsIconButton("user-trash-symbolic", kDictWordsRed, "删除单词", name + "_delete");
  std::weak_ptr<DictWordsTabState> weak = _state;
  // The handlers copy the word, because a reload can replace the rows this reference came from.
  sentences.signal_clicked().connect([weak, word] {
    if (auto s = weak.lock()) engine::detach(showWordSentencesDialog(WordSentencesState::create(s->deps(), word)));
  });
  edit.signal_clicked().connect([weak, word] {
    auto s = weak.lock();
    if (!s) return;
    // The callback given to the editor reloads the words only while the tab is still shown. It
    // holds the tab's state weakly, so it does not keep that state alive by itself.
    auto editor = DictWordEditState::create(s->deps(), word, [weak] {
      if (auto s = weak.lock(); s && s->shown()) engine::detachKeepingAlive(s->loadWords(), s);
    });
    engine::detach(showEditWordDialog(std::move(editor)));
  });
  remove.signal_clicked().connect([this, word] { run(_state->removeWord(word)); });
  for (auto* b : {&sentences, &edit, &remove}) card->pack_start(*b, Gtk::PACK_SHRINK);
  return *card;
}

void installDictWordsTab() {
  // The factory makes a new state and a new view on each call. The widget is managed, so the
  // container it is put into becomes its owner.
  installWordManagementTab([](const DictStatsVo& dict) -> Gtk::Widget* {
    return Gtk::make_managed<DictWordsTab>(DictWordsTabState::create(dictWordsTabAppDeps(), dict.id));
  });
}

}  // namespace vokra
