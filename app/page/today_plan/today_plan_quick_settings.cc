/*
 * Builds the modal sheets and the settings dialog through which the learner changes the study plan
 * and the page background. Opening starts by asking the page state what may be chosen; the widgets
 * are then built from a snapshot of the theme and handed to GeneralDialog. A number tapped in a
 * sheet is put into a shared slot, and the state hears of it after the sheet has closed. The
 * settings dialog calls the state directly from its rows and redraws its background pills after a
 * pick. Handlers reach their dialog through a weak reference that is filled in once the dialog has
 * opened, so they can be connected before it exists.
 */
#include "app/page/today_plan/today_plan_quick_settings.h"

#include <gtkmm.h>

#include <algorithm>
#include <memory>

#include "app/state/today_plan/today_plan_page_state.h"
#include "app/theme/dark_mode.h"
#include "app/theme/ui/text_size.h"
#include "app/widget/dialog_kit.h"
#include "app/theme/theme_css.h"

namespace vokra {

namespace {

// The theme as it was when a sheet or dialog opened. It is copied into the widgets' CSS, so a
// theme change while one is open shows at the next opening.
struct Look {
  bool dark;
  AppThemeConfig palette;
  Color text, subtle, fill, border;
};

// Colours are written alpha first: 0x99FFFFFF is white at 0x99 / 0xFF = 60 % opacity. The
// translucent fill and border let the card's own tone show through in both themes.
Look lookNow() {
  const bool dark = DarkMode::instance().isDarkMode();
  const auto palette = currentPalette();
  return {dark, palette, Color(dark ? 0xFFF1F5F9 : 0xFF0F172A), Color(dark ? 0xFF94A3B8 : 0xFF64748B),
          Color(dark ? 0x1FFFFFFF : 0x99FFFFFF), Color(dark ? 0x33FFFFFF : 0x1F0F172A)};
}

// No separator is added after fontSizeCss(), so its result has to end its own declaration before
// font-weight follows.
std::string textCss(Color c, double px, int weight) {
  return "color: " + cssColor(c) + "; " + fontSizeCss(px) + " font-weight: " + std::to_string(weight) + ";";
}

// Look of an option or a pill. The background image is cleared because a GTK theme may paint a
// button with one, which would cover the background colour. Both strings end in a semicolon, so a
// caller can append further declarations, as the wallpaper pills do.
std::string choiceCss(const Look& look, bool selected, int radius) {
  const std::string r = std::to_string(radius);
  if (selected)
    return "background-image: none; background-color: " + cssColor(look.palette.primary) + "; border: none; border-radius: " +
           r + "px; box-shadow: 0 4px 10px " + cssColor(look.palette.primary.withOpacity(0.35)) + ";";
  return "background-image: none; background-color: " + cssColor(look.fill) + "; border: 1px solid " + cssColor(look.border) +
         "; border-radius: " + r + "px; box-shadow: none;";
}

// May be null when no dialog host is current; both users then return without building anything.
Gtk::Overlay* host() { return DialogHost::current(); }

constexpr int kMaxSheetWidth = 640;

// The words-per-day and batch-size sheets share this form.
void showOptionSheet(const PlanOptionSheet& sheet, const std::string& name, const std::string& title,
                     const std::string& subtitle, const std::string& optionPrefix,
                     std::function<void(std::int64_t)> apply) {
  auto* overlay = host();
  if (!overlay) return;
  const auto look = lookNow();
  auto* card = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  card->set_name(name);
  setWidgetCss(*card, "background-color: " + cssColor(Color(look.dark ? 0xF21E2433 : 0xF5F8FAFC)) +
                          "; border-radius: 28px 28px 0 0; padding: 10px 20px 28px 20px; border-top: 1px solid " +
                          cssColor(look.border) + ";");
  // The handle is decoration: no gesture is connected to it here.
  auto* handle = Gtk::make_managed<Gtk::Box>();
  handle->set_size_request(36, 4);
  handle->set_halign(Gtk::ALIGN_CENTER);
  setWidgetCss(*handle, "background-color: " + cssColor(look.subtle.withOpacity(0.45)) + "; border-radius: 2px; min-height: 4px;");
  card->pack_start(*handle, Gtk::PACK_SHRINK);

  auto* head = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
  auto& t = cssLabel(title, textCss(look.text, 18, 700), name + "_title");
  t.set_xalign(0);
  auto& st = cssLabel(subtitle, textCss(look.subtle, 12.5, 400));
  st.set_xalign(0);
  st.set_line_wrap(true);
  texts->pack_start(t, Gtk::PACK_SHRINK);
  texts->pack_start(st, Gtk::PACK_SHRINK);
  head->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* close = Gtk::make_managed<Gtk::Button>();
  close->set_name(name + "_close");
  close->set_image_from_icon_name("window-close-symbolic", Gtk::ICON_SIZE_BUTTON);
  close->set_relief(Gtk::RELIEF_NONE);
  close->set_valign(Gtk::ALIGN_START);
  setWidgetCss(*close, "border-radius: 999px; min-width: 32px; min-height: 32px; background: " +
                           cssColor(look.subtle.withOpacity(0.12)) + ";");
  head->pack_end(*close, Gtk::PACK_SHRINK);
  card->pack_start(*head, Gtk::PACK_SHRINK);

  // Four options a row, 9 apart, each 1.9 times as wide as high. The sheet is at most as wide as a
  // bottom sheet on a tablet: across a whole desktop window its rows would outgrow the window's height.
  const int width = std::clamp(overlay->get_allocated_width(), 320, kMaxSheetWidth);
  card->set_size_request(width, -1);
  card->set_halign(Gtk::ALIGN_CENTER);
  // 40 is the card's left and right padding of 20 each, and 3 * 9 the gaps between four options.
  // At the full 640 this gives (640 - 40 - 27) / 4 = 143 wide and 143 / 1.9 = 75 high; at the
  // least width, 320, it gives 63 by 33.
  const int optionW = (width - 40 - 3 * 9) / 4;
  const int optionH = static_cast<int>(optionW / 1.9);
  auto* grid = Gtk::make_managed<Gtk::Grid>();
  grid->set_row_spacing(9);
  grid->set_column_spacing(9);
  // The options request a height but no width, so it is the equal columns that give them the
  // computed width.
  grid->set_column_homogeneous(true);
  // Shared by the option buttons and the closing callback. It stays empty when the sheet is closed
  // without a choice.
  auto chosen = std::make_shared<std::optional<std::int64_t>>();
  // The buttons are wired before the dialog exists, so they share this slot, which is filled after
  // opening. It is weak so that a button inside the dialog does not keep the dialog alive.
  auto dialogRef = std::make_shared<std::weak_ptr<GeneralDialog>>();
  for (std::size_t i = 0; i < sheet.options.size(); ++i) {
    const auto n = sheet.options[i];
    // If the current value is not among the options, none is highlighted.
    const bool selected = n == sheet.current;
    auto* button = Gtk::make_managed<Gtk::Button>();
    button->set_name(optionPrefix + std::to_string(n));
    button->set_size_request(-1, optionH);
    auto* inner = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
    inner->set_halign(Gtk::ALIGN_CENTER);
    inner->set_valign(Gtk::ALIGN_CENTER);  // "词" sits at the number's foot, not at the option's
    auto& number = cssLabel(std::to_string(n), textCss(selected ? Color(0xFFFFFFFF) : look.text, 17, selected ? 800 : 600));
    auto& word = cssLabel("词", textCss(selected ? Color(0xFFFFFFFF) : look.subtle, 11, selected ? 700 : 500));
    word.set_valign(Gtk::ALIGN_END);
    word.set_margin_bottom(2);
    inner->pack_start(number, Gtk::PACK_SHRINK);
    inner->pack_start(word, Gtk::PACK_SHRINK);
    button->add(*inner);
    setWidgetCss(*button, choiceCss(look, selected, 14));
    // The choice is stored before close() is called, because the closing callback reads it.
    // Tapping the option already in force counts as a choice too and is applied again.
    button->signal_clicked().connect([chosen, dialogRef, n] {
      *chosen = n;
      if (auto d = dialogRef->lock()) d->close();
    });
    // Row by row, four to a row: option 5 lands in column 1 of row 1, counted from 0.
    grid->attach(*button, static_cast<int>(i % 4), static_cast<int>(i / 4));
  }
  card->pack_start(*grid, Gtk::PACK_SHRINK);
  card->show_all();

  auto dialog = GeneralDialog::open(*card, {.barrierLabel = name + "_barrier",
                                            .barrierOpacity = look.dark ? 0.35 : 0.15,
                                            .entry = GeneralDialogOptions::Entry::slideUp});
  // When the dialog did not open, the weak slot stays empty and the choice is not applied.
  if (!dialog) return;
  *dialogRef = dialog;
  close->signal_clicked().connect([dialogRef] {
    if (auto d = dialogRef->lock()) d->close();
  });
  // The choice is applied once the sheet has gone; the sheet holds itself open until then.
  dialog->onClosed([chosen, apply = std::move(apply), dialog] {
    if (*chosen) apply(**chosen);
  });
}

// One navigation row of the dialog: title, optional subtitle, trailing icon; the whole row taps.
Gtk::Widget& buildAdvancedMenuNavigationItem(const Look& look, std::function<void()> onTap, const std::string& title,
                                             const std::string& subtitle = {}, const char* trailing = nullptr,
                                             const std::string& name = {}) {
  // The name is also the stem for the row's parts: "x" gives "x_subtitle" and "x_trailing_arrow",
  // or "x_trailing_" plus the icon's name. Without a name the parts stay unnamed as well.
  auto* button = Gtk::make_managed<Gtk::Button>();
  if (!name.empty()) button->set_name(name);
  button->set_relief(Gtk::RELIEF_NONE);
  setWidgetCss(*button, "border-radius: 10px; padding: 10px 6px; background-image: none; box-shadow: none;");
  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 8);
  auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 2);
  auto& t = cssLabel(title, textCss(look.text, 14.5, 600));
  t.set_xalign(0);
  texts->pack_start(t, Gtk::PACK_SHRINK);
  if (!subtitle.empty()) {
    auto& s = cssLabel(subtitle, textCss(look.subtle, 12, 400), name.empty() ? std::string{} : name + "_subtitle");
    s.set_xalign(0);
    s.set_line_wrap(true);
    texts->pack_start(s, Gtk::PACK_SHRINK);
  }
  row->pack_start(*texts, Gtk::PACK_EXPAND_WIDGET);
  auto* icon = Gtk::make_managed<Gtk::Image>();
  icon->set_from_icon_name(trailing ? trailing : "go-next-symbolic", Gtk::ICON_SIZE_BUTTON);
  // An icon given by the caller is drawn at 16 pixels, the default arrow at 12.
  icon->set_pixel_size(trailing ? 16 : 12);
  if (!name.empty()) icon->set_name(name + "_trailing_" + (trailing ? std::string(trailing) : "arrow"));
  setWidgetCss(*icon, "color: " + cssColor(look.subtle) + ";");
  row->pack_end(*icon, Gtk::PACK_SHRINK);
  button->add(*row);
  // The callback is called without a check, so a caller has to pass one that is not empty.
  button->signal_clicked().connect([onTap = std::move(onTap)] { onTap(); });
  return *button;
}

}  // namespace

// The state decides whether the sheet may open: without a sheet from it nothing is shown. The
// callback holds the state weakly, so an open sheet does not prolong its life. The state must be
// owned by a shared_ptr, or the weak reference is empty and the choice is dropped.
void showBatchSizeSheet(TodayPlanPageState& state) {
  const auto sheet = state.showBatchSizeSheet();
  if (!sheet) return;
  std::weak_ptr<TodayPlanPageState> weak = state.weak_from_this();
  showOptionSheet(*sheet, "today_plan_batch_sheet", "选择每组学习词数", "每组学完即刻循环巩固，组越小回温越快",
                  "today_plan_batch_", [weak](std::int64_t n) {
                    // Both checks run when the sheet has closed, not when it opened, since the
                    // page may have gone in between. The detached task is not waited for.
                    if (auto s = weak.lock(); s && s->alive()) engine::detach(s->applyBatchSize(n));
                  });
}

// Works as the batch-size sheet does, with its own texts and another stem for the option names: an
// option of 20 would be the button "e2e_plan_words_20".
void showWordsPerDaySheet(TodayPlanPageState& state) {
  const auto sheet = state.showWordsPerDaySheet();
  if (!sheet) return;
  std::weak_ptr<TodayPlanPageState> weak = state.weak_from_this();
  showOptionSheet(*sheet, "today_plan_words_sheet", "选择每日学习词数", "根据每天的时间节奏定制专注目标", "e2e_plan_words_",
                  [weak](std::int64_t n) {
                    if (auto s = weak.lock(); s && s->alive()) engine::detach(s->applyWordsPerDay(n));
                  });
}

// Opens the dialog with the plan row, the date rules row and the background pills. The host is
// looked up first, so without one the pet's speech is left as it is. The handlers hold the state
// through shared_from_this(), which needs a state owned by a shared_ptr; their alive() checks
// cover a state that is still held but no longer in use.
void showAdvancedSettingsDialog(TodayPlanPageState& state) {
  auto* overlay = host();
  if (!overlay) return;
  state.dismissPetSpeech();
  const auto look = lookNow();
  const int hostW = std::max(overlay->get_allocated_width(), 1);
  const int hostH = std::max(overlay->get_allocated_height(), 1);
  // Read once: the summary does not follow changes while the dialog is open.
  const bool locked = state.user() && state.started();
  // A locked plan shows the lock text in place of the summary, and a lock icon. The row can still
  // be tapped: what happens then is up to onPlanSettingsRowTap().
  const std::string summary = locked ? TodayPlanPageState::kPlanLockedText : state.planSummary();
  auto self = state.shared_from_this();

  // 56 is the two side margins of 28 set below: a host 412 wide gives a card of 356.
  auto& card = frostedCard(look.palette, hostW - 56, "today_plan_advanced_dialog");
  card.set_margin_start(28);
  card.set_margin_end(28);
  auto dialogRef = std::make_shared<std::weak_ptr<GeneralDialog>>();
  const auto closeDialog = [dialogRef] {
    if (auto d = dialogRef->lock()) d->close();
  };
  auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
  // The content sets the width and is never scrolled sideways. The height follows the content up
  // to the limit below and scrolls beyond it: a host 700 high allows 580, and one 300 high allows
  // 200 rather than 180.
  scroll->set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
  scroll->set_propagate_natural_height(true);
  scroll->set_max_content_height(std::max(200, hostH - 120));
  auto* content = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 6);
  scroll->add(*content);
  content->pack_start(pickerHeader("preferences-system-symbolic", "高级学习设置", "", look.palette, closeDialog),
                      Gtk::PACK_SHRINK);
  // The dialog closes only when the state answers true to the tap; otherwise it stays open under
  // whatever the state showed.
  content->pack_start(buildAdvancedMenuNavigationItem(
                          look,
                          [self, closeDialog] {
                            if (self->alive() && self->onPlanSettingsRowTap()) closeDialog();
                          },
                          "每日计划与词量设置", summary, locked ? "changes-prevent-symbolic" : nullptr,
                          "today_plan_settings_plan_row"),
                      Gtk::PACK_SHRINK);
  // Unlike the plan row, this one closes the dialog first and unconditionally, so whatever the
  // state opens next does not come up over it.
  content->pack_start(buildAdvancedMenuNavigationItem(
                          look,
                          [self, closeDialog] {
                            closeDialog();
                            if (self->alive()) self->onStudyDateRulesTap();
                          },
                          "学习日期说明", {}, nullptr, "today_plan_settings_date_row"),
                      Gtk::PACK_SHRINK);
  auto& section = cssLabel("本页背景", textCss(look.subtle, 12.5, 600));
  section.set_xalign(0);
  section.set_margin_top(8);
  content->pack_start(section, Gtk::PACK_SHRINK);

  // This box stays for the dialog's life; a redraw replaces what is in it.
  auto* pills = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 0);
  pills->set_name("today_plan_wallpaper_pills");
  content->pack_start(*pills, Gtk::PACK_SHRINK);
  // Measured once at opening, so resizing the window does not switch an open dialog between the
  // two layouts.
  const bool wide = PlanWallpaper::isWideScreen(hostW, hostH);
  // The redraw function is shared so that a pill's handler can ask for a redraw. The handlers and
  // the function itself hold it weakly, as a strong reference inside it would make it own itself.
  // The closing callback holds the strong one.
  auto drawPills = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weakDraw = drawPills;
  // Makes one pill. forceSelected paints it as chosen whatever the state says, and a customOnTap
  // replaces the usual pick entirely.
  const auto buildPill = [look, self, weakDraw](const PlanWallpaper& wallpaper, bool forceSelected,
                                                std::function<void()> customOnTap) -> Gtk::Button& {
    const bool selected = forceSelected || wallpaper.path == self->wallpaperKey();
    auto* pill = Gtk::make_managed<Gtk::Button>();
    pill->set_name("today_plan_wallpaper_" + wallpaper.path);
    pill->set_size_request(-1, 35);
    auto& text = cssLabel(wallpaper.name, textCss(selected ? Color(0xFFFFFFFF) : look.text, 12.5, selected ? 700 : 500));
    // An ellipsized label can shrink below its text, so a long name does not widen the equal
    // columns.
    text.set_ellipsize(Pango::ELLIPSIZE_END);
    pill->add(text);
    setWidgetCss(*pill, choiceCss(look, selected, 10) + " padding: 0 4px; min-height: 35px;");
    pill->signal_clicked().connect([self, weakDraw, path = wallpaper.path, customOnTap] {
      if (customOnTap) {
        customOnTap();
        return;
      }
      // The coroutine takes what it needs as parameters because those are copied into its frame.
      // Captures would belong to the lambda object, which is gone when the click handler returns,
      // possibly before the pick has finished.
      auto pick = [](std::shared_ptr<TodayPlanPageState> s, std::string p,
                     std::weak_ptr<std::function<void()>> redraw) -> Task<void> {
        co_await s->pickWallpaper(std::move(p));
        // Redrawn after the pick is done, so the highlight follows the key the state then reports.
        if (auto r = redraw.lock()) (*r)();
      };
      engine::detach(pick(self, path, weakDraw));
    });
    return *pill;
  };
  *drawPills = [pills, wide, buildPill, look, self, weakDraw] {
    // Drawing appends, so the pills of the previous drawing have to go first.
    clearChildren(*pills);
    const auto& all = PlanWallpaper::all();
    if (wide) {
      auto* row = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 10);
      // The list has to contain the kNone entry, because the result is dereferenced as it is.
      const auto classic = std::find_if(all.begin(), all.end(), [](const PlanWallpaper& w) { return w.path == PlanWallpaper::kNone; });
      // Shown as selected even if another wallpaper is stored, since this layout offers nothing
      // else. A tap still stores kNone as the choice.
      auto& pill = buildPill(*classic, true, [self, weakDraw] {
        auto pick = [](std::shared_ptr<TodayPlanPageState> s, std::weak_ptr<std::function<void()>> redraw) -> Task<void> {
          co_await s->pickWallpaper(std::string(PlanWallpaper::kNone));
          if (auto r = redraw.lock()) (*r)();
        };
        engine::detach(pick(self, weakDraw));
      });
      pill.set_size_request(80, 35);
      row->pack_start(pill, Gtk::PACK_SHRINK);
      auto& note = cssLabel("壁纸仅适配手机竖屏，宽屏暂仅支持经典背景", textCss(look.subtle, 12, 400), "today_plan_wallpaper_note");
      note.set_line_wrap(true);
      note.set_xalign(0);
      row->pack_start(note, Gtk::PACK_EXPAND_WIDGET);
      pills->pack_start(*row, Gtk::PACK_SHRINK);
    } else {
      auto* grid = Gtk::make_managed<Gtk::Grid>();
      grid->set_row_spacing(8);
      grid->set_column_spacing(8);
      grid->set_column_homogeneous(true);
      for (std::size_t i = 0; i < all.size(); ++i)
        grid->attach(buildPill(all[i], false, {}), static_cast<int>(i % 4), static_cast<int>(i / 4));
      pills->pack_start(*grid, Gtk::PACK_SHRINK);
    }
    // New GTK widgets start hidden. On a redraw the dialog is already on screen, so nothing else
    // would show them.
    pills->show_all();
  };
  (*drawPills)();
  card.pack_start(*scroll, Gtk::PACK_EXPAND_WIDGET);
  card.show_all();

  auto dialog = GeneralDialog::open(card, {.barrierLabel = "高级学习设置", .barrierOpacity = look.dark ? 0.4 : 0.18});
  if (!dialog) return;
  *dialogRef = dialog;
  // Emptying the function drops its captures, among them its reference to the state.
  dialog->onClosed([drawPills, dialog] { *drawPills = {}; });
}

}  // namespace vokra
