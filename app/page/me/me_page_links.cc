/*
 * Opens the pages behind menu tiles and lets the caller wait until the opened page is closed.
 * Openers are kept in one map shared by the whole program, filled through install() and looked up
 * at each open(). Waiting rests on the router's change notifications: the key of the page on top
 * is remembered, and the wait ends once that key has left the stack.
 */
#include "app/page/me/me_page_links.h"

#include <gtkmm.h>

#include <map>

#include "app/router/app_router.h"
#include "app/util/completion.h"
#include "app/widget/frame/app_app_bar.h"
#include "app/widget/frame/app_scaffold.h"
#include "app/widget/router/router_view.h"

namespace vokra {

namespace {

std::map<MePageLink, MePageLinks::Opener>& openers() {
  // Created on first use, so install() works even during the start-up of other static objects.
  static std::map<MePageLink, MePageLinks::Opener> installed;
  return installed;
}

}  // namespace

void MePageLinks::install(MePageLink link, Opener opener) {
  if (opener) {
    openers()[link] = std::move(opener);
  } else {
    openers().erase(link);
  }
}

const char* MePageLinks::title(MePageLink link) {
  switch (link) {
    case MePageLink::featureRequestWall: return "需求墙";
    case MePageLink::healthCheck: return "数据健康检查";
    case MePageLink::syncLogViewer: return "云同步状态";
    case MePageLink::farm: return "我的小天地";
    case MePageLink::pageViewer: return "页面查看器";
    case MePageLink::admin: return "系统管理后台";
  }
  return "";
}

const char* MePageLinks::route(MePageLink link) {
  switch (link) {
    case MePageLink::farm: return "/farm";
    case MePageLink::pageViewer: return "/page_viewer";
    case MePageLink::admin: return "/admin";
    default: return nullptr;
  }
}

Task<void> MePageLinks::open(MePageLink link, AppRouter& router) {
  // An installed opener wins over a registered route, and the titled placeholder comes last.
  if (auto it = openers().find(link); it != openers().end()) {
    it->second(router);
  } else if (const char* r = route(link); r && ScreenRegistry::find(r)) {
    router.push(r);
  } else {
    pushTitledPlaceholder(router, title(link));
  }
  // Watches whatever is on top now, so an opener has to push its page before it returns.
  co_await untilTopPageCloses(router);
}

void whenTopPageCloses(AppRouter& router, std::function<void()> fn) {
  // The key identifies this one page; others pushed above it don't end the wait.
  const auto key = router.top().key;
  auto watch = std::make_shared<engine::Subscription>();
  AppRouter* r = &router;
  *watch = router.listen([r, key, watch, fn = std::move(fn)](const RouteChange&) {
    for (const auto& page : r->stack())
      if (page.key == key) return;
    auto keep = watch;  // the subscription goes with this call's end
    watch->reset();
    fn();
  });
}

Task<void> untilTopPageCloses(AppRouter& router) {
  Completion<bool> closed;
  whenTopPageCloses(router, [closed]() mutable { closed.complete(true); });
  co_await closed.wait();
}

void pushTitledPlaceholder(AppRouter& router, const std::string& title) {
  router.pushPage(title, ScreenBuilder([title](const RoutePage&) -> Gtk::Widget* {
                    auto* label = Gtk::make_managed<Gtk::Label>(title);
                    label->set_name("e2e_me_link_placeholder");
                    label->set_valign(Gtk::ALIGN_CENTER);
                    auto* page = Gtk::make_managed<AppScaffold>(
                        AppScaffoldParts{.appBar = Gtk::make_managed<AppAppBar>(title), .body = label});
                    page->show_all();
                    return page;
                  }));
}

}  // namespace vokra
