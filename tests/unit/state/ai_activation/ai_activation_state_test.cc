// The AI activation page's state: the road on this platform (the real inference channel has no native
// side), the recommendation and warning thresholds, the metadata sizes, the uninstall over a real model
// state file, and the repair's endings.
#include "app/state/ai_activation/ai_activation_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/db/tables/users.h"
#include "app/util/completion.h"
#include "engine/channel.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// One recorded snack bar call. An empty colour means the caller passed none.
struct ShownSnack {
  std::string text;
  std::chrono::milliseconds duration;
  std::optional<std::uint32_t> colour;
};

class AiActivationStateTest : public testing::Test {
 protected:
  // The callbacks look at user, meta and level when called, so those may change at any time. Tests
  // that need another invokeChannel or fileExists replace it in c before open() hands c over. The
  // model manager is a real one working in the temporary directory.
  AiActivationStateTest() {
    c.loggedInUser = [this] { return user; };
    c.loadLocalState = [this] { return manager.loadLocalState(); };
    c.fetchRemoteMeta = [this]() -> Task<std::map<AiModelProfile, AiModelMeta>> {
      ++metaFetches;
      co_return meta;
    };
    c.clearModel = [this] { return manager.clearModel(); };
    c.capabilityLevel = [this] { return level; };
    c.deinitializeRuntime = [this]() -> Task<void> {
      ++deinitialized;
      co_return;
    };
    // The app's own channel, which has no handler here, so its calls fail with
    // MissingPluginException. Tests that need replies call answer() or set their own function.
    c.invokeChannel = AiActivationState::Collaborators::app().invokeChannel;
    c.fileExists = [](const std::string& path) { return fs::exists(path); };
    c.snackBar = [this](const std::string& text, std::chrono::milliseconds d, std::optional<std::uint32_t> colour) {
      snacks.push_back({text, d, colour});
    };
  }

  // The channel answers with these replies (a method without one fails as a missing handler does).
  void answer(std::map<std::string, json> replies) {
    // The replies are copied into the function, so the caller's map may be a local that goes away.
    // Calls do not use a reply up; the same method can be asked again.
    c.invokeChannel = [replies](std::string method) -> Task<json> {
      const auto it = replies.find(method);
      if (it == replies.end()) throw engine::MissingPluginException(kAiInferenceChannel, method);
      co_return it->second;
    };
  }
  std::shared_ptr<AiActivationState> open() {
    auto s = AiActivationState::create(c);
    // confirmAnswer is read when the prompt is shown, so a test can refuse first and agree later
    // with the same page.
    s->setPrompts({.confirmDeactivate = [this](std::string text) -> Task<bool> {
      confirmTexts.push_back(text);
      co_return confirmAnswer;
    }});
    test::runUntilComplete(s->checkAiStatus());  // what opening starts; the sizes it reads come at once
    return s;
  }
  // Writes the state file the manager loads, without creating the model file that localPath names;
  // a test that needs it does so itself. The stream is a temporary, so the file is closed and
  // complete when this returns.
  void writeState(const std::string& localPath, const std::string& profile = "desktopFull") {
    fs::create_directories(dir.file("ai_models"));
    std::ofstream(dir.file("ai_models/model_state.json"))
        << json{{"id", "m1"}, {"version", "1.0"}, {"profile", profile}, {"localPath", localPath}, {"sizeBytes", 1}}.dump();
  }
  static std::shared_ptr<User> admin(bool isAdmin = true) {
    auto u = std::make_shared<User>();
    u->id = "u1";
    u->isAdmin = isAdmin;
    return u;
  }
  static AiModelMeta sized(std::int64_t bytes) {
    AiModelMeta m;
    m.sizeBytes = bytes;
    return m;
  }

  // Must stay above manager: members are initialised in declaration order and the manager's
  // initialiser calls dir.file.
  test::TempDir dir;
  // The metadata address points at nothing. The page takes its metadata from the fake
  // fetchRemoteMeta, fed from meta.
  AiModelManager manager{{dir.file("ai_models"), [] { return std::string("file:///nonexistent/meta.json"); }}};
  AiActivationState::Collaborators c;
  std::shared_ptr<User> user = admin();
  // A runtime that works by default; the repair test lowers it to none to reach the other endings.
  AiCapabilityLevel level = AiCapabilityLevel::full;
  std::map<AiModelProfile, AiModelMeta> meta;
  int metaFetches = 0;
  int deinitialized = 0;
  std::vector<ShownSnack> snacks;
  std::vector<std::string> confirmTexts;
  bool confirmAnswer = true;
};

TEST_F(AiActivationStateTest, OnThisPlatformEveryDeviceValueKeepsItsFallback) {
  // Uses the real channel, so the capability check inside open() fails, and the rows below show
  // what is left when nothing about the device is known.
  const auto s = open();
  EXPECT_TRUE(s->isAdmin());
  EXPECT_FALSE(s->isActivated());
  EXPECT_EQ(s->capability(), "未知");
  EXPECT_EQ(s->capabilityRow(), "未知 (内存: 未知 GB)");
  EXPECT_EQ(s->hardwareRow(), "未知 / ? 核 CPU");
  EXPECT_EQ(s->dotProdRow(), "不支持 DotProd (基础)");
  EXPECT_EQ(s->benchmarkRow(), "尚未评估");
  EXPECT_EQ(s->modelRow(), "mobileLite (系统推荐)");
  EXPECT_EQ(s->storageRow(), "约需 500 MB 可用空间");
  EXPECT_EQ(s->profileExplanation(), "基础版模型体积较小（约 500 MB），推理速度快，适合大多数手机。");
  EXPECT_EQ(metaFetches, 0) << "the failed capability check ends before the sizes are read";
  EXPECT_FALSE(s->errorMessage()) << "the failure is only logged";

  // activateAi is not awaited: on this platform the error is already there when it returns. The
  // second call checks that it does not depend on the state left by the first.
  s->activateAi();
  EXPECT_EQ(s->errorMessage(), AiActivationState::kUnsupportedPlatform);
  s->activateAi();
  EXPECT_EQ(s->errorMessage(), AiActivationState::kUnsupportedPlatform) << "the same error twice";
  EXPECT_FALSE(s->isBusy());

  test::runUntilComplete(s->runBenchmark());
  EXPECT_EQ(s->errorMessage(), "评估负载运行失败: MissingPluginException(No implementation found for method "
                               "runCpuBenchmark on channel com.vokra.ai_inference)");
  EXPECT_FALSE(s->isBenchmarking());
  EXPECT_EQ(s->benchmarkRow(), "尚未评估");
}

// A missing user, a user with the flag off and a user with the flag never set all count as no
// administrator.
TEST_F(AiActivationStateTest, OnlyAnAdministratorIsLetIn) {
  struct Case {
    const char* name;
    std::shared_ptr<User> user;
    bool admin;
  } cases[] = {{"nobody", nullptr, false}, {"learner", admin(false), false}, {"no flag", std::make_shared<User>(), false},
               {"administrator", admin(true), true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    user = k.user;
    int checks = 0;
    c.invokeChannel = [&checks](std::string method) -> Task<json> {
      if (method == "checkCapability") ++checks;
      throw engine::MissingPluginException(kAiInferenceChannel, method);
      // Never reached, but co_return is what makes the lambda a coroutine. The exception then
      // travels in the task, as with a real call, and is not thrown at the caller directly.
      co_return json();
    };
    const auto s = open();
    EXPECT_EQ(s->isAdmin(), k.admin);
    EXPECT_EQ(checks, 1) << "the check runs for everybody";
  }
}

// A manual choice beats the benchmark, which beats the capability. The benchmark must lie above
// 30: exactly 30.0 gives mobileLite even for "full", and 30.1 gives desktopFull even for "basic".
// With "basic", 50.0 and a choice of mobileLite the benchmark points to desktopFull, yet the
// choice holds.
TEST_F(AiActivationStateTest, TheRecommendationFollowsTheChoiceThenTheBenchmarkThenTheCapability) {
  struct Case {
    const char* capability;
    std::optional<double> gflops;
    std::optional<AiModelProfile> chosen;
    AiModelProfile expected;
  } cases[] = {
      {"basic", std::nullopt, std::nullopt, AiModelProfile::mobileLite},
      {"full", std::nullopt, std::nullopt, AiModelProfile::desktopFull},
      {"full", 30.0, std::nullopt, AiModelProfile::mobileLite},
      {"basic", 30.1, std::nullopt, AiModelProfile::desktopFull},
      {"full", 30.0, AiModelProfile::desktopFull, AiModelProfile::desktopFull},
      {"basic", 50.0, AiModelProfile::mobileLite, AiModelProfile::mobileLite},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.capability) + " " + (k.gflops ? std::to_string(*k.gflops) : "-"));
    std::map<std::string, json> replies{{"checkCapability", {{"capability", k.capability}}}};
    // Only cases with a figure get a benchmark reply, and only they run the benchmark below. The
    // others show the recommendation before any measurement.
    if (k.gflops) replies["runCpuBenchmark"] = *k.gflops;
    answer(replies);
    const auto s = open();
    if (k.gflops) test::runUntilComplete(s->runBenchmark());
    if (k.chosen) {
      // The other segment first, so that the chosen one is a change.
      s->selectProfile(*k.chosen == AiModelProfile::mobileLite ? AiModelProfile::desktopFull : AiModelProfile::mobileLite);
      s->selectProfile(*k.chosen);
    }
    EXPECT_EQ(s->recommendedProfile(), k.expected);
    EXPECT_EQ(s->modelRow(), std::string(toString(k.expected)) + (k.chosen ? " (手动指定)" : " (系统推荐)"));
  }
}

// Either figure below its threshold is enough to warn, and 8.0 and 30.0 themselves do not. An
// unknown figure does not warn by itself, so nothing measured gives no warning, while 12 GFLOPS
// with unknown memory does.
TEST_F(AiActivationStateTest, TheAdvancedProfileWarnsBelowEightGigabytesOrThirtyGflops) {
  struct Case {
    std::optional<double> memory;
    std::optional<double> gflops;
    bool warns;
  } cases[] = {{8.0, 30.0, false}, {7.9, 30.0, true}, {8.0, 29.9, true}, {std::nullopt, std::nullopt, false},
               {16.0, std::nullopt, false}, {std::nullopt, 12.0, true}};
  for (const auto& k : cases) {
    SCOPED_TRACE(testing::Message() << k.memory.value_or(-1) << " GB " << k.gflops.value_or(-1) << " GFLOPS");
    json capability = {{"capability", "full"}};
    // Left out, not sent as null, when the case has no memory figure. The -1 in the trace above
    // only marks that absence.
    if (k.memory) capability["memoryGB"] = *k.memory;
    std::map<std::string, json> replies{{"checkCapability", capability}};
    if (k.gflops) replies["runCpuBenchmark"] = *k.gflops;
    answer(replies);
    const auto s = open();
    if (k.gflops) test::runUntilComplete(s->runBenchmark());
    // Selecting the profile already shown is ignored, so the switch goes back and forth. Whatever
    // the benchmark recommended, the last call is a real change to desktopFull.
    s->selectProfile(AiModelProfile::desktopFull);
    s->selectProfile(AiModelProfile::mobileLite);
    s->selectProfile(AiModelProfile::desktopFull);
    ASSERT_EQ(s->recommendedProfile(), AiModelProfile::desktopFull);
    const std::string text = s->profileExplanation();
    EXPECT_EQ(text.find("⚠️") != std::string::npos, k.warns) << text;
    EXPECT_EQ(s->showsPerformanceWarning(), k.warns);
  }
  answer({{"checkCapability", {{"capability", "full"}, {"memoryGB", 7.94}}}, {"runCpuBenchmark", 25}});
  const auto s = open();
  test::runUntilComplete(s->runBenchmark());
  // 25 GFLOPS recommend mobileLite in spite of the full capability, so one call is a change here.
  // 7.94 GB is shown as 7.9 and the integer 25 as 25.0, and both are below their thresholds.
  s->selectProfile(AiModelProfile::desktopFull);
  EXPECT_EQ(s->profileExplanation(),
            "高级版模型体积较大（约 1.5 GB），推理质量更好，但对设备内存和CPU有极高要求。\n\n当前检测：内存 7.9 GB，实测性能 "
            "25.0 GFLOPS。\n\n⚠️ 你的设备性能可能不足以流畅运行高级版模型，建议选择基础版。")
      << "an integer reply is a real number too";
}

TEST_F(AiActivationStateTest, TheMetadataSizesReachTheTextsOfTheProfileRecommended) {
  // With this reply the capability check succeeds and goes on to fetch the metadata, which it did
  // not reach when the channel failed.
  answer({{"checkCapability", {{"capability", "basic"}, {"memoryGB", 12.0}, {"cores", 8}, {"hardware", "arm64"},
                               {"hasDotProd", true}}},
          {"runCpuBenchmark", 41.26}});
  // 524288000 bytes are exactly 500 MB at 1048576 bytes each, and 1610612736 bytes are 1.5 GB or
  // 1536 MB. Such figures keep the expected texts free of rounding.
  meta = {{AiModelProfile::mobileLite, sized(524'288'000)}, {AiModelProfile::desktopFull, sized(1'610'612'736)}};
  const auto s = open();
  EXPECT_EQ(s->capabilityRow(), "basic (内存: 12.0 GB)");
  EXPECT_EQ(s->hardwareRow(), "ARM64 / 8 核 CPU");
  EXPECT_EQ(s->dotProdRow(), "支持 DotProd (极速)");
  // No state file was written, so the check ends with the text for no model chosen.
  EXPECT_EQ(s->currentModelName(), "尚未选择");
  EXPECT_EQ(metaFetches, 1);
  EXPECT_EQ(s->liteModelSizeMB(), 500.0);
  EXPECT_DOUBLE_EQ(*s->fullModelSizeGB(), 1.5);
  EXPECT_EQ(s->modelSizeText(), "500 MB");
  EXPECT_EQ(s->profileExplanation(), "基础版模型体积较小（约 500 MB），推理速度快，适合大多数手机。");

  // A benchmark above 30 moves the selection and its text, not the storage size.
  test::runUntilComplete(s->runBenchmark());
  EXPECT_EQ(s->recommendedProfile(), AiModelProfile::desktopFull);
  // 41.26 is rounded to one decimal. Being above 30 it also turns the basic capability's
  // mobileLite into desktopFull.
  EXPECT_EQ(s->benchmarkRow(), "41.3 GFLOPS");
  EXPECT_EQ(s->profileExplanation().substr(0, s->profileExplanation().find("GB")), "高级版模型体积较大（约 1.5 ");
  // The storage text is refreshed with the metadata, not by the benchmark, so it still shows the
  // mobileLite size until a selection fetches again.
  EXPECT_EQ(s->storageRow(), "约需 500 MB 可用空间");
  EXPECT_EQ(metaFetches, 1);

  // Tapping the segment already shown changes nothing; the other one is a manual choice.
  s->selectProfile(AiModelProfile::desktopFull);
  EXPECT_EQ(s->modelRow(), "desktopFull (系统推荐)");
  EXPECT_EQ(metaFetches, 1);
  // The fake fetch does not suspend, so the count and the sizes are already up to date when
  // selectProfile returns. A fetch that really waited would need the loop to run before these
  // checks.
  s->selectProfile(AiModelProfile::mobileLite);
  EXPECT_EQ(s->modelRow(), "mobileLite (手动指定)");
  EXPECT_EQ(metaFetches, 2);
  s->selectProfile(AiModelProfile::desktopFull);
  EXPECT_EQ(s->modelSizeText(), "1536 MB");

  // Metadata without the profile recommended keeps the last size text.
  meta = {{AiModelProfile::desktopFull, sized(2'147'483'648)}};
  s->selectProfile(AiModelProfile::mobileLite);
  EXPECT_EQ(s->modelSizeText(), "1536 MB");
  // The fetch took effect even so: 2147483648 bytes make the full size 2.0 GB, while the text for
  // the chosen mobileLite had no entry to come from.
  EXPECT_DOUBLE_EQ(*s->fullModelSizeGB(), 2.0);
}

TEST_F(AiActivationStateTest, TheBenchmarkClearsTheErrorWhenItStartsAndRefusesAReplyThatIsNoNumber) {
  // Holds the benchmark's reply back, so the test can look at the page while the call is pending.
  Completion<json> reply;
  c.invokeChannel = [&reply](std::string method) -> Task<json> {
    if (method != "runCpuBenchmark") throw engine::MissingPluginException(kAiInferenceChannel, method);
    co_return co_await reply.wait();
  };
  const auto s = open();
  // Puts an error on the page first, for the benchmark to clear.
  s->activateAi();
  ASSERT_TRUE(s->errorMessage());
  bool done = false;
  // Started without running the loop to its end: the task goes as far as the pending reply, and
  // the next two checks see the page in between.
  engine::startTask(s->runBenchmark(), [&](std::exception_ptr) { done = true; });
  EXPECT_TRUE(s->isBenchmarking());
  EXPECT_FALSE(s->errorMessage());
  reply.complete("fast");
  test::iterateUntil([&] { return done; }, 5s);
  EXPECT_FALSE(s->isBenchmarking());
  ASSERT_TRUE(s->errorMessage());
  // rfind from position 0 tests for a prefix. What follows is the conversion error's own text,
  // which is not pinned here.
  EXPECT_EQ(s->errorMessage()->rfind("评估负载运行失败: ", 0), 0u) << *s->errorMessage();
  // A refused reply leaves no figure behind, so the recommendation cannot rest on it.
  EXPECT_FALSE(s->benchmarkGflops());
}

// The real channel is used, so the capability check fails, but the state file with its path is
// enough to show the activated view. That lets a leftover model be removed where the AI cannot
// run.
TEST_F(AiActivationStateTest, ALeftoverStateFileShowsTheActivatedViewAndUninstallsWithItsModel) {
  const std::string model = dir.file("model.bin");
  std::ofstream(model) << "weights";
  writeState(model);
  const auto s = open();
  EXPECT_TRUE(s->isActivated());
  EXPECT_EQ(s->currentModelName(), "未知") << "the capability check failed before the name was set";
  EXPECT_EQ(s->capabilityLevel(), AiCapabilityLevel::full) << "so the repair is not offered";

  // Refusing is tried first on the same page: the model file and the runtime must be untouched
  // before the agreed uninstall starts.
  confirmAnswer = false;
  test::runUntilComplete(s->deactivateAi());
  EXPECT_TRUE(s->isActivated());
  EXPECT_TRUE(fs::exists(model));
  EXPECT_EQ(deinitialized, 0);
  ASSERT_EQ(confirmTexts.size(), 1u);
  EXPECT_EQ(confirmTexts[0], "这将卸载 AI 引擎并删除已下载的本地模型文件（约 500MB）。\n\n反激活后，你将无法在离线状态下使用 AI 智能解释功能。");

  confirmAnswer = true;
  test::runUntilComplete(s->deactivateAi());
  EXPECT_FALSE(s->isActivated());
  EXPECT_FALSE(s->isBusy());
  EXPECT_EQ(s->statusMessage(), "");
  EXPECT_FALSE(s->errorMessage());
  EXPECT_EQ(deinitialized, 1);
  // The model lies outside ai_models, so it has to be removed through the path in the state file
  // and not by clearing that directory.
  EXPECT_FALSE(fs::exists(model));
  EXPECT_FALSE(fs::exists(dir.file("ai_models/model_state.json")));
  ASSERT_EQ(snacks.size(), 1u);
  EXPECT_EQ(snacks[0].text, "AI 功能已反激活，本地模型已清理");
  EXPECT_EQ(snacks[0].duration, 4000ms);
}

TEST_F(AiActivationStateTest, AStateFileWithoutAPathIsNotActivatedAndTheNameComesFromIt) {
  // An empty localPath does not count as activated, though the file's profile still supplies the
  // model name.
  writeState("");
  // An empty object is a successful reply, so the check runs on to set the name. Only the missing
  // capability falls back to its unknown text.
  answer({{"checkCapability", json::object()}});
  const auto s = open();
  EXPECT_FALSE(s->isActivated());
  EXPECT_EQ(s->currentModelName(), "desktopFull");
  EXPECT_EQ(s->capability(), "未知");
}

// The cases follow the order of the diagnosis: state file, model file, runtime level. With all
// three in order the repair still asks for a new activation, in orange instead of red. An
// exception on the way ends in a message with its own text.
TEST_F(AiActivationStateTest, TheRepairEndsInTheMessageOfTheStepThatFailed) {
  const std::string model = dir.file("model.bin");
  struct Case {
    const char* name;
    std::optional<std::string> statePath;  // none: no state file
    bool modelFile;
    AiCapabilityLevel level;
    bool checkThrows;
    const char* error;
    const char* snack;
    std::uint32_t colour;
  } cases[] = {
      {"no state", std::nullopt, false, AiCapabilityLevel::none, false, "未找到本地模型，请重新激活AI功能",
       "❌ 未找到本地模型，请重新激活AI功能", AiActivationState::kRedSnack},
      {"file gone", model, false, AiCapabilityLevel::none, false, "模型文件不存在，请重新下载模型",
       "❌ 模型文件不存在，请重新下载模型", AiActivationState::kRedSnack},
      {"runtime down", model, true, AiCapabilityLevel::none, false, "AI运行时初始化失败，请尝试重新激活",
       "❌ AI运行时初始化失败，请尝试重新激活", AiActivationState::kRedSnack},
      {"runtime up", model, true, AiCapabilityLevel::full, false, "系统检查发现问题，请重新激活AI功能",
       "⚠️ 系统检查发现问题，请重新激活AI功能", AiActivationState::kOrangeSnack},
      {"check fails", model, true, AiCapabilityLevel::none, true, "修复过程出现异常: denied",
       "❌ 修复过程出现异常: denied", AiActivationState::kRedSnack},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // The manager's directory and the model path are shared by the cases, so each starts by
    // removing both. fs::remove does not throw when the file is already gone.
    test::runUntilComplete(manager.clearModel());
    fs::remove(model);
    if (k.statePath) writeState(*k.statePath);
    if (k.modelFile) std::ofstream(model) << "weights";
    level = k.level;
    // Replaced before open(), which passes c on. The flag is copied into the function, so it does
    // not refer to the loop's current case.
    c.fileExists = [throws = k.checkThrows](const std::string& path) {
      if (throws) throw std::runtime_error("denied");
      return fs::exists(path);
    };
    snacks.clear();
    const auto s = open();
    s->activateAi();  // an earlier error is cleared when the repair starts
    std::vector<std::string> statuses;
    // Only non-empty texts are kept, because the status is blank again by the end and the progress
    // message could not be read afterwards.
    auto sub = s->listen([&] {
      if (!s->statusMessage().empty()) statuses.push_back(s->statusMessage());
    });
    test::runUntilComplete(s->fixAiRuntime());
    // An exact match also shows that the unsupported-platform error set by activateAi above is
    // gone.
    EXPECT_EQ(s->errorMessage(), k.error);
    EXPECT_FALSE(s->isBusy());
    EXPECT_EQ(s->statusMessage(), "");
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks[0].text, k.snack);
    EXPECT_EQ(snacks[0].colour, k.colour);
    EXPECT_EQ(snacks[0].duration, 4000ms);
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.front(), "正在诊断和修复AI运行时...");
  }
}

TEST_F(AiActivationStateTest, WorkEndingAfterThePageWentChangesNothingAndShowsNoSnackBar) {
  // Keeps the confirmation unanswered until the page is disposed, so the rest of the uninstall
  // runs with no page to report to.
  Completion<bool> answered;
  const std::string model = dir.file("model.bin");
  std::ofstream(model) << "weights";
  writeState(model);
  const auto s = open();
  // Takes the place of the prompt set by open(), which would answer at once and leave no gap for
  // the dispose.
  s->setPrompts({.confirmDeactivate = [&answered](std::string) { return answered.wait(); }});
  int redraws = 0;
  auto sub = s->listen([&] { ++redraws; });
  bool done = false;
  engine::startTask(s->deactivateAi(), [&](std::exception_ptr) { done = true; });
  // The order is the point: the task is waiting for the answer, the page goes, and only then comes
  // the yes.
  s->dispose();
  answered.complete(true);
  test::iterateUntil([&] { return done; }, 5s);
  // Covers the whole run, as the listener was added before the uninstall started: neither asking
  // for the confirmation nor the work after the dispose may notify.
  EXPECT_EQ(redraws, 0);
  EXPECT_TRUE(snacks.empty());
  EXPECT_FALSE(fs::exists(model)) << "the uninstall itself still completes";
}

}  // namespace
}  // namespace vokra
