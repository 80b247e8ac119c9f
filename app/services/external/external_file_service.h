#pragma once
// Spreadsheets opened with the app from elsewhere: they arrive on the channel "vokra/external_file" and
// open the Excel import screen once a user is logged in; a file that comes before the login waits
// (only the latest one). On Linux the channel has no native side, so nothing ever arrives and the
// initial-file query fails quietly.

#include <functional>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/services/external/external_import_file.h"
#include "engine/async/task.h"
#include "engine/channel.h"
#include "engine/observable.h"

namespace vokra {

// The platform side of the channel.
class ExternalFileChannel {
 public:
  virtual ~ExternalFileChannel() = default;
  // Calls from the platform ("onFileReceived" with {"path", "name"}).
  virtual engine::Subscription onCall(std::function<void(const engine::MethodCall&)> handler) = 0;
  // "getInitialFile": the file that launched the app, or null.
  virtual Task<nlohmann::json> getInitialFile() = 0;
};

// The engine's channel of that name; calls from the platform come as events {"method", "arguments"}
// on the event channel of the same name.
class EngineExternalFileChannel : public ExternalFileChannel {
 public:
  static constexpr const char* kName = "vokra/external_file";
  engine::Subscription onCall(std::function<void(const engine::MethodCall&)> handler) override;
  Task<nlohmann::json> getInitialFile() override;
};

class ExternalFileService {
 public:
  struct Collaborators {
    std::shared_ptr<ExternalFileChannel> channel;
    std::function<bool()> loggedIn;  // a users row is cached
    // Opens "/import_from_excel"; empty until the router installs it (files then only reach the log).
    std::function<void(ExcelImportArgs)> openExcelImport;
  };
  // The engine channel, Global's logged-in user and ExternalFileHooks::openExcelImport.
  static Collaborators appCollaborators();

  explicit ExternalFileService(Collaborators collaborators);

  // Installs the channel's call handler once.
  void initializeChannel();
  Task<void> startDelivering();
  bool initialized() const { return _initialized; }
  const std::optional<ExternalImportFile>& stashed() const { return _stash; }

  // The process's service.
  static ExternalFileService& instance();
  static void initialize() { instance().initializeChannel(); }
  static Task<void> startHandling() { return instance().startDelivering(); }

 private:
  void handle(const ExternalImportFile& file);

  Collaborators _c;
  bool _initialized = false;
  engine::Subscription _callSubscription;
  bool _delivering = false;  // files arriving before startDelivering are dropped, not queued
  std::optional<ExternalImportFile> _stash;
};

// Filled by the router when it exists.
struct ExternalFileHooks {
  static inline std::function<void(ExcelImportArgs)> openExcelImport;
};

}  // namespace vokra
