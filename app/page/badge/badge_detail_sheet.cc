/*
 * Builds the sheet as one column of widgets, from the drag handle down to the buttons, then hands
 * it to GeneralDialog::open. The badge's state decides what is included: stars, unlock time and
 * buttons appear only for an unlocked badge. A button does not run its action directly. It leaves
 * the action in a shared slot and closes the dialog, and the closed callback takes it from there.
 * The buttons are wired before the dialog exists, so they reach it through a shared holder that is
 * filled after opening.
 */
#include "app/page/badge/badge_detail_sheet.h"

#include <gtkmm.h>

#include "app/page/badge/badge_wall_parts.h"
#include "app/state/badge/badge_wall_state.h"
#include "app/theme/theme_css.h"
#include "app/widget/badge_svg_assets.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr Color kBadgeDeleteRed{0xFFEF4444};

// Wraps between words and, when a single word is wider than the line, inside it, so a long
// unbroken string cannot force the sheet wider. The label is managed: whichever container it is
// packed into owns it.
Gtk::Label& sheetText(const std::string& text, const std::string& css, const std::string& name = {}) {
  auto& l = cssLabel(text, css, name);
  l.set_xalign(0);
  l.set_line_wrap(true);
  l.set_line_wrap_mode(Pango::WRAP_WORD_CHAR);
  return l;
}

// One line of the information box: a title and its text below.
Gtk::Box& infoRow(const std::string& title, const std::string& text, const AppThemeConfig& p, const std::string& name) {
  // `name` goes to the text label, not to the row or the title, so a lookup by that name finds the
  // value shown.
  auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 3);
  row.pack_start(sheetText(title, "font-size: 13px; font-weight: bold; color: " + cssColor(p.textPrimary) + ";"),
                 Gtk::PACK_SHRINK);
  row.pack_start(sheetText(text, "font-size: 13px; color: " + cssColor(p.textSecondary) + ";", name), Gtk::PACK_SHRINK);
  return row;
}

}  // namespace

// The badge, palette and actions are read only while the sheet is built. The click handlers hold
// their own copies of the actions, so nothing passed in has to outlive the call.
std::shared_ptr<GeneralDialog> BadgeDetailSheet::show(const UserBadgeVo& badge, const AppThemeConfig& p,
                                                      BadgeDetailActions actions) {
  // Tested before any widget is made, because a managed widget that never gets a parent has no
  // container to free it.
  if (!DialogHost::current()) return nullptr;
  const BadgeVo& b = badge.badge;
  const Color tier = BadgeSvgAssets::getTierColor(b.tier);
  auto& sheet = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  sheet.set_name("e2e_badge_sheet");
  // GTK cannot blur what lies behind, and the wall read through a translucent fill: an opaque one,
  // lighter at the top.
  const Color base = p.isDark ? Color(0xFF18202F) : Color(0xFFFFFFFF);
  const Color tint = p.isDark ? Color(0xFF1E2838) : Color(0xFFF4F7FB);
  // The bottom corners stay square and the bottom border has no width, so the sheet meets the
  // window's lower edge without a seam.
  setWidgetCss(sheet, "padding: 10px 22px 26px 22px; border-radius: 26px 26px 0 0; background-image: "
                      "linear-gradient(180deg, " + cssColor(base) + ", " + cssColor(tint) +
                          "); border-style: solid; border-width: 1px 1px 0 1px; border-color: " +
                          cssColor(p.isDark ? Color(0x14FFFFFF) : p.cardBorder) + ";");

  auto& handle = *Gtk::make_managed<Gtk::Box>();
  handle.set_size_request(40, 4);
  handle.set_halign(Gtk::ALIGN_CENTER);
  setWidgetCss(handle, "border-radius: 2px; background-color: " + cssColor(p.textMuted.withOpacity(0.4)) + ";");
  sheet.pack_start(handle, Gtk::PACK_SHRINK);

  // The content keeps a phone's width on a wide window.
  auto& content = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  // 360 is a minimum, not a cap, and -1 leaves the height to the content. Without the centre
  // alignment below, the column would stretch across the whole sheet.
  content.set_size_request(360, -1);
  content.set_halign(Gtk::ALIGN_CENTER);
  content.pack_start(badgeWallPicture(badge, kPictureSize, true, "e2e_badge_sheet_count"), Gtk::PACK_SHRINK);
  content.pack_start(cssLabel(b.name, "font-size: 22px; font-weight: bold; color: " + cssColor(p.textPrimary) + ";",
                              "e2e_badge_sheet_name"),
                     Gtk::PACK_SHRINK);
  auto& chip = badgeWallChip(BadgeSvgAssets::getTierName(b.tier) + " · " + BadgeSvgAssets::getCategoryName(b.category),
                             tier, 12, "e2e_badge_sheet_chip");
  chip.set_halign(Gtk::ALIGN_CENTER);
  content.pack_start(chip, Gtk::PACK_SHRINK);
  if (badge.isUnlocked && b.isStackable)
    content.pack_start(badgeWallStars(badge.starLevel, 18, "e2e_badge_sheet_stars"), Gtk::PACK_SHRINK);

  auto& info = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 12);
  setWidgetCss(info, "border-radius: 16px; padding: 14px; background-color: " +
                         cssColor(p.textSecondary.withOpacity(p.isDark ? 0.14 : 0.07)) + ";");
  info.pack_start(infoRow("📜 达成条件", b.description, p, "e2e_badge_sheet_condition"), Gtk::PACK_SHRINK);
  info.pack_start(infoRow("🎁 激励回馈", "智慧果 +" + std::to_string(b.rewardBubbles), p, "e2e_badge_sheet_reward"),
                  Gtk::PACK_SHRINK);
  // An unlocked badge can come without a time; the row is then left out, since the optional may
  // not be dereferenced when empty.
  if (badge.isUnlocked && badge.unlockedAt)
    info.pack_start(
        infoRow("⏰ 解锁时间", BadgeWallState::unlockTimeText(*badge.unlockedAt), p, "e2e_badge_sheet_unlock_time"),
        Gtk::PACK_SHRINK);
  content.pack_start(info, Gtk::PACK_SHRINK);

  // The holder is shared because the handlers copy it now and the dialog is put in later. It holds
  // a weak pointer so that handlers living inside the dialog's own widgets do not keep the dialog
  // alive.
  auto self = std::make_shared<std::weak_ptr<GeneralDialog>>();
  // What a button chose runs once the sheet has gone.
  auto chosen = std::make_shared<std::function<void()>>();
  // There is a single slot, so a second click before the sheet has closed replaces the first
  // choice instead of queuing another.
  auto choose = [self, chosen](std::function<void()> action) {
    *chosen = std::move(action);
    if (auto d = self->lock()) d->close();
  };
  if (badge.isUnlocked) {
    auto& equip = *Gtk::make_managed<Gtk::Button>(badge.isEquipped ? "取消主页佩戴" : "置顶佩戴到主页");
    equip.set_name("e2e_badge_sheet_equip");
    setWidgetCss(equip, "border-radius: 14px; padding: 10px; border: none; background: " + cssColor(p.primary) +
                            "; color: white; font-weight: bold;");
    // Captures the function itself, as `actions` is a parameter of show and is gone by the time of
    // a click.
    equip.signal_clicked().connect([choose, action = actions.toggleEquip] { choose(action); });
    content.pack_start(equip, Gtk::PACK_SHRINK);
    // Nested in the unlocked branch: canDelete has no effect on a locked badge.
    if (actions.canDelete) {
      auto& remove = *Gtk::make_managed<Gtk::Button>();
      remove.set_name("e2e_badge_sheet_delete");
      auto& row = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
      row.set_halign(Gtk::ALIGN_CENTER);
      row.pack_start(tintedIcon("user-trash-symbolic", 16, kBadgeDeleteRed), Gtk::PACK_SHRINK);
      row.pack_start(cssLabel("删除此勋章（管理员调试）", "color: " + cssColor(kBadgeDeleteRed) + "; font-weight: bold;"),
                     Gtk::PACK_SHRINK);
      remove.add(row);
      setWidgetCss(remove, "border-radius: 14px; padding: 9px; background: none; border: 1.5px solid " +
                               cssColor(kBadgeDeleteRed) + ";");
      remove.signal_clicked().connect([choose, action = actions.remove] { choose(action); });
      content.pack_start(remove, Gtk::PACK_SHRINK);
    }
  }
  sheet.pack_start(content, Gtk::PACK_SHRINK);
  // Widgets start out hidden in GTK 3, so the whole tree is made visible before it goes into the
  // dialog.
  sheet.show_all();

  GeneralDialogOptions options;
  options.barrierLabel = "e2e_badge_sheet_barrier";
  options.barrierOpacity = p.isDark ? 0.45 : 0.28;
  options.transition = std::chrono::milliseconds(240);
  options.entry = GeneralDialogOptions::Entry::slideUp;
  auto dialog = GeneralDialog::open(sheet, options);
  if (!dialog) return nullptr;
  *self = dialog;
  // The slot is emptied before the action runs, so it cannot run twice. It is empty when the sheet
  // was closed without a button, or when the caller gave no function, and then nothing runs.
  dialog->onClosed([chosen] {
    if (auto action = std::exchange(*chosen, {})) action();
  });
  return dialog;
}

}  // namespace vokra
