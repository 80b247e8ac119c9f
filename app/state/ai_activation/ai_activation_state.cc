/*
 * Backs a screen for checking, benchmarking, repairing and removing an on-device AI model, on a
 * platform without a runtime to bring up: activation only sets an error, and a repair ends in a
 * failure message. At the start it reads the local model state, asks a channel about the device,
 * then fetches the model sizes. The answers fill optional fields, from which the text rows are
 * built with placeholders for what is unknown. Manual choice, benchmark and reported capability
 * together decide the recommended profile, and with it the size shown. Device, model and user
 * access goes through the Collaborators functions.
 */
#include "app/state/ai_activation/ai_activation_state.h"

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/state/admin/snack_bars.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/channel.h"

namespace vokra {

namespace {

// The sizes shown as MB and GB count in steps of 1024: 524288000 bytes read as 500 MB.
constexpr double kMiB = 1024.0 * 1024.0;
constexpr double kGiB = kMiB * 1024.0;

std::string describe(const std::exception& e) { return e.what(); }

}  // namespace

// Each function looks up its singleton when it is called, so building the set touches no service
// yet.
AiActivationState::Collaborators AiActivationState::Collaborators::app() {
  Collaborators c;
  c.loggedInUser = [] { return Global::getLoggedInUser(); };
  c.loadLocalState = [] { return AiModelManager::instance().loadLocalState(); };
  c.fetchRemoteMeta = [] { return AiModelManager::instance().fetchRemoteMeta(); };
  c.clearModel = [] { return AiModelManager::instance().clearModel(); };
  c.capabilityLevel = [] { return AiService::instance().capabilityLevel(); };
  c.deinitializeRuntime = [] { return deinitializeAppleAiRuntime(AiService::instance()); };
  c.invokeChannel = [](std::string method) -> Task<nlohmann::json> {
    // The call reads the channel's name while it runs: the channel lives in this frame.
    const engine::MethodChannel channel(kAiInferenceChannel);
    co_return co_await channel.invokeMethod(std::move(method));
  };
  c.fileExists = [](const std::string& path) { return std::filesystem::exists(path); };
  c.snackBar = [](const std::string& text, std::chrono::milliseconds duration, std::optional<std::uint32_t> colour) {
    SnackBars::show(text, duration, colour);
  };
  return c;
}

// Ownership by a shared_ptr is required from the start: start() and the coroutines call
// shared_from_this(), which throws on an object that has no such owner.
std::shared_ptr<AiActivationState> AiActivationState::create(Collaborators c) {
  return std::shared_ptr<AiActivationState>(new AiActivationState(std::move(c)));
}

void AiActivationState::start(Task<void> task) {
  // The callback captures self only to keep the object alive until the task has ended. Errors the
  // task didn't catch itself, such as exceptions not derived from std::exception, are reported
  // here.
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

// The precision is passed as an argument, so fixed(7.84, 1) gives "7.8". Longer output would be
// cut at the buffer's end, not written past it.
std::string AiActivationState::fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

bool AiActivationState::isAdmin() const {
  const auto user = _c.loggedInUser ? _c.loggedInUser() : nullptr;
  // No logged-in user and an unset flag both count as not being an admin.
  return user && user->isAdmin.value_or(false);
}

// The manual choice wins, then the measured speed, then the capability the device reported. A
// score exactly at the limit still gives the lite profile.
AiModelProfile AiActivationState::recommendedProfile() const {
  if (_selectedProfile) return *_selectedProfile;
  if (_benchmarkGflops)
    return *_benchmarkGflops > kAdvancedMinGflops ? AiModelProfile::desktopFull : AiModelProfile::mobileLite;
  return _capability == "full" ? AiModelProfile::desktopFull : AiModelProfile::mobileLite;
}

std::string AiActivationState::capabilityRow() const {
  return _capability + " (内存: " + (_memoryGB ? fixed(*_memoryGB, 1) : "未知") + " GB)";
}

std::string AiActivationState::hardwareRow() const {
  return (_hardware ? text::toUpper(*_hardware) : std::string("未知")) + " / " +
         (_cpuCores ? std::to_string(*_cpuCores) : std::string("?")) + " 核 CPU";
}

std::string AiActivationState::dotProdRow() const {
  // Not yet known is shown the same way as not supported.
  return _hasDotProd.value_or(false) ? "支持 DotProd (极速)" : "不支持 DotProd (基础)";
}

std::string AiActivationState::benchmarkRow() const {
  return _benchmarkGflops ? fixed(*_benchmarkGflops, 1) + " GFLOPS" : "尚未评估";
}

std::string AiActivationState::modelRow() const {
  return std::string(toString(recommendedProfile())) + (_selectedProfile ? " (手动指定)" : " (系统推荐)");
}

std::string AiActivationState::storageRow() const { return "约需 " + _modelSizeText + " 可用空间"; }

// One value below its limit is enough, and a value still unknown gives no warning.
bool AiActivationState::showsPerformanceWarning() const {
  return (_memoryGB && *_memoryGB < kAdvancedMinMemoryGb) || (_benchmarkGflops && *_benchmarkGflops < kAdvancedMinGflops);
}

// Until loadModelSize() has filled in the real sizes, the texts use 500 MB and 1.5 GB. The
// measured speed appears only in the full profile's text, and only after a benchmark.
std::string AiActivationState::profileExplanation() const {
  if (recommendedProfile() == AiModelProfile::mobileLite) {
    return "基础版模型体积较小（约 " + (_liteModelSizeMB ? fixed(*_liteModelSizeMB, 0) : std::string("500")) +
           " MB），推理速度快，适合大多数手机。";
  }
  std::string out = "高级版模型体积较大（约 " + (_fullModelSizeGB ? fixed(*_fullModelSizeGB, 1) : std::string("1.5")) +
                    " GB），推理质量更好，但对设备内存和CPU有极高要求。\n\n当前检测：内存 " +
                    (_memoryGB ? fixed(*_memoryGB, 1) : std::string("未知")) + " GB";
  if (_benchmarkGflops) out += "，实测性能 " + fixed(*_benchmarkGflops, 1) + " GFLOPS";
  out += "。";
  if (showsPerformanceWarning()) out += "\n\n⚠️ 你的设备性能可能不足以流畅运行高级版模型，建议选择基础版。";
  return out;
}

std::string AiActivationState::deactivateConfirmText() const {
  std::string size;
  // Drops the blanks, so "500 MB" reads "500MB" inside the sentence.
  for (char ch : _modelSizeText)
    if (ch != ' ' && ch != '\t' && ch != '\n' && ch != '\r') size += ch;
  return "这将卸载 AI 引擎并删除已下载的本地模型文件（约 " + size +
         "）。\n\n反激活后，你将无法在离线状态下使用 AI 智能解释功能。";
}

std::string AiActivationState::downloadedText() const {
  // 1572864 bytes give "1.5 MB".
  return fixed(static_cast<double>(_downloadedBytes) / kMiB, 1) + " MB / " +
         fixed(static_cast<double>(_totalBytes) / kMiB, 1) + " MB";
}

// The progress is a fraction: 0.423 gives "42.3%".
std::string AiActivationState::downloadPercentText() const { return fixed(_downloadProgress * 100, 1) + "%"; }

// The two checks run as separate tasks, so neither waits for the other.
void AiActivationState::initState() {
  start(checkArchitecture());
  start(checkAiStatus());
}

Task<void> AiActivationState::checkArchitecture() {
  // Only a Mac can have a processor the inference engine does not run on; Linux never does.
  co_return;
}

// Works in two stages with a change signal after each, so the activation state appears before the
// channel has answered and stays if that call fails. _disposed is tested again after each await.
Task<void> AiActivationState::checkAiStatus() {
  const auto self = shared_from_this();
  try {
    const auto state = co_await _c.loadLocalState();
    if (_disposed) co_return;
    // Active means that a model path is on record; whether the file exists is looked at only in
    // fixAiRuntime().
    _isActivated = state && !state->localPath.empty();
    changed();
    const auto reply = co_await _c.invokeChannel("checkCapability");
    if (_disposed) co_return;
    // A reply that is no object leaves the device fields as they were and skips the size load.
    if (!reply.is_object()) co_return;
    const auto capability = reply.find("capability");
    _capability = capability != reply.end() && capability->is_string() ? capability->get<std::string>() : "未知";
    // Tests the type first, because get() throws on a wrong one and a single odd value would then
    // lose all the fields after it.
    const auto number = [&](const char* key) -> std::optional<double> {
      const auto it = reply.find(key);
      if (it == reply.end() || !it->is_number()) return std::nullopt;
      return it->get<double>();
    };
    _memoryGB = number("memoryGB");
    const auto cores = reply.find("cores");
    // Only a whole JSON number counts: 8 is taken, while 8.0 leaves the field empty and
    // hardwareRow() shows "?".
    _cpuCores = cores != reply.end() && cores->is_number_integer() ? std::optional(cores->get<std::int64_t>())
                                                                    : std::nullopt;
    const auto hardware = reply.find("hardware");
    _hardware = hardware != reply.end() && hardware->is_string() ? std::optional(hardware->get<std::string>())
                                                                  : std::nullopt;
    const auto dotProd = reply.find("hasDotProd");
    _hasDotProd = dotProd != reply.end() && dotProd->is_boolean() ? std::optional(dotProd->get<bool>()) : std::nullopt;
    _currentModelName = state ? toString(state->profile) : "尚未选择";
    changed();
    // Comes after the capability is stored, since that can decide which profile's size is shown.
    // It runs as its own task and handles its own failures.
    start(loadModelSize());
  } catch (const std::exception& e) {
    appLogger().w("检查 AI 设备能力失败: " + describe(e));
  }
}

Task<void> AiActivationState::loadModelSize() {
  const auto self = shared_from_this();
  try {
    const auto meta = co_await _c.fetchRemoteMeta();
    if (_disposed) co_return;
    // A profile missing from the answer keeps the size known before. The full model is kept in GB
    // and the lite one in MB, as profileExplanation() prints them.
    if (const auto full = meta.find(AiModelProfile::desktopFull); full != meta.end())
      _fullModelSizeGB = static_cast<double>(full->second.sizeBytes) / kGiB;
    if (const auto lite = meta.find(AiModelProfile::mobileLite); lite != meta.end())
      _liteModelSizeMB = static_cast<double>(lite->second.sizeBytes) / kMiB;
    // The profile is asked for after the fetch, so a choice made while it was running is
    // respected.
    if (const auto chosen = meta.find(recommendedProfile()); chosen != meta.end())
      _modelSizeText = fixed(static_cast<double>(chosen->second.sizeBytes) / kMiB, 0) + " MB";
    changed();
  } catch (const std::exception& e) {
    appLogger().w("读取 AI 模型大小失败: " + describe(e));
  }
}

Task<void> AiActivationState::runBenchmark() {
  const auto self = shared_from_this();
  _isBenchmarking = true;
  _errorMessage.reset();
  changed();
  try {
    const auto reply = co_await _c.invokeChannel("runCpuBenchmark");
    // Thrown into the catch below, so a reply of the wrong type ends like a failed call, with its
    // text in the error message.
    if (!reply.is_number()) throw std::runtime_error("runCpuBenchmark 的结果不是数字: " + reply.dump());
    _benchmarkGflops = reply.get<double>();
    appLogger().i("CPU 评估得分: " + fixed(*_benchmarkGflops, 1) + " GFLOPS");
  } catch (const std::exception& e) {
    appLogger().e("CPU 评估失败: " + describe(e));
    _errorMessage = "评估负载运行失败: " + describe(e);
  }
  // Placed after the try block so that success and failure both end the benchmarking state.
  _isBenchmarking = false;
  changed();
}

void AiActivationState::activateAi() {
  // No on-device runtime exists on this platform to install a model for.
  _errorMessage = kUnsupportedPlatform;
  changed();
}

Task<void> AiActivationState::deactivateAi() {
  const auto self = shared_from_this();
  // Without a prompt to ask with, nothing is removed: a missing confirmation counts as a no.
  if (!_prompts.confirmDeactivate) co_return;
  const bool yes = co_await _prompts.confirmDeactivate(deactivateConfirmText());
  if (!yes) co_return;
  _isBusy = true;
  _statusMessage = "正在反激活并清理模型...";
  changed();
  try {
    // The runtime is shut down before the model is cleared. If the shutdown throws, the model is
    // left alone and the state stays activated.
    co_await _c.deinitializeRuntime();
    co_await _c.clearModel();
    _isActivated = false;
    _statusMessage.clear();
    // The removal finishes even when the screen has gone; only the snack bar is left out then.
    if (!_disposed) _c.snackBar("AI 功能已反激活，本地模型已清理", kSnackBarDuration, std::nullopt);
  } catch (const std::exception& e) {
    appLogger().e("AI 反激活失败: " + describe(e));
    _errorMessage = "反激活失败: " + describe(e);
  }
  _isBusy = false;
  changed();
}

// The common end of a repair: it resets the busy flag and the status text, so each way out of
// fixAiRuntime() has to pass through it.
void AiActivationState::repairFailed(const std::string& message, const std::string& snack, std::uint32_t colour) {
  _errorMessage = message;
  _isBusy = false;
  _statusMessage.clear();
  if (!_disposed) _c.snackBar(snack, kSnackBarDuration, colour);
  changed();
}

Task<void> AiActivationState::fixAiRuntime() {
  const auto self = shared_from_this();
  _isBusy = true;
  _statusMessage = "正在诊断和修复AI运行时...";
  _errorMessage.reset();
  changed();
  try {
    const auto level = _c.capabilityLevel();
    appLogger().i(std::string("修复 AI 运行时: 当前能力等级 ") + toString(level));
    const auto state = co_await _c.loadLocalState();
    // The checks build on each other: the path can be read only once a local state exists, and the
    // runtime level matters only when the model file is there.
    if (!state) {
      repairFailed("未找到本地模型，请重新激活AI功能", "❌ 未找到本地模型，请重新激活AI功能", kRedSnack);
      co_return;
    }
    appLogger().i(std::string("修复 AI 运行时: 模型 ") + toString(state->profile) + ", 路径 " + state->localPath);
    if (!_c.fileExists(state->localPath)) {
      repairFailed("模型文件不存在，请重新下载模型", "❌ 模型文件不存在，请重新下载模型", kRedSnack);
      co_return;
    }
    if (level == AiCapabilityLevel::none && !state->localPath.empty()) {
      _statusMessage = "检测到模型存在但运行时未初始化，正在重新初始化...";
      changed();
      // No on-device runtime here to bring up with the model.
      repairFailed("AI运行时初始化失败，请尝试重新激活", "❌ AI运行时初始化失败，请尝试重新激活", kRedSnack);
      co_return;
    }
    _statusMessage = "正在进行强制重新初始化以确保稳定性...";
    changed();
    // Nor one to restart.
    repairFailed("系统检查发现问题，请重新激活AI功能", "⚠️ 系统检查发现问题，请重新激活AI功能", kOrangeSnack);
  } catch (const std::exception& e) {
    appLogger().e("修复 AI 运行时失败: " + describe(e));
    repairFailed("修复过程出现异常: " + describe(e), "❌ 修复过程出现异常: " + describe(e), kRedSnack);
  }
}

void AiActivationState::selectProfile(AiModelProfile profile) {
  // Choosing the profile already recommended changes nothing, so without an earlier manual choice
  // modelRow() goes on calling it the system's recommendation.
  if (profile == recommendedProfile()) return;
  _selectedProfile = profile;
  changed();
  // The new profile shows at once; its size follows when the fetch is done.
  start(loadModelSize());
}

}  // namespace vokra
