/*
 * Builds and stores the learner's word plan for today. The entry point is prepareTodayStudy, which
 * hands over to prepare: it resets the day if the business date moved on, reads the stored plan,
 * trims or tops it up, renumbers it and saves it. A learning word's batchId, learningOrder and
 * isExtra hold its place in the plan, and batch 0 means outside it. New words come from due rows
 * that were never studied and then from the learner's books, page by page. Database, user, cache,
 * sync and toasts are reached through the collaborators in _c, so the order of steps here depends
 * on no global directly apart from the clock and the logger.
 */
#include "app/services/study/learning_service.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <unordered_map>

#include "app/db/dao/dict_words_dao.h"
#include "app/db/dao/learning_dicts_dao.h"
#include "app/db/dao/learning_logs_dao.h"
#include "app/db/dao/learning_words_dao.h"
#include "app/db/dao/mastered_words_dao.h"
#include "app/db/dao/user_activity_daos.h"
#include "app/db/dao/users_dao.h"
#include "app/db/db.h"
#include "app/db/ext/dao_hooks.h"
#include "app/db/off_thread_read.h"
#include "app/db/table_stamp.h"
#include "app/db/tables/learning_word_extensions.h"
#include "app/db/tables/user_extensions.h"
#include "app/db/tables/users.h"
#include "app/global.h"
#include "app/model/word_sort_alg.h"
#include "app/services/error_handler.h"
#include "app/services/study/study_cache_manager.h"
#include "app/services/study/study_config.h"
#include "app/services/toast_util.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"

namespace vokra {

namespace {

using Ids = std::unordered_set<std::string>;

// The source is kept in a function-local static, so it exists from the first use on, whichever of
// installing and reading comes first.
LearningService::SemanticOrderSource& installedSemanticOrder() {
  static LearningService::SemanticOrderSource source;
  return source;
}

Logger& log() { return Global::logger(); }

std::string boolText(bool b) { return b ? "true" : "false"; }

// A row without a batch counts as batch 0, the same as a word that dropFromPlan took out, so
// sorting and comparing need no null case.
std::int64_t batchOf(const LearningWord& w) { return w.batchId.value_or(0); }

// Order 0 means "not numbered yet": updateTodayLearningWords puts such words behind the numbered
// ones of their batch. Only the object changes here; the caller has to save it.
void putIntoBatch(LearningWord& w, std::int64_t batch, bool isExtra) {
  w.batchId = batch;
  w.learningOrder = 0;
  w.isExtra = isExtra;
}

// The word order of a book's new words: random reads by word id; original, unit and unknown codes
// in unit order.
enum class BookOrder { unit, semantic, alphabetical, byId };
// The two cases that break share the final return with any value the switch doesn't name, so unit
// order is the fallback.
BookOrder bookOrderOf(const std::string& sortAlg) {
  switch (WordSortAlgExt::fromCode(sortAlg)) {
    case WordSortAlg::semantic:
      return BookOrder::semantic;
    case WordSortAlg::alphabetical:
      return BookOrder::alphabetical;
    case WordSortAlg::random:
      return BookOrder::byId;
    case WordSortAlg::original:
    case WordSortAlg::unit:
      break;
  }
  return BookOrder::unit;
}

// The three placeholders are the book, the page size and the offset, in that order in each query,
// so readBookPage can bind them without knowing which one it got. The sort keys end in word_id,
// which settles ties; without it, words with the same spelling or unit could change places between
// two pages and be read twice or missed. Semantic order doesn't get here, as readBookPage handles
// it itself or turns it into unit order.
const char* pageSql(BookOrder order) {
  switch (order) {
    case BookOrder::alphabetical:
      return R"(SELECT dw."word_id" FROM "dict_words" dw JOIN "words" w ON w."id" = dw."word_id"
                WHERE dw."dict_id" = ? ORDER BY w."spell" ASC, dw."word_id" ASC LIMIT ? OFFSET ?)";
    case BookOrder::byId:
      return R"(SELECT dw."word_id" FROM "dict_words" dw JOIN "words" w ON w."id" = dw."word_id"
                WHERE dw."dict_id" = ? ORDER BY dw."word_id" ASC LIMIT ? OFFSET ?)";
    default:
      return R"(SELECT "word_id" FROM "dict_words" WHERE "dict_id" = ?
                ORDER BY "unit" ASC, "seq" ASC, "create_time" ASC, "word_id" ASC LIMIT ? OFFSET ?)";
  }
}

// The row starts in batch 0, so it is stored outside the plan until genTodayWords puts it into a
// batch. With isTodayNewWord set it counts towards the new-word quota as soon as it joins.
LearningWord newLearningWord(const std::string& userId, const std::string& wordId, std::int64_t addDay, bool isExtra,
                             const DateTime& now) {
  return LearningWord{.userId = userId, .wordId = wordId, .addDay = addDay, .addTime = now,
                      .lastLearningDate = std::nullopt, .learningOrder = 0, .batchId = 0, .isExtra = isExtra,
                      .state = 0, .isTodayNewWord = true, .learnedTimes = 0, .todayLearnedTimes = 0,
                      .createTime = now, .updateTime = now};
}

}  // namespace

// The lambdas look up the database, user and cache at the time of the call, so a user who changes
// after construction is seen. The semantic order is left empty here on purpose of the fallback in
// readBookPage, which then asks the installed source.
LearningService::Collaborators LearningService::appCollaborators() {
  return {
      .database = [] { return MyDatabase::instance(); },
      .currentUser = [] { return Global::getLoggedInUser(); },
      .reloadUser = [] { return Global::loadUserFromDb(); },
      .cache = []() -> StudyCacheManager& { return StudyCacheManager::instance(); },
      .minNewWordsPerDay = [] { return StudyConfig::fromCurrentUser().minNewWordsPerDay; },
      .semanticOrder = {},
      .requestSync = [](bool immediate) {
        if (immediate) {
          UserDataSyncHook::requestImmediateSync();
        } else {
          UserDataSyncHook::requestSync();
        }
      },
      .toastError = [](const std::string& text) { ToastUtil::error(text); },
  };
}

LearningService& LearningService::instance() {
  static LearningService service;
  return service;
}

// This works before or after the service was constructed, because the source is looked up again
// for each page that is read.
void LearningService::installSemanticOrderSource(SemanticOrderSource source) {
  installedSemanticOrder() = std::move(source);
}

LearningService::LearningService(Collaborators collaborators) : _c(std::move(collaborators)) {}

// ---- due words and new words

namespace {

// Due dates are calendar dates: the business date of the last study plus whole days, counted on the
// calendar so that a day of 23 or 25 hours still moves the date by one.
DateTime dueDateOf(const LearningWord& word) {
  // The word must have a last learning date, since it is dereferenced unchecked; callers test it
  // first. The day may run past the end of the month: 30 January plus 3 days asks for 33 January,
  // which DateTime::local has to carry over to 2 February.
  const auto d = DateUtils::businessDate(*word.lastLearningDate).fields();
  return DateTime::local(d.year, d.month, d.day + static_cast<int>(word.scheduledDays.value_or(0)));
}

// Today's business date, computed once per call. The study steps store a business date (local
// midnight), so every comparison goes through business dates, never through the stored instant.
struct DueDay {
  explicit DueDay(const DateTime& today) : date(DateUtils::businessDate(today)) {}
  bool isDue(const LearningWord& word) const {
    // A word that was never studied has no due date and is due at once; this test also guards the
    // dereferences below.
    if (!word.lastLearningDate) return true;
    // A word in state 1 comes back on the next business day whatever its scheduledDays say.
    if (word.state.value_or(0) == 1 && !DateUtils::isSameBusinessDay(*word.lastLearningDate, date)) return true;
    // The due date itself counts as due: studied on 10 March with 3 scheduled days, a word is not
    // due on the 12th, but is from the 13th on.
    return !dueDateOf(word).isAfter(date);
  }
  DateTime date;
};

}  // namespace

// For a single word. dueWordsOf builds one DueDay for its whole list instead, so the business date
// isn't worked out again per word.
bool LearningService::isDue(const LearningWord& word, const DateTime& today) { return DueDay(today).isDue(word); }

// The row and its learning progress stay in the table, so the word can be picked again by a later
// plan. Only the database and the passed object change; a caller that holds the word in a list
// must erase it there itself.
Task<void> LearningService::dropFromPlan(MyDatabase& db, LearningWord& word) {
  word.batchId = 0;
  word.learningOrder = 0;
  word.isExtra = false;
  co_await db.dao<LearningWordsDao>().saveEntity(word, true);
}

// Extends the given plan up to the target and returns it; the batches assigned here live in memory
// until updateTodayLearningWords saves them. Traced with a target of 20, a minimum of 5 new words,
// an empty plan, 3 due new words and 30 due reviews: the quota takes the 3, fetches 2 from the
// books, and 15 reviews fill the rest. A missing user throws, which prepareTodayStudy turns into
// an error result.
Task<std::vector<LearningWord>> LearningService::genTodayWords(std::string userId, DateTime now,
                                                               std::vector<LearningWord> plan,
                                                               std::int64_t minNewWords, GenOptions options) {
  auto db = _c.database();
  const auto user = co_await db->dao<UsersDao>().getUserById(userId);
  if (!user) throw std::runtime_error("用户不存在");
  const auto dailyTarget = effectiveWordsPerDay(*user);
  // The target is the size of the whole plan, words already in it included, not the number of
  // words to add.
  const auto target = options.targetTotalWords.value_or(dailyTarget);
  const auto today = AppClock::today();

  // The candidate and due lists below hold pointers into this vector, so it must stay alive and
  // must not be resized until the last word has been taken.
  const auto all = co_await readLearningRows(db, userId);
  Ids selected = options.excludeWordIds;
  for (const auto& w : plan) selected.insert(w.wordId);
  const auto masteredSet = co_await db->dao<MasteredWordsDao>().getMasteredWordIdSet(userId);
  const Ids mastered(masteredSet.begin(), masteredSet.end());
  const auto candidates = planCandidatesOf(all, selected, mastered);
  log().i("[DIAGNOSTIC] 1. 用户 ID: " + userId + ", 计划每日单词量: " + std::to_string(dailyTarget) +
          ", 本次目标总数: " + std::to_string(target) + ", 是否加量: " + boolText(options.isExtra));
  log().i("[DIAGNOSTIC] 2. 数据库 learning_words 中尚未毕业的候选人总数 (allLearningWords.length): " +
          std::to_string(all.size()));
  log().i("[DIAGNOSTIC] 3. 排除项过滤: 今天已选单词数: " + std::to_string(selected.size()) +
          ", 用户已掌握单词数: " + std::to_string(mastered.size()));
  log().i("[DIAGNOSTIC] 4. 剩余待评估候选词数 (candidateWords.length): " + std::to_string(candidates.size()));

  const auto [dueNew, dueReview] = dueWordsOf(candidates, today);
  std::int64_t batch = 0;
  // The new batch is one above the highest in the plan: an empty plan gives 1, and batches 1 and 2
  // give 3.
  for (const auto& w : plan) batch = std::max(batch, batchOf(w));
  ++batch;
  const std::int64_t addDay = addDayOf(all, now);
  // The quota can't exceed the plan: a minimum of 10 with a target of 6 gives a quota of 6.
  const auto quota = std::min(minNewWords, target);
  log().i("[FETCH-WORD] [genTodayWords] 新词配额: " + std::to_string(quota) + " (配置 " + std::to_string(minNewWords) +
          "), 到期新词: " + std::to_string(dueNew.size()) + ", 到期复习词: " + std::to_string(dueReview.size()));

  const auto size = [&] { return static_cast<std::int64_t>(plan.size()); };
  const auto take = [&](LearningWord w) {  // a copy: `all` stays as read
    putIntoBatch(w, batch, options.isExtra);
    plan.push_back(std::move(w));
  };
  // The words of the plan are collected anew on each call, because the plan grows between the two
  // fetches and a word taken since then must not be fetched again. The lambda captures by
  // reference, so it has to be awaited while this function is still running, as both calls do.
  const auto fetchInto = [&](std::int64_t need) -> Task<std::int64_t> {
    Ids inPlan;
    for (const auto& w : plan) inPlan.insert(w.wordId);
    auto fetched = co_await fetchNewWordsToLearn(userId, addDay, need, std::move(inPlan), options.isExtra);
    for (auto& w : fetched) take(std::move(w));
    co_return static_cast<std::int64_t>(fetched.size());
  };
  // This has to run before the new words are counted and the seats filled: it may remove reviews,
  // and without the freed seats a full plan could not take the missing new words.
  if (quota > 0) co_await makeRoomForNewWords(*db, plan, quota, target, batch, options.isExtra, now);

  // The new-word quota first, from the due new words and then the books; then the due reviews; then
  // whatever new words are left, until the target is reached.
  std::int64_t added = 0;
  // New words already in the plan use up part of the quota. The index nextNew lives outside the
  // loop so that the last filling step goes on where the quota stopped and takes no word twice.
  std::int64_t i = newWordsIn(plan);
  std::size_t nextNew = 0;
  for (; nextNew < dueNew.size() && i < quota && size() < target; ++nextNew, ++i, ++added) take(*dueNew[nextNew]);
  if (i < quota && size() < target) {
    // The smaller of the missing quota and the free seats: with a quota of 5, 3 new words and 19
    // of 20 seats taken, 1 word is fetched and not 2.
    const auto need = std::min(quota - i, target - size());
    log().i("[FETCH-WORD] [genTodayWords] 新词配额未满，从词书抓取新词，缺额: " + std::to_string(need));
    added += co_await fetchInto(need);
  }
  // The list is sorted with the least stable first, so when seats run out it is the more stable
  // reviews that wait for another day.
  for (const auto* w : dueReview) {
    if (size() >= target) {
      log().i("[FETCH-WORD] [genTodayWords] 目标总数已填满 (" + std::to_string(target) + ")");
      break;
    }
    take(*w);
    ++added;
  }
  log().i("[FETCH-WORD] [genTodayWords] 本批次 (" + std::to_string(batch) + ") 新增单词: " + std::to_string(added) +
          ", 当前总数: " + std::to_string(size()));
  // Beyond the quota, new words only get seats that the due reviews left free.
  for (; nextNew < dueNew.size() && size() < target; ++nextNew) take(*dueNew[nextNew]);
  // By now the due new words are used up, so the books are the last resort. They may yield fewer
  // than asked; the plan then stays short, and prepare decides whether that is an error.
  if (size() < target) {
    const auto need = target - size();
    log().i("[FETCH-WORD] [genTodayWords] 计划未满，准备新抓取单词，缺额: " + std::to_string(need));
    const auto got = co_await fetchInto(need);
    log().i("[FETCH-WORD] [genTodayWords] 实际抓取到新词: " + std::to_string(got) + " 个");
  }
  co_return plan;
}

// The stamp is taken before the worker starts, so a write at any moment during its read makes the
// second stamp differ. The comparison has to follow the read for the same reason.
Task<std::vector<LearningWord>> LearningService::readLearningRows(std::shared_ptr<MyDatabase> db, std::string userId) {
  // A year of study is tens of thousands of rows: read on a worker while the loop draws. Should the
  // table be written meanwhile, they are read again here, so that the plan starts from what is stored.
  const TableStamp before = tableStamp(db, *co_await db->connection(), {"learning_words"});
  // The worker reads through the database object it is handed, not through db, and gets its own
  // copy of the user id.
  auto all = co_await db::readOffUiThread(*db, [userId](MyDatabase& own, SQLite::Database&) {
    return own.table<LearningWord>().select(R"(WHERE "user_id" = ?)", {userId});
  });
  if (!tableStamp(db, *co_await db->connection(), {"learning_words"}).sameAs(before))
    all = db->table<LearningWord>().select(R"(WHERE "user_id" = ?)", {userId});
  co_return all;
}

// Returns pointers into the caller's vector, in its order, without owning the words. Selected
// words are tested first, so the mastered count in the log leaves out those that were excluded
// anyway.
std::vector<const LearningWord*> LearningService::planCandidatesOf(const std::vector<LearningWord>& all,
                                                                   const Ids& selected, const Ids& mastered) {
  std::vector<const LearningWord*> candidates;
  std::int64_t masteredLeftOut = 0;
  for (const auto& w : all) {
    if (selected.contains(w.wordId)) continue;
    if (mastered.contains(w.wordId)) {
      ++masteredLeftOut;
      continue;
    }
    candidates.push_back(&w);
  }
  if (masteredLeftOut > 0)
    log().w("[FETCH-WORD] [genTodayWords] 排除了 " + std::to_string(masteredLeftOut) + " 个已掌握的学习单词");
  return candidates;
}

// Both lists come out in the order genTodayWords takes them from the front, so the sort decides
// which words get in when seats are short.
LearningService::DueWords LearningService::dueWordsOf(const std::vector<const LearningWord*>& candidates,
                                                      const DateTime& today) {
  const DueDay dueDay(today);
  std::vector<const LearningWord*> due;
  std::int64_t neverStudied = 0;
  std::vector<const LearningWord*> notDue;
  for (const auto* w : candidates) {
    if (dueDay.isDue(*w)) {
      due.push_back(w);
      if (!w->lastLearningDate) ++neverStudied;
    } else {
      notDue.push_back(w);
    }
  }
  log().i("   - 从未背过的新词 (lastLearningDate == null) [直接到期]: " + std::to_string(neverStudied) + " 个");
  log().i("   - 已背过且到期的复习词 [到期]: " + std::to_string(due.size() - neverStudied) + " 个");
  log().i("   - 已背过但今天未到期的复习词 [未到期]: " + std::to_string(notDue.size()) + " 个");
  // Three samples at most, to keep the log short. Words that are not due have a last learning
  // date, as isDue accepts those without one, so dueDateOf may be called on them.
  for (std::size_t i = 0; i < notDue.size() && i < 3; ++i) {
    const auto& w = *notDue[i];
    const auto next = dueDateOf(w);
    log().i("     [未到期抽样 " + std::to_string(i + 1) + "] 单词: " + w.wordId +
            ", 稳定性: " + std::to_string(w.stability.value_or(0)) +
            ", 间隔天数: " + std::to_string(w.scheduledDays.value_or(0)) + ", 上次学习日: " +
            isoTextOrNull(w.lastLearningDate) + ", 预测下次复习日: " + next.toIso8601String() +
            ", 今日为: " + today.toIso8601String());
  }

  // Studied words before new ones, the least stable first, then the earliest added.
  std::stable_sort(due.begin(), due.end(), [](const LearningWord* a, const LearningWord* b) {
    // A missing state or stability counts as 0 on both sides, which keeps the comparison
    // consistent for rows that lack them.
    const bool aStudied = a->state.value_or(0) > 0, bStudied = b->state.value_or(0) > 0;
    if (aStudied != bStudied) return aStudied;
    const auto sa = a->stability.value_or(0), sb = b->stability.value_or(0);
    if (sa != sb) return sa < sb;
    return a->addTime.isBefore(b->addTime);
  });
  DueWords out;
  // The split goes by the last learning date and not by the state the sort used; it keeps the
  // sorted order within each list.
  for (const auto* w : due) (w->lastLearningDate ? out.reviews : out.newWords).push_back(w);
  return out;
}

// The day number grows by one per business day on which words were added, not per calendar day. If
// the latest word has day 7, words added on the same business day also get 7, and words added
// later get 8, be it the next day or a month on. The first words get 1.
std::int64_t LearningService::addDayOf(const std::vector<LearningWord>& all, const DateTime& now) {
  const LearningWord* latest = nullptr;
  for (const auto& w : all)
    if (!latest || w.addTime.isAfter(latest->addTime)) latest = &w;
  if (!latest) return 1;
  return DateUtils::isSameBusinessDay(latest->addTime, now) ? latest->addDay : latest->addDay + 1;
}

std::int64_t LearningService::newWordsIn(const std::vector<LearningWord>& plan) {
  return static_cast<std::int64_t>(
      std::count_if(plan.begin(), plan.end(), [](const LearningWord& w) { return w.isTodayNewWord; }));
}

// Makes room for the missing new words by dropping reviews that were not touched today, then moves
// the unstudied words into the coming batch. If too few reviews qualify, fewer are dropped, and
// the new words get only the seats that are left.
Task<void> LearningService::makeRoomForNewWords(MyDatabase& db, std::vector<LearningWord>& plan, std::int64_t quota,
                                                std::int64_t target, std::int64_t batch, bool isExtra, DateTime now) {
  const auto inPlan = newWordsIn(plan);
  if (quota - inPlan > 0) {
    // The size the plan would reach with its quota met, less the target. With a target of 20, a
    // quota of 5 and 18 words of which 2 are new, 5 + 18 - 2 - 20 = 1 review has to go; 17 words
    // plus 3 new ones then make 20.
    const auto overflow = quota + static_cast<std::int64_t>(plan.size()) - inPlan - target;
    if (overflow > 0) {
      std::int64_t squeezed = 0;
      for (auto it = plan.begin(); it != plan.end() && squeezed < overflow;) {
        // Today's progress must survive, so a word learned today stays. A state 1 word last
        // studied on an earlier business day stays too, matching isDue, which calls it due
        // whatever its schedule.
        const bool squeezable = !it->isTodayNewWord && !it->isExtra && it->todayLearnedTimes == 0 &&
                                (it->state.value_or(0) != 1 || !it->lastLearningDate ||
                                 DateUtils::isSameBusinessDay(*it->lastLearningDate, now));
        if (!squeezable) {
          ++it;
          continue;
        }
        // The word is saved as dropped before it is erased, since erasing ends the reference.
        // erase returns the next position, so the loop doesn't advance in this branch.
        co_await dropFromPlan(db, *it);
        it = plan.erase(it);
        ++squeezed;
      }
      log().i("[FETCH-WORD] [genTodayWords] 为新词配额挤出 " + std::to_string(squeezed) + " 个未学复习词");
    }
  }
  // This runs even when the quota was already met. Unstudied words lose their old number and so
  // are sorted together with the words about to be added, by stability, while words learned today
  // keep their lower batch and stay in front.
  for (auto& w : plan)
    if (w.todayLearnedTimes == 0 && batchOf(w) != batch) putIntoBatch(w, batch, isExtra);
}

// The page reports two sizes: read counts the positions consumed in the book's order, and wordIds
// holds the usable words among them. The caller must judge the end of the book by read, because in
// semantic order a page can be full and still contain no usable word. The caller keeps semantic
// between the pages of one book, so the order is loaded only on the first page.
Task<LearningService::BookPage> LearningService::readBookPage(MyDatabase& db, const LearningDict& book,
                                                              std::int64_t offset,
                                                              std::shared_ptr<std::vector<std::string>>& semantic) {
  auto order = bookOrderOf(book.sortAlg);
  // A source given through the collaborators wins over the installed one.
  const auto& source = _c.semanticOrder ? _c.semanticOrder : installedSemanticOrder();
  if (order == BookOrder::semantic && !source) {
    // The pages of a book share this fallback, so the warning is written only for the first one.
    if (offset == 0) log().w("[FETCH-NEW-WORDS] 词书 " + book.dictId + " 的语义顺序不可用，按单元顺序读取");
    order = BookOrder::unit;
  }
  BookPage page;
  if (order == BookOrder::semantic) {
    if (!semantic)
      semantic = std::make_shared<std::vector<std::string>>(co_await source(book.dictId));
    // Both ends are clamped to the list. With a page size of 100 and 250 ids, offset 200 gives
    // positions 200 to 250 and a read of 50; an offset past the end gives an empty slice and a
    // read of 0, which ends the caller's loop.
    const auto begin = std::min<std::size_t>(static_cast<std::size_t>(offset), semantic->size());
    const auto end = std::min<std::size_t>(begin + kBookPageSize, semantic->size());
    std::vector<std::string> slice(semantic->begin() + begin, semantic->begin() + end);
    page.read = slice.size();
    // The order comes from outside the book's table and may name words the book doesn't hold.
    // Walking the slice rather than the returned set keeps the semantic order.
    const auto inBook = co_await db.dao<DictWordsDao>().getWordIdsInDict(book.dictId, slice);
    for (auto& id : slice)
      if (inBook.contains(id)) page.wordIds.push_back(std::move(id));
    co_return page;
  }
  SQLite::Database* c = co_await db.connection();
  SQLite::Statement st(*c, pageSql(order));
  st.bind(1, book.dictId);
  st.bind(2, static_cast<std::int64_t>(kBookPageSize));
  st.bind(3, offset);
  while (st.executeStep()) page.wordIds.push_back(st.getColumn(0).getString());
  page.read = page.wordIds.size();
  co_return page;
}

// Returns at most count new rows, fewer when the books run out, and none when the learner has no
// books. The rows are already stored when they are returned, but still in batch 0.
Task<std::vector<LearningWord>> LearningService::fetchNewWordsToLearn(std::string userId, std::int64_t addDay,
                                                                      std::int64_t count, Ids exclude, bool isExtra) {
  std::vector<LearningWord> result;
  if (count <= 0) co_return result;
  log().i("[FETCH-NEW-WORDS] 开始抓取新词, 目标数量: " + std::to_string(count) + ", 针对日期序号: " +
          std::to_string(addDay));
  auto db = _c.database();
  auto books = co_await db->dao<LearningDictsDao>().getLearningDictsOfUser(userId);
  if (books.empty()) {
    log().w("[FETCH-NEW-WORDS] 用户没有选择词书，无法抓取新词");
    co_return result;
  }
  // Privileged books come first, then the one added earliest. As a book is read until the count is
  // reached, later books only contribute what the earlier ones could not.
  std::stable_sort(books.begin(), books.end(), [](const LearningDict& a, const LearningDict& b) {
    if (a.isPrivileged != b.isPrivileged) return a.isPrivileged;
    return a.createTime.isBefore(b.createTime);
  });

  const auto masteredSet = co_await db->dao<MasteredWordsDao>().getMasteredWordIdSet(userId);
  const Ids mastered(masteredSet.begin(), masteredSet.end());
  // A copy, so that exclude keeps its own size for the log below.
  Ids taken = exclude;
  {
    SQLite::Database* c = co_await db->connection();
    // Only words with some study behind them are excluded here. Rows that were stored but never
    // studied pass; those genTodayWords already took come in through exclude.
    SQLite::Statement st(*c, R"(SELECT "word_id" FROM "learning_words"
                                WHERE "user_id" = ? AND ("learned_times" > 0 OR "last_learning_date" IS NOT NULL))");
    st.bind(1, userId);
    while (st.executeStep()) taken.insert(st.getColumn(0).getString());
  }
  std::string dictList;
  for (const auto& b : books) dictList += (dictList.empty() ? "" : ", ") + b.dictId;
  log().i("[DIAGNOSTIC-FETCH] 1. 激活词书数: " + std::to_string(books.size()) + ", 列表: [" + dictList + "]");
  log().i("[DIAGNOSTIC-FETCH] 2. 内存排除集: 已掌握 " + std::to_string(mastered.size()) + " 个, 学习中/额外排除单词数: " +
          std::to_string(taken.size()) + " 个 (含今日已选排除 " + std::to_string(exclude.size()) + " 个)");

  // A word in two books is fetched once.
  Ids fetched;
  // One time for the whole call, so the words fetched together have the same add time.
  const auto now = AppClock::now();
  for (const auto& book : books) {
    if (static_cast<std::int64_t>(result.size()) >= count) break;
    log().i("[FETCH-NEW-WORDS] 正在处理词书: " + book.dictId);
    std::int64_t scanned = 0, skippedTaken = 0, skippedMastered = 0;
    // Declared per book, so one book's semantic order is not reused for the next.
    std::shared_ptr<std::vector<std::string>> semantic;
    // The offset moves by whole pages, not by the words kept, since skipped words use up positions
    // too. Saving the fetched words doesn't shift the pages, as they go to learning_words while
    // the pages come from the book tables.
    for (std::int64_t offset = 0; static_cast<std::int64_t>(result.size()) < count; offset += kBookPageSize) {
      const auto page = co_await readBookPage(*db, book, offset, semantic);
      if (page.read == 0) break;
      log().i("[FETCH-NEW-WORDS] 从词书 " + book.dictId + " 读取到批次 (size=" + std::to_string(page.wordIds.size()) +
              ", offset=" + std::to_string(offset) + ")");
      for (const auto& id : page.wordIds) {
        // The count can be reached in the middle of a page; without this check the rest of the
        // page would be stored as well.
        if (static_cast<std::int64_t>(result.size()) >= count) break;
        ++scanned;
        if (taken.contains(id) || fetched.contains(id)) {
          ++skippedTaken;
          continue;
        }
        if (mastered.contains(id)) {
          ++skippedMastered;
          continue;
        }
        auto row = newLearningWord(userId, id, addDay, isExtra, now);
        // Saved at once and not with the finished plan. If a later step fails, the row remains as
        // a word never studied, which isDue accepts, so the next plan finds it among the due new
        // words.
        co_await db->dao<LearningWordsDao>().saveEntity(row, true);
        fetched.insert(id);
        result.push_back(std::move(row));
      }
      // A short page is the last one, which spares a further query. It is measured by read,
      // because words filtered out of a semantic page don't mean the book has ended.
      if (page.read < static_cast<std::size_t>(kBookPageSize)) break;
    }
    log().i("[DIAGNOSTIC-FETCH] 词书 " + book.dictId + " 扫描统计: 共扫描单词数: " + std::to_string(scanned) +
            ", 被[学习中/已有进度]排除: " + std::to_string(skippedTaken) + ", 被[已掌握]排除: " +
            std::to_string(skippedMastered) + ", 成功装入: " + std::to_string(result.size()));
  }
  log().i("[FETCH-NEW-WORDS] 抓取完成，共抓取到 " + std::to_string(result.size()) + " 个新词");
  co_return result;
}

// ---- today's plan

Task<std::unordered_set<std::string>> LearningService::_todayRatedWordIds(std::string userId) {
  // Words with at least one log entry in the current business day; collecting them in a set counts
  // a word graded several times once.
  auto db = _c.database();
  const auto logs = co_await db->dao<LearningLogsDao>().getInBusinessDay(userId, AppClock::now());
  Ids ids;
  for (const auto& l : logs) ids.insert(l.wordId);
  co_return ids;
}

Task<std::vector<LearningWord>> LearningService::getTodayLearningWordsFromDb(std::string userId) {
  // A failed read is logged and answered with an empty list, the same answer as for a day without
  // words.
  try {
    auto db = _c.database();
    auto words = co_await StudyCacheManager::queryTodayWords(*db, userId);
    // An ordered set, so the log lists each batch once and in ascending order.
    std::set<std::int64_t> batches;
    for (const auto& w : words) batches.insert(batchOf(w));
    std::string list;
    for (auto b : batches) list += (list.empty() ? "" : ", ") + std::to_string(b);
    log().i("[FETCH-WORD] [getTodayLearningWordsFromDb] SQL查询返回条数: " + std::to_string(words.size()) +
            ", 关联的BatchIDs: {" + list + "}");
    co_return words;
  } catch (const std::exception& e) {
    log().e(std::string("获取今日学习单词失败: ") + e.what());
  }
  co_return std::vector<LearningWord>{};
}

// Puts the whole plan into its final order, numbers it from 1 and saves it. The numbers run across
// batches: 3 words in batch 1 and 2 in batch 2 become 1 to 3 and 4 to 5. The returned words carry
// the new numbers and the updated new-word flags.
Task<std::vector<LearningWord>> LearningService::updateTodayLearningWords(std::vector<LearningWord> words) {
  if (words.empty()) co_return words;
  const auto user = _c.currentUser();
  // Without a user there are no grades to look up, and only todayLearnedTimes tells which words
  // were studied today.
  const Ids rated = user ? co_await _todayRatedWordIds(user->id) : Ids{};
  // Noted before sorting, because the comparison uses the original places as its last tie-break
  // while the words are being moved.
  std::unordered_map<std::string, std::size_t> position;
  for (std::size_t i = 0; i < words.size(); ++i) position[words[i].wordId] = i;
  // Within a batch the numbered words keep their order and the words new to it follow, least stable
  // first; one total order, so the sort is well defined for any mix.
  std::stable_sort(words.begin(), words.end(), [&](const LearningWord& a, const LearningWord& b) {
    // Within one batch, words numbered 4 and 7 and unnumbered ones with stability 1.5 and 0.3 come
    // out as 4, 7, 0.3, 1.5.
    if (batchOf(a) != batchOf(b)) return batchOf(a) < batchOf(b);
    const bool an = a.learningOrder > 0, bn = b.learningOrder > 0;
    if (an != bn) return an;
    if (an && a.learningOrder != b.learningOrder) return a.learningOrder < b.learningOrder;
    if (!an && a.stability.value_or(0) != b.stability.value_or(0))
      return a.stability.value_or(0) < b.stability.value_or(0);
    return position[a.wordId] < position[b.wordId];
  });
  auto db = _c.database();
  try {
    // One transaction for the whole list: numbers from two different orderings must not end up
    // mixed in the table if a save fails.
    co_await db->transaction([&]() -> Task<void> {
      for (std::size_t i = 0; i < words.size(); ++i) {
        auto& w = words[i];
        // A word studied today keeps the kind it was studied as: graded today, or with progress today
        // (mastering it gives progress without a grade).
        const bool studiedToday = rated.contains(w.wordId) || w.todayLearnedTimes > 0;
        // A first study raises learnedTimes or sets the date, so testing a word after it was
        // studied today would turn a new word into a review and shift today's counts. Untouched
        // words are judged afresh, e.g. one with 4 earlier studies becomes a review.
        if (!studiedToday) w.isTodayNewWord = w.learnedTimes == 0 && !w.lastLearningDate;
        w.learningOrder = static_cast<std::int64_t>(i) + 1;
        co_await db->dao<LearningWordsDao>().saveEntity(w, true);
      }
    });
  } catch (const std::exception& e) {
    log().e(std::string("更新今日学习单词时出错: ") + e.what());
    log().e(std::string("异常堆栈: ") + e.what());
    // Rethrown so that prepareTodayStudy reports the failure and doesn't return counts for a plan
    // that was not stored.
    throw;
  }
  log().i("今日学习单词全局重排完成，共更新 " + std::to_string(words.size()) + " 个单词");
  co_return words;
}

// Cuts the plan to the target by dropping unlearned words from its end. Learned words and extra
// words are never dropped, and extra words don't count towards the target. With a target of 10 and
// 14 plan words, 3 of them learned, 4 of the 11 unlearned words go.
Task<std::vector<LearningWord>> LearningService::shrinkTodayWords(std::string userId, std::vector<LearningWord> words,
                                                                  std::int64_t target) {
  std::vector<LearningWord> extra, learned, unlearned;
  const auto rated = co_await _todayRatedWordIds(userId);
  std::int64_t baseCount = 0;
  for (auto& w : words) {
    if (w.isExtra) {
      // The words are copied into the lists and not moved, because the early return below hands
      // back the original list.
      extra.push_back(w);
      continue;
    }
    ++baseCount;
    (w.todayLearnedTimes >= 1 || rated.contains(w.wordId) ? learned : unlearned).push_back(w);
  }
  if (static_cast<std::int64_t>(learned.size()) >= target) {
    log().w("[FETCH-WORD] [shrinkTodayWords] 无法削减！已学单词数 (" + std::to_string(learned.size()) +
            ") 已 >= 目标 (" + std::to_string(target) + ")");
    co_return words;
  }
  const auto remove = baseCount - target;
  log().i("[FETCH-WORD] [shrinkTodayWords] 执行削减：计划词 " + std::to_string(baseCount) + " -> 目标 " +
          std::to_string(target) + ", 计划移除 " + std::to_string(remove) + " 个未学单词");
  // Reversed plan order, latest batch and highest number first, so the words the learner would
  // reach last are the ones removed from the front of this list.
  std::stable_sort(unlearned.begin(), unlearned.end(), [](const LearningWord& a, const LearningWord& b) {
    if (batchOf(a) != batchOf(b)) return batchOf(a) > batchOf(b);
    return a.learningOrder > b.learningOrder;
  });
  auto db = _c.database();
  // A plan below the target gives a negative number, e.g. 8 - 10 = -2, which becomes 0 so that
  // nothing is dropped and the iterators below stay in range.
  const auto removed = std::min<std::int64_t>(std::max<std::int64_t>(remove, 0), unlearned.size());
  for (std::int64_t i = 0; i < removed; ++i) co_await dropFromPlan(*db, unlearned[i]);
  log().i("已成功移除 " + std::to_string(removed) + " 个未学习单词");

  std::vector<LearningWord> result = std::move(learned);
  result.insert(result.end(), std::make_move_iterator(unlearned.begin() + removed),
                std::make_move_iterator(unlearned.end()));
  result.insert(result.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
  // Joining the lists lost the plan order, and the unlearned words stand reversed, so the order is
  // restored before the numbers are given out again without gaps.
  std::stable_sort(result.begin(), result.end(), [](const LearningWord& a, const LearningWord& b) {
    if (batchOf(a) != batchOf(b)) return batchOf(a) < batchOf(b);
    return a.learningOrder < b.learningOrder;
  });
  for (std::size_t i = 0; i < result.size(); ++i) {
    result[i].learningOrder = static_cast<std::int64_t>(i) + 1;
    co_await db->dao<LearningWordsDao>().saveEntity(result[i], true);
  }
  co_return result;
}

// Returns true only when the whole day was reset. On the same business day it either clears
// left-over words, or marks the day as started if there is progress without the mark, or changes
// nothing.
Task<bool> LearningService::resetDayIfAdvanced(MyDatabase& db, const User& user, const DateTime& today) {
  const auto last = user.lastLearningDate ? std::optional(DateUtils::businessDate(*user.lastLearningDate)) : std::nullopt;
  // Progress is compared with the learner's last business date, or with today for a learner who
  // has none yet.
  const auto ref = last.value_or(today);
  co_await db.connection();
  const auto counted = db.table<LearningWord>().select(R"(WHERE "user_id" = ? AND "today_learned_times" > 0)", {user.id});
  std::vector<LearningWord> stale;
  for (const auto& w : counted)
    if (hasTodayProgressBefore(w, ref)) stale.push_back(w);
  // A learner without a last date starts a new day. A last date after today, as when the clock was
  // set back, does not, so the day isn't counted again.
  const bool newDay = !last || last->isBefore(today);
  // Used for the log only; the branches below test the two conditions separately.
  const bool dayAdvanced = newDay || !stale.empty();
  log().i("💡 [LearningService-DateCheck] 跨天检测细节：user.lastLearningDate=" + isoTextOrNull(user.lastLearningDate) +
          " (isUtc: " + boolText(user.lastLearningDate && user.lastLearningDate->isUtc()) + "), today=" +
          today.toIso8601String() + " (isUtc: " + boolText(today.isUtc()) + "), lastDate=" + isoTextOrNull(last) +
          " -> dayAdvanced=" + boolText(dayAdvanced) + ", staleProgressWords=" + std::to_string(stale.size()) +
          ", now=" + AppClock::now().toIso8601String());

  if (!newDay && !stale.empty()) {
    // The user row already shows today: only the left-over words lose their today fields, so the day
    // is not counted twice and today's progress of the other words stays.
    log().w("[FETCH-WORD] [prepareTodayStudy] 清理 " + std::to_string(stale.size()) + " 个残留的跨天进度单词");
    co_await db.transaction([&]() -> Task<void> {
      // Copied, as the fields are changed before saving and stale is const inside neither loop nor
      // log. The words leave the plan as well, so they are picked again only if they are due.
      for (auto w : stale) {
        w.todayLearnedTimes = 0;
        putIntoBatch(w, 0, false);
        co_await db.dao<LearningWordsDao>().saveEntity(w, true);
      }
    });
    co_return false;
  }
  if (!newDay) {
    // The stale words are ruled out by now, so any counted word means that study has taken place
    // today.
    if (!user.todayStudyStarted && !counted.empty()) {
      log().w("[FETCH-WORD] [prepareTodayStudy] 今日已有学习记录但未标记开始，修复 todayStudyStarted");
      auto repaired = user;
      repaired.todayStudyStarted = true;
      repaired.lastLearningDate = today;
      co_await db.dao<UsersDao>().saveUser(repaired, true);
      // prepare asks for the current user's todayStudyStarted right after this call, so the held
      // user has to show the repaired row.
      co_await _c.reloadUser();
    }
    co_return false;
  }

  log().i("开始重置用户每日数据（dayAdvanced=true, repair=false）: userId=" + user.id);
  // Words, bookmarks and user row change together. The new lastLearningDate is what stops the next
  // call from resetting again, so if it were stored without the rest, old progress would remain,
  // and if the rest were stored without it, the day would be reset twice.
  co_await db.transaction([&]() -> Task<void> {
    // Words with a batch are included even without progress: those the learner didn't get to would
    // otherwise stay in the new day's plan.
    for (auto w : db.table<LearningWord>().select(
             R"(WHERE "user_id" = ? AND ("today_learned_times" > 0 OR "batch_id" > 0))", {user.id})) {
      w.todayLearnedTimes = 0;
      putIntoBatch(w, 0, false);
      co_await db.dao<LearningWordsDao>().saveEntity(w, true);
    }
    co_await db.dao<BookmarksDao>().deleteBatchWordListBookmarks(user.id);
    auto reset = user;
    reset.lastLearningDate = today;
    // Counted once per reset, however many days have passed since the last one.
    reset.learnedDays += 1;
    reset.learningFinished = false;
    reset.todayStudyStarted = false;
    reset.todayLearningSeconds = 0;
    co_await db.dao<UsersDao>().saveUser(reset, true);
  });
  // Only after the transaction, so that the held user and the sync see the finished reset.
  co_await _c.reloadUser();
  if (_c.requestSync) _c.requestSync(true);
  co_return true;
}

// Tells a plan that is short because the books hold nothing more from one that is short for
// another reason. With 500 words in the books, 450 being learned and 50 mastered, 500 >= 500 gives
// true. A learner without books gets false, so prepare still reports the shortage.
Task<bool> LearningService::booksUsedUp(MyDatabase& db, const std::string& userId) {
  const auto dicts = co_await db.dao<LearningDictsDao>().getLearningDictsOfUser(userId);
  if (dicts.empty()) co_return false;
  std::vector<std::string> ids;
  for (const auto& d : dicts) ids.push_back(d.dictId);
  const auto total = co_await db.dao<DictWordsDao>().getUniqueWordCountInDicts(ids);
  const auto used = co_await db.dao<LearningWordsDao>().getLearningWordsCountInDicts(userId, ids) +
                    co_await db.dao<MasteredWordsDao>().getMasteredWordsCountInDicts(userId, ids);
  if (used < total) co_return false;
  log().i("[FETCH-WORD] [prepareTodayStudy] 检测到当前所有选中词书已被全部学完入库 (已用数 " + std::to_string(used) +
          " >= 总数 " + std::to_string(total) + ")，且今日有复习内容，自动免除单词不足报错！");
  co_return true;
}

// The two numbers in the result are today's new words and reviews, extra words left out; both are
// 0 when nobody is logged in or an exception ends the work. Exceptions don't leave this method:
// they are logged, shown as a toast if one is set, and returned as an error.
Task<Result<std::vector<std::int64_t>>> LearningService::prepareTodayStudy(bool addNewWordsIfNotEnough) {
  auto user = _c.currentUser();
  if (!user) co_return Result<std::vector<std::int64_t>>("ERROR", "用户未登录", false, std::vector<std::int64_t>{0, 0});
  std::string error;
  try {
    auto db = _c.database();
    co_return co_await prepare(*db, user, addNewWordsIfNotEnough);
  } catch (const std::exception& e) {
    log().e(std::string("准备学习时出错: ") + e.what());
    error = ErrorHandler::userMessageOf(std::current_exception());
  }
  const auto text = "准备学习时出错: " + error;
  if (_c.toastError) _c.toastError(text);
  co_return Result<std::vector<std::int64_t>>("ERROR", text, false, std::vector<std::int64_t>{0, 0});
}

// The order of steps matters: the day is reset before the plan is read, words are dropped before
// the shortage is measured, and the extra words rejoin only once the base plan has its final size.
Task<Result<std::vector<std::int64_t>>> LearningService::prepare(MyDatabase& db, std::shared_ptr<User> start,
                                                                 bool addIfNotEnough) {
  const User u = *start;  // the user as held at the start of the call
  const auto today = AppClock::today();
  co_await resetDayIfAdvanced(db, u, today);

  const auto target = effectiveWordsPerDay(u);
  auto all = co_await getTodayLearningWordsFromDb(u.id);
  log().i("[FETCH-WORD] [prepareTodayStudy] 初始从DB获取到今日单词数: " + std::to_string(all.size()) +
          ", 目标计划: " + std::to_string(target));
  std::vector<LearningWord> extra, base;
  // Extra words are set aside, since the target and the new-word minimum apply to the base plan
  // alone.
  for (auto& w : all) (w.isExtra ? extra : base).push_back(std::move(w));

  // Asked again because the reset may have reloaded the user. Until study starts, words mastered
  // in the meantime are dropped and their seats can be refilled; afterwards they stay, as part of
  // the day's progress.
  const auto now = _c.currentUser();
  if (!base.empty() && !(now ? now->todayStudyStarted : u.todayStudyStarted)) {
    const auto mastered = co_await db.dao<MasteredWordsDao>().getMasteredWordIdSet(u.id);
    std::int64_t cleaned = 0;
    for (auto it = base.begin(); it != base.end();) {
      if (!mastered.contains(it->wordId)) {
        ++it;
        continue;
      }
      co_await dropFromPlan(db, *it);
      it = base.erase(it);
      ++cleaned;
    }
    if (cleaned > 0)
      log().w("[FETCH-WORD] [prepareTodayStudy] 学习未开始，清理批次中 " + std::to_string(cleaned) + " 个已掌握单词");
  }

  // Once study has started the plan is no longer adjusted to the settings: nothing is given back
  // or cut, and words are added only if the plan is empty.
  const bool started = u.todayStudyStarted;
  const auto min = _c.minNewWordsPerDay();
  const auto newCount = std::count_if(base.begin(), base.end(), [](const LearningWord& w) { return w.isTodayNewWord; });
  std::int64_t todayNew = newCount;
  // With a minimum lowered to 4 and 10 new words in the plan, 6 go back, or fewer if some were
  // already learned today. A minimum of 0 gives nothing back.
  if (!started && min >= 1 && newCount > min) {
    std::int64_t giveBack = newCount - min, given = 0;
    for (auto it = base.begin(); it != base.end() && given < giveBack;) {
      if (!it->isTodayNewWord || it->todayLearnedTimes != 0) {
        ++it;
        continue;
      }
      co_await dropFromPlan(db, *it);
      it = base.erase(it);
      ++given;
    }
    todayNew = newCount - given;
    log().i("[FETCH-WORD] [prepareTodayStudy] 最少新词下调至 " + std::to_string(min) + "，退回 " +
            std::to_string(given) + " 个多余新词，剩余新词 " + std::to_string(todayNew));
  }

  // Measured after the removals above, so their seats count as missing. A full plan can still need
  // words: 20 of 20 with 2 new words and a minimum of 5 goes to genTodayWords, which swaps reviews
  // for new words.
  const auto baseSize = static_cast<std::int64_t>(base.size());
  const bool add = base.empty() ||
                   (!started && ((baseSize < target && addIfNotEnough) || (min >= 1 && todayNew < min)));
  log().i("[FETCH-WORD] [prepareTodayStudy] 是否需要补充单词: " + boolText(add) + " (planWords.isEmpty: " +
          boolText(base.empty()) + ", addNewWordsIfNotEnough: " + boolText(addIfNotEnough) +
          ", minNewWordsPerDay: " + std::to_string(min) + ", todayNewCount: " + std::to_string(todayNew) + ")");

  std::vector<LearningWord> plan;
  bool exhausted = false;
  if (add) {
    GenOptions options;
    // The extra words are not in base, so they are named here to keep them from being picked again
    // as candidates.
    for (const auto& w : extra) options.excludeWordIds.insert(w.wordId);
    plan = co_await genTodayWords(u.id, AppClock::now(), std::move(base), min, std::move(options));
    exhausted = static_cast<std::int64_t>(plan.size()) < target;
    // A short plan is accepted if the books are used up, but an empty one is not: the learner
    // would have nothing to study.
    if (exhausted && !plan.empty() && co_await booksUsedUp(db, u.id)) exhausted = false;
    log().i("[FETCH-WORD] [prepareTodayStudy] genTodayWords执行后，内存中计划词总数: " + std::to_string(plan.size()) +
            ", 计划是否枯竭: " + boolText(exhausted));
  } else {
    plan = std::move(base);
  }

  // Happens for instance when the daily target was lowered after the plan was stored.
  if (!started && static_cast<std::int64_t>(plan.size()) > target) {
    log().w("[FETCH-WORD] [prepareTodayStudy] 溢出报警！计划词数 (" + std::to_string(plan.size()) + ") > 计划数 (" +
            std::to_string(target) + ")，准备进入削减逻辑");
    plan = co_await shrinkTodayWords(u.id, std::move(plan), target);
  }
  // Extra words follow the base plan even when new words went into a batch number they already use.
  std::int64_t top = 0;
  for (const auto& w : plan) top = std::max(top, batchOf(w));
  if (!extra.empty()) {
    // The extra batches are shifted as a block, which keeps their order among themselves. With
    // base batches up to 3 and extra batches 2 and 3, the shift is 3 - 2 + 1 = 2, giving 4 and 5.
    std::int64_t low = batchOf(extra.front());
    for (const auto& w : extra) low = std::min(low, batchOf(w));
    if (low <= top)
      for (auto& w : extra) w.batchId = batchOf(w) + top - low + 1;
  }
  // Joined before the final numbering, so base and extra words share one sequence without repeated
  // numbers.
  plan.insert(plan.end(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
  const auto stored = co_await updateTodayLearningWords(std::move(plan));

  // Counted from the stored words, because updateTodayLearningWords may have changed which ones
  // are new.
  std::int64_t n = 0, c = 0;
  for (const auto& w : stored) {
    if (w.isExtra) continue;
    ++n;
    if (w.isTodayNewWord) ++c;
  }
  // Cleared after saving and before either return, so the next read doesn't get words from before
  // this plan.
  _c.cache().clear();
  // Even when words are missing, the shorter plan is stored and its counts are returned along with
  // the error code.
  if (exhausted) co_return Result<std::vector<std::int64_t>>("VOKRA-0012", "未取到足够单词", false, std::vector{c, n - c});
  co_return Result<std::vector<std::int64_t>>("200", "成功", true, std::vector{c, n - c});
}

}  // namespace vokra
