#pragma once
// The celebration of a level promotion: a frosted card in the level's colour with its animal, name,
// a motto, the reward (only when one was paid) and the ways on: the growth path or "开心收下".

#include <cstdint>
#include <functional>
#include <memory>

#include "app/services/progression/level_service.h"

namespace vokra {

class GeneralDialog;
class AppRouter;

class LevelUpDialog {
 public:
  // Opens over the root view; null, showing nothing, when there is none.
  static std::shared_ptr<GeneralDialog> show(const Level& level, std::int64_t reward, std::function<void()> onOpenPath);
};

// The level service's celebrations on screen. "成长之路" pushes the growth path page onto `router`
// and keeps the dialog under it: hidden while the page is up, back when it is popped.
class LevelCelebrationsGtk : public LevelCelebrations {
 public:
  explicit LevelCelebrationsGtk(AppRouter& router) : _router(router) {}
  void showPromotion(const Level& level, std::int64_t reward) override;

 private:
  AppRouter& _router;
};

}  // namespace vokra
