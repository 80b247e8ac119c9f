/*
 * Keeps the installed navigator in one static slot; current() lends a raw pointer, null until
 * something has been installed.
 */
#include "app/state/frame/page_navigator.h"

namespace vokra {

namespace {
std::shared_ptr<PageNavigator>& installedNavigator() {
  static std::shared_ptr<PageNavigator> navigator;
  return navigator;
}
}  // namespace

void PageNavigator::install(std::shared_ptr<PageNavigator> navigator) { installedNavigator() = std::move(navigator); }

PageNavigator* PageNavigator::current() { return installedNavigator().get(); }

}  // namespace vokra
