// How a database error is told to the learner: by its SQLite code, and for I/O and open failures by the
// system error number SQLite saw, which a full disk gives where SQLite itself says only "disk I/O error".

#include <SQLiteCpp/Exception.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <stdexcept>

#include "app/db/sqlite_errors.h"

namespace vokra {
namespace {

std::exception_ptr sqliteError(int code) {
  return std::make_exception_ptr(SQLite::Exception("database error", code));
}

TEST(DbErrorKinds, AnIoFailureIsAFullDiskWhenTheSystemSaysSo) {
  struct Case {
    const char* name;
    int code;
    int systemErrno;
    std::optional<DbErrorKind> kind;
  };
  const Case cases[] = {
      {"shared memory cannot grow", SQLITE_IOERR_SHMSIZE, 0, DbErrorKind::diskFull},
      {"write, no room", SQLITE_IOERR_WRITE, ENOSPC, DbErrorKind::diskFull},
      {"sync, over quota", SQLITE_IOERR_FSYNC, EDQUOT, DbErrorKind::diskFull},
      {"shared memory map, no room", SQLITE_IOERR_SHMMAP, ENOSPC, DbErrorKind::diskFull},
      {"read, device error", SQLITE_IOERR_READ, EIO, std::nullopt},
      {"write, no number", SQLITE_IOERR_WRITE, 0, std::nullopt},
      {"file cannot be made, no room", SQLITE_CANTOPEN, ENOSPC, DbErrorKind::diskFull},
      {"file cannot be opened, no permission", SQLITE_CANTOPEN, EACCES, DbErrorKind::readOnly},
      {"SQLite's own full", SQLITE_FULL, 0, DbErrorKind::diskFull},
      // Only I/O and open failures set the number; for the others it is left over from earlier.
      {"busy with a stale number", SQLITE_BUSY, ENOSPC, DbErrorKind::locked},
      {"constraint with a stale number", SQLITE_CONSTRAINT_UNIQUE, ENOSPC, std::nullopt},
      {"read-only", SQLITE_READONLY, 0, DbErrorKind::readOnly},
      {"damaged", SQLITE_CORRUPT, 0, DbErrorKind::corrupt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dbErrorKindOf(sqliteError(c.code), c.systemErrno), c.kind) << "number given by the caller";
    EXPECT_EQ(dbErrorKindOf(withSystemErrno(sqliteError(c.code), c.systemErrno)), c.kind) << "number carried";
  }
  EXPECT_EQ(dbErrorKindOf(std::make_exception_ptr(std::runtime_error("disk I/O error")), ENOSPC), std::nullopt);
}

TEST(DbErrorKinds, OnlyIoAndOpenFailuresCarryTheNumberAndTheFirstOneStays) {
  const auto busy = sqliteError(SQLITE_BUSY);
  EXPECT_EQ(withSystemErrno(busy, ENOSPC), busy) << "left as it was";
  EXPECT_EQ(errorTypeName(withSystemErrno(busy, ENOSPC)), "SQLite::Exception");

  const auto io = withSystemErrno(sqliteError(SQLITE_IOERR_WRITE), ENOSPC);
  EXPECT_EQ(sqliteErrorCode(io), SQLITE_IOERR) << "still a SQLite error of its code";
  EXPECT_EQ(sqliteExtendedErrorCode(io), SQLITE_IOERR_WRITE);
  EXPECT_TRUE(isTransientError(io));
  EXPECT_EQ(withSystemErrno(io, EIO), io) << "the number of the failure itself is kept";
  EXPECT_EQ(dbErrorKindOf(io, EIO), DbErrorKind::diskFull) << "the carried number wins over a later one";
}

}  // namespace
}  // namespace vokra
