/*
 * Runs keyword searches through an injected function and publishes a phase and a list to
 * listeners. Each search takes a token from _searches before waiting and stores its outcome only
 * if that token is still current and the sheet is open, so a slow early answer cannot replace a
 * later one.
 */
#include "app/state/admin/dict_import_management/system_dict_search.h"

#include "app/api/api.h"
#include "app/api/endpoints/admin_endpoints.h"
#include "app/global.h"

namespace vokra {

SystemDictEntry SystemDictEntry::fromJson(const nlohmann::json& entry) {
  SystemDictEntry out;
  if (entry.is_object()) {
    if (auto id = entry.find("id"); id != entry.end() && !id->is_null()) out.id = id->is_string() ? id->get<std::string>() : id->dump();
    if (auto name = entry.find("name"); name != entry.end() && name->is_string()) out.name = name->get<std::string>();
  }
  return out;
}

std::string SystemDictEntry::shownName() const { return name.value_or("未命名词库"); }

SystemDictSearch::Search SystemDictSearch::appSearch() {
  return [](const std::string& keyword) -> Task<Result<std::vector<nlohmann::json>>> {
    auto client = Api::client();
    co_return co_await AdminEndpoints(*client).searchSystemDicts(keyword);
  };
}

SystemDictSearch::SystemDictSearch(Search search) : _search(std::move(search)) {}

void SystemDictSearch::sheetGone() {
  _open = false;
  _searches.invalidate();
}

Task<void> SystemDictSearch::search(std::string keyword) {
  // Holds the object alive while the coroutine is suspended, even if the sheet lets go of it.
  auto self = shared_from_this();
  if (!_open) co_return;
  const auto token = _searches.next();
  _keyword = keyword;
  _phase = Phase::loading;
  _changed.emit();
  Phase phase = Phase::failed;
  std::vector<SystemDictEntry> entries;
  try {
    const auto result = co_await _search(keyword);
    if (result.success) {
      // A success without data counts as an empty result, not as a failure.
      if (result.data) {
        for (const auto& e : *result.data) entries.push_back(SystemDictEntry::fromJson(e));
      }
      phase = entries.empty() ? Phase::empty : Phase::results;
    }
  } catch (...) {
    Global::logger().w("搜索系统词书失败", std::current_exception());
  }
  // Must follow the await: a newer search or sheetGone may have run meanwhile.
  if (!_open || !_searches.isCurrent(token)) co_return;
  _phase = phase;
  _entries = std::move(entries);
  _changed.emit();
}

}  // namespace vokra
