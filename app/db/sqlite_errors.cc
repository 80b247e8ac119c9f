/*
 * Sorts a caught error by rethrowing it and catching it by type. The primary SQLite code drives
 * the corrupt, transient and learner-facing decisions, and an error from outside the SQLite layer
 * has no code, so it falls into none of them. I/O and open failures can also carry a system error
 * number: withSystemErrno attaches it, and dbErrorKindOf later reads it to recognise a full disk.
 */
#include "app/db/sqlite_errors.h"

#include <SQLiteCpp/Exception.h>
#include <cxxabi.h>
#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <typeinfo>

namespace vokra {

std::optional<int> sqliteErrorCode(std::exception_ptr error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const SQLite::Exception& e) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_SHMSIZE, 4874, gives 10,
    // which is SQLITE_IOERR.
    return e.getErrorCode() & 0xff;
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<int> sqliteExtendedErrorCode(std::exception_ptr error) {
  if (!error) return std::nullopt;
  try {
    std::rethrow_exception(error);
  } catch (const SQLite::Exception& e) {
    // An error made from a text and a code carries the code it was given.
    return e.getExtendedErrorCode() >= 0 ? e.getExtendedErrorCode() : e.getErrorCode();
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

// Only I/O and open failures set the connection's system error number; for others it is stale.
bool carriesSystemErrno(int primaryCode) { return primaryCode == SQLITE_IOERR || primaryCode == SQLITE_CANTOPEN; }

int systemErrnoCarried(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const SqliteSystemError& e) {
    return e.systemErrno();
  } catch (...) {
    return 0;
  }
}

}  // namespace

std::exception_ptr withSystemErrno(std::exception_ptr error, sqlite3* db) {
  return db ? withSystemErrno(error, sqlite3_system_errno(db)) : error;
}

std::exception_ptr withSystemErrno(std::exception_ptr error, int systemErrno) {
  if (!error || systemErrno == 0) return error;
  const auto code = sqliteErrorCode(error);
  // A number attached earlier is kept, so a second call cannot overwrite it with a later state of
  // the connection.
  if (!code || !carriesSystemErrno(*code) || systemErrnoCarried(error) != 0) return error;
  try {
    std::rethrow_exception(error);
  } catch (const SQLite::Exception& e) {
    // The new error is still a SQLite::Exception, so the code lookups above read it as they read
    // the old one.
    return std::make_exception_ptr(SqliteSystemError(e, systemErrno));
  }
}

bool isCorruptionError(std::exception_ptr error) {
  auto code = sqliteErrorCode(error);
  return code && (*code == SQLITE_NOTADB || *code == SQLITE_CORRUPT);
}

bool isTransientError(std::exception_ptr error) {
  auto code = sqliteErrorCode(error);
  if (!code) return false;
  switch (*code) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_PERM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_NOMEM:
    case SQLITE_INTERRUPT:
    case SQLITE_AUTH:
      return true;
    default:
      return false;
  }
}

std::optional<DbErrorKind> dbErrorKindOf(std::exception_ptr error, int systemErrno) {
  auto code = sqliteErrorCode(error);
  if (!code) return std::nullopt;
  if (carriesSystemErrno(*code)) {
    // A write-ahead log whose shared-memory file cannot grow fails as an I/O error, not as SQLITE_FULL;
    // that file fails to grow for lack of room, whatever number the system gave.
    const int carried = systemErrnoCarried(error);
    // Zero means that no number is attached, and then the caller's decides. An I/O error with
    // ENOSPC ends as diskFull; one with EIO goes on to the switch and yields no kind.
    const int number = carried != 0 ? carried : systemErrno;
    if (number == ENOSPC || number == EDQUOT || sqliteExtendedErrorCode(error) == SQLITE_IOERR_SHMSIZE)
      return DbErrorKind::diskFull;
  }
  switch (*code) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return DbErrorKind::corrupt;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_CANTOPEN: return DbErrorKind::readOnly;
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return DbErrorKind::locked;
    case SQLITE_FULL: return DbErrorKind::diskFull;
    default: return std::nullopt;
  }
}

std::string errorTypeName(std::exception_ptr error) {
  if (!error) return "null";
  try {
    std::rethrow_exception(error);
  } catch (...) {
    // Asks for the type of the exception being handled, which also names thrown types that do not
    // derive from std::exception.
    const std::type_info* t = abi::__cxa_current_exception_type();
    if (!t) return "unknown";
    int status = 0;
    char* name = abi::__cxa_demangle(t->name(), nullptr, nullptr, &status);
    std::string out = (status == 0 && name) ? name : t->name();
    // The demangled name is allocated with malloc and belongs to the caller; free accepts the null
    // left by a failure.
    std::free(name);
    return out;
  }
}

std::string briefErrorText(std::string_view text) {
  // Counted in characters (code points), so a cut never splits one.
  std::size_t chars = 0, i = 0;
  while (i < text.size()) {
    // Reached only while more text follows, so a text of exactly 200 characters comes back whole
    // and without the ellipsis.
    if (chars == 200) return std::string(text.substr(0, i)) + "…";
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many bytes the UTF-8 character takes: 0xE4 is below 0xF0, so i moves
    // by three.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++chars;
  }
  return std::string(text);
}

}  // namespace vokra
