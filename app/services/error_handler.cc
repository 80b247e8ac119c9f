/*
 * Each static handler here fans a caught failure out to the log, the local exceptions table and
 * the server report, and some also raise a toast. The table write and the report run as detached
 * tasks, so a handler returns without waiting for them. handleDatabaseErrorOn is the exception in
 * order: it may first rebuild the tables, and stops there when that works. Messages and
 * classifications come from the helpers at the top, which look at the exception's type first; its
 * text is searched only where the type tells nothing.
 */
#include "app/services/error_handler.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/api/http_types.h"
#include "app/db/dao/dao_base.h"
#include "app/db/dao/local_exceptions_dao.h"
#include "app/db/db.h"
#include "app/db/tables/local_data.h"
#include "app/global.h"
#include "app/util/app_clock.h"
#include "app/services/client_error_reporter.h"
#include "app/services/toast_util.h"
#include "app/util/date_time.h"
#include "app/util/ids.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

std::string textOf(std::exception_ptr e) { return engine::describeError(e); }

// The text checks for a missing table and for foreign keys ask this first, so an error of another
// kind that merely quotes SQLite's words does not count as one.
bool isSqliteError(std::exception_ptr e) { return sqliteErrorCode(e).has_value(); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An exception_ptr can be inspected only by rethrowing it and catching by type. `e` must not be
// null, because rethrowing a null pointer is undefined behaviour. An empty result means the
// failure is no HttpError.
std::optional<HttpErrorKind> httpKind(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const HttpError& x) {
    return x.kind();
  } catch (...) {
    return std::nullopt;
  }
}

// Errors of sockets and connections; other system errors (files, threads) are no network failures.
bool isSocketErrno(int code) {
  switch (code) {
    case ECONNREFUSED:
    case ECONNRESET:
    case ECONNABORTED:
    case ENETUNREACH:
    case ENETDOWN:
    case ENETRESET:
    case EHOSTUNREACH:
    case EHOSTDOWN:
    case ETIMEDOUT:
    case EPIPE:
    case ENOTCONN:
    case EADDRNOTAVAIL: return true;
    default: return false;
  }
}

// A failure of the operating system's sockets: its text, else nothing. A file-system error is never one,
// whatever its code.
std::optional<std::string> socketFailureText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::filesystem::filesystem_error&) {
    // filesystem_error derives from system_error, so this handler has to stand before the next
    // one. Behind it, a file operation that failed with ETIMEDOUT would pass for a socket failure.
    return std::nullopt;
  } catch (const std::system_error& x) {
    const auto& category = x.code().category();
    // An errno value has its meaning only in these two categories. The same number in another
    // category stands for something else, so the category is checked before the code.
    if ((category == std::system_category() || category == std::generic_category()) && isSocketErrno(x.code().value()))
      return std::string(x.what());
    return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
}

bool isHttpProtocolError(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const HttpProtocolError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

void ErrorHandler::handleError(std::exception_ptr error, const std::string& stack, const std::string& scene,
                               HandleErrorOptions options) {
  const std::string text = textOf(error);
  Global::logger().e(scene + ": " + text, error, stack);
  // With a null database the row goes to the shared one, which _recordExceptionToDb uses on the UI
  // thread only.
  engine::detach(_recordExceptionToDb(error, stack, scene, nullptr));
  _reportFailure(options.errorType, scene, error, stack);
  if (options.showToast) {
    const std::string shown = userMessageOf(error);
    // A caller's message leads and the failure's own follows in brackets: "保存失败" with a connection
    // timeout reads "保存失败 (连接超时，请检查网络连接)".
    ToastUtil::error(options.userMessage ? *options.userMessage + " (" + shown + ")" : "操作失败: " + shown);
  }
}

// Raises no toast; the failure is still logged, recorded and reported, under a kind of its own.
void ErrorHandler::handleAudioError(std::exception_ptr error, const std::string& stack) {
  handleError(error, stack, "音频播放失败(单词/例句发音)",
              {.userMessage = "音频播放失败", .showToast = false, .errorType = "CLIENT_AUDIO_ERROR"});
}

Task<void> ErrorHandler::handleDatabaseError(std::exception_ptr error, std::string stack, std::string scene,
                                             const DaoBase* db) {
  MyDatabase* attached = db ? &db->attachedDatabase() : nullptr;
  // weak_from_this gives an empty pointer for an object no shared_ptr owns, where shared_from_this
  // would throw. When there is an owner, it travels with the call so that the database outlives
  // the suspensions.
  std::shared_ptr<MyDatabase> keep = attached ? attached->weak_from_this().lock() : nullptr;
  co_await handleDatabaseErrorOn(error, std::move(stack), std::move(scene), attached, std::move(keep));
}

// A missing table on the UI thread leads to a rebuild, and a successful one ends the call. A
// failed rebuild, a worker thread and every other error go on to the common path at the end: log,
// record, report.
Task<void> ErrorHandler::handleDatabaseErrorOn(std::exception_ptr error, std::string stack, std::string scene,
                                               MyDatabase* attached, std::shared_ptr<MyDatabase> keepAlive) {
  if (isTableNotFoundError(error)) {
    Global::logger().w("数据库表缺失，重建本地数据库: " + textOf(error));
    // Reported before the rebuild, because success returns without reaching the report at the end.
    _reportFailure("CLIENT_DB_ERROR", "表缺失触发重建", error, stack);
    if (!MyDatabase::onUiThread()) {
      // A worker never replaces the file; the UI side finds the missing table itself.
      Global::logger().w("后台线程不重建数据库，仅记录错误");
    } else {
      // C++ forbids co_await inside a catch handler, and the path after a failed rebuild awaits.
      // The handler therefore only stores the failure, which is dealt with once the handler has
      // been left.
      std::exception_ptr wipeFailure;
      try {
        // The database that lacks the table is the one to rebuild; the shared instance stands in
        // when none was given or it is already closed.
        if (attached && !attached->isClosed()) {
          co_await attached->wipeAllTables(true);
        } else {
          co_await MyDatabase::instance()->wipeAllTables(true);
        }
      } catch (...) {
        wipeFailure = std::current_exception();
      }
      if (!wipeFailure) {
        Global::logger().i("✅ 已重建本地数据库，下次同步将恢复数据");
        co_return;
      }
      Global::logger().e("❌ 自动重建数据库失败: " + textOf(wipeFailure), wipeFailure);
      attached = nullptr;  // the failed object is closed; record into the shared one
      keepAlive.reset();
    }
  }

  Global::logger().e("数据库操作失败: " + scene, error, stack);
  // The check has to run on the database that failed, so it is skipped when none is attached, as
  // after a failed rebuild.
  if (attached && _isForeignKeyConstraintError(error)) co_await _logForeignKeyViolations(*attached);
  // The detached task gets its own copy of `keepAlive`, since it can outlast this coroutine and
  // uses the raw pointer `attached`.
  engine::detach(_recordExceptionToDb(error, stack, "数据库操作: " + scene, attached, keepAlive));
  _reportFailure("CLIENT_DB_ERROR", scene, error, stack);
}

// The toast shows only the chosen message, while the log line holds the raw text as well. The
// recorded context carries the prefixed scene, the server report the bare one.
void ErrorHandler::handleNetworkError(std::exception_ptr error, const std::string& stack, const std::string& scene,
                                      bool showToast) {
  const std::string text = "网络请求失败(" + scene + ")";
  const std::string message = getNetworkErrorMessage(error);
  Global::logger().w(text + ": " + message + " (" + textOf(error) + ")", error, stack);
  engine::detach(_recordExceptionToDb(error, stack, text, nullptr));
  _reportFailure("CLIENT_NETWORK_ERROR", scene, error, stack);
  if (showToast) ToastUtil::error(message);
}

// Goes from the most specific type to the least: the HTTP kind, a socket failure, an HTTP protocol
// failure, then a general sentence, so there is an answer for any error.
std::string ErrorHandler::getNetworkErrorMessage(std::exception_ptr error) {
  if (auto kind = httpKind(error)) {
    switch (*kind) {
      case HttpErrorKind::connectionTimeout: return "连接超时，请检查网络连接";
      case HttpErrorKind::sendTimeout: return "发送数据超时，请稍后重试";
      case HttpErrorKind::receiveTimeout: return "接收数据超时，请稍后重试";
      case HttpErrorKind::badCertificate:
      case HttpErrorKind::badResponse:
      case HttpErrorKind::cancelled: return "网络请求失败，请稍后重试";
      case HttpErrorKind::connectionError: return "网络连接失败，请检查网络设置";
      case HttpErrorKind::unknown: return "网络异常，请检查网络连接";
    }
  }
  if (auto socket = socketFailureText(error)) {
    // The text of a system_error includes the description of its code, which is matched here.
    // Codes with other descriptions, such as ECONNRESET's "Connection reset by peer", get the
    // general socket message.
    if (contains(*socket, "Connection refused")) return "服务器连接被拒绝，请稍后重试";
    if (contains(*socket, "Network is unreachable")) return "网络不可达，请检查网络连接";
    if (contains(*socket, "No route to host")) return "无法连接到服务器，请检查网络设置";
    return "网络连接异常，请检查网络设置";
  }
  if (isHttpProtocolError(error)) return "HTTP请求失败，请稍后重试";
  return "网络异常，请检查网络连接";
}

std::string ErrorHandler::userMessageOf(std::exception_ptr error) {
  if (httpKind(error) || socketFailureText(error) || isHttpProtocolError(error)) return getNetworkErrorMessage(error);
  if (auto kind = dbErrorKindOf(error)) return getDatabaseErrorMessage(*kind);
  const std::string text = textOf(error);
  // A text of the app's own is Chinese; one of a library in plain ASCII about the network is not for
  // the learner.
  const bool ascii = std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; });
  // "Connection reset by peer" in an error of some other type is ASCII and holds "connection", so
  // it becomes a network message. ASCII text without such a word is returned as it is, and so is
  // any text with a Chinese character, even if it mentions HTTP.
  if (ascii && mentionsNetwork(text)) return getNetworkErrorMessage(error);
  return text;
}

std::string ErrorHandler::getDatabaseErrorMessage(DbErrorKind kind) {
  switch (kind) {
    case DbErrorKind::corrupt: return "本地数据库文件已损坏，部分数据可能无法读取，登录后同步可恢复数据";
    case DbErrorKind::readOnly: return "本地数据库无法写入（文件只读或没有权限），学习记录将无法保存";
    case DbErrorKind::locked: return "本地数据库正被其他程序占用，请关闭其他程序后重启应用";
    case DbErrorKind::diskFull: return "磁盘空间不足，本地数据库无法保存，请清理空间后重启应用";
    case DbErrorKind::rebuilt: return "本地数据库已损坏并已重建（原文件已备份），登录后将从云端同步数据";
  }
  return "本地数据库异常，请重启应用";
}

bool ErrorHandler::isNetworkError(std::exception_ptr error) {
  if (auto kind = httpKind(error)) {
    switch (*kind) {
      case HttpErrorKind::connectionTimeout:
      case HttpErrorKind::receiveTimeout:
      case HttpErrorKind::sendTimeout:
      case HttpErrorKind::connectionError:
      case HttpErrorKind::unknown: return true;
      // These kinds return at once and never reach the text search below, where a word such as
      // "http" in their text would turn the answer to true.
      case HttpErrorKind::badCertificate:
      case HttpErrorKind::badResponse:
      case HttpErrorKind::cancelled: return false;
    }
  }
  if (socketFailureText(error) || isHttpProtocolError(error)) return true;
  return mentionsNetwork(textOf(error));
}

// The words are looked up as substrings of the lowered text, so each entry in the list must be
// lower case. The lambda takes an unsigned char because std::tolower is undefined for negative
// values, which bytes of Chinese text can be.
bool ErrorHandler::mentionsNetwork(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const char* word : {"network", "connection", "timeout", "socket", "http", "dns", "unreachable", "refused",
                           "reset", "broken pipe"}) {
    if (contains(text, word)) return true;
  }
  return false;
}

// Kept apart from the template because std::optional<void> does not exist. The caller gets no sign
// of a failure here, whereas the template returns an empty optional.
Task<void> ErrorHandler::safeExecute(Task<void> action, std::string scene) {
  std::exception_ptr failure;
  try {
    co_await std::move(action);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) handleError(failure, engine::currentStackTrace(), scene, {.showToast = false});
}

// A failure in here is only logged. Passing it to handleError would start another record, which
// could fail the same way and go round without end. `keepAlive` is not read: as a coroutine
// parameter it lives in the frame and holds the database until the insert is done.
Task<void> ErrorHandler::_recordExceptionToDb(std::exception_ptr error, std::string stack, std::string context,
                                              MyDatabase* db, std::shared_ptr<MyDatabase> keepAlive) {
  try {
    // Declared outside the block so that the shared instance stays owned during the awaited
    // insert, which goes through the raw pointer.
    std::shared_ptr<MyDatabase> shared;
    if (!db) {
      if (!MyDatabase::onUiThread()) {
        Global::logger().w("后台线程没有数据库实例，无法记录异常: " + textOf(error));
        co_return;
      }
      shared = MyDatabase::instance();
      db = shared.get();
    }
    const DateTime now = AppClock::now();
    LocalException row{.id = newUuid(),
                       .errorType = errorTypeName(error),
                       .message = textOf(error),
                       .stackTrace = stack.empty() ? std::nullopt : std::optional<std::string>(stack),
                       .context = context,
                       .userId = Global::currentUserId,
                       .createTime = now,
                       .updateTime = now};
    co_await db->localExceptionsDao().insertException(std::move(row));
  } catch (...) {
    Global::logger().w("记录异常到数据库失败: " + textOf(std::current_exception()));
  }
}

void ErrorHandler::_reportFailure(const std::string& kind, const std::string& scene, std::exception_ptr error,
                                  const std::string& stack) {
  // A scene of blanks only, such as "  ", trims to nothing and is replaced, so a report always
  // names some scene.
  std::string reportScene = text::trim(scene);
  if (reportScene.empty()) reportScene = "未知场景";
  engine::detach(reportClientFailure("错误=" + textOf(error) + "\n" + stack, kind, reportScene));
}

// SQLite reports a missing table under its generic error code, so only the message text tells it
// apart.
bool ErrorHandler::isTableNotFoundError(std::exception_ptr error) {
  return isSqliteError(error) && contains(textOf(error), "no such table");
}

bool ErrorHandler::_isForeignKeyConstraintError(std::exception_ptr error) {
  return isSqliteError(error) && contains(textOf(error), "FOREIGN KEY constraint failed");
}

// foreign_key_check lists the rows now in the tables whose parent is missing. SQLite undoes a
// statement that breaks an immediate constraint, so the offending row may be gone and the list
// empty; that case is logged too.
Task<void> ErrorHandler::_logForeignKeyViolations(MyDatabase& db) {
  SQLite::Database* c = co_await db.connection();
  SQLite::Statement st(*c, "PRAGMA foreign_key_check");
  bool any = false;
  while (st.executeStep()) {
    any = true;
    // The rowid column is NULL for a WITHOUT ROWID table, hence the explicit "null".
    auto col = [&](int i) { return st.getColumn(i).isNull() ? std::string("null") : st.getColumn(i).getString(); };
    const std::string row = "{table: " + col(0) + ", rowid: " + col(1) + ", parent: " + col(2) + ", fkey: " + col(3) + "}";
    Global::logger().e("外键约束失败: 表=" + col(0) + ", 行id=" + col(1) + ", 父表=" + col(2) + ", 外键序号=" + col(3) +
                       ", 详情=" + row);
  }
  if (!any) Global::logger().e("外键检查没有发现违反约束的行");
}

}  // namespace vokra
