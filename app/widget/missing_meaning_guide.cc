/*
 * Builds a centred column that explains the missing meanings and offers repair, wiping, retry and,
 * if given, back. The constructor and each theme change go through rebuild(), which throws away
 * the children and makes them again, because the palette's colours are written into their CSS.
 * Button actions come from `_actions`; the health check can also come from an opener shared by all
 * guides. Work that finishes later holds a lifetime token and does nothing once the guide is gone.
 */
#include "app/widget/before_next_frame.h"
#include "app/widget/missing_meaning_guide.h"

#include <gtkmm.h>

#include "app/router/app_router.h"
#include "app/services/dialogs/missing_meaning.h"
#include "app/theme/dark_mode.h"
#include "app/theme/theme_css.h"
#include "app/theme/ui/text_size.h"
#include "app/util/logger.h"
#include "app/widget/dialog_kit.h"
#include "app/widget/rebuild_database_dialog.h"
#include "engine/async/task.h"

namespace vokra {

namespace {
// The static is created on first use, so an opener can be installed before any guide exists. It is
// read at each click, so one installed later also serves guides already on screen.
std::function<void()>& sharedHealthCheckOpener() {
  static std::function<void()> opener;
  return opener;
}
}  // namespace

void MissingMeaningGuide::setHealthCheckOpener(std::function<void()> opener) {
  sharedHealthCheckOpener() = std::move(opener);
}

MissingMeaningGuide::MissingMeaningGuide(std::optional<std::string> spell, Actions actions)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL, 14), _actions(std::move(actions)), _spell(std::move(spell)) {
  set_name("e2e_missing_meaning_guide");
  set_halign(Gtk::ALIGN_CENTER);
  set_valign(Gtk::ALIGN_CENTER);
  set_size_request(320, -1);
  rebuild();
  _themeSubscription = DarkMode::instance().listen([this] {
    // The rebuild runs after this callback has returned, and the guide may be destroyed in
    // between; the token is what tells.
    const auto alive = _lifetime.token();
    runBeforeNextFrame([this, alive] {
      if (alive) rebuild();
    });
  });
}

void MissingMeaningGuide::rebuild() {
  const AppThemeConfig palette = currentPalette();
  clearChildren(*this);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name("accessories-dictionary-symbolic", Gtk::ICON_SIZE_DIALOG);
  setWidgetCss(*icon, "color: " + cssColor(palette.textSecondary) + ";");
  pack_start(*icon, Gtk::PACK_SHRINK);
  auto* title = Gtk::make_managed<Gtk::Label>(kMissingMeaningTitle);
  title->set_justify(Gtk::JUSTIFY_CENTER);
  setWidgetCss(*title, fontSizeCss(18) + " font-weight: 700; color: " + cssColor(palette.textPrimary) + ";");
  pack_start(*title, Gtk::PACK_SHRINK);
  auto* text = Gtk::make_managed<Gtk::Label>(missingMeaningExplanation(_spell));
  text->set_name("e2e_missing_meaning_text");
  text->set_line_wrap(true);
  text->set_max_width_chars(26);
  text->set_justify(Gtk::JUSTIFY_CENTER);
  setWidgetCss(*text, fontSizeCss(14) + " color: " + cssColor(palette.textSecondary) + ";");
  pack_start(*text, Gtk::PACK_SHRINK);

  auto* repair = Gtk::make_managed<Gtk::Button>("修复数据（数据健康检查）");
  setWidgetCss(*repair, "background-image: none; border: none; border-radius: 14px; min-height: 44px; color: white;"
                        " font-weight: 700; background-color: " + cssColor(palette.primary) + ";");
  repair->signal_clicked().connect([this] {
    // The guide's own opener wins over the shared one; with neither, the click only leaves a log
    // entry.
    if (_actions.openHealthCheck) {
      _actions.openHealthCheck();
    } else if (const auto& shared = sharedHealthCheckOpener()) {
      shared();
    } else {
      appLogger().w("数据健康检查页面尚不可用");
    }
  });
  pack_start(*repair, Gtk::PACK_SHRINK);

  auto* wipe = Gtk::make_managed<Gtk::Button>("清空本地数据重新同步");
  setWidgetCss(*wipe, "background-image: none; background-color: transparent; border-radius: 14px; min-height: 44px;"
                      " border: 1px solid " + cssColor(palette.primary) + "; color: " + cssColor(palette.primary) + ";");
  wipe->signal_clicked().connect([this] {
    const auto alive = _lifetime.token();
    // Copied before the dialog opens, because the coroutine may resume when `_actions` no longer
    // exists.
    auto replace = _actions.replaceRoute;
    // The coroutine takes its values as parameters, not captures: parameters are copied into the
    // coroutine's frame, while captures would live in the lambda object, which is gone once this
    // statement ends.
    engine::startTask(
        [](engine::Lifetime::Token alive, std::function<void(const std::string&)> replace) -> Task<void> {
          const bool wiped = co_await showRebuildDatabaseDialog(DialogHost::current(), alive);
          // A refused or failed wipe leaves the route alone, and so does a guide that disappeared
          // while the dialog was open.
          if (!wiped || !alive) co_return;
          if (replace) {
            replace("/login");
          } else {
            goRouter().replace("/login");
          }
        }(alive, replace),
        [](std::exception_ptr e) {
          if (e) engine::reportUncaughtError(e);
        });
  });
  pack_start(*wipe, Gtk::PACK_SHRINK);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  row->set_halign(Gtk::ALIGN_CENTER);
  auto textButton = [&](const std::string& label, std::function<void()> action) {
    auto* b = Gtk::make_managed<Gtk::Button>(label);
    b->set_relief(Gtk::RELIEF_NONE);
    setWidgetCss(*b, "color: " + cssColor(palette.primary) + ";");
    // The action is captured by value, since the lambda outlives this call; an empty one makes the
    // click do nothing.
    b->signal_clicked().connect([action] {
      if (action) action();
    });
    row->pack_start(*b, Gtk::PACK_SHRINK);
  };
  textButton("重试", _actions.onRetry);
  if (_actions.onBack) textButton("返回", _actions.onBack);
  pack_start(*row, Gtk::PACK_SHRINK);
  show_all();
}

}  // namespace vokra
