#pragma once
// How the database sorts the errors it meets: the SQLite code of an error, the errors that say the file
// itself is broken, those that say nothing about it, and the texts that logs and reports quote.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace vokra {

// Why a database cannot be used, as the learner is told it.
enum class DbErrorKind { corrupt, readOnly, locked, diskFull, rebuilt };

// The SQLite result code of an error of the SQLite layer (its primary code), none for other errors.
std::optional<int> sqliteErrorCode(std::exception_ptr error);
// An error that says the file is not a database or is damaged: the only errors that justify replacing it.
bool isCorruptionError(std::exception_ptr error);
// An error that says nothing about the file (busy, locked, full, unreadable …): it may be fine at the
// next try.
bool isTransientError(std::exception_ptr error);
// The kind of a database error the learner must hear about; none for other errors (and never
// `rebuilt`, which is no error).
std::optional<DbErrorKind> dbErrorKindOf(std::exception_ptr error);
// The name of an error's run-time type ("SQLite::Exception", "std::runtime_error").
std::string errorTypeName(std::exception_ptr error);
// An error's text, cut after 200 characters (not bytes) with "…".
std::string briefErrorText(std::string_view text);

}  // namespace vokra
