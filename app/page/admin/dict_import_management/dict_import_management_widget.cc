/*
 * Builds the admin form that deletes a system dictionary or submits a word list for import, with a
 * card for the import task below. User input flows from widget signals into the state's setters,
 * and changes flow back when the state notifies update(), which copies its values into the
 * widgets. The _writing flag separates the two directions: it is set while code writes to a
 * widget, and the signal handlers ignore changes made under it. Long actions are coroutines
 * detached together with the shared state, so they may outlast the page. The cards must be built
 * before the first update(), which dereferences their widgets.
 */
#include "app/widget/wheel_passes.h"
#include "app/page/admin/dict_import_management/dict_import_management_widget.h"

#include <gtkmm.h>

#include <algorithm>

#include "app/page/admin/admin_screens.h"
#include "app/page/admin/dict_import_management/dict_search_sheet.h"
#include "app/page/admin/dict_import_management/import_task_card.h"
#include "app/router/app_router.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/chip_row.h"
#include "app/widget/admin/confirm_dialog.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/line_icon.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr Color kImportGreen{0xFF4CAF50};
constexpr Color kImportRed{0xFFF44336};
constexpr Color kImportWhite{0xFFFFFFFF};
constexpr const char* kGroupPlaceholder = "请选择一个分组 (必填)";
constexpr int kWordListHeight = 180;

bool importDarkStyle() { return DarkMode::instance().isDarkMode(); }

std::string importPageBackground() { return importDarkStyle() ? "#121212" : "#F8F9FA"; }

// The two alignments do different jobs: halign puts the label at the start of its column, xalign
// puts the text at the start of the label. Wrapping matters because the page never scrolls
// sideways, so a long unwrapped line would force the whole page wider.
Gtk::Label& importStartLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& label = cssLabel(text, css, name);
  label.set_halign(Gtk::ALIGN_START);
  label.set_xalign(0);
  label.set_line_wrap(true);
  return label;
}

std::string secondaryText(const AppThemeConfig& palette) { return " color: " + cssColor(palette.textSecondary) + ";"; }

// The dark or light colour is read once, when the card is built; update() does not restyle it.
Gtk::Box& importCard(const std::string& name) {
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name(name);
  setWidgetCss(*card, std::string("background-color: ") + (importDarkStyle() ? "#1E1E1E" : "#ffffff") +
                          "; border-radius: 12px; box-shadow: 0 1px 4px rgba(0,0,0,0.12); padding: 16px;");
  return *card;
}

// The title row of a card: an icon beside bold text.
Gtk::Widget& cardTitle(const char* icon, Color iconColour, const std::string& text, const std::string& name) {
  const auto palette = currentPalette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  // A null icon gives a title of text alone, in which case iconColour is not used; the import
  // card's title is made this way.
  if (icon) row->pack_start(tintedIcon(icon, 22, iconColour), Gtk::PACK_SHRINK);
  row->pack_start(cssLabel(text, fontSizeCss(17) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";", name),
                  Gtk::PACK_SHRINK);
  return *row;
}

// Icon and label are fixed to white, so the fill has to be dark enough to read them on. The submit
// button is not made here because update() needs pointers to its icon, spinner and label.
Gtk::Button& filledButton(const char* icon, const std::string& label, Color fill, const std::string& name) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_CENTER);
  row->pack_start(tintedIcon(icon, 18, kImportWhite), Gtk::PACK_SHRINK);
  row->pack_start(cssLabel(label, "color: #ffffff; font-weight: bold;"), Gtk::PACK_SHRINK);
  b->add(*row);
  setWidgetCss(*b, "background-image: none; background-color: " + cssColor(fill) +
                       "; border: none; border-radius: 10px; padding: 10px; box-shadow: none;");
  return *b;
}

// Passing true includes text hidden by tags, so the result is the whole buffer and can be compared
// with the state's string.
std::string importBufferText(Gtk::TextView& view) { return view.get_buffer()->get_text(true); }

}  // namespace

DictImportManagementWidget::DictImportManagementWidget(std::shared_ptr<DictImportManagementState> state,
                                                       AppRouter& router, SystemDictSearch::Search search)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _router(router), _search(std::move(search)) {
  set_name("e2e_dict_import_page");
  auto& review =
      roundIconButton("image-x-generic-symbolic", "AI 配图审核", "e2e_dict_import_image_review", kImportWhite);
  review.signal_clicked().connect([this] { _router.push("/admin_image_review"); });
  auto* bar = Gtk::make_managed<AppAppBar>("AI 词书资源管理", std::vector<Gtk::Widget*>{&review});

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  column->set_name("e2e_dict_import_column");
  column->set_margin_start(16);
  column->set_margin_end(16);
  column->set_margin_top(16);
  column->set_margin_bottom(16);
  column->pack_start(buildRemovalCard(), Gtk::PACK_SHRINK);
  column->pack_start(buildImportCard(), Gtk::PACK_SHRINK);
  // The card works on the state by reference, while this page holds the shared pointer that keeps
  // it alive. Its actions come back here because two of them are coroutines that need run(), and
  // cancelling also asks for confirmation first.
  _taskCard = Gtk::make_managed<ImportTaskCard>(
      *_state, ImportTaskCard::Actions{
                   .cancelTask = [this] { run(confirmCancelTask()); },
                   .openWord = [this](const std::string& spell,
                                      const std::string& notFound) { run(_state->openImportedWord(spell, notFound)); },
                   .showFailedEntry = [this](const std::string& text) { _state->showFailedEntry(text); },
               });
  column->pack_start(*_taskCard, Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_dict_import_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*column);
  // On the viewport, not the scrolled window: a scrolled window's style reaches its edge shades too,
  // which then paint 40 opaque pixels of page colour over the rows at the top and bottom edges.
  if (auto* viewport = scroll->get_child()) setWidgetCss(*viewport, "background-color: " + importPageBackground() + ";");

  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = scroll}), true, true);
  show_all();
  // The order matters: the widgets exist by now, the subscription is in place before open() can
  // send a notification, and the direct update() fills the form even if open() sends none.
  _sub = _state->listen([this] { update(); });
  _state->open();
  update();
}

DictImportManagementWidget::~DictImportManagementWidget() {
  // The lifetime ends before the state hears of it, so whatever pageGone() sets off already finds
  // the tokens expired. Coroutines waiting on a dialog hold such a token and check it when they
  // resume.
  _lifetime.end();
  _state->pageGone();
}

// The state is handed over with the task because the coroutine can still be running when the page,
// and its own pointer to the state, is gone.
void DictImportManagementWidget::run(Task<void> task) { engine::detachKeepingAlive(std::move(task), _state); }

void DictImportManagementWidget::syncText(Gtk::Entry& entry, const std::string& text) {
  // Equal text is left alone, which keeps the cursor in place while typing: after the user types
  // "12" the state holds "12", the update that follows finds both the same and does not touch the
  // entry.
  if (entry.get_text() == text) return;
  // The entry emits its changed signal inside set_text(), so the flag has to be up around the
  // call. It is then cleared, not restored to its earlier value, so syncText() must not be called
  // from within another _writing section.
  _writing = true;
  entry.set_text(text);
  _writing = false;
}

void DictImportManagementWidget::syncText(Gtk::TextView& view, const std::string& text) {
  if (importBufferText(view) == text) return;
  // The buffer's set_text() deletes the old text and then inserts the new, signalling a change for
  // each step. Without the flag the state would be told in between that the text is empty.
  _writing = true;
  view.get_buffer()->set_text(text);
  _writing = false;
}

// ---- removal card

Gtk::Widget& DictImportManagementWidget::buildRemovalCard() {
  auto& card = importCard("e2e_dict_remove_card");
  card.pack_start(cardTitle("user-trash-symbolic", kImportRed, "删除系统词书及垃圾回收", "e2e_dict_remove_title"),
                  Gtk::PACK_SHRINK);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  // The entry is kept in _removeId so that update() can show an id that was picked in the search
  // sheet and not typed.
  auto& field = textField("remove_id", "要删除的系统词书ID", _state->removeDictId(),
                          [this](std::string id) { _state->setRemoveDictId(std::move(id)); }, &_removeId);
  row->pack_start(field, true, true);
  auto& search = roundIconButton("system-search-symbolic", "搜索系统自带的词库查询ID", "e2e_dict_remove_search",
                                 currentPalette().primary);
  // The field has a label above its entry; aligning the button to the bottom sets it beside the
  // entry and not halfway up the pair.
  search.set_valign(Gtk::ALIGN_END);
  search.signal_clicked().connect([this] { run(openSearchSheet()); });
  row->pack_start(search, Gtk::PACK_SHRINK);
  card.pack_start(*row, Gtk::PACK_SHRINK);
  auto& remove = filledButton("user-trash-symbolic", "彻底粉碎此词书", kImportRed, "e2e_dict_remove_delete");
  remove.signal_clicked().connect([this] { run(_state->deleteDict()); });
  card.pack_start(remove, Gtk::PACK_SHRINK);
  return card;
}

Task<void> DictImportManagementWidget::openSearchSheet() {
  // The token and the state are copied into the coroutine frame before the first suspension, and
  // the callback captures those copies instead of this. A pick made after the page is destroyed is
  // dropped by the token check. The search object is new for each opening, so one sheet's search
  // does not share an object with the next.
  const auto alive = _lifetime.token();
  auto state = _state;
  co_await showDictSearchSheet(std::make_shared<SystemDictSearch>(_search), [alive, state](const std::string& id) {
    if (alive) state->setRemoveDictId(id);
  });
}

Task<void> DictImportManagementWidget::confirmCancelTask() {
  const auto alive = _lifetime.token();
  auto state = _state;
  const bool yes = co_await confirmWarningDialog(
      "终止任务", "正在运行的导入任务将被强行切断，之前已处理的单词将会保留。确定要终止吗？", "强行终止");
  // The page may have been destroyed while the question was open, so a yes counts only if the
  // token still holds. From here on the code uses the local state pointer and no member of the
  // page.
  if (!yes || !alive) co_return;
  co_await state->cancelTask();
}

// ---- import card

Gtk::Widget& DictImportManagementWidget::textField(const std::string& key, const std::string& label, std::string initial,
                                                   std::function<void(std::string)> set, Gtk::Entry** out) {
  // The initial text is set before the handler is connected, so building the form does not call
  // the setter. The out pointer is optional: a caller passes it for a field that update() has to
  // rewrite, and a field without one changes only through the user's typing.
  const auto palette = currentPalette();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  box->pack_start(importStartLabel(label, fontSizeCss(12) + secondaryText(palette), "e2e_dict_field_label_" + key),
                  Gtk::PACK_SHRINK);
  auto* entry = Gtk::make_managed<Gtk::Entry>();
  entry->set_name("e2e_dict_field_" + key);
  entry->set_text(initial);
  entry->signal_changed().connect([this, entry, set = std::move(set)] {
    if (!_writing) set(entry->get_text());
  });
  box->pack_start(*entry, Gtk::PACK_SHRINK);
  if (out) *out = entry;
  return *box;
}

// The new switch is returned through sw, with no handler attached; the caller connects one once
// the pointer is stored.
Gtk::Widget& DictImportManagementWidget::switchRow(const std::string& key, const std::string& title,
                                                   const std::string& subtitle, Gtk::Switch*& sw) {
  const auto palette = currentPalette();
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  texts->pack_start(importStartLabel(title, fontSizeCss(15) + " color: " + cssColor(palette.textPrimary) + ";",
                                     "e2e_dict_import_switch_title_" + key),
                    Gtk::PACK_SHRINK);
  texts->pack_start(importStartLabel(subtitle, fontSizeCss(12) + secondaryText(palette),
                                     "e2e_dict_import_switch_subtitle_" + key),
                    Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  sw = Gtk::make_managed<Gtk::Switch>();
  sw->set_name("e2e_dict_import_switch_" + key);
  sw->set_valign(Gtk::ALIGN_CENTER);
  row->pack_end(*sw, Gtk::PACK_SHRINK);
  return *row;
}

// Creates the import form and stores pointers to the parts that update() changes later. Chips, the
// group list and the visibility of the hidden parts are not settled here: they wait for the first
// update().
Gtk::Widget& DictImportManagementWidget::buildImportCard() {
  const auto palette = currentPalette();
  auto& card = importCard("e2e_dict_import_card");
  card.pack_start(cardTitle(nullptr, palette.primary, "导入系统词库", "e2e_dict_import_title"), Gtk::PACK_SHRINK);
  card.pack_start(textField("name", "目标词典名称 (如果同名则追加, 否则新建)", _state->dictName(),
                            [this](std::string name) { _state->setDictName(std::move(name)); }),
                  Gtk::PACK_SHRINK);

  auto* description = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
  description->pack_start(importStartLabel("词书描述 (选填)", fontSizeCss(12) + secondaryText(palette),
                                           "e2e_dict_field_label_description"),
                          Gtk::PACK_SHRINK);
  _description = Gtk::make_managed<Gtk::TextView>();
  _description->set_name("e2e_dict_field_description");
  _description->set_wrap_mode(Gtk::WRAP_WORD_CHAR);
  // Tab moves the focus to the next field instead of being typed into the description.
  _description->set_accepts_tab(false);
  _description->get_buffer()->signal_changed().connect([this] {
    if (!_writing) _state->setDescription(importBufferText(*_description));
  });
  auto* descriptionScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  descriptionScroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  descriptionScroll->set_shadow_type(Gtk::SHADOW_IN);
  descriptionScroll->set_min_content_height(2 * 22);  // two lines
  descriptionScroll->add(*_description);
  description->pack_start(*descriptionScroll, Gtk::PACK_SHRINK);
  card.pack_start(*description, Gtk::PACK_SHRINK);

  _found = &importStartLabel("", fontSizeCss(13) + " font-weight: 600; color: " + cssColor(kImportGreen) + ";",
                             "e2e_dict_import_found");
  // Keeps the constructor's show_all() from revealing the label; update() alone shows it, when the
  // state reports an existing dictionary.
  _found->set_no_show_all(true);
  card.pack_start(*_found, Gtk::PACK_SHRINK);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->pack_start(cssLabel("单词列表输入区", fontSizeCss(14) + " font-weight: 600; color: " +
                                                   cssColor(palette.textPrimary) + ";"),
                     Gtk::PACK_SHRINK);
  auto* shuffle = Gtk::make_managed<Gtk::Button>();
  shuffle->set_name("e2e_dict_import_shuffle");
  shuffle->set_relief(Gtk::RELIEF_NONE);
  auto* shuffleContent = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  shuffleContent->pack_start(tintedIcon("media-playlist-shuffle-symbolic", 16, palette.primary), Gtk::PACK_SHRINK);
  shuffleContent->pack_start(cssLabel("按MD5打乱排序", fontSizeCss(13) + " color: " + cssColor(palette.primary) + ";"),
                             Gtk::PACK_SHRINK);
  shuffle->add(*shuffleContent);
  setWidgetCss(*shuffle, "background-image: none; border: none; box-shadow: none; padding: 4px 8px;");
  // The handler changes the state only. The resulting order reaches the text view through
  // update(), where syncText() replaces the buffer under the _writing flag.
  shuffle->signal_clicked().connect([this] { _state->shuffleByMd5(); });
  header->pack_end(*shuffle, Gtk::PACK_SHRINK);
  card.pack_start(*header, Gtk::PACK_SHRINK);

  _wordsLabel = &importStartLabel(_state->wordListLabel(), fontSizeCss(12) + secondaryText(palette),
                                  "e2e_dict_import_words_label");
  card.pack_start(*_wordsLabel, Gtk::PACK_SHRINK);
  _words = Gtk::make_managed<Gtk::TextView>();
  _words->set_name("e2e_dict_import_words");
  _words->set_wrap_mode(Gtk::WRAP_CHAR);
  _words->set_accepts_tab(false);
  _words->set_left_margin(8);
  _words->set_top_margin(8);
  setWidgetCss(*_words, "font-family: monospace; " + fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";");
  // Filled before the handler below is connected, so text the state already holds is not sent back
  // to it as a user edit.
  _words->get_buffer()->set_text(_state->wordList());
  _words->get_buffer()->signal_changed().connect([this] {
    if (!_writing) _state->editWordList(importBufferText(*_words));
  });
  auto* wordsScroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  wordsScroll->set_policy(Gtk::POLICY_AUTOMATIC, Gtk::POLICY_AUTOMATIC);
  wordsScroll->set_shadow_type(Gtk::SHADOW_IN);
  // The height is fixed, so a long word list scrolls inside its own box and does not push the rest
  // of the form down.
  wordsScroll->set_size_request(-1, kWordListHeight);
  wordsScroll->add(*_words);
  // Gtk::TextView in GTK 3 has no placeholder text, so the format hint is a label laid over the
  // view. update() shows it only while the state's word list is empty.
  _wordsHint = &cssLabel("格式: 单元序号|单词[|人工指定释义]\n例如: 1|apple|一种苹果\n注意：每行必须以单元序号开头且包含 | 符号",
                         "font-family: monospace; " + fontSizeCss(14) + " color: " +
                             cssColor(palette.textSecondary.withOpacity(0.8)) + ";",
                         "e2e_dict_import_words_hint");
  _wordsHint->set_halign(Gtk::ALIGN_START);
  _wordsHint->set_valign(Gtk::ALIGN_START);
  _wordsHint->set_margin_start(10);
  _wordsHint->set_margin_top(10);
  _wordsHint->set_no_show_all(true);
  auto* wordsField = Gtk::make_managed<Gtk::Overlay>();
  wordsField->add(*wordsScroll);
  wordsField->add_overlay(*_wordsHint);
  // Lets clicks on the hint go through to the text view below; otherwise the label would take them
  // and the user could not click there to start typing.
  wordsField->set_overlay_pass_through(*_wordsHint, true);
  card.pack_start(*wordsField, Gtk::PACK_SHRINK);

  // This field passes &_domain because update() writes the domain back into the entry; the three
  // requirement fields after it are not kept.
  card.pack_start(textField("domain", "专业领域 (选填，告诉AI按此发散释义，如\"医学\"、\"计算机\")", _state->domain(),
                            [this](std::string t) { _state->setDomain(std::move(t)); }, &_domain),
                  Gtk::PACK_SHRINK);
  card.pack_start(textField("sentence", "例句内容要求 (选填，指导AI生成句子，如\"生动活泼\")", _state->sentenceRequirement(),
                            [this](std::string t) { _state->setSentenceRequirement(std::move(t)); }),
                  Gtk::PACK_SHRINK);
  card.pack_start(textField("voice_style", "例句配音风格要求 (选填，指导TTS配音，如\"情绪饱满\")",
                            _state->voiceRequirement(), [this](std::string t) { _state->setVoiceRequirement(std::move(t)); }),
                  Gtk::PACK_SHRINK);
  card.pack_start(textField("meaning", "释义生成要求 (选填，指导AI生成释义，如\"偏向地道口语\")",
                            _state->meaningRequirement(),
                            [this](std::string t) { _state->setMeaningRequirement(std::move(t)); }),
                  Gtk::PACK_SHRINK);

  card.pack_start(importStartLabel("TTS 发音人选择 (多选，默认随机分配)",
                                   fontSizeCss(14) + " font-weight: 600; color: " + cssColor(palette.textPrimary) + ";"),
                  Gtk::PACK_SHRINK);
  // The row starts empty. A tap only toggles the id in the state, and updateChips() then draws the
  // selection from there, so the chips hold no separate record of what is chosen.
  _voices = Gtk::make_managed<ChipRow>("e2e_dict_import_voices");
  _voices->onTap([this](const std::string& id) { _state->toggleVoice(id); });
  card.pack_start(*_voices, Gtk::PACK_SHRINK);

  card.pack_start(buildLinkBox(), Gtk::PACK_SHRINK);

  card.pack_start(switchRow("image", "生成单词配图", "调用大模型根据单词含义绘画，可能显著增加消耗", _imageSwitch),
                  Gtk::PACK_SHRINK);
  card.pack_start(switchRow("shuffled", "同时生成乱序版",
                            "将生成一个名称带\"(乱序版)\"的重复词书，单词按MD5混淆排序，且共享发音原图等资源", _shuffledSwitch),
                  Gtk::PACK_SHRINK);
  // This signal fires for set_active() calls from code as well as for the user's clicks, which is
  // why update() raises _writing around them.
  _imageSwitch->property_active().signal_changed().connect([this] {
    if (!_writing) _state->setGenerateWordImage(_imageSwitch->get_active());
  });
  _shuffledSwitch->property_active().signal_changed().connect([this] {
    if (!_writing) _state->setGenerateShuffledVersion(_shuffledSwitch->get_active());
  });

  _submit = Gtk::make_managed<Gtk::Button>();
  _submit->set_name("e2e_dict_import_submit");
  _submit->set_size_request(-1, 48);
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  content->set_halign(Gtk::ALIGN_CENTER);
  // Icon and spinner are both packed into the button, and update() shows one or the other, so the
  // button keeps its place and label while a request is being sent.
  _submitIcon = &lineIcon("rocket_launch", 18, kImportWhite);
  _submitting = Gtk::make_managed<Gtk::Spinner>();
  _submitting->set_name("e2e_dict_import_submitting");
  _submitting->set_size_request(16, 16);
  _submitting->set_no_show_all(true);
  _submitLabel = &cssLabel("开始执行导入", "color: #ffffff; font-weight: bold;", "e2e_dict_import_submit_label");
  content->pack_start(*_submitIcon, Gtk::PACK_SHRINK);
  content->pack_start(*_submitting, Gtk::PACK_SHRINK);
  content->pack_start(*_submitLabel, Gtk::PACK_SHRINK);
  _submit->add(*content);
  setWidgetCss(*_submit, "background-image: none; background-color: " + cssColor(palette.primary) +
                             "; border: none; border-radius: 10px; padding: 10px; box-shadow: none;");
  _submit->signal_clicked().connect([this] { run(_state->submitTask()); });
  card.pack_start(*_submit, Gtk::PACK_SHRINK);
  return card;
}

Gtk::Widget& DictImportManagementWidget::buildLinkBox() {
  const auto palette = currentPalette();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  box->set_name("e2e_dict_import_links");
  setWidgetCss(*box, "border: 1px solid " + cssColor(palette.primary.withOpacity(0.4)) +
                         "; border-radius: 10px; padding: 12px; background-color: " +
                         cssColor(palette.primary.withOpacity(0.05)) + ";");
  auto* heading = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  heading->pack_start(tintedIcon("insert-link-symbolic", 18, palette.primary), Gtk::PACK_SHRINK);
  heading->pack_start(cssLabel("一键建立公共区域关联 (必填)",
                               fontSizeCss(14) + " font-weight: 700; color: " + cssColor(palette.primary) + ";"),
                      Gtk::PACK_SHRINK);
  box->pack_start(*heading, Gtk::PACK_SHRINK);

  box->pack_start(importStartLabel("目标词书分组 (App选书界面的Tab)", fontSizeCss(12) + secondaryText(palette),
                                   "e2e_dict_import_group_label"),
                  Gtk::PACK_SHRINK);
  _groups = Gtk::make_managed<Gtk::ComboBoxText>();
  _groups->set_name("e2e_dict_import_group");
  wheelScrollsPage(*_groups);
  // The placeholder takes row 0, so group i of the options stands at row i + 1. It is selected
  // before the handler is connected, so this first choice does not reach the state.
  _groups->append(kGroupPlaceholder);
  _groups->set_active(0);
  _groups->signal_changed().connect([this] {
    if (_writing) return;
    const int row = _groups->get_active_row_number();
    const auto& options = _state->groupOptions();
    // With two options, rows 1 and 2 map to indexes 0 and 1. Row 0 is the placeholder and clears
    // the choice. Row -1 (nothing active), a row past the end, or options not yet loaded leave the
    // state's choice as it was.
    if (row <= 0 || !options || row > static_cast<int>(options->size())) {
      if (row == 0) _state->selectGroup(std::nullopt);
      return;
    }
    _state->selectGroup((*options)[static_cast<std::size_t>(row - 1)].id);
  });
  box->pack_start(*_groups, Gtk::PACK_SHRINK);

  _hallsTitle = &importStartLabel("目标游戏大厅 (挂载到哪个大厅去玩，必选其一)",
                                  fontSizeCss(13) + " color: " + cssColor(palette.textPrimary) + ";",
                                  "e2e_dict_import_halls_title");
  box->pack_start(*_hallsTitle, Gtk::PACK_SHRINK);
  _halls = Gtk::make_managed<ChipRow>("e2e_dict_import_halls");
  _halls->onTap([this](const std::string& id) { _state->toggleHall(id); });
  box->pack_start(*_halls, Gtk::PACK_SHRINK);
  box->pack_start(importStartLabel("注：不仅基础词典会被分配到这里，若生成了（乱序版），它也会跟原词书一起加进“目标词书分组”。"
                                   "游戏大厅则不受衍生乱序版影响。",
                                   fontSizeCss(11) + secondaryText(palette), "e2e_dict_import_links_note"),
                  Gtk::PACK_SHRINK);
  return *box;
}

// Brings the group list in line with the state. The flag covers the whole function, since
// clearing, filling and selecting can each emit the changed signal, which would otherwise be taken
// for the user's choice.
void DictImportManagementWidget::updateGroups() {
  const auto& options = _state->groupOptions();
  _writing = true;
  // The rows are filled once, when the options first become available. Refilling on each update
  // would clear the active row every time.
  if (options && !_groupsFilled) {
    _groupsFilled = true;
    // This removes the placeholder too, so it is appended again first to keep row 0 for "no
    // group".
    _groups->remove_all();
    _groups->append(kGroupPlaceholder);
    for (const auto& g : *options) _groups->append(g.name);
  }
  // Row 0 stands when the state has no group to show, when the options are not loaded, or when the
  // id is not among them. A match at i = 2 selects row 3.
  int row = 0;
  if (const auto shown = _state->shownGroupId(); shown && options) {
    for (std::size_t i = 0; i < options->size(); ++i)
      if ((*options)[i].id == *shown) row = static_cast<int>(i) + 1;
  }
  if (_groups->get_active_row_number() != row) _groups->set_active(row);
  _writing = false;
}

// Both chip rows are made afresh from the state on each update, with the selected mark worked out
// by looking up each id in the chosen ones.
void DictImportManagementWidget::updateChips() {
  const auto& selectedVoices = _state->selectedVoices();
  std::vector<AdminChip> voices;
  for (const auto& id : _state->voiceChoices()) {
    voices.push_back({.key = id,
                      .label = id,
                      .selected = std::find(selectedVoices.begin(), selectedVoices.end(), id) != selectedVoices.end()});
  }
  _voices->setChips(std::move(voices));
  // The constructor's show_all() has already run or may have run by now, and GTK 3 widgets start
  // hidden, so chips created here need showing.
  _voices->show_all();

  const auto& groups = _state->hallGroups();
  // Until the halls are loaded their row is left as it is. The voices are handled first, so they
  // do not wait for the halls.
  if (!groups) return;
  const auto& selectedHalls = _state->targetHallIds();
  std::vector<AdminChip> halls;
  // The groups are flattened into one row of chips: groups with two and three halls give five
  // chips. The hall id is the key that toggleHall() receives, while the label is made from both
  // the group and the hall.
  for (const auto& group : *groups) {
    for (const auto& hall : group.gameHalls) {
      halls.push_back({.key = hall.id,
                       .label = DictImportManagementState::hallChipLabel(group, hall),
                       .selected = std::find(selectedHalls.begin(), selectedHalls.end(), hall.id) != selectedHalls.end(),
                       .accent = kImportGreen});
    }
  }
  _halls->setChips(std::move(halls));
  _halls->show_all();
}

// Copies the whole state into the widgets on every notification, without knowing what changed.
// That is cheap for text and switches because they are compared first, and repeated calls with the
// same state give the same form.
void DictImportManagementWidget::update() {
  syncText(*_removeId, _state->removeDictId());
  syncText(*_domain, _state->domain());
  syncText(*_description, _state->description());
  _found->set_visible(_state->existingFound());
  if (_state->existingFound())
    _found->set_text("✅ 已找到该词库，当前包含 " + std::to_string(_state->foundWordCount()) + " 个单词");
  syncText(*_words, _state->wordList());
  _wordsLabel->set_text(_state->wordListLabel());
  // Tests the state's text and not the view's; the two agree here because syncText() has just run.
  _wordsHint->set_visible(_state->wordList().empty());
  updateChips();
  updateGroups();

  // The switch handlers check this flag, so values set here are not passed back to the state as
  // user changes. It is raised only now because syncText() and updateGroups() above each clear it
  // when they finish.
  _writing = true;
  if (_imageSwitch->get_active() != _state->generateWordImage()) _imageSwitch->set_active(_state->generateWordImage());
  if (_shuffledSwitch->get_active() != _state->generateShuffledVersion())
    _shuffledSwitch->set_active(_state->generateShuffledVersion());
  _writing = false;
  _imageSwitch->set_sensitive(_state->switchesEnabled());
  _shuffledSwitch->set_sensitive(_state->switchesEnabled());

  _taskCard->update();

  const bool submitting = _state->submitting();
  // Whether the button can be pressed comes from submitEnabled(), while its text, icon and spinner
  // follow submitting(); the two are asked separately, so a disabled button does not by itself
  // show the spinner.
  _submit->set_sensitive(_state->submitEnabled());
  _submitLabel->set_text(submitting ? "正在提交请求..." : "开始执行导入");
  _submitIcon->set_visible(!submitting);
  _submitting->set_visible(submitting);
  if (submitting) {
    _submitting->start();
  } else {
    _submitting->stop();
  }
}

void registerDictImportManagementScreen(AppRouter& router, std::function<DictImportManagementState::Deps()> deps,
                                        SystemDictSearch::Search search) {
  // The router is captured by reference and must outlive the registration; deps and search are
  // copied. deps() is called anew for each page, so each page gets a state built from its own set.
  AdminScreens::registerScreen("DictImportManagementWidget", [&router, deps, search](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<DictImportManagementWidget>(std::make_shared<DictImportManagementState>(deps()), router,
                                                         search);
  });
}

}  // namespace vokra
