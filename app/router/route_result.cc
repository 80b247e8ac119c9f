/*
 * Waits by listening for the pushed page's key among the removed pages.
 */
#include "app/router/route_result.h"

#include "app/router/app_router.h"
#include "app/util/completion.h"

namespace vokra {

Task<std::any> pushForResult(AppRouter& router, std::string_view location, std::any extra) {
  router.push(location, std::move(extra));
  const auto key = router.top().key;
  Completion<std::any> closed;
  // Held in the coroutine's frame, so listening lasts until the wait is over.
  auto subscription = router.listen([key, closed](const RouteChange& change) mutable {
    for (const auto& page : change.removed)
      if (page.key == key) closed.complete(page.result);
  });
  co_return co_await closed.wait();
}

}  // namespace vokra
