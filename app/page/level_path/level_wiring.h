#pragma once
// Puts the level service in place: its celebrations on screen, the study screen's session marks and
// the check that follows every recount of mastered words.

#include <functional>
#include <memory>

namespace vokra {

class AppRouter;
class LevelService;
struct User;

// `currentUser`: the session's row, whose mastered count the level page opens at.
void installLevelWiring(AppRouter& router, LevelService& service, std::function<std::shared_ptr<User>()> currentUser);

}  // namespace vokra
