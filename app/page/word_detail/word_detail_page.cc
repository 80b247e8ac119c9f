#include "app/page/word_detail/word_detail_page.h"

#include "app/router/app_router.h"
#include "app/services/util.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_meanings.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/painters.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

constexpr int kSheetEntryMs = 220;

Gtk::Button& iconButton(const char* icon, const std::string& name, std::function<void()> onClick) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  b->signal_clicked().connect(std::move(onClick));
  return *b;
}

Gtk::Label& textLabel(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto* l = Gtk::make_managed<Gtk::Label>(text);
  l->set_xalign(0);
  l->set_line_wrap(true);
  if (!name.empty()) l->set_name(name);
  setWidgetCss(*l, css);
  return *l;
}

// Runs `fn` once the current event is handled: it may replace or close the page whose button ran it.
void later(std::function<void()> fn) { Glib::signal_idle().connect_once(std::move(fn)); }

std::string tabText(const WordDetailTab& tab) {
  return tab.count ? tab.title + " " + std::to_string(*tab.count) : tab.title;
}

// A short description of what the selected tab holds; each tab's own view replaces it.
std::string tabSummary(const WordDetailPageState& s, WordDetailTabKind kind) {
  const WordVo* w = s.word();
  if (!w) return {};
  auto spells = [](const std::vector<WordVo>& words) {
    std::string out;
    for (const auto& x : words) out += (out.empty() ? "" : "  ") + x.spell;
    return out;
  };
  switch (kind) {
    case WordDetailTabKind::detail: {
      std::string out;
      if (s.sentences())
        for (const auto& sentence : *s.sentences())
          out += sentence.english.value_or("") + "\n" + sentence.chinese.value_or("") + "\n\n";
      return out.empty() ? getMeaningStr(*w) : out;
    }
    case WordDetailTabKind::coreImage:
      return s.coreImage() ? s.coreImage()->coreImage.value_or("") + "\n" + s.coreImage()->schemaDesc.value_or("") : "";
    case WordDetailTabKind::similar:
      return w->similarWords ? spells(*w->similarWords) : "";
    case WordDetailTabKind::synonyms: {
      std::string out;
      if (w->meaningItems)
        for (const auto& m : *w->meaningItems)
          if (m.synonyms)
            for (const auto& syn : *m.synonyms) out += (out.empty() ? "" : "  ") + syn.spell;
      return out;
    }
    case WordDetailTabKind::cigen: {
      std::string out;
      if (w->cigenWordLinks)
        for (const auto& link : *w->cigenWordLinks) {
          out += link.cigen.spell.value_or(link.cigen.description) + "  " + link.cigen.meaningCn.value_or("") + "\n";
          const auto it = s.cigenExpandedWords().find(link.cigen.id);
          if (it != s.cigenExpandedWords().end())
            for (const auto& e : it->second) out += "  " + e.word.spell;
          out += "\n";
        }
      return out;
    }
    case WordDetailTabKind::semantic:
      return spells(s.semanticSimilarWords());
    case WordDetailTabKind::ai:
      return "AI 助教";
  }
  return {};
}

// One row of the more-options sheet: tinted icon, title over a one-line subtitle, chevron.
Gtk::Button& actionTile(const char* icon, const std::string& title, const std::string& subtitle,
                        const std::string& name, const AppThemeConfig& palette, std::function<void()> onTap) {
  auto* tile = Gtk::make_managed<Gtk::Button>();
  tile->set_name(name);
  tile->set_relief(Gtk::RELIEF_NONE);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 14);
  auto* badge = Gtk::make_managed<Gtk::Box>();
  setWidgetCss(*badge, "border-radius: 10px; padding: 8px; background-color: " +
                           cssColor(palette.primary.withOpacity(0.12)) + ";");
  badge->add(tintedIcon(icon, 20, palette.primary));
  badge->set_valign(Gtk::ALIGN_CENTER);
  row->pack_start(*badge, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& t = cssLabel(title, fontSizeCss(15) + " font-weight: 600; color: " + cssColor(palette.textPrimary) + ";");
  t.set_xalign(0);
  texts->pack_start(t, Gtk::PACK_SHRINK);
  auto& sub = cssLabel(subtitle, fontSizeCss(12) + " color: " + cssColor(palette.textMuted) + ";");
  sub.set_xalign(0);
  sub.set_ellipsize(Pango::ELLIPSIZE_END);
  sub.set_max_width_chars(40);
  texts->pack_start(sub, Gtk::PACK_SHRINK);
  row->pack_start(*texts, true, true);
  row->pack_end(tintedIcon("go-next-symbolic", 16, palette.textMuted), Gtk::PACK_SHRINK);
  tile->add(*row);
  tile->signal_clicked().connect(std::move(onTap));
  return *tile;
}

}  // namespace

WordDetailPage::WordDetailPage(std::shared_ptr<WordDetailPageState> state, std::optional<WordDetailPageArgs> args,
                               DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder) {
  set_name("word_detail_page");
  _stateSub = _state->listen([this] { update(); });
  _themeSub = _holder.listen([this] {
    _mode = Mode::none;  // rebuilt in the new palette
    update();
  });
  _state->enter(std::move(args));
  update();
}

WordDetailPage::~WordDetailPage() {
  _stateSub.reset();
  _waveSub.reset();
  if (_sheet) _sheet->close();
  _state->dispose();
}

void WordDetailPage::update() {
  if (_state->hasError()) {
    showMode(Mode::error);
    _errorMessage->set_text(_state->errorMessage().value_or(""));
  } else if (_state->showContent() && _state->word()) {
    showMode(Mode::content);
    updateContent();
  } else {
    showMode(Mode::spinner);
  }
}

void WordDetailPage::showMode(Mode mode) {
  if (mode == _mode) return;
  _mode = mode;
  if (_shown) remove(*_shown);  // managed: destroyed with its children
  _waveSub.reset();
  _errorMessage = nullptr;
  _star = nullptr;
  _spell = _phonetic = _meanings = _tabBody = nullptr;
  _wave = nullptr;
  _tabBar = _nextBar = nullptr;
  _next = nullptr;
  _builtTabs.clear();
  _builtIndex = -1;
  Gtk::Widget* body = mode == Mode::error ? buildError() : mode == Mode::content ? buildContent() : buildSpinner();
  if (mode == Mode::error) {
    _shown = body;
  } else {
    body->set_name("e2e_word_detail");
    _shown = Gtk::make_managed<AppScaffold>(AppScaffoldParts{.body = body}, _holder);
  }
  pack_start(*_shown, true, true);
  _shown->show_all();
  if (mode == Mode::content) updateContent();
}

Gtk::Widget* WordDetailPage::buildSpinner() {
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_name("e2e_word_detail_spinner");
  spinner->set_size_request(32, 32);
  spinner->set_halign(Gtk::ALIGN_CENTER);
  spinner->set_valign(Gtk::ALIGN_CENTER);
  spinner->start();
  box->pack_start(*spinner, true, true);
  return box;
}

Gtk::Widget* WordDetailPage::buildError() {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  page->set_name("e2e_word_detail_error");
  auto& back = iconButton("go-previous-symbolic", "e2e_page_back", [this] { later([s = _state] { s->closePage(); }); });
  page->pack_start(*Gtk::make_managed<AppAppBar>("加载失败", std::vector<Gtk::Widget*>{}, &back, nullptr, _holder),
                   Gtk::PACK_SHRINK);
  auto* centre = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 16);
  centre->set_halign(Gtk::ALIGN_CENTER);
  centre->set_valign(Gtk::ALIGN_CENTER);
  auto& icon = tintedIcon("dialog-error-symbolic", 48, Color(0xFFEF5350));
  centre->pack_start(icon, Gtk::PACK_SHRINK);
  _errorMessage = &cssLabel("", fontSizeCss(16) + " color: " + cssColor(palette.textPrimary) + ";",
                            "e2e_word_detail_error_message");
  centre->pack_start(*_errorMessage, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  buttons->set_halign(Gtk::ALIGN_CENTER);
  auto* backButton = Gtk::make_managed<Gtk::Button>("返回");
  backButton->set_name("e2e_word_detail_error_return");
  backButton->signal_clicked().connect([this] { later([s = _state] { s->closePage(); }); });
  auto* retry = Gtk::make_managed<Gtk::Button>("重试");
  retry->set_name("e2e_word_detail_retry");
  retry->signal_clicked().connect([this] { later([s = _state] { s->retryLoad(); }); });
  buttons->pack_start(*backButton, Gtk::PACK_SHRINK);
  buttons->pack_start(*retry, Gtk::PACK_SHRINK);
  centre->pack_start(*buttons, Gtk::PACK_SHRINK);
  page->pack_start(*centre, true, true);
  return page;
}

Gtk::Widget* WordDetailPage::buildContent() {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 8);

  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  bar->set_margin_start(8);
  bar->set_margin_end(8);
  bar->set_margin_top(6);
  bar->pack_start(
      iconButton("go-previous-symbolic", "e2e_page_back", [this] { later([s = _state] { s->closePage(); }); }),
      Gtk::PACK_SHRINK);
  auto& title =
      cssLabel("单词详情", fontSizeCss(17) + " font-weight: 600; color: " + cssColor(palette.textPrimary) + ";");
  bar->set_center_widget(title);
  bar->pack_end(iconButton("view-more-symbolic", "e2e_word_detail_more", [this] { showMoreOptions(); }),
                Gtk::PACK_SHRINK);
  _star = Gtk::make_managed<Gtk::Button>();
  _star->set_name("e2e_word_detail_star");
  _star->set_relief(Gtk::RELIEF_NONE);
  _star->signal_clicked().connect([this] { engine::detach(_state->toggleRawWord()); });
  bar->pack_end(*_star, Gtk::PACK_SHRINK);
  body->pack_start(*bar, Gtk::PACK_SHRINK);

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  header->set_name("e2e_word_detail_header");
  header->set_margin_start(20);
  header->set_margin_end(20);
  _spell = &textLabel("", fontSizeCss(30) + " font-weight: 700;", "e2e_word_detail_spell");
  header->pack_start(*_spell, Gtk::PACK_SHRINK);
  auto* sound = Gtk::make_managed<Gtk::EventBox>();
  sound->set_name("e2e_word_detail_sound");
  auto* soundRow = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
  _phonetic =
      &cssLabel("", fontSizeCss(15) + " color: " + cssColor(palette.textSecondary) + ";", "e2e_word_detail_phonetic");
  soundRow->pack_start(*_phonetic, Gtk::PACK_SHRINK);
  _wave = Gtk::make_managed<ModernSoundWaveIcon>(18, false, palette.textMuted, palette.primary);
  soundRow->pack_start(*_wave, Gtk::PACK_SHRINK);
  sound->add(*soundRow);
  sound->signal_button_release_event().connect([this](GdkEventButton* e) {
    if (e->button == 1)
      engine::startTask(_state->playWordSound(), [](std::exception_ptr) {});  // the wave stops on failure
    return true;
  });
  header->pack_start(*sound, Gtk::PACK_SHRINK);
  _meanings =
      &textLabel("", fontSizeCss(15) + " color: " + cssColor(palette.textPrimary) + ";", "e2e_word_detail_meanings");
  header->pack_start(*_meanings, Gtk::PACK_SHRINK);
  body->pack_start(*header, Gtk::PACK_SHRINK);
  _waveSub = _state->playingNotifier(WordDetailPageState::kWordSoundKey).listen([this](const bool& playing) {
    if (_wave) _wave->setPlaying(playing);
  });

  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  card->get_style_context()->add_class("card");
  setWidgetCss(*card, "border-radius: 18px; padding: 10px;");
  card->set_margin_start(12);
  card->set_margin_end(12);
  _tabBar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 4);
  _tabBar->set_name("e2e_word_detail_tabs");
  card->pack_start(*_tabBar, Gtk::PACK_SHRINK);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  _tabBody =
      &textLabel("", fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";", "e2e_word_detail_tab_body");
  _tabBody->set_valign(Gtk::ALIGN_START);
  _tabBody->set_margin_top(8);
  scroller->add(*_tabBody);
  card->pack_start(*scroller, true, true);
  body->pack_start(*card, true, true);

  _nextBar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL);
  _nextBar->set_margin_start(16);
  _nextBar->set_margin_end(16);
  _nextBar->set_margin_bottom(12);
  _next = Gtk::make_managed<Gtk::Button>("下一词");
  _next->set_name("e2e_detail_next_word");
  _next->signal_clicked().connect([this] { _state->closePage(true); });
  _nextBar->pack_end(*_next, Gtk::PACK_SHRINK);
  body->pack_start(*_nextBar, Gtk::PACK_SHRINK);
  return body;
}

void WordDetailPage::updateContent() {
  if (!_star) return;
  const WordVo& w = *_state->word();
  const bool raw = _state->isRawWord();
  _star->set_label(raw ? "★" : "☆");
  setWidgetCss(*_star, fontSizeCss(20) + " color: " + (raw ? "#f59e0b" : "#94a3b8") + ";");
  _star->set_sensitive(!_state->isTogglingRawWord());
  if (_spell->get_text() != w.spell) _spell->set_text(w.spell);
  setWidgetCss(*_spell,
               fontSizeCss(30) + " font-weight: 700;" + (_state->isThisAnswerWrong() ? " color: #ef4444;" : ""));
  const std::string phonetic = Util::getWordDefaultPronounce(w);
  _phonetic->set_text(phonetic.empty() ? "" : "[" + phonetic + "]");
  const std::string meanings = getMeaningStr(w);
  if (_meanings->get_text() != meanings) _meanings->set_text(meanings);
  _meanings->set_visible(_state->isHeaderExpanded());
  _wave->setPlaying(_state->isPlaying(WordDetailPageState::kWordSoundKey));
  updateTabs();
  const auto& args = *_state->args();
  const bool aiSelected = _state->isAiTabVisible() && _state->tabIndex() + 1 == _state->calcTabsCount();
  _nextBar->set_visible(args.showNextWordButton && !aiSelected);
  _next->set_sensitive(!_state->isGoingNext());
}

void WordDetailPage::updateTabs() {
  auto tabs = _state->tabs();
  const int index = std::min(_state->tabIndex(), static_cast<int>(tabs.size()) - 1);
  if (tabs != _builtTabs) {
    clearChildren(*_tabBar);
    for (std::size_t i = 0; i < tabs.size(); ++i) {
      auto* tab = Gtk::make_managed<Gtk::ToggleButton>(tabText(tabs[i]));
      tab->set_name("e2e_word_detail_tab_" + std::to_string(i));
      tab->set_relief(Gtk::RELIEF_NONE);
      tab->signal_clicked().connect([this, i, tab] {
        if (static_cast<int>(i) != _state->tabIndex())
          _state->selectTab(static_cast<int>(i));
        else if (!tab->get_active())
          tab->set_active(true);
      });
      _tabBar->pack_start(*tab, Gtk::PACK_SHRINK);
    }
    _tabBar->show_all();
    _builtTabs = tabs;
    _builtIndex = -1;
  }
  auto children = _tabBar->get_children();
  for (std::size_t i = 0; i < children.size(); ++i)
    if (auto* t = dynamic_cast<Gtk::ToggleButton*>(children[i]); t && t->get_active() != (static_cast<int>(i) == index))
      t->set_active(static_cast<int>(i) == index);
  _builtIndex = index;
  if (index >= 0) {
    const std::string text = tabSummary(*_state, tabs[static_cast<std::size_t>(index)].kind);
    if (_tabBody->get_text() != text) _tabBody->set_text(text);
  }
}

void WordDetailPage::showMoreOptions() {
  if (_sheet && _sheet->isOpen()) return;
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  auto* panel = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  panel->set_name("e2e_word_detail_more_sheet");
  setWidgetCss(*panel, "padding: 10px 16px 24px 16px; border-radius: 24px 24px 0 0; background-color: " +
                           cssColor(palette.isDark ? Color(0xF01E293B) : Color(0xF5FFFFFF)) + ";");
  auto* handle = Gtk::make_managed<Gtk::Box>();
  handle->set_size_request(40, 4);
  handle->set_halign(Gtk::ALIGN_CENTER);
  setWidgetCss(*handle, "border-radius: 2px; background-color: " + cssColor(palette.textMuted.withOpacity(0.4)) + ";");
  panel->pack_start(*handle, Gtk::PACK_SHRINK);
  std::weak_ptr<WordDetailPageState> weak = _state;
  auto closeSheet = [this] {
    if (_sheet) _sheet->close();
  };
  panel->pack_start(
      actionTile("edit-copy-symbolic", "复制单词及释义", _state->copySubtitle(), "e2e_word_detail_copy", palette,
                 [closeSheet, weak] {
                   closeSheet();
                   if (auto s = weak.lock()) s->copyWordWithMeanings();
                 }),
      Gtk::PACK_SHRINK);
  panel->pack_start(actionTile("insert-image-symbolic", "添加或更换配图", "为该单词挑选生动的助记图片",
                               "e2e_word_detail_pictures", palette,
                               [closeSheet, weak] {
                                 closeSheet();
                                 if (auto s = weak.lock()) engine::detach(s->openPictureSearch());
                               }),
                    Gtk::PACK_SHRINK);
  panel->show_all();
  GeneralDialogOptions options;
  options.barrierLabel = "dismiss_more_options";
  options.barrierOpacity = palette.isDark ? 0.45 : 0.25;
  options.transition = std::chrono::milliseconds(kSheetEntryMs);
  options.entry = GeneralDialogOptions::Entry::slideUp;
  _sheet = GeneralDialog::open(*panel, options);
  if (!_sheet) return;
  std::weak_ptr<GeneralDialog> opened = _sheet;
  _sheet->onClosed([this, opened, alive = _lifetime.token()] {
    // Let go of it once its own close handlers have run.
    Glib::signal_idle().connect_once([this, opened, alive] {
      if (alive.alive() && _sheet && _sheet == opened.lock()) _sheet.reset();
    });
  });
}

void registerWordDetailPage() {
  ScreenRegistry::registerScreen("/word_detail", [](const RoutePage& page) -> Gtk::Widget* {
    auto deps = WordDetailPageState::appDeps();
    deps.setClipboard = [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); };
    std::optional<WordDetailPageArgs> args;
    if (const auto* given = page.extraAs<WordDetailPageArgs>()) args = *given;
    auto* view =
        Gtk::make_managed<WordDetailPage>(std::make_shared<WordDetailPageState>(std::move(deps)), std::move(args));
    view->show_all();
    return view;
  });
}

}  // namespace vokra
