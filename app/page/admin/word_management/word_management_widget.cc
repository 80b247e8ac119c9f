/*
 * Lets an administrator look up a word and manage its meanings, sentences, pictures and
 * pronunciation. Typing and clicks call into a shared WordManagementState, mostly as detached
 * tasks, and its notifications schedule applyState, which rebuilds the body only when a key
 * computed from the state has changed. The search entry is outside that cycle: a flag tells text
 * written by code from text typed by the user. The constructor also gives the state its dialog
 * hooks, and the destructor withdraws the editor hooks before telling the state that the page has
 * gone.
 */
#include "app/page/admin/word_management/word_management_widget.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/db/ext/catalogue.h"
#include "app/page/admin/admin_screens.h"
#include "app/page/admin/word_management/word_management_dialogs.h"
#include "app/services/prefs.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word/word_pronounce.h"
#include "app/services/word_images/word_image_service.h"
#include "app/startup/admin_content_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/choice_pickers.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/painters.h"
#include "app/widget/sentence_text_view.h"
#include "app/widget/word_image_picture.h"
#include "engine/async/runtime.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr Color kWordMgmtGreen{0xFF18BA7C};
constexpr Color kWordMgmtRed{0xFFF44336};
constexpr Color kWordMgmtGrey{0xFF9E9E9E};
// Serves both as the requested tile width and as the divisor for the column count, so the two stay
// in step.
constexpr int kPictureTileMax = 200;
constexpr int kPictureGap = 12;
constexpr double kPictureAspect = 0.85;  // width to height

std::string wordMgmtCss(Color c, double size, const char* weight = "normal") {
  return fontSizeCss(size) + " color: " + cssColor(c) + "; font-weight: " + weight + ";";
}

Gtk::Button& wordMgmtButton(const std::string& label, const std::string& name, Color colour) {
  auto* b = Gtk::make_managed<Gtk::Button>(label);
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(*b, "background-image: none; border: none; box-shadow: none; padding: 2px 8px;");
  // The text style goes on the label inside the button, while the rule above strips the button's
  // own frame.
  if (auto* child = b->get_child()) setWidgetCss(*child, wordMgmtCss(colour, 13, "600"));
  return *b;
}

Gtk::Box& wordMgmtCard(const AppThemeConfig& palette, const std::string& name) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  card->set_name(name);
  setWidgetCss(*card, "background-color: " + cssOf(palette.cardBase) + "; border: 1px solid " +
                          cssOf(palette.cardBorder) + "; border-radius: 12px; padding: 12px;");
  return *card;
}

// Turns each question the state can ask into its dialog and passes the user's answer back. A value
// outside the listed cases falls through to false, which counts as a refusal.
Task<bool> askWordManagement(WordManagementConfirm which) {
  switch (which) {
    case WordManagementConfirm::deleteImage:
      co_return co_await confirmDialog("确认删除", "删除后不可恢复，确定要删除这张图片吗？", "删除", true);
    case WordManagementConfirm::deleteSentence:
      co_return co_await confirmRedLabelDialog("确认删除", "确定要删除这条例句吗？删除后相关资源也会被清理。", "删除");
    case WordManagementConfirm::regenerateSentence:
      co_return co_await confirmDialog(
          "重新生成例句", "确定要通过 AI 重新生成这条例句吗？系统将创作新例句并保留现有 ID，同时自动重新合成发音。",
          "重新生成");
    case WordManagementConfirm::regeneratePronunciation:
      co_return co_await confirmDialog(
          "确认重新生成", "系统将尝试重新从有道词典抓取真人发音，如果失败则使用 AI 生成。这会覆盖现有的音频文件，确定吗？",
          "确认");
  }
  co_return false;
}

// What the body shows, so that a change elsewhere (a regenerating flag, the field) rebuilds it only
// when it must.
std::string wordMgmtBodyKey(const WordManagementState& s) {
  // While a search runs the key is just "S", so changes to the old word or suggestions cause no
  // rebuild until it ends.
  std::string key = s.searching() ? "S" : "";
  if (!s.searching()) {
    if (const auto& w = s.word()) {
      // For the spelling "run" with id 7, two sentences, one picture and no regeneration, this
      // part reads "Wrun|7|2|1|". A word without an id gets "-" in that place.
      key += "W" + w->spell + "|" + w->id.value_or("-") + "|" + std::to_string(s.sentences().size()) + "|" +
             std::to_string(s.pictures().size()) + "|" + (s.regenerating() ? "r" : "");
      for (const auto& p : s.pictures()) key += p.id + ",";
      // The texts go in beside the ids because an edited or regenerated sentence can keep its id;
      // with ids alone the old text would stay on screen.
      for (const auto& x : s.sentences()) key += x.id + ":" + x.english.value_or("") + x.chinese.value_or("") + ",";
      if (w->meaningItems)
        for (const auto& m : *w->meaningItems) key += m.ciXing.value_or("") + m.meaning.value_or("") + ";";
    } else if (!s.suggestions().empty()) {
      key += "L";
      for (const auto& w : s.suggestions()) key += w.spell + ",";
    } else {
      // The two hints differ only by whether the field is empty. Typing on from one unmatched text
      // to another keeps "N" and leaves the body as it is.
      key += s.fieldText().empty() ? "E" : "N";
    }
  }
  return key;
}

}  // namespace

// Builds the fixed frame once, connects the inputs, installs the hooks and draws the first body
// last, when the widgets it needs exist.
WordManagementWidget::WordManagementWidget(std::shared_ptr<WordManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_word_mgmt_page");
  const auto palette = currentPalette();
  auto* bar = Gtk::make_managed<AppAppBar>("查词管理");

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(12);
  auto* searchRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  searchRow->set_name("e2e_word_mgmt_search_row");
  auto* searchButton = Gtk::make_managed<Gtk::Button>();
  searchButton->set_name("e2e_word_mgmt_search_button");
  searchButton->set_relief(Gtk::RELIEF_NONE);
  searchButton->add(tintedIcon("system-search-symbolic", 18, palette.textSecondary));
  _entry = Gtk::make_managed<Gtk::Entry>();
  _entry->set_name("e2e_word_mgmt_search");
  _entry->set_placeholder_text("输入要查询的单词拼写...");
  auto* clear = Gtk::make_managed<Gtk::Button>();
  clear->set_name("e2e_word_mgmt_clear");
  clear->set_relief(Gtk::RELIEF_NONE);
  clear->add(tintedIcon("edit-clear-symbolic", 18, palette.textSecondary));
  searchRow->pack_start(*searchButton, Gtk::PACK_SHRINK);
  searchRow->pack_start(*_entry, Gtk::PACK_EXPAND_WIDGET);
  searchRow->pack_start(*clear, Gtk::PACK_SHRINK);
  column->pack_start(*searchRow, Gtk::PACK_SHRINK);

  _scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  _scroll->set_name("e2e_word_mgmt_scroll");
  _scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  _body->set_margin_bottom(24);
  _scroll->add(*_body);
  column->pack_start(*_scroll, Gtk::PACK_EXPAND_WIDGET);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = column}), true, true);
  show_all();

  searchButton->signal_clicked().connect([this] { run(_state->searchWord()); });
  _entry->signal_activate().connect([this] { run(_state->searchWord()); });
  // Text set by writeField is skipped here, because its callers take care of the state themselves.
  // For typed text the field is recorded before the search starts, and an update is scheduled
  // because the choice of hint depends on the field being empty.
  _entry->signal_changed().connect([this] {
    if (_writingField) return;
    _state->setFieldText(_entry->get_text());
    run(_state->onSearchTextChanged(_entry->get_text()));
    _pendingUpdate.schedule();
  });
  // writeField silences the change handler, so the state has to be told of the empty text
  // explicitly.
  clear->signal_clicked().connect([this] {
    writeField("");
    run(_state->onSearchTextChanged(""));
    _pendingUpdate.schedule();
  });
  _fieldSub = _state->onFieldWritten([this](const std::string& text) { writeField(text); });

  std::weak_ptr<WordManagementState> weak = _state;
  // A reference, not a copy: the hooks assigned below must land in the state's own dependencies.
  auto& d = _state->deps();
  // None of these hooks captures the widget, so a dialog that is already open does not depend on
  // the page still being there.
  d.confirm = [](WordManagementConfirm which) { return askWordManagement(which); };
  // The dialog's coroutine takes the editor as a parameter and holds it until the dialog has
  // closed, so nothing here needs to store it.
  d.openSentenceEditor = [](SentenceVo sentence, std::function<void()> onSaved) {
    auto editor = SentenceEditState::create(sentenceEditAppDeps(), std::move(sentence), std::move(onSaved),
                                            SentenceEditState::SuccessOrder::callbackThenClose);
    engine::detach(showSentenceEditDialog(std::move(editor)));
  };
  d.openMeaningEditor = [](WordVo word, std::function<Task<void>()> onSaved) {
    auto editor = MeaningEditState::create(meaningEditAppDeps(), std::move(word), std::move(onSaved));
    engine::detach(showMeaningEditDialog(std::move(editor)));
  };

  // The update is scheduled, not applied on the spot: a rebuild removes the body's widgets, and a
  // notification may come while the click of one of its buttons is still being handled.
  _sub = _state->listen([this] { _pendingUpdate.schedule(); });
  // The accent is not part of the body key, so applyState would not notice the change. The
  // phonetics box is refilled directly, without touching the rest of the body.
  _accentSub = Prefs::pronunciationAccentNotifier().listen([this](const std::string&) { fillPhonetics(); });
  // A body key always starts with S, W, L, E or N and is never empty, so this first call differs
  // from the empty _drawnKey and does draw.
  applyState();
}

// The state can outlive the widget, since running tasks hold it. Clearing the hooks stops such a
// task from opening an editor for a page that is no longer there.
WordManagementWidget::~WordManagementWidget() {
  auto& d = _state->deps();
  d.openSentenceEditor = nullptr;
  d.openMeaningEditor = nullptr;
  _state->pageGone();
}

// The task works on the state, so the state is handed over to stay alive until the task ends, even
// when the page is destroyed in between. The widget itself gets no such protection.
void WordManagementWidget::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

// Replaces the field's text from code without starting a search. GTK emits the changed signal from
// within set_text, so the flag must be up before that call and down after it; otherwise the next
// typed letter would be ignored.
void WordManagementWidget::writeField(const std::string& text) {
  _writingField = true;
  _entry->set_text(text);
  // A position of -1 puts the cursor after the last character, ready for further typing.
  _entry->set_position(-1);
  _writingField = false;
  // The change handler was skipped, so the state's copy of the field is brought up to date here.
  _state->setFieldText(text);
}

// Brings the body in line with the state, or does nothing if the key matches the last one drawn.
// Calling it too often therefore costs only the building of the key.
void WordManagementWidget::applyState() {
  const std::string key = wordMgmtBodyKey(*_state);
  if (key == _drawnKey) return;
  _drawnKey = key;
  buildBody();
}

// Throws the old body away and builds one view. The order of the branches matches wordMgmtBodyKey:
// searching first, then the word, the suggestions and the hint. Changing it in one place alone
// would let the key describe a view that is not drawn.
void WordManagementWidget::buildBody() {
  // Read before the children go, since emptying the body can change the scroll range and with it
  // the position.
  const double scrolled = _scroll->get_vadjustment()->get_value();
  // The box is about to be removed with the rest of the body. Without the reset, an accent change
  // while no word is shown would make fillPhonetics write to a widget that is gone.
  _phonetics = nullptr;
  clearChildren(*_body);
  const auto palette = currentPalette();
  const auto& s = *_state;
  if (s.searching()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("e2e_word_mgmt_searching");
    spinner->set_size_request(32, 32);
    spinner->set_margin_top(40);
    spinner->start();
    _body->pack_start(*spinner, Gtk::PACK_SHRINK);
  } else if (s.word()) {
    _body->pack_start(buildWordView(*s.word()), Gtk::PACK_SHRINK);
  } else if (!s.suggestions().empty()) {
    _body->pack_start(buildSuggestions(), Gtk::PACK_SHRINK);
  } else {
    auto& hint = cssLabel(s.fieldText().empty() ? "请在上方搜索栏输入单词" : "未找到匹配的单词",
                          wordMgmtCss(palette.textSecondary, 15), "e2e_word_mgmt_hint");
    hint.set_margin_top(40);
    _body->pack_start(hint, Gtk::PACK_SHRINK);
  }
  _body->show_all();
  // Only the word view gets its position back, so that deleting or editing a sentence far down
  // does not throw the user to the top.
  if (s.word() && !s.searching()) _scroll->get_vadjustment()->set_value(scrolled);
}

Gtk::Widget& WordManagementWidget::buildSuggestions() {
  const auto palette = currentPalette();
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  list->set_name("e2e_word_mgmt_suggestions");
  int i = 0;
  for (const auto& w : _state->suggestions()) {
    // Names count from 0 in list order and are the stem for the names of the labels inside the
    // button.
    const std::string name = "e2e_word_mgmt_suggestion_" + std::to_string(i++);
    auto* item = Gtk::make_managed<Gtk::Button>();
    item->set_name(name);
    item->set_relief(Gtk::RELIEF_NONE);
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    row->pack_start(tintedIcon("system-search-symbolic", 18, palette.textSecondary), Gtk::PACK_SHRINK);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
    auto& spell = cssLabel(w.spell, wordMgmtCss(kWordMgmtGreen, 16, "bold"), name + "_spell");
    spell.set_xalign(0);
    texts->pack_start(spell, Gtk::PACK_SHRINK);
    auto& summary = cssLabel(getMeaningStr(w), wordMgmtCss(palette.textSecondary, 13), name + "_meaning");
    summary.set_xalign(0);
    summary.set_lines(1);
    summary.set_single_line_mode(true);
    summary.set_ellipsize(Pango::ELLIPSIZE_END);
    texts->pack_start(summary, Gtk::PACK_SHRINK);
    row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
    row->pack_end(tintedIcon("go-next-symbolic", 16, palette.textSecondary), Gtk::PACK_SHRINK);
    item->add(*row);
    // The spelling is copied, because w refers into the state's list, which may have been replaced
    // by the time of the click. Passing it on searches for that word, not for the text in the
    // field.
    item->signal_clicked().connect([this, spellText = w.spell] { run(_state->searchWord(spellText)); });
    list->pack_start(*item, Gtk::PACK_SHRINK);
  }
  return *list;
}

Gtk::Widget& WordManagementWidget::buildWordView(const WordVo& word) {
  const auto palette = currentPalette();
  auto* view = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  view->set_name("e2e_word_mgmt_word");
  view->pack_start(buildHeader(word), Gtk::PACK_SHRINK);
  auto& id = cssLabel(WordManagementState::idLine(word), wordMgmtCss(palette.textSecondary, 13), "e2e_word_mgmt_id");
  id.set_xalign(0);
  view->pack_start(id, Gtk::PACK_SHRINK);
  view->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
  // A word without a list of meanings simply gets no rows here; sentences and pictures still
  // follow.
  if (word.meaningItems) {
    int i = 0;
    for (const auto& m : *word.meaningItems) {
      const std::string name = "e2e_word_mgmt_meaning_" + std::to_string(i++);
      auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
      auto& text = cssLabel(m.ciXing.value_or("") + " " + m.meaning.value_or(""), wordMgmtCss(palette.textPrimary, 15),
                            name);
      text.set_xalign(0);
      text.set_line_wrap(true);
      line->pack_start(text, Gtk::PACK_SHRINK);
      // Both the book and its name are optional, so each is checked before the short name is
      // built.
      if (m.dict && m.dict->name)
        line->pack_start(cssLabel(dictShortName(*m.dict->name), wordMgmtCss(kWordMgmtGrey, 11), name + "_dict"),
                         Gtk::PACK_SHRINK);
      view->pack_start(*line, Gtk::PACK_SHRINK);
    }
  }
  view->pack_start(buildSentences(), Gtk::PACK_SHRINK);
  view->pack_start(buildPictures(), Gtk::PACK_SHRINK);
  return *view;
}

Gtk::Widget& WordManagementWidget::buildHeader(const WordVo& word) {
  const auto palette = currentPalette();
  auto* line = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  line->set_name("e2e_word_mgmt_header");
  auto add = [line](Gtk::Widget& w) {
    w.set_valign(Gtk::ALIGN_CENTER);
    line->pack_start(w, Gtk::PACK_SHRINK);
  };
  add(cssLabel(word.spell, wordMgmtCss(palette.textPrimary, 28, "bold"), "e2e_word_mgmt_spell"));
  auto* play = Gtk::make_managed<Gtk::Button>();
  play->set_name("e2e_word_mgmt_play");
  play->set_relief(Gtk::RELIEF_NONE);
  play->set_tooltip_text("播放发音");
  play->add(*Gtk::make_managed<ModernSoundWaveIcon>(20, false, palette.primary));
  play->signal_clicked().connect([this] { run(_state->playPronunciation()); });
  add(*play);
  // The member has to be set before fillPhonetics runs, which returns at once while it is null. It
  // stays valid until the next buildBody resets it.
  _phonetics = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  _phonetics->set_name("e2e_word_mgmt_phonetic");
  _phonetics->set_valign(Gtk::ALIGN_CENTER);
  add(*_phonetics);
  fillPhonetics();
  // The spinner takes the button's place, so a second regeneration cannot be started from here
  // while one runs. The flag is part of the body key, which is what swaps the two.
  if (_state->regenerating()) {
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->set_name("e2e_word_mgmt_regenerating");
    spinner->set_size_request(16, 16);
    spinner->start();
    add(*spinner);
  } else {
    auto& regenerate = wordMgmtButton("重生成发音", "e2e_word_mgmt_regenerate", palette.primary);
    regenerate.signal_clicked().connect([this] { run(_state->regeneratePronunciation()); });
    add(regenerate);
  }
  auto& edit = wordMgmtButton("编辑释义", "e2e_word_mgmt_edit_meanings", palette.primary);
  edit.signal_clicked().connect([this] { _state->editMeanings(); });
  add(edit);
  return *line;
}

// Runs from buildHeader for a new box and again on each accent change for the existing one, hence
// the clearing first: without it a second badge would appear beside the old one.
void WordManagementWidget::fillPhonetics() {
  // The accent can change while a spinner, suggestions or a hint is shown; then there is no box to
  // fill.
  if (!_phonetics || !_state->word()) return;
  clearChildren(*_phonetics);
  const auto palette = currentPalette();
  const auto pronounce = wordPronounceWithAccent(*_state->word());
  std::weak_ptr<WordManagementState> weak = _state;
  auto* badge = Gtk::make_managed<PronunciationAccentBadge>(
      pronounce.label, pronounce.isFallback, palette.primary, 12, [weak](const std::string&) {
        // The callback holds the state weakly and never uses the widget. It plays the word only if
        // the state still exists and reports itself as shown; the locked pointer then keeps the
        // state alive for the playback.
        if (auto s = weak.lock(); s && s->shown()) engine::detachKeepingAlive(s->playPronunciation(), s);
      });
  badge->set_name("e2e_word_mgmt_accent");
  _phonetics->pack_start(*badge, Gtk::PACK_SHRINK);
  // An empty phonetic is left out, as it would show as a bare "[]".
  if (!pronounce.phonetic.empty())
    _phonetics->pack_start(
        cssLabel("[" + pronounce.phonetic + "]", wordMgmtCss(palette.textSecondary, 15), "e2e_word_mgmt_phonetic_text"),
        Gtk::PACK_SHRINK);
  _phonetics->show_all();
}

Gtk::Widget& WordManagementWidget::buildSentences() {
  const auto palette = currentPalette();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  box->set_margin_top(12);
  const auto& sentences = _state->sentences();
  auto& heading = cssLabel("例句管理 (" + std::to_string(sentences.size()) + ")",
                           wordMgmtCss(palette.textPrimary, 17, "bold"), "e2e_word_mgmt_sentences_heading");
  heading.set_xalign(0);
  box->pack_start(heading, Gtk::PACK_SHRINK);
  // The heading with its zero stays above the placeholder card, and the early return skips the
  // list.
  if (sentences.empty()) {
    auto& card = wordMgmtCard(palette, "e2e_word_mgmt_no_sentences");
    card.pack_start(cssLabel("暂无相关例句", wordMgmtCss(palette.textSecondary, 14)), Gtk::PACK_SHRINK);
    box->pack_start(card, Gtk::PACK_SHRINK);
    return *box;
  }
  // The spelling goes along with each English sentence to the text builder; without a word it is
  // empty.
  const std::string spell = _state->word() ? _state->word()->spell : std::string();
  int i = 0;
  for (const auto& sentence : sentences) {
    const std::string name = "e2e_word_mgmt_sentence_" + std::to_string(i++);
    auto& card = wordMgmtCard(palette, name);
    auto& english = makeEnglishSpanText(sentence.english.value_or(""), spell,
                                        {.color = palette.textPrimary, .fontSize = 15});
    english.set_name(name + "_english");
    card.pack_start(english, Gtk::PACK_SHRINK);
    auto& chinese = makeChineseSpanText(sentence.chinese.value_or(""), {.color = palette.textSecondary, .fontSize = 14});
    chinese.set_name(name + "_chinese");
    card.pack_start(chinese, Gtk::PACK_SHRINK);
    card.pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
    auto* actions = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    actions->set_halign(Gtk::ALIGN_END);
    auto& regenerate = wordMgmtButton("重新生成", name + "_regenerate", palette.primary);
    // Each of the three handlers captures its own copy of the sentence. The loop variable refers
    // into the state's list, which may change before the click or while the task runs.
    regenerate.signal_clicked().connect([this, sentence] { run(_state->regenerateSentence(sentence)); });
    auto& edit = wordMgmtButton("编辑", name + "_edit", palette.primary);
    edit.signal_clicked().connect([this, sentence] { _state->editSentence(sentence); });
    auto& remove = wordMgmtButton("删除", name + "_delete", kWordMgmtRed);
    remove.signal_clicked().connect([this, sentence] { run(_state->deleteSentence(sentence)); });
    for (auto* b : {&regenerate, &edit, &remove}) actions->pack_start(*b, Gtk::PACK_SHRINK);
    card.pack_start(*actions, Gtk::PACK_SHRINK);
    box->pack_start(card, Gtk::PACK_SHRINK);
  }
  return *box;
}

// Lays the pictures out in rows of fixed-width tiles, with the number of columns computed from the
// body's width at the time of building.
Gtk::Widget& WordManagementWidget::buildPictures() {
  const auto palette = currentPalette();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);
  box->set_margin_top(12);
  const auto& pictures = _state->pictures();
  auto& heading = cssLabel("配图管理 (" + std::to_string(pictures.size()) + ")",
                           wordMgmtCss(palette.textPrimary, 17, "bold"), "e2e_word_mgmt_pictures_heading");
  heading.set_xalign(0);
  box->pack_start(heading, Gtk::PACK_SHRINK);
  if (pictures.empty()) {
    auto& card = wordMgmtCard(palette, "e2e_word_mgmt_no_pictures");
    card.pack_start(cssLabel("暂无相关配图", wordMgmtCss(palette.textSecondary, 14)), Gtk::PACK_SHRINK);
    box->pack_start(card, Gtk::PACK_SHRINK);
    return *box;
  }
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_name("e2e_word_mgmt_pictures");
  grid->set_column_spacing(kPictureGap);
  grid->set_row_spacing(kPictureGap);
  // GTK reports a width of 1 before the first layout, so 800 stands in until a real width is
  // known.
  const int width = _body->get_allocated_width() > 1 ? _body->get_allocated_width() : 800;
  // The last column needs no gap after it, so one gap is added to the width first: 412 px gives
  // 424 / 212 = 2 columns, exactly two tiles and one gap. A width of 150 gives 0, and the lower
  // bound of 1 then prevents a division by zero when the tiles are placed.
  const int columns = std::max(1, (width + kPictureGap) / (kPictureTileMax + kPictureGap));
  // 200 / 0.85 is 235.29, cut to 235. The picture below gets 40 less, 195, which leaves room for
  // the footer.
  const int tileHeight = static_cast<int>(kPictureTileMax / kPictureAspect);
  int i = 0;
  for (const auto& picture : pictures) {
    const std::string name = "e2e_word_mgmt_picture_" + std::to_string(i++);
    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    card->set_name(name);
    card->set_size_request(kPictureTileMax, tileHeight);
    setWidgetCss(*card, "background-color: " + cssOf(palette.cardBase) + "; border-radius: 10px;");
    // Only the id and the file are filled in, for building the picture's address.
    WordImageVo vo;
    vo.id = picture.id;
    vo.imageFile = picture.imageFile;
    auto* image = Gtk::make_managed<WordImagePicture>(WordImageService::imageUrl(vo),
                                                       WordPictureLook{.logTag = "管理后台"}, kPictureTileMax,
                                                       tileHeight - 40);
    image->set_name(name + "_image");
    card->pack_start(*image, Gtk::PACK_EXPAND_WIDGET);
    auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
    footer->set_margin_start(8);
    auto& id = cssLabel("ID: " + picture.id, wordMgmtCss(palette.textSecondary, 11), name + "_id");
    id.set_ellipsize(Pango::ELLIPSIZE_END);
    id.set_lines(1);
    id.set_xalign(0);
    footer->pack_start(id, Gtk::PACK_EXPAND_WIDGET);
    auto* remove = Gtk::make_managed<Gtk::Button>();
    remove->set_name(name + "_delete");
    remove->set_relief(Gtk::RELIEF_NONE);
    remove->add(tintedIcon("user-trash-symbolic", 18, kWordMgmtRed));
    remove->signal_clicked().connect([this, picture] { run(_state->deleteImage(picture)); });
    footer->pack_end(*remove, Gtk::PACK_SHRINK);
    card->pack_start(*footer, Gtk::PACK_SHRINK);
    // i was already raised when the name was made, so i - 1 is this picture's index. With 3
    // columns the fifth picture has index 4 and lands in column 1, row 1.
    grid->attach(*card, (i - 1) % columns, (i - 1) / columns);
  }
  box->pack_start(*grid, Gtk::PACK_SHRINK);
  return *box;
}

// Registers a factory, not a widget: each call makes a page with a fresh state, so no search
// carries over from an earlier visit. The widget is managed, so the container it is added to owns
// it.
void registerWordManagementScreen() {
  AdminScreens::registerScreen("WordManagementWidget", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<WordManagementWidget>(WordManagementState::create(wordManagementAppDeps()));
  });
}

}  // namespace vokra
