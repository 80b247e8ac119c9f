// The dictionary side of the health check: word positions, word counts, the common book, duplicate
// words, change-log versions and the system version, and the repairs of positions and counts.

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/db.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/table/table.h"
#include "app/global.h"
#include "app/model/system_user.h"
#include "app/services/integrity/data_integrity_checker.h"

namespace vokra {

namespace {

namespace cat = integrity_category;

// Compared with a book's name in fixDictWordSequences, where a match is passed to fixDictOrder as
// a flag. The comparison is exact, so a renamed book is repaired as an ordinary one.
constexpr const char* kNewWordsBook = "生词本";
// Compared with dicts.id, not with a name. The count check reports this book even when it has no
// rows, and the count repair leaves it alone.
constexpr const char* kCommonBook = "0";
// Upper bound on the ids in one IN list. Values bound ahead of the list come on top, so the
// meaning-item query below binds at most 901 values.
constexpr std::size_t kIdsPerCheckQuery = 900;

// One row of dicts as it was when read. wordCount is the recorded number, which the count checks
// compare with the real number of dict_words rows; it does not follow later repairs.
struct BookRow {
  std::string id, name, ownerId;
  std::int64_t wordCount = 0;
};

// One word's place in a book. Positions count from 1, so any seq below 1 is invalid in every kind
// of book.
struct LinkRow {
  std::string wordId;
  std::int64_t seq = 0;
};

// Without an owner it reads all books, with one only that owner's. The rows are copied into a
// vector and the statement ends with the function, so a caller may await or write to the same
// tables while looping over the result.
std::vector<BookRow> readBooks(SQLite::Database& db, const std::optional<std::string>& ownerId) {
  SQLite::Statement q(db, std::string(R"(SELECT "id", "name", "owner_id", "word_count" FROM "dicts")") +
                              (ownerId ? R"( WHERE "owner_id" = ?)" : "") + R"( ORDER BY "id")");
  // The placeholder exists only when an owner was given; binding to a statement that has no
  // parameter would throw.
  if (ownerId) q.bind(1, *ownerId);
  std::vector<BookRow> out;
  while (q.executeStep())
    out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString(), q.getColumn(2).getString(),
                   q.getColumn(3).getInt64()});
  return out;
}

// The ascending order by seq is part of the contract: callers take front() as the lowest position
// and back() as the highest, and compare index p - 1 with position p. Links with equal seq come in
// no fixed order.
std::vector<LinkRow> readLinks(SQLite::Database& db, const std::string& dictId) {
  SQLite::Statement q(db, R"(SELECT "word_id", "seq" FROM "dict_words" WHERE "dict_id" = ? ORDER BY "seq")");
  q.bind(1, dictId);
  std::vector<LinkRow> out;
  while (q.executeStep()) out.push_back({q.getColumn(0).getString(), q.getColumn(1).getInt64()});
  return out;
}

// Counts in SQL for callers that don't need the links themselves. COUNT(*) without GROUP BY yields
// exactly one row, 0 for a book with no links, so the step's result needs no test.
std::int64_t countLinks(SQLite::Database& db, const std::string& dictId) {
  SQLite::Statement q(db, R"(SELECT COUNT(*) FROM "dict_words" WHERE "dict_id" = ?)");
  q.bind(1, dictId);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

// Rows of `sql` + "(?, …)" for each chunk of `ids`; `each` gets the statement at each row.
void forEachInChunks(SQLite::Database& db, const std::string& sql, const db::Params& head,
                     const std::vector<std::string>& ids, const std::function<void(SQLite::Statement&)>& each) {
  db::forEachChunk(ids, kIdsPerCheckQuery, [&](const std::vector<std::string>& chunk) {
    // Prepared anew for each chunk, because the number of placeholders follows the chunk's size
    // and the last chunk is usually shorter. `sql` therefore has to end right before the opening
    // bracket of its IN list.
    SQLite::Statement q(db, sql + "(" + db::placeholders(chunk.size()) + ")");
    // The head values go first because their placeholders stand before the IN list; swapping the
    // two would bind an id as the book.
    db::Params params = head;
    for (auto& p : db::paramsOf(chunk)) params.push_back(std::move(p));
    db::bindParams(q, params);
    while (q.executeStep()) each(q);
  });
}

std::string bookQuotedName(const BookRow& b) { return "\"" + b.name + "\""; }

// Shared by the one-user check and the all-books check, so the same bad position reads the same in
// both.
std::string badSeqText(const BookRow& b, const LinkRow& l) {
  return "词典 " + bookQuotedName(b) + " 单词ID " + l.wordId + " 序号非法: " + std::to_string(l.seq);
}

// Takes the real count as an argument, since the book row carries only the recorded one.
std::string bookCountText(const BookRow& b, std::int64_t count) {
  return "词典 " + bookQuotedName(b) + " 元数据(Metadata)记录数: " + std::to_string(b.wordCount) +
         ", 数据库实际关联单词数: " + std::to_string(count);
}

std::string skipOtherOwnerText(const BookRow& b, const std::string& userId) {
  return "⚠️ 跳过非当前用户的词典：dictId=" + b.id + ", ownerId=" + b.ownerId + ", currentUserId=" + userId;
}

}  // namespace

// Runs a check's body; a failure is logged and becomes one error text with the check's prefix.
#define VOKRA_INTEGRITY_GUARD(result, prefix, ...)                          \
  {                                                                         \
    std::exception_ptr integrityFailure;                                    \
    try {                                                                   \
      __VA_ARGS__                                                           \
    } catch (...) {                                                         \
      integrityFailure = std::current_exception();                          \
    }                                                                       \
    if (integrityFailure) {                                                 \
      const std::string text = engine::describeError(integrityFailure);     \
      Global::logger().e(std::string(prefix) + text, integrityFailure);     \
      (result).addError(std::string(prefix) + text);                        \
    }                                                                       \
  }

// Looks only at the books this user owns and asks only that positions be at least 1. Gaps and
// repeated positions pass: 1, 3, 3 raises nothing.
Task<void> DataIntegrityChecker::checkUserDictWordSequences(IntegrityCheckResult& r, const std::string& userId) {
  SQLite::Database* db = co_await _c.database()->connection();
  VOKRA_INTEGRITY_GUARD(r, "检查用户词典单词序号时出错: ", {
    for (const auto& book : readBooks(*db, userId)) {
      for (const auto& link : readLinks(*db, book.id)) {
        // The links ascend, so an invalid position can only be at the front, and a book whose
        // first link passes has no bad one further on.
        if (link.seq >= 1) continue;
        r.addIssue("序号非法", badSeqText(book, link), cat::dictWordSequence);
        // One issue per book is enough: with -1, 0, 3 only -1 is reported, as the repair treats
        // the book as a whole.
        break;
      }
    }
  })
}

// Compares the recorded count of each of the user's books with the DAO's count. Unlike
// checkDictWordCounts it doesn't skip books without links, so a recorded 5 against 0 rows is
// reported here.
Task<void> DataIntegrityChecker::checkUserDictWordCounts(IntegrityCheckResult& r, const std::string& userId) {
  auto shared = _c.database();
  SQLite::Database* db = co_await shared->connection();
  std::exception_ptr failure;
  try {
    for (const auto& book : readBooks(*db, userId)) {
      const std::int64_t count = co_await shared->dao<DictWordsDao>().getDictWordCount(book.id);
      if (count != book.wordCount) r.addIssue("单词数量不匹配", bookCountText(book, count), cat::dictWordCount);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // A failure ends the loop, but the issues found for earlier books stay in the result beside this
  // one error.
  if (failure) {
    const std::string prefix = "检查用户词典单词数量时出错: ";
    Global::logger().e(prefix + engine::describeError(failure), failure);
    r.addError(prefix + engine::describeError(failure));
  }
}

// Works down three levels, each feeding the next: the book's links give the word ids, these give
// the meaning items, and these give the sentences. A word without meaning items is reported once
// at its own level and adds nothing to the sentence level.
Task<void> DataIntegrityChecker::checkCommonDictIntegrity(IntegrityCheckResult& r) {
  SQLite::Database* db = co_await _c.database()->connection();
  auto& log = Global::logger();
  VOKRA_INTEGRITY_GUARD(r, "检查通用词典完整性时出错: ", {
    SQLite::Statement book(*db, R"(SELECT "word_count" FROM "dicts" WHERE "id" = ?)");
    book.bind(1, kCommonBook);
    const auto links = readLinks(*db, kCommonBook);
    if (book.executeStep()) {
      const std::int64_t recorded = book.getColumn(0).getInt64();
      const auto count = static_cast<std::int64_t>(links.size());
      // A wrong count doesn't end the check; the positions are still compared, against the real
      // number of links and not the recorded one.
      if (count != recorded)
        r.addIssue("系统单词数量不匹配",
                   "通用兜底词书元数据(Metadata)记录数: " + std::to_string(recorded) +
                       ", 数据库实际关联单词数: " + std::to_string(count),
                   cat::commonDictIntegrity);
      if (!links.empty()) {
        // With the links in order, a run from 1 to n must start at 1 and end at n. Both ends are
        // tested first, since only then does a search for the exact break make sense; 1, 2, 4
        // already fails here because 4 is not 3.
        if (links.front().seq == 1 && links.back().seq == count) {
          // Correct ends can still hide a repeat with a gap. For 1, 2, 2, 4 both ends fit four
          // links, but position 3 holds 2, so 3 is reported.
          for (std::size_t p = 1; p <= links.size(); ++p) {
            if (links[p - 1].seq == static_cast<std::int64_t>(p)) continue;
            r.addIssue("系统单词序号不连续", "通用兜底词书序号在位置 " + std::to_string(p) + " 断层",
                       cat::commonDictIntegrity);
            // After the first break the later positions are often shifted too, so reporting them
            // would only repeat the same fault.
            break;
          }
        } else {
          r.addIssue("系统单词序号不连续", "通用兜底词书序号发生断层或未从1开始", cat::commonDictIntegrity);
        }
      }
    }
    std::vector<std::string> wordIds;
    wordIds.reserve(links.size());
    for (const auto& l : links) wordIds.push_back(l.wordId);
    log.d("开始检查通用词典完整性，共 " + std::to_string(wordIds.size()) + " 个单词");
    log.d("查询 " + std::to_string(wordIds.size()) + " 个单词的释义项（分批查询）...");
    std::vector<std::string> meaningIds;
    std::unordered_set<std::string> wordsWithMeaning;
    forEachInChunks(*db, R"(SELECT "id", "word_id" FROM "meaning_items" WHERE "dict_id" = ? AND "word_id" IN )",
                    {std::string(kCommonBook)}, wordIds, [&](SQLite::Statement& q) {
                      // Each row's id is kept for the sentence query, while the set only records
                      // that the word has some meaning. A word with three items adds three ids and
                      // one set entry.
                      meaningIds.push_back(q.getColumn(0).getString());
                      wordsWithMeaning.insert(q.getColumn(1).getString());
                    });
    log.d("查询到 " + std::to_string(meaningIds.size()) + " 条释义项");
    std::int64_t wordsWithout = 0;
    for (const auto& w : wordIds) {
      // Only items stored under the common book were collected, so a word whose meanings all
      // belong to other books is reported as lacking them.
      if (wordsWithMeaning.count(w)) continue;
      ++wordsWithout;
      r.addIssue("通用词典不完整", "单词 \"" + w + "\" 缺少释义项", cat::commonDictIntegrity);
    }
    log.d("查询 " + std::to_string(meaningIds.size()) + " 个释义项的例句（分批查询）...");
    std::unordered_set<std::string> meaningsWithSentence;
    std::int64_t sentences = 0;
    forEachInChunks(*db, R"(SELECT "meaning_item_id" FROM "sentences" WHERE "meaning_item_id" IN )", {}, meaningIds,
                    [&](SQLite::Statement& q) {
                      // Counts rows for the log line only; whether an item is covered is decided
                      // by the set, where several sentences of one item collapse into one entry.
                      ++sentences;
                      meaningsWithSentence.insert(q.getColumn(0).getString());
                    });
    log.d("查询到 " + std::to_string(sentences) + " 条例句");
    std::int64_t meaningsWithout = 0;
    for (const auto& m : meaningIds) {
      if (meaningsWithSentence.count(m)) continue;
      ++meaningsWithout;
      r.addIssue("通用词典不完整", "释义项 \"" + m + "\" 缺少例句", cat::commonDictIntegrity);
    }
    log.i("通用词典完整性检查完成，检查了 " + std::to_string(wordIds.size()) + " 个单词，发现 " +
          std::to_string(wordsWithout) + " 个单词缺少释义项，" + std::to_string(meaningsWithout) + " 个释义项缺少例句");
  })
}

// Looks for repeats in three ways: one spelling several times in a book, one word_id several times
// in a book, and one spelling under several rows of the words table. The findings overlap: a
// word_id linked twice appears in the first two, and two word_ids with one spelling in the same
// book appear in the first and the third.
Task<void> DataIntegrityChecker::checkDuplicateDictWords(IntegrityCheckResult& r) {
  SQLite::Database* db = co_await _c.database()->connection();
  auto& log = Global::logger();
  VOKRA_INTEGRITY_GUARD(r, "检查词书重复单词时出错: ", {
    SQLite::Statement bySpell(*db, R"(SELECT dw."dict_id", COALESCE(d."name", dw."dict_id"), w."spell", COUNT(*),
        group_concat(dw."seq") FROM "dict_words" dw JOIN "words" w ON w."id" = dw."word_id"
        LEFT JOIN "dicts" d ON d."id" = dw."dict_id" GROUP BY dw."dict_id", w."spell" HAVING COUNT(*) > 1)");
    while (bySpell.executeStep()) {
      // The left join with COALESCE keeps links whose dicts row is gone and shows the dict_id as
      // the name, whereas the inner join drops links whose word is gone. The positions in
      // group_concat come in no guaranteed order.
      const std::string dictId = bySpell.getColumn(0).getString(), name = bySpell.getColumn(1).getString(),
                        spell = bySpell.getColumn(2).getString(), c = std::to_string(bySpell.getColumn(3).getInt64()),
                        seqs = bySpell.getColumn(4).getString();
      log.w("⚠️ [DUPLICATE] 词书 \"" + name + "\" 中单词 \"" + spell + "\" 出现 " + c + " 次 (seq: " + seqs + ")");
      // The last argument repeats the finding as key=value text, including the dictId that the
      // readable message leaves out.
      r.addIssue("词书重复单词",
                 "词书 \"" + name + "\" 中单词 \"" + spell + "\" 出现了 " + c + " 次 (位置: " + seqs + ")，存在重复词条",
                 cat::duplicateDictWord,
                 "DUPLICATE_DICT spell=" + spell + " dictId=" + dictId + " count=" + c + " seqs=" + seqs);
    }
    SQLite::Statement byWord(*db, R"(SELECT dw."dict_id", COALESCE(d."name", dw."dict_id"), dw."word_id", w."spell",
        COUNT(*), group_concat(dw."seq") FROM "dict_words" dw JOIN "words" w ON w."id" = dw."word_id"
        LEFT JOIN "dicts" d ON d."id" = dw."dict_id" GROUP BY dw."dict_id", dw."word_id" HAVING COUNT(*) > 1)");
    while (byWord.executeStep()) {
      // Grouped by word_id and not by spelling, so this reports the same entry linked more than
      // once, not different entries that are spelled alike.
      const std::string dictId = byWord.getColumn(0).getString(), name = byWord.getColumn(1).getString(),
                        wordId = byWord.getColumn(2).getString(), spell = byWord.getColumn(3).getString(),
                        c = std::to_string(byWord.getColumn(4).getInt64()), seqs = byWord.getColumn(5).getString();
      log.w("⚠️ [DUPLICATE] 词书 \"" + name + "\" 中词条 word_id=" + wordId + "(" + spell + ") 出现 " + c +
            " 行 (seq: " + seqs + ")");
      r.addIssue("词书重复词条",
                 "词书 \"" + name + "\" 中词条(word_id=" + wordId + ", " + spell + ") 出现了 " + c + " 行 (位置: " + seqs +
                     ")，数据完整性异常",
                 cat::duplicateDictWord,
                 "DUPLICATE_WORD_ID dictId=" + dictId + " wordId=" + wordId + " spell=" + spell + " count=" + c +
                     " seqs=" + seqs);
    }
    SQLite::Statement words(*db, R"(SELECT "spell", COUNT(*) FROM "words" GROUP BY "spell" HAVING COUNT(*) > 1)");
    while (words.executeStep()) {
      // This query doesn't touch dict_words, so it also finds repeated spellings that no book
      // uses.
      const std::string spell = words.getColumn(0).getString(), c = std::to_string(words.getColumn(1).getInt64());
      log.w("⚠️ [DUPLICATE] 单词表 " + spell + " 存在 " + c + " 条不同 word_id 词条");
      r.addIssue("单词表重复拼写", "单词表中拼写 \"" + spell + "\" 存在 " + c + " 条不同词条", cat::duplicateDictWord,
                 "DUPLICATE_WORD spell=" + spell + " count=" + c);
    }
  })
}

// Covers the books of all owners with two rules: a system book must hold exactly the positions 1
// to n, while any other book only needs positions of at least 1 and may have gaps.
Task<void> DataIntegrityChecker::checkDictWordSequences(IntegrityCheckResult& r) {
  SQLite::Database* db = co_await _c.database()->connection();
  VOKRA_INTEGRITY_GUARD(r, "检查词典单词序号时出错: ", {
    for (const auto& book : readBooks(*db, std::nullopt)) {
      const auto links = readLinks(*db, book.id);
      // A book without links has no positions to judge, and front() and back() below need at least
      // one element.
      if (links.empty()) continue;
      if (book.ownerId == kSystemUserId) {
        const std::string head = "系统词典 " + bookQuotedName(book);
        // The three tests for a system book are independent and may all report. Positions 2, 3, 4
        // give three issues: the first is not 1, position 1 is wrong, and the highest, 4, is not
        // the size, 3.
        if (links.front().seq != 1) r.addIssue("序号不连续", head + " 第一个单词序号不是1", cat::dictWordSequence);
        for (std::size_t p = 1; p <= links.size(); ++p) {
          if (links[p - 1].seq == static_cast<std::int64_t>(p)) continue;
          r.addIssue("序号不连续", head + " 位置" + std::to_string(p) + "的单词序号不正确", cat::dictWordSequence);
          break;
        }
        // Tells a break that shifts the end from one that doesn't: 1, 2, 2 fails here as well,
        // while 1, 1, 3 is reported only by the loop above.
        if (links.back().seq != static_cast<std::int64_t>(links.size()))
          r.addIssue("序号不连续", head + " 最大序号不等于总单词数", cat::dictWordSequence);
      } else {
        for (const auto& link : links) {
          if (link.seq >= 1) continue;
          r.addIssue("序号非法", badSeqText(book, link), cat::dictWordSequence);
          break;
        }
      }
    }
  })
}

// Goes over the books of all owners and counts links directly in SQL, so it depends on the
// dict_words rows alone.
Task<void> DataIntegrityChecker::checkDictWordCounts(IntegrityCheckResult& r) {
  SQLite::Database* db = co_await _c.database()->connection();
  VOKRA_INTEGRITY_GUARD(r, "检查词典单词数量时出错: ", {
    for (const auto& book : readBooks(*db, std::nullopt)) {
      const std::int64_t count = countLinks(*db, book.id);
      // A book with no rows was not downloaded; the common book must always be there.
      if (count == 0 && book.id != kCommonBook) continue;
      if (count != book.wordCount) r.addIssue("单词数量不匹配", bookCountText(book, count), cat::dictWordCount);
    }
  })
}

// For each user, counts the change-log entries numbered above the user's recorded version. With
// version 7 and logs 6, 7, 8, 9 the count is 2. The inner join leaves out users who have no
// version row.
Task<void> DataIntegrityChecker::checkAllUserDbVersions(IntegrityCheckResult& r) {
  SQLite::Database* db = co_await _c.database()->connection();
  VOKRA_INTEGRITY_GUARD(r, "检查用户数据库版本时出错: ", {
    SQLite::Statement q(*db, R"(SELECT u."user_name", (SELECT COUNT(*) FROM "user_db_logs" l
        WHERE l."user_id" = u."id" AND l."version" > v."version") FROM "users" u
        JOIN "user_db_versions" v ON v."user_id" = u."id" ORDER BY u."id")");
    while (q.executeStep()) {
      const std::int64_t n = q.getColumn(1).getInt64();
      if (n > 0)
        r.addIssue("版本号异常", "用户 " + q.getColumn(0).getString() + " 有 " + std::to_string(n) + " 条版本号异常的日志",
                   cat::userDbVersion);
    }
  })
}

// Expects the single row with id 'singleton' to hold a version of at least 1. The step is tested
// first, so the column is read only when there is a row; a NULL version reads as 0 and is reported
// too.
Task<void> DataIntegrityChecker::checkSysDbVersion(IntegrityCheckResult& r) {
  SQLite::Database* db = co_await _c.database()->connection();
  VOKRA_INTEGRITY_GUARD(r, "检查系统数据版本时出错: ", {
    SQLite::Statement q(*db, R"(SELECT "version" FROM "sys_db_version" WHERE "id" = 'singleton')");
    if (!q.executeStep() || q.getColumn(0).getInt64() < 1)
      r.addIssue("系统数据版本未初始化", "sys_db_version 为空或版本 <= 0，会导致客户端全量拉取系统同步日志并重复更新",
                 cat::sysDbVersionIntegrity);
  })
}

// Repairs only books of this user that contain a position below 1, the same condition that
// checkUserDictWordSequences reports. Gaps alone don't trigger a repair.
Task<void> DataIntegrityChecker::fixDictWordSequences(IntegrityFixResult& fix, const std::string& userId) {
  auto shared = _c.database();
  SQLite::Database* db = co_await shared->connection();
  std::exception_ptr failure;
  try {
    // Reads the books of all owners and not just this user's, so that every book passed over
    // leaves a line in the log.
    for (const auto& book : readBooks(*db, std::nullopt)) {
      if (book.ownerId != userId) {
        Global::logger().w(skipOtherOwnerText(book, userId));
        continue;
      }
      const auto links = readLinks(*db, book.id);
      // Also true for a book without links, so empty books are skipped without a separate test.
      if (std::none_of(links.begin(), links.end(), [](const LinkRow& l) { return l.seq < 1; })) continue;
      co_await shared->dao<DictWordsDao>().fixDictOrder(book.id, book.name == kNewWordsBook);
      // Recorded only after the repair has returned; if it throws, this book is not listed as
      // fixed and the books after it are not tried.
      fix.addFixed("修复词典 " + bookQuotedName(book) + " 异常单词序号");
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) fix.addError("修复词典单词序号时出错：" + engine::describeError(failure));
}

// Chooses the repair by owner: a system book goes to the configured callback for its content, the
// user's own book gets its count updated through the DAO, and another user's book is only logged.
Task<void> DataIntegrityChecker::fixDictWordCounts(IntegrityFixResult& fix, const std::string& userId) {
  auto shared = _c.database();
  SQLite::Database* db = co_await shared->connection();
  std::exception_ptr failure;
  try {
    for (const auto& book : readBooks(*db, std::nullopt)) {
      const std::int64_t count = countLinks(*db, book.id);
      // Comes before the owner tests, so the log names another user's book only when its count is
      // wrong.
      if (count == book.wordCount || book.id == kCommonBook) continue;
      if (book.ownerId == kSystemUserId) {
        // The callback is optional; without it a system book with a wrong count is left as it is,
        // and neither list mentions it.
        if (!_c.repairSystemDictContent) continue;
        const SystemDictRepairResult r = co_await _c.repairSystemDictContent(book.id);
        if (r.error) fix.addError(r.summary());
        else fix.addFixed(r.summary());
      } else if (book.ownerId == userId) {
        co_await shared->dao<DictsDao>().updateWordCount(book.id, true);
        // The number shown is the one counted before the update, not a value returned by the DAO.
        fix.addFixed("修复词典 " + bookQuotedName(book) + " 单词数量：" + std::to_string(count));
      } else {
        Global::logger().w(skipOtherOwnerText(book, userId));
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // Repairs recorded before the failure stay in the result; the error is added to them.
  if (failure) fix.addError("修复词典单词数量时出错：" + engine::describeError(failure));
}

}  // namespace vokra
