#pragma once
// The app's locations, in the router's order: what each one shows and what it takes along.

#include <span>
#include <string_view>

namespace vokra {

// What a navigation may hand to a location as its extra value.
enum class RouteExtraRule {
  none,              // nothing; a value given anyway is ignored
  pageReads,         // the screen reads (and checks) the value itself
  optionalMap,       // absent, or a map (JSON object) whose entries the route passes on
  requiredArgument,  // the screen's constructor takes it: absent is an error, the builder checks its type
};

struct RouteDef {
  std::string_view location;
  std::string_view screen;
  RouteExtraRule extra = RouteExtraRule::none;
  bool withoutTransition = false;  // shown and left at once
};

// The 37 locations, "/test" first.
std::span<const RouteDef> routeTable();
// The route of a location's path (no query), or null.
const RouteDef* findRoute(std::string_view path);

inline constexpr std::string_view kInitialLocation = "/first";

}  // namespace vokra
