// The AI activation and diagnostic pages on this platform, driven by clicks: the lock notice for
// anyone but an administrator, activation and the benchmark ending in their errors, a leftover model
// uninstalled through the confirmation, and the health report with its details and the rerun button.
#include "app/page/ai_activation/ai_activation_page.h"
#include "app/page/ai_diagnostic/ai_diagnostic_page.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/state/admin/snack_bars.h"
#include "tests/support/test_env.h"
#include "tests/support/ui/input.h"
#include "tests/support/ui/screen_driver.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The pages run on the app's own collaborators except for the model calls, which go to a manager
// working in a temporary directory. Activation and diagnosis therefore act on real files that a
// test can create, remove and look for.
class AiPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    ui.window.resize(760, 880);
    SnackBars::install(snacks);
  }
  void TearDown() override {
    // The picture has to be taken before the page is discarded, or it would show an empty window.
    if (HasFailure()) ui.snapshot(std::string("ai-") + testing::UnitTest::GetInstance()->current_test_info()->name() + "-failed.png");
    // The page must go while the fixture is whole: its state calls lambdas that capture this, and
    // manager is destroyed before ui because members die in reverse order. The short settle then
    // lets pending work finish before the snack bars and the user are taken away.
    if (page) ui.discard(*page);
    page = nullptr;
    test::settleWithin(50ms);
    SnackBars::install(nullptr);
    Global::loggedInUser.reset();
  }
  void logIn(bool admin) {
    auto u = std::make_shared<User>();
    u->id = "u1";
    u->isAdmin = admin;
    Global::loggedInUser = u;
  }
  // Leaves what an earlier activation would have left: a model file and a state file that names
  // it. Each stream is a temporary closed at the end of its statement, so the contents are on disk
  // before a page reads them.
  void writeLeftoverModel() {
    std::ofstream(model) << "weights";
    // The folder has to exist first, since opening an output stream does not create directories.
    fs::create_directories(dir.file("ai_models"));
    std::ofstream(dir.file("ai_models/model_state.json"))
        << nlohmann::json{{"profile", "mobileLite"}, {"localPath", model}, {"sizeBytes", 1}}.dump();
  }
  // Call it after logging in and writing any leftover model, because the page is built and settled
  // here and the tests check its first view right away.
  AiActivationPage& showActivation() {
    auto c = AiActivationState::Collaborators::app();
    // Replaced before the state is created, so even its first load reads the temporary directory.
    c.loadLocalState = [this] { return manager.loadLocalState(); };
    c.clearModel = [this] { return manager.clearModel(); };
    c.fetchRemoteMeta = [this] { return manager.fetchRemoteMeta(); };
    auto* p = Gtk::make_managed<AiActivationPage>(AiActivationState::create(std::move(c)));
    show(*p);
    return *p;
  }
  AiDiagnosticPage& showDiagnostic() {
    auto c = AiDiagnosticState::Collaborators::app();
    c.loadLocalState = [this] { return manager.loadLocalState(); };
    auto* p = Gtk::make_managed<AiDiagnosticPage>(AiDiagnosticState::create(std::move(c)));
    show(*p);
    // Waits out the run that starts with the page, so callers find a finished report.
    test::iterateUntil([&] { return !p->state().isRunning(); }, 10s);
    ui.settle();
    return *p;
  }
  void show(Gtk::Widget& p) {
    // Remembered so that TearDown can discard the page even when an assertion ends the test early.
    page = &p;
    ui.root.pack_start(p, true, true);
    p.show();
    ui.settle();
  }
  std::string text(const std::string& name) { return test::labelText(ui.window, name); }

  test::DialogTestWindow ui;
  // A control is scrolled into the page's view before it is clicked.
  test::ScreenDriver screen{ui.window,
                            {.scroll = test::Scroll{.in = {"e2e_ai_activation_content"},
                                                    .edge = test::Scroll::Edge::top,
                                                    .margin = 40,
                                                    .always = true}}};
  // Must stay above model and manager, whose initialisers already call dir.file.
  test::TempDir dir;
  std::string model = dir.file("model.bin");
  // The metadata address is a file path inside the temporary directory, so asking for it needs no
  // network. No test here writes that file.
  AiModelManager manager{{dir.file("ai_models"), [this] { return "file://" + dir.file("meta.json"); }}};
  std::shared_ptr<RecordingSnackBars> snacks = std::make_shared<RecordingSnackBars>();
  // Does not own the page. It is null when there is nothing left for TearDown to discard.
  Gtk::Widget* page = nullptr;
};

TEST_F(AiPagesTest, AnyoneButAnAdministratorSeesOnlyTheLockNotice) {
  // The first pass has no user at all and the second a user without the admin flag; both must end
  // at the same notice.
  for (const bool loggedIn : {false, true}) {
    SCOPED_TRACE(loggedIn ? "learner" : "nobody");
    if (loggedIn) logIn(false);
    auto& p = showActivation();
    EXPECT_FALSE(p.state().isAdmin());
    EXPECT_EQ(text("e2e_ai_lock_title"), "目前 AI 功能仅对管理员开放");
    EXPECT_EQ(text("e2e_ai_lock_hint"), "如有疑问请联系管理员");
    EXPECT_TRUE(ui.showsText("AI 助教"));
    for (const char* hidden : {"e2e_ai_intro_card", "e2e_ai_activate", "e2e_ai_requirements_card", "e2e_ai_activated_view"})
      EXPECT_EQ(ui.find(hidden), nullptr) << hidden;
    if (!loggedIn) ui.snapshot("ai-activation-locked.png");
    // The first page has to leave before the second pass builds its own, as named lookups search
    // the whole window. Clearing the pointer keeps TearDown from discarding the page again.
    ui.discard(p);
    page = nullptr;
  }
}

TEST_F(AiPagesTest, OnThisPlatformActivationAndTheBenchmarkEndInTheirErrors) {
  logIn(true);
  auto& p = showActivation();
  EXPECT_EQ(text("e2e_ai_activate_label"), "立即激活");
  EXPECT_EQ(text("e2e_ai_req_capability"), "未知 (内存: 未知 GB)");
  EXPECT_EQ(text("e2e_ai_req_hardware"), "未知 / ? 核 CPU");
  EXPECT_EQ(text("e2e_ai_req_dotprod"), "不支持 DotProd (基础)");
  EXPECT_EQ(text("e2e_ai_req_benchmark"), "尚未评估");
  EXPECT_EQ(text("e2e_ai_req_model"), "mobileLite (系统推荐)");
  EXPECT_EQ(text("e2e_ai_req_storage"), "约需 500 MB 可用空间");
  EXPECT_EQ(text("e2e_ai_profile_text"), "基础版模型体积较小（约 500 MB），推理速度快，适合大多数手机。");
  EXPECT_EQ(ui.find("e2e_ai_error_card"), nullptr);
  EXPECT_EQ(ui.find("e2e_ai_req_current_model"), nullptr) << "only while activated";
  EXPECT_EQ(ui.find("e2e_ai_activated_view"), nullptr);
  ui.snapshot("ai-activation.png");

  // The second press shows that a failed activation leaves the button usable and ends in the same
  // error.
  for (int i = 0; i < 2; ++i) {
    screen.click("e2e_ai_activate");
    EXPECT_EQ(text("e2e_ai_error_title"), "激活失败");
    EXPECT_EQ(text("e2e_ai_error_text"), AiActivationState::kUnsupportedPlatform) << "press " << i + 1;
  }
  screen.click("e2e_ai_benchmark");
  test::iterateUntil([&] { return !p.state().isBenchmarking(); }, 5s);
  ui.settle();
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // rest of the message free. The next check looks for the failing call's name in that rest.
  EXPECT_EQ(text("e2e_ai_error_text").rfind("评估负载运行失败: ", 0), 0u) << text("e2e_ai_error_text");
  EXPECT_NE(text("e2e_ai_error_text").find("runCpuBenchmark"), std::string::npos);
  EXPECT_NE(ui.find("e2e_ai_benchmark"), nullptr) << "the link is back";
  ui.snapshot("ai-activation-benchmark-failed.png");

  // The other segment is a manual choice; the one shown changes nothing.
  screen.click("e2e_ai_profile_lite");
  // Pressing the segment already shown must not count as a manual choice, so the label keeps 系统推荐.
  // Only the change to the other segment turns it into 手动指定.
  EXPECT_EQ(text("e2e_ai_req_model"), "mobileLite (系统推荐)");
  screen.click("e2e_ai_profile_full");
  EXPECT_EQ(text("e2e_ai_req_model"), "desktopFull (手动指定)");
  EXPECT_EQ(text("e2e_ai_profile_text").rfind("高级版模型体积较大（约 1.5 GB）", 0), 0u) << text("e2e_ai_profile_text");
}

TEST_F(AiPagesTest, ALeftoverModelShowsTheActivatedViewAndIsUninstalledAfterTheConfirmation) {
  logIn(true);
  writeLeftoverModel();
  auto& p = showActivation();
  // The state file alone makes the page open as activated; nothing is pressed before this check.
  ASSERT_NE(ui.find("e2e_ai_activated_card"), nullptr);
  EXPECT_TRUE(ui.showsText("AI 功能已激活"));
  EXPECT_EQ(ui.find("e2e_ai_repair"), nullptr) << "the remote runtime's level is full";
  EXPECT_EQ(ui.find("e2e_ai_activate"), nullptr);
  EXPECT_EQ(text("e2e_ai_req_current_model"), "未知");
  ui.snapshot("ai-activation-activated.png");

  screen.click("e2e_ai_uninstall");
  EXPECT_EQ(text("e2e_confirm_title"), "确认反激活");
  EXPECT_EQ(text("e2e_confirm_text"),
            "这将卸载 AI 引擎并删除已下载的本地模型文件（约 500MB）。\n\n反激活后，你将无法在离线状态下使用 AI 智能解释功能。");
  ui.snapshot("ai-activation-confirm.png");
  // The dialog's buttons are clicked without the driver's click, which would first scroll the
  // page's content to them. Cancelling must leave both the file and the activated state as they
  // were.
  test::clickOn(ui.window, screen.named("e2e_confirm_cancel"));
  ui.settle();
  EXPECT_TRUE(fs::exists(model));
  EXPECT_TRUE(p.state().isActivated());

  screen.click("e2e_ai_uninstall");
  test::clickOn(ui.window, screen.named("e2e_confirm_ok"));
  // Waits for the work to end as well as for the flag to change, so the file checks below do not
  // run in the middle of the removal.
  test::iterateUntil([&] { return !p.state().isActivated() && !p.state().isBusy(); }, 5s);
  ui.settle();
  EXPECT_FALSE(fs::exists(model));
  // The state file has to go too, since it is what made the page open as activated.
  EXPECT_FALSE(fs::exists(dir.file("ai_models/model_state.json")));
  // The list holds exactly one message, so the cancelled attempt reported nothing.
  EXPECT_EQ(snacks->texts(), std::vector<std::string>{"AI 功能已反激活，本地模型已清理"});
  EXPECT_NE(ui.find("e2e_ai_activate"), nullptr) << "the not-activated view";
  EXPECT_EQ(ui.find("e2e_ai_activated_view"), nullptr);
}

TEST_F(AiPagesTest, TheDiagnosticReportWithoutAModelAndAfterTheModelFileWent) {
  // Nobody is logged in here: unlike activation, the diagnostic page shows its report without an
  // administrator.
  auto& p = showDiagnostic();
  EXPECT_TRUE(ui.showsText("AI诊断工具"));
  EXPECT_TRUE(ui.showsText("AI健康诊断"));
  const std::string report = text("e2e_ai_diag_report");
  EXPECT_EQ(report, p.state().report());
  EXPECT_EQ(report.rfind("=== 平台支持检查 ===\n当前平台: Unknown\n", 0), 0u) << report;
  // A missing state file gets a ✗ in its own section, yet the advice still says the service runs
  // normally, so having no model is not treated as a problem.
  EXPECT_NE(report.find("✗ 未找到模型状态文件\n\n=== 诊断建议 ===\n✓ AI服务运行正常\n"), std::string::npos) << report;
  EXPECT_EQ(text("e2e_ai_diag_details"), "{\n  \"modelState\": {\n    \"exists\": false\n  }\n}");
  auto* reportLabel = dynamic_cast<Gtk::Label*>(ui.find("e2e_ai_diag_report"));
  ASSERT_NE(reportLabel, nullptr);
  EXPECT_TRUE(reportLabel->get_selectable());
  ui.snapshot("ai-diagnostic.png");

  writeLeftoverModel();
  // Only the model is removed. The state file still names it, which makes the next run report a
  // recorded model whose file is gone.
  fs::remove(model);
  test::clickOn(ui.window, screen.named("e2e_ai_diag_rerun"));
  // The wait accepts the line with either mark, so a wrong ✓ fails at the check below and not by
  // running out of time.
  test::iterateUntil([&] { return text("e2e_ai_diag_report").find("文件存在") != std::string::npos; }, 5s);
  ui.settle();
  EXPECT_NE(text("e2e_ai_diag_report").find("  文件存在: ✗\n"), std::string::npos) << text("e2e_ai_diag_report");
  EXPECT_NE(text("e2e_ai_diag_details").find("\"fileExists\": false"), std::string::npos);
  // The button must be usable again once the run is over.
  EXPECT_TRUE(screen.named("e2e_ai_diag_rerun").get_sensitive());
  ui.snapshot("ai-diagnostic-file-gone.png");
}

}  // namespace
}  // namespace vokra
