// Holding the automatic checkpoint of the app's database file back for a long write: holds that
// overlap (a sync's apply and a rebuild from the answer log) leave it off until the last one ends, and
// then put back the size it had.

#include "app/services/sync/apply_checkpoint.h"

#include <gtest/gtest.h>

#include "app/db/db.h"
#include "tests/support/db_file_test.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using test::runUntilComplete;

class ApplyCheckpoint : public test::DbFileTest {};

TEST_F(ApplyCheckpoint, OverlappingHoldsKeepItOffUntilTheLastEnds) {
  MyDatabase& db = *MyDatabase::instance();
  const std::string before = scalar("PRAGMA wal_autocheckpoint");
  ASSERT_NE(before, "0");
  struct Case {
    const char* name;
    bool firstEndsFirst;
    bool finished;  // ended by finish(), else dropped as after a failed write
  };
  for (const Case& c : {Case{"the first ends first", true, true}, Case{"the last ends first", false, true},
                        Case{"dropped without a checkpoint", true, false}}) {
    SCOPED_TRACE(c.name);
    auto first = runUntilComplete(CheckpointAfterApply::hold(db));
    auto second = runUntilComplete(CheckpointAfterApply::hold(db));
    ASSERT_TRUE(first && second);
    EXPECT_EQ(scalar("PRAGMA wal_autocheckpoint"), "0");
    auto end = [&](std::unique_ptr<CheckpointAfterApply>& hold) {
      if (c.finished) runUntilComplete(hold->finish());
      hold.reset();
    };
    end(c.firstEndsFirst ? first : second);
    EXPECT_EQ(scalar("PRAGMA wal_autocheckpoint"), "0") << "one hold still lives";
    end(c.firstEndsFirst ? second : first);
    EXPECT_EQ(scalar("PRAGMA wal_autocheckpoint"), before);
  }
}

}  // namespace
}  // namespace vokra
