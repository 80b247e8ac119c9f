#pragma once
// Puts the level service in place: its celebrations on screen, the study screen's session marks and
// the check that follows every recount of mastered words.

namespace vokra {

class AppRouter;
class LevelService;

void installLevelWiring(AppRouter& router, LevelService& service);

}  // namespace vokra
