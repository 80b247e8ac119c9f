/*
 * Shows the server's exception records as a list of cards and opens one record in full in a
 * dialog. The page holds no records of its own: load() starts the state's task, the state
 * notifies, and update() rebuilds the body as spinner, empty notice or list. Each card copies its
 * record into its eye button, so showSysErrorDetail() works without the page or the list. That
 * function is a coroutine that ends once the dialog has closed. At the end stands the registration
 * that lets the admin console create the page with a fresh state.
 */
#include "app/page/admin/server_exception_log_page/server_exception_log_page.h"

#include <gtkmm.h>

#include "app/page/admin/admin_screens.h"
#include "app/startup/admin_ops_wiring.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/widget/admin/admin_list_body.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// A minimum width shared by the captions of the dialog, so the values after them start in one
// column. A wider caption would push its own value to the right.
constexpr int kSysErrorLabelWidth = 88;
// Shares of the dialog host's size at the moment of opening: a host of 1200 by 800 gives a card of
// 1080 by 640.
constexpr double kDetailWidthShare = 0.9;
constexpr double kDetailHeightShare = 0.8;
// Starts with a blank and ends with a semicolon because logText() appends it as it is to the
// declarations before it.
constexpr const char* kSysErrorMonospace = " font-family: monospace;";

// The extra declarations come last, after size and colour, and must each end with their own
// semicolon. The text is aligned to the start because a label given more width than it needs would
// centre it.
Gtk::Label& logText(const std::string& text, double size, Color colour, const std::string& name,
                    const std::string& extra = {}) {
  auto& label = cssLabel(text, fontSizeCss(size) + " color: " + cssColor(colour) + ";" + extra, name);
  label.set_xalign(0);
  return label;
}

// One label/value line of the dialog: the label in a fixed column, the value selectable.
Gtk::Widget& sysErrorDetailItem(const std::string& label, const std::string& value, const std::string& name,
                        const AppThemeConfig& palette) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 0);
  row->set_name(name);
  auto& caption = logText(label + ":", 13, palette.textSecondary, name + "_label", " font-weight: 600;");
  caption.set_size_request(kSysErrorLabelWidth, -1);
  // Keeps the caption beside the first line of a value that wraps over several lines.
  caption.set_yalign(0);
  row->pack_start(caption, Gtk::PACK_SHRINK);
  auto& text = logText(value, 13, palette.textPrimary, name + "_value", kSysErrorMonospace);
  text.set_selectable(true);
  text.set_line_wrap(true);
  // Breaks inside a word when it has to. A long id or path without blanks would otherwise raise
  // the label's minimum width, and the dialog does not scroll sideways.
  text.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  row->pack_start(text, Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

// The text's line breaks as line separators: Pango limits the lines of each paragraph, and the card
// shows at most three lines of the whole text.
std::string oneParagraph(const std::string& text) {
  // Works byte by byte, which UTF-8 allows: the bytes of '\n' and '\r' do not occur inside a
  // longer character. "a\r\nb" becomes a, one line separator, b; a '\r' without '\n' just
  // disappears. The result can outgrow the reserved size, since a separator takes three bytes.
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') {
      out += "\u2028";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

}  // namespace

// The order matters at the end: update() fills the body before show_all(), and the subscription
// stands before load() starts, so the changes that load announces reach update().
ServerExceptionLogPage::ServerExceptionLogPage(std::shared_ptr<ServerExceptionLogState> state)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), _state(std::move(state)) {
  set_name("e2e_exception_log_page");
  _refresh = Gtk::make_managed<Gtk::Button>();
  _refresh->set_name("e2e_exception_log_refresh");
  _refresh->set_relief(Gtk::RELIEF_NONE);
  _refresh->set_tooltip_text("刷新");
  _refresh->add(tintedIcon("view-refresh-symbolic", 20, Color(0xFFFFFFFF)));
  setWidgetCss(*_refresh, "background-image: none; border: none; box-shadow: none; border-radius: 999px;");
  // Capturing the bare page is enough here, as the button is part of the page and goes with it.
  _refresh->signal_clicked().connect([this] { load(); });
  auto* bar = Gtk::make_managed<AppAppBar>("服务端异常日志", std::vector<Gtk::Widget*>{_refresh});
  _body = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  _body->set_name("e2e_exception_log_body");
  pack_start(*Gtk::make_managed<AppScaffold>(AppScaffoldParts{.appBar = bar, .body = _body}), true, true);
  update();
  show_all();
  _sub = _state->listen([this] { update(); });
  load();
}

ServerExceptionLogPage::~ServerExceptionLogPage() { _state->pageGone(); }

// The completion callback captures the state and not the page, so a load that is still running
// when the page closes can finish without touching destroyed widgets. An exception from the task
// is reported there; the page itself shows no error text.
void ServerExceptionLogPage::load() {
  engine::startTask(_state->loadErrors(), [state = _state](std::exception_ptr e) {
    if (e) engine::reportUncaughtError(e);
  });
}

// The body follows the loading flag and the list: a load shows the spinner and ends in a new list.
void ServerExceptionLogPage::update() {
  // With the button disabled, a second click cannot start another load beside the running one. The
  // button sits in the app bar, outside _body, so a rebuild caused by its own click leaves it in
  // place.
  _refresh->set_sensitive(!_state->loading());
  clearChildren(*_body);
  // Loading is tested first, so a reload replaces even a filled list with the spinner.
  if (_state->loading()) {
    _body->pack_start(centredSpinner("e2e_exception_log_loading"), true, true);
  } else if (_state->errors().empty()) {
    _body->pack_start(buildEmpty(), true, true);
  } else {
    _body->pack_start(buildList(), true, true);
  }
  // Needed on every rebuild: new GTK widgets start hidden, and the show_all() in the constructor
  // covers only the first body.
  _body->show_all();
}

Gtk::Widget& ServerExceptionLogPage::buildEmpty() {
  const auto palette = currentPalette();
  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  column->set_name("e2e_exception_log_empty");
  column->set_halign(Gtk::ALIGN_CENTER);
  column->set_valign(Gtk::ALIGN_CENTER);
  column->pack_start(tintedIcon("mail-read-symbolic", 64, palette.textMuted), Gtk::PACK_SHRINK);
  column->pack_start(cssLabel("暂无异常日志", fontSizeCss(15) + " color: " + cssColor(palette.textSecondary) + ";",
                              "e2e_exception_log_empty_text"),
                     Gtk::PACK_SHRINK);
  return *column;
}

// Colours are taken from the palette at build time, so the cards keep them until the next
// update(). The header is packed outside the scrolled window and stays in view while the cards
// move.
Gtk::Widget& ServerExceptionLogPage::buildList() {
  const auto palette = currentPalette();
  const auto& errors = _state->errors();
  auto* page = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->set_name("e2e_exception_log_header");
  setWidgetCss(*header, "background-color: " + cssColor(palette.primary.withOpacity(palette.isDark ? 0.22 : 0.10)) +
                            "; padding: 10px 16px;");
  header->pack_start(logText("最近 " + std::to_string(errors.size()) + " 条异常记录", 13, palette.textPrimary,
                             "e2e_exception_log_count", " font-weight: 600;"),
                     Gtk::PACK_EXPAND_WIDGET);
  // The page does not sort. The cards follow the order of errors(), so this caption relies on the
  // state delivering the newest record first.
  header->pack_end(logText("按时间倒序", 12, palette.textSecondary, "e2e_exception_log_order"), Gtk::PACK_SHRINK);
  page->pack_start(*header, Gtk::PACK_SHRINK);

  auto* column = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  column->set_name("e2e_exception_log_list");
  column->set_margin_start(12);
  column->set_margin_end(12);
  column->set_margin_top(12);
  column->set_margin_bottom(16);
  for (size_t i = 0; i < errors.size(); ++i) column->pack_start(buildCard(errors[i], i), Gtk::PACK_SHRINK);
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_exception_log_scroll");
  // Without sideways scrolling the cards get the window's width, which is what makes their labels
  // wrap.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*column);
  page->pack_start(*scroll, true, true);
  return *page;
}

// The index is the position in the current list, used only for widget names such as
// "e2e_exception_log_card_0_type". After a reload the same name can belong to another record.
Gtk::Widget& ServerExceptionLogPage::buildCard(const SysErrorVo& record, size_t index) {
  const auto palette = currentPalette();
  const std::string name = "e2e_exception_log_card_" + std::to_string(index);
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  auto& title = logText(record.errorType, 15, palette.textPrimary, name + "_type", " font-weight: 700;");
  title.set_line_wrap(true);
  title.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  texts->pack_start(title, Gtk::PACK_SHRINK);
  // Missing and empty details are treated alike: no label is added, so no blank gap remains
  // between title and meta line.
  if (record.details && !record.details->empty()) {
    auto& details = logText(oneParagraph(ServerExceptionLogState::contextPreview(*record.details)), 13, palette.textSecondary, name + "_details");
    details.set_line_wrap(true);
    details.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
    // The line limit takes effect only together with wrapping and ellipsizing; the rest of a
    // longer text ends in dots.
    details.set_lines(3);
    details.set_ellipsize(Pango::ELLIPSIZE_END);
    details.set_max_width_chars(1);  // the card's width decides where the lines break
    texts->pack_start(details, Gtk::PACK_SHRINK);
  }
  // One line of three texts side by side that wraps when narrow: a single label, as a flow box either
  // spreads its items across the card or, left alone, stacks them.
  // Each text stays whole (its blanks do not break); the line breaks between them.
  auto span = [](std::string text, Color colour) {
    // The search resumes at the replaced position. The no-break space contains no plain blank
    // byte, so the loop moves on and ends.
    for (std::size_t at = 0; (at = text.find(' ', at)) != std::string::npos;) text.replace(at, 1, "\u00a0");
    // Room for '#', six hex digits and the closing zero.
    char rgb[8];
    std::snprintf(rgb, sizeof rgb, "#%02x%02x%02x", colour.red(), colour.green(), colour.blue());
    // Pango's fgalpha starts at 1, so a fully transparent colour is raised from 0 to 1; an alpha
    // of 128 becomes 32896. The text is escaped because a '<' or '&' in a record would otherwise
    // break the markup of the whole line.
    return std::string("<span foreground=\"") + rgb + "\" fgalpha=\"" +
           std::to_string(std::max(1, colour.alpha() * 65535 / 255)) + "\">" + Glib::Markup::escape_text(text).raw() +
           "</span>";
  };
  const std::string gap = "\u2003";  // an em space: 12 at this size
  auto& meta = logText("", 12, palette.textMuted, name + "_meta");
  meta.set_markup(span(ServerExceptionLogState::clientLabel(record), palette.primary) + gap +
                  span(ServerExceptionLogState::userText(record), palette.textMuted) + gap +
                  span(ServerExceptionLogState::formatDateTime(record.createTime), palette.textMuted));
  meta.set_line_wrap(true);
  meta.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  meta.set_max_width_chars(1);  // the card's width decides where the line breaks
  texts->pack_start(meta, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);

  auto* eye = Gtk::make_managed<Gtk::Button>();
  eye->set_name(name + "_detail");
  eye->set_relief(Gtk::RELIEF_NONE);
  eye->set_tooltip_text("查看详情");
  eye->set_valign(Gtk::ALIGN_CENTER);
  eye->add(tintedIcon("view-reveal-symbolic", 20, palette.primary));
  setWidgetCss(*eye, "background-image: none; border: none; box-shadow: none; border-radius: 999px;");
  // The record is captured by value. A reference into errors() would dangle once a reload replaces
  // the list.
  eye->signal_clicked().connect([record] {
    engine::startTask(showSysErrorDetail(record), [](std::exception_ptr e) {
      if (e) engine::reportUncaughtError(e);
    });
  });
  row->pack_end(*eye, Gtk::PACK_SHRINK);

  auto* card = Gtk::make_managed<FrostedGlassCard>(FrostedGlassCardOptions{.borderRadius = 14, .padding = Insets::all(14)});
  card->set_name(name);
  card->setChild(*row);
  return *card;
}

// The record is taken by value because the coroutine suspends while the dialog is open; a
// reference could outlive the caller's object. Without a dialog host, or when the dialog does not
// open, the task completes at once.
Task<void> showSysErrorDetail(SysErrorVo record) {
  Gtk::Overlay* host = DialogHost::current();
  if (!host) co_return;
  const auto palette = currentPalette();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  card->set_name("e2e_exception_detail");
  card->set_halign(Gtk::ALIGN_CENTER);
  card->set_valign(Gtk::ALIGN_CENTER);
  card->set_size_request(static_cast<int>(host->get_allocated_width() * kDetailWidthShare),
                         static_cast<int>(host->get_allocated_height() * kDetailHeightShare));
  setWidgetCss(*card, "background-color: " + cssColor(AppTheme::surface(palette)) +
                          "; border-radius: 16px; box-shadow: 0 4px 16px rgba(0,0,0,0.25);");

  auto* header = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  header->set_margin_start(20);
  header->set_margin_end(12);
  header->set_margin_top(12);
  header->set_margin_bottom(12);
  header->pack_start(logText("异常详情", 17, palette.textPrimary, "e2e_exception_detail_title", " font-weight: 700;"),
                     Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_exception_detail_close");
  close->set_relief(Gtk::RELIEF_NONE);
  close->add(tintedIcon("window-close-symbolic", 18, palette.textSecondary));
  header->pack_end(*close, Gtk::PACK_SHRINK);
  card->pack_start(*header, Gtk::PACK_SHRINK);
  card->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  content->set_margin_start(20);
  content->set_margin_end(20);
  content->set_margin_top(16);
  content->set_margin_bottom(20);
  content->pack_start(sysErrorDetailItem("ID", record.id, "e2e_exception_detail_id", palette), Gtk::PACK_SHRINK);
  content->pack_start(sysErrorDetailItem("异常分类", record.errorType, "e2e_exception_detail_type", palette), Gtk::PACK_SHRINK);
  content->pack_start(sysErrorDetailItem("时间", ServerExceptionLogState::formatDateTime(record.createTime),
                                 "e2e_exception_detail_time", palette),
                      Gtk::PACK_SHRINK);
  content->pack_start(sysErrorDetailItem("客户端平台", ServerExceptionLogState::clientLabel(record),
                                 "e2e_exception_detail_client", palette),
                      Gtk::PACK_SHRINK);
  content->pack_start(sysErrorDetailItem("关联用户", ServerExceptionLogState::linkedUserText(record),
                                 "e2e_exception_detail_user", palette),
                      Gtk::PACK_SHRINK);
  auto& heading = logText("现场上下文", 15, palette.textPrimary, "e2e_exception_detail_context_heading",
                          " font-weight: 700;");
  heading.set_margin_top(8);
  content->pack_start(heading, Gtk::PACK_SHRINK);
  // An absent text and an empty one both show "无", so the context box is never blank.
  const bool hasDetails = record.details && !record.details->empty();
  auto& details = logText(hasDetails ? *record.details : "无", 12, palette.textPrimary, "e2e_exception_detail_context",
                          kSysErrorMonospace);
  details.set_selectable(true);
  details.set_line_wrap(true);
  details.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  details.set_yalign(0);
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL);
  setWidgetCss(*box, "background-color: " + cssColor(palette.primary.withOpacity(palette.isDark ? 0.16 : 0.06)) +
                         "; border-radius: 8px; padding: 12px;");
  box->pack_start(details, Gtk::PACK_SHRINK);
  content->pack_start(*box, Gtk::PACK_SHRINK);
  // Only the fields scroll. The header with the close button stays outside, reachable however long
  // the context is.
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroll->set_name("e2e_exception_detail_scroll");
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->add(*content);
  card->pack_start(*scroll, true, true);
  card->show_all();

  auto dialog = GeneralDialog::open(*card, {.barrierLabel = "e2e_exception_detail_barrier"}, host);
  if (!dialog) co_return;
  // The handlers below hold the dialog weakly, so they do not keep it alive after it has closed.
  std::weak_ptr<GeneralDialog> weak = dialog;
  Completion<bool> closed;
  // The wait hangs on the dialog's closing and not on the button, so a tap on the barrier or
  // Escape ends the coroutine as well.
  dialog->onClosed([closed]() mutable { closed.complete(true); });
  auto escape = closeOnEscape(*card, weak);
  close->signal_clicked().connect([weak] {
    if (auto d = weak.lock()) d->close();
  });
  co_await closed.wait();
  // The key handler was needed only while the dialog was open and is removed before the coroutine
  // ends.
  escape.disconnect();
}

// The factory makes a new state and reads its dependencies when it is called, not at registration,
// so nothing carries over from a page opened earlier.
void registerServerExceptionLogScreen() {
  AdminScreens::registerScreen("ServerExceptionLogPage", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<ServerExceptionLogPage>(
        std::make_shared<ServerExceptionLogState>(serverExceptionLogAppDeps()));
  });
}

}  // namespace vokra
