// The record of words shown per phase: phase keys, first-shown sets, the move-to-end order, no write
// when nothing changes, the reset at 03:00 of the next business day, and damaged or failing storage.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/services/study/phase_presentation_tracker.h"
#include "tests/support/loop.h"

namespace vokra {

// The stored record as the tracker reads it back.
struct PhasePresentationTrackerProbe {
  // The return type is plain auto, so callers get their own copy of the record.
  static auto readRaw(PhasePresentationTracker& t) { return t._readRaw(); }
};

namespace {

using test::runUntilComplete;
using Ids = std::set<std::string>;

// Storage held in memory, with a clock and failure switches that a test can change between calls.
// Only successful writes are counted.
struct FakeStore {
  std::optional<std::string> text;
  int writes = 0;
  bool failWrites = false;
  bool failReads = false;
  DateTime now = DateTime::local(2026, 12, 14, 10, 0);

  // The callbacks hold a pointer to this object, so it must stay at its address for as long as the
  // tracker uses them. In return, later changes to text, now or the switches show at the tracker's
  // next call. write and remove are coroutines whose captured pointer lives in the lambda, so the
  // lambda must outlive the running task.
  PhasePresentationTracker::Store store() {
    return {
        .read =
            [this]() -> std::optional<std::string> {
          if (failReads) throw std::runtime_error("wrong type");
          return text;
        },
        .write = [this](std::string t) -> Task<bool> {
          if (failWrites) throw std::runtime_error("disk full");
          ++writes;
          text = std::move(t);
          co_return true;
        },
        .remove = [this]() -> Task<bool> {
          if (failWrites) throw std::runtime_error("disk full");
          text.reset();
          co_return true;
        },
        .now = [this] { return now; },
    };
  }
};

class PhaseTracker : public testing::Test {
 protected:
  // Runs the task to its end, so the stored text can be inspected as soon as this returns.
  void mark(std::int64_t group, std::int64_t step, const std::string& phase, const std::string& word) {
    runUntilComplete(tracker.markPresented(group, step, phase, word));
  }
  std::vector<std::string> order() { return PhasePresentationTrackerProbe::readRaw(tracker).order; }

  // Must be declared before the tracker, whose initializer calls store() on it.
  FakeStore fake;
  PhasePresentationTracker tracker{fake.store()};
};

TEST_F(PhaseTracker, KeyNamesGroupPhaseAndStep) {
  // The phase comes before the step here, while markPresented takes the step first.
  EXPECT_EQ(PhasePresentationTracker::setKey(2, "新词答对", 1), "2#新词答对#1");
}

TEST_F(PhaseTracker, MarksPerPhaseAndMovesTheLatestToTheEnd) {
  mark(1, 0, "新词测评", "a");
  mark(1, 0, "新词测评", "b");
  mark(1, 1, "新词答错", "a");
  EXPECT_EQ(tracker.presentedWordIds(1, 0, "新词测评"), (Ids{"a", "b"}));
  EXPECT_EQ(tracker.presentedWordIds(1, 1, "新词答错"), Ids{"a"});
  EXPECT_EQ(tracker.presentedWordIds(2, 0, "新词测评"), Ids{});
  // The order is shared by all phases: a, b, then a again in another phase leaves b, a. The ranks
  // are positions in that list, so the word shown longest ago has 0.
  EXPECT_EQ(order(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(tracker.presentationRanks(), (std::unordered_map<std::string, std::int64_t>{{"b", 0}, {"a", 1}}));
  // The phase's own list keeps the order of first showing and is not touched by the later move of
  // a.
  EXPECT_EQ(PhasePresentationTrackerProbe::readRaw(tracker).presented.at("1#新词测评#0"), (std::vector<std::string>{"a", "b"}));

  // Shown again in a phase where it already stands, but not last: only the order moves.
  mark(1, 0, "新词测评", "b");
  EXPECT_EQ(order(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(PhasePresentationTrackerProbe::readRaw(tracker).presented.at("1#新词测评#0"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(PhaseTracker, NothingIsWrittenWhenNothingChanges) {
  mark(1, 0, "新词测评", "a");
  const auto text = fake.text;
  const int writes = fake.writes;
  // The word is already in this phase and already last in the order, so the record would come out
  // the same. An empty phase or an empty word is ignored.
  mark(1, 0, "新词测评", "a");
  mark(1, 0, "", "a");
  mark(1, 0, "新词测评", "");
  EXPECT_EQ(fake.writes, writes);
  EXPECT_EQ(fake.text, text);
  // The last shown word in a phase where it is new is written.
  mark(1, 1, "新词答对", "a");
  // The order stays as it was, but the new phase's list has to be stored.
  EXPECT_EQ(fake.writes, writes + 1);
}

TEST_F(PhaseTracker, StoredRecordNamesItsBusinessDay) {
  mark(2, 1, "新词答对", "w");
  // The text is compared as a whole, so field order and date format count too. The day is named by
  // its start at 03:00; the fake clock stands at 10:00.
  EXPECT_EQ(fake.text,
            R"({"businessDay":"2026-12-14T03:00:00.000","presented":{"2#新词答对#1":["w"]},"order":["w"]})");
}

TEST_F(PhaseTracker, ReadsAsEmptyForAnotherBusinessDayOrDamage) {
  // The number 7 among the ids is read back as the text "7" in both lists.
  const std::string valid = R"({"businessDay":"2026-12-14T03:00:00.000","presented":{"1#新词测评#0":["a",7]},"order":["a",7]})";
  const struct {
    const char* name;
    std::optional<std::string> text;
    DateTime now;
    std::vector<std::string> order;
  } cases[] = {
      {"valid, same day", valid, DateTime::local(2026, 12, 15, 2, 59), {"a", "7"}},
      {"read at 03:00 next day", valid, DateTime::local(2026, 12, 15, 3, 0), {}},
      {"missing", std::nullopt, DateTime::local(2026, 12, 14, 10), {}},
      {"empty text", "", DateTime::local(2026, 12, 14, 10), {}},
      {"not JSON", "{oops", DateTime::local(2026, 12, 14, 10), {}},
      {"not an object", "[1,2]", DateTime::local(2026, 12, 14, 10), {}},
      {"no business day", R"({"order":["a"]})", DateTime::local(2026, 12, 14, 10), {}},
      {"order not a list", R"({"businessDay":"2026-12-14T03:00:00.000","order":"a"})",
       DateTime::local(2026, 12, 14, 10), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fake.text = c.text;
    fake.now = c.now;
    EXPECT_EQ(order(), c.order);
    // Comparing with the order's size works because the valid record has two ids in both places
    // and the other cases have none.
    EXPECT_EQ(tracker.presentedWordIds(1, 0, "新词测评").size(), c.order.size());
  }
  // Damage inside the phases is handled entry by entry: "k" holds no list and is dropped, the
  // other phase is kept. The absent order does not void the record either.
  fake.text = R"({"businessDay":"2026-12-14T03:00:00.000","presented":{"k":"x","1#新词测评#0":["b"]}})";
  fake.now = DateTime::local(2026, 12, 14, 10);
  EXPECT_EQ(PhasePresentationTrackerProbe::readRaw(tracker).presented.size(), 1u);
  // The text is still readable at this point, so the empty order comes from the failing read
  // alone.
  fake.failReads = true;
  EXPECT_TRUE(order().empty());
}

TEST_F(PhaseTracker, AMarkOnANewDayStartsAfresh) {
  mark(1, 0, "新词测评", "a");
  fake.now = DateTime::local(2026, 12, 15, 3, 0);
  // The record of the day before reads as empty, so this mark builds on nothing and its write
  // replaces a.
  mark(1, 0, "新词测评", "b");
  EXPECT_EQ(order(), std::vector<std::string>{"b"});
  EXPECT_EQ(tracker.presentedWordIds(1, 0, "新词测评"), Ids{"b"});
}

TEST_F(PhaseTracker, StorageErrorsAreSwallowed) {
  mark(1, 0, "新词测评", "a");
  fake.failWrites = true;
  EXPECT_NO_THROW(mark(1, 0, "新词测评", "b"));
  // The failing remove throws before the text is reset, so the record is still there afterwards;
  // the second clear, with storage working again, is the one that empties it.
  EXPECT_NO_THROW(runUntilComplete(tracker.clear()));
  fake.failWrites = false;
  runUntilComplete(tracker.clear());
  EXPECT_EQ(fake.text, std::nullopt);
}

}  // namespace
}  // namespace vokra
