#pragma once
// Shown in place of a word whose common-dictionary meanings are missing on this device: what
// happened and the ways out (the data health check, then rebuilding the local data).

#include <gtkmm/box.h>

#include <functional>
#include <optional>
#include <string>

#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class MissingMeaningGuide : public Gtk::Box {
 public:
  struct Actions {
    std::function<void()> onRetry;                          // "重试" (required)
    std::function<void()> onBack;                           // "返回"; absent: no button
    std::function<void()> openHealthCheck;                  // absent: the installed opener
    std::function<void(const std::string&)> replaceRoute;   // after a rebuild: "/login"
  };
  MissingMeaningGuide(std::optional<std::string> spell, Actions actions);

  // Opens the health check, started at once, for every guide without its own opener.
  static void setHealthCheckOpener(std::function<void()> opener);

 private:
  void rebuild();
  Actions _actions;
  engine::Lifetime _lifetime;
  engine::Subscription _themeSubscription;
  std::optional<std::string> _spell;
};

}  // namespace vokra
