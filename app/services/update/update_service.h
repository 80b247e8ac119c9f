#pragma once
// Whether a newer build exists (and whether this one is below the lowest still allowed), from the
// version file of the server profile; and on Linux the download and start of the new package.
//
// The version file: {"verCode": n, "minVerCode": n?, "changes": [text]?, "sha256": text?}, numbers also
// as texts holding them. A downloaded package runs only when its SHA-256 matches "sha256" of the
// version file (fetched from the profile's own address): a package without a digest or with another
// one is deleted and never started. It is started directly, without a shell.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

struct UpdateState {
  bool isChecking = false;
  std::string packageName;
  std::string currentVersion;  // the running build number

  UpdateState copyWith(std::optional<bool> checking, std::optional<std::string> name = std::nullopt,
                       std::optional<std::string> version = std::nullopt) const;
  bool operator==(const UpdateState&) const = default;
};

struct UpdateCheckResult {
  bool hasUpdate = false;
  bool belowMinVersion = false;
  std::int64_t verCode = 0;
  std::vector<std::string> changes;
  std::optional<std::string> sha256;  // of the Linux package, lower-case hex
};

struct UpdateInfo {
  std::string url;  // linuxUrl + "?ver=" + verCode
  bool belowMinVersion = false;
  std::optional<std::string> sha256;

  static UpdateInfo forLinux(const UpdateCheckResult& check, const std::string& linuxUrl);
};

// The progress dialog "正在更新 Linux 版本", not dismissible; the UI installs the real one.
class UpdateProgressDialog {
 public:
  virtual ~UpdateProgressDialog() = default;
  virtual void show() = 0;
  virtual void setProgress(double fraction) = 0;
  virtual void close() = 0;
};

// Makes a downloaded package executable and starts it, or hands it to the desktop.
class PackageLauncher {
 public:
  virtual ~PackageLauncher() = default;
  // Throw with the system's reason on failure.
  virtual void makeExecutable(const std::string& path) = 0;
  virtual void start(const std::string& path) = 0;
  virtual Task<void> openWithDesktop(const std::string& path) = 0;
};

// chmod 0755, a direct exec of the path with no arguments, and the open-file plugin.
class SystemPackageLauncher : public PackageLauncher {
 public:
  void makeExecutable(const std::string& path) override;
  void start(const std::string& path) override;
  Task<void> openWithDesktop(const std::string& path) override;
};

struct PackageInfo {
  std::string packageName;
  std::string buildNumber;
};

class UpdateNotifier {
 public:
  static constexpr std::chrono::milliseconds kCheckLimit{8000};
  static constexpr const char* kCannotStartHint = "由于系统限制无法直接启动，请手动打开安装包";

  struct Collaborators {
    std::function<std::string()> updateUrl;
    std::function<std::string()> documentsDir;
    std::function<Task<PackageInfo>()> packageInfo;
    std::shared_ptr<PackageLauncher> launcher;
    std::function<std::shared_ptr<UpdateProgressDialog>()> dialog;  // none: no dialog
    std::function<void(int)> exitProcess;
    std::chrono::milliseconds checkLimit = kCheckLimit;
  };
  // Config's update address, the documents directory, the build manifest's values, the system
  // launcher, the installed dialog and exit().
  static Collaborators appCollaborators();
  // The app-wide notifier, made on first use.
  static UpdateNotifier& instance();
  // The dialog the UI installs for the app-wide notifier.
  static void installProgressDialog(std::shared_ptr<UpdateProgressDialog> dialog);

  // Starts reading the package information into the state.
  explicit UpdateNotifier(Collaborators collaborators);
  ~UpdateNotifier() { _lifetime.end(); }
  UpdateNotifier(const UpdateNotifier&) = delete;
  UpdateNotifier& operator=(const UpdateNotifier&) = delete;

  const engine::Observable<UpdateState>& state() const { return _state; }
  // Nothing while a check runs, on any failure, and when the build is current.
  Task<std::optional<UpdateCheckResult>> checkForUpdateOnStartup(std::int64_t currentBuild);
  Task<void> downloadUpdate(UpdateInfo info);

  // The version file's verdict for a build (nothing when it offers nothing); throws on a malformed file.
  static std::optional<UpdateCheckResult> evaluate(const std::string& body, std::int64_t currentBuild);
  // The running build as a number: 0 when it is not one ("NONE", empty).
  static std::int64_t buildNumberOf(const std::string& buildNumber);

 private:
  Task<void> readPackageInfo();
  Task<std::string> download(const std::string& url, const std::string& target,
                             const std::shared_ptr<UpdateProgressDialog>& dialog);

  Collaborators _c;
  engine::Observable<UpdateState> _state;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
