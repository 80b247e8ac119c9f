#pragma once
// Puts the daily feature question on screen: the routes "/daily_challenge" and "/feature_handbook"
// and the finish screen's tip card.

namespace vokra {

class AppRouter;

void installFeatureChallengeScreens(AppRouter& router);

}  // namespace vokra
