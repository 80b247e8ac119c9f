/*
 * Opens the word list page and suspends the caller until that page has left the stack.
 */
#include "app/services/word_list_providers/word_list_opener.h"

#include "app/router/app_router.h"
#include "app/util/completion.h"

namespace vokra {

Task<void> pushWordList(WordListPageArgs args, AppRouter* router) {
  AppRouter& r = router ? *router : goRouter();
  r.push("/word_list", std::move(args));
  // Taken right after the push, while the new page is on top; the listener knows the page by this
  // key.
  const auto key = r.top().key;
  Completion<bool> closed;
  const engine::Subscription watching = r.listen([key, closed](const RouteChange& change) mutable {
    for (const auto& page : change.removed)
      if (page.key == key) closed.complete(true);
  });
  co_await closed.wait();
}

}  // namespace vokra
