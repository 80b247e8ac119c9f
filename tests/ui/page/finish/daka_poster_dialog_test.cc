// The check-in poster dialog in a window, driven by clicks: the album save with its files, the QR code
// read back by a scanner, the channels this desktop cannot serve and their look under the pointer, a
// capture held open, the carousel.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <glib.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <set>

#include "app/api/config.h"
#include "app/global.h"
#include "app/services/platform/photo_album.h"
#include "app/services/platform/wechat_util.h"
#include "app/services/toast_util.h"
#include "app/page/finish/daka_poster_dialog.h"
#include "engine/channel.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/test_env.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the loop until `done` holds or the bound passes; whether it holds.
bool dakaDialogWait(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  // A timeout becomes a false result instead of an exception, so a failed wait is reported where
  // it was asked for and TearDown can still take its picture.
  try {
    test::iterateUntil(done, bound);
  } catch (const engine::LoopTimeout&) {
  }
  return done();
}

// Collects the full paths of the poster PNGs in the system's temporary folder. With the error code
// passed in, a folder that cannot be opened yields an empty set and no exception.
std::set<std::string> posterFilesInTemp() {
  std::set<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(g_get_tmp_dir(), ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind("daka_poster_", 0) == 0 && e.path().extension() == ".png") out.insert(e.path().string());
  }
  return out;
}

// The paths are sorted because a directory is listed in no particular order. A folder that does
// not exist gives an empty list.
std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

struct PngFacts {
  int width = 0, height = 0;
  unsigned topLeft = 0;  // 0xRRGGBB of the pixel at (40, 2)
};

PngFacts pngFacts(const std::string& path) {
  auto image = Cairo::ImageSurface::create_from_png(path);
  PngFacts f{image->get_width(), image->get_height()};
  // Skips two whole rows by the stride, which may be wider than the visible pixels, and then 40
  // pixels of four bytes each.
  const unsigned char* p = image->get_data() + 2 * image->get_stride() + 40 * 4;
  // Cairo keeps a pixel as one 32-bit number in the machine's byte order. On a little-endian
  // machine the bytes in memory are blue, green, red, so they are put together in reverse.
  f.topLeft = (unsigned(p[2]) << 16) | (unsigned(p[1]) << 8) | p[0];
  return f;
}

// Colours equal within the rounding of a gradient.
bool sameColour(unsigned a, unsigned b) {
  // Compares channel by channel and allows a difference of 2. For example, 0x0F172A matches
  // 0x0F1828, but 0x0F1A2A fails because its green is off by 3. The channels become signed before
  // the subtraction so that a negative difference does not wrap round.
  for (int shift : {0, 8, 16})
    if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > 2) return false;
  return true;
}

// What the scanner reads from the image's codes, one per line.
std::string scanCodes(const std::string& path) {
  std::string out;
  // Needs the zbarimg tool on the path. Its error output is dropped, so a missing tool gives an
  // empty string and the comparison with the expected address fails.
  if (FILE* p = popen(("zbarimg --raw -q '" + path + "' 2>/dev/null").c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    pclose(p);
  }
  return out;
}

// The dialog is opened in SetUp with the real PNG writer, a temporary picture folder and recorded
// toasts. The tests click a channel, wait for its toast and then look at the files. The posters go
// to the shared temporary folder, so they are recognised by comparing it with the listing taken at
// the start.
class DakaPosterDialogTest : public testing::Test {
 protected:
  void SetUp() override {
    // The optional stays empty when the variable was not set, so TearDown can tell whether to
    // restore a value or to unset it.
    if (const char* old = std::getenv("XDG_PICTURES_DIR")) oldPictures = old;
    setenv("XDG_PICTURES_DIR", pictures.path().c_str(), 1);
    ToastUtil::install(toasts);
    WechatUtil::resetForTesting();
    logSubscription = Global::logger().listen([this](const LogEntry& e) { logs.push_back(e); });
    // This listing has to be taken before the dialog can paint anything, or the test's own posters
    // would count as old ones.
    before = posterFilesInTemp();
    ui.window.resize(900, 760);
    dialog = DakaPosterDialog::show(ui.root, data);
    ASSERT_NE(dialog, nullptr);
    ui.settle();
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // A writer may still be waiting at the gate when an assertion ends a test early. Opening the
    // gate first lets it finish before the dialog and the fixture go away.
    releaseGate();
    if (dialog) dialog->close();
    dialog.reset();
    ui.settle();
    // The writer is static and the held version captures this fixture, so the real one is put back
    // for the next test.
    DakaPosterDialog::posterWriter = writeDakaPosterPng;
    // Removes only what appeared during the test and leaves earlier posters in the shared folder
    // alone.
    for (const std::string& f : newPosterFiles()) fs::remove(f);
    if (oldPictures) {
      setenv("XDG_PICTURES_DIR", oldPictures->c_str(), 1);
    } else {
      unsetenv("XDG_PICTURES_DIR");
    }
    ToastUtil::install(nullptr);
  }

  std::vector<std::string> newPosterFiles() {
    std::vector<std::string> out;
    for (const std::string& f : posterFilesInTemp())
      if (!before.count(f)) out.push_back(f);
    return out;
  }
  void click(const std::string& name) {
    Gtk::Widget* w = ui.find(name);
    // A failed ASSERT leaves only this helper, so the calling test runs on after the failure is
    // recorded.
    ASSERT_NE(w, nullptr) << name;
    test::clickOn(ui.window, *w);

  }
  // Whether the named widget is shown and laid out, so a click can find it.
  bool placed(const std::string& name) {
    Gtk::Widget* w = ui.find(name);
    // GTK gives a widget that has not been laid out a size of 1 by 1 at position -1. A larger
    // width and a position from 0 up therefore mean that it has its real place.
    return w != nullptr && w->get_allocated_width() > 1 && w->get_allocation().get_x() >= 0;
  }
  // Taps a channel once the buttons are back and waits for its toast.
  void share(const std::string& name) {
    ASSERT_TRUE(dakaDialogWait([&] { return placed(name); }, 5s)) << name;
    // The number of toasts is taken before the click, so a toast left from an earlier share cannot
    // end the wait.
    const std::size_t shown = toasts->shown.size();
    click(name);
    ASSERT_TRUE(dakaDialogWait([&] { return toasts->shown.size() > shown; }, 10s)) << name;
  }
  bool logged(LogLevel level, const std::string& text) const {
    for (const LogEntry& e : logs)
      if (e.level == level && e.message.find(text) != std::string::npos) return true;
    return false;
  }
  // A writer that waits for the test before it paints.
  void holdCaptures() {
    gate = std::make_shared<std::promise<void>>();
    // The lambda is stored as a copyable function, and a plain future cannot be copied, so a
    // shared one is used.
    std::shared_future<void> open = gate->get_future().share();
    DakaPosterDialog::posterWriter = [open, this](const std::string& path, const PosterData& d, PosterThemeType t,
                                                  double scale, const std::tm& today, const std::string& qr) {
      // `captures` counts the paintings begun and `painted` those finished. Between the two the
      // writer blocks at the gate while the test keeps running the main loop, which is possible
      // because the writer works on another thread.
      ++captures;
      open.wait();
      const bool ok = writeDakaPosterPng(path, d, t, scale, today, qr);
      ++painted;
      return ok;
    };
  }
  void releaseGate() {
    // A promise can be fulfilled only once, so the gate is dropped right after. A second call,
    // such as the one in TearDown, then does nothing.
    if (gate) gate->set_value();
    gate.reset();
  }

  test::DialogTestWindow ui;
  test::TempDir pictures;
  std::optional<std::string> oldPictures;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::vector<LogEntry> logs;
  // Declared after `logs`, so it is destroyed first and no entry can arrive for a list that is
  // already gone.
  engine::Subscription logSubscription;
  std::set<std::string> before;
  const PosterData data{.name = "学习者", .streakDays = 12, .wordsPerDay = 30, .dakaRatioPercent = 98,
                        .masteredWords = 1234567, .dateText = "2025.12.07"};
  std::shared_ptr<GeneralDialog> dialog;
  std::shared_ptr<std::promise<void>> gate;
  // Atomic because the writer's thread changes them while the test reads them.
  std::atomic<int> captures{0}, painted{0};
};

TEST_F(DakaPosterDialogTest, SavingWritesThePosterAndACopyInTheAlbumEachTime) {
  ui.snapshot("daka-poster-dialog.png");
  EXPECT_TRUE(ui.showsText("分享打卡成就"));
  EXPECT_TRUE(ui.showsText("电影画报 · 晨曦"));
  for (const char* t : {"微信好友", "朋友圈", "保存相册", "更多"}) EXPECT_TRUE(ui.showsText(t)) << t;

  share("e2e_daka_share_save");
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"已保存到手机相册"});
  const std::vector<std::string> first = newPosterFiles();
  ASSERT_EQ(first.size(), 1u);
  EXPECT_TRUE(logged(LogLevel::info, "[DakaPosterDialog] 海报已成功保存至系统相册: " + first[0]));
  const PngFacts facts = pngFacts(first[0]);
  EXPECT_EQ(facts.width, 810);
  EXPECT_EQ(facts.height, 1440);
  EXPECT_TRUE(sameColour(facts.topLeft, 0x0F172A)) << std::hex << facts.topLeft;  // the movie theme's top
  // The code in the picture must lead to the app's download address. The scanner ends each code
  // with a line break, hence the "\n".
  EXPECT_EQ(scanCodes(first[0]), Config::appDownloadUrl() + "\n");
  const std::string album = pictures.path() + "/嘟嘟单词";
  ASSERT_EQ(filesIn(album).size(), 1u);
  // The album entry must be the same file byte for byte, so the poster is copied and not painted a
  // second time.
  EXPECT_EQ(test::readFile(filesIn(album)[0]), test::readFile(first[0]));

  // A second save: a second file under another millisecond name, and a second album entry.
  share("e2e_daka_share_save");
  EXPECT_EQ(toasts->texts(ToastType::success), (std::vector<std::string>{"已保存到手机相册", "已保存到手机相册"}));
  EXPECT_EQ(newPosterFiles().size(), 2u);
  EXPECT_EQ(filesIn(album).size(), 2u);
  EXPECT_FALSE(dynamic_cast<DakaPosterDialog*>(dialog->card())->isGenerating());
}

TEST_F(DakaPosterDialogTest, AnAlbumThatCannotBeWrittenShowsTheFailure) {
  // A plain file takes the name the album folder needs, so the folder cannot be created and the
  // copy fails after the poster has been painted.
  test::writeFile(pictures.path() + "/嘟嘟单词", "a file where the folder should be");
  share("e2e_daka_share_save");
  EXPECT_EQ(toasts->texts(ToastType::error), std::vector<std::string>{"保存相册失败: An unexpected error has occurred."});
  EXPECT_TRUE(toasts->texts(ToastType::success).empty());
  EXPECT_EQ(newPosterFiles().size(), 1u);  // the poster itself was painted
  EXPECT_TRUE(logged(LogLevel::error, "[DakaPosterDialog]"));
  // The dialog stays usable.
  EXPECT_TRUE(dakaDialogWait([&] { return placed("e2e_daka_share_save"); }, 5s));
}

TEST_F(DakaPosterDialogTest, TheChannelsThisDesktopLacksSayWhy) {
  // Each share() waits for the channels to come back after the one before, so the three errors
  // arrive in the order of the clicks.
  share("e2e_daka_share_wechat");
  share("e2e_daka_share_moments");
  share("e2e_daka_share_more");
  EXPECT_EQ(toasts->texts(ToastType::error),
            (std::vector<std::string>{"请先安装微信客户端", "请先安装微信客户端", "唤起分享失败"}));
  EXPECT_TRUE(toasts->texts(ToastType::success).empty());
  EXPECT_EQ(newPosterFiles().size(), 3u);  // each channel painted its poster first
}

TEST_F(DakaPosterDialogTest, AChannelUnderThePointerKeepsItsLightTextOnTheDarkCard) {
  share("e2e_daka_share_save");
  // The channels are hidden while the poster is painted, so the test waits until they are back
  // under the pointer, which has not moved since the click.
  ASSERT_TRUE(dakaDialogWait([&] { return placed("e2e_daka_share_save"); }, 5s));
  ui.settle();
  Gtk::Widget& save = *ui.find("e2e_daka_share_save");
  // Without the hover state the colour check below would prove nothing, so the test stops here if
  // the state is missing.
  ASSERT_TRUE(save.get_state_flags() & Gtk::STATE_FLAG_PRELIGHT) << "the pointer rests on the channel it used";
  int x = 0, y = 0;
  // Four pixels in from the lower left corner the sample should meet the button's fill and not its
  // icon or text.
  ASSERT_TRUE(save.translate_coordinates(ui.window, 4, save.get_allocated_height() - 4, x, y));
  const unsigned fill = test::pixelAt(ui.window, x, y);
  // Every channel has to stay below 0x60, which is 96 of 255, so a light hover fill would fail.
  for (int shift : {16, 8, 0}) EXPECT_LT(test::colourChannel(fill, shift), 0x60u) << std::hex << fill;
}

TEST_F(DakaPosterDialogTest, WhileAPosterIsPaintedTheChannelsAreHiddenAndIdle) {
  // The gate must be in place before the click. The real writer could finish before the test had
  // looked at the waiting line.
  holdCaptures();
  click("e2e_daka_share_save");
  ASSERT_TRUE(dakaDialogWait([&] { return placed("e2e_daka_poster_generating"); }, 5s));
  EXPECT_TRUE(ui.showsText("海报生成中..."));
  for (const char* name : {"e2e_daka_share_wechat", "e2e_daka_share_moments", "e2e_daka_share_save", "e2e_daka_share_more"})
    EXPECT_EQ(ui.find(name), nullptr) << name;
  {
    // A click where the buttons were: the line has no window of its own, the dialog's layer takes it.
    Gtk::Widget* line = ui.find("e2e_daka_poster_generating");
    Gtk::Widget* layer = ui.find("e2e_daka_poster_barrier");
    ASSERT_TRUE(line && layer);
    int x = 0, y = 0;
    // The middle of the line is turned into the layer's coordinates, so the click lands on the
    // same spot of the window but is delivered to the layer.
    ASSERT_TRUE(line->translate_coordinates(*layer, line->get_allocated_width() / 2, line->get_allocated_height() / 2, x, y));
    test::clickOn(ui.window, *layer, x, y);
  }
  // Gives a wrongly accepted click time to start a second capture, which would raise the counter
  // above 1.
  test::settleWithin(50ms);
  EXPECT_EQ(captures.load(), 1);
  EXPECT_TRUE(toasts->shown.empty());
  releaseGate();
  ASSERT_TRUE(dakaDialogWait([&] { return !toasts->shown.empty(); }, 10s));
  EXPECT_EQ(toasts->texts(), std::vector<std::string>{"已保存到手机相册"});
  EXPECT_EQ(captures.load(), 1);
  EXPECT_EQ(newPosterFiles().size(), 1u);

  // Closed while its poster is painted: the capture ends without a word.
  ASSERT_TRUE(dakaDialogWait([&] { return placed("e2e_daka_share_save"); }, 5s));
  // The first gate has been used up, so a new one is made. The counters are not reset, so this
  // second painting brings `painted` to 2.
  holdCaptures();
  click("e2e_daka_share_save");
  ASSERT_TRUE(dakaDialogWait([&] { return placed("e2e_daka_poster_generating"); }, 5s));
  click("e2e_daka_poster_close");
  ASSERT_TRUE(dakaDialogWait([&] { return ui.find("e2e_daka_poster_dialog") == nullptr; }, 5s));
  releaseGate();
  // The widgets are gone, so the writer's counter is the only sign that the painting has ended.
  ASSERT_TRUE(dakaDialogWait([&] { return painted.load() == 2; }, 10s));
  test::settleWithin(100ms);  // the capture's end resumes on the main loop
  EXPECT_EQ(toasts->texts(), std::vector<std::string>{"已保存到手机相册"});
  // The one album entry is from the first save. The poster finished after closing was neither
  // announced nor copied to the album.
  EXPECT_EQ(filesIn(pictures.path() + "/嘟嘟单词").size(), 1u);
}

TEST_F(DakaPosterDialogTest, WechatAnswersAreToldAndASuccessCloses) {
  // The test speaks on the channel the dialog listens to, in place of WeChat itself.
  engine::EventChannel answers(WechatUtil::kResponses);
  answers.send({{"type", "share"}, {"errCode", -2}});  // cancelled in WeChat
  answers.send({{"type", "share"}, {"errCode", -1}, {"errStr", "网络异常"}});
  answers.send({{"type", "share"}, {"errCode", -3}});
  answers.send({{"type", "auth"}, {"errCode", 0}});  // not a share
  ui.settle();
  // Four answers give two toasts. The cancelled share (-2) is silent, -1 shows the text it
  // carries, -3 has no text and falls back to "未知错误", and the login answer is ignored because its
  // type is not a share.
  EXPECT_EQ(toasts->texts(ToastType::error), (std::vector<std::string>{"分享未完成: 网络异常", "分享未完成: 未知错误"}));
  EXPECT_NE(ui.find("e2e_daka_poster_dialog"), nullptr);
  answers.send({{"type", "share"}, {"errCode", 0}});
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"🎉 打卡海报分享成功！"});
  EXPECT_TRUE(dakaDialogWait([&] { return ui.find("e2e_daka_poster_dialog") == nullptr; }, 5s));
  // Closed, it hears nothing more.
  answers.send({{"type", "share"}, {"errCode", 0}});
  EXPECT_EQ(toasts->texts(ToastType::success).size(), 1u);
}

TEST_F(DakaPosterDialogTest, ADotTurnsTheCarouselAndTheSaveTakesThePosterInView) {
  auto* card = dynamic_cast<DakaPosterDialog*>(dialog->card());
  ASSERT_NE(card, nullptr);
  // The dots count from 0, so this is the third poster.
  click("e2e_daka_poster_dot_2");
  ASSERT_TRUE(dakaDialogWait(
      [&] {
        auto* carousel = dynamic_cast<DakaPosterCarousel*>(ui.find("e2e_daka_poster_carousel"));
        // The wait lasts until the page has fully arrived and has its full size, because the save
        // takes whichever poster is in view.
        return carousel && carousel->position() == 2.0 && carousel->pageScale(2) == 1.0;
      },
      5s));
  EXPECT_EQ(card->currentPage(), 2);
  EXPECT_TRUE(ui.showsText("极简日历 · 手账"));
  ui.snapshot("daka-poster-dialog-calendar.png");
  share("e2e_daka_share_save");
  const std::vector<std::string> files = newPosterFiles();
  ASSERT_EQ(files.size(), 1u);
  // The colour differs from the 0x0F172A of the first theme, so the saved file shows that the
  // turned page was painted and not the one the dialog opened with.
  EXPECT_TRUE(sameColour(pngFacts(files[0]).topLeft, 0x1E293B));  // the calendar theme's start colour
}

TEST(DakaPosterCarouselTest, HeightFollowsTheRoomClamped) {
  const struct {
    // The cases fit the room minus 210, held between 160 and 460. So 500 gives 290, 370 and 670
    // land exactly on the two limits, and 200 and 1400 lie beyond them.
    int available, height;
  } cases[] = {{200, 160}, {370, 160}, {500, 290}, {670, 460}, {1400, 460}};
  for (const auto& c : cases) EXPECT_EQ(posterCarouselHeight(c.available), c.height) << c.available;
}

// The four themes as PNGs at ×3 under build/tests, to be looked at; each starts at its theme's colour.
TEST(DakaPosterPngTest, EveryThemePaintsAFullSizePoster) {
  const PosterData data{.name = "一个很长很长的学习者名字不会被截短", .streakDays = 365, .wordsPerDay = 30,
                        .dakaRatioPercent = 98, .masteredWords = 1234567, .dateText = "2025.12.07"};
  std::tm sunday{};
  // The fields of std::tm count years from 1900, months from 0 and weekdays from Sunday, so this
  // is Sunday, 7 December 2025.
  sunday.tm_year = 125, sunday.tm_mon = 11, sunday.tm_mday = 7, sunday.tm_wday = 0;
  for (PosterThemeType theme : kPosterThemes) {
    const std::string path =
        std::string(VOKRA_BUNDLE_DIR) + "/../tests/daka-poster-" + std::to_string(static_cast<int>(theme)) + ".png";
    // The address is passed in here, so the scan further down checks that the code carries exactly
    // this text in every theme.
    ASSERT_TRUE(writeDakaPosterPng(path, data, theme, 3.0, sunday, "http://127.0.0.1:8080/app"));
    const PngFacts f = pngFacts(path);
    // At a scale of 3 this comes from a poster of 270 by 480.
    EXPECT_EQ(f.width, 810);
    EXPECT_EQ(f.height, 1440);
    // The mask drops the alpha byte, since the pixel read from the file holds only red, green and
    // blue.
    EXPECT_TRUE(sameColour(f.topLeft, posterThemeConfig(theme).startColor.argb & 0xFFFFFFu))
        << posterThemeConfig(theme).name;
    EXPECT_EQ(scanCodes(path), "http://127.0.0.1:8080/app\n");
  }
  // A path that cannot be written must give false and not an exception.
  EXPECT_FALSE(writeDakaPosterPng("/nonexistent-dir/p.png", data, PosterThemeType::movieCard, 3.0, sunday, "x"));
}

}  // namespace
}  // namespace vokra

namespace vokra {
namespace {

TEST(DakaPosterFilesTest, PostersOlderThanADayAreRemoved) {
  const std::string tmp = g_get_tmp_dir();
  // Writes a small file and moves its modification time back by `age`, so the test needs no
  // waiting.
  const auto make = [&](const std::string& name, std::chrono::hours age) {
    const std::string path = tmp + "/" + name;
    test::writeFile(path, "x");
    fs::last_write_time(path, fs::file_time_type::clock::now() - age);
    return path;
  };
  // The ages of 25 and 23 hours lie on either side of the one-day limit. The other two files are
  // old enough but must survive, one for its .txt ending and one for its different prefix.
  const std::string old = make("daka_poster_1.png", std::chrono::hours(25));
  const std::string fresh = make("daka_poster_2.png", std::chrono::hours(23));
  const std::string other = make("daka_poster_3.txt", std::chrono::hours(48));
  const std::string badge = make("badge_poster_4.png", std::chrono::hours(48));
  removeOldPosterFiles("daka_poster_");
  EXPECT_FALSE(fs::exists(old));
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(badge));
  // Removes the three files that were meant to survive, since the temporary folder is shared with
  // everything else on the machine.
  for (const auto& p : {fresh, other, badge}) fs::remove(p);
}

}  // namespace
}  // namespace vokra
