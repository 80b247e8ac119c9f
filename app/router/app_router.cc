/*
 * Turns navigations into edits of a stack of pages. A location first goes through resolve, which
 * yields either a page or an error page, so a bad location still lands on the stack instead of
 * failing. The stack is then edited, the observers are told, and the change signal fires last with
 * the pages that left. The stack starts with one page and no operation leaves it empty, which
 * top() relies on.
 */
#include "app/router/app_router.h"

#include <algorithm>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>

#include "app/router/plan_route_observer.h"
#include "app/startup/route_location.h"
#include "app/util/logger.h"
#include "engine/binding.h"

namespace vokra {

namespace {

// Why `extra` does not fit `route`, or "" when it does.
std::string extraError(const RouteDef& route, const std::any& extra) {
  const std::string screen(route.screen);
  switch (route.extra) {
    case RouteExtraRule::none:
    case RouteExtraRule::pageReads:
      return {};
    case RouteExtraRule::optionalMap: {
      if (!extra.has_value()) return {};
      // The game hall hands over a map of optional texts.
      if (std::any_cast<std::map<std::string, std::optional<std::string>>>(&extra)) return {};
      // The pointer form of any_cast gives null for another type instead of throwing, so a plain
      // string and a JSON array end in the same message.
      const auto* map = std::any_cast<nlohmann::json>(&extra);
      if (!map || !map->is_object()) return screen + " 的参数应为映射";
      // Only dictName is checked: {"dictName": 5} is refused, while {"dictName": null} and
      // {"level": 5} pass.
      for (const auto& [key, value] : map->items())
        if (key == "dictName" && !value.is_null() && !value.is_string()) return screen + " 的 dictName 应为文本";
      return {};
    }
    case RouteExtraRule::requiredArgument:
      return extra.has_value() ? std::string() : screen + " 缺少参数";
  }
  return {};
}

}  // namespace

AppRouter::AppRouter(std::vector<RouteObserver*> observers, std::optional<std::string_view> platformLocation)
    : _observers(std::move(observers)) {
  const bool platformNames = platformLocation && !platformLocation->empty() && *platformLocation != "/";
  _stack.push_back(resolve(platformNames ? *platformLocation : kInitialLocation, {}));
  // Walks a copy, as the other loops here do, so an observer may add or remove observers while
  // being told; that counts from the next navigation.
  for (auto* o : std::vector(_observers)) o->didPush(_stack.back(), nullptr);
}

RoutePage AppRouter::resolve(std::string_view location, std::any extra) {
  RoutePage page;
  page.key = _nextKey++;
  page.uri = std::string(location);
  // "/word_list?id=3#top" is looked up as "/word_list"; with neither mark, find_first_of gives
  // npos and substr keeps the whole uri.
  page.path = page.uri.substr(0, page.uri.find_first_of("?#"));
  page.extra = std::move(extra);
  page.route = findRoute(page.path);
  if (!page.route) {
    page.error = "没有这个页面：" + page.uri;
  } else if (auto why = extraError(*page.route, page.extra); !why.empty()) {
    page.error = std::move(why);
    // A null route is what makes isError() true; the message alone would not.
    page.route = nullptr;
  }
  if (page.isError()) appLogger().w("[Router] " + page.error);
  return page;
}

void AppRouter::push(std::string_view location, std::any extra) { pushResolved(resolve(location, std::move(extra))); }

void AppRouter::pushResolved(RoutePage page) {
  _stack.push_back(std::move(page));
  // Taken after push_back, since growing the vector may move the pages.
  const RoutePage* previous = &_stack[_stack.size() - 2];
  for (auto* o : std::vector(_observers)) o->didPush(_stack.back(), previous);
  changed({RouteChangeKind::push, {}});
}

void AppRouter::pushPage(std::string name, std::any builder) {
  // Static because pages keep a pointer to it, and non-null so that a routeless page is not an
  // error page.
  static constexpr RouteDef kRouteless{.location = "", .screen = "routeless"};
  RoutePage page;
  page.key = _nextKey++;
  page.uri = page.path = std::move(name);
  page.route = &kRouteless;
  page.builder = std::move(builder);
  pushResolved(std::move(page));
}

void AppRouter::go(std::string_view location, std::any extra) {
  RoutePage next = resolve(location, std::move(extra));
  // Top first: a stack A, B, C gives C, B, A, and the loop reports C with B below it, B with A,
  // and A with null.
  std::vector<RoutePage> removed(_stack.rbegin(), _stack.rend());
  _stack.clear();
  _stack.push_back(std::move(next));
  for (auto* o : std::vector(_observers)) {
    for (size_t i = 0; i < removed.size(); ++i)
      o->didRemove(removed[i], i + 1 < removed.size() ? &removed[i + 1] : nullptr);
    o->didPush(_stack.back(), nullptr);
  }
  changed({RouteChangeKind::go, std::move(removed)});
}

void AppRouter::replace(std::string_view location, std::any extra) {
  RoutePage next = resolve(location, std::move(extra));
  RoutePage old = std::exchange(_stack.back(), std::move(next));
  for (auto* o : std::vector(_observers)) o->didReplace(_stack.back(), old);
  changed({RouteChangeKind::replace, {std::move(old)}});
}

bool AppRouter::pop(std::any result) {
  if (!canPop()) return false;
  RoutePage old = std::move(_stack.back());
  _stack.pop_back();
  // Set before anyone is told, because pushForResult reads the result from the removed page.
  old.result = std::move(result);
  for (auto* o : std::vector(_observers)) o->didPop(old, &_stack.back());
  changed({RouteChangeKind::pop, {std::move(old)}});
  return true;
}

std::string AppRouter::currentLocation() const {
  const RoutePage& page = top();
  return page.isError() || page.path.empty() ? page.uri : page.path;
}

void AppRouter::addObserver(RouteObserver* observer) {
  if (std::find(_observers.begin(), _observers.end(), observer) == _observers.end()) _observers.push_back(observer);
}

void AppRouter::removeObserver(RouteObserver* observer) { std::erase(_observers, observer); }

AppRouter& goRouter() {
  // Never deleted, so the pointer held by the location provider stays valid until the process
  // ends.
  static AppRouter* router = [] {
    auto* r = new AppRouter({&planRouteObserver()}, engine::Binding::initialRoute());
    setRouteLocationProvider([r] { return r->currentLocation(); });
    return r;
  }();
  return *router;
}

}  // namespace vokra
