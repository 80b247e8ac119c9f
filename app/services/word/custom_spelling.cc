// A learner corrects the spelling of a word of their own; when the new spelling is another word's,
// the learner's word is merged into that word so that its books, meanings and progress survive.

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <set>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/dicts_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/tsp_cache_hook.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/user_wrong_words_dao.h"
#include "app/db/db.h"
#include "app/db/ext/stored_now.h"
#include "app/db/tables/user_sync.h"
#include "app/services/embedding/local_embedding_cache.h"
#include "app/services/formats/excel_import_parser.h"
#include "app/services/word/word_bo.h"
#include "app/services/word/word_results.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

using namespace word_results;

namespace {

// Changes the spelling of a word the signed-in learner owns, or folds it into another word that
// already has the new spelling. changeCustomWordSpell reduces whitespace ("  ice   cream " becomes
// "ice cream"), checks spelling and ownership, and then either rewrites the row or hands over to
// the merge. The merge moves or combines the rows that name the old word inside one transaction
// and deletes the word itself after them, so a failure leaves nothing half moved. Caches are
// touched only after the commit.
std::string normalizedSpell(const std::string& spell) { return text::join(text::splitWhitespace(spell), " "); }

// Writes the word row again with its change-log entry under `userId`.
void writeWordLogged(MyDatabase& db, SQLite::Database& c, const Word& word, const std::string& userId,
                     std::string_view op) {
  // Any operation but the delete writes the whole row back, and the log takes the word as passed
  // in. Set the new spelling and update time before calling.
  DbLogUtil::loggedWrite(c, [&] {
    if (op == kLogDeleteOp) {
      db.words().deleteWhere("\"id\" = ?", {word.id});
    } else {
      db.words().replace(word);
    }
    DbLogUtil::logOperation(c, userId, op, sync_name::words, recordIdOf(word), word);
  });
}

}  // namespace

// Starts from the record studied last and then overrides the fields that have a rule of their own.
// A field without a rule below keeps the newer record's value.
LearningWord WordBo::_mergeLearningWords(const LearningWord& a, const LearningWord& b, const std::string& commonWordId,
                                         const DateTime& now) {
  // A record never studied counts as studied at the epoch, so one with a later date wins. On a
  // tie, two missing dates included, `b` is taken, which for the merge below is the common word's
  // record.
  const DateTime epoch = DateTime::fromMillisecondsSinceEpoch(0);
  const bool aNewer = a.lastLearningDate.value_or(epoch) > b.lastLearningDate.value_or(epoch);
  const LearningWord& newer = aNewer ? a : b;
  LearningWord out = newer;
  out.wordId = commonWordId;
  // Day, time and order take the earlier value, so the merged word keeps the older claim of the
  // two.
  out.addDay = std::min(a.addDay, b.addDay);
  out.addTime = a.addTime < b.addTime ? a.addTime : b.addTime;
  out.learningOrder = std::min(a.learningOrder, b.learningOrder);
  // Missing and 0 both mean no batch here. Batches 0 and 7 give 7, a missing one and 7 give 7, two
  // missing ones stay missing, and a missing one with 0 gives 0.
  const std::int64_t batchA = a.batchId.value_or(0), batchB = b.batchId.value_or(0);
  if (batchA != 0 || batchB != 0) {
    out.batchId = std::max(batchA, batchB);
  } else {
    out.batchId = a.batchId ? a.batchId : b.batchId;
  }
  // The two flags combine in opposite ways: extra only if both were, new today if either was.
  out.isExtra = a.isExtra && b.isExtra;
  out.isTodayNewWord = a.isTodayNewWord || b.isTodayNewWord;
  // The study counts add up: 3 and 4 times learned become 7.
  out.learnedTimes = a.learnedTimes + b.learnedTimes;
  out.todayLearnedTimes = a.todayLearnedTimes + b.todayLearnedTimes;
  out.createTime = a.createTime < b.createTime ? a.createTime : b.createTime;
  out.updateTime = now;
  return out;
}

Task<Result<std::string>> WordBo::changeCustomWordSpell(std::string wordId, std::string newSpell) {
  const auto userId = _sources.currentUserId ? _sources.currentUserId() : std::nullopt;
  if (!userId) co_return failedWith<std::string>("用户未登录");
  const std::string spell = normalizedSpell(newSpell);
  // Tested on the reduced spelling, so stray spaces around the input do not cause a refusal.
  if (!isEnglishSpell(spell)) co_return failedWith<std::string>("单词只能是英文字母，可含空格、撇号、连字符或句点");
  auto db = _sources.database();
  SQLite::Database* c = co_await db->connection();
  auto word = db->words().selectFirst("WHERE \"id\" = ?", {wordId});
  if (!word) co_return failedWith<std::string>("单词不存在");
  if (word->ownerId != userId) co_return failedWith<std::string>("只能修改自己添加的单词");
  // Compared after the whitespace is reduced, so a difference in spacing alone writes nothing and
  // requests no sync.
  if (word->spell == spell) co_return doneWith<std::string>("拼写未变化", word->id);

  // The order by rowid fixes which word receives the merge when several share the spelling: the
  // one with the lowest rowid.
  const auto others = db->words().select("WHERE \"spell\" = ? AND \"id\" <> ? ORDER BY rowid", {spell, wordId});
  // All matches are searched for one of the learner's own before any merge starts, so the refusal
  // holds wherever that word stands in the order.
  for (const Word& o : others) {
    if (o.ownerId == userId) {
      co_return failedWith<std::string>("已有一条同拼写的自建词「" + o.spell + "」，请先去那条上修改");
    }
  }
  if (!others.empty()) co_return co_await _mergeCustomWordIntoCommonWord(others.front(), *word, *userId);

  word->spell = spell;
  word->updateTime = storedNow();
  co_await db->transaction([&]() -> Task<void> {
    co_await db->connection();
    writeWordLogged(*db, *c, *word, *userId, kLogUpdateOp);
  });
  requestSync();
  co_return doneWith<std::string>("拼写已修改", word->id);
}

// The words are taken by value, so they stay alive across the suspensions whatever the caller does
// with its own.
Task<Result<std::string>> WordBo::_mergeCustomWordIntoCommonWord(Word common, Word custom, std::string userId) {
  auto db = _sources.database();
  const DateTime now = storedNow();
  // Books that lose or exchange a link. Being a set, it gives each book one recount and one cache
  // clearing.
  std::set<std::string> touched;
  co_await db->transaction([&]() -> Task<void> {
    SQLite::Database* c = co_await db->connection();
    auto& links = db->dao<DictWordsDao>();
    // Book links: the common word takes the custom word's place unless the book holds it already.
    for (DictWord link : db->dictWords().select("WHERE \"word_id\" = ?", {custom.id})) {
      touched.insert(link.dictId);
      // Looked up before the old link is deleted. The old link goes in every case; a new one
      // follows only if the book exists and does not hold the common word yet, which avoids a
      // second link for the same word.
      const bool holdsCommon = (co_await links.getById(link.dictId, common.id)).has_value();
      const auto book = db->dicts().selectFirst("WHERE \"id\" = ?", {link.dictId});
      co_await links.deleteEntity(link, true, false);
      if (!book || holdsCommon) continue;
      // Copied from the old link, so position, unit and create time carry over and the word keeps
      // its place in the book.
      DictWord moved = link;
      moved.wordId = common.id;
      moved.updateTime = now;
      co_await links.insertEntity(moved, false, false);
      DbLogUtil::loggedWrite(*c, [&] {
        // Logged under the owner of the book, who need not be the learner making the change.
        DbLogUtil::logOperation(*c, book->ownerId, kLogInsertOp, sync_name::dictWords, recordIdOf(moved), moved);
      });
    }
    // Meanings: copied unless the common word has the same one in the same book.
    auto& meanings = db->dao<MeaningItemsDao>();
    for (const MeaningItem& m : db->meaningItems().select("WHERE \"word_id\" = ?", {custom.id})) {
      // A meaning without a book needs its own query, because in SQL a comparison with NULL by "="
      // matches no row.
      const auto same = m.dictId ? db->meaningItems().selectFirst(
                                       "WHERE \"word_id\" = ? AND \"ci_xing\" = ? AND \"meaning\" = ? AND \"dict_id\" = ?",
                                       {common.id, m.ciXing, m.meaning, *m.dictId})
                                 : db->meaningItems().selectFirst(
                                       "WHERE \"word_id\" = ? AND \"ci_xing\" = ? AND \"meaning\" = ? AND "
                                       "(\"dict_id\" IS NULL OR \"dict_id\" = '')",
                                       {common.id, m.ciXing, m.meaning});
      if (!same) {
        MeaningItem copy = m;
        // The copy needs a fresh id because the original row still exists at this point and is
        // deleted under its old id below.
        copy.id = newUuid();
        copy.wordId = common.id;
        copy.updateTime = now;
        co_await meanings.insertEntity(std::move(copy), true);
      }
      co_await meanings.deleteEntity(m.id, true);
    }
    // The learner's study record.
    auto& learning = db->dao<LearningWordsDao>();
    // Without a record for the custom word there is nothing to carry over, and the common word's
    // record stays as it is.
    if (auto ofCustom = co_await learning.getById(userId, custom.id)) {
      const auto ofCommon = co_await learning.getById(userId, common.id);
      co_await learning.deleteEntity(*ofCustom, true);
      LearningWord merged = *ofCustom;
      if (ofCommon) {
        merged = _mergeLearningWords(*ofCustom, *ofCommon, common.id, now);
      } else {
        merged.wordId = common.id;
        merged.updateTime = now;
      }
      co_await learning.saveEntity(std::move(merged), true);
    }
    // The wrong-word row.
    auto& wrong = db->dao<UserWrongWordsDao>();
    if (auto ofCustom = co_await wrong.getEntity(userId, custom.id)) {
      auto ofCommon = co_await wrong.getEntity(userId, common.id);
      co_await wrong.deleteEntity(*ofCustom, true);
      UserWrongWord kept = *ofCustom;
      // With two rows the common word's is the base: wrong counts 2 and 3 become 5, and the word
      // is in the wrong book if either was. With one row only the word id and update time change.
      if (ofCommon) {
        kept = *ofCommon;
        kept.wrongCount = ofCommon->wrongCount + ofCustom->wrongCount;
        kept.inWrongBook = ofCommon->inWrongBook || ofCustom->inWrongBook;
      } else {
        kept.wordId = common.id;
      }
      kept.updateTime = now;
      co_await wrong.saveEntity(std::move(kept), true);
    }
    // Learning logs move in place.
    for (LearningLog log : db->learningLogs().select("WHERE \"user_id\" = ? AND \"word_id\" = ?", {userId, custom.id})) {
      log.wordId = common.id;
      log.updateTime = now;
      DbLogUtil::loggedWrite(*c, [&] {
        db->learningLogs().replace(log);
        DbLogUtil::logOperation(*c, userId, kLogUpdateOp, sync_name::learningLogs, recordIdOf(log), log);
      });
    }
    // Bookmarks at the old spelling.
    auto& marks = db->dao<BookmarksDao>();
    // Bookmarks refer to a word by spelling, not by id, so they are found by the old spelling and
    // only for this learner.
    for (BookMark mark : db->bookMarks().select("WHERE \"user_id\" = ? AND \"spell\" = ?", {userId, custom.spell})) {
      mark.spell = common.spell;
      mark.updateTime = now;
      co_await marks.saveBookmark(std::move(mark), true);
    }
    writeWordLogged(*db, *c, custom, userId, kLogDeleteOp);
    // Counted once all links have settled; a book that already held the common word ends up one
    // word shorter.
    for (const auto& dictId : touched) co_await db->dao<DictsDao>().updateWordCount(dictId, true);
  });
  // After the commit: a rolled-back merge must leave the word's vector in place.
  if (LocalEmbeddingCache* cache = _sources.embeddingCache ? _sources.embeddingCache() : nullptr;
      cache && cache->isInitialised()) {
    cache->updateWord(custom.id, {});
  }
  for (const auto& dictId : touched) TspCacheHook::clear(dictId, *db);
  requestSync();
  co_return doneWith<std::string>("已替换为通用词典里的「" + common.spell + "」，学习进度与错题记录已保留", common.id);
}

}  // namespace vokra
