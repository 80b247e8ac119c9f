/*
 * Builds the admin page that edits and submits CDN addresses: two text editors, one for file URLs
 * and one for directory URLs, over a shared pair of buttons. The constructor starts loading the
 * stored lists and builds the editors behind a spinner. When the state has finished loading,
 * update() puts the lists into the editors and drops the spinner, which happens once. From then on
 * text flows the other way, from each buffer's changed signal into the state. The buttons work on
 * the state alone, through tasks that hold it and so don't depend on the page.
 */
#include "app/page/admin/cdn_management/cdn_management_page.h"

#include <gtkmm.h>

#include "app/api/config.h"
#include "app/page/admin/admin_screens.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/admin/segmented_tabs.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

constexpr int kEditorMinLines = 10;
// Used for the text's margins and for the hint's, so the hint starts exactly where the first typed
// character will stand.
constexpr int kEditorPadding = 12;

// The sample addresses are built from the configured content server, so they show the host that
// real entries need.
std::string cdnHint(bool files) {
  const std::string host = "http://" + Config::hosts().contentServer;
  if (files) {
    return "请输入需要刷新的文件URL，多个URL请换行分隔\n\n示例:\n" + host + "/img/word/test.jpg\n" + host +
           "/img/word/example.png";
  }
  return "请输入需要刷新的目录URL（必须以/结尾），多个URL请换行分隔\n\n示例:\n" + host + "/img/word/\n" + host + "/img/";
}

// The argument includes hidden characters, so the result is the whole buffer.
std::string bufferText(Gtk::TextView& view) { return view.get_buffer()->get_text(true); }

// The button's content: an icon and a label, both in `colour`.
void cdnButtonContent(Gtk::Button& button, const char* icon, const std::string& label, Color colour) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_CENTER);
  row->pack_start(tintedIcon(icon, 18, colour), Gtk::PACK_SHRINK);
  row->pack_start(cssLabel(label, fontSizeCss(15) + " font-weight: 600; color: " + cssColor(colour) + ";"),
                  Gtk::PACK_SHRINK);
  button.add(*row);
}

}  // namespace

CdnManagementPage::CdnManagementPage(std::shared_ptr<CdnManagementState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_cdn_page");
  _tabs = Gtk::make_managed<SegmentedTabs>(
      "e2e_cdn_tabs",
      std::vector<SegmentedTab>{{"文件刷新", "text-x-generic-symbolic"}, {"目录刷新", "folder-symbolic"}},
      SegmentedTabs::Look::onAppBar);
  auto* bar = Gtk::make_managed<AppAppBar>("CDN缓存管理", std::vector<Gtk::Widget*>{}, nullptr, _tabs);
  _body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _spinner = &centredSpinner("e2e_cdn_loading");
  _body->pack_start(*_spinner, true, true);
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = _body}), true, true);
  show_all();
  // Subscribed before the load starts, so that its end can't go unnoticed.
  _sub = _state->listen([this] { update(); });
  // The request first, then the editors while it is in flight: the answer only fills them and shows
  // them, instead of building two editors, their hints and the action bar after it has come.
  run(_state->loadSavedUrls());
  buildContent();
  // If the load ended before buildContent() ran, update() returned early for want of _content;
  // this call catches up on that case. If it is still in flight, the call does nothing.
  update();
}

CdnManagementPage::~CdnManagementPage() { _state->pageGone(); }

// The task is detached together with the state, so one still running when the page is destroyed
// keeps the object it works on.
void CdnManagementPage::run(Task<void> task) {
  engine::detachKeepingAlive(std::move(task), _state);
}

// Does its work once. It waits until the load is over and _content exists, then clears _spinner,
// so later notifications return at the first line and can't overwrite what is being typed.
void CdnManagementPage::update() {
  if (_state->loading() || !_content || !_spinner) return;
  destroyWidget(*_spinner);
  _spinner = nullptr;
  // The stored lists; the editors tell the state of every change from here on.
  _file.view->get_buffer()->set_text(_state->fileText());
  // Setting the text fires the buffer's changed signal, so a stored list also passes through the
  // handler in buildUrlEditor() and back into the state.
  _dir.view->get_buffer()->set_text(_state->dirText());
  // Needed for an empty list: the buffer may not change and so fire no signal, and show_all()
  // skips the hints.
  for (Editor* e : {&_file, &_dir}) e->hint->set_visible(bufferText(*e->view).empty());
  // The flag from buildContent() has to go first, as show_all() does nothing on a widget that
  // carries it.
  _content->set_no_show_all(false);
  _content->show_all();
}

void CdnManagementPage::buildContent() {
  _content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _content->set_name("e2e_cdn_content");
  _pages = Gtk::make_managed<TabbedPages>(*_tabs, "e2e_cdn_pages");
  // Pages are added in the order of the tabs made in the constructor, files before directories;
  // swapped, each editor would stand under the other's title.
  _pages->addPage(buildUrlEditor(true, _file));
  _pages->addPage(buildUrlEditor(false, _dir));
  _content->pack_start(*_pages, true, true);
  _content->pack_start(buildActionButtons(), Gtk::PACK_SHRINK);
  _content->set_no_show_all(true);  // the spinner stands alone until the lists are loaded
  _body->pack_start(*_content, true, true);
}

// Serves both tabs: `files` picks the texts, the icon, the widget names and the state's setter.
// The view and the hint are handed back through `editor`, because update() fills them later.
Gtk::Widget& CdnManagementPage::buildUrlEditor(bool files, Editor& editor) {
  const auto palette = currentPalette();
  const std::string kind = files ? "file" : "dir";
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  page->set_name("e2e_cdn_" + kind + "_page");
  page->set_margin_start(16);
  page->set_margin_end(16);
  page->set_margin_top(16);

  auto* banner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
  banner->set_name("e2e_cdn_" + kind + "_banner");
  setWidgetCss(*banner, "background-color: " + cssColor(palette.primary.withOpacity(palette.isDark ? 0.22 : 0.10)) +
                            "; border-radius: 10px; padding: 10px 12px;");
  banner->pack_start(tintedIcon(files ? "dialog-information-symbolic" : "folder-symbolic", 18, palette.primary),
                     Gtk::PACK_SHRINK);
  auto& bannerText = styledLabel(std::string(files ? "文件" : "目录") + "刷新会批量处理该类型的所有URL",
                                 fontSizeCss(13) + " color: " + cssColor(palette.textPrimary) + ";",
                                 "e2e_cdn_" + kind + "_banner_text");
  banner->pack_start(bannerText, Gtk::PACK_EXPAND_WIDGET);
  page->pack_start(*banner, Gtk::PACK_SHRINK);

  auto* view = Gtk::make_managed<Gtk::TextView>();
  view->set_name("e2e_cdn_" + kind + "_urls");
  // Addresses offer few word breaks and the window around the editor never scrolls sideways, so a
  // line may break at any character.
  view->set_wrap_mode(Gtk::WRAP_CHAR);
  // Tab moves the focus on instead of putting a tab character into the list.
  view->set_accepts_tab(false);
  view->set_left_margin(kEditorPadding);
  view->set_right_margin(kEditorPadding);
  view->set_top_margin(kEditorPadding);
  view->set_bottom_margin(kEditorPadding);
  setWidgetCss(*view, fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) +
                          "; background-color: transparent; caret-color: " + cssColor(palette.primary) + ";");
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*view);
  // At least ten lines high; the rest of the tab when there is more.
  const auto metrics = view->get_pango_context()->get_metrics(view->get_pango_context()->get_font_description());
  // Pango measures in 1/1024 of a pixel, hence the division. An ascent of 14336 and a descent of
  // 4096 make a line of 18 pixels, and the editor is then at least 10 * 18 + 2 * 12 = 204 pixels
  // high.
  const int line = (metrics.get_ascent() + metrics.get_descent()) / PANGO_SCALE;
  scroll->set_min_content_height(kEditorMinLines * line + 2 * kEditorPadding);

  auto* hint = Gtk::make_managed<Gtk::Label>(cdnHint(files));
  hint->set_name("e2e_cdn_" + kind + "_hint");
  hint->set_xalign(0);
  hint->set_yalign(0);
  hint->set_halign(Gtk::ALIGN_START);
  hint->set_valign(Gtk::ALIGN_START);
  hint->set_margin_start(kEditorPadding);
  hint->set_margin_top(kEditorPadding);
  hint->set_line_wrap(true);
  // Only the text decides whether the hint shows; without this the show_all() in update() would
  // lay it over a filled editor.
  hint->set_no_show_all(true);
  setWidgetCss(*hint, fontSizeCss(14) + " color: " + cssColor(palette.textSecondary.withOpacity(0.8)) + ";");
  // A box draws the field (an overlay paints no background of its own; on the scrolled window the
  // colour would also fill its edge shades, 40 pixels over the text at the top and bottom).
  auto* frame = Gtk::make_managed<Gtk::Box>();
  frame->pack_start(*scroll, true, true);
  setWidgetCss(*frame, "background-color: " + cssColor(palette.isDark ? Color(0x14FFFFFF) : Color(0xF2FFFFFF)) +
                           "; border-radius: 12px; border: 1px solid " + cssColor(palette.cardBorder) + ";");
  auto* field = Gtk::make_managed<Gtk::Overlay>();
  field->set_name("e2e_cdn_" + kind + "_field");
  field->add(*frame);
  field->add_overlay(*hint);
  field->set_overlay_pass_through(*hint, true);  // a click on the hint reaches the editor
  page->pack_start(*field, true, true);

  editor.view = view;
  editor.hint = hint;
  // Keeps the state's copy equal to the editor after every change, which is what lets the buttons
  // ignore the widgets. The hint is settled first, because the text is then moved away.
  view->get_buffer()->signal_changed().connect([this, files, view, hint] {
    auto text = bufferText(*view);
    hint->set_visible(text.empty());
    if (files) {
      _state->setFileText(std::move(text));
    } else {
      _state->setDirText(std::move(text));
    }
  });
  return *page;
}

// Neither button reads an editor: the state already has both texts, so saving and refreshing cover
// the hidden tab as well.
Gtk::Widget& CdnManagementPage::buildActionButtons() {
  const auto palette = currentPalette();
  auto* bar = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  bar->set_name("e2e_cdn_actions");
  bar->set_homogeneous(true);
  bar->set_margin_start(16);
  bar->set_margin_end(16);
  bar->set_margin_top(12);
  bar->set_margin_bottom(16);
  auto* save = Gtk::make_managed<Gtk::Button>();
  save->set_name("e2e_cdn_save");
  cdnButtonContent(*save, "document-save-symbolic", "保存配置", palette.primary);
  setWidgetCss(*save, "background-image: none; background-color: transparent; border: 1.5px solid " +
                          cssColor(palette.primary) + "; border-radius: 10px; padding: 10px; box-shadow: none;");
  auto* refresh = Gtk::make_managed<Gtk::Button>();
  refresh->set_name("e2e_cdn_refresh");
  cdnButtonContent(*refresh, "view-refresh-symbolic", "提交刷新", Color(0xFFFFFFFF));
  setWidgetCss(*refresh, "background-image: none; background-color: " + cssColor(palette.primary) +
                             "; border: none; border-radius: 10px; padding: 10px; box-shadow: none;");
  save->signal_clicked().connect([this] { run(_state->saveUrls()); });
  refresh->signal_clicked().connect([this] { run(_state->refreshCache()); });
  bar->pack_start(*save, true, true);
  bar->pack_start(*refresh, true, true);
  return *bar;
}

// The factory makes a new state with every page, so two pages never share one.
void registerCdnManagementScreen() {
  AdminScreens::registerScreen("CdnManagementPage", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<CdnManagementPage>(std::make_shared<CdnManagementState>(cdnManagementAppDeps()));
  });
}

}  // namespace vokra
