/*
 * Checks a version file for a newer build, then downloads the package, verifies it and starts it.
 * evaluate turns the file into a result, and the caller passes an UpdateInfo built from it to
 * downloadUpdate. The SHA-256 is computed while the package is being written, and the file is made
 * executable only after the digest has matched. A failed check yields no result, whereas a failed
 * download is shown as a toast. The notifier's state is published through _state, and coroutines
 * that may outlive the notifier test a lifetime token before touching it.
 */
#include "app/services/update/update_service.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "app/api/config.h"
#include "app/api/http_client.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/services/platform/process_exit.h"
#include "app/services/toast_util.h"
#include "app/util/app_dirs.h"
#include "app/util/bounded_json.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"
#include "engine/channel.h"
#include "engine/debug_print.h"
#include "engine/plugins/plugins.h"

namespace vokra {

namespace {

// An integer, or a text holding one; an unparsable text counts as absent, any other type is an error.
std::optional<std::int64_t> readCode(const nlohmann::json& file, const char* key) {
  const auto it = file.find(key);
  if (it == file.end() || it->is_null()) return std::nullopt;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) return text::parseInteger(text::trim(it->get<std::string>()));
  throw std::runtime_error(std::string("\"") + key + "\" 的类型不对");
}

// Brings digests to one form: GLib returns lower-case hex, while the version file may use capitals
// or surrounding spaces.
std::string lowerHex(const std::string& s) { return text::toLower(text::trim(s)); }

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

std::shared_ptr<UpdateProgressDialog>& installedDialog() {
  static std::shared_ptr<UpdateProgressDialog> dialog;
  return dialog;
}

}  // namespace

// An absent argument keeps the present value, so copyWith(true) changes the checking flag alone.
UpdateState UpdateState::copyWith(std::optional<bool> checking, std::optional<std::string> name,
                                  std::optional<std::string> version) const {
  return {checking.value_or(isChecking), name ? std::move(*name) : packageName,
          version ? std::move(*version) : currentVersion};
}

UpdateInfo UpdateInfo::forLinux(const UpdateCheckResult& check, const std::string& linuxUrl) {
  return {linuxUrl + "?ver=" + std::to_string(check.verCode), check.belowMinVersion, check.sha256};
}

void SystemPackageLauncher::makeExecutable(const std::string& path) {
  if (g_chmod(path.c_str(), 0755) != 0) throw std::runtime_error(std::string("chmod 失败: ") + g_strerror(errno));
}

// The path must be complete, since without a search flag GLib does not look through PATH. A failed
// exec is reported here as well, so returning without an exception means the program was started.
void SystemPackageLauncher::start(const std::string& path) {
  // The package itself is the program: no shell reads its path.
  gchar* argv[] = {const_cast<gchar*>(path.c_str()), nullptr};
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error)) {
    // GLib hands over ownership of the error, so its text is copied before it is freed.
    std::string message = error ? error->message : "无法启动";
    if (error) g_error_free(error);
    throw std::runtime_error(message);
  }
}

Task<void> SystemPackageLauncher::openWithDesktop(const std::string& path) {
  const auto answer = co_await engine::MethodChannel(engine::plugins::kOpenFileChannel)
                          .invokeMethod("open", {{"filePath", path}});
  // Anything but an object whose type is "done" counts as a failure, which downloadUpdate then
  // logs.
  if (!answer.is_object() || answer.value("type", "") != "done")
    throw std::runtime_error(answer.is_object() ? answer.value("message", "无法打开") : "无法打开");
}

UpdateNotifier::Collaborators UpdateNotifier::appCollaborators() {
  Collaborators c;
  c.updateUrl = [] { return Config::updateUrl(); };
  c.documentsDir = [] { return AppDirs::documents(); };
  c.packageInfo = []() -> Task<PackageInfo> {
    const auto build = Global::knownBuildNumber();
    if (!build) throw std::runtime_error("构建号未知");
    co_return PackageInfo{AppDirs::kApplicationId, *build};
  };
  c.launcher = std::make_shared<SystemPackageLauncher>();
  // Looked up at each download, so a dialog installed after the notifier was created is still
  // found.
  c.dialog = [] { return installedDialog(); };
  c.exitProcess = [](int status) { exitProcess(status); };
  return c;
}

UpdateNotifier& UpdateNotifier::instance() {
  static UpdateNotifier notifier(appCollaborators());
  return notifier;
}

void UpdateNotifier::installProgressDialog(std::shared_ptr<UpdateProgressDialog> dialog) {
  installedDialog() = std::move(dialog);
}

// The package details arrive later through the detached coroutine; until then the state holds its
// initial values.
UpdateNotifier::UpdateNotifier(Collaborators collaborators) : _c(std::move(collaborators)) {
  engine::detach(readPackageInfo());
}

Task<void> UpdateNotifier::readPackageInfo() {
  if (!_c.packageInfo) co_return;
  // Taken before the first wait, because the notifier may be destroyed while the package details
  // are being read.
  const auto alive = _lifetime.token();
  try {
    const PackageInfo info = co_await _c.packageInfo();
    if (alive) _state.set(_state.get().copyWith(std::nullopt, info.packageName, info.buildNumber));
  } catch (const std::exception& e) {
    engine::debugPrint(std::string("获取包信息失败: ") + e.what());
  }
}

// Text that is not a number gives 0, so every positive version code counts as newer.
std::int64_t UpdateNotifier::buildNumberOf(const std::string& buildNumber) {
  return text::parseInteger(text::trim(buildNumber)).value_or(0);
}

// With verCode 20 and minVerCode 15, build 12 has an update and is below the minimum, build 17
// just has an update, and build 20 gives no result. A wrongly typed field throws, and
// checkForUpdateOnStartup then drops the whole check.
std::optional<UpdateCheckResult> UpdateNotifier::evaluate(const std::string& body, std::int64_t current) {
  const auto file = boundedJson::parse(body);
  if (!file.is_object()) throw std::runtime_error("版本文件不是 JSON 对象");
  const auto verCode = readCode(file, "verCode");
  const auto minVerCode = readCode(file, "minVerCode");
  if (!verCode) return std::nullopt;
  UpdateCheckResult result;
  result.verCode = *verCode;
  result.hasUpdate = current < *verCode;
  result.belowMinVersion = minVerCode && current < *minVerCode;
  // The two flags are independent: with verCode 20 and minVerCode 25, build 22 has no newer
  // version but is still reported as below the minimum.
  if (!result.hasUpdate && !result.belowMinVersion) return std::nullopt;
  if (const auto changes = file.find("changes"); changes != file.end() && !changes->is_null())
    result.changes = changes->get<std::vector<std::string>>();
  if (const auto digest = file.find("sha256"); digest != file.end() && !digest->is_null())
    result.sha256 = lowerHex(digest->get<std::string>());
  return result;
}

Task<std::optional<UpdateCheckResult>> UpdateNotifier::checkForUpdateOnStartup(std::int64_t currentBuild) {
  // A call during a running check returns the same empty answer as "no update".
  if (_state.get().isChecking) co_return std::nullopt;
  _state.set(_state.get().copyWith(true));
  const auto alive = _lifetime.token();
  std::optional<UpdateCheckResult> result;
  try {
    const auto limit = _c.checkLimit;
    auto http = HttpClient::create({.baseUrl = {}, .timeouts = {limit, limit, limit}});
    HttpRequest request;
    request.path = _c.updateUrl();
    // Microseconds divided by 1000 give a millisecond stamp, which changes the URL from one check
    // to the next so that a cache has no stored answer for it.
    request.query.add("t", static_cast<std::int64_t>(g_get_real_time() / 1000));
    request.responseType = ResponseType::text;
    // The whole check, not only each wait, is cut at the limit.
    CancelToken cancel;
    request.cancelToken = cancel;
    auto timer = engine::Timer::once(limit, [cancel]() mutable { cancel.cancel(); });
    try {
      const HttpResponse response = co_await http->send(std::move(request));
      // Any other status leaves the result empty, without an error.
      if (response.status == 200) result = evaluate(response.body, currentBuild);
    } catch (const HttpError& e) {
      // The timer's cancellation is turned into a message with the limit in seconds: 5000 ms reads
      // as 5.
      if (e.kind() == HttpErrorKind::cancelled)
        throw std::runtime_error("超过 " + std::to_string(limit.count() / 1000) + " 秒未完成");
      throw;
    }
  } catch (const std::exception& e) {
    // Swallowed so that the checking flag is cleared below; otherwise later checks would return at
    // once.
    engine::debugPrint(std::string("检查更新失败: ") + e.what());
    result.reset();
  }
  if (alive) _state.set(_state.get().copyWith(false));
  co_return result;
}

Task<std::string> UpdateNotifier::download(const std::string& url, const std::string& target,
                                           const std::shared_ptr<UpdateProgressDialog>& dialog) {
  // Closed when this coroutine returns, before the caller starts the package: Linux refuses to
  // execute a file that is still open for writing.
  std::unique_ptr<FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
  if (!out) throw std::runtime_error("无法写入 " + target + ": " + g_strerror(errno));
  GChecksum* sum = g_checksum_new(G_CHECKSUM_SHA256);
  std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(sum, g_checksum_free);
  bool writeFailed = false;
  HttpRequest request;
  request.path = url;
  request.responseType = ResponseType::stream;
  request.onData = [&](std::string_view chunk) {
    // A failed write is just noted here and turned into an error once the transfer is over.
    if (std::fwrite(chunk.data(), 1, chunk.size(), out.get()) != chunk.size()) writeFailed = true;
    g_checksum_update(sum, reinterpret_cast<const guchar*>(chunk.data()), static_cast<gssize>(chunk.size()));
  };
  request.onReceiveProgress = [dialog](std::int64_t received, std::int64_t total) {
    // Without a known total there is no fraction to show. 5 MB of 20 MB gives 0.25.
    if (dialog && total > 0) dialog->setProgress(static_cast<double>(received) / static_cast<double>(total));
  };
  auto http = HttpClient::create({});
  co_await http->send(std::move(request));
  // fwrite may leave data in the buffer, so a full disk can first show up in this flush.
  if (std::fflush(out.get()) != 0 || writeFailed) throw std::runtime_error("写入安装包失败: " + target);
  co_return std::string(g_checksum_get_string(sum));
}

Task<void> UpdateNotifier::downloadUpdate(UpdateInfo info) {
  auto dialog = _c.dialog ? _c.dialog() : nullptr;
  if (dialog) {
    dialog->setProgress(0);
    dialog->show();
  }
  // The exchange empties the pointer, so a second call does nothing. That happens when the digest
  // check fails after the dialog was closed.
  const auto closeDialog = [&dialog] {
    if (auto d = std::exchange(dialog, nullptr)) d->close();
  };
  std::string target;
  try {
    const std::string documents = _c.documentsDir();
    if (documents.empty()) throw std::runtime_error("找不到应用文档目录");
    // Everything after the last slash is used, including a query: x/app.bin?ver=12 is saved as
    // app.bin?ver=12. Without a slash, npos + 1 wraps to 0 and the whole text is the name. An
    // empty name, "." and ".." would denote a directory and are refused.
    const std::string name = info.url.substr(info.url.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..") throw std::runtime_error("安装包地址没有文件名: " + info.url);
    AppDirs::ensureExists(documents);
    target = documents + "/" + name;
    const std::string digest = co_await download(info.url, target, dialog);
    closeDialog();
    // A missing digest is refused just like a wrong one, and the handler below deletes the file.
    if (!info.sha256 || info.sha256->empty()) throw std::runtime_error("版本文件没有提供安装包的 SHA-256");
    if (digest != lowerHex(*info.sha256)) throw std::runtime_error("安装包校验失败（SHA-256 不符）");
  } catch (const std::exception& e) {
    // target is still empty if the failure came before a file name was settled; otherwise a
    // partial or rejected package is removed.
    if (!target.empty()) g_remove(target.c_str());
    closeDialog();
    ToastUtil::error("Linux 更新失败: " + ErrorHandler::userMessageOf(std::current_exception()));
    co_return;
  }
  // Kept as text because the fallback has to be awaited, which a catch block does not allow.
  std::optional<std::string> startFailure;
  try {
    _c.launcher->makeExecutable(target);
    _c.launcher->start(target);
  } catch (const std::exception& e) {
    startFailure = e.what();
  }
  if (!startFailure) {
    // The app quits only once the new package has started. The co_return covers an exitProcess
    // collaborator that comes back.
    _c.exitProcess(0);
    co_return;
  }
  engine::debugPrint("启动安装包失败: " + *startFailure);
  std::optional<std::string> openFailure;
  try {
    // By now the package has passed the digest check, so it is kept even if this fails too, and
    // the hint is shown either way.
    co_await _c.launcher->openWithDesktop(target);
  } catch (const std::exception& e) {
    openFailure = e.what();
  }
  if (openFailure) engine::debugPrint("打开安装包失败: " + *openFailure);
  ToastUtil::info(kCannotStartHint);
}

}  // namespace vokra
