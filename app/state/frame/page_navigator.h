#pragma once
// What the page frame needs of the router: how many pages its stack holds, a change signal, and
// push and pop. The router installs its adapter at start-up; without one there is no page to go back
// to and nothing to push.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "engine/observable.h"

namespace vokra {

class PageNavigator {
 public:
  virtual ~PageNavigator() = default;
  virtual size_t pageCount() const = 0;
  // Runs `fn` after every change of the page stack.
  virtual engine::Subscription listen(std::function<void()> fn) = 0;
  virtual void push(const std::string& location) = 0;
  virtual void pop() = 0;

  // A back arrow has something to do exactly when the stack holds more than one page.
  bool hasPreviousPage() const { return pageCount() > 1; }

  static void install(std::shared_ptr<PageNavigator> navigator);
  static PageNavigator* current();
};

}  // namespace vokra
