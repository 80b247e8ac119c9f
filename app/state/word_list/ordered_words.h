#pragma once
// An insertion-ordered set of texts (words, word ids), as the import screens keep their candidates
// and ticks.

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace vokra {

class OrderedWords {
 public:
  bool contains(const std::string& w) const { return _index.count(w) > 0; }
  // False when it was there already.
  bool insert(const std::string& w) {
    if (!_index.insert(w).second) return false;
    _items.push_back(w);
    return true;
  }
  void erase(const std::string& w) {
    if (_index.erase(w) > 0) std::erase(_items, w);
  }
  void clear() {
    _items.clear();
    _index.clear();
  }
  bool empty() const { return _items.empty(); }
  std::size_t size() const { return _items.size(); }
  const std::vector<std::string>& items() const { return _items; }

 private:
  std::vector<std::string> _items;
  std::unordered_set<std::string> _index;
};

}  // namespace vokra
