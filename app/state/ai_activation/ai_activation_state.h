#pragma once
// The administrator's console of the on-device AI runtime ("/ai_activation"): what the device says
// about itself over "com.vokra.ai_inference", a processor benchmark on request, the recommended model
// profile with its download size, and activation, uninstall and repair of the local model.
//
// Linux offers no on-device runtime: the channel has no native side, so the capability check fails
// (only logged) and every device value keeps its fallback, the benchmark fails with the channel's
// error, and activation only reports that the platform is not supported. A model state file left by
// hand still shows the activated view and can be uninstalled.
//
// Toolkit-free; the page redraws on `listen` and installs the confirmation it asks for (`Prompts`).
// Work that ends after dispose() changes nothing the page could show.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/ai/ai_model_manager.h"
#include "app/services/ai/ai_runtime.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct User;

class AiActivationState : public std::enable_shared_from_this<AiActivationState> {
 public:
  static constexpr const char* kUnsupportedPlatform = "抱歉，AI 功能目前仅支持 macOS、iOS 和 Android 平台";
  static constexpr const char* kDefaultModelSizeText = "500 MB";
  static constexpr double kAdvancedMinGflops = 30.0;
  static constexpr double kAdvancedMinMemoryGb = 8.0;
  static constexpr std::chrono::milliseconds kSnackBarDuration{4000};
  static constexpr std::uint32_t kRedSnack = 0xFFF44336;
  static constexpr std::uint32_t kOrangeSnack = 0xFFFF9800;

  struct Collaborators {
    std::function<std::shared_ptr<User>()> loggedInUser;
    std::function<Task<std::optional<AiModelLocalState>>()> loadLocalState;
    std::function<Task<std::map<AiModelProfile, AiModelMeta>>()> fetchRemoteMeta;
    std::function<Task<void>()> clearModel;
    std::function<AiCapabilityLevel()> capabilityLevel;
    std::function<Task<void>()> deinitializeRuntime;
    // One call on the inference channel, without arguments.
    std::function<Task<nlohmann::json>(std::string method)> invokeChannel;
    // May throw when the path cannot be checked.
    std::function<bool(const std::string& path)> fileExists;
    std::function<void(const std::string& text, std::chrono::milliseconds duration,
                       std::optional<std::uint32_t> background)>
        snackBar;

    // Global's user, AiModelManager, AiService, deinitializeAppleAiRuntime, the channel, the file
    // system and the app's snack bars.
    static Collaborators app();
  };

  struct Prompts {
    // The "确认反激活" dialog with this text; true only for its confirm button.
    std::function<Task<bool>(std::string text)> confirmDeactivate;
  };

  static std::shared_ptr<AiActivationState> create(Collaborators c);
  void setPrompts(Prompts prompts) { _prompts = std::move(prompts); }

  // ---- what the page shows
  // Only an administrator sees more than the lock notice.
  bool isAdmin() const;
  bool isBusy() const { return _isBusy; }
  bool isActivated() const { return _isActivated; }
  const std::string& statusMessage() const { return _statusMessage; }
  const std::optional<std::string>& errorMessage() const { return _errorMessage; }
  double downloadProgress() const { return _downloadProgress; }
  std::int64_t downloadedBytes() const { return _downloadedBytes; }
  std::int64_t totalBytes() const { return _totalBytes; }
  bool isUnsupportedArchitecture() const { return _isUnsupportedArchitecture; }
  const std::string& modelSizeText() const { return _modelSizeText; }
  const std::string& capability() const { return _capability; }
  const std::string& currentModelName() const { return _currentModelName; }
  std::optional<double> memoryGB() const { return _memoryGB; }
  std::optional<std::int64_t> cpuCores() const { return _cpuCores; }
  const std::optional<std::string>& hardware() const { return _hardware; }
  std::optional<bool> hasDotProd() const { return _hasDotProd; }
  std::optional<double> benchmarkGflops() const { return _benchmarkGflops; }
  bool isBenchmarking() const { return _isBenchmarking; }
  std::optional<double> fullModelSizeGB() const { return _fullModelSizeGB; }
  std::optional<double> liteModelSizeMB() const { return _liteModelSizeMB; }
  std::optional<AiModelProfile> selectedProfile() const { return _selectedProfile; }
  AiCapabilityLevel capabilityLevel() const { return _c.capabilityLevel(); }

  // A manual choice, else the benchmark (above 30 GFLOPS: advanced), else the capability "full".
  AiModelProfile recommendedProfile() const;

  // The texts of the requirement rows and the profile explanation.
  std::string capabilityRow() const;
  std::string hardwareRow() const;
  std::string dotProdRow() const;
  std::string benchmarkRow() const;
  std::string modelRow() const;
  std::string storageRow() const;
  std::string profileExplanation() const;
  // Whether the explanation of the advanced profile warns that the device may be too weak.
  bool showsPerformanceWarning() const;
  std::string deactivateConfirmText() const;
  // The download line "<done> MB / <total> MB" and the percentage, for the status card.
  std::string downloadedText() const;
  std::string downloadPercentText() const;

  // ---- operations (started by the page, not awaited)
  void initState();
  Task<void> checkArchitecture();
  Task<void> checkAiStatus();
  Task<void> loadModelSize();
  Task<void> runBenchmark();
  void activateAi();
  Task<void> deactivateAi();
  Task<void> fixAiRuntime();
  // The segmented control: the segment already shown changes nothing.
  void selectProfile(AiModelProfile profile);

  void dispose() { _disposed = true; }
  bool mounted() const { return !_disposed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

  // "%.<decimals>f" of the value.
  static std::string fixed(double value, int decimals);

 private:
  explicit AiActivationState(Collaborators c) : _c(std::move(c)) {}
  void changed() {
    if (!_disposed) _changed.emit();
  }
  void start(Task<void> task);
  // A failure ending of the repair: the error, its snack bar, and the busy state cleared.
  void repairFailed(const std::string& message, const std::string& snack, std::uint32_t colour);

  Collaborators _c;
  Prompts _prompts;
  bool _disposed = false;
  bool _isBusy = false;
  bool _isActivated = false;
  std::string _statusMessage;
  std::optional<std::string> _errorMessage;
  double _downloadProgress = 0;  // written only where a platform installs models
  std::int64_t _downloadedBytes = 0;
  std::int64_t _totalBytes = 0;
  bool _isUnsupportedArchitecture = false;  // an Intel Mac; never on Linux
  std::string _modelSizeText = kDefaultModelSizeText;
  std::string _capability = "未知";
  std::string _currentModelName = "未知";
  std::optional<double> _memoryGB;
  std::optional<std::int64_t> _cpuCores;
  std::optional<std::string> _hardware;
  std::optional<bool> _hasDotProd;
  std::optional<double> _benchmarkGflops;
  bool _isBenchmarking = false;
  std::optional<double> _fullModelSizeGB;
  std::optional<double> _liteModelSizeMB;
  std::optional<AiModelProfile> _selectedProfile;
  engine::Signal<> _changed;
};

}  // namespace vokra
