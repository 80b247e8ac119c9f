#pragma once
// The app's one router: a stack of pages over the route table. Screens push a location on top, go to
// one (the stack becomes that page alone), replace the top page or pop it, and may hand one extra
// value along. A location the table does not know, or an extra value its route cannot take, becomes
// an error page in place of the screen. The view of the stack (app/widget/router/) listens to it and
// observers hear every change as page routes; both run on the main loop.

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/router/route_table.h"
#include "engine/observable.h"

namespace vokra {

// One page of the stack.
struct RoutePage {
  std::uint64_t key = 0;            // unique for the router's life
  std::string uri;                  // as navigated, with its query
  std::string path;                 // the location part of the uri
  const RouteDef* route = nullptr;  // null on an error page
  std::any extra;
  std::string error;  // why the error page is shown
  std::any builder;   // a routeless page's screen builder (the view's ScreenBuilder)
  std::any result;    // what the page closed with (pop's value); empty for any other way out

  bool isError() const { return route == nullptr; }
  // The extra value when it has type T, else null.
  template <class T>
  const T* extraAs() const {
    return std::any_cast<T>(&extra);
  }
};

enum class RouteChangeKind { push, go, replace, pop };

// What one navigation did; the new top is the router's top().
struct RouteChange {
  RouteChangeKind kind;
  std::vector<RoutePage> removed;  // pages that left the stack, top first
};

// Told about page routes as the stack changes (`previous` is the page below, or the page that was on
// top before, as a navigator reports it).
class RouteObserver {
 public:
  virtual ~RouteObserver() = default;
  virtual void didPush(const RoutePage& route, const RoutePage* previous) {}
  virtual void didPop(const RoutePage& route, const RoutePage* previous) {}
  virtual void didReplace(const RoutePage& newRoute, const RoutePage& oldRoute) {}
  virtual void didRemove(const RoutePage& route, const RoutePage* previous) {}
};

class AppRouter {
 public:
  // Starts on "/first", or on the platform's location when it names something other than "/".
  explicit AppRouter(std::vector<RouteObserver*> observers = {},
                     std::optional<std::string_view> platformLocation = std::nullopt);
  AppRouter(const AppRouter&) = delete;
  AppRouter& operator=(const AppRouter&) = delete;

  const std::vector<RoutePage>& stack() const { return _stack; }
  const RoutePage& top() const { return _stack.back(); }
  bool canPop() const { return _stack.size() > 1; }

  void push(std::string_view location, std::any extra = {});
  void go(std::string_view location, std::any extra = {});
  void replace(std::string_view location, std::any extra = {});
  // Pushes a page that no route names: the view shows the screen `builder` makes (its ScreenBuilder),
  // with the usual transition, back and pop. `name` stands for its location.
  void pushPage(std::string name, std::any builder);
  // False, changing nothing, when only one page is left. `result` goes with the removed page.
  bool pop(std::any result = {});

  // The top page's location; an error page's whole uri.
  std::string currentLocation() const;

  engine::Subscription listen(std::function<void(const RouteChange&)> fn) { return _changed.listen(std::move(fn)); }
  void addObserver(RouteObserver* observer);
  void removeObserver(RouteObserver* observer);

  // The page a navigation to `location` with `extra` shows (not yet on the stack).
  RoutePage resolve(std::string_view location, std::any extra);

 private:
  void pushResolved(RoutePage page);
  void changed(RouteChange change) { _changed.emit(change); }

  std::vector<RoutePage> _stack;
  std::vector<RouteObserver*> _observers;
  std::uint64_t _nextKey = 1;
  engine::Signal<const RouteChange&> _changed;
};

// The process's router, created on first use with the plan route observer; it then answers the
// route location of crash reports.
AppRouter& goRouter();

}  // namespace vokra
