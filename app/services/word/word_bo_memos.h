#pragma once
// The word domain's results that stay true while the tables they were read from are unchanged: each is
// kept with the stamp of those tables and used only while a fresh stamp is the same.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "app/db/table/table.h"
#include "app/db/table_stamp.h"
#include "app/services/word/word_bo.h"

namespace vokra {

struct WordBo::Memos {
  // The last page read of a book under one order and filter: the rows under the filter, and where the
  // page ended, so that the page after it seeks to that row's key instead of stepping over every row
  // before it.
  struct BookPage {
    TableStamp stamp;
    std::string query;        // the book, order and filter
    std::int64_t total = 0;
    std::int64_t end = -1;    // the position after the page's last row
    db::Params endKey;        // that row's keys of the order
  };
  std::optional<BookPage> bookPage;

  // Per user: the tables when the look-alike order last held. While they are unchanged, the order is
  // taken as it is, without reading the books again to check its signature.
  std::map<std::string, TableStamp> confusableChecked;

  // The meanings the last look-alike lookup read, by word: a lookup that fails for one word is asked
  // again word by word, and those answers come from here while the tables are unchanged.
  struct ConfusableMeanings {
    TableStamp stamp;
    std::string userId;
    std::unordered_set<std::string> wordIds;
    std::unordered_map<std::string, std::vector<MeaningItem>> learning, common;
  };
  std::optional<ConfusableMeanings> confusableMeanings;
};

// What the look-alike order is read from: the learning books and their words, the study rows, the
// mastered book and the spellings.
inline TableStamp confusableTablesStamp(const std::shared_ptr<MyDatabase>& db, SQLite::Database& c) {
  return tableStamp(db, c, {"learning_dicts", "dict_words", "learning_words", "dicts", "words"});
}

}  // namespace vokra
