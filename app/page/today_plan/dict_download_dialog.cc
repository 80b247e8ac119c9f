/*
 * Shows a download run in a modal dialog and waits until that dialog is closed. show() filters the
 * books, creates the run, builds one row per book and lets the run's changes call
 * DownloadView::update(). Closing runs the onClosed handler, which lets go of the run, records its
 * failures and completes `finished`; that resumes show(), which may then call onComplete. A static
 * flag, set before any widget is built and cleared on closing, keeps it to one dialog at a time.
 */
#include "app/page/today_plan/dict_download_dialog.h"

#include <gtkmm.h>

#include <algorithm>
#include <map>
#include <memory>

#include "app/services/dict_download/dict_download.h"
#include "app/state/today_plan/today_plan_ports.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/app_clock.h"
#include "app/util/completion.h"
#include "app/widget/dialog_kit.h"
#include "engine/binding.h"

namespace vokra {

namespace {

constexpr Color kDownloadBlue{0xFF2196F3};
constexpr Color kDownloadRed{0xFFE53935};
constexpr Color kDownloadGreen{0xFF43A047};

// A bar's fill colour: the bar's sub-nodes need selectors of their own, one provider per colour.
void styleBar(Gtk::ProgressBar& bar, Color fill) {
  // Providers are shared by all bars and kept for the life of the program, one per colour.
  // operator[] puts in an empty pointer for a new colour, which the test below then fills.
  static std::map<std::uint32_t, Glib::RefPtr<Gtk::CssProvider>> providers;
  auto& provider = providers[fill.argb];
  if (!provider) {
    provider = Gtk::CssProvider::create();
    provider->load_from_data("progressbar progress { background-color: " + cssColor(fill) +
                             "; border-color: " + cssColor(fill) + "; min-height: 4px; } progressbar trough { min-height: 4px; }");
  }
  auto ctx = bar.get_style_context();
  // A bar that turns from blue to red would otherwise carry both providers at the same priority,
  // so the other colours are taken off first.
  for (auto& [value, other] : providers) {
    if (other != provider) ctx->remove_provider(other);
  }
  ctx->add_provider(provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
}

// Plain pointers to widgets that their containers own, so a row can be copied freely but is of no
// use once the dialog's widgets are gone.
struct DownloadRow {
  Gtk::Label* mark = nullptr;
  Gtk::Spinner* spinner = nullptr;
  Gtk::Label* name = nullptr;
  Gtk::ProgressBar* bar = nullptr;
  Gtk::Label* text = nullptr;
};

// The dialog's widgets over its run; updated in place on every change.
struct DownloadView {
  std::shared_ptr<DictDownloadRun> run;
  AppThemeConfig palette = currentPalette();
  Gtk::Label* title = nullptr;
  Gtk::ProgressBar* overall = nullptr;
  Gtk::Button* done = nullptr;
  std::vector<DownloadRow> rows;
  engine::Subscription subscription;

  // Row i shows run->dicts()[i], so the run has to keep the order and number of its books while
  // the dialog is up. It also needs every pointer set, `done` included.
  void update() {
    title->set_text(run->title());
    overall->set_visible(run->downloading());
    overall->set_fraction(std::clamp(run->overallProgress(), 0.0, 1.0));
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const DictVo& d = run->dicts()[i];
      const DownloadStatus s = run->status(d.id);
      DownloadRow& r = rows[i];
      r.name->set_text(run->displayName(d));
      // Spinner and mark share one place in the row, and exactly one of them is visible.
      const bool spinning = s == DownloadStatus::downloading;
      r.spinner->set_visible(spinning);
      spinning ? r.spinner->start() : r.spinner->stop();
      r.mark->set_visible(!spinning);
      const Color markColor = s == DownloadStatus::success   ? kDownloadGreen
                              : s == DownloadStatus::failure ? kDownloadRed
                                                             : palette.textSecondary;
      r.mark->set_text(s == DownloadStatus::success ? "✔" : s == DownloadStatus::failure ? "✖" : "⌛");
      setWidgetCss(*r.mark, fontSizeCss(16) + " color: " + cssColor(markColor) + ";");
      // A finished book fills its bar and a failed one empties it, whatever progress was last
      // reported. Other states use the run's value, clamped so that 1.02 counts as 1.0.
      const double f = s == DownloadStatus::success ? 1.0 : s == DownloadStatus::failure ? 0.0 : run->progress(d.id);
      r.bar->set_fraction(std::clamp(f, 0.0, 1.0));
      const Color barColor = s == DownloadStatus::failure ? kDownloadRed : kDownloadBlue;
      styleBar(*r.bar, barColor);
      r.text->set_text(dictDownloadProgressText(s, run->progress(d.id)));
      setWidgetCss(*r.text, fontSizeCss(11) + " color: " +
                                cssColor(s == DownloadStatus::failure ? kDownloadRed : palette.textSecondary) + ";");
    }
    // The barrier does not dismiss the dialog, so this button is withheld until every book has
    // ended.
    done->set_visible(run->allEnded());
  }
};

// Some displays, Wayland ones among them, name no primary monitor; the first monitor is used then,
// and 800 when there is no display or monitor at all.
int screenHeight() {
  GdkScreen* screen = gdk_screen_get_default();
  GdkDisplay* display = gdk_display_get_default();
  if (display) {
    if (GdkMonitor* m = gdk_display_get_primary_monitor(display) ? gdk_display_get_primary_monitor(display)
                                                                 : gdk_display_get_monitor(display, 0)) {
      GdkRectangle area;
      gdk_monitor_get_geometry(m, &area);
      return area.height;
    }
  }
  (void)screen;
  return 800;
}

// One object serves two interfaces. Both questions about an open dialog read the same flag, and
// both show() overloads end in the same dialog.
class DialogLauncher : public DictDownloadDialogPort, public DictDownloadLauncher {
 public:
  bool isShowing() override { return DictDownloadDialog::isDialogShowing(); }
  bool isOpen() override { return DictDownloadDialog::isDialogShowing(); }
  Task<void> show(std::vector<DictVo> dicts, std::function<void()> onComplete) override {
    return DictDownloadDialog::show(std::move(dicts), std::move(onComplete));
  }
  // Only the id is filled in; the other fields of each entry keep their defaults. The order of the
  // ids is kept.
  Task<void> show(std::vector<std::string> ids, std::function<void()> onComplete) override {
    std::vector<DictVo> dicts;
    for (std::string& id : ids) {
      DictVo d;
      d.id = std::move(id);
      dicts.push_back(std::move(d));
    }
    return DictDownloadDialog::show(std::move(dicts), std::move(onComplete));
  }
};

}  // namespace

void DictDownloadDialog::installAsLauncher() {
  // The heavy import waits for the frame that paints its first progress; a window that draws
  // nothing holds it back for at most a moment.
  installEndOfFrameWait([]() -> Task<void> {
    // The frame callback and the 50 ms timer share this completion, and whichever comes first ends
    // the wait. The value is not read. The timer sits in a local so that it lasts through the
    // co_await.
    Completion<bool> drawn;
    engine::Binding::ensureInitialized().addPostFrameCallback([drawn]() mutable { drawn.complete(true); });
    auto fallback = engine::Timer::once(std::chrono::milliseconds(50), [drawn]() mutable { drawn.complete(false); });
    co_await drawn.wait();
  });
  auto launcher = std::make_shared<DialogLauncher>();
  DictDownloadDialogPort::install(launcher);
  DictDownloadLauncher::install(launcher);
}

Task<void> DictDownloadDialog::show(std::vector<DictVo> dicts, std::function<void()> onComplete,
                                    DictDownloadRun::Collaborators c) {
  // There is no co_await between this test and the setting of the flag, so a second call on the
  // same thread cannot slip in between.
  if (_isDialogShowing) co_return;
  // Tells a list that was empty from the start, which still opens the dialog, from one emptied by
  // the filter. If A and B were given and only A failed lately, the dialog opens for B alone.
  const bool askedForBooks = !dicts.empty();
  dicts = DictDownloadRun::withoutRecentFailures(std::move(dicts), AppClock::now());
  if (askedForBooks && dicts.empty()) co_return;  // each just failed: nothing new to show
  _isDialogShowing = true;
  auto view = std::make_shared<DownloadView>();
  view->run = DictDownloadRun::create(std::move(dicts), std::move(c));
  const AppThemeConfig& palette = view->palette;

  Gtk::Box& card = frostedCard(palette, 420, "e2e_dict_download_dialog");
  view->title = Gtk::make_managed<Gtk::Label>();
  view->title->set_name("e2e_dict_download_title");
  view->title->set_xalign(0);
  setWidgetCss(*view->title, fontSizeCss(17) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";");
  card.pack_start(*view->title, Gtk::PACK_SHRINK);

  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  view->overall = Gtk::make_managed<Gtk::ProgressBar>();
  view->overall->set_name("e2e_dict_download_overall");
  // card.show_all() below would reveal every child. The widgets marked this way stay hidden until
  // update() decides, which is also why it runs before the dialog opens.
  view->overall->set_no_show_all(true);
  content->pack_start(*view->overall, Gtk::PACK_SHRINK);
  auto* scroller = Gtk::make_managed<Gtk::ScrolledWindow>();
  scroller->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  // The list is as tall as its rows up to 60 % of the screen, 480 px for a height of 800, and
  // scrolls beyond that.
  scroller->set_propagate_natural_height(true);
  scroller->set_max_content_height(static_cast<int>(screenHeight() * 0.6));
  auto* list = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  for (std::size_t i = 0; i < view->run->dicts().size(); ++i) {
    DownloadRow r;
    auto* entry = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 4);
    auto* first = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    r.mark = Gtk::make_managed<Gtk::Label>();
    r.mark->set_name("e2e_dict_download_mark_" + std::to_string(i));
    r.mark->set_no_show_all(true);
    r.spinner = Gtk::make_managed<Gtk::Spinner>();
    r.spinner->set_no_show_all(true);
    r.spinner->set_size_request(16, 16);
    r.name = Gtk::make_managed<Gtk::Label>();
    r.name->set_name("e2e_dict_download_name_" + std::to_string(i));
    r.name->set_xalign(0);
    r.name->set_ellipsize(Pango::ELLIPSIZE_END);
    setWidgetCss(*r.name, fontSizeCss(14) + " color: " + cssColor(palette.textPrimary) + ";");
    first->pack_start(*r.mark, Gtk::PACK_SHRINK);
    first->pack_start(*r.spinner, Gtk::PACK_SHRINK);
    first->pack_start(*r.name, Gtk::PACK_EXPAND_WIDGET);
    auto* second = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
    r.bar = Gtk::make_managed<Gtk::ProgressBar>();
    r.bar->set_valign(Gtk::ALIGN_CENTER);
    r.text = Gtk::make_managed<Gtk::Label>();
    r.text->set_name("e2e_dict_download_text_" + std::to_string(i));
    // A set width keeps the bar beside it from changing length as the text grows and shrinks.
    r.text->set_width_chars(14);
    r.text->set_xalign(1);
    second->pack_start(*r.bar, Gtk::PACK_EXPAND_WIDGET);
    second->pack_start(*r.text, Gtk::PACK_SHRINK);
    entry->pack_start(*first, Gtk::PACK_SHRINK);
    entry->pack_start(*second, Gtk::PACK_SHRINK);
    list->pack_start(*entry, Gtk::PACK_SHRINK);
    view->rows.push_back(r);
  }
  scroller->add(*list);
  content->pack_start(*scroller, Gtk::PACK_SHRINK);
  card.pack_start(*content, Gtk::PACK_SHRINK);

  Completion<bool> finished;  // true: closed with "完成"
  // The button is made before the dialog exists, so its handler shares this holder, which is
  // filled once the dialog opens. A click before then closes nothing.
  auto dialog = std::make_shared<std::shared_ptr<GeneralDialog>>();
  // Tells a close by the button from one by other means, after which onComplete is not called.
  auto viaDone = std::make_shared<bool>(false);
  view->done = &doneButton(palette, [dialog, viaDone] {
    *viaDone = true;
    if (*dialog) (*dialog)->close();
  });
  // Named as the dialog's close control: Escape presses it once it shows, and does nothing before.
  view->done->set_name("e2e_dict_download_close");
  view->done->set_no_show_all(true);
  card.pack_start(*view->done, Gtk::PACK_SHRINK);
  card.show_all();
  view->update();
  // The view owns the run, so a shared pointer in this listener would keep the two alive through
  // each other. The raw one holds because the local `view` lasts until the subscription has been
  // dropped.
  view->subscription = view->run->listen([v = view.get()] { v->update(); });

  GeneralDialogOptions options;
  options.barrierLabel = "dict_download_barrier";
  options.barrierOpacity = palette.isDark ? 0.45 : 0.22;
  options.barrierDismissible = false;
  *dialog = GeneralDialog::open(card, options);
  // Without a dialog nothing would ever clear the flag, so it is reset here. The run has not been
  // started, and onComplete is not called.
  if (!*dialog) {
    _isDialogShowing = false;
    co_return;
  }
  (*dialog)->onClosed([finished, viaDone, run = view->run]() mutable {
    // `finished` comes last because completing it can lead to onComplete, which may ask for
    // another download: by then the failures have to be recorded and the flag cleared.
    run->detach();
    run->rememberFailures(AppClock::now());
    _isDialogShowing = false;
    finished.complete(*viaDone);
  });
  // Started once the close handler is in place. It is detached because the coroutine waits for the
  // dialog to close, not for the downloads.
  engine::detach(view->run->start());
  const bool closedWithDone = co_await finished.wait();
  // The labels that update() writes to go with the dialog, so no further change may reach it.
  view->subscription = {};
  _isDialogShowing = false;
  // Runs last, with the flag already false, so the callback can open a new dialog itself. An empty
  // callback is skipped.
  if (closedWithDone && onComplete) onComplete();
}

}  // namespace vokra
