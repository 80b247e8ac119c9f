// The badge poster dialog in a window, driven by clicks: saving into the downloads folder or, when
// that cannot be written, the documents folder; a copy that lands on the clipboard; the share sheet
// this desktop lacks; one action at a time.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <glib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/util/app_dirs.h"
#include "app/page/badge/badge_poster_dialog.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/test_env.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A timeout is swallowed and the condition asked once more, so the caller gets false and its own
// assertion fails, rather than an exception leaving the test.
bool badgeDialogWait(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  try {
    test::iterateUntil(done, bound);
  } catch (const engine::LoopTimeout&) {
  }
  return done();
}

// With the error code overload, a folder that is missing or unreadable gives an empty list instead
// of throwing. Sorting is needed because directory iteration has no defined order.
std::vector<std::string> badgeFilesIn(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Sets environment variables for one test and puts them back afterwards.
class BadgeScopedEnv {
 public:
  // Only the first call for a name records the old value. XDG_DOWNLOAD_DIR is set in SetUp and
  // twice more in one test, yet the destructor still restores what was there before SetUp.
  void set(const std::string& name, const std::string& value) {
    if (!_old.count(name)) {
      const char* old = std::getenv(name.c_str());
      // An empty optional marks a variable that was not set at all, so that it is unset again
      // later rather than left as an empty string.
      _old[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    setenv(name.c_str(), value.c_str(), 1);
  }
  ~BadgeScopedEnv() {
    for (const auto& [name, value] : _old) value ? setenv(name.c_str(), value->c_str(), 1) : unsetenv(name.c_str());
  }

 private:
  std::map<std::string, std::optional<std::string>> _old;
};

class BadgePosterDialogTest : public testing::Test {
 protected:
  // Both folders are redirected to temporary directories before a dialog exists, so saved posters
  // stay out of the real user's folders.
  void SetUp() override {
    env.set("XDG_DOWNLOAD_DIR", downloads.path());
    env.set("XDG_DATA_HOME", dataHome.path());
    ToastUtil::install(toasts);
    logSubscription = Global::logger().listen([this](const LogEntry& e) { logs.push_back(e); });
    badge.badgeCode = "streak_3";
    badge.badge.code = "STREAK_3";
    badge.badge.name = "萌芽初醒";
    badge.badge.tier = "BRONZE";
    badge.badge.category = "HABIT";
    badge.badge.description = "连续打卡 3 天，种子破土而出。";
    ui.window.resize(900, 800);
    // Remembers what was already in the shared temporary folder, so that TearDown deletes just the
    // posters this test added.
    tempBefore = badgeFilesIn(g_get_tmp_dir());
  }
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    // The gate is still set only when a test stopped before releasing it. The blocked writer would
    // otherwise wait for ever.
    if (gate) gate->set_value();
    if (dialog) dialog->close();
    dialog.reset();
    ui.settle();
    // The writer is a static member, so a replacement left in place would carry over into the next
    // test.
    BadgePosterDialog::posterWriter = writeBadgePosterPng;
    for (const std::string& f : badgeFilesIn(g_get_tmp_dir()))
      if (f.find("/badge_poster_") != std::string::npos &&
          std::find(tempBefore.begin(), tempBefore.end(), f) == tempBefore.end())
        fs::remove(f);
    ToastUtil::install(nullptr);
  }
  void open() {
    dialog = BadgePosterDialog::show(ui.root, badge);
    ASSERT_NE(dialog, nullptr);
    ui.settle();
  }
  // Unlike a helper that settles, this returns straight after the click, so a test can look at the
  // dialog while its action is still running.
  void click(const std::string& name) {
    Gtk::Widget* w = ui.find(name);
    ASSERT_NE(w, nullptr) << name;
    test::clickOn(ui.window, *w);
  }
  // Needs an open dialog, as both the handle and the cast card are dereferenced without a check.
  bool idle() { return !dynamic_cast<BadgePosterDialog*>(dialog->card())->isGenerating(); }
  bool logged(LogLevel level, const std::string& text) const {
    for (const LogEntry& e : logs)
      if (e.level == level && e.message.find(text) != std::string::npos) return true;
    return false;
  }

  test::DialogTestWindow ui;
  test::TempDir downloads, dataHome;
  // Declared after the temporary directories, so it is destroyed before them and the variables
  // stop pointing at the folders before those go.
  BadgeScopedEnv env;
  std::shared_ptr<test::RecordingToasts> toasts = std::make_shared<test::RecordingToasts>();
  std::vector<LogEntry> logs;
  engine::Subscription logSubscription;
  UserBadgeVo badge;
  std::shared_ptr<GeneralDialog> dialog;
  std::shared_ptr<std::promise<void>> gate;
  std::vector<std::string> tempBefore;
};

TEST_F(BadgePosterDialogTest, SavingWritesThePosterIntoTheDownloadsFolder) {
  open();
  ui.snapshot("badge-poster-dialog.png");
  for (const char* t : {"存电脑", "复制海报", "系统分享"}) EXPECT_TRUE(ui.showsText(t)) << t;
  click("e2e_badge_poster_save");
  // Waits for the toast and for the end of the action, since one alone would not show that the
  // save is complete.
  ASSERT_TRUE(badgeDialogWait([&] { return !toasts->shown.empty() && idle(); }, 10s));
  const auto files = badgeFilesIn(downloads.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = fs::path(files[0]).filename().string();
  // Searching backwards from position 0 can match only at the start, so this checks the prefix and
  // leaves the rest of the name open.
  EXPECT_EQ(name.rfind("bubble_badge_萌芽初醒_", 0), 0u) << name;
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"✅ 已保存至: " + files[0]});
  auto image = Cairo::ImageSurface::create_from_png(files[0]);
  EXPECT_EQ(image->get_width(), 960);
  EXPECT_GT(image->get_height(), 960);
}

TEST_F(BadgePosterDialogTest, WhereTheDownloadsFolderFailsOrIsMissing) {
  open();
  // A folder that takes no files: the poster goes to the documents folder instead.
  env.set("XDG_DOWNLOAD_DIR", "/proc");
  // The variable changed after the dialog was opened, so this also shows that the folder is looked
  // up when saving.
  click("e2e_badge_poster_save");
  ASSERT_TRUE(badgeDialogWait([&] { return !toasts->shown.empty() && idle(); }, 10s));
  const auto inDocuments = badgeFilesIn(AppDirs::documents());
  ASSERT_EQ(inDocuments.size(), 1u);
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"✅ 已保存至: " + inDocuments[0]});

  // No downloads folder at all: nothing is written and nothing said.
  env.set("XDG_DOWNLOAD_DIR", downloads.file("missing"));
  const auto temporary = [] {
    int n = 0;
    // Each match adds 1 and each other file 0.
    for (const auto& f : badgeFilesIn(g_get_tmp_dir())) n += f.find("/badge_poster_") != std::string::npos;
    return n;
  };
  const int before = temporary();
  click("e2e_badge_poster_save");
  // This save shows no toast, so a new temporary poster is the only sign that it ran. Waiting for
  // idle alone could pass before it had begun.
  ASSERT_TRUE(badgeDialogWait([&] { return temporary() > before && idle(); }, 10s));
  // The one toast is still that of the first save, and the documents folder still holds just that
  // file.
  EXPECT_EQ(toasts->shown.size(), 1u);
  EXPECT_EQ(badgeFilesIn(AppDirs::documents()).size(), 1u);
  EXPECT_TRUE(badgeFilesIn(downloads.path()).empty());
}

TEST_F(BadgePosterDialogTest, TwoQuickTapsSaveOnce) {
  gate = std::make_shared<std::promise<void>>();
  std::shared_future<void> release = gate->get_future().share();
  // Atomic because the writer works on another thread: it blocks on the gate while this thread
  // goes on clicking.
  std::atomic<int> paints{0};
  BadgePosterDialog::posterWriter = [release, &paints](const std::string& path, const BadgePosterData& d, double s,
                                                      const std::string& qr) {
    ++paints;
    release.wait();
    return writeBadgePosterPng(path, d, s, qr);
  };
  open();
  click("e2e_badge_poster_save");
  // The first save must be under way before the next taps, or they would not test the lock.
  ASSERT_FALSE(idle());
  click("e2e_badge_poster_save");  // the buttons stay, but do nothing now
  click("e2e_badge_poster_copy");
  gate->set_value();
  // Dropped once released, because TearDown would otherwise set the same promise a second time,
  // which throws.
  gate.reset();
  ASSERT_TRUE(badgeDialogWait([&] { return !toasts->shown.empty() && idle(); }, 10s));
  EXPECT_EQ(paints.load(), 1);
  EXPECT_EQ(badgeFilesIn(downloads.path()).size(), 1u);
  EXPECT_EQ(toasts->shown.size(), 1u);
}

TEST_F(BadgePosterDialogTest, CopyLeavesThePosterOnTheClipboardAndShareOnlyLogs) {
  open();
  // Text goes on the clipboard first, so an image found there later can only come from the copy.
  Gtk::Clipboard::get()->set_text("before");
  click("e2e_badge_poster_copy");
  ASSERT_TRUE(badgeDialogWait([&] { return !toasts->shown.empty() && idle(); }, 10s));
  EXPECT_EQ(toasts->texts(ToastType::success), std::vector<std::string>{"✅ 海报已就绪"});
  // This call runs the main loop while it waits for the clipboard's answer.
  Glib::RefPtr<Gdk::Pixbuf> image = Gtk::Clipboard::get()->wait_for_image();
  ASSERT_TRUE(image);
  EXPECT_EQ(image->get_width(), 960);

  click("e2e_badge_poster_share");
  ASSERT_TRUE(badgeDialogWait([&] { return logged(LogLevel::warning, "系统分享异常: ") && idle(); }, 10s));
  // Sharing added no toast; the one counted here came from the copy.
  EXPECT_EQ(toasts->shown.size(), 1u);
}

TEST(BadgePosterNameTest, NicknameElseUserNameElseAStudyMate) {
  User named;
  named.userName = "learner1";
  named.nickName = "小嘟";
  User unnamed;
  unnamed.userName = "learner1";
  User blank;
  blank.userName = "learner1";
  blank.nickName = "";
  EXPECT_EQ(badgePosterLearnerName(&named), "小嘟");
  EXPECT_EQ(badgePosterLearnerName(&unnamed), "learner1");
  // A nickname that is set but empty still wins over the user name. Only an unset one falls back
  // to it, and a null user gives the fixed name.
  EXPECT_EQ(badgePosterLearnerName(&blank), "");
  EXPECT_EQ(badgePosterLearnerName(nullptr), "自律学伴");
}

}  // namespace
}  // namespace vokra
