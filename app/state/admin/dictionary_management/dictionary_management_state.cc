/*
 * Loads the system dictionaries with their statistics, sorts them by selection rate and narrows
 * them by a search text. _all keeps the full sorted list, while _shown holds what the search
 * leaves of it, and body picks what to draw from the two. Loads carry a generation token, so an
 * answer overtaken by a newer load or by pageGone is dropped. The free functions turn rates, times
 * and details into display text.
 */
#include "app/state/admin/dictionary_management/dictionary_management_state.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "app/api/api.h"
#include "app/global.h"
#include "app/services/loading_service.h"
#include "app/state/frame/frame_looks.h"
#include "app/util/app_clock.h"
#include "app/util/text.h"

namespace vokra {

namespace {

// `value` with `digits` decimals and "%". Halves round away from zero on the exact binary value, so
// that 7.25 reads "7.3" (printf would round it to even).
std::string percentText(double value, int digits) {
  // Large enough for the longest double at 200 decimals: 309 digits, the point, 200 decimals and
  // the terminator make 511.
  char buf[512];
  if (!std::isfinite(value)) {
    std::snprintf(buf, sizeof buf, "%.*f%%", digits, value);
    return buf;
  }
  // Every decimal of a double of this size, exactly.
  std::snprintf(buf, sizeof buf, "%.200f", std::fabs(value));
  const std::string exact = buf;
  // Index of the first dropped digit. For 7.25 with one decimal it is 3: "7.2" is kept and the '5'
  // there rounds it up to "7.3".
  const size_t cut = exact.find('.') + 1 + static_cast<size_t>(digits);
  std::string kept = exact.substr(0, cut);
  if (exact[cut] >= '5') {
    // Carries from the right, stepping over the point. 99.96 with one decimal keeps "99.9", turns
    // every 9 into 0 and gains a leading 1, giving "100.0".
    size_t i = kept.size();
    while (i > 0) {
      --i;
      if (kept[i] == '.') continue;
      if (kept[i] != '9') {
        ++kept[i];
        break;
      }
      kept[i] = '0';
      if (i == 0) kept.insert(kept.begin(), '1');
    }
  }
  if (kept.back() == '.') kept.pop_back();
  return (value < 0 ? "-" : "") + kept + "%";
}

std::string localTimeText(const DateTime& time) { return clockText(time.toLocal()); }

}  // namespace

std::string dictSearchQuery(std::string_view fieldText) { return text::trim(text::toLower(fieldText)); }

bool fuzzyMatch(std::string_view lowerName, std::string_view query) {
  if (lowerName.find(query) != std::string_view::npos) return true;
  // Otherwise the query's characters must occur in order, gaps allowed: "c4r" matches "cet4 core",
  // "4t" does not. Code points keep a multi-byte character from matching in pieces.
  const std::u32string name = text::toCodePoints(lowerName);
  size_t from = 0;
  for (const char32_t c : text::toCodePoints(query)) {
    const size_t at = name.find(c, from);
    if (at == std::u32string::npos) return false;
    from = at + 1;
  }
  return true;
}

std::string selectionRateCardText(double rate) { return percentText(rate, 1); }
std::string selectionRateDetailText(double rate) { return percentText(rate, 2); }
std::string_view dictStatusText(bool isReady) { return isReady ? "就绪" : "编辑中"; }

std::vector<std::pair<std::string, std::string>> dictDetailRows(const DictStatsVo& d) {
  std::vector<std::pair<std::string, std::string>> rows = {
      {"词典名称", d.name},
      {"词典ID", d.id},
      {"单词数量", std::to_string(d.wordCount)},
      {"选择用户数", std::to_string(d.userSelectionCount)},
      {"总用户数", std::to_string(d.totalUsers)},
      {"选择率", selectionRateDetailText(d.selectionRate)},
      {"词典状态", std::string(dictStatusText(d.isReady))},
      {"可见性", d.visible ? "可见" : "隐藏"},
      {"创建时间", localTimeText(d.createTime)},
  };
  if (d.updateTime) rows.emplace_back("更新时间", localTimeText(*d.updateTime));
  return rows;
}

DictionaryManagementState::DictionaryManagementState(Deps deps) : _d(std::move(deps)) {}

DictionaryManagementState::Body DictionaryManagementState::body() const {
  if (_loading) return Body::spinner;
  if (!_shown.empty()) return Body::list;
  // Nothing is shown here, so a non-empty _all means the search hid every dictionary.
  return _all.empty() ? Body::noDicts : Body::noMatch;
}

void DictionaryManagementState::show(std::vector<DictStatsVo> dicts) {
  _shown = std::move(dicts);
  ++_shownVersion;
}

Task<void> DictionaryManagementState::loadDictionaryData() {
  if (!_pageShown) co_return;
  auto self = shared_from_this();
  const auto token = _generation.next();
  std::vector<DictStatsVo> sorted;
  try {
    auto result = co_await LoadingUtils::withoutApiLoading(_d.getSystemDictsWithStats(_d.nowMs()));
    if (result.success && result.data) sorted = std::move(*result.data);
  } catch (...) {
    // sorted stays empty after a failure, so the code below replaces the list with an empty one
    // and ends the spinner.
    Global::logger().w("加载系统词典失败: " + engine::describeError(std::current_exception()));
  }
  if (!_pageShown || !_generation.isCurrent(token)) co_return;
  // Highest rate first; equal rates keep the order they arrived in.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const DictStatsVo& a, const DictStatsVo& b) { return a.selectionRate > b.selectionRate; });
  _all = sorted;
  show(std::move(sorted));
  _loading = false;
  ++_answers;
  _changed.emit();
}

void DictionaryManagementState::searchChanged(std::string_view fieldText) {
  if (!_pageShown) return;
  const std::string query = dictSearchQuery(fieldText);
  std::vector<DictStatsVo> shown;
  // Filters _all rather than _shown, so shortening the query brings dictionaries back, still in
  // rate order.
  for (const auto& d : _all)
    if (query.empty() || fuzzyMatch(text::toLower(d.name), query)) shown.push_back(d);
  show(std::move(shown));
  _changed.emit();
}

void DictionaryManagementState::pageGone() {
  _pageShown = false;
  // Makes the token of a pending load stale, so its answer is discarded.
  _generation.invalidate();
}

}  // namespace vokra
