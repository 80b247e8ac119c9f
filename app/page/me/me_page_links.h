#pragma once
// The pages the Me page's menu opens that other modules build: each module installs how its page is
// opened; until then the tile opens a plain page with the tile's title. A route whose screen is
// registered opens by its route without an installed opener.

#include <functional>
#include <string>

#include "engine/async/task.h"

namespace vokra {

class AppRouter;

enum class MePageLink {
  featureRequestWall,  // "需求墙"
  healthCheck,         // the local data health check, opened with its automatic first run off
  syncLogViewer,       // the cloud sync log viewer
  farm,                // "/farm"
  pageViewer,          // "/page_viewer"
  admin,               // "/admin"
};

class MePageLinks {
 public:
  // Puts the page on top of the router's stack.
  using Opener = std::function<void(AppRouter&)>;
  // Replaces the link's opener; an empty one removes it.
  static void install(MePageLink link, Opener opener);
  // Opens the link's page; completes once that page has left the stack.
  static Task<void> open(MePageLink link, AppRouter& router);

  static const char* title(MePageLink link);
  // The link's route, or null for a page without one.
  static const char* route(MePageLink link);
};

// Runs `fn` once the page now on top of the router's stack has left it.
void whenTopPageCloses(AppRouter& router, std::function<void()> fn);
// Completes once the page now on top has left the stack.
Task<void> untilTopPageCloses(AppRouter& router);
// A plain page with an app bar titled `title` and the back arrow (a managed widget).
void pushTitledPlaceholder(AppRouter& router, const std::string& title);

}  // namespace vokra
