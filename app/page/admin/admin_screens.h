#pragma once
// The staff screens the admin console's cards open, by the name in the card table. Each screen's
// module registers its builder; the console pushes what it finds as a routeless page, guarded by the
// admin role, and a plain page with the card's title where nothing is registered yet.

#include <string>
#include <string_view>

#include "app/widget/router/router_view.h"

namespace vokra {

class AdminScreens {
 public:
  // Replaces the builder of `name`; an empty builder removes it.
  static void registerScreen(std::string_view name, ScreenBuilder builder);
  static const ScreenBuilder* find(std::string_view name);
  // What the card titled `title` pushes for `name`.
  static ScreenBuilder builderFor(std::string_view name, const std::string& title);
};

}  // namespace vokra
