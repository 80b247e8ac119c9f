#pragma once
// A book's semantic word order ("TSP" order) is computed by the word domain, kept in its memory and
// stored in dict_words. Every change of a book's membership makes it stale; the membership DAOs say so
// through this hook, which the word domain installs at start-up (before any worker opens a database):
// it drops its copy and starts clearing the stored order on the given database without waiting.
// Without an installed hook nothing is dropped or cleared.

#include <functional>
#include <string>

namespace vokra {

class MyDatabase;

class TspCacheHook {
 public:
  using Clear = std::function<void(const std::string& dictId, MyDatabase& db)>;

  static void install(Clear clear);
  // Returns at once; does nothing without a hook.
  static void clear(const std::string& dictId, MyDatabase& db);
};

}  // namespace vokra
