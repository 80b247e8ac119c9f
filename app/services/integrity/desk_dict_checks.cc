/*
 * Finds and repairs gaps in the learner's two reserved books, in the common book "0" behind the
 * desk's books, and in the meanings of words in study. Checks only read the local database and add
 * issues; repairs read the same state again, so they act on what is missing at that moment and not
 * on the issues. Gaps in content are filled by one server request whose answer goes through
 * storeFallbackData, while missing books are sought first by a sync and then in the server's base
 * data. The members share no state beyond the injected collaborators, and install hands them to
 * the general checker as callbacks.
 */
#include "app/services/integrity/desk_dict_checks.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "app/api/api.h"
#include "app/api/endpoints/dict_content_endpoints.h"
#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/sentences_dao.h"
#include "app/db/dao/tsp_cache_hook.h"
#include "app/db/db.h"
#include "app/db/ext/sql_lists.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/words.h"
#include "app/global.h"
#include "app/services/integrity/integrity_guard.h"
#include "app/util/text.h"

namespace vokra {

namespace {

namespace cat = integrity_category;

// Books are recognised by comparing their stored name with these texts exactly, so a change here
// makes existing books count as missing.
constexpr const char* kRawBook = "生词本";
constexpr const char* kMasteredBook = "已掌握";
// Its rows in "dict_words" decide whether a desk book's word is covered, and its meanings count
// for every learner.
constexpr const char* kCommonBookId = "0";
// No query binds more than this many ids.
constexpr std::size_t kDeskIdsPerQuery = 900;
// Also bounds the work of the meaning check, which runs two queries for each example it shows.
constexpr std::size_t kMeaningExamples = 10;

struct OwnedBook {
  std::string id, name;
};

// Row order keeps the ids in the surplus message in a steady order between runs.
std::vector<OwnedBook> readOwnedBooks(SQLite::Database& db, const std::string& userId) {
  SQLite::Statement q(db, R"(SELECT "id", "name" FROM "dicts" WHERE "owner_id" = ? ORDER BY rowid)");
  q.bind(1, userId);
  std::vector<OwnedBook> out;
  while (q.executeStep()) out.push_back({q.getColumn(0).getString(), q.getColumn(1).getString()});
  return out;
}

// The reserved names the learner owns no book of, the new-words book first.
std::vector<std::string> missingReservedBooks(const std::vector<OwnedBook>& owned) {
  // Surplus copies do not matter here: one book of the name is enough for it not to be missing.
  std::vector<std::string> out;
  for (const char* name : {kRawBook, kMasteredBook})
    if (std::none_of(owned.begin(), owned.end(), [&](const OwnedBook& b) { return b.name == name; }))
      out.emplace_back(name);
  return out;
}

std::string joinComma(const std::vector<std::string>& parts) { return text::join(parts, ", "); }

// A word id as the examples show it: its first 6 characters.
std::string shortWordId(const std::string& id) {
  // Counting code points and not bytes keeps a multi-byte character from being cut in half.
  // "12345678" becomes "123456", and an id of six or fewer comes back unchanged.
  const std::u32string points = text::toCodePoints(id);
  if (points.size() <= 6) return id;
  std::string out;
  for (std::size_t i = 0; i < 6; ++i) text::appendUtf8(out, points[i]);
  return out;
}

// Reads the first column of every row as text; `params` fill the question marks in their order.
std::vector<std::string> singleColumn(SQLite::Database& db, const std::string& sql, const db::Params& params) {
  SQLite::Statement q(db, sql);
  db::bindParams(q, params);
  std::vector<std::string> out;
  while (q.executeStep()) out.push_back(q.getColumn(0).getString());
  return out;
}

// Each chunk of `ids` bound after `head` into `sql` + "(?, …)"; `each` reads every row.
void forEachDeskChunk(SQLite::Database& db, const std::string& sql, const db::Params& head,
                      const std::vector<std::string>& ids, const std::function<void(SQLite::Statement&)>& each) {
  // 2000 ids make three queries of 900, 900 and 200. Each query sees only its own chunk, so
  // DISTINCT or ORDER BY in `sql` holds within a chunk and not over the whole result; callers that
  // need either merge the rows themselves. They also test for an empty id list before coming here.
  db::forEachChunk(ids, kDeskIdsPerQuery, [&](const std::vector<std::string>& chunk) {
    SQLite::Statement q(db, sql + "(" + db::placeholders(chunk.size()) + ")");
    // `head` is bound anew for each chunk and comes first, so its question marks must stand before
    // the id list in `sql`.
    db::Params params = head;
    for (auto& p : db::paramsOf(chunk)) params.push_back(std::move(p));
    db::bindParams(q, params);
    while (q.executeStep()) each(q);
  });
}

// Keeps the first occurrence of each id: a, b, a becomes a, b. The set takes its own copy before
// the id is moved into the result, so the move does not disturb later comparisons.
std::vector<std::string> distinctInOrder(std::vector<std::string> ids) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> out;
  for (auto& id : ids)
    if (seen.insert(id).second) out.push_back(std::move(id));
  return out;
}

// A base-data book as the learner's own: flags the server left out take a learner book's defaults.
Dict baseDataBookRow(const DictDto& d) {
  return Dict{.id = d.id,
              .isReady = d.isReady,
              .isShared = d.isShared,
              .name = d.name,
              .wordCount = d.wordCount,
              .ownerId = d.ownerId,
              .visible = d.visible,
              .editable = d.editable.value_or(true),
              .deletable = d.deletable.value_or(false),
              .popularityLimit = d.popularityLimit.value_or(0),
              .createTime = d.createTime,
              .updateTime = d.updateTime};
}

// Shared ending of the success texts of both content repairs.
std::string countsText(const FallbackStoreCounts& n) {
  return "(包含 " + std::to_string(n.dictWords) + " 条物理连结，" + std::to_string(n.meaningItems) + " 条释义，" +
         std::to_string(n.sentences) + " 条例句)";
}

const nlohmann::json& fallbackPart(const JsonMap& data, const char* name) {
  // Static because a reference to it is returned. A part that is absent or no array reads as
  // empty, so its loop in storeFallbackData does nothing; otherwise the reference points into
  // `data`, which must outlive its use.
  static const nlohmann::json none = nlohmann::json::array();
  const auto it = data.json.find(name);
  return it != data.json.end() && it->is_array() ? *it : none;
}

}  // namespace

// The database and the client are looked up at each use, not when the collaborators are built.
DeskDictChecks::Collaborators DeskDictChecks::appCollaborators() {
  return {
      .database = [] { return MyDatabase::instance(); },
      .client = []() -> std::shared_ptr<const RestClient> { return Api::client(); },
      .syncAndWait = [](bool immediate) { return SyncRequester::requestAndWait(immediate); },
      .clearWordOrder = [](const std::string& dictId, MyDatabase& db) { TspCacheHook::clear(dictId, db); },
  };
}

DeskDictChecks::DeskDictChecks(Collaborators collaborators) : _c(std::move(collaborators)) {}

// Only the six slots named here are set; the others in `into` keep what they hold.
void DeskDictChecks::install(DataIntegrityChecker::Collaborators& into, std::shared_ptr<DeskDictChecks> checks) {
  using Member = Task<void> (DeskDictChecks::*)(IntegrityCheckResult&, const std::string&);
  using FixMember = Task<void> (DeskDictChecks::*)(IntegrityFixResult&, const std::string&);
  auto check = [checks](Member m) -> DataIntegrityChecker::Check {
    // Each slot holds its own share of `checks`, which keeps the object alive as long as the slot.
    // The task returned works on that object and on the caller's references, so slot, result and
    // user id must all outlive it.
    return [checks, m](IntegrityCheckResult& r, const std::string& u) { return ((*checks).*m)(r, u); };
  };
  auto repair = [checks](FixMember m) -> DataIntegrityChecker::Repair {
    return [checks, m](IntegrityFixResult& f, const std::string& u) { return ((*checks).*m)(f, u); };
  };
  into.checkUserDicts = check(&DeskDictChecks::checkUserDicts);
  into.checkDeskSystemDictWordFallback = check(&DeskDictChecks::checkDeskSystemDictWordFallback);
  into.checkLearningWordsMeanings = check(&DeskDictChecks::checkLearningWordsMeanings);
  into.fixMissingUserDicts = repair(&DeskDictChecks::fixMissingUserDicts);
  into.fixSysDictMissingFallback = repair(&DeskDictChecks::fixSysDictMissingFallback);
  into.fixLearningWordMissingMeaning = repair(&DeskDictChecks::fixLearningWordMissingMeaning);
}

// ---- the learner's two books -----------------------------------------------------------------------

Task<void> DeskDictChecks::checkUserDicts(IntegrityCheckResult& r, const std::string& userId) {
  // The lambda captures by reference and its coroutine reads those captures from the closure,
  // which lives until this co_await ends. Keeping the task and awaiting it later would leave it
  // with dangling references; the other guarded bodies depend on the same order.
  co_await runIntegrityGuarded(r, "检查用户词书时出错: ", [&]() -> Task<void> {
    SQLite::Database* c = co_await _c.database()->connection();
    const auto owned = readOwnedBooks(*c, userId);
    // Each name gives at most one issue: none owned is missing, two or more are surplus, exactly
    // one is fine.
    for (const char* name : {kRawBook, kMasteredBook}) {
      std::vector<std::string> ids;
      for (const auto& b : owned)
        if (b.name == name) ids.push_back(b.id);
      if (ids.empty()) {
        r.addIssue("用户词书缺失", std::string("用户缺少词书：") + name, cat::missingUserDict);
      } else if (ids.size() > 1) {
        // Surplus shares the category of a missing book and so leads to the same repair, which
        // changes nothing when both names are present.
        r.addIssue("用户词书冗余",
                   "用户拥有 " + std::to_string(ids.size()) + " 本\"" + name + "\"词书 (IDs: " + joinComma(ids) + ")",
                   cat::missingUserDict);
      }
    }
  });
}

Task<void> DeskDictChecks::fixMissingUserDicts(IntegrityFixResult& fix, const std::string& userId) {
  co_await runIntegrityGuarded(fix, "检查用户词书时出错: ", [&]() -> Task<void> {
    auto db = _c.database();
    SQLite::Database* c = co_await db->connection();
    // Read afresh, since the repair is given only the user id and not the issues found.
    std::vector<std::string> missing = missingReservedBooks(readOwnedBooks(*c, userId));
    if (missing.empty()) co_return;  // surplus copies are left alone

    // A book that only lacks its download comes back with the learner's data.
    std::exception_ptr syncFailure;
    try {
      // The value the sync returns is not looked at; whether it helped is decided by reading the
      // books again.
      co_await _c.syncAndWait(true);
      c = co_await db->connection();
      // Assigned only when everything before it succeeded, so after an exception `missing` still
      // holds the list from before the sync.
      missing = missingReservedBooks(readOwnedBooks(*c, userId));
    } catch (...) {
      syncFailure = std::current_exception();
    }
    // A failed sync is logged but does not end the repair: the base data is still tried, as it is
    // when the sync ran and a book is still missing.
    if (syncFailure) {
      Global::logger().e("同步补全基础词书失败", syncFailure);
    } else if (missing.empty()) {
      fix.addFixed("通过数据同步成功补全了基础词书");
      co_return;
    }
    const std::string names = joinComma(missing);
    // On failure fetchAndSaveBaseData has already added the cause, and the text below adds which
    // books are affected, so the caller sees two errors.
    if (co_await fetchAndSaveBaseData(userId, fix)) {
      fix.addFixed("成功拉取服务端同步补全了缺失的基础词书: " + names);
    } else {
      fix.addError("用户缺少基础词书: " + names + ". 同步恢复失败。");
    }
  });
}

// Turns exceptions from the request or the store into an error text and false, so the caller can
// go on to its own message.
Task<bool> DeskDictChecks::fetchAndSaveBaseData(const std::string& userId, IntegrityFixResult& fix) {
  std::exception_ptr failure;
  try {
    // Held in a local so that the client behind the endpoint's reference stays alive across the
    // await.
    const auto client = _c.client();
    auto answer = co_await DictContentEndpoints(*client).getUserBaseData(userId);
    // Both are required: the success flag alone does not promise the payload that is dereferenced
    // below.
    if (!answer.success || !answer.data) {
      fix.addError("从服务端获取基础数据失败: " + answer.msg.value_or(""));
      co_return false;
    }
    auto db = _c.database();
    co_await db->connection();
    auto& dicts = db->dao<DictsDao>();
    // Both books are looked at whichever is missing: a conflict on either means the learner's books
    // and the server's disagree, which no repair here may paper over. Both are stored or neither.
    co_await db->transaction([&]() -> Task<void> {
      for (const bool raw : {true, false}) {
        const std::optional<DictDto>& server = raw ? answer.data->rawDict : answer.data->masteredDict;
        // A book the server did not send is passed over without an error.
        if (!server) continue;
        // Suppose the server sends id A. If A exists locally, nothing is written. If A is absent
        // but the learner already has such a book under id B, the throw ends the transaction. If
        // neither exists, A is stored.
        const auto local = co_await dicts.findById(server->id);
        const auto own = raw ? co_await dicts.findUserRawDict(userId) : co_await dicts.findUserMasteredDict(userId);
        // Must come before the test of `own`: a book already present under the server's id would
        // otherwise be reported as a conflict with itself.
        if (local) continue;
        if (own) {
          throw std::runtime_error("数据完整性损坏: 本地已存在名为 \"" + own->name + "\" 的词书但 ID 不匹配 (本地 ID: " +
                                   own->id + ", 服务端 ID: " + server->id + ")");
        }
        co_await dicts.saveEntity(baseDataBookRow(*server), false);
      }
    });
    co_return true;
  } catch (...) {
    failure = std::current_exception();
  }
  const std::string text = "请求服务端基础数据时发生异常: " + engine::describeError(failure);
  Global::logger().e(text, failure);
  fix.addError(text);
  co_return false;
}

// ---- common content behind the desk's system books -----------------------------------------------

Task<std::vector<DeskDictChecks::BookGap>> DeskDictChecks::deskFallbackGaps(const std::string& userId) {
  // Used by both the check and its repair, so the two agree on what a gap is. A word is covered
  // when the common book has a "dict_words" row for it; "meaning_items" is not consulted.
  SQLite::Database* c = co_await _c.database()->connection();
  const auto deskIds =
      singleColumn(*c, R"(SELECT "dict_id" FROM "learning_dicts" WHERE "user_id" = ? ORDER BY rowid)", {userId});
  std::vector<BookGap> out;
  if (deskIds.empty()) co_return out;
  // An inequality: a book without owner is nobody's system book either.
  std::vector<std::pair<std::string, std::string>> books;
  forEachDeskChunk(*c, R"(SELECT "id", "name" FROM "dicts" WHERE "owner_id" <> ? AND "id" IN )", {userId}, deskIds,
                   [&](SQLite::Statement& q) { books.emplace_back(q.getColumn(0).getString(), q.getColumn(1).getString()); });
  for (const auto& [id, name] : books) {
    // The inequality above also lets in books of other owners, so the reserved names are left out
    // here whoever owns them.
    if (name == kRawBook || name == kMasteredBook) continue;
    // A word listed twice in a book counts once. Ordering by position makes the examples shown
    // later the earliest missing words of the book.
    const auto words = distinctInOrder(
        singleColumn(*c, R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ? ORDER BY "seq", rowid)", {id}));
    if (words.empty()) continue;
    std::unordered_set<std::string> covered;
    // With words w1, w2, w3 in the book and w1, w3 in the common book, `covered` is {w1, w3} and
    // the gap is {w2}.
    forEachDeskChunk(*c, R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ? AND "word_id" IN )",
                     {std::string(kCommonBookId)}, words,
                     [&](SQLite::Statement& q) { covered.insert(q.getColumn(0).getString()); });
    BookGap gap{.name = name};
    for (const auto& w : words)
      if (!covered.contains(w)) gap.missing.push_back(w);
    // Only books with a gap are returned, so callers can read `missing` without testing for empty.
    if (!gap.missing.empty()) out.push_back(std::move(gap));
  }
  co_return out;
}

Task<void> DeskDictChecks::checkDeskSystemDictWordFallback(IntegrityCheckResult& r, const std::string& userId) {
  co_await runIntegrityGuarded(r, "检查书桌系统词库底层托底时出错: ", [&]() -> Task<void> {
    for (const auto& gap : co_await deskFallbackGaps(userId)) {
      // At most five ids are shown, fewer when fewer are missing; the count in the text is the
      // full number.
      const std::vector<std::string> examples(gap.missing.begin(),
                                              gap.missing.begin() + std::min<std::size_t>(5, gap.missing.size()));
      r.addIssue("系统词书单词缺失托底",
                 "词书 \"" + gap.name + "\" 有 " + std::to_string(gap.missing.size()) +
                     " 个单词在底层通用词典中查无释义 (示例: " + joinComma(examples) + ")",
                 cat::sysDictMissingFallback);
    }
  });
}

Task<void> DeskDictChecks::fixSysDictMissingFallback(IntegrityFixResult& fix, const std::string& userId) {
  co_await runIntegrityGuarded(fix, "靶向修复底层字典托底碎片时出错: ", [&]() -> Task<void> {
    std::vector<std::string> ids;
    for (const auto& gap : co_await deskFallbackGaps(userId)) ids.insert(ids.end(), gap.missing.begin(), gap.missing.end());
    // A word missing behind several books is requested once: x, y from one book and y, z from
    // another become x, y, z.
    ids = distinctInOrder(std::move(ids));
    // Nothing missing leaves no trace in `fix`, neither as fixed nor as an error, and saves the
    // request.
    if (ids.empty()) co_return;
    const auto client = _c.client();
    const auto answer = co_await DictContentEndpoints(*client).getFallbackWordsData(ids);
    if (!answer.success || !answer.data) {
      fix.addError("请求云端补件接口失败: " + answer.msg.value_or(""));
      co_return;
    }
    const FallbackStoreCounts n = co_await storeFallbackData(*answer.data);
    // The first number is how many ids were asked for, not how many the server answered; the
    // counts at the end tell what came back.
    fix.addFixed("成功向云端获取并静默缝合了 " + std::to_string(ids.size()) + " 个查无释义的丢失托底数据包！" +
                 countsText(n));
  });
}

// ---- meanings of the words in study -----------------------------------------------------------------

Task<std::vector<std::string>> DeskDictChecks::findLearningWordsMissingCommonMeaning(const std::string& userId) {
  SQLite::Database* c = co_await _c.database()->connection();
  // A word can have several rows in study; it is looked up and reported once, at its first row.
  const auto words = distinctInOrder(
      singleColumn(*c, R"(SELECT "word_id" FROM "learning_words" WHERE "user_id" = ? ORDER BY rowid)", {userId}));
  if (words.empty()) co_return std::vector<std::string>{};
  std::vector<std::string> counting =
      singleColumn(*c, R"(SELECT "dict_id" FROM "learning_dicts" WHERE "user_id" = ? ORDER BY rowid)", {userId});
  if (!counting.empty()) {
    // Collected apart because `counting` is being walked in chunks here and must not grow
    // meanwhile. Only direct bases are added, not the base of a base; a NULL base id fails the
    // inequality just as an empty one does.
    std::vector<std::string> bases;
    forEachDeskChunk(*c, R"(SELECT "base_dict_id" FROM "dicts" WHERE "base_dict_id" <> '' AND "id" IN )", {}, counting,
                     [&](SQLite::Statement& q) { bases.push_back(q.getColumn(0).getString()); });
    counting.insert(counting.end(), bases.begin(), bases.end());
  }
  // Added even when the desk is empty, so the list is never empty and the common book's meanings
  // always count. Desk books 5 and 7, where 7 is based on 5, give 5, 7, 5, 0 and after removing
  // repeats 5, 7, 0.
  counting.push_back(kCommonBookId);
  counting = distinctInOrder(std::move(counting));

  const std::string dictList = "(" + db::placeholders(counting.size()) + ")";
  std::unordered_set<std::string> explained;
  // One meaning in any counting book is enough to explain a word. The set joins the chunks, and
  // the loop over `words` below restores the row order that the query does not give.
  forEachDeskChunk(*c, R"(SELECT DISTINCT "word_id" FROM "meaning_items" WHERE "dict_id" IN )" + dictList +
                           R"( AND "word_id" IN )",
                   db::paramsOf(counting), words,
                   [&](SQLite::Statement& q) { explained.insert(q.getColumn(0).getString()); });
  std::vector<std::string> out;
  for (const auto& w : words)
    if (!explained.contains(w)) out.push_back(w);
  co_return out;
}

Task<void> DeskDictChecks::checkLearningWordsMeanings(IntegrityCheckResult& r, const std::string& userId) {
  co_await runIntegrityGuarded(r, "检查学习单词释义完整性时出错: ", [&]() -> Task<void> {
    const auto missing = co_await findLearningWordsMissingCommonMeaning(userId);
    if (missing.empty()) co_return;
    // Reached only when something is missing, so a complete database costs no further queries.
    SQLite::Database* c = co_await _c.database()->connection();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < missing.size() && i < kMeaningExamples; ++i) {
      const std::string& id = missing[i];
      const auto spell = singleColumn(*c, R"(SELECT "spell" FROM "words" WHERE "id" = ?)", {id});
      // Looks through all books holding the word, not just the counting ones. The join drops rows
      // whose book has no entry in "dicts", so a word with only such rows is shown with an unknown
      // source.
      const auto books = singleColumn(*c,
                                      R"(SELECT "d"."name" FROM "dict_words" AS "dw" JOIN "dicts" AS "d" )"
                                      R"(ON "d"."id" = "dw"."dict_id" WHERE "dw"."word_id" = ? ORDER BY "dw".rowid)",
                                      {id});
      const std::string shown = shortWordId(id);
      lines.push_back("\"" + (spell.empty() ? std::string("未知拼写") : spell[0]) + "\" (ID: " + shown +
                      ", 来自词典: " + (books.empty() ? std::string("未知") : joinComma(books)) + ")");
    }
    const std::string n = std::to_string(missing.size());
    std::string d = "您正在学习的单词中有 " + n + " 个在本地查不到释义：学习中的词书里没有这些词，通用词典里也没有。\n示例：\n";
    for (std::size_t i = 0; i < lines.size(); ++i) d += (i ? "\n" : "") + lines[i];
    // With 12 missing, ten lines are followed by the total of 12; with exactly ten this line is
    // left out because all are shown.
    if (missing.size() > kMeaningExamples) d += "\n... 等共 " + n + " 个单词";
    r.addIssue("学习单词缺少释义", std::move(d), cat::learningWordMissingMeaning);
  });
}

Task<void> DeskDictChecks::fixLearningWordMissingMeaning(IntegrityFixResult& fix, const std::string& userId) {
  co_await runIntegrityGuarded(fix, "修复学习单词释义缺失时出错: ", [&]() -> Task<void> {
    // The same search as the check, so words that gained a meaning since then are not requested
    // again.
    const auto ids = co_await findLearningWordsMissingCommonMeaning(userId);
    if (ids.empty()) co_return;
    const auto client = _c.client();
    const auto answer = co_await DictContentEndpoints(*client).getFallbackWordsData(ids);
    if (!answer.success || !answer.data) {
      fix.addError("请求云端补全学习单词数据失败: " + answer.msg.value_or(""));
      co_return;
    }
    // An exception from here goes to the guard around this body, so the success text below is
    // added only after the whole store went through.
    const FallbackStoreCounts n = co_await storeFallbackData(*answer.data);
    Global::logger().i("【修复】本地数据入库完成: dw=" + std::to_string(n.dictWords) + ", m=" +
                       std::to_string(n.meaningItems) + ", s=" + std::to_string(n.sentences));
    fix.addFixed("成功向云端获取并补全了 " + std::to_string(ids.size()) + " 个学习单词的释义数据！" + countsText(n));
  });
}

// ---- storing fallback data --------------------------------------------------------------------------

Task<FallbackStoreCounts> DeskDictChecks::storeFallbackData(const JsonMap& data) {
  auto db = _c.database();
  FallbackStoreCounts n;
  // Filled inside the transaction but used only after it, to clear the word order once for each
  // book touched.
  std::vector<std::string> books;
  std::exception_ptr failure;
  std::string stack;
  try {
    co_await db->transaction([&]() -> Task<void> {
      co_await db->connection();
      auto& dictWords = db->dao<DictWordsDao>();
      for (const auto& element : fallbackPart(data, "dictWords")) {
        // A row that cannot be read throws out of the transaction body, so the rows before it do
        // not stay either.
        DictWord row = DictWord::fromJson(element);
        // Has to happen before the row is moved into the insert below, which may leave its book id
        // empty.
        if (std::find(books.begin(), books.end(), row.dictId) == books.end()) books.push_back(row.dictId);
        // A present pair stays as it is; a new one keeps the position it came with.
        co_await dictWords.insertEntity(std::move(row), false, false);
        // Counts the rows handled, including pairs that were already present and stayed unchanged.
        ++n.dictWords;
      }
      auto& meanings = db->dao<MeaningItemsDao>();
      for (const auto& element : fallbackPart(data, "meaningItems")) {
        co_await meanings.insertEntity(MeaningItem::fromJson(element), false);
        ++n.meaningItems;
      }
      auto& sentences = db->dao<SentencesDao>();
      for (const auto& element : fallbackPart(data, "sentences")) {
        co_await sentences.insertEntity(Sentence::fromJson(element));
        ++n.sentences;
      }
    });
  } catch (...) {
    failure = std::current_exception();
    stack = engine::currentStackTrace();
  }
  if (failure) {
    // At info level, which no log filter drops: a repair that fails here leaves nothing else to go by.
    Global::logger().i("【修复】!!! 事务内部发生错误 (info级别打印以防过滤) !!!: " + engine::describeError(failure));
    Global::logger().i("【修复】堆栈: " + stack);
    // Passed on so that the calling repair reports an error instead of success; it also skips the
    // clearing below, as no membership has changed.
    std::rethrow_exception(failure);
  }
  // After the commit: the order's clearing runs without being waited for.
  if (_c.clearWordOrder)
    for (const auto& id : books) _c.clearWordOrder(id, *db);
  co_return n;
}

}  // namespace vokra
