// The download dialog over fake single-book downloads: books one after another with their marks and
// texts, the counter, "完成" only once every book has ended and pressed with the pointer or by Escape,
// the barrier that a tap does not close, a second dialog refused, and an empty list.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/util/app_clock.h"
#include "app/util/completion.h"
#include "engine/error_hooks.h"
#include "app/page/today_plan/dict_download_dialog.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Replaces the real downloads with ones the test ends by hand. Each download the dialog starts is
// recorded with its progress callback and a Completion on which its coroutine waits, so the dialog
// stands still until the test reports progress, completes the book or fails it. Because show()
// returns only after the dialog has closed, the tests launch it as a detached task, wait for the
// next entry in calls and read the labels in between. The fixture also collects errors that escape
// such tasks and fails the test for any it finds.
struct HeldDownloads {
  struct Call {
    std::string id;
    std::function<void(double)> progress;
    Completion<bool> result;
  };
  // In the order the downloads started, across all dialogs of a test, so an index here need not
  // match the row in the dialog. The pointers are shared between this list and the waiting
  // coroutine.
  std::vector<std::shared_ptr<Call>> calls;

  // The download lambda captures this object, so it has to outlive every dialog started with it.
  DictDownloadRun::Collaborators collaborators() {
    return {
        .downloadADict = [this](DictVo d, std::function<void(double)> p) -> Task<bool> {
          auto call = std::make_shared<Call>(Call{d.id, std::move(p), {}});
          calls.push_back(call);
          co_return co_await call->result.wait();
        },
        .localName = [](std::string id) -> Task<std::optional<std::string>> {
          // Only cet4 has a local name; for the other ids the dialog has to fall back on the name
          // in the DictVo.
          if (id == "cet4") co_return std::string("四级核心词汇.dict");
          co_return std::nullopt;
        },
    };
  }
};

DictVo named(const std::string& id, const std::string& name) {
  DictVo d;
  d.id = id;
  d.name = name;
  return d;
}

class DictDownloadDialogScreen : public testing::Test {
 protected:
  void SetUp() override {
    // Failures are remembered beyond the dialog that had them. Without this, ielts failing in one
    // test could be left out of the list in the next.
    DictDownloadRun::forgetFailuresForTesting();
    // An exception_ptr can be examined only by rethrowing it, hence the try block. The messages
    // are stored and judged in TearDown.
    engine::setUncaughtErrorHandler([this](std::exception_ptr e, const std::string&) {
      try {
        std::rethrow_exception(e);
      } catch (const std::exception& x) {
        uncaught.push_back(x.what());
      } catch (...) {
        uncaught.push_back("a non-standard error");
      }
    });
  }
  void TearDown() override {
    // The handler captures the fixture, so it is removed before the fixture goes. An empty list is
    // also the proof that a failed download such as "network down" was dealt with by the dialog
    // and did not escape.
    engine::setUncaughtErrorHandler({});
    EXPECT_EQ(uncaught, std::vector<std::string>{});
    if (HasFailure()) w.snapshot("dict_download_dialog-failed.png");
  }
  std::vector<std::string> uncaught;
  std::string text(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(w.find(name));
    return l ? std::string(l->get_text()) : "<none>";
  }

  test::DialogTestWindow w;
  HeldDownloads fake;
};

TEST_F(DictDownloadDialogScreen, ThreeBooksWhoseSecondFailsEndWithDoneClosedByAPointerPress) {
  bool completed = false, returned = false;
  // The lambda captures nothing and takes pointers as parameters: parameters are copied into the
  // coroutine's frame, while captures would die with the temporary lambda at the end of this
  // statement. The flags live on the test's stack, so the test waits for `returned` before it
  // ends.
  engine::detach([](HeldDownloads* f, bool* completed, bool* returned) -> Task<void> {
    co_await DictDownloadDialog::show({named("cet4", "CET4"), named("ielts", "雅思"), named("toefl", "托福.dict")},
                                      [completed] { *completed = true; }, f->collaborators());
    *returned = true;
  }(&fake, &completed, &returned));
  ASSERT_TRUE(test::waitFor([&] { return fake.calls.size() == 1; }, 10s));
  w.settle();
  EXPECT_TRUE(DictDownloadDialog::isDialogShowing());
  EXPECT_EQ(text("e2e_dict_download_title"), "导入词书 (0/3)");
  // The local name wins over the given "CET4". For toefl there is none, so the given name is used,
  // and it loses its .dict ending as well.
  EXPECT_EQ(text("e2e_dict_download_name_0"), "四级核心词汇") << "the local name, without .dict";
  EXPECT_EQ(text("e2e_dict_download_name_2"), "托福");
  EXPECT_EQ(w.find("e2e_dict_download_close"), nullptr);

  // A second dialog is refused at once.
  bool secondReturned = false;
  engine::detach([](bool* r) -> Task<void> {
    co_await DictDownloadDialog::show({named("x", "x")}, [] {});
    *r = true;
  }(&secondReturned));
  // The second call returns while the first dialog is still open, so it was turned away and not
  // queued behind it.
  ASSERT_TRUE(test::waitFor([&] { return secondReturned; }, 10s));

  // The fraction selects the phase as well as the number: 0.125 is still downloading and rounds up
  // from 12.5 to 13, 0.2 is already parsing and has one decimal, 0.62 is importing. Further down,
  // 0.1949 gives 19 and stays in the first phase, and 0.2501 is importing.
  fake.calls[0]->progress(0.125);
  w.settle();
  EXPECT_EQ(text("e2e_dict_download_text_0"), "下载中... 13%");
  fake.calls[0]->progress(0.2);
  w.settle();
  EXPECT_EQ(text("e2e_dict_download_text_0"), "解析中... 20.0%");
  fake.calls[0]->progress(0.62);
  w.settle();
  EXPECT_EQ(text("e2e_dict_download_text_0"), "导入中... 62%");
  EXPECT_NE(w.find("e2e_dict_download_overall"), nullptr);
  w.snapshot("dict_download_dialog-mid-run.png");

  // A tap on the barrier does not close it.
  auto* barrier = w.find("dict_download_barrier");
  ASSERT_NE(barrier, nullptr);
  // The point is 5 px in from the barrier's corner, away from the card, so the click really lands
  // on the barrier.
  test::clickOn(w.window, *barrier, 5, 5);
  w.settle();
  EXPECT_TRUE(DictDownloadDialog::isDialogShowing());

  // Ending the first book resumes its coroutine, and only then may the second download appear in
  // calls.
  fake.calls[0]->result.complete(true);
  ASSERT_TRUE(test::waitFor([&] { return fake.calls.size() == 2; }, 10s));
  fake.calls[1]->progress(0.1949);
  w.settle();
  EXPECT_EQ(text("e2e_dict_download_text_1"), "下载中... 19%");
  // A failed book counts as ended: the third still starts and the title moves on to 2/3.
  fake.calls[1]->result.fail(std::make_exception_ptr(std::runtime_error("network down")));
  ASSERT_TRUE(test::waitFor([&] { return fake.calls.size() == 3; }, 10s));
  fake.calls[2]->progress(0.2501);
  w.settle();
  EXPECT_EQ(text("e2e_dict_download_text_2"), "导入中... 25%");
  EXPECT_EQ(text("e2e_dict_download_title"), "导入词书 (2/3)");
  EXPECT_EQ(w.find("e2e_dict_download_close"), nullptr) << "not before every book has ended";
  fake.calls[2]->result.complete(true);
  w.settle();
  EXPECT_EQ(text("e2e_dict_download_title"), "导入词书 (3/3)");
  EXPECT_EQ(text("e2e_dict_download_mark_0"), "✔");
  EXPECT_EQ(text("e2e_dict_download_mark_1"), "✖");
  EXPECT_EQ(text("e2e_dict_download_mark_2"), "✔");
  EXPECT_EQ(text("e2e_dict_download_text_0"), "导入完成");
  EXPECT_EQ(text("e2e_dict_download_text_1"), "下载失败");
  EXPECT_EQ(w.find("e2e_dict_download_overall"), nullptr) << "the overall bar goes with the run";
  w.snapshot("dict_download_dialog-ended.png");

  auto* done = w.find("e2e_dict_download_close");
  ASSERT_NE(done, nullptr);
  // The end of the last book alone does not fire the callback; closing the dialog does.
  EXPECT_FALSE(completed);
  test::clickOn(w.window, *done);
  ASSERT_TRUE(test::waitFor([&] { return returned; }, 10s));
  EXPECT_TRUE(completed);
  EXPECT_FALSE(DictDownloadDialog::isDialogShowing());
  w.settle();
  EXPECT_EQ(w.find("e2e_dict_download_dialog"), nullptr);
}

TEST_F(DictDownloadDialogScreen, EscapeLeavesARunningDialogAndClosesAnEndedOneAsDoneDoes) {
  bool completed = false, returned = false;
  engine::detach([](HeldDownloads* f, bool* completed, bool* returned) -> Task<void> {
    co_await DictDownloadDialog::show({named("0", "通用词典"), named("ielts", "雅思")}, [completed] { *completed = true; },
                                      f->collaborators());
    *returned = true;
  }(&fake, &completed, &returned));
  ASSERT_TRUE(test::waitFor([&] { return fake.calls.size() == 1; }, 10s));
  w.settle();
  // The first download is still held here, so Escape must be ignored.
  test::pressKey(w.window, GDK_KEY_Escape);
  w.settle();
  EXPECT_TRUE(DictDownloadDialog::isDialogShowing()) << "no cancel while books run";
  fake.calls[0]->result.fail(std::make_exception_ptr(std::runtime_error("offline")));
  ASSERT_TRUE(test::waitFor([&] { return fake.calls.size() == 2; }, 10s));
  // With both books failed the button appears all the same, and the title counts them as 2/2.
  fake.calls[1]->result.fail(std::make_exception_ptr(std::runtime_error("offline")));
  ASSERT_TRUE(test::waitFor([&] { return w.find("e2e_dict_download_close") != nullptr; }, 10s));
  w.settle();
  EXPECT_EQ(text("e2e_dict_download_title"), "导入词书 (2/2)");
  test::pressKey(w.window, GDK_KEY_Escape);
  ASSERT_TRUE(test::waitFor([&] { return returned; }, 10s));
  EXPECT_TRUE(returned);
  EXPECT_TRUE(completed) << "Escape ends it as 完成 does";
  EXPECT_FALSE(DictDownloadDialog::isDialogShowing());
  w.settle();
  EXPECT_EQ(w.find("e2e_dict_download_dialog"), nullptr);
}

// Two screens look for missing books on their own; once the learner has closed a book's failure,
// the other's offer of it moments later opens nothing, and an offer with more books leaves it out.
TEST_F(DictDownloadDialogScreen, ABookThatJustFailedIsNotOfferedAgainRightAfterItsDialogClosed) {
  const auto offset = AppClock::offset();
  // Starts a dialog and sets the flag once show() returns, whether it was closed or never opened.
  // The list is moved into the coroutine's parameter, so it does not depend on the caller's copy.
  const auto showUntilGone = [&](std::vector<DictVo> dicts, bool* returned) {
    engine::detach([](HeldDownloads* f, std::vector<DictVo> d, bool* r) -> Task<void> {
      co_await DictDownloadDialog::show(std::move(d), [] {}, f->collaborators());
      *r = true;
    }(&fake, std::move(dicts), returned));
  };
  bool first = false;
  showUntilGone({named("0", "通用词典")}, &first);
  ASSERT_TRUE(test::waitFor([&] { return fake.calls.size() == 1; }, 10s));
  fake.calls[0]->result.fail(std::make_exception_ptr(std::runtime_error("offline")));
  ASSERT_TRUE(test::waitFor([&] { return w.find("e2e_dict_download_close") != nullptr; }, 10s));
  w.settle();
  test::clickOn(w.window, *w.find("e2e_dict_download_close"));
  ASSERT_TRUE(test::waitFor([&] { return first; }, 10s));
  w.settle();

  // The only book offered has just failed, so nothing is left to show: the call returns by itself
  // and calls keeps its single entry.
  bool again = false;
  showUntilGone({named("0", "通用词典")}, &again);
  ASSERT_TRUE(test::waitFor([&] { return again; }, 10s));
  w.settle();
  EXPECT_TRUE(again) << "returned at once";
  EXPECT_EQ(w.find("e2e_dict_download_dialog"), nullptr) << "no second dialog over the page";
  EXPECT_EQ(fake.calls.size(), 1u);

  bool more = false;
  showUntilGone({named("0", "通用词典"), named("ielts", "雅思")}, &more);
  ASSERT_TRUE(test::waitFor([&] { return fake.calls.size() == 2; }, 10s));
  w.settle();
  // The failed book is dropped from the list before it is counted, so the title reads 0/1 and
  // ielts takes row 0, although its download is the second entry in calls.
  EXPECT_EQ(fake.calls[1]->id, "ielts");
  EXPECT_EQ(text("e2e_dict_download_title"), "导入词书 (0/1)");
  EXPECT_EQ(text("e2e_dict_download_name_0"), "雅思");
  fake.calls[1]->result.complete(true);
  ASSERT_TRUE(test::waitFor([&] { return w.find("e2e_dict_download_close") != nullptr; }, 10s));
  w.settle();
  test::clickOn(w.window, *w.find("e2e_dict_download_close"));
  ASSERT_TRUE(test::waitFor([&] { return more; }, 10s));

  // Moves the clock instead of waiting: 31 s later the failure of "0" no longer holds it back. The
  // offset is measured from the one saved at the start, which is put back at the end.
  AppClock::setOffsetForTesting(offset + std::chrono::seconds(31));
  bool later = false;
  showUntilGone({named("0", "通用词典")}, &later);
  ASSERT_TRUE(test::waitFor([&] { return fake.calls.size() == 3; }, 10s));
  EXPECT_EQ(fake.calls[2]->id, "0") << "offered again after the pause";
  fake.calls[2]->result.complete(true);
  ASSERT_TRUE(test::waitFor([&] { return w.find("e2e_dict_download_close") != nullptr; }, 10s));
  w.settle();
  test::clickOn(w.window, *w.find("e2e_dict_download_close"));
  ASSERT_TRUE(test::waitFor([&] { return later; }, 10s));
  AppClock::setOffsetForTesting(offset);
}

// With no books no download ever starts, so there is no entry in calls to wait for; the button has
// to be there once the window has settled, and pressing it ends show() as usual.
TEST_F(DictDownloadDialogScreen, AnEmptyListShowsNoneOfNoneWithDone) {
  bool returned = false;
  engine::detach([](HeldDownloads* f, bool* r) -> Task<void> {
    co_await DictDownloadDialog::show({}, [] {}, f->collaborators());
    *r = true;
  }(&fake, &returned));
  w.settle();
  EXPECT_EQ(text("e2e_dict_download_title"), "导入词书 (0/0)");
  auto* done = w.find("e2e_dict_download_close");
  ASSERT_NE(done, nullptr);
  test::clickOn(w.window, *done);
  ASSERT_TRUE(test::waitFor([&] { return returned; }, 10s));
}

}  // namespace
}  // namespace vokra
