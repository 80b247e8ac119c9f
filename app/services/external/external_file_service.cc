/*
 * Carries a spreadsheet from the platform channel to the Excel import screen. Files pushed by the
 * platform count only once startDelivering has been called; that call also hands on the stashed
 * file or, without one, asks for the file that launched the app. Both ways end in handle, which
 * opens the import for a logged-in user and otherwise stashes the file until startDelivering is
 * called again.
 */
#include "app/services/external/external_file_service.h"

#include "app/global.h"
#include "app/util/files.h"
#include "engine/async/runtime.h"

namespace vokra {

std::optional<ExternalImportFile> ExternalImportFile::fromChannelValue(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto path = value.find("path");
  const auto name = value.find("name");
  if (path == value.end() || !path->is_string() || path->get_ref<const std::string&>().empty()) return std::nullopt;
  if (name == value.end() || !name->is_string()) return std::nullopt;
  return ExternalImportFile{name->get<std::string>(), path->get<std::string>()};
}

Task<std::string> ExternalImportFile::readBytes() const {
  // The lambda owns a copy of the path, so the worker does not read this object.
  co_return co_await engine::runInBackground([path = path] { return files::readRegularFile(path, kMaxBytes); });
}

engine::Subscription EngineExternalFileChannel::onCall(std::function<void(const engine::MethodCall&)> handler) {
  return engine::EventChannel(kName).listen([handler = std::move(handler)](const nlohmann::json& event) {
    if (!event.is_object() || !event.contains("method") || !event["method"].is_string()) return;
    // Missing arguments become a null value, which fromChannelValue refuses.
    handler({event["method"].get<std::string>(), event.value("arguments", nlohmann::json())});
  });
}

Task<nlohmann::json> EngineExternalFileChannel::getInitialFile() {
  co_return co_await engine::MethodChannel(kName).invokeMethod("getInitialFile");
}

ExternalFileService::Collaborators ExternalFileService::appCollaborators() {
  Collaborators c;
  c.channel = std::make_shared<EngineExternalFileChannel>();
  c.loggedIn = [] { return Global::getLoggedInUser() != nullptr; };
  c.openExcelImport = [](ExcelImportArgs args) {
    // The hook is looked up at each call, so it may be installed after the service was built.
    if (ExternalFileHooks::openExcelImport)
      ExternalFileHooks::openExcelImport(std::move(args));
    else
      Global::logger().w("Excel 导入页尚不可用，外部导入文件未打开: " + args.file->name);
  };
  return c;
}

ExternalFileService& ExternalFileService::instance() {
  static ExternalFileService service(appCollaborators());
  return service;
}

ExternalFileService::ExternalFileService(Collaborators collaborators) : _c(std::move(collaborators)) {}

void ExternalFileService::initializeChannel() {
  if (_initialized) return;
  _initialized = true;
  _callSubscription = _c.channel->onCall([this](const engine::MethodCall& call) {
    if (call.method != "onFileReceived") return;
    if (!_delivering) return;
    if (auto file = ExternalImportFile::fromChannelValue(call.arguments)) handle(*file);
  });
}

Task<void> ExternalFileService::startDelivering() {
  _delivering = true;
  // The stash is emptied before handle runs, because handle fills it again if the user is still
  // not logged in.
  if (auto file = std::exchange(_stash, std::nullopt)) {
    handle(*file);
    co_return;
  }
  std::optional<ExternalImportFile> initial;
  try {
    // A failed query is logged and leaves `initial` empty, just as if no file had launched the
    // app.
    initial = ExternalImportFile::fromChannelValue(co_await _c.channel->getInitialFile());
  } catch (const std::exception& e) {
    Global::logger().w(std::string("读取外部导入文件失败: ") + e.what());
  }
  if (initial) handle(*initial);
}

void ExternalFileService::handle(const ExternalImportFile& file) {
  if (!_c.loggedIn()) {
    _stash = file;
    Global::logger().i("登录态未就绪，暂存外部导入文件: " + file.name);
    return;
  }
  _c.openExcelImport(ExcelImportArgs{file});
}

}  // namespace vokra
