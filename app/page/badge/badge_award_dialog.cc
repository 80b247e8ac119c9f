/*
 * Builds the card that celebrates a badge award and shows it as a dialog over the current host.
 * The card is put together from the badge record, with the count pill, stars and reward row added
 * when the record calls for them. Its two buttons get callbacks that must close a dialog that does
 * not exist yet, so show() creates an empty weak handle first and fills it once the dialog is
 * open. The open dialog then keeps itself alive until it closes, and sharing goes on to the poster
 * dialog.
 */
#include "app/page/badge/badge_award_dialog.h"

#include <gtkmm.h>

#include <string>

#include "app/theme/theme_css.h"
#include "app/page/badge/badge_poster_dialog.h"
#include "app/widget/badge_svg_assets.h"
#include "app/widget/dialog_kit.h"

namespace vokra {

namespace {

constexpr const char* kAwardAmber = "#FBBF24";

std::string awardRgba(Color c, double opacity) { return cssColor(c.withOpacity(opacity)); }

// The badge at 116 over its 130 glow, with the "×n" pill at the top right.
Gtk::Widget& awardBadgePicture(const UserBadgeVo& ub, Color glow) {
  auto& stage = *Gtk::make_managed<Gtk::Overlay>();
  stage.set_halign(Gtk::ALIGN_CENTER);
  auto& halo = *Gtk::make_managed<Gtk::Box>();
  // A radius of 65 is half of the 130 side, which makes the box a circle.
  halo.set_size_request(130, 130);
  setWidgetCss(halo, "border-radius: 65px; background-color: " + awardRgba(glow, 0.35) + "; box-shadow: 0 0 36px 8px " +
                         awardRgba(glow, 0.45) + "; ");
  // The halo is the overlay's main child and sets its size; the badge and the pill are laid over
  // it. The centred 116 badge leaves a rim of 7 on each side.
  stage.add(halo);
  auto& badge = *Gtk::make_managed<BadgeView>(ub.badge.code, true, 116);
  badge.set_name("e2e_badge_award_picture");
  badge.set_halign(Gtk::ALIGN_CENTER);
  badge.set_valign(Gtk::ALIGN_CENTER);
  stage.add_overlay(badge);
  // A single award gets no pill; a stackable badge obtained three times shows "×3".
  if (ub.badge.isStackable && ub.obtainCount > 1) {
    auto& pill = cssLabel("×" + std::to_string(ub.obtainCount),
                          "font-size: 12px; font-weight: bold; color: white; background-color: #EC4899; "
                          "border-radius: 10px; padding: 1px 7px; ",
                          "e2e_badge_award_count");
    pill.set_halign(Gtk::ALIGN_END);
    pill.set_valign(Gtk::ALIGN_START);
    stage.add_overlay(pill);
  }
  return stage;
}

// Reads the record while building and keeps no reference to it. Both callbacks are moved into the
// button signals, so they live as long as the buttons do.
Gtk::Widget& awardCard(const UserBadgeVo& ub, std::function<void()> onShare, std::function<void()> onClaim) {
  const BadgeVo& b = ub.badge;
  const Color tier = BadgeSvgAssets::getTierColor(b.tier);
  const Color glow = BadgeSvgAssets::getTierGlowColor(b.tier);
  auto& card = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_VERTICAL, 10);
  card.set_name("e2e_badge_award_dialog");
  // Sets a minimum width of 340 and leaves the height to the content.
  card.set_size_request(340, -1);
  card.set_halign(Gtk::ALIGN_CENTER);
  card.set_valign(Gtk::ALIGN_CENTER);
  setWidgetCss(card, "border-radius: 28px; padding: 24px 22px; background-color: #1E1B2E; border: 1.5px solid " +
                         awardRgba(tier, 0.8) + "; box-shadow: 0 0 32px 4px " + awardRgba(glow, 0.45) + "; ");

  // Counts of 0 and 1 read as a new badge, and from 2 on as a repeated one.
  auto& heading = cssLabel(std::string("✨ ") + (ub.obtainCount < 2 ? "🎉 恭喜斩获新勋章！" : "🎉 勋章再次进阶！"),
                           std::string("font-size: 17px; font-weight: bold; color: ") + kAwardAmber + "; ",
                           "e2e_badge_award_heading");
  card.pack_start(heading, Gtk::PACK_SHRINK);
  card.pack_start(awardBadgePicture(ub, glow), Gtk::PACK_SHRINK);
  card.pack_start(cssLabel(b.name, "font-size: 24px; font-weight: bold; color: white; ", "e2e_badge_award_name"),
                  Gtk::PACK_SHRINK);
  auto& chip = cssLabel(BadgeSvgAssets::getTierName(b.tier) + " · " + BadgeSvgAssets::getCategoryName(b.category),
                        "font-size: 12px; font-weight: bold; color: " + cssColor(tier) + "; background-color: " +
                            awardRgba(tier, 0.15) + "; border-radius: 10px; padding: 2px 10px; ",
                        "e2e_badge_award_chip");
  chip.set_halign(Gtk::ALIGN_CENTER);
  card.pack_start(chip, Gtk::PACK_SHRINK);
  if (b.isStackable) {
    auto& stars = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 2);
    stars.set_name("e2e_badge_award_stars");
    stars.set_halign(Gtk::ALIGN_CENTER);
    for (int i = 0; i < 5; ++i) {
      // With a star level of 3, indexes 0 to 2 are filled and 3 and 4 are outlines. A level of 0
      // gives five outlines, and one above 5 still gives five filled stars.
      const bool filled = i < ub.starLevel;
      stars.pack_start(cssLabel(filled ? "★" : "☆",
                                std::string("font-size: 18px; color: ") + (filled ? kAwardAmber : "rgba(251,191,36,0.35)") +
                                    "; "),
                       Gtk::PACK_SHRINK);
    }
    card.pack_start(stars, Gtk::PACK_SHRINK);
  }
  auto& description = cssLabel(b.description, "font-size: 13px; color: #9CA3AF; ", "e2e_badge_award_description");
  description.set_line_wrap(true);
  description.set_justify(Gtk::JUSTIFY_CENTER);
  // Limits the width the wrapped text asks for; the card's 340 is a minimum, so a long description
  // could otherwise stretch it.
  description.set_max_width_chars(24);
  card.pack_start(description, Gtk::PACK_SHRINK);
  // A reward of zero or less leaves the row out.
  if (b.rewardBubbles > 0) {
    auto& reward = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 6);
    reward.set_halign(Gtk::ALIGN_CENTER);
    setWidgetCss(reward, "background-color: rgba(251,191,36,0.12); border-radius: 12px; padding: 4px 12px; ");
    reward.pack_start(cssLabel("🍒", "font-size: 15px; "), Gtk::PACK_SHRINK);
    reward.pack_start(cssLabel("获得奖励: 智慧果 +" + std::to_string(b.rewardBubbles),
                               std::string("font-weight: bold; color: ") + kAwardAmber + "; ", "e2e_badge_award_reward"),
                      Gtk::PACK_SHRINK);
    card.pack_start(reward, Gtk::PACK_SHRINK);
  }
  auto& buttons = *Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 12);
  // Gives both buttons the same width whatever their captions.
  buttons.set_homogeneous(true);
  buttons.set_margin_top(8);
  auto& share = *Gtk::make_managed<Gtk::Button>("炫耀一下");
  share.set_name("e2e_badge_share");
  setWidgetCss(share, "border-radius: 14px; padding: 9px; background: none; color: white; border: 1px solid " +
                          awardRgba(Color(0xFFFFFFFF), 0.35) + "; ");
  share.signal_clicked().connect(std::move(onShare));
  auto& claim = *Gtk::make_managed<Gtk::Button>("开心收下");
  claim.set_name("e2e_badge_claim");
  setWidgetCss(claim, "border-radius: 14px; padding: 9px; border: none; background: #4F46E5; color: white; "
                      "font-weight: bold; ");
  claim.signal_clicked().connect(std::move(onClaim));
  buttons.pack_start(share);
  buttons.pack_start(claim);
  card.pack_start(buttons, Gtk::PACK_SHRINK);
  return card;
}

}  // namespace

// Returns null when there is no host or the dialog does not open, so callers have to expect that.
// The learner function may be empty; it is called when the share button is pressed, so the poster
// gets the user of that moment.
std::shared_ptr<GeneralDialog> BadgeAwardDialog::show(const UserBadgeVo& userBadge,
                                                      std::function<std::shared_ptr<User>()> learner) {
  if (!DialogHost::current()) return nullptr;
  // The callbacks are created before the dialog, so they share this slot and find the dialog in it
  // later. The pointer inside is weak, so the buttons on the card do not keep their own dialog
  // alive.
  auto self = std::make_shared<std::weak_ptr<GeneralDialog>>();
  auto& card = awardCard(
      userBadge,
      [self, userBadge, learner] {
        // The locked pointer keeps the dialog alive during close(), even though closing releases
        // the reference it holds on itself.
        if (auto d = self->lock()) d->close();
        // The host is looked up again, since the one present at opening may have gone by now;
        // without one, no poster is shown.
        if (auto* host = DialogHost::current()) BadgePosterDialog::show(*host, userBadge, learner ? learner() : nullptr);
      },
      [self] {
        if (auto d = self->lock()) d->close();
      });
  GeneralDialogOptions options;
  options.barrierLabel = "e2e_badge_award_barrier";
  options.barrierOpacity = 0.55;
  options.transition = std::chrono::milliseconds(220);
  auto dialog = GeneralDialog::open(card, options);
  if (!dialog) return nullptr;
  *self = dialog;
  // The dialog holds itself until it closes: the service does not wait for it.
  auto held = std::make_shared<std::shared_ptr<GeneralDialog>>(dialog);
  // The callback owns the holder that owns the dialog, a cycle that lasts until this reset breaks
  // it. A dialog that never reported its closing would never be freed.
  dialog->onClosed([held] { held->reset(); });
  return dialog;
}

// The returned pointer can be dropped here because the dialog holds itself. With no host at this
// moment the award is not shown, and nothing here tries again.
void BadgeCelebrationsGtk::showAward(const UserBadgeVo& userBadge) { BadgeAwardDialog::show(userBadge, _currentUser); }

}  // namespace vokra
