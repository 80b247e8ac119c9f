/*
 * Queries the cloud account's balance and resource packages through the app server and turns the
 * loosely shaped JSON into rows, tiles and colour tones. The free functions are pure and tolerate
 * missing or mistyped members, so a view can call them on whatever the state holds. The state
 * object runs the two queries independently, stores each raw answer and signals a change. Their
 * failures differ: a failed balance query shows a toast and keeps the old value, while packages
 * log the trouble and may end up as an empty list.
 */
#include "app/state/admin/aliyun_resource_management_state.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "app/api/api.h"
#include "app/api/endpoints/operations_endpoints.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/services/toast_util.h"
#include "app/util/bounded_json.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

using nlohmann::json;

// Points into the given object, so the result must not outlive it. A value that is no object gives
// null just like a missing key, but a member holding JSON null gives a real pointer, which callers
// have to test separately.
const json* memberOf(const json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A missing member and a JSON null both read as "null".
std::string typeName(const json* value) { return value ? value->type_name() : "null"; }

// A decimal as the server writes amounts ("-500.00", "12.5", "1e3", "NaN", "Infinity"); none for
// anything else (hexadecimal and "inf" included).
std::optional<double> readDecimal(std::string_view raw) {
  const std::string t = text::trim(raw);
  std::string_view s = t;
  const bool negative = !s.empty() && s.front() == '-';
  // The sign is cut off here and applied at the end, because std::from_chars does not accept a
  // leading plus.
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  if (s == "NaN") return std::numeric_limits<double>::quiet_NaN();
  if (s == "Infinity") return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  // The scan checks the whole shape before any conversion, which keeps out spellings
  // std::from_chars would take, such as "inf". Digits are counted on both sides of the point, so
  // ".5" and "5." pass while "." alone does not.
  size_t i = 0, digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    const size_t expStart = j;
    while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
    // An exponent mark needs at least one digit after it: "1e3" passes, "1e" and "1e+" do not.
    if (j == expStart) return std::nullopt;
    i = j;
  }
  // Anything left over, such as a unit or a thousands comma, makes the text no number: "1,000"
  // stops at the comma.
  if (i != s.size()) return std::nullopt;
  double value = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (error == std::errc::result_out_of_range) {
    value = std::numeric_limits<double>::infinity();  // far beyond any balance: its sign is what counts
  } else if (error != std::errc() || end != s.data() + s.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

// A balance value: the text itself, a number as written; anything else counts as absent.
std::string amountText(const json* value) {
  if (!value) return "-";
  if (value->is_string()) return value->get<std::string>();
  // Numbers are written out as JSON text, so they go through the same tone reading as strings do.
  if (value->is_number()) return value->dump();
  return "-";
}

}  // namespace

ResourceTone amountTone(std::string_view amount) {
  if (amount == "-") return ResourceTone::red;
  const double value = readDecimal(amount).value_or(0.0);
  // The NaN test is needed because NaN < 0 is false and would come out green. "-500.00" is red,
  // "0" and "12.5" are green.
  return std::isnan(value) || value < 0 ? ResourceTone::red : ResourceTone::green;
}

ResourceTone packageStatusTone(std::string_view status) {
  // Green is tested first, so a status holding words of both groups is green. An empty status
  // matches nothing and ends up orange.
  if (text::contains(status, "有效") || text::contains(status, "Active")) return ResourceTone::green;
  if (text::contains(status, "过期") || text::contains(status, "Expired")) return ResourceTone::red;
  return ResourceTone::orange;
}

std::vector<BalanceRow> balanceRows(const json& balance) {
  const json* currency = memberOf(balance, "currency");
  // One currency serves all three rows; a currency that is not a string falls back as if it were
  // absent.
  const std::string unit = currency && currency->is_string() ? currency->get<std::string>() : "CNY";
  std::vector<BalanceRow> rows;
  for (const auto& [label, key] : {std::pair{"可用余额", "availableAmount"}, std::pair{"可用现金", "availableCashAmount"},
                                   std::pair{"信用额度", "creditAmount"}}) {
    rows.push_back({label, amountText(memberOf(balance, key)), unit});
  }
  return rows;
}

ResourcePackageTile packageTile(const json& package) {
  ResourcePackageTile tile;
  const json* name = memberOf(package, "InstanceName");
  tile.name = name && name->is_string() ? name->get<std::string>() : "未知资源包";
  const json* expiry = memberOf(package, "ExpiryTime");
  // A JSON null counts as absent, and a value that is neither null nor a string, such as a number,
  // is shown as its JSON text.
  tile.expiry = "有效期至: " + (!expiry || expiry->is_null()   ? std::string("-")
                                : expiry->is_string()          ? expiry->get<std::string>()
                                                               : expiry->dump());
  const json* status = memberOf(package, "Status");
  const bool hasStatus = status && status->is_string();
  // The tone is taken from this text and not from the "-" shown, so a missing status is orange.
  const std::string statusText = hasStatus ? status->get<std::string>() : "";
  tile.status = hasStatus ? statusText : "-";
  tile.tone = packageStatusTone(statusText);
  return tile;
}

ParsedPackages parseResourcePackages(const std::string& text) {
  const json decoded = boundedJson::parse(text);
  // Only a wrong outermost type throws. Wrong types further in become warnings, and the packages
  // that can be read are still returned.
  if (!decoded.is_object()) throw std::runtime_error("资源包数据不是 JSON 对象，实际类型: " + std::string(decoded.type_name()));
  ParsedPackages parsed;
  const json* instances = memberOf(decoded, "Instances");
  // The expected shape is {"Instances": {"Instance": [...]}}; a fault at either level returns an
  // empty list with its warnings.
  if (!instances || !instances->is_object()) {
    parsed.warnings.push_back("资源包数据格式错误: Instances 不是 Map 类型，实际类型: " + typeName(instances));
    parsed.warnings.push_back("完整数据: " + decoded.dump());
    return parsed;
  }
  const json* list = memberOf(*instances, "Instance");
  if (!list || !list->is_array()) {
    parsed.warnings.push_back("资源包数据格式错误: Instance 不是 List 类型，实际类型: " + typeName(list));
    return parsed;
  }
  for (const auto& item : *list) {
    if (item.is_object()) {
      parsed.packages.push_back(item);
    } else {
      parsed.warnings.push_back("资源包数据格式错误: 跳过不是 Map 类型的资源包，实际类型: " + std::string(item.type_name()));
    }
  }
  return parsed;
}

AliyunResourceManagementState::AliyunResourceManagementState(Deps deps) : _d(std::move(deps)) {}

Task<void> AliyunResourceManagementState::loadData() {
  auto self = shared_from_this();
  // Both tasks are collected first and then awaited together, so neither query waits for the
  // other's answer.
  std::vector<Task<void>> both;
  both.push_back(refreshBalance());
  both.push_back(refreshResourcePackages());
  co_await engine::whenAll(std::move(both));
}

Task<void> AliyunResourceManagementState::refreshBalance() {
  auto self = shared_from_this();
  std::optional<std::string> failure;
  try {
    const auto result = co_await LoadingUtils::withoutApiLoading(_d.queryAliyunBalance());
    if (!_shown) co_return;
    // Success without data is handled as a failure, since there would be nothing to put on the
    // card.
    if (result.success && result.data) {
      _balance = result.data->json;
      _changed.emit();
      co_return;
    }
    failure = result.msg.value_or("未知错误");
  } catch (...) {
    Global::logger().e("查询阿里云余额失败", std::current_exception());
    failure = engine::describeError(std::current_exception());
  }
  // Checked again because an exception skips the check inside the try block.
  if (_shown) ToastUtil::error("查询失败: " + *failure);
}

Task<void> AliyunResourceManagementState::refreshResourcePackages() {
  auto self = shared_from_this();
  // Every path that reaches the assignment at the end has filled this: with the parsed list, or
  // with an empty one after an exception. A refusal returns earlier and leaves the stored list
  // alone.
  std::optional<std::vector<json>> packages;
  try {
    const auto result = co_await LoadingUtils::withoutApiLoading(_d.queryAliyunResourcePackages());
    if (!_shown) co_return;
    if (!result.success || !result.data) {
      // The card keeps what it showed.
      Global::logger().w("资源包查询失败: " + result.msg.value_or("未知错误"));
      co_return;
    }
    // The inner try separates unreadable text from a failed query, so that the raw answer can be
    // logged with it.
    try {
      auto parsed = parseResourcePackages(*result.data);
      for (const auto& w : parsed.warnings) Global::logger().w(w);
      packages = std::move(parsed.packages);
    } catch (...) {
      Global::logger().e("解析资源包数据失败", std::current_exception());
      Global::logger().w("原始数据: " + *result.data);
      packages.emplace();
    }
  } catch (...) {
    Global::logger().e("查询资源包失败", std::current_exception());
    packages.emplace();
  }
  if (!_shown) co_return;
  _packages = std::move(packages);
  _changed.emit();
}

}  // namespace vokra
