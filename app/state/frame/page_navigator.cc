#include "app/state/frame/page_navigator.h"

namespace vokra {

namespace {
std::shared_ptr<PageNavigator>& installed() {
  static std::shared_ptr<PageNavigator> navigator;
  return navigator;
}
}  // namespace

void PageNavigator::install(std::shared_ptr<PageNavigator> navigator) { installed() = std::move(navigator); }

PageNavigator* PageNavigator::current() { return installed().get(); }

}  // namespace vokra
