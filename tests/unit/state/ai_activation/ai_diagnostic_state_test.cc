// The AI health report over a real model state file: the exact report without a model, a state whose
// model file is gone, the advice of the no-op runtime, a failing run, and runs that would overlap.
#include "app/state/ai_activation/ai_diagnostic_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/util/completion.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// A run reaches everything outside the state through `c`: the AI service, the model state loader
// and the file check. The fixture backs these with a real manager over a temporary directory, so a
// test sets up its case by writing files, by swapping `service`, or by replacing a member of `c`
// before it creates the state.
class AiDiagnosticStateTest : public testing::Test {
 protected:
  AiDiagnosticStateTest() {
    // Dereferenced at each call, so a test may put another service in place after the fixture is
    // built.
    c.service = [this]() -> AiService& { return *service; };
    c.loadLocalState = [this] { return manager.loadLocalState(); };
    c.fileExists = [](const std::string& path) { return fs::exists(path); };
  }
  // Builds a new state from `c` as it stands now and turns the loop until the diagnosis is over,
  // so the caller gets a finished report.
  std::shared_ptr<AiDiagnosticState> run() {
    auto s = AiDiagnosticState::create(c);
    test::runUntilComplete(s->runDiagnostics());
    return s;
  }
  // Writes the state record directly, not through the manager. `size` is just what the record
  // claims, and nothing is created at `localPath`; a test that wants the model file must write it
  // itself.
  void writeState(const std::string& localPath, std::int64_t size) {
    fs::create_directories(dir.file("ai_models"));
    std::ofstream(dir.file("ai_models/model_state.json"))
        << json{{"version", "2.1"}, {"profile", "desktopFull"}, {"localPath", localPath}, {"sizeBytes", size}}.dump();
  }

  // Declared before the manager, whose directory path is built from it.
  test::TempDir dir;
  AiModelManager manager{{dir.file("ai_models"), [] { return std::string(); }}};
  std::unique_ptr<AiService> service = std::make_unique<AiService>(std::make_shared<RemoteAiRuntime>());
  AiDiagnosticState::Collaborators c;
};

TEST_F(AiDiagnosticStateTest, WithoutAModelTheReportIsTheSixteenLinesOfThisPlatform) {
  const auto s = run();
  // Compared whole, so blank lines and the final newline count too. The advice is good although no
  // model is found: with the remote runtime a missing state file is no problem.
  EXPECT_EQ(s->report(),
            "=== 平台支持检查 ===\n"
            "当前平台: Unknown\n"
            "是否Android: false\n"
            "是否iOS: false\n"
            "是否macOS: false\n"
            "\n"
            "=== AI服务状态 ===\n"
            "当前能力等级: AiCapabilityLevel.full\n"
            "运行时类型: RemoteAiRuntime\n"
            "是否为Noop运行时: false\n"
            "\n"
            "=== 模型状态检查 ===\n"
            "✗ 未找到模型状态文件\n"
            "\n"
            "=== 诊断建议 ===\n"
            "✓ AI服务运行正常\n");
  EXPECT_FALSE(s->isRunning());
  EXPECT_EQ(s->detailsText(), "{\n  \"modelState\": {\n    \"exists\": false\n  }\n}");
}

TEST_F(AiDiagnosticStateTest, AStateWhoseModelFileIsGoneSaysSoInTheReportAndTheDetails) {
  writeState(dir.file("gone.bin"), 0);
  const auto s = run();
  // Starts at the model section, as the sections before it are covered by the exact report above.
  // The recorded size 0 still gets its line, as "0.0 MB".
  const std::string model =
      "=== 模型状态检查 ===\n✓ 模型状态文件存在\n  Profile: desktopFull\n  版本: 2.1\n  本地路径: " + dir.file("gone.bin") +
      "\n  大小: 0.0 MB\n  文件存在: ✗\n\n=== 诊断建议 ===\n✓ AI服务运行正常\n";
  EXPECT_NE(s->report().find(model), std::string::npos) << s->report();
  EXPECT_EQ(s->detailsText(), "{\n  \"modelState\": {\n    \"exists\": true,\n    \"profile\": \"desktopFull\",\n"
                              "    \"version\": \"2.1\",\n    \"path\": \"" + dir.file("gone.bin") +
                              "\",\n    \"fileExists\": false\n  }\n}");
}

TEST_F(AiDiagnosticStateTest, TheNoopRuntimeAdvisesByTheDetailsRecord) {
  service = std::make_unique<AiService>(std::make_shared<NoopAiRuntime>());
  const std::string model = dir.file("model.bin");
  struct Case {
    const char* name;
    bool state;
    bool file;
    const char* advice;
  } cases[] = {
      {"no state", false, false, "=== 诊断建议 ===\n✗ 未检测到模型\n建议: 前往AI激活页面下载模型\n"},
      {"file gone", true, false, "=== 诊断建议 ===\n✗ 模型状态文件指向的文件不存在\n建议: 重新下载模型\n执行: 在AI激活页面重新激活\n"},
      {"file there", true, true, "=== 诊断建议 ===\n✓ 模型文件存在但AI服务未正确初始化\n建议: 重新初始化AI运行时\n"},
  };
  // The loop never removes the model file itself, so the case that needs it comes last.
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    test::runUntilComplete(manager.clearModel());
    // 3 MiB plus 512 KiB is 3,670,016 bytes, shown as 3.5 MB. The figure comes from the record:
    // the file written below holds 7 bytes.
    if (k.state) writeState(model, 3 * 1024 * 1024 + 512 * 1024);
    if (k.file) std::ofstream(model) << "weights";
    const auto s = run();
    const auto& report = s->report();
    EXPECT_NE(report.find("运行时类型: NoopAiRuntime\n是否为Noop运行时: true\n"), std::string::npos) << report;
    EXPECT_NE(report.find("当前能力等级: AiCapabilityLevel.none\n"), std::string::npos) << report;
    // Guards the unsigned subtraction below, which would wrap for a report shorter than the advice
    // and make `substr` throw.
    ASSERT_GE(report.size(), std::string(k.advice).size());
    EXPECT_EQ(report.substr(report.size() - std::string(k.advice).size()), k.advice) << report;
    if (k.state) EXPECT_NE(report.find("  大小: 3.5 MB\n"), std::string::npos) << report;
  }
}

TEST_F(AiDiagnosticStateTest, AFailureEndsTheRunWithTheErrorAndTheNextRunTriesAgain) {
  // Without a recorded path the run would have no file to check and would not reach the throw.
  writeState(dir.file("model.bin"), 1);
  bool fail = true;
  // Captures `fail` by reference, so the same state can fail in one run and succeed in the next.
  c.fileExists = [&fail](const std::string& path) {
    if (fail) throw std::runtime_error("permission denied");
    return fs::exists(path);
  };
  auto s = run();
  // The error text replaces the whole report, with no finished section left in front of it.
  EXPECT_EQ(s->report(), "诊断失败: permission denied\n\n请查看日志获取详细信息");
  EXPECT_FALSE(s->isRunning());
  EXPECT_TRUE(s->details().empty());
  fail = false;
  test::runUntilComplete(s->runDiagnostics());
  EXPECT_NE(s->report().find("  文件存在: ✗\n"), std::string::npos) << s->report();
  EXPECT_FALSE(s->details().empty());
}

TEST_F(AiDiagnosticStateTest, AStartDuringARunDoesNothingAndTheRunShowsItsProgressText) {
  int loads = 0;
  // Holds the load open until the test completes it, which keeps the first run in progress for as
  // long as needed.
  Completion<std::optional<AiModelLocalState>> second;
  c.loadLocalState = [&]() {
    ++loads;
    return second.wait();
  };
  auto s = AiDiagnosticState::create(c);
  s->start();
  EXPECT_TRUE(s->isRunning());
  EXPECT_EQ(s->report(), "正在诊断...\n");
  EXPECT_TRUE(s->details().empty());
  s->start();
  // Returns at once because a run is active. Had it begun or joined one, it would wait here for a
  // load that is completed further down.
  test::runUntilComplete(s->runDiagnostics());
  EXPECT_EQ(loads, 1) << "one load for the three starts";
  second.complete(std::nullopt);
  // `start()` gives nothing to wait on, so the loop is turned until the flag drops, for at most 5
  // s.
  test::iterateUntil([&] { return !s->isRunning(); }, 5s);
  EXPECT_EQ(s->report().rfind("=== 平台支持检查 ===\n", 0), 0u) << s->report();
  EXPECT_FALSE(s->details().empty());
}

}  // namespace
}  // namespace vokra
