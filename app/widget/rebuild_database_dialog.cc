/*
 * Asks for confirmation, then runs a RebuildDatabaseProcess behind a second modal card and returns
 * whether the data were wiped. In both stages a click completes a Completion<bool> and closes the
 * dialog, and the waiting coroutine goes on with that value. In the second stage the process
 * drives the view: a change it reports schedules a rebuild of the whole card from its current
 * state, buttons included. The card is opened and the listener attached before the process starts.
 */
#include "app/widget/before_next_frame.h"
#include "app/widget/rebuild_database_dialog.h"

#include <gtkmm.h>

#include "app/theme/ui/text_size.h"
#include "app/util/completion.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"

namespace vokra {

namespace {

constexpr Color kAmber{0xFFF59E0B};
constexpr Color kRed{0xFFEF4444};
constexpr Color kGreen{0xFF10B981};
constexpr Color kBlue{0xFF3B82F6};

// "取消" on a faint fill; a step in bold on its colour (the primary one unless given).
Gtk::Button& rebuildButton(const AppThemeConfig& palette, bool primary, const std::string& label,
                           std::function<void()> action, std::optional<Color> color = std::nullopt) {
  // A radius of 21 is half the minimum height of 42, so at that height the ends are half circles.
  // A `color` passed with `primary` false is ignored.
  auto& b = filledDialogButton(
      label, "",
      {.fill = primary ? color.value_or(palette.primary) : palette.textSecondary.withOpacity(0.12),
       .text = primary ? Color(0xFFFFFFFFu) : palette.textPrimary,
       .bold = primary,
       .radius = 21,
       .padding = "",
       .minHeight = 42,
       .raised = true});
  b.signal_clicked().connect([action] { action(); });
  return b;
}

// Returns a managed row that the caller must pack. The row itself is returned, not just its texts,
// so that confirm() can add a close button to it.
Gtk::Box& titleBlock(const std::string& icon, Color iconColor, const std::string& title, const std::string& subtitle,
                     const AppThemeConfig& palette) {
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  auto* image = Gtk::make_managed<Gtk::Image>();
  image->set_from_icon_name(icon, Gtk::ICON_SIZE_LARGE_TOOLBAR);
  image->set_size_request(40, 40);
  setWidgetCss(*image, "color: " + cssColor(iconColor) + "; background-color: " + cssColor(iconColor.withOpacity(0.14)) +
                           "; border-radius: 12px;");
  row->pack_start(*image, Gtk::PACK_SHRINK);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto* t = Gtk::make_managed<Gtk::Label>(title);
  t->set_xalign(0);
  setWidgetCss(*t, fontSizeCss(18) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";");
  auto* s = Gtk::make_managed<Gtk::Label>(subtitle);
  s->set_xalign(0);
  setWidgetCss(*s, fontSizeCss(12) + " color: " + cssColor(palette.textSecondary) + ";");
  texts->pack_start(*t, Gtk::PACK_SHRINK);
  texts->pack_start(*s, Gtk::PACK_SHRINK);
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  return *row;
}

GeneralDialogOptions blockingOptions(const std::string& label, bool dark) {
  GeneralDialogOptions o;
  o.barrierLabel = label;
  o.barrierOpacity = dark ? 0.45 : 0.22;
  o.barrierDismissible = false;
  return o;
}

// Gives true only through the "继续重建" button. The cancel and close buttons, a dialog that does not
// open and one closed in some other way all give false.
Task<bool> confirm(Gtk::Overlay* host) {
  const AppThemeConfig palette = currentPalette();
  Gtk::Box& card = frostedCard(palette, 360, "e2e_rebuild_confirm_dialog");
  Completion<bool> answer;
  // The buttons are made before the dialog exists, so they share a slot that is filled once it
  // opens. While the slot is empty, `finish` only completes the answer.
  auto dialog = std::make_shared<std::shared_ptr<GeneralDialog>>();  // the buttons may outlive this task
  auto finish = [answer, dialog](bool v) mutable {
    // Completed before the close, because the closed handler below completes the same answer with
    // false and the button's value has to come first.
    answer.complete(v);
    if (*dialog) (*dialog)->close();
  };
  auto header = &titleBlock("edit-clear-all-symbolic", kAmber, "确认重建数据库", "备份云端并重构本地缓存", palette);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name("e2e_dialog_close");
  close->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  close->set_relief(Gtk::RELIEF_NONE);
  close->signal_clicked().connect([finish]() mutable { finish(false); });
  // The texts expand over the free width, which pushes this button to the far end of the row.
  header->pack_end(*close, Gtk::PACK_SHRINK);
  card.pack_start(*header, Gtk::PACK_SHRINK);
  auto* warning = Gtk::make_managed<Gtk::Label>(
      "此操作将清除所有本地数据（服务端数据不受影响）。系统将在清除前自动备份数据到云端，并实时展示进度。");
  warning->set_line_wrap(true);
  warning->set_max_width_chars(30);
  warning->set_xalign(0);
  setWidgetCss(*warning, "padding: 12px; border-radius: 12px; " + fontSizeCss(13) + " color: " + cssColor(palette.textPrimary) +
                             "; background-color: " + cssColor(kAmber.withOpacity(0.12)) + "; border: 1px solid " +
                             cssColor(kAmber.withOpacity(0.35)) + ";");
  card.pack_start(*warning, Gtk::PACK_SHRINK);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  buttons->set_homogeneous(true);
  buttons->pack_start(rebuildButton(palette, false, "取消", [finish]() mutable { finish(false); }));
  buttons->pack_start(rebuildButton(palette, true, "继续重建", [finish]() mutable { finish(true); }, kAmber));
  card.pack_start(*buttons, Gtk::PACK_SHRINK);
  card.show_all();
  *dialog = GeneralDialog::open(card, blockingOptions("dismiss_wipe_data", palette.isDark), host);
  if (!*dialog) co_return false;
  (*dialog)->onClosed([answer]() mutable { answer.complete(false); });
  co_return co_await answer.wait();
}

// What the coroutine, the process listener and the buttons share during the second stage. It must
// be owned by a shared_ptr, since finish() and build() ask for pointers to themselves. `card` is a
// plain pointer and does not keep the widget alive.
struct ProgressView : std::enable_shared_from_this<ProgressView> {
  std::shared_ptr<RebuildDatabaseProcess> process;
  Gtk::Box* card = nullptr;
  std::shared_ptr<GeneralDialog> dialog;
  Completion<bool> result;
  engine::Subscription subscription;

  void finish(bool v) {
    // The waiting task resumes inside complete() and lets go of this view and its dialog: both are held
    // here, so the layer goes at the next idle moment, not under the button's own click.
    const auto self = shared_from_this();
    // Copied before complete(), because the resumed task resets the `dialog` member and the close
    // below would then find nothing.
    const auto d = dialog;
    result.complete(v);
    if (d) d->close();
  }

  Gtk::Widget& stepRow(const std::string& label, RebuildStepStatus status, const AppThemeConfig& palette,
                       const std::string& name) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
    row->set_name(name);
    Gtk::Widget* icon = nullptr;
    Color labelColor = palette.textSecondary;
    // A new status needs its own case: `icon` starts as null and is used right after the switch.
    switch (status) {
      case RebuildStepStatus::pending: {
        auto* l = Gtk::make_managed<Gtk::Label>("○");
        setWidgetCss(*l, "color: " + cssColor(palette.textSecondary.withOpacity(0.3)) + "; " + fontSizeCss(16));
        icon = l;
        break;
      }
      case RebuildStepStatus::processing: {
        auto* s = Gtk::make_managed<Gtk::Spinner>();
        s->start();
        s->set_size_request(16, 16);
        setWidgetCss(*s, "color: " + cssColor(kBlue) + ";");
        icon = s;
        labelColor = palette.textPrimary;
        break;
      }
      case RebuildStepStatus::completed: {
        auto* l = Gtk::make_managed<Gtk::Label>("✔");
        setWidgetCss(*l, "color: " + cssColor(kGreen) + "; " + fontSizeCss(16));
        icon = l;
        labelColor = kGreen;
        break;
      }
      case RebuildStepStatus::error: {
        auto* l = Gtk::make_managed<Gtk::Label>("✖");
        setWidgetCss(*l, "color: " + cssColor(kRed) + "; " + fontSizeCss(16));
        icon = l;
        labelColor = kRed;
        break;
      }
    }
    // The name carries the enum's numeric value, so renumbering RebuildStepStatus renames these
    // icons.
    icon->set_name("step_status_" + std::to_string(static_cast<int>(status)));
    row->pack_start(*icon, Gtk::PACK_SHRINK);
    auto* text = Gtk::make_managed<Gtk::Label>(label);
    text->set_xalign(0);
    setWidgetCss(*text, fontSizeCss(14) + " color: " + cssColor(labelColor) + ";");
    row->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
    return *row;
  }

  // Empties the card and fills it from the process's present state, so the same code serves the
  // first showing and the later changes. `card` and `process` must be set before the call. Nothing
  // is kept from the previous build: an error box, for example, is gone once the process has no
  // message.
  void build() {
    const AppThemeConfig palette = currentPalette();
    clearChildren(*card);
    card->pack_start(titleBlock("view-refresh-symbolic", palette.primary, "正在重建数据库", "同步云端并重置本地数据", palette),
                     Gtk::PACK_SHRINK);
    auto* steps = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
    setWidgetCss(*steps, "padding: 12px; border-radius: 12px; background-color: " +
                             cssColor(palette.textSecondary.withOpacity(0.06)) + ";");
    steps->pack_start(stepRow("1. 备份数据到云端", process->backupStatus(), palette, "e2e_rebuild_step_backup"),
                      Gtk::PACK_SHRINK);
    steps->pack_start(*Gtk::make_managed<Gtk::Separator>(), Gtk::PACK_SHRINK);
    steps->pack_start(stepRow("2. 清空本地数据", process->wipeStatus(), palette, "e2e_rebuild_step_wipe"), Gtk::PACK_SHRINK);
    card->pack_start(*steps, Gtk::PACK_SHRINK);
    if (const auto& message = process->errorMessage()) {
      auto* error = Gtk::make_managed<Gtk::Label>("⚠ " + *message);
      error->set_name("e2e_rebuild_error");
      error->set_line_wrap(true);
      error->set_max_width_chars(30);
      error->set_xalign(0);
      setWidgetCss(*error, "padding: 10px; border-radius: 10px; " + fontSizeCss(13) + " color: " + cssColor(kRed) +
                               "; background-color: " + cssColor(kRed.withOpacity(0.08)) + ";");
      card->pack_start(*error, Gtk::PACK_SHRINK);
    }
    // The buttons hold the view weakly: a handler that outlives the task neither keeps the view
    // alive nor does anything when clicked.
    std::weak_ptr<ProgressView> weak = weak_from_this();
    auto buttons = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
    // Two buttons share the width equally; a single one fills the row.
    buttons->set_homogeneous(true);
    switch (process->buttons()) {
      case RebuildDatabaseProcess::Buttons::cancelOrIgnore:
        buttons->pack_start(rebuildButton(palette, false, "取消", [weak] {
          if (auto v = weak.lock()) v->finish(false);
        }));
        buttons->pack_start(rebuildButton(palette, true, "忽略并清空", [weak] {
          // The dialog stays open here, unlike after the cancel button: the result is still to
          // come, and the process's next changes redraw the card.
          if (auto v = weak.lock()) v->process->ignoreBackupAndWipe();
        }, kRed));
        break;
      case RebuildDatabaseProcess::Buttons::done:
        buttons->pack_start(rebuildButton(palette, true, "完成", [weak] {
          // Finishing is not the same as success: the result is whatever wiped() says, so this
          // button can also give false.
          if (auto v = weak.lock()) v->finish(v->process->wiped());
        }, kGreen));
        break;
      // With no button and a barrier that does not dismiss, the card itself offers no way out in
      // this state.
      case RebuildDatabaseProcess::Buttons::none:
        break;
    }
    card->pack_start(*buttons, Gtk::PACK_SHRINK);
    card->show_all();
  }
};

}  // namespace

Task<bool> showRebuildDatabaseDialog(Gtk::Overlay* host, engine::Lifetime::Token caller,
                                     RebuildProcessFactory makeProcess) {
  // Read before the first wait. A token that is not alive on entry sets no condition, while one
  // that was alive and has ended by the time the user confirms stops the run before a process is
  // made.
  const bool watchCaller = caller.alive();
  if (!host) co_return false;
  if (!co_await confirm(host)) co_return false;
  if (watchCaller && !caller.alive()) co_return false;

  auto view = std::make_shared<ProgressView>();
  view->process = makeProcess ? makeProcess() : RebuildDatabaseProcess::create();
  const AppThemeConfig palette = currentPalette();
  view->card = &frostedCard(palette, 360, "e2e_rebuild_progress_dialog");
  // Built once before opening, so the card already has its content when it appears; the process
  // has not been started yet.
  view->build();
  view->dialog = GeneralDialog::open(*view->card, blockingOptions("rebuild_database_progress", palette.isDark), host);
  if (!view->dialog) co_return false;
  std::weak_ptr<ProgressView> weak = view;
  // Rebuilt when idle: a button's own handler may have caused the change.
  view->subscription = view->process->listen([weak] {
    runBeforeNextFrame([weak] {
      // By now the task may have ended and released the view, or the dialog may have been closed;
      // in either case there is nothing left to redraw.
      if (auto v = weak.lock(); v && v->dialog && v->dialog->isOpen()) v->build();
    });
  });
  // Ends the listening first, then wakes the task if it is still waiting. After finish(v) the
  // result was already completed with v, so this false matters only when the dialog closes by
  // another way.
  view->dialog->onClosed([view] {
    view->subscription.reset();
    view->result.complete(false);
  });
  // Started last, so that changes reported from its very first step reach the listener.
  view->process->start();
  const bool wiped = co_await view->result.wait();
  // The closed handler holds the view and the view holds the dialog; letting go of the dialog here
  // breaks that circle.
  view->dialog.reset();
  co_return wiped;
}

}  // namespace vokra
