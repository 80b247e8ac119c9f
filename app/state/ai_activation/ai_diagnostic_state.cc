/*
 * Builds the AI health report as text and, beside it, a small JSON record of the local model. A
 * run reads the service's level and runtime, waits for the stored model state, checks its file and
 * picks advice from what it found. Listeners are told once when a run begins and once when it
 * ends, so the page can show the placeholder text in between.
 */
#include "app/state/ai_activation/ai_diagnostic_state.h"

#include <filesystem>
#include <sstream>

#include "app/state/ai_activation/ai_activation_state.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"

namespace vokra {

AiDiagnosticState::Collaborators AiDiagnosticState::Collaborators::app() {
  return {.service = []() -> AiService& { return AiService::instance(); },
          .loadLocalState = [] { return AiModelManager::instance().loadLocalState(); },
          .fileExists = [](const std::string& path) { return std::filesystem::exists(path); }};
}

std::shared_ptr<AiDiagnosticState> AiDiagnosticState::create(Collaborators c) {
  return std::shared_ptr<AiDiagnosticState>(new AiDiagnosticState(std::move(c)));
}

// A subclass of either type gets that type's name, and anything else falls back to the base name.
// The report's Noop line compares this text.
std::string AiDiagnosticState::runtimeTypeName(AiRuntime& runtime) {
  if (dynamic_cast<NoopAiRuntime*>(&runtime)) return "NoopAiRuntime";
  if (dynamic_cast<RemoteAiRuntime*>(&runtime)) return "RemoteAiRuntime";
  return "AiRuntime";
}

void AiDiagnosticState::start() {
  // The callback holds self, so the object stays alive until the task has reported. An error that
  // escapes the run goes to the uncaught-error handler.
  engine::startTask(runDiagnostics(), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

Task<void> AiDiagnosticState::runDiagnostics() {
  if (_isRunning) co_return;
  const auto self = shared_from_this();
  _isRunning = true;
  _report = kRunningReport;
  _details = nlohmann::ordered_json::object();
  changed();
  try {
    // The text grows in a local stream and reaches _report only at the end, so a failure midway
    // leaves the error text there and not half a report.
    std::ostringstream out;
    const auto line = [&](const std::string& text) { out << text << '\n'; };
    // This build runs on Linux, which the report does not name.
    line("=== 平台支持检查 ===");
    line("当前平台: Unknown");
    line("是否Android: false");
    line("是否iOS: false");
    line("是否macOS: false");
    line("");

    auto& service = _c.service();
    const auto level = service.capabilityLevel();
    const std::string runtimeName = runtimeTypeName(service.runtime());
    line("=== AI服务状态 ===");
    line(std::string("当前能力等级: AiCapabilityLevel.") + toString(level));
    line("运行时类型: " + runtimeName);
    line(std::string("是否为Noop运行时: ") + (runtimeName == "NoopAiRuntime" ? "true" : "false"));
    line("");

    line("=== 模型状态检查 ===");
    const auto state = co_await _c.loadLocalState();
    if (!state) {
      line("✗ 未找到模型状态文件");
      _details["modelState"] = {{"exists", false}};
    } else {
      line("✓ 模型状态文件存在");
      line(std::string("  Profile: ") + toString(state->profile));
      line("  版本: " + state->version);
      line("  本地路径: " + state->localPath);
      // A size of 524288000 bytes is shown as 500.0 MB.
      line("  大小: " + AiActivationState::fixed(static_cast<double>(state->sizeBytes) / (1024.0 * 1024.0), 1) + " MB");
      const bool fileExists = _c.fileExists(state->localPath);
      line(std::string("  文件存在: ") + (fileExists ? "✓" : "✗"));
      nlohmann::ordered_json modelState = nlohmann::ordered_json::object();
      modelState["exists"] = true;
      modelState["profile"] = toString(state->profile);
      modelState["version"] = state->version;
      modelState["path"] = state->localPath;
      modelState["fileExists"] = fileExists;
      _details["modelState"] = std::move(modelState);
    }
    line("");

    line("=== 诊断建议 ===");
    // The model record is consulted only when the level is none. If the state's file is gone,
    // exists is true and fileExists false, so the advice is to download again. Without a state
    // there is no fileExists key and value() falls back to false.
    if (level == AiCapabilityLevel::none) {
      const auto& modelState = _details["modelState"];
      if (modelState.value("exists", false) && modelState.value("fileExists", false)) {
        line("✓ 模型文件存在但AI服务未正确初始化");
        line("建议: 重新初始化AI运行时");
      } else if (modelState.value("exists", false)) {
        line("✗ 模型状态文件指向的文件不存在");
        line("建议: 重新下载模型");
        line("执行: 在AI激活页面重新激活");
      } else {
        line("✗ 未检测到模型");
        line("建议: 前往AI激活页面下载模型");
      }
    } else {
      line("✓ AI服务运行正常");
    }
    _report = out.str();
  } catch (const std::exception& e) {
    appLogger().e(std::string("AI 诊断失败: ") + e.what());
    _report = std::string("诊断失败: ") + e.what() + "\n\n请查看日志获取详细信息";
  }
  _isRunning = false;
  changed();
}

}  // namespace vokra
