#pragma once
// System dictionaries ("系统词典管理"): the shared word books of the system user with their usage, as the
// app server lists them, searched in memory by name. The list is read from the server on every load;
// the local copy of the books changes only through the system-data sync.
//
// The spinner shows until the first answer only; a reload keeps the old cards until the new list
// replaces them, and shows the whole list again whatever the search field holds. Answers that arrive
// after the page went change nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/api/endpoints/admin_endpoints.h"
#include "app/api/result.h"
#include "app/state/admin/load_generation.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// The search field's text as a query: lower-cased, then trimmed.
std::string dictSearchQuery(std::string_view fieldText);
// A name matches when it holds the query, or else holds the query's characters in their order with
// anything between them. Both are compared code point by code point.
bool fuzzyMatch(std::string_view lowerName, std::string_view query);

// The card's rate: one decimal and "%"; the details': two. Halves round away from zero.
std::string selectionRateCardText(double rate);
std::string selectionRateDetailText(double rate);
// "就绪" or "编辑中".
std::string_view dictStatusText(bool isReady);

// The details dialog's rows, label and value, in order; "更新时间" only when the book has an update time.
// Times are shown as "yyyy-MM-dd HH:mm:ss" in local time.
std::vector<std::pair<std::string, std::string>> dictDetailRows(const DictStatsVo& dict);

class DictionaryManagementState : public std::enable_shared_from_this<DictionaryManagementState> {
 public:
  struct Deps {
    // `cacheBuster` goes out as "_".
    std::function<Task<Result<std::vector<DictStatsVo>>>(std::int64_t cacheBuster)> getSystemDictsWithStats;
    // Epoch milliseconds of the app clock.
    std::function<std::int64_t()> nowMs;
  };

  enum class Body { spinner, list, noDicts, noMatch };

  explicit DictionaryManagementState(Deps deps);

  bool loading() const { return _loading; }
  const std::vector<DictStatsVo>& allDicts() const { return _all; }
  const std::vector<DictStatsVo>& shownDicts() const { return _shown; }
  // Moves whenever the shown list is replaced (the view rebuilds its cards then).
  std::uint64_t shownVersion() const { return _shownVersion; }
  // Counts the list answers applied (failures included).
  std::uint64_t answers() const { return _answers; }
  // The spinner until the first answer; then the cards, or "暂无系统词典" when there are no books at
  // all and "未找到匹配的词典" when the search hides every one.
  Body body() const;

  // The whole list, highest selection rate first, without the overlay. A failure, a refusal or an
  // answer without data empties both lists, silently. Of overlapping loads the latest one counts.
  Task<void> loadDictionaryData();
  // The search field changed (clearing included).
  void searchChanged(std::string_view fieldText);

  void pageGone();
  bool pageShown() const { return _pageShown; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  void show(std::vector<DictStatsVo> dicts);

  Deps _d;
  bool _loading = true;
  bool _pageShown = true;
  std::vector<DictStatsVo> _all;
  std::vector<DictStatsVo> _shown;
  std::uint64_t _shownVersion = 0;
  std::uint64_t _answers = 0;
  LoadGeneration _generation;
  engine::Signal<> _changed;
};

}  // namespace vokra
