#pragma once
// The page frame's navigator (back arrow, stash pushes) over the app's router.

#include "app/router/app_router.h"
#include "app/state/frame/page_navigator.h"

namespace vokra {

class RouterPageNavigator : public PageNavigator {
 public:
  explicit RouterPageNavigator(AppRouter& router) : _router(router) {}
  size_t pageCount() const override { return _router.stack().size(); }
  engine::Subscription listen(std::function<void()> fn) override {
    return _router.listen([fn = std::move(fn)](const RouteChange&) { fn(); });
  }
  void push(const std::string& location) override { _router.push(location); }
  void pop() override { _router.pop(); }

 private:
  AppRouter& _router;
};

}  // namespace vokra
