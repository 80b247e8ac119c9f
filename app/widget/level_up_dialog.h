#pragma once
// The celebration of a level promotion: a frosted card in the level's colour with its animal, name,
// a motto, the reward (only when one was paid) and the ways on: the growth path or "开心收下".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "app/services/progression/level_service.h"

namespace Gtk {
class Widget;
}

namespace vokra {

class GeneralDialog;
class AppRouter;

// The growth path page at a level, with the learner's mastered words (none without a user): a managed
// widget.
using LevelPathPageBuilder = std::function<Gtk::Widget*(int levelIndex, std::optional<std::int64_t> masteredCount)>;

class LevelUpDialog {
 public:
  // Opens over the root view; null, showing nothing, when there is none.
  static std::shared_ptr<GeneralDialog> show(const Level& level, std::int64_t reward, std::function<void()> onOpenPath);
};

// The level service's celebrations on screen. "成长之路" pushes the page `pathPage` builds onto
// `router` and keeps the dialog under it: hidden while the page is up, back when it is popped. The
// page opens at the mastered count of `currentUser`'s row.
class LevelCelebrationsGtk : public LevelCelebrations {
 public:
  LevelCelebrationsGtk(AppRouter& router, LevelPathPageBuilder pathPage,
                       std::function<std::shared_ptr<User>()> currentUser)
      : _router(router), _pathPage(std::move(pathPage)), _currentUser(std::move(currentUser)) {}
  void showPromotion(const Level& level, std::int64_t reward) override;

 private:
  AppRouter& _router;
  LevelPathPageBuilder _pathPage;
  std::function<std::shared_ptr<User>()> _currentUser;
};

}  // namespace vokra
