#pragma once
// Lets a screen learn when its page is shown again. A screen subscribes with its own page; the
// observer then tells it when a page is pushed over it and when that page is popped off again
// (today's plan refreshes then).

#include <cstdint>
#include <map>
#include <vector>

#include "app/router/app_router.h"

namespace vokra {

class RouteAware {
 public:
  virtual ~RouteAware() = default;
  virtual void didPush() {}      // its page was pushed (told at once on subscribing)
  virtual void didPopNext() {}   // the page over it was popped: it shows again
  virtual void didPushNext() {}  // a page was pushed over it
  virtual void didPop() {}       // its page was popped
};

class PlanRouteObserver final : public RouteObserver {
 public:
  void subscribe(RouteAware* aware, const RoutePage& page);
  // From every page it was subscribed to.
  void unsubscribe(RouteAware* aware);

  void didPush(const RoutePage& route, const RoutePage* previous) override;
  void didPop(const RoutePage& route, const RoutePage* previous) override;

 private:
  template <class Call>
  void tell(std::uint64_t page, Call call);
  std::map<std::uint64_t, std::vector<RouteAware*>> _listeners;
};

// The process's observer, created on first use; the router registers it.
PlanRouteObserver& planRouteObserver();

}  // namespace vokra
