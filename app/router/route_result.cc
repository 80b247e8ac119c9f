#include "app/router/route_result.h"

#include <memory>
#include <string>

#include "app/router/app_router.h"
#include "app/util/completion.h"

namespace vokra {

Task<std::any> pushForResult(AppRouter& router, std::string_view location, std::any extra) {
  router.push(location, std::move(extra));
  const auto key = router.top().key;
  auto result = std::make_shared<std::any>();
  Completion<bool> closed;
  auto subscription = router.listen([key, closed, result](const RouteChange& change) mutable {
    for (const auto& page : change.removed) {
      if (page.key != key) continue;
      if (change.kind == RouteChangeKind::pop) *result = change.result;
      closed.complete(true);
    }
  });
  co_await closed.wait();
  co_return std::move(*result);
}

}  // namespace vokra
