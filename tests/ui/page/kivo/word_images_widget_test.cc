// The word-picture strip and the picture preview in a 1280×720 window, the pictures served by the
// fake server and the delete going to it and to a real database file.

#include "app/page/kivo/widgets/word_images_widget.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>

#include "app/db/tables/images.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/widget/word_image_picture.h"
#include "app/services/word_images/word_image_service.h"
#include "tests/support/dao_file_test.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using Strings = std::vector<std::string>;

// Both names are optional because the uploader line falls back when they are absent; the preview
// tests check which text then appears.
UserVo person(std::string id, std::optional<std::string> userName, std::optional<std::string> nick) {
  UserVo u;
  u.id = std::move(id);
  u.userName = std::move(userName);
  u.nickName = std::move(nick);
  return u;
}

WordImageVo picture(std::string id, std::string file, UserVo author) {
  WordImageVo vo;
  vo.id = std::move(id);
  vo.imageFile = std::move(file);
  vo.author = std::move(author);
  return vo;
}

class WordImagesUi : public test::DaoFileTest {
 protected:
  void SetUp() override {
    // The base fixture comes first: the fake server, the database and the session used below are
    // inherited from it.
    DaoFileTest::SetUp();
    // The cache is reached through a static call and is not tied to this fixture. Emptying it
    // makes a test's pictures come from its own server routes.
    WordImagePicture::clearCache();
    // The source captures this fixture and asks the server for its address on each call, so it
    // must be removed again in TearDown.
    WordImageService::installSources({.imgBaseUrl = [this] { return server.baseUrl() + "/img/"; }});
    ui.window.resize(1280, 720);
    ui.root.set_orientation(Gtk::ORIENTATION_VERTICAL);
    card.set_margin_start(24);
    card.set_margin_end(24);
    card.set_margin_top(24);
    setWidgetCss(card, "background-color: white; border-radius: 16px;");
    ui.root.pack_start(card, Gtk::PACK_SHRINK);
    ui.window.show_all();
    // The sizes expected by the tests are worked out from a width of 1280, so nothing may be
    // measured before the window has really been given it.
    test::iterateUntil([&] { return ui.window.get_allocated_width() == 1280; }, 3s);
    images = {picture("img1", "wide apple.png", person("u2", "lee", "  阿李 ")),
              picture("img2", "苹果 2.png", person("u3", "系统用户", std::nullopt)),
              picture("img3", "third.png", person("u4", "wang", std::nullopt))};
    // The three shapes matter to the layout checks: 4:1 is limited by a tile's width, 3:4 by its
    // height, and the last is square. Routes are registered with the readable path, although the
    // request arrives percent-encoded.
    server.on("GET", "/img/word/wide apple.png", FakeReply::bytes(test::solidPng(400, 100, 0xE53935FF), "image/png"));
    server.on("GET", "/img/word/苹果 2.png", FakeReply::bytes(test::solidPng(300, 400, 0x43A047FF), "image/png"));
    server.on("GET", "/img/word/third.png", FakeReply::bytes(test::solidPng(300, 300, 0x1E88E5FF), "image/png"));
    // The rows mirror the pictures, so a delete can be checked in the database as well. The
    // author's id is dereferenced, which means every picture in this list must have one.
    for (const auto& i : images) {
      db->wordImages().insert(WordImage{.id = i.id, .imageFile = i.imageFile, .foot = 0, .hand = 0,
                                        .authorId = *i.author.id, .wordId = "apple", .createTime = atSecond(1),
                                        .updateTime = atSecond(1)});
    }
  }
  void TearDown() override {
    // The snapshot has to be taken before the preview is closed below, or it would not show the
    // state that failed.
    if (HasFailure()) {
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    }
    // A failed ASSERT can leave a test with its preview still open. A tap on a corner of the
    // barrier closes it while the server and the database still exist.
    if (auto* barrier = ui.find("e2e_study_word_image_preview_barrier")) ui.tapAt(*barrier, 2, 2);
    ui.settle();
    // The logged-in user is global state and would carry over into the next test.
    Global::loggedInUser.reset();
    // Replacing the sources drops the lambda that captured this fixture before the fixture is
    // destroyed.
    WordImageService::installSources({});
    DaoFileTest::TearDown();
  }

  // Puts a new strip in place of the previous one and records the id of each tapped picture.
  // Widgets and picture pointers taken from the earlier strip must not be used after this call.
  Gtk::Widget& showStrip(std::vector<WordImageVo> list) {
    clearChildren(card);
    Gtk::Widget& strip = makeWordImagesWidget(std::move(list), [this](const WordImageVo& i) { tapped.push_back(i.id); });
    card.pack_start(strip, Gtk::PACK_SHRINK);
    card.show_all();
    ui.settle();
    return strip;
  }
  // Walks the tree depth first in child order, so for the strip the index in the result is the
  // index of the tile. The name tells strip pictures from preview pictures, which share a class.
  // The pointers are borrowed from the widget tree.
  static std::vector<WordImagePicture*> pictures(Gtk::Widget& from, const std::string& name) {
    std::vector<WordImagePicture*> out;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (auto* p = dynamic_cast<WordImagePicture*>(&w); p && w.get_name() == name) out.push_back(p);
      if (auto* c = dynamic_cast<Gtk::Container*>(&w)) {
        for (Gtk::Widget* child : c->get_children()) walk(*child);
      }
    };
    walk(from);
    return out;
  }
  // Settled means no longer loading, which covers both loaded and failed. Callers therefore check
  // the state themselves afterwards.
  void waitSettled(const std::vector<WordImagePicture*>& list) {
    test::iterateUntil([&] {
      for (auto* p : list) {
        if (p->state() == WordImagePicture::State::loading) return false;
      }
      return true;
    }, 5s);
    ui.settle();
  }
  // Gives the box in window coordinates, the ones pixelAt takes, so boxes of widgets at different
  // depths can be compared.
  Gdk::Rectangle boxOf(Gtk::Widget& w) {
    int x = 0, y = 0;
    w.translate_coordinates(ui.window, 0, 0, x, y);
    return Gdk::Rectangle(x, y, w.get_allocated_width(), w.get_allocated_height());
  }
  void login(std::string id, bool admin = false, bool superAdmin = false, std::optional<std::string> nick = {}) {
    Global::loggedInUser = std::make_shared<User>(
        User{.id = std::move(id), .userName = "viewer", .nickName = std::move(nick), .isSuperAdmin = superAdmin,
             .isAdmin = admin});
  }
  // The card serves as the context, so a preview can be opened whether or not a strip is on show.
  void openPreview(const WordImageVo& image, std::function<void()> afterDelete = {}) {
    showImagePreviewWithContext(card, image, std::move(afterDelete));
    ui.settle();
  }

  test::DialogTestWindow ui;
  Gtk::Box card{Gtk::ORIENTATION_VERTICAL};
  std::vector<WordImageVo> images;
  Strings tapped;
};

TEST_F(WordImagesUi, StripShowsAtMostTwoTilesOfFourToThreeCentred) {
  struct Case {
    const char* name;
    size_t given;
    int tiles;
  } cases[] = {{"three pictures", 3, 2}, {"one picture", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The check that third.png was not requested must see this round's requests alone.
    server.clearRequests();
    // The second round shows a picture the first one already loaded; without this it could come
    // from the cache.
    WordImagePicture::clearCache();
    Gtk::Widget& strip = showStrip({images.begin(), images.begin() + c.given});
    const int W = strip.get_allocated_width();
    EXPECT_EQ(W, 1280 - 48);
    // With W = 1232 this is floor(610 - 0.1) = 609: the 12 pixel gap is taken off, the rest is
    // halved, and the small deduction pushes even an exact half down by one pixel.
    const int tw = static_cast<int>(std::floor((W - 12) / 2.0 - 0.1));
    // Four to three: 0.75 * 609 = 456.75, cut to 456. The strip adds 12 pixels above and 12 below,
    // 480 in all.
    const int th = static_cast<int>(std::floor(0.75 * tw));
    EXPECT_EQ(strip.get_allocated_height(), th + 24);
    // This is the first index past the expected tiles, so its absence shows that no further tile
    // was built.
    EXPECT_EQ(ui.find("e2e_study_word_image_" + std::to_string(c.tiles)), nullptr);
    const Gdk::Rectangle s = boxOf(strip);
    for (int i = 0; i < c.tiles; ++i) {
      Gtk::Widget* tile = ui.find("e2e_study_word_image_" + std::to_string(i));
      ASSERT_NE(tile, nullptr) << i;
      const auto b = boxOf(*tile);
      EXPECT_EQ(b.get_width(), tw);
      EXPECT_EQ(b.get_height(), th);
      EXPECT_EQ(b.get_y(), s.get_y() + 12);
    }
    // The row sits in the middle of the strip.
    const auto first = boxOf(*ui.find("e2e_study_word_image_0"));
    // Two tiles take 2 * 609 + 12 = 1230 pixels and leave 1 on each side. A single tile keeps its
    // width of 609 and leaves about 311, so it is not stretched to fill the row.
    const int rowWidth = c.tiles * tw + (c.tiles - 1) * 12;
    EXPECT_NEAR(first.get_x() - s.get_x(), (W - rowWidth) / 2, 1);

    auto list = pictures(strip, "e2e_study_word_image_picture");
    ASSERT_EQ(list.size(), static_cast<size_t>(c.tiles));
    waitSettled(list);
    for (auto* p : list) EXPECT_EQ(p->state(), WordImagePicture::State::loaded) << p->url();
    // The wide picture fills the tile's width and sits in the middle of its height.
    const auto r = list[0]->pictureRect();
    // A 400×100 picture scaled to a width of 609 is about 152 high, which leaves about 152 pixels
    // free above it and below it in a tile of 456.
    EXPECT_EQ(r.get_width(), tw);
    EXPECT_NEAR(r.get_height(), tw / 4.0, 1);
    EXPECT_NEAR(r.get_y(), (th - tw / 4.0) / 2, 1);
    const auto tile0 = boxOf(*list[0]);
    EXPECT_EQ(test::pixelAt(ui.window, tile0.get_x() + tw / 2, tile0.get_y() + th / 2), 0xE53935u);
    // Four pixels below the tile's top lies in the free band above the picture. Its red here would
    // mean the picture had been enlarged and cropped to fill the tile.
    EXPECT_NE(test::pixelAt(ui.window, tile0.get_x() + tw / 2, tile0.get_y() + 4), 0xE53935u) << "contain, not cover";
    if (c.tiles == 2) {
      // The tall one keeps its aspect: full height, three quarters of that wide.
      const auto r1 = list[1]->pictureRect();
      // Here the height is the limit: 300×400 scaled to a height of 456 is 342 wide, well inside
      // 609.
      EXPECT_EQ(r1.get_height(), th);
      EXPECT_NEAR(r1.get_width(), th * 0.75, 1);
      ui.snapshot("word-images-strip.png");
    }
    EXPECT_TRUE(server.requestsTo("/img/word/third.png").empty()) << "the third picture is not shown";
    EXPECT_TRUE(session.logged(LogLevel::debug, "加载单词图片 [做题区]: " + server.baseUrl() + "/img/word/wide%20apple.png"));
  }
}

TEST_F(WordImagesUi, AFileNameWithSpacesAndChineseIsRequestedPercentEncoded) {
  Gtk::Widget& strip = showStrip({images[1]});
  waitSettled(pictures(strip, "e2e_study_word_image_picture"));
  // The lookup takes the readable path, while target holds the request line as it was sent. Only
  // the target can show the encoding: three UTF-8 bytes for each Chinese character and %20 for the
  // space.
  const auto sent = server.requestsTo("/img/word/苹果 2.png");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].target, "/img/word/%E8%8B%B9%E6%9E%9C%202.png");
  EXPECT_EQ(pictures(strip, "e2e_study_word_image_picture")[0]->state(), WordImagePicture::State::loaded);
}

TEST_F(WordImagesUi, ATapAnywhereOnATileRunsTheActionWithItsPicture) {
  Gtk::Widget& strip = showStrip(images);
  waitSettled(pictures(strip, "e2e_study_word_image_picture"));
  Gtk::Widget* second = ui.find("e2e_study_word_image_1");
  ASSERT_NE(second, nullptr);
  // The tall picture is about 342 wide in a tile of 609, so some 133 pixels on each side are bare
  // tile. A tap at x = 3 shows that the tile reacts and not just the picture.
  ui.tapAt(*second, 3, second->get_allocated_height() - 3);  // a corner outside the tall picture
  ui.tapAt(*ui.find("e2e_study_word_image_0"), 10, 10);
  // The ids stand in the order of the taps, second tile first, so a handler bound to the wrong
  // picture would show.
  EXPECT_EQ(tapped, (Strings{"img2", "img1"}));
  EXPECT_TRUE(session.logged(LogLevel::debug, "苹果 2.png"));
}

TEST_F(WordImagesUi, LoadingShowsProgressAndAFailureTheBrokenIcon) {
  const std::string slow = test::solidPng(200, 150, 0x1E88E5FF);
  // The body arrives in pieces with pauses of 40 ms, which keeps the loading state open long
  // enough to be observed.
  server.on("GET", "/img/word/slow.png", FakeReply::bytes(slow, "image/png").inChunks(40, 40ms));
  // Chunked framing announces no length in advance, so the widget cannot know the total while it
  // loads.
  server.on("GET", "/img/word/unsized.png",
            FakeReply::bytes(slow, "image/png").framed(FakeReply::Framing::chunked).inChunks(40, 40ms));
  Gtk::Widget& strip = showStrip({picture("s", "slow.png", {}), picture("m", "missing.png", {})});
  auto list = pictures(strip, "e2e_study_word_image_picture");
  ASSERT_EQ(list.size(), 2u);
  // Waits for the first bytes and not for the end: the checks that follow need a download that has
  // begun and is still running.
  test::iterateUntil([&] { return list[0]->receivedBytes() > 0; }, 5s);
  EXPECT_EQ(list[0]->state(), WordImagePicture::State::loading);
  EXPECT_EQ(list[0]->totalBytes(), static_cast<std::int64_t>(slow.size()));
  EXPECT_LT(list[0]->receivedBytes(), list[0]->totalBytes());
  waitSettled(list);
  EXPECT_EQ(list[0]->state(), WordImagePicture::State::loaded);
  ASSERT_EQ(list[1]->state(), WordImagePicture::State::failed);
  EXPECT_TRUE(session.logged(LogLevel::error, "图片加载失败 [做题区]: " + server.baseUrl() + "/img/word/missing.png"));
  // The broken-picture icon is red, in the middle of the tile.
  const auto b = boxOf(*list[1]);
  bool red = false;
  // The icon is a drawing with gaps, so its exact centre need not be coloured. The search covers
  // 21 by 21 pixels around the middle and stops at the first clearly red one; the thresholds allow
  // for smoothed edges.
  for (int dx = -10; dx <= 10 && !red; ++dx) {
    for (int dy = -10; dy <= 10 && !red; ++dy) {
      const unsigned px = test::pixelAt(ui.window, b.get_x() + b.get_width() / 2 + dx, b.get_y() + b.get_height() / 2 + dy);
      red = ((px >> 16) & 0xFF) > 200 && ((px >> 8) & 0xFF) < 120 && (px & 0xFF) < 120;
    }
  }
  EXPECT_TRUE(red);

  // Without a size, the ring turns with no share to show.
  Gtk::Widget& again = showStrip({picture("u", "unsized.png", {})});
  auto unsized = pictures(again, "e2e_study_word_image_picture");
  test::iterateUntil([&] { return unsized[0]->receivedBytes() > 0; }, 5s);
  EXPECT_EQ(unsized[0]->state(), WordImagePicture::State::loading);
  // A total of 0 stands for an unknown size, so it must not be used as a divisor for the progress.
  EXPECT_EQ(unsized[0]->totalBytes(), 0);
  waitSettled(unsized);
  EXPECT_EQ(unsized[0]->state(), WordImagePicture::State::loaded);
}

TEST_F(WordImagesUi, PreviewShowsThePictureTheUploaderAndZooms) {
  // The picture belongs to u2 and this viewer is no administrator, hence no delete button below.
  // The uploader's nickname "  阿李 " is shown without its spaces.
  login("u1");
  showStrip(images);
  openPreview(images[0]);
  Gtk::Widget* preview = ui.find("e2e_study_word_image_preview");
  ASSERT_NE(preview, nullptr);
  const auto box = boxOf(*preview);
  EXPECT_EQ(box.get_width(), 1280 - 32);
  EXPECT_EQ(box.get_x(), 16);
  EXPECT_EQ(test::labelText(ui.window, "e2e_study_word_image_uploader"), "上传者: 阿李");
  EXPECT_EQ(ui.find("e2e_study_word_image_delete"), nullptr) << "a learner who did not upload it";
  auto shown = pictures(*preview, "e2e_study_word_image_preview_picture");
  ASSERT_EQ(shown.size(), 1u);
  waitSettled(shown);
  EXPECT_EQ(shown[0]->state(), WordImagePicture::State::loaded);
  EXPECT_EQ(shown[0]->get_allocated_height(), 360);
  // At 4:1 the height is a quarter of the width, unless the area's 360 pixels are the tighter
  // limit.
  EXPECT_EQ(shown[0]->pictureRect().get_height(), std::min(360, shown[0]->get_allocated_width() / 4));
  EXPECT_TRUE(session.logged(LogLevel::debug, "加载单词图片 [预览弹窗]: "));
  ui.snapshot("word-image-preview.png");

  auto* zoom = dynamic_cast<PictureZoomArea*>(ui.find("e2e_study_word_image_zoom"));
  ASSERT_NE(zoom, nullptr);
  auto scroll = [&](GdkScrollDirection direction, int times) {
    for (int i = 0; i < times; ++i) test::scrollOn(ui.window, *zoom, direction);
  };
  scroll(GDK_SCROLL_UP, 3);
  // Each step up multiplies the scale by 1.1, and 1.1 cubed is 1.331.
  EXPECT_NEAR(zoom->scale(), 1.331, 1e-3);
  // Thirty more steps would reach about 23, so the exact 3.0 shows the upper limit.
  scroll(GDK_SCROLL_UP, 30);
  EXPECT_DOUBLE_EQ(zoom->scale(), 3.0);
  ui.settle();
  ui.snapshot("word-image-preview-zoomed.png");
  // Drags to the left, far past the picture's right edge.
  const int w = zoom->get_allocated_width(), h = zoom->get_allocated_height();
  // Each drag moves w - 20 pixels, so three of them cover nearly 3w, more than the 2w the content
  // can travel. The result is then set by the limit and not by where the zoom left the picture.
  for (int i = 0; i < 3; ++i) test::dragOn(ui.window, *zoom, {{w - 10, h / 2}, {w / 2, h / 2}, {10, h / 2}});
  // At scale 3 the content is 3w wide. Its right edge meets the area's right edge at w - 3w = -2w,
  // the furthest it may go.
  EXPECT_DOUBLE_EQ(zoom->offsetX(), zoom->get_allocated_width() * (1 - 3.0)) << "the content keeps covering the area";
  scroll(GDK_SCROLL_DOWN, 40);
  EXPECT_DOUBLE_EQ(zoom->scale(), 0.5);
  // At half size the content no longer covers the area and is centred instead: (w - 0.5w) / 2 =
  // 0.25w. The offset left by the drags is dropped.
  EXPECT_DOUBLE_EQ(zoom->offsetX(), zoom->get_allocated_width() * 0.25);

  ASSERT_TRUE(ui.tap("e2e_study_word_image_close"));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_study_word_image_preview"), nullptr);
  // A tap outside closes it too.
  openPreview(images[2]);
  ASSERT_NE(ui.find("e2e_study_word_image_preview"), nullptr);
  // The preview starts 16 pixels from the window's left edge, so a point 4 pixels in belongs to
  // the barrier.
  ui.tapAt(*ui.find("e2e_study_word_image_preview_barrier"), 4, 4);
  ui.settle();
  EXPECT_EQ(ui.find("e2e_study_word_image_preview"), nullptr);
}

TEST_F(WordImagesUi, PreviewOfABrokenPictureShowsTheIconAndStaysUsable) {
  login("u1");
  // The author has the viewer's id but neither name, so the uploader line has to take its text
  // from the logged-in user.
  openPreview(picture("m", "missing.png", person("u1", std::nullopt, std::nullopt)));
  auto shown = pictures(*ui.find("e2e_study_word_image_preview"), "e2e_study_word_image_preview_picture");
  waitSettled(shown);
  EXPECT_EQ(shown[0]->state(), WordImagePicture::State::failed);
  EXPECT_TRUE(session.logged(LogLevel::error, "图片加载失败 [预览弹窗]: "));
  EXPECT_EQ(test::labelText(ui.window, "e2e_study_word_image_uploader"), "上传者: viewer") << "the viewer's own";
  EXPECT_NE(ui.find("e2e_study_word_image_delete"), nullptr) << "the author";
  ui.snapshot("word-image-preview-broken.png");
  ASSERT_TRUE(ui.tap("e2e_study_word_image_close"));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_study_word_image_preview"), nullptr);
}

TEST_F(WordImagesUi, DeleteButtonOnlyForTheAuthorAndAdministrators) {
  struct Case {
    const char* name;
    std::optional<std::string> viewer;
    bool admin, superAdmin, shown;
  } cases[] = {
      {"author", "u2", false, false, true},
      {"learner", "u9", false, false, false},
      {"admin", "u9", true, false, true},
      {"super admin", "u9", false, true, true},
      {"nobody", std::nullopt, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The "nobody" row logs no one in, so without the reset it would run as the super admin of the
    // row before it.
    Global::loggedInUser.reset();
    if (c.viewer) login(*c.viewer, c.admin, c.superAdmin);
    openPreview(images[0]);
    ASSERT_NE(ui.find("e2e_study_word_image_preview"), nullptr);
    EXPECT_EQ(ui.find("e2e_study_word_image_delete") != nullptr, c.shown);
    // The preview is closed in each round so that the next search by name finds the new one and
    // not a leftover.
    ASSERT_TRUE(ui.tap("e2e_study_word_image_close"));
    ui.settle();
  }
}

TEST_F(WordImagesUi, DeleteClosesThePreviewDropsThePictureAndRunsTheCallerAction) {
  login("u9", true);
  server.on("DELETE", "/deleteImage.do", FakeReply::result(true));
  int after = 0;
  openPreview(images[1], [&] { ++after; });
  // This author has the user name "系统用户" and no nickname; the line shows 嘟嘟 in place of that user
  // name.
  EXPECT_EQ(test::labelText(ui.window, "e2e_study_word_image_uploader"), "上传者: 嘟嘟");
  ASSERT_NE(ui.find("e2e_study_word_image_delete"), nullptr);
  ui.snapshot("word-image-preview-admin.png");
  ASSERT_TRUE(ui.tapButton("删除"));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_study_word_image_preview"), nullptr);
  // The preview closes without waiting for the caller's action, so the action needs a wait of its
  // own.
  test::iterateUntil([&] { return after > 0; }, 5s);
  EXPECT_EQ(after, 1);
  const auto sent = server.requestsTo("/deleteImage.do");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "DELETE");
  // The user id sent is that of the viewer who deletes, u9, and not that of the author, u3.
  EXPECT_EQ(sent[0].target, "/deleteImage.do?id=img2&userId=u9");
  EXPECT_EQ(session.toasts().texts(ToastType::info), Strings{"删除成功"});
  // The inner query sorts the ids before they are joined, which gives the text a fixed order to
  // compare.
  EXPECT_EQ(scalar("SELECT group_concat(id, ',') FROM (SELECT id FROM word_images ORDER BY id)"), "img1,img3");

  // A refusal keeps the row and says why.
  server.on("DELETE", "/deleteImage.do", FakeReply::failedResult("FAIL", "图片已被审核锁定"));
  openPreview(images[0], [&] { ++after; });
  ASSERT_TRUE(ui.tapButton("删除"));
  // The toast is the sign that the refusal has been handled; the counter and the table are
  // meaningful only after it.
  test::iterateUntil([&] { return !session.toasts().texts(ToastType::error).empty(); }, 5s);
  EXPECT_EQ(session.toasts().texts(ToastType::error), Strings{"图片已被审核锁定"});
  // Still 1 from the first delete: a refused one must not run the caller's action.
  EXPECT_EQ(after, 1);
  EXPECT_EQ(scalar("SELECT count(*) FROM word_images"), "2");
}

}  // namespace
}  // namespace vokra
