/*
 * Keeps the record of the installed model in a JSON file with a copy in memory, and reads the
 * metadata of downloadable models from a URL or a local file. loadLocalState fills the copy, and
 * clearModel uses it to find the model file before dropping both. fetchRemoteMeta works apart from
 * that record. Exceptions in these three are logged and end in an empty or partial result, so
 * callers cannot tell a failure from absence by the result alone.
 */
#include "app/services/ai/ai_model_manager.h"

#include <filesystem>
#include <stdexcept>

#include "app/api/config.h"
#include "app/api/http_client.h"
#include "app/util/app_clock.h"
#include "app/util/app_dirs.h"
#include "app/util/bounded_json.h"
#include "app/util/files.h"
#include "app/util/logger.h"
#include "app/util/text.h"

namespace vokra {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxMetaFileBytes = 1 << 20;

// Absent and null both give nothing, while a number or other type throws and so rejects the whole
// record being read.
std::optional<std::string> metaTextField(const nlohmann::json& j, const char* key) {
  const auto it = j.find(key);
  if (it == j.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not text");
  return it->get<std::string>();
}

std::string textOr(const nlohmann::json& j, const char* key, std::string fallback) {
  return metaTextField(j, key).value_or(std::move(fallback));
}

// The file's text, or nothing when there is no such file. Small files written by us or an admin only.
std::optional<std::string> readSmallFileIfAny(const std::string& path) {
  // With an error code, exists answers false instead of throwing, so a path that cannot be
  // examined counts as no file.
  std::error_code ec;
  if (!fs::exists(path, ec)) return std::nullopt;
  return files::readRegularFile(path, kMaxMetaFileBytes);
}

// An integer, or decimal text; anything else is 0.
std::int64_t sizeOf(const nlohmann::json& j) {
  // Unlike the text fields, a wrong type does not reject the record: "123" gives 123, 12.5 gives
  // 0.
  const auto it = j.find("sizeBytes");
  if (it == j.end()) return 0;
  if (it->is_number_integer()) return it->get<std::int64_t>();
  if (it->is_string()) return text::parseInteger(it->get<std::string>()).value_or(0);
  return 0;
}

}  // namespace

// These names are stored as "profile" in the state and are also the keys looked up in the remote
// metadata, so changing one breaks both.
const char* toString(AiModelProfile profile) {
  return profile == AiModelProfile::desktopFull ? "desktopFull" : "mobileLite";
}

AiModelProfile aiModelProfileFromName(const std::string& name) {
  return name == "desktopFull" ? AiModelProfile::desktopFull : AiModelProfile::mobileLite;
}

AiModelLocalState AiModelLocalState::fromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("the model state is not a JSON object");
  AiModelLocalState s;
  s.id = textOr(j, "id", "");
  s.version = textOr(j, "version", "");
  s.profile = aiModelProfileFromName(textOr(j, "profile", "mobileLite"));
  s.localPath = textOr(j, "localPath", "");
  s.sizeBytes = sizeOf(j);
  return s;
}

nlohmann::ordered_json AiModelLocalState::toJson() const {
  return {{"id", id}, {"version", version}, {"profile", toString(profile)}, {"localPath", localPath},
          {"sizeBytes", sizeBytes}};
}

AiModelMeta AiModelMeta::fromJson(const nlohmann::json& j) {
  if (!j.is_object()) throw std::invalid_argument("the model metadata is not a JSON object");
  AiModelMeta m;
  m.id = metaTextField(j, "id");
  m.version = metaTextField(j, "version");
  m.fileName = metaTextField(j, "fileName");
  m.downloadUrl = metaTextField(j, "downloadUrl");
  m.sizeBytes = sizeOf(j);
  m.checksum = metaTextField(j, "checksum");
  return m;
}

AiModelManager& AiModelManager::instance() {
  // The directory is fixed at first use, but the URL function is called again for each request and
  // so follows a changed configuration.
  static AiModelManager manager(Options{AppDirs::support() + "/ai_models", [] { return Config::aiModelUrl(); }});
  return manager;
}

AiModelManager::AiModelManager(Options options) : _options(std::move(options)) {}

std::string AiModelManager::rootDirectory() const {
  AppDirs::ensureExists(_options.rootDirectory);
  return _options.rootDirectory;
}

std::string AiModelManager::stateFilePath() const { return _options.rootDirectory + "/model_state.json"; }

Task<std::optional<AiModelLocalState>> AiModelManager::loadLocalState() {
  // Only a successful read is kept; after a missing or broken file the next call reads the disk
  // again.
  if (_state) co_return _state;
  try {
    const auto text = readSmallFileIfAny(stateFilePath());
    if (!text || text->empty()) co_return std::nullopt;
    _state = AiModelLocalState::fromJson(boundedJson::parse(*text));
    co_return _state;
  } catch (const std::exception& e) {
    appLogger().e(std::string("读取本地 AI 模型状态失败: ") + e.what());
    co_return std::nullopt;
  }
}

Task<void> AiModelManager::clearModel() {
  try {
    // The model's path is known only from the record, so this must come before the state file is
    // removed. If deleting the model throws, the state file stays and a later call can still find
    // the model.
    const auto state = co_await loadLocalState();
    std::error_code ec;
    if (state && !state->localPath.empty() && fs::is_regular_file(state->localPath, ec)) {
      fs::remove(state->localPath);
      appLogger().i("模型文件已删除: " + state->localPath);
    }
    const std::string path = stateFilePath();
    if (fs::exists(path, ec)) fs::remove(path);
  } catch (const std::exception& e) {
    appLogger().e(std::string("删除本地 AI 模型失败: ") + e.what());
  }
  _state.reset();
}

std::string AiModelManager::metaUrl() const {
  const std::string url = _options.configuredMetaUrl();
  appLogger().d("使用服务器模型元数据: " + url);
  // The changing time makes each request's URL differ, so a cache keyed by URL does not answer
  // with old metadata.
  return url + "?t=" + std::to_string(AppClock::now().millisecondsSinceEpoch());
}

Task<std::map<AiModelProfile, AiModelMeta>> AiModelManager::fetchRemoteMeta() {
  std::map<AiModelProfile, AiModelMeta> result;
  try {
    const std::string configured = _options.configuredMetaUrl();
    std::string text;
    if (configured.rfind("file://", 0) == 0) {
      const std::string path = configured.substr(7);
      auto local = readSmallFileIfAny(path);
      if (!local) {
        appLogger().w("本地模型元数据文件不存在: " + path);
        co_return result;
      }
      text = std::move(*local);
    } else {
      // A plain request: none of the app's headers or hooks belong on the content server.
      auto http = HttpClient::create({});
      HttpRequest request;
      request.path = metaUrl();
      request.responseType = ResponseType::text;
      std::optional<HttpResponse> response;
      try {
        response = co_await http->send(std::move(request));
      } catch (const HttpError& e) {
        // An error with a status still carries a response and joins the status check below; one
        // without has nothing to inspect and goes to the outer handler.
        if (!e.status()) throw;
        response = e.response();
      }
      if (response->status != 200) {
        appLogger().w("获取 AI 模型元数据失败，状态码: " + std::to_string(response->status));
        co_return result;
      }
      text = response->body;
    }
    const auto j = boundedJson::parse(text);
    if (!j.is_object()) co_return result;
    for (const auto profile : {AiModelProfile::mobileLite, AiModelProfile::desktopFull}) {
      const auto it = j.find(toString(profile));
      if (it == j.end() || !it->is_object()) continue;
      // A wrongly typed text field throws out of the loop: profiles added before it stay in the
      // result, later ones are not read.
      result.emplace(profile, AiModelMeta::fromJson(*it));
    }
  } catch (const std::exception& e) {
    appLogger().e(std::string("读取 AI 模型元数据失败: ") + e.what());
  }
  co_return result;
}

}  // namespace vokra
