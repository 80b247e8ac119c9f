/*
 * Registers builders instead of finished widgets, so a page or card and the state behind it are
 * made only when the screen is asked for.
 */
#include "app/page/daily_challenge/feature_challenge_wiring.h"

#include <memory>

#include "app/page/daily_challenge/daily_challenge_page.h"
#include "app/page/feature_handbook/feature_handbook_page.h"
#include "app/page/finish/finish_page_widgets.h"
#include "app/startup/screen_wiring.h"
#include "app/widget/router/router_view.h"
#include "app/page/daily_challenge/daily_tip_challenge_card.h"

namespace vokra {

void installFeatureChallengeScreens(AppRouter& router) {
  // The builder keeps a reference to the router, which must therefore outlive the registration.
  ScreenRegistry::registerScreen("/daily_challenge", [&router](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<DailyChallengePage>(DailyChallengeState::create(dailyChallengeAppDeps()), router);
  });
  ScreenRegistry::registerScreen("/feature_handbook", [](const RoutePage&) -> Gtk::Widget* {
    return Gtk::make_managed<FeatureHandbookPage>(
        std::make_unique<FeatureHandbookState>(FeatureChallengeService::instance().getUnlockedIds()));
  });
  // The finish screen gets its card through this hook. Its callback is moved into the state and
  // not into the card, so the state is what holds it.
  FinishPageWidgets::dailyChallengeCard = [&router](std::function<void()> onRightAnswer) -> Gtk::Widget* {
    return Gtk::make_managed<DailyTipChallengeCard>(
        DailyChallengeState::create(dailyChallengeAppDeps(), std::move(onRightAnswer)), router);
  };
}

}  // namespace vokra
