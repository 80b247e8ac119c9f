// For every list the word-list screen pages (a book under each sort code and status filter, the study
// lists, the mastered words, each review-due bucket), over random learners: the pages, read one after
// another, hold exactly the list's words in the list's order, the k-th row has position k and is the
// row at index k - 1, and a word outside the list has none.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "app/services/word/review_buckets.h"
#include "app/services/word/word_bo.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "tests/support/word_domain_test.h"

namespace vokra {
namespace {

using test::runUntilComplete;
using Ids = std::vector<std::string>;

// Fills a database with random rows for one user, keeps the same rows in memory, and works out
// from that copy which ids each list must show. SetUp writes both sides, the list builders turn
// the copy into ListUnderTest entries whose closures call WordBo, and check reads every entry
// through them. The closures hold a pointer to the fixture, so an entry is usable only while its
// test runs.
constexpr const char* kUser = "u1";
constexpr const char* kBook = "B";
constexpr const char* kMasteredBook = "M";
// A word that rows name but that has no words row.
constexpr const char* kGhost = "ghost";

struct BookRow {
  std::int64_t unit, seq, created;
};

// One list as the screen reads it: a page, the position of a spelling, and the ids it must hold in order.
struct ListUnderTest {
  std::string name;
  // Returns the list's total and the ids of up to count rows from the zero-based index from. The
  // total can exceed the rows that can be read, because a row without a word is counted but not
  // shown.
  std::function<std::pair<std::int64_t, Ids>(int from, int count)> page;
  std::function<Result<int>(const std::string& spell)> position;
  Ids expected;
  std::int64_t expectedTotal;
  bool absentFails = false;  // a word outside the list is a failed result rather than -1
};

class ListPositionsProperty : public test::WordDomainTest, public ::testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    WordDomainTest::SetUp();
    bo = std::make_unique<WordBo>(sources);
    userId = kUser;
    WordBo::clearTspCache(kBook, db.get());  // the order of an earlier seed's book of that id
    std::mt19937 rng(GetParam());
    // Gives a number from 0 to n - 1, so n must be above zero. Used as a condition, pick(4) is
    // false about one time in four.
    auto pick = [&](int n) { return static_cast<std::int64_t>(rng() % static_cast<unsigned>(n)); };
    db->users().insert(User{.id = kUser, .userName = kUser, .nickName = kUser, .createTime = atSecond(1),
                            .updateTime = atSecond(1)});
    for (int i = 0; i < 70; ++i) {
      const std::string id = "w" + std::to_string(100 + i);
      std::string spell;
      for (int k = 0; k < 4; ++k) spell += static_cast<char>('a' + pick(26));
      // The index keeps spellings unique even when the four random letters repeat. Positions are
      // looked up by spelling and the alphabetical order has no tie-breaker, so a duplicate would
      // make the expected result ambiguous.
      spell += std::to_string(i);
      Word w{.id = id, .popularity = 1, .spell = spell, .createTime = atSecond(1), .updateTime = atSecond(1)};
      if (pick(2)) {
        db::Bytes signature(256);
        for (auto& b : signature) b = static_cast<std::uint8_t>(rng());
        w.embedding1bit = signature;
      }
      db->words().insert(w);
      spells[id] = spell;
      ids.push_back(id);
    }
    // Picks n different ids in random order. n must not exceed the 70 ids, because resize would
    // then append empty strings.
    auto someOf = [&](std::size_t n) {
      Ids out = ids;
      std::shuffle(out.begin(), out.end(), rng);
      out.resize(n);
      return out;
    };

    addBook(kBook);
    for (const auto& id : someOf(50)) {
      // The small ranges force ties: 3 units times 15 seqs give 45 pairs for 50 rows, so at least
      // two rows share both and the later sort keys must decide.
      bookRows[id] = BookRow{pick(3), 1 + pick(15), pick(3)};
      db->dictWords().insert(DictWord{.dictId = kBook, .wordId = id, .seq = bookRows[id].seq,
                                      .unit = bookRows[id].unit, .createTime = atSecond(bookRows[id].created),
                                      .updateTime = atSecond(1)});
    }
    addBookWord(kBook, kGhost, 3);

    addBook(kMasteredBook, std::nullopt, kUser, "已掌握");
    for (const auto& id : someOf(15)) {
      const std::int64_t seq = 1 + pick(8);
      db->dictWords().insert(DictWord{.dictId = kMasteredBook, .wordId = id, .seq = seq, .createTime = atSecond(1),
                                      .updateTime = atSecond(1)});
      masteredRows.emplace_back(seq, id);
    }
    // The mastered list keeps equal seqs in the order the rows were written.
    std::stable_sort(masteredRows.begin(), masteredRows.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const DateTime now = AppClock::now();
    auto learningRow = [&](const std::string& id) {
      std::optional<std::int64_t> batch;
      if (pick(4)) batch = pick(3);
      std::optional<DateTime> last;
      if (pick(5)) last = now.subtract(std::chrono::hours(pick(25 * 24)));
      std::optional<std::int64_t> scheduled;
      if (pick(6)) scheduled = pick(12);
      return LearningWord{.userId = kUser, .wordId = id, .addDay = 1, .addTime = atSecond(100 + pick(5)),
                          .lastLearningDate = last, .learningOrder = pick(6), .batchId = batch,
                          .scheduledDays = scheduled, .isTodayNewWord = pick(2) == 1, .learnedTimes = pick(3),
                          .createTime = atSecond(1), .updateTime = atSecond(1)};
    };
    for (const auto& id : someOf(45)) learning.emplace(id, learningRow(id));
    // The ghost is studied as well, so the totals of study lists and buckets can include a row
    // that no page shows.
    learning.emplace(kGhost, learningRow(kGhost));
    for (const auto& [id, row] : learning) db->learningWords().insert(row);
  }

  bool isMastered(const std::string& id) const {
    return std::any_of(masteredRows.begin(), masteredRows.end(), [&](const auto& r) { return r.second == id; });
  }
  // The random picks for the two states can overlap, and a word in both counts as mastered. The
  // result always holds a value, so bookLists may dereference it. The ghost comes out as learning:
  // it has a study row and is not in the mastered book.
  std::optional<WordLearningStatus> statusOf(const std::string& id) const {
    if (isMastered(id)) return WordLearningStatus::mastered;
    if (learning.count(id)) return WordLearningStatus::learning;
    return WordLearningStatus::unlearned;
  }

  // The study rows with a word that satisfy `keep`, sorted by `before`.
  Ids learningList(const std::function<bool(const LearningWord&)>& keep,
                   const std::function<bool(const LearningWord&, const LearningWord&)>& before) const {
    std::vector<LearningWord> rows;
    for (const auto& [id, row] : learning)
      if (id != kGhost && keep(row)) rows.push_back(row);
    // std::sort does not keep the order of equal rows, so before must end in a unique key; the
    // callers use the word id.
    std::sort(rows.begin(), rows.end(), before);
    Ids out;
    for (const auto& r : rows) out.push_back(r.wordId);
    return out;
  }
  std::int64_t learningCount(const std::function<bool(const LearningWord&)>& keep) const {
    return std::count_if(learning.begin(), learning.end(), [&](const auto& e) { return keep(e.second); });
  }

  // Builds 42 lists, six sort codes by seven filters. UNIT, ORIGINAL and the unknown code share
  // one expected order, so an unrecognised code must read like the unit order rather than fail.
  std::vector<ListUnderTest> bookLists() {
    std::vector<ListUnderTest> out;
    const std::optional<WordStatusFilter> filters[] = {
        std::nullopt,
        WordStatusFilter::all(),
        WordStatusFilter::of({WordLearningStatus::unlearned}),
        WordStatusFilter::of({WordLearningStatus::learning}),
        WordStatusFilter::of({WordLearningStatus::mastered}),
        WordStatusFilter::of({WordLearningStatus::unlearned, WordLearningStatus::mastered}),
        WordStatusFilter::of({WordLearningStatus::learning, WordLearningStatus::mastered}),
    };
    // Read once and reused for every filter: a filtered semantic list must be this order with the
    // failing words dropped. The comparison therefore covers paging and positions, not the quality
    // of the order itself.
    const auto semantic = runUntilComplete(bo->getTspSortedWordIds(kBook));
    for (const char* code : {"UNIT", "ORIGINAL", "ALPHABETICAL", "RANDOM", "SEMANTIC", "NO_SUCH_CODE"}) {
      for (const auto& filter : filters) {
        auto passes = [&](const std::string& id) { return !filter || filter->contains(*statusOf(id)); };
        Ids expected;
        // bookRows is a map, so this yields ascending ids. RANDOM takes none of the sorts below
        // and is expected to stay in exactly this order.
        for (const auto& [id, row] : bookRows)
          if (passes(id)) expected.push_back(id);
        const std::string sort = code;
        if (sort == "SEMANTIC") {
          expected.clear();
          for (const auto& id : semantic)
            if (passes(id)) expected.push_back(id);
        } else if (sort == "ALPHABETICAL") {
          std::sort(expected.begin(), expected.end(),
                    [&](const auto& a, const auto& b) { return spells[a] < spells[b]; });
        } else if (sort != "RANDOM") {
          // Keys are compared from left to right: unit 0, seq 9 comes before unit 1, seq 2, and
          // rows equal in unit, seq and created go by id.
          std::sort(expected.begin(), expected.end(), [&](const auto& a, const auto& b) {
            const auto &x = bookRows[a], &y = bookRows[b];
            return std::tie(x.unit, x.seq, x.created, a) < std::tie(y.unit, y.seq, y.created, b);
          });
        }
        // The closures copy sort and filter because the loop variables are gone when check calls
        // them. The total gains one when the filter admits learning words, which is the ghost's
        // status.
        out.push_back(ListUnderTest{
            .name = "book " + sort + " " + (filter ? filter->code() : "none"),
            .page = [this, sort, filter](int from, int count) {
              auto p = runUntilComplete(bo->getDictWordsForAPage(kBook, from, count, sort, filter, kUser));
              Ids ids;
              for (const auto& r : p.rows) ids.push_back(*r.word.id);
              return std::make_pair(p.total, ids);
            },
            .position = [this, sort, filter](const std::string& spell) {
              return runUntilComplete(bo->getDictWordOrder(kBook, spell, sort, filter, kUser));
            },
            .expected = expected,
            .expectedTotal = static_cast<std::int64_t>(expected.size()) + (passes(kGhost) ? 1 : 0),
        });
      }
    }
    return out;
  }

  // The two member functions must belong to the same list. keep and before only compute the
  // expectation here and are not stored in the result.
  ListUnderTest studyList(std::string name,
                          Task<PagedResults<LearningWordVo>> (WordBo::*page)(int, int, std::string),
                          Task<Result<int>> (WordBo::*position)(std::string, std::string),
                          std::function<bool(const LearningWord&)> keep,
                          std::function<bool(const LearningWord&, const LearningWord&)> before) {
    return ListUnderTest{
        .name = std::move(name),
        .page = [this, page](int from, int count) {
          auto p = runUntilComplete((bo.get()->*page)(from, count, kUser));
          Ids out;
          for (const auto& r : p.rows) out.push_back(*r.word.id);
          return std::make_pair(p.total, out);
        },
        .position = [this, position](const std::string& spell) {
          return runUntilComplete((bo.get()->*position)(spell, kUser));
        },
        .expected = learningList(keep, before),
        .expectedTotal = learningCount(keep),
    };
  }

  std::vector<ListUnderTest> studyLists() {
    auto inToday = [](const LearningWord& r) { return r.batchId.value_or(0) > 0; };
    auto byOrder = [](const LearningWord& a, const LearningWord& b) {
      return std::tie(a.learningOrder, a.wordId) < std::tie(b.learningOrder, b.wordId);
    };
    // None of these four leaves out mastered words, unlike the buckets: a study row stays listed
    // even if its word is also in the mastered book.
    return {
        studyList("learning", &WordBo::getLearningWordsForAPage, &WordBo::getLearningWordOrder,
                  [](const LearningWord&) { return true; },
                  [](const LearningWord& a, const LearningWord& b) {
                    // make_pair is needed because the microsecond values are temporaries, and tie
                    // binds only to lvalues. Add times take five values over 45 rows, so ties are
                    // certain and the id settles them.
                    return std::make_pair(a.addTime.microsecondsSinceEpoch(), a.wordId) <
                           std::make_pair(b.addTime.microsecondsSinceEpoch(), b.wordId);
                  }),
        studyList("today", &WordBo::getTodayWordsForAPage, &WordBo::getTodayWordOrder, inToday,
                  [](const LearningWord& a, const LearningWord& b) {
                    return std::tie(a.batchId, a.learningOrder, a.wordId) <
                           std::tie(b.batchId, b.learningOrder, b.wordId);
                  }),
        studyList("today new", &WordBo::getTodayNewWordsForAPage, &WordBo::getTodayNewWordOrder,
                  [=](const LearningWord& r) { return inToday(r) && r.isTodayNewWord; }, byOrder),
        studyList("today old", &WordBo::getTodayOldWordsForAPage, &WordBo::getTodayOldWordOrder,
                  [=](const LearningWord& r) { return inToday(r) && !r.isTodayNewWord; }, byOrder),
    };
  }

  ListUnderTest masteredList() {
    Ids expected;
    for (const auto& [seq, id] : masteredRows) expected.push_back(id);
    return ListUnderTest{
        .name = "mastered",
        .page = [this](int from, int count) {
          auto p = runUntilComplete(bo->getMasteredWordsForAPage(from, count));
          Ids out;
          for (const auto& r : p.rows) out.push_back(*r.word.id);
          return std::make_pair(p.total, out);
        },
        .position = [this](const std::string& spell) {
          return runUntilComplete(bo->getMasteredWordOrder(spell, kUser));
        },
        .expected = expected,
        .expectedTotal = static_cast<std::int64_t>(expected.size()),
    };
  }

  std::vector<ListUnderTest> bucketLists() {
    const DateTime now = AppClock::now();
    const DateTime today = DateUtils::businessDate(now);
    // Never-learned rows are set apart first, so their dates play no part. The lambda refers to
    // the local today and now, so it must not be called after bucketLists returns; the stored
    // closures do not use it.
    auto bucketOf = [&](const LearningWord& r) {
      return r.learnedTimes == 0 ? review_buckets::kNeverLearned : review_buckets::bucketOf(r, today, now);
    };
    // These two are checked whether or not a row falls into them, so that an empty bucket can go
    // through check as well.
    std::set<int> buckets{review_buckets::kNeverLearned, 12345};
    for (const auto& [id, row] : learning) buckets.insert(bucketOf(row));
    std::vector<ListUnderTest> out;
    for (int bucket : buckets) {
      auto keep = [=, this](const LearningWord& r) { return !isMastered(r.wordId) && bucketOf(r) == bucket; };
      // Replaces a missing learning date. The generated dates lie within 25 days of the current
      // time, so undated rows sort first, by id among themselves.
      const DateTime undated = DateTime::local(2000, 1, 1);
      auto before = [=](const LearningWord& a, const LearningWord& b) {
        return std::make_pair(a.lastLearningDate.value_or(undated).microsecondsSinceEpoch(), a.wordId) <
               std::make_pair(b.lastLearningDate.value_or(undated).microsecondsSinceEpoch(), b.wordId);
      };
      out.push_back(ListUnderTest{
          .name = "bucket " + std::to_string(bucket),
          .page = [this, bucket](int from, int count) {
            auto p = runUntilComplete(bo->getLearningWordsByBucketForAPage(bucket, from, count, kUser));
            Ids ids;
            for (const auto& r : p.rows) ids.push_back(*r.word.id);
            return std::make_pair(p.total, ids);
          },
          .position = [this, bucket](const std::string& spell) {
            return runUntilComplete(bo->getLearningWordInBucketOrder(spell, bucket, kUser));
          },
          .expected = learningList(keep, before),
          .expectedTotal = learningCount(keep),
          .absentFails = true,
      });
    }
    return out;
  }

  void check(const ListUnderTest& list) {
    SCOPED_TRACE(list.name);
    constexpr int kPageSize = 7;
    Ids read;
    std::int64_t total = -1;
    for (int from = 0;; from += kPageSize) {
      auto [pageTotal, rows] = list.page(from, kPageSize);
      total = pageTotal;
      // Only an empty page ends the loop, not a short one. With 20 rows the pages from 0, 7 and 14
      // hold 7, 7 and 6 rows; the one from 21 is empty, and its total is the one compared.
      if (rows.empty()) break;
      read.insert(read.end(), rows.begin(), rows.end());
    }
    EXPECT_EQ(total, list.expectedTotal);
    // A mismatch leaves check at once, since positions of wrong rows would mean little, but the
    // test goes on with the next list.
    ASSERT_EQ(read, list.expected);
    for (std::size_t k = 0; k < read.size(); ++k) {
      const auto r = list.position(spells[read[k]]);
      EXPECT_TRUE(r.success) << read[k];
      EXPECT_EQ(r.data, static_cast<int>(k + 1)) << read[k];
      // The screen turns the position into the index of the page row to load.
      EXPECT_EQ(list.page(r.data.value_or(0) - 1, 1).second, Ids{read[k]});
    }
    Ids outside;
    for (const auto& id : ids)
      if (std::find(read.begin(), read.end(), id) == read.end()) outside.push_back(id);
    // The spaces keep this from matching a generated spelling. The id goes into spells but not
    // into ids, so no list expects it.
    spells["nobody"] = "no such spelling";
    outside.push_back("nobody");
    for (const auto& id : outside) {
      const auto r = list.position(spells[id]);
      if (list.absentFails) {
        EXPECT_FALSE(r.success) << id;
        EXPECT_EQ(r.msg, "未找到单词") << id;
      } else {
        EXPECT_TRUE(r.success) << id;
        EXPECT_EQ(r.data, -1) << id;
      }
    }
  }

  std::unique_ptr<WordBo> bo;
  Ids ids;
  std::map<std::string, std::string> spells;
  std::map<std::string, BookRow> bookRows;
  std::vector<std::pair<std::int64_t, std::string>> masteredRows;  // in list order
  std::map<std::string, LearningWord> learning;
};

TEST_P(ListPositionsProperty, EveryRowOfEveryListIsFoundWhereItsPageShowsIt) {
  for (const auto& list : bookLists()) check(list);
  for (const auto& list : studyLists()) check(list);
  check(masteredList());
  for (const auto& list : bucketLists()) check(list);
}

// Each seed runs as a test of its own with a fresh SetUp, so another value only adds one more
// random data set.
INSTANTIATE_TEST_SUITE_P(Seeds, ListPositionsProperty, ::testing::Values(1u, 2u, 3u));

}  // namespace
}  // namespace vokra
