// The picture search page pushed through the router over a real database file: the hint by the word's
// picture count, the notice where the web search would be, no argument, and the way back.
#include "app/page/pic_search/pic_search_page.h"

#include <gtest/gtest.h>

#include "app/db/tables/images.h"
#include "app/router/app_router.h"
#include "app/router/router_page_navigator.h"
#include "app/state/frame/page_navigator.h"
#include "app/widget/router/router_view.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

const DateTime kPicPageT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// The member order matters: RouterView and RouterPageNavigator are built on the router declared
// before them, and C++ destroys members in reverse, so both are gone before the router is.
class PicSearchPageTest : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    PageNavigator::install(navigator);
    registerPicSearchPage();
    // A labelled placeholder screen gives the stack a bottom entry. The page under test is pushed
    // above it, so finding e2e_below_page again shows that the way back really led somewhere.
    ScreenRegistry::registerScreen("/test", [](const RoutePage&) -> Gtk::Widget* {
      auto* l = Gtk::make_managed<Gtk::Label>("below");
      l->set_name("e2e_below_page");
      return l;
    });
    ui.root.pack_start(view, true, true);
    view.show();
    router.go("/test");
    ui.settle();
  }
  void TearDown() override {
    // The failure picture has to come first, while the view is still in the window. The view is
    // then taken out before the routes and the navigator behind it are replaced.
    if (HasFailure()) ui.snapshot(std::string("pic-search-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    ui.discard(view);
    for (const char* l : {"/pic_search", "/test"}) ScreenRegistry::registerScreen(l, {});
    PageNavigator::install(nullptr);
    test::settleWithin(50ms);
    DaoFileTest::TearDown();
  }
  // Image ids are the word id followed by the index: addImages("w2", 2) inserts "w20" and "w21".
  // With n at 0 the loop inserts nothing, which gives the case of a word without pictures.
  void addImages(const std::string& wordId, int n) {
    for (int i = 0; i < n; ++i)
      db->wordImages().insert(WordImage{.id = wordId + std::to_string(i), .imageFile = "p.png", .foot = 0, .hand = 0,
                                        .authorId = "a", .wordId = wordId, .createTime = kPicPageT,
                                        .updateTime = kPicPageT});
  }
  // Waits up to five seconds for the router view to put the page on top. It returns a reference,
  // so a page that never opens is raised as an exception, which fails the test instead of handing
  // back null.
  PicSearchPage& push(std::any args) {
    router.push("/pic_search", std::move(args));
    test::iterateUntil([&] { return dynamic_cast<PicSearchPage*>(view.topPage()) != nullptr; }, 5s);
    auto* p = dynamic_cast<PicSearchPage*>(view.topPage());
    if (!p) throw std::runtime_error("the page did not open");
    ui.settle();
    return *p;
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }
  // Reads the background colour four pixels inside the hint's top left corner, after converting
  // that point to window coordinates. The hint must be on screen. Padding to six digits keeps
  // leading zeros, and the eight-byte buffer holds them plus the terminator.
  std::string hintFill() {
    Gtk::Widget* hint = ui.find("e2e_pic_search_hint");
    int x = 0, y = 0;
    hint->translate_coordinates(ui.window, 4, 4, x, y);
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06x", test::pixelAt(ui.window, x, y));
    return hex;
  }

  test::DialogTestWindow ui;
  AppRouter router;
  std::shared_ptr<RouterPageNavigator> navigator = std::make_shared<RouterPageNavigator>(router);
  RouterView view{router};
};

TEST_F(PicSearchPageTest, BelowTwoPicturesTheTealHintAtTwoTheAmberOne) {
  struct Case {
    const char* word;
    int pictures;
    const char* text;
    const char* fill;
  } cases[] = {
      {"w0", 0, "该单词已有 0/2 张配图，长按搜索结果图即可添加", "e0f2f1"},
      {"w1", 1, "该单词已有 1/2 张配图，长按搜索结果图即可添加", "e0f2f1"},
      {"w2", 2, "该单词已有 2 张配图（上限 2 张），无法再添加；如需更换请先在单词页删除现有配图", "fff8e1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.word);
    addImages(k.word, k.pictures);
    auto& p = push(PicSearchPageArgs{.wordId = k.word, .spell = "ice cream"});
    // The hint's wording depends on the picture count, so its text and colour are read only after
    // the state reports the count as loaded.
    test::iterateUntil([&] { return p.state().countLoaded(); }, 5s);
    ui.settle();
    EXPECT_EQ(text("e2e_pic_search_hint_text"), k.text);
    EXPECT_EQ(hintFill(), k.fill);
    EXPECT_EQ(text("e2e_pic_search_no_webview"), "当前平台不支持网页搜图");
    EXPECT_TRUE(ui.showsText("添加单词配图"));
    ui.snapshot(std::string("pic-search-") + k.word + ".png");
    // An assertion, because the cases share one router: if this page stayed open, the next case
    // would push on top of it.
    ASSERT_TRUE(router.pop());
    test::iterateUntil([&] { return ui.find("e2e_below_page") != nullptr; }, 5s);
    ui.settle();
    EXPECT_EQ(ui.find("e2e_pic_search_page"), nullptr) << "closed";
  }
}

TEST_F(PicSearchPageTest, WithoutAnArgumentOnlyTheNoticeShowsAndTheBackArrowCloses) {
  push(std::any());
  EXPECT_EQ(text("e2e_pic_search_no_webview"), "当前平台不支持网页搜图");
  EXPECT_EQ(ui.find("e2e_pic_search_hint"), nullptr);
  EXPECT_TRUE(router.canPop());
  Gtk::Widget* back = test::findWidget(ui.window, "e2e_page_back");
  ASSERT_NE(back, nullptr);
  test::clickOn(ui.window, *back);
  test::iterateUntil([&] { return ui.find("e2e_pic_search_page") == nullptr; }, 5s);
  EXPECT_EQ(ui.find("e2e_pic_search_page"), nullptr) << "closed";
  EXPECT_NE(ui.find("e2e_below_page"), nullptr);
  // With the page closed the placeholder is alone on the stack again, so there is nothing left to
  // pop.
  EXPECT_FALSE(router.canPop());
}

}  // namespace
}  // namespace vokra
