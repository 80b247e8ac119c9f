#pragma once
// Wall times of a benchmark's calls by name, and a closing line per name against a budget, so that a
// reader sees at once whether it holds.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace vokra::bench {

class Budget {
 public:
  Budget(std::string title, double budgetMs) : _title(std::move(title)), _budgetMs(budgetMs) {}

  // Times one call of `name`.
  template <class F>
  void time(const std::string& name, F call) {
    const auto start = std::chrono::steady_clock::now();
    call();
    record(name, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  void record(const std::string& name, double ms) { _ms[name].push_back(ms); }
  // A time the budget does not rule, printed after the ruled ones with its median alone.
  void recordUnbudgeted(const std::string& name, double ms) { _unbudgeted[name].push_back(ms); }

  void print() {
    std::printf("\n%s: median of each, budget %g ms\n", _title.c_str(), _budgetMs);
    for (auto& [name, ms] : _ms) {
      if (ms.empty()) continue;
      std::sort(ms.begin(), ms.end());
      const double median = ms[ms.size() / 2];
      std::printf("  %-34s %9.2f ms  budget %g ms: %s\n", name.c_str(), median, _budgetMs,
                  median <= _budgetMs ? "held" : "NOT held");
    }
    for (auto& [name, ms] : _unbudgeted) {
      if (ms.empty()) continue;
      std::sort(ms.begin(), ms.end());
      std::printf("  %-34s %9.2f ms  (no budget)\n", name.c_str(), ms[ms.size() / 2]);
    }
  }

 private:
  std::string _title;
  double _budgetMs;
  std::map<std::string, std::vector<double>> _ms, _unbudgeted;
};

}  // namespace vokra::bench
