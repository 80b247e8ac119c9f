#pragma once
// The search sheet of the removal card ("搜索系统词书"): the server's system books whose name matches a
// keyword, to pick a book's id from. Each submitted text is searched as typed; only the latest search
// is shown, and nothing changes once the sheet has closed.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/result.h"
#include "app/state/admin/load_generation.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct SystemDictEntry {
  std::string id;                   // the entry's "id" as text: a number in decimal, a text as it is
  std::optional<std::string> name;  // "name", when it is a text

  static SystemDictEntry fromJson(const nlohmann::json& entry);
  // The name, or "未命名词库".
  std::string shownName() const;
  bool operator==(const SystemDictEntry&) const = default;
};

class SystemDictSearch : public std::enable_shared_from_this<SystemDictSearch> {
 public:
  using Search = std::function<Task<Result<std::vector<nlohmann::json>>>(const std::string& keyword)>;
  // Through the shared REST client.
  static Search appSearch();

  explicit SystemDictSearch(Search search);

  enum class Phase {
    loading,  // the latest search is awaited
    failed,   // "搜索失败, 请检查网络"
    empty,    // "未能找到符合条件的系统词书"
    results,
  };
  Phase phase() const { return _phase; }
  // In the server's order.
  const std::vector<SystemDictEntry>& entries() const { return _entries; }
  const std::string& keyword() const { return _keyword; }

  // The keyword is taken unchanged, blanks included.
  Task<void> search(std::string keyword);
  void sheetGone();

  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  Search _search;
  bool _open = true;
  Phase _phase = Phase::loading;
  std::vector<SystemDictEntry> _entries;
  std::string _keyword;
  LoadGeneration _searches;
  engine::Signal<> _changed;
};

}  // namespace vokra
