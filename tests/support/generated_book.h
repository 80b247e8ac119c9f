#pragma once
// Books of a real learner's size for tests: `count` words written to a test database at once, each
// with one meaning, linked to the book in order in units of 100. Word i is "gw<i>", spelt "gen"
// followed by letters for i, so books made over overlapping ranges share their words.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/db/db.h"

namespace vokra::test {

struct GeneratedBookSpec {
  std::string id;
  std::string name;
  int count = 0;
  int firstWord = 0;  // the book holds words firstWord .. firstWord + count - 1
  std::string ownerId = "15118";
  bool editable = false;
  int unitSize = 100;
  // The spelling of word i; by default "gen" and letters, which makes every word a look-alike of many.
  std::function<std::string(int)> spelling;
};

// The word ids of the book, in book order.
std::vector<std::string> generateBook(MyDatabase& db, const GeneratedBookSpec& spec);

std::string generatedWordId(int i);
std::string generatedSpelling(int i);

}  // namespace vokra::test
