#pragma once
// How the database sorts the errors it meets: the SQLite code of an error, the errors that say the file
// itself is broken, those that say nothing about it, and the texts that logs and reports quote.
//
// The db floor throws: a failed statement, open or transaction throws SQLite::Exception (a
// SqliteSystemError when the system's error number is known); a row that is not there reads as an empty
// optional or list. Nothing here returns Result. Dropping an error: app/util/errors.h.

#include <SQLiteCpp/Exception.h>

#include <exception>
#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

namespace vokra {

// A SQLite error with the system error number SQLite saw when it failed (ENOSPC, EACCES …), for errors
// that outlive the connection that knew it: a full disk reads as an I/O error without it.
class SqliteSystemError : public SQLite::Exception {
 public:
  SqliteSystemError(const SQLite::Exception& error, int systemErrno)
      : SQLite::Exception(error), _systemErrno(systemErrno) {}
  int systemErrno() const noexcept { return _systemErrno; }

 private:
  int _systemErrno;
};

// Why a database cannot be used, as the learner is told it.
enum class DbErrorKind { corrupt, readOnly, locked, diskFull, rebuilt };

// The SQLite result code of an error of the SQLite layer (its primary code), none for other errors.
std::optional<int> sqliteErrorCode(std::exception_ptr error);
// An error that says the file is not a database or is damaged: the only errors that justify replacing it.
bool isCorruptionError(std::exception_ptr error);
// An error that says nothing about the file (busy, locked, full, unreadable …): it may be fine at the
// next try.
bool isTransientError(std::exception_ptr error);
// The extended SQLite result code of an error of the SQLite layer, none for other errors.
std::optional<int> sqliteExtendedErrorCode(std::exception_ptr error);
// A SQLite I/O or open error with the connection's last system error number attached (that of `db`,
// or the number given), so that it survives the connection; any other error as it is. Call it before
// the connection does more work.
std::exception_ptr withSystemErrno(std::exception_ptr error, sqlite3* db);
std::exception_ptr withSystemErrno(std::exception_ptr error, int systemErrno);
// The kind of a database error the learner must hear about; none for other errors (and never
// `rebuilt`, which is no error). An I/O error counts as a full disk when the system said so: the error's
// own number (withSystemErrno) or else `systemErrno`.
std::optional<DbErrorKind> dbErrorKindOf(std::exception_ptr error, int systemErrno = 0);
// The name of an error's run-time type ("SQLite::Exception", "std::runtime_error").
std::string errorTypeName(std::exception_ptr error);
// An error's text, cut after 200 characters (not bytes) with "…".
std::string briefErrorText(std::string_view text);

}  // namespace vokra
