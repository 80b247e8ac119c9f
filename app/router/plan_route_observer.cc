/*
 * Passes pushes and pops on to the screens subscribed under the key of the page concerned. It
 * overrides neither didReplace nor didRemove, so replace and go tell the subscribers nothing.
 */
#include "app/router/plan_route_observer.h"

#include <algorithm>

namespace vokra {

void PlanRouteObserver::subscribe(RouteAware* aware, const RoutePage& page) {
  auto& list = _listeners[page.key];
  // A repeated subscription to the same page is ignored and brings no second didPush.
  if (std::find(list.begin(), list.end(), aware) != list.end()) return;
  list.push_back(aware);
  aware->didPush();
}

void PlanRouteObserver::unsubscribe(RouteAware* aware) {
  for (auto it = _listeners.begin(); it != _listeners.end();) {
    std::erase(it->second, aware);
    // Dropping emptied lists keeps closed pages from piling up; erase returns the next iterator,
    // so the walk stays valid.
    it = it->second.empty() ? _listeners.erase(it) : std::next(it);
  }
}

template <class Call>
void PlanRouteObserver::tell(std::uint64_t page, Call call) {
  const auto it = _listeners.find(page);
  if (it == _listeners.end()) return;
  const auto listeners = it->second;  // one may unsubscribe while being told
  for (RouteAware* aware : listeners) call(*aware);
}

void PlanRouteObserver::didPush(const RoutePage& route, const RoutePage* previous) {
  if (previous) tell(previous->key, [](RouteAware& a) { a.didPushNext(); });
}

void PlanRouteObserver::didPop(const RoutePage& route, const RoutePage* previous) {
  tell(route.key, [](RouteAware& a) { a.didPop(); });
  if (previous) tell(previous->key, [](RouteAware& a) { a.didPopNext(); });
}

PlanRouteObserver& planRouteObserver() {
  static PlanRouteObserver observer;
  return observer;
}

}  // namespace vokra
