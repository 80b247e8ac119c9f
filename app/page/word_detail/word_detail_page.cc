/*
 * Shows one word on a page whose body is a spinner, an error view or the word's content. State and
 * theme notifications both end in update(), which chooses the body; showMode() replaces it only
 * when the kind changes, and updateContent() then refreshes the existing content widgets in place.
 * Page sizes take a separate path, from layout or the keyboard inset through tellHeaderSize() to
 * the header. Clicks that may close the page or replace its body are put off until before the next
 * frame, so the clicked button isn't destroyed inside its own signal.
 */
#include "app/widget/before_next_frame.h"
#include "app/page/word_detail/word_detail_page.h"

#include "app/page/word_detail/widgets/detail_tab_card.h"
#include "app/page/word_detail/widgets/word_detail_header.h"
#include "app/router/app_router.h"
#include "app/startup/word_detail_wiring.h"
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

// The button is managed, so the container that receives it takes ownership; a caller has to place
// it in one.
Gtk::Button& iconButton(const char* icon, const std::string& name, std::function<void()> onClick) {
  auto* b = Gtk::make_managed<Gtk::Button>();
  b->set_name(name);
  b->set_relief(Gtk::RELIEF_NONE);
  b->set_image_from_icon_name(icon, Gtk::ICON_SIZE_BUTTON);
  b->signal_clicked().connect(std::move(onClick));
  return *b;
}

// Runs `fn` once the current event is handled: it may replace or close the page whose button ran it.
void later(std::function<void()> fn) { runBeforeNextFrame(std::move(fn)); }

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
  // Ellipsizing lets the label shrink below its text's width, and the 40-character limit caps the
  // width it asks for, so a long subtitle doesn't widen the whole sheet.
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

// Subscribes before entering the state, so a change announced during enter() already reaches
// update(). The closing update() shows a body even when enter() announces nothing; if the mode is
// already right, showMode() returns at once.
WordDetailPage::WordDetailPage(std::shared_ptr<WordDetailPageState> state, std::optional<WordDetailPageArgs> args,
                               DarkMode& holder)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)), _holder(holder) {
  set_name("word_detail_page");
  _stateSub = _state->listen([this] { update(); });
  // Colours are written into the widgets' CSS while they are built, so a theme change needs new
  // widgets. Resetting the mode makes showMode() see a difference and rebuild even though the kind
  // of body stays the same.
  _themeSub = _holder.listen([this] {
    _mode = Mode::none;  // rebuilt in the new palette
    update();
  });
  _state->enter(std::move(args));
  update();
}

// The state subscription goes first, so nothing announced by closing the sheet or disposing the
// state can call update() on a page being torn down. The sheet isn't packed into this page and has
// to be closed explicitly.
WordDetailPage::~WordDetailPage() {
  _stateSub.reset();
  if (_sheet) _sheet->close();
  _state->dispose();
}

// An error wins over content, and content needs both the flag and a word: with showContent() true
// but no word yet, the spinner stays. The message is set on each call, so a second error with
// another text updates the label without a rebuild.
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

// Destroys the old body before building the new one. The pointers cleared here refer to widgets
// inside that body and would dangle otherwise; methods such as updateContent() and
// tellHeaderSize() test _header for null to know whether content is showing.
void WordDetailPage::showMode(Mode mode) {
  if (mode == _mode) return;
  _mode = mode;
  if (_shown) destroyWidget(*_shown);
  _errorMessage = nullptr;
  _header = nullptr;
  _tabHolder = nullptr;
  _tabCard = nullptr;
  _tabKey.clear();
  _nextBar = nullptr;
  // No real size or inset is -1, so the new header is told its size even if the page's own size
  // hasn't changed since the last one.
  _toldWidth = _toldHeight = _toldInset = -1;
  Gtk::Widget* body = mode == Mode::error ? buildError() : mode == Mode::content ? renderPage() : buildSpinner();
  // The error body brings its own app bar and widget name, so it is shown directly; the other two
  // bodies share one name and are wrapped in a scaffold.
  if (mode == Mode::error) {
    _shown = body;
  } else {
    body->set_name("e2e_word_detail");
    _shown = Gtk::make_managed<AppScaffold>(AppScaffoldParts{.body = body}, _holder);
  }
  pack_start(*_shown, true, true);
  _shown->show_all();
  // Runs after show_all(), because updateContent() decides whether the next-word bar is visible.
  // The size is passed on at once for a page that is already laid out; a page not yet laid out
  // gets it after its first allocation.
  if (mode == Mode::content) {
    updateContent();
    tellHeaderSize();
  }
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

// The message label starts empty; update() fills it right after showMode() returns.
Gtk::Widget* WordDetailPage::buildError() {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  page->set_name("e2e_word_detail_error");
  // The deferred call holds its own shared pointer to the state and doesn't use the page, so it
  // still works if the page is gone by the time it runs.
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
  // Retrying can switch the body to the spinner, which destroys this very button, hence the delay.
  retry->signal_clicked().connect([this] { later([s = _state] { s->retryLoad(); }); });
  buttons->pack_start(*backButton, Gtk::PACK_SHRINK);
  buttons->pack_start(*retry, Gtk::PACK_SHRINK);
  centre->pack_start(*buttons, Gtk::PACK_SHRINK);
  page->pack_start(*centre, true, true);
  return page;
}

// Header and next-word bar keep their natural height, and the tab area between them takes the
// rest.
Gtk::Widget* WordDetailPage::renderPage() {
  const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
  auto* body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  _header = Gtk::make_managed<WordDetailHeader>(
      _state, palette,
      WordDetailHeaderActions{.back = [this] { later([s = _state] { s->closePage(); }); },
                              .moreOptions = [this] { showMoreOptions(); }});
  body->pack_start(*_header, Gtk::PACK_SHRINK);
  // A permanent slot for the tab card: updateTabCard() can replace the card without disturbing the
  // order of header, tabs and bar.
  _tabHolder = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  body->pack_start(*_tabHolder, true, true);
  std::weak_ptr<WordDetailPageState> weak = _state;
  _nextBar = Gtk::make_managed<NextWordBar>(palette, [weak] {
    // The page closes telling its opener it went on, which then moves to the next word.
    later([weak] {
      if (auto s = weak.lock()) s->closePage(true);
    });
  });
  // Keeps the show_all() calls in showMode() and in the screen builder from revealing the bar; its
  // visibility is set by updateContent() alone.
  _nextBar->set_no_show_all(true);
  body->pack_start(*_nextBar, Gtk::PACK_SHRINK);
  return body;
}

// Requires the state to hold arguments whenever content is shown, since they are dereferenced
// without a test.
void WordDetailPage::updateContent() {
  if (!_header) return;
  _header->update();
  updateTabCard();
  const auto& args = *_state->args();
  // The AI tab, when visible, is the last one. With 4 tabs, index 3 gives 3 + 1 == 4, so the AI
  // tab is selected and the next-word bar is hidden; index 2 leaves it to showNextWordButton.
  const bool aiSelected = _state->isAiTabVisible() && _state->tabIndex() + 1 == _state->calcTabsCount();
  _nextBar->set_visible(args.showNextWordButton && !aiSelected);
  // Only ever switched on here; a bar goes back to its initial form by being rebuilt with the
  // body.
  if (_state->isGoingNext() && !_nextBar->isGoingNext()) _nextBar->setGoingNext(true);
}

// showMode() clears _tabKey, so the first call for a new body builds the card. This relies on
// keyFor() giving a non-empty key: an empty one would match the cleared value while _tabCard is
// still null.
void WordDetailPage::updateTabCard() {
  const std::string key = DetailTabCard::keyFor(*_state);
  if (key != _tabKey) {
    // Another tab count or another word: the whole card afresh, with every view's kept state.
    _tabKey = key;
    if (_tabCard) destroyWidget(*_tabCard);  // with its views, which listen to the state
    const AppThemeConfig palette = AppThemeConfig::of(_holder.themeStyle());
    _tabCard = Gtk::make_managed<DetailTabCard>(_state, _state->tabs(), palette);
    _tabHolder->pack_start(*_tabCard, true, true);
    return;
  }
  _tabCard->update();
}

// Negative heights count as 0. The header is told at once, because a changed inset need not cause
// a new allocation of this page.
void WordDetailPage::setBottomInset(int inset) {
  _bottomInset = std::max(inset, 0);
  tellHeaderSize();
}

void WordDetailPage::on_size_allocate(Gtk::Allocation& allocation) {
  Gtk::Box::on_size_allocate(allocation);
  if (allocation.get_width() != _toldWidth || allocation.get_height() != _toldHeight) {
    // Sizes asked for during an allocation take effect on the next layout.
    runBeforeNextFrame([this, alive = _lifetime.token()] {
      if (alive.alive()) tellHeaderSize();
    });
  }
}

// A width or height of 1 or less means the page hasn't been laid out yet. Repeated values are
// dropped, which also ends the loop in which resizing the header causes another allocation:
// 800x600 with inset 0 is passed on once, and again only after one of the three changes.
void WordDetailPage::tellHeaderSize() {
  if (!_header) return;
  const int w = get_allocated_width(), h = get_allocated_height();
  if (w <= 1 || h <= 1) return;
  if (w == _toldWidth && h == _toldHeight && _bottomInset == _toldInset) return;
  _toldWidth = w;
  _toldHeight = h;
  _toldInset = _bottomInset;
  _header->setWindowSize(w, h, _bottomInset);
}

// A second press while the sheet is open does nothing. The palette and the copy subtitle are read
// at opening and stay fixed for that sheet.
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
  // Held weakly, because a shared pointer inside the dialog's own close handler would make the
  // dialog keep itself alive.
  std::weak_ptr<GeneralDialog> opened = _sheet;
  _sheet->onClosed([this, opened, alive = _lifetime.token()] {
    // Let go of it once its own close handlers have run.
    runBeforeNextFrame([this, opened, alive] {
      // A new sheet may have been opened between the close and this call; comparing the two makes
      // sure only the closed one is released.
      if (alive.alive() && _sheet && _sheet == opened.lock()) _sheet.reset();
    });
  });
}

void registerWordDetailPage() {
  ScreenRegistry::registerScreen("/word_detail", [](const RoutePage& page) -> Gtk::Widget* {
    auto deps = wordDetailPageAppDeps();
    // The clipboard is supplied here as a function, so the state can copy text through it without
    // calling GTK itself.
    deps.setClipboard = [](const std::string& text) { Gtk::Clipboard::get()->set_text(text); };
    std::optional<WordDetailPageArgs> args;
    // Without an argument of this type on the route, `args` stays empty and the state is entered
    // with none.
    if (const auto* given = page.extraAs<WordDetailPageArgs>()) args = *given;
    auto* view =
        Gtk::make_managed<WordDetailPage>(std::make_shared<WordDetailPageState>(std::move(deps)), std::move(args));
    view->show_all();
    return view;
  });
}

}  // namespace vokra
