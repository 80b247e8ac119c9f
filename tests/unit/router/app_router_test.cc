/*
 * Exercises the page router from its route table up to the objects that watch it. Navigation calls
 * change a stack of pages, and the tests compare that stack, the top page's extra value and the
 * location read from it. Listeners, route observers and coroutines waiting for a page's result are
 * checked against the same calls. Most tests build their own router; the last one uses the
 * process-wide one and puts it back on its first page.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/router/app_router.h"
#include "app/router/plan_route_observer.h"
#include "app/router/route_result.h"
#include "app/startup/route_location.h"
#include "engine/async/run_loop.h"
#include "engine/async/runtime.h"

using namespace vokra;

namespace {

// Lists the stack from bottom to top. An error page shows as "!" and its whole address, so the
// query stays visible in the comparison.
std::vector<std::string> paths(const AppRouter& r) {
  std::vector<std::string> out;
  for (const auto& p : r.stack()) out.push_back(p.isError() ? "!" + p.uri : p.path);
  return out;
}

TEST(RouteTable, ThirtySevenLocationsInTheRoutersOrder) {
  const auto table = routeTable();
  // Asserted before the first, second and last rows are read.
  ASSERT_EQ(table.size(), 37u);
  EXPECT_EQ(table.front().location, "/test");
  EXPECT_EQ(table[1].location, "/first");
  EXPECT_EQ(table.back().location, "/daily_challenge");
  std::set<std::string_view> seen;
  for (const auto& r : table) {
    SCOPED_TRACE(std::string(r.location));
    EXPECT_TRUE(seen.insert(r.location).second) << "twice";
    // Compares addresses, so the lookup has to point into the same rows that the table exposes.
    EXPECT_EQ(findRoute(r.location), &r);
    EXPECT_EQ(r.withoutTransition, r.location == "/kivo");
  }
  EXPECT_EQ(findRoute("/kivo")->screen, "KivoPage");
  EXPECT_EQ(findRoute("/import_from_excel")->extra, RouteExtraRule::requiredArgument);
  EXPECT_EQ(findRoute("/nope"), nullptr);
  // Locations match exactly, and a trailing slash makes an unknown one.
  EXPECT_EQ(findRoute("/first/"), nullptr);
}

TEST(AppRouter, StartsOnFirstUnlessThePlatformNamesAnotherLocation) {
  // The platform's "/" and an empty location count as no location at all, and only a real one
  // replaces the default start page.
  struct Case {
    const char* name;
    std::optional<std::string_view> platform;
    std::string expected;
  } cases[] = {
      {"none", std::nullopt, "/first"},
      {"root", "/", "/first"},
      {"empty", "", "/first"},
      {"named", "/login", "/login"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppRouter r({}, c.platform);
    EXPECT_EQ(paths(r), std::vector<std::string>{c.expected});
    EXPECT_FALSE(r.canPop());
  }
}

TEST(AppRouter, PushGoReplaceAndPopMoveTheStack) {
  struct Step {
    const char* op;
    const char* location;
    std::vector<std::string> stack;
    // What pop is expected to return. It is read for pop steps only, so the other steps leave the
    // default.
    bool popped = true;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  } cases[] = {
      {"push then pop", {{"push", "/login", {"/first", "/login"}}, {"pop", "", {"/first"}}}},
      {"pop on the last page changes nothing", {{"pop", "", {"/first"}, false}}},
      {"go clears the stack",
       {{"push", "/login", {"/first", "/login"}},
        {"push", "/search", {"/first", "/login", "/search"}},
        {"go", "/index", {"/index"}},
        {"pop", "", {"/index"}, false}}},
      {"replace swaps the top page only",
       {{"push", "/login", {"/first", "/login"}},
        {"replace", "/email_login", {"/first", "/email_login"}},
        {"pop", "", {"/first"}}}},
      {"an unknown location is an error page that pops like any other",
       {{"push", "/no_such_page?x=1", {"/first", "!/no_such_page?x=1"}}, {"pop", "", {"/first"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppRouter r;
    for (const auto& s : c.steps) {
      SCOPED_TRACE(std::string(s.op) + " " + s.location);
      // Made a string so that the comparisons below look at the text and not at pointers.
      const std::string op = s.op;
      if (op == "push") r.push(s.location);
      if (op == "go") r.go(s.location);
      if (op == "replace") r.replace(s.location);
      if (op == "pop") EXPECT_EQ(r.pop(), s.popped);
      EXPECT_EQ(paths(r), s.stack);
      // The last page can't be popped, which keeps the stack from ever becoming empty here.
      EXPECT_EQ(r.canPop(), s.stack.size() > 1);
    }
  }
}

TEST(AppRouter, ExtraValuesAreCheckedWhereTheRoutePassesThemOn) {
  // A type the router can't know. The import route accepts it, which shows that it checks for the
  // presence of an extra and not for its type.
  struct WordModifierStandIn {
    int id;
  };
  // An empty any means that no extra was given. The monster route takes a missing extra, a JSON
  // object or a map of optional texts, but a dictName in it must be text, so the number 4 makes an
  // error page. Routes that pass no extra on, or whose page reads it itself, accept any value.
  struct Case {
    const char* name;
    std::string location;
    std::any extra;
    bool error;
  } cases[] = {
      {"monster without extra", "/monster", {}, false},
      {"monster with a dictionary name", "/monster", nlohmann::json{{"dictName", "四级词汇"}}, false},
      {"monster with an empty map", "/monster", nlohmann::json::object(), false},
      {"monster with a text instead of a map", "/monster", std::string("四级"), true},
      {"monster with a JSON list", "/monster", nlohmann::json::array({1}), true},
      {"monster with a numeric dictionary name", "/monster", nlohmann::json{{"dictName", 4}}, true},
      {"monster from the game hall, a map of optional texts", "/monster",
       std::map<std::string, std::optional<std::string>>{{"dictId", "d1"}, {"dictName", "四级"}}, false},
      {"import without its word list", "/import_from_book", {}, true},
      {"import with its word list", "/import_from_book", WordModifierStandIn{1}, false},
      {"excel import without its arguments", "/import_from_excel", {}, true},
      {"a page that reads its extra takes anything", "/word_detail", 42, false},
      {"a route without extra ignores one", "/login", std::string("ignored"), false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppRouter r;
    r.push(c.location, c.extra);
    EXPECT_EQ(r.top().isError(), c.error) << r.top().error;
    EXPECT_EQ(r.top().error.empty(), !c.error);
    // A page rejected for its extra still carries the path that was asked for.
    EXPECT_EQ(r.top().path, c.location);
  }
}

TEST(AppRouter, ExtraValuesKeepTheirType) {
  struct Args {
    std::string word;
  };
  AppRouter r;
  r.push("/word_detail", Args{"apple"});
  ASSERT_NE(r.top().extraAs<Args>(), nullptr);
  EXPECT_EQ(r.top().extraAs<Args>()->word, "apple");
  // Asking for another type gives null instead of throwing.
  EXPECT_EQ(r.top().extraAs<std::string>(), nullptr);
  r.push("/search");
  // The extra belongs to its own page, so the one pushed below is not visible from the new top.
  EXPECT_EQ(r.top().extraAs<Args>(), nullptr);
}

TEST(AppRouter, CurrentLocationIsTheTopPathOrAnErrorPagesWholeAddress) {
  AppRouter r;
  EXPECT_EQ(r.currentLocation(), "/first");
  // A known route drops its query and fragment from the location. An unknown one keeps the whole
  // address, as "/gone?id=3" does below.
  r.push("/word_list?from=home#top");
  EXPECT_EQ(r.top().path, "/word_list");
  EXPECT_EQ(r.currentLocation(), "/word_list");
  r.push("/gone?id=3");
  EXPECT_EQ(r.currentLocation(), "/gone?id=3");
  r.pop();
  EXPECT_EQ(r.currentLocation(), "/word_list");
}

TEST(AppRouter, ListenersAndObserversHearEachChange) {
  // Writes each callback as one line of text, with "-" where there is no previous page.
  struct Recorder : RouteObserver {
    std::vector<std::string> events;
    static std::string name(const RoutePage* p) { return p ? p->path : "-"; }
    void didPush(const RoutePage& r, const RoutePage* prev) override {
      events.push_back("push " + r.path + " over " + name(prev));
    }
    void didPop(const RoutePage& r, const RoutePage* prev) override {
      events.push_back("pop " + r.path + " to " + name(prev));
    }
    void didReplace(const RoutePage& n, const RoutePage& o) override {
      events.push_back("replace " + o.path + " by " + n.path);
    }
    void didRemove(const RoutePage& r, const RoutePage* prev) override { events.push_back("remove " + r.path); }
  } recorder;
  // The observer is handed to the constructor and so hears the push of the start page. The
  // listener is added afterwards and misses it.
  AppRouter r({&recorder});
  std::vector<std::pair<RouteChangeKind, size_t>> changes;
  auto sub = r.listen([&](const RouteChange& c) { changes.emplace_back(c.kind, c.removed.size()); });
  r.push("/login");
  r.replace("/email_login");
  r.push("/search");
  r.pop();
  // The observer hears the removed pages one by one from the top down, then the push of the new
  // page over nothing. The listener gets a single change with both removed pages.
  r.go("/index");
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"push /first over -", "push /login over /first", "replace /login by /email_login",
                                      "push /search over /email_login", "pop /search to /email_login",
                                      "remove /email_login", "remove /first", "push /index over -"}));
  EXPECT_EQ(changes, (std::vector<std::pair<RouteChangeKind, size_t>>{{RouteChangeKind::push, 0},
                                                                      {RouteChangeKind::replace, 1},
                                                                      {RouteChangeKind::push, 0},
                                                                      {RouteChangeKind::pop, 1},
                                                                      {RouteChangeKind::go, 2}}));
  r.removeObserver(&recorder);
  r.push("/login");
  EXPECT_EQ(recorder.events.size(), 8u);
}

// Fills the answer once the pushed page has gone. The outer optional tells that the wait is over,
// and the any inside may still be empty. The router and the answer are held by reference and
// pointer, so both must outlive the task.
Task<void> awaitImport(AppRouter& router, std::optional<std::any>* answer) {
  *answer = co_await pushForResult(router, "/import_from_scan", std::string("argument"));
}

TEST(AppRouter, APushedPageHandsBackWhatItWasPoppedWith) {
  AppRouter router;
  struct Case {
    const char* name;
    std::function<void()> leave;
    std::optional<bool> result;
  };
  const Case cases[] = {
      {"popped with true", [&] { router.pop(true); }, true},
      {"popped with false", [&] { router.pop(false); }, false},
      {"popped without a value", [&] { router.pop(); }, std::nullopt},
      {"left by another navigation", [&] { router.go("/index"); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The router is shared by the cases, so each one starts again from a single page.
    router.go("/word_list");
    std::optional<std::any> answer;
    // The task runs at once up to its first wait, which is why the import page is on top in the
    // next line. An exception is ignored here and would show as an answer that never arrives.
    engine::startTask(awaitImport(router, &answer), [](std::exception_ptr) {});
    EXPECT_EQ(router.currentLocation(), "/import_from_scan");
    EXPECT_FALSE(answer);
    router.push("/word_detail");  // another page on top: the wait goes on
    // This true belongs to the page on top and must not reach the waiting import page.
    router.pop(true);
    EXPECT_FALSE(answer);
    c.leave();
    // The waiting task may resume through the run loop, so the loop runs until the answer is
    // there, for two seconds at most.
    engine::iterateUntil([&] { return answer.has_value(); }, std::chrono::seconds(2));
    ASSERT_TRUE(answer);
    // The pointer form of any_cast gives null for an empty any, so a page left without a value
    // compares as no result.
    const bool* value = std::any_cast<bool>(&*answer);
    EXPECT_EQ(value ? std::optional<bool>(*value) : std::nullopt, c.result);
  }
}

TEST(PlanRouteObserver, TellsASubscribedPageWhenItShowsAgain) {
  // Two subscribers on different pages, so the test also shows that each hears only about its own
  // page.
  struct Aware : RouteAware {
    std::vector<std::string> events;
    void didPush() override { events.push_back("push"); }
    void didPopNext() override { events.push_back("popNext"); }
    void didPushNext() override { events.push_back("pushNext"); }
    void didPop() override { events.push_back("pop"); }
  } plan, other;
  PlanRouteObserver observer;
  AppRouter r({&observer});
  r.push("/index");
  // Subscribing reports a push at once, although the page is already on the stack. The second call
  // adds neither another push nor double events later.
  observer.subscribe(&plan, r.top());
  observer.subscribe(&plan, r.top());  // once only
  r.push("/word_list");
  observer.subscribe(&other, r.top());
  r.pop();
  r.push("/search");
  r.pop();
  // Removes the index page itself, which gives plan its final pop. In between, each page pushed
  // over it and popped again gave a pushNext and a popNext. The other subscriber left with the
  // word list, so the search page reaches plan alone.
  r.pop();
  EXPECT_EQ(plan.events, (std::vector<std::string>{"push", "pushNext", "popNext", "pushNext", "popNext", "pop"}));
  EXPECT_EQ(other.events, (std::vector<std::string>{"push", "pop"}));
  // A new index page is pushed and covered after this, and plan must stay at its six events.
  observer.unsubscribe(&plan);
  r.push("/index");
  observer.subscribe(&other, r.top());
  r.push("/search");
  EXPECT_EQ(plan.events.size(), 6u);
}

TEST(GoRouter, AnswersTheRouteLocationOfCrashReportsOnceCreated) {
  AppRouter& router = goRouter();
  // Each call returns the same router.
  EXPECT_EQ(&router, &goRouter());
  EXPECT_EQ(currentRouteLocation(), router.currentLocation());
  router.push("/search?q=apple");
  EXPECT_EQ(currentRouteLocation(), "/search");
  // Leaves the shared router on its start page, as the check below confirms.
  router.pop();
  EXPECT_EQ(currentRouteLocation(), "/first");
}

}  // namespace
