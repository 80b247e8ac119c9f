/*
 * Supplies the projection that turns a word vector into a point in 3D. loadConfig tries the
 * configuration published in the database, then the default asset, and settles for a zero matrix
 * when neither is accepted. Reading the asset, parsing and checking run on a worker through check,
 * which returns its verdict as data; accepted then logs any refusal back in the coroutine.
 * projectTo3D uses whatever was settled on and gives the origin until a load has finished.
 */
#include "app/services/embedding/pca_projection_service.h"

#include <nlohmann/json.hpp>

#include "app/db/db.h"
#include "app/util/bounded_json.h"
#include "app/util/files.h"
#include "app/util/logger.h"
#include "engine/async/runtime.h"
#include "engine/binding.h"

namespace vokra {

PcaProjectionService::PcaProjectionService(Sources sources)
    : _sources(std::move(sources)), _projection(std::make_shared<const PcaProjection>(PcaProjection::zero())) {}

PcaProjectionService& PcaProjectionService::instance() {
  static PcaProjectionService service({
      .database = [] { return MyDatabase::instance(); },
      // The path is taken here, on the main loop: the read runs on a worker, and the binding must not be
      // made first there (its toolkit error handler belongs to the thread that makes it).
      .readDefaultConfig = [path = engine::Binding::ensureInitialized().assetsDir() + "/" + kAssetName] {
        return files::readFile(path);
      },
  });
  return service;
}

// No value means no shape fault to report, not that the text is valid: text that is no object, or
// lacks either array, also gives none. It is therefore meaningful only after parse has accepted
// the text, the order check keeps.
std::optional<std::string> PcaProjectionService::shapeProblem(std::string_view configJson) {
  const auto doc = boundedJson::parseOrDiscarded(configJson);
  if (!doc.is_object()) return std::nullopt;
  const auto mean = doc.find("mean");
  const auto components = doc.find("components");
  if (mean == doc.end() || components == doc.end() || !mean->is_array() || !components->is_array()) {
    return std::nullopt;
  }
  const auto expected = std::to_string(PcaProjection::kBits);
  if (mean->size() != PcaProjection::kBits) return "mean 有 " + std::to_string(mean->size()) + " 个值，期望 " + expected;
  if (components->size() != PcaProjection::kBits)
    return "components 有 " + std::to_string(components->size()) + " 行，期望 " + expected;
  // Stops at the first bad row and names it counting from 0, so a fault in the third row is
  // reported as row 2.
  for (std::size_t i = 0; i < components->size(); ++i) {
    const auto& row = (*components)[i];
    if (!row.is_array() || row.size() != 3)
      return "components 第 " + std::to_string(i) + " 行不是 3 个值";
  }
  return std::nullopt;
}

// Touches neither the service's members nor the logger, so it can run on a worker; the refusal
// travels back as text.
PcaProjectionService::Checked PcaProjectionService::check(const std::string& text) {
  Checked out;
  std::string error;
  out.projection = PcaProjection::parse(text, &error);
  if (!out.projection) {
    out.refusal = "加载 PCA 配置失败: " + error;
  } else if (auto problem = shapeProblem(text)) {
    // A parsed matrix of the wrong shape must be cleared, since accepted looks only at whether a
    // projection is present.
    out.projection.reset();
    out.refusal = "PCA 配置形状不符，已拒绝: " + *problem;
    out.wrongShape = true;
  }
  return out;
}

std::optional<PcaProjection> PcaProjectionService::accepted(Checked checked, std::string_view source) {
  if (checked.projection) return std::move(checked.projection);
  const std::string line = checked.refusal + " (" + std::string(source) + ")";
  if (checked.wrongShape) {
    appLogger().w(line);
  } else {
    appLogger().e(line);
  }
  return std::nullopt;
}

Task<std::optional<std::string>> PcaProjectionService::publishedConfig() {
  try {
    auto db = _sources.database();
    // Awaited for its effect: the connection has to be open before the table is queried. A failure
    // here is logged and counts as nothing published, so the default still gets its turn.
    co_await db->connection();
    if (auto row = db->pcaProjectionConfigs().selectFirst("WHERE \"id\" = ?", {kLatestProjectionId})) {
      co_return row->configJson;
    }
  } catch (const std::exception& e) {
    appLogger().e(std::string("加载 PCA 配置失败: ") + e.what());
  }
  co_return std::nullopt;
}

Task<void> PcaProjectionService::loadConfig() {
  std::optional<PcaProjection> chosen;
  if (auto published = co_await publishedConfig()) {
    appLogger().i("从数据库读取到已发布的 PCA 投影配置");
    Checked checked = co_await engine::runInBackground([text = std::move(*published)] { return check(text); });
    chosen = accepted(std::move(checked), "数据库");
  }
  // Reached with nothing published and also when the published text was refused, so a bad
  // published configuration falls back to the asset.
  if (!chosen) {
    try {
      Checked checked = co_await engine::runInBackground([read = _sources.readDefaultConfig] { return check(read()); });
      chosen = accepted(std::move(checked), "assets");
      if (chosen) appLogger().i("已从 assets 读取默认 PCA 投影配置");
    } catch (const std::exception& e) {
      appLogger().w(std::string("未在 assets 找到默认的 PCA 配置，将使用零矩阵初始化: ") + e.what());
    }
  }
  _projection = std::make_shared<const PcaProjection>(chosen ? std::move(*chosen) : PcaProjection::zero());
  // Set even when the zero matrix was the outcome, so ensureInitialized does not try again; only a
  // direct call of loadConfig does.
  _loaded = true;
  // Moving the matrix out leaves the optional engaged, so this still tells a real matrix from the
  // zero one. The sizes are read from _projection because chosen has been emptied.
  if (chosen) {
    appLogger().i("PCA 投影矩阵加载成功。维度: mean=" + std::to_string(_projection->mean.size()) +
                  ", components=" + std::to_string(_projection->components.size()) + "x3");
  }
}

Task<void> PcaProjectionService::ensureInitialized() {
  if (!_loaded) co_await loadConfig();
}

std::array<double, 3> PcaProjectionService::projectTo3D(std::span<const std::uint8_t> vector) const {
  if (!_loaded) return {0.0, 0.0, 0.0};
  return _projection->project(db::Bytes(vector.begin(), vector.end()));
}

}  // namespace vokra
