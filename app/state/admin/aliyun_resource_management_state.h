#pragma once
// Cloud resources ("阿里云资源管理"): the balance of the cloud account the app server uses and the state
// of its resource packages, both asked of the app server (which holds the account's key). Nothing is
// changed or stored. The two queries run at once, each updating its own card as its answer arrives;
// every answer is applied in the order it arrives, also when a refresh overlaps a load.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/result.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// The meaning of a status colour: valid or non-negative, expired or negative, anything else.
enum class ResourceTone { green, red, orange };

// "-" is red; otherwise the text read as a decimal (a text that is no number counts as 0) is green
// from 0 up and red when negative or not a number.
ResourceTone amountTone(std::string_view amount);
// Case-sensitive containment, first match: "有效" or "Active" green, "过期" or "Expired" red, else orange.
ResourceTone packageStatusTone(std::string_view status);

struct BalanceRow {
  std::string label;   // "可用余额", "可用现金", "信用额度"
  std::string amount;  // "-" when absent
  std::string currency;  // "CNY" when absent
  bool operator==(const BalanceRow&) const = default;
};
// The three rows of the balance object.
std::vector<BalanceRow> balanceRows(const nlohmann::json& balance);

struct ResourcePackageTile {
  std::string name;    // "未知资源包" when absent
  std::string expiry;  // "有效期至: <ExpiryTime or ->"
  std::string status;  // "-" when absent
  ResourceTone tone = ResourceTone::orange;
  bool operator==(const ResourcePackageTile&) const = default;
};
ResourcePackageTile packageTile(const nlohmann::json& package);

// The package list of the packages answer's text, with the warnings its shape earns. A text that is
// not a JSON object fails with an exception.
struct ParsedPackages {
  std::vector<nlohmann::json> packages;
  std::vector<std::string> warnings;
};
ParsedPackages parseResourcePackages(const std::string& text);

class AliyunResourceManagementState : public std::enable_shared_from_this<AliyunResourceManagementState> {
 public:
  struct Deps {
    std::function<Task<Result<JsonMap>>()> queryAliyunBalance;
    std::function<Task<Result<std::string>>()> queryAliyunResourcePackages;
  };

  explicit AliyunResourceManagementState(Deps deps);

  // Absent until the first successful balance answer.
  const std::optional<nlohmann::json>& balance() const { return _balance; }
  // Absent until the first packages answer that is not a refusal has been handled.
  const std::optional<std::vector<nlohmann::json>>& packages() const { return _packages; }

  // Both queries at once; finishes when both have.
  Task<void> loadData();
  Task<void> refreshBalance();
  Task<void> refreshResourcePackages();

  void pageGone() { _shown = false; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  Deps _d;
  bool _shown = true;
  std::optional<nlohmann::json> _balance;
  std::optional<std::vector<nlohmann::json>> _packages;
  engine::Signal<> _changed;
};

}  // namespace vokra
