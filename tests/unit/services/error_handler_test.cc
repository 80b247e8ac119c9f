// The error handler: network failure messages and classification, and what one handled failure leaves
// behind (log, exception record, report kind and scene, toast), for general, audio, network and
// database failures, including the rebuild after a missing table.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/api/http_types.h"
#include "app/db/dao/local_params_dao.h"
#include "app/db/db.h"
#include "app/global.h"
#include "app/util/app_dirs.h"
#include "app/services/client_error_reporter.h"
#include "app/services/error_handler.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::runUntilComplete;

// Takes the error by value and stores it as its static type E. Pass the concrete type: a base
// reference would slice the error, and both classification and the recorded type name depend on
// it.
template <class E>
std::exception_ptr errorOf(E e) {
  return std::make_exception_ptr(std::move(e));
}

// Message and classification are separate answers. "value out of range" gets the general network
// text and yet is no network failure, so the message alone does not tell what kind of failure it
// was. Plain runtime errors are judged by their text, regardless of case: "Connection RESET by
// peer" counts.
TEST(ErrorHandlerNetwork, MessagesAndClassificationByKindOfFailure) {
  struct Case {
    std::exception_ptr error;
    const char* message;
    bool network;
  };
  auto http = [](HttpErrorKind k) { return errorOf(HttpError(k, "failed", "http://127.0.0.1/x")); };
  // Uses the system category, as errno values from sockets do; the file and thread rows below
  // build theirs through std::errc instead.
  auto sys = [](int code) { return errorOf(std::system_error(code, std::system_category())); };
  const Case cases[] = {
      {http(HttpErrorKind::connectionTimeout), "连接超时，请检查网络连接", true},
      {http(HttpErrorKind::sendTimeout), "发送数据超时，请稍后重试", true},
      {http(HttpErrorKind::receiveTimeout), "接收数据超时，请稍后重试", true},
      {http(HttpErrorKind::badCertificate), "网络请求失败，请稍后重试", false},
      {http(HttpErrorKind::badResponse), "网络请求失败，请稍后重试", false},  // the server answered with an error
      {http(HttpErrorKind::cancelled), "网络请求失败，请稍后重试", false},
      {http(HttpErrorKind::connectionError), "网络连接失败，请检查网络设置", true},
      {http(HttpErrorKind::unknown), "网络异常，请检查网络连接", true},
      {sys(ECONNREFUSED), "服务器连接被拒绝，请稍后重试", true},
      {sys(ENETUNREACH), "网络不可达，请检查网络连接", true},
      {sys(EHOSTUNREACH), "无法连接到服务器，请检查网络设置", true},
      {sys(EPIPE), "网络连接异常，请检查网络设置", true},
      {errorOf(std::runtime_error("Connection RESET by peer")), "网络异常，请检查网络连接", true},
      {errorOf(std::runtime_error("DNS lookup failed")), "网络异常，请检查网络连接", true},
      {errorOf(std::runtime_error("value out of range")), "网络异常，请检查网络连接", false},
      {sys(ECONNRESET), "网络连接异常，请检查网络设置", true},
      {errorOf(HttpProtocolError("Invalid response status line")), "HTTP请求失败，请稍后重试", true},
      // System errors of files and threads are no socket failures.
      {errorOf(fs::filesystem_error("cannot open", "/tmp/x", std::make_error_code(std::errc::no_such_file_or_directory))),
       "网络异常，请检查网络连接", false},
      {errorOf(fs::filesystem_error("cannot write", "/tmp/x", std::make_error_code(std::errc::broken_pipe))),
       "网络异常，请检查网络连接", true},  // still found by its text, "broken pipe"
      {sys(ENOENT), "网络异常，请检查网络连接", false},
      {sys(EACCES), "网络异常，请检查网络连接", false},
      {errorOf(std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur))), "网络异常，请检查网络连接",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(engine::describeError(c.error));
    EXPECT_EQ(ErrorHandler::getNetworkErrorMessage(c.error), c.message);
    EXPECT_EQ(ErrorHandler::isNetworkError(c.error), c.network);
  }
}

// What a screen shows of a failure: never the text of the HTTP layer, the sockets or a database that
// cannot be used; the app's own texts as they are.
TEST(ErrorHandlerNetwork, ALearnerReadsTheHandlersMessageInsteadOfARawFailure) {
  struct Case {
    const char* name;
    std::exception_ptr error;
    const char* shown;
  };
  // Locked and full databases get a text of their own, while a constraint failure passes through
  // unchanged. Among runtime errors, "websocket connection closed" is replaced, but a text that
  // merely holds an http address is kept.
  const Case cases[] = {
      {"offline", errorOf(HttpError(HttpErrorKind::connectionError, "Couldn't connect to server", "http://h/ai")),
       "网络连接失败，请检查网络设置"},
      {"server refused", errorOf(HttpError(HttpErrorKind::badResponse, "status 500", "http://h/x")),
       "网络请求失败，请稍后重试"},
      {"socket", errorOf(std::system_error(ECONNREFUSED, std::system_category())), "服务器连接被拒绝，请稍后重试"},
      {"protocol", errorOf(HttpProtocolError("Invalid response status line")), "HTTP请求失败，请稍后重试"},
      {"library text about the network", errorOf(std::runtime_error("websocket connection closed")),
       "网络异常，请检查网络连接"},
      {"locked database", errorOf(SQLite::Exception("database is locked", SQLITE_BUSY)),
       "本地数据库正被其他程序占用，请关闭其他程序后重启应用"},
      {"full disk", errorOf(SQLite::Exception("database or disk is full", SQLITE_FULL)),
       "磁盘空间不足，本地数据库无法保存，请清理空间后重启应用"},
      {"other database failure", errorOf(SQLite::Exception("UNIQUE constraint failed", SQLITE_CONSTRAINT)),
       "UNIQUE constraint failed"},
      {"the app's own text", errorOf(std::runtime_error("没有登录用户，无法使用 AI 对话")),
       "没有登录用户，无法使用 AI 对话"},
      {"the app's own text naming the address", errorOf(std::runtime_error("下载地址无效: http://x")),
       "下载地址无效: http://x"},
      {"plain English text", errorOf(std::runtime_error("value out of range")), "value out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorHandler::userMessageOf(c.error), c.shown);
  }
}

// Runs the real handler against a local server and a database in the app's documents folder.
// Database, current user and report quota are process-wide, so each test has to start from a clean
// state.
class ErrorHandling : public testing::Test {
 protected:
  void SetUp() override {
    // Closed before the folder is removed, so that no open connection is left on a deleted file.
    MyDatabase::closeDatabase();
    fs::remove_all(AppDirs::documents());
    // Without this, reports sent by an earlier test could use up the slots and the later ones
    // would not arrive.
    resetClientReportQuotaForTesting();
    Global::currentUserId.reset();
    server.on("POST", "/reportSysError.do", test::FakeReply::result(nullptr));
  }
  void TearDown() override {
    MyDatabase::closeDatabase();
    Global::currentUserId.reset();
  }

  struct Report {
    std::string kind, details;
  };
  // Waits up to 5s for at least n reports and returns all that have come, which may be fewer or
  // more. Callers therefore assert the size before they index. A missing form field becomes an
  // empty string.
  std::vector<Report> reports(size_t n) {
    test::iterateUntil([&] { return server.requestsTo("/reportSysError.do").size() >= n; }, 5s);
    std::vector<Report> out;
    for (const auto& r : server.requestsTo("/reportSysError.do"))
      out.push_back({r.formValue("errorType").value_or(""), r.formValue("details").value_or("")});
    return out;
  }
  // context|error_type|message|stack|user of every recorded exception, oldest first.
  std::vector<std::string> records() {
    test::settleWithin(5s);  // the file opens in a worker; the records wait for it
    auto* c = runUntilComplete(MyDatabase::instance()->connection());
    // rowid settles the order of records with equal times. ifnull makes a null visible as the word
    // NULL, apart from an empty string. Of the id only the length is read, as a sixth value after
    // the five named above.
    SQLite::Statement st(*c,
                         "SELECT context, error_type, message, ifnull(stack_trace, 'NULL'), ifnull(user_id, 'NULL'), "
                         "length(id) FROM local_exceptions ORDER BY create_time, rowid");
    std::vector<std::string> out;
    while (st.executeStep()) {
      std::string r;
      for (int i = 0; i < 6; ++i) r += (i ? "|" : "") + st.getColumn(i).getString();
      out.push_back(r);
    }
    return out;
  }

  // Must be declared before the session, which is built from it: members are constructed in this
  // order and destroyed in reverse.
  test::FakeAppServer server;
  test::FakeServerSession session{server};
};

// Sends five failures through three handlers and then compares every trace they leave. The scene
// varies on purpose: given, blank, or fixed by the audio handler.
TEST_F(ErrorHandling, EachHandlerLogsRecordsReportsAndToastsAsItsKindAsks) {
  Global::currentUserId = "u1";
  ErrorHandler::handleError(errorOf(std::runtime_error("boom")), "#0 f", "根据ID查词");
  ErrorHandler::handleError(errorOf(std::runtime_error("bad")), "", "  ", {.userMessage = "保存失败"});
  ErrorHandler::handleAudioError(errorOf(std::runtime_error("no sound")), "");
  ErrorHandler::handleNetworkError(errorOf(HttpError(HttpErrorKind::connectionTimeout, "t", "u")), "", "获取词书", true);
  // The toast names a network failure as the network handler does; the record and report keep its text.
  ErrorHandler::handleError(errorOf(HttpError(HttpErrorKind::connectionError, "Couldn't connect", "u")), "", "注销",
                            {.userMessage = "注销失败，请稍后重试"});

  // Five reports on five connections: they may arrive in any order.
  auto sent = reports(5);
  // Stops here on a wrong count, as a report too many is as wrong as one too few.
  ASSERT_EQ(sent.size(), 5u);
  std::vector<std::string> got;
  for (const auto& r : sent) {
    // "HttpError" has 9 characters, so the cut at http + 9 keeps the text up to the end of that
    // word.
    const auto http = r.details.find("HttpError");  // the network error's text goes on with its detail
    got.push_back(r.kind + "|" + (http == std::string::npos ? r.details : r.details.substr(0, http + 9)));
  }
  // The expected list below must stay in byte order too, or equal contents would fail the
  // comparison.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{
                     "CLIENT_AUDIO_ERROR|场景=音频播放失败(单词/例句发音)\n错误=no sound\n",
                     "CLIENT_FEATURE_ERROR|场景=未知场景\n错误=bad\n",  // a blank scene is reported as unknown
                     "CLIENT_FEATURE_ERROR|场景=根据ID查词\n错误=boom\n#0 f",
                     "CLIENT_FEATURE_ERROR|场景=注销\n错误=HttpError",
                     "CLIENT_NETWORK_ERROR|场景=获取词书\n错误=HttpError",
                 }));

  // Unlike the reports, the records come in call order. The network handler wraps the scene in its
  // own context here, while its report carries the bare scene. An empty stack is stored as null.
  EXPECT_EQ(records(), (std::vector<std::string>{
                           "根据ID查词|std::runtime_error|boom|#0 f|u1|32",
                           "  |std::runtime_error|bad|NULL|u1|32",  // the record keeps the blank scene
                           "音频播放失败(单词/例句发音)|std::runtime_error|no sound|NULL|u1|32",
                           "网络请求失败(获取词书)|vokra::HttpError|HttpError [connection timeout]: t|NULL|u1|32",
                           "注销|vokra::HttpError|HttpError [connection error]: Couldn't connect|NULL|u1|32",
                       }));
  // Four toasts for five failures: the audio handler shows none. A given userMessage is followed
  // by the detail in brackets; without one, the general prefix stands before the error's text.
  EXPECT_EQ(session.toasts().texts(ToastType::error),
            (std::vector<std::string>{"操作失败: boom", "保存失败 (bad)", "连接超时，请检查网络连接",
                                      "注销失败，请稍后重试 (网络连接失败，请检查网络设置)"}));
  EXPECT_TRUE(session.logged(LogLevel::error, "根据ID查词: boom"));
  // The network handler logs a warning with the readable message, where the general one logs an
  // error with the raw text.
  EXPECT_TRUE(session.logged(LogLevel::warning, "网络请求失败(获取词书): 连接超时，请检查网络连接"));
}

TEST_F(ErrorHandling, ADatabaseFailureIsRecordedUnderItsSceneAndReportedAsADatabaseError) {
  auto db = MyDatabase::instance();
  auto& dao = db->localParamsDao();
  runUntilComplete(ErrorHandler::handleDatabaseError(errorOf(SQLite::Exception("UNIQUE constraint failed", SQLITE_CONSTRAINT)),
                                                     "#0 g", "saveEntity(Dict)", &dao));
  auto sent = reports(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].kind, "CLIENT_DB_ERROR");
  // The report has the bare scene; the record below puts a database prefix before it. The user is
  // NULL because SetUp cleared it.
  EXPECT_EQ(sent[0].details, "场景=saveEntity(Dict)\n错误=UNIQUE constraint failed\n#0 g");
  EXPECT_EQ(records(), std::vector<std::string>{"数据库操作: saveEntity(Dict)|SQLite::Exception|UNIQUE constraint "
                                                "failed|#0 g|NULL|32"});
  // A constraint failure leaves the file usable, so it must not set off a rebuild, which would
  // have left a backup folder.
  EXPECT_TRUE(MyDatabase::backupFolders().empty());
}

TEST_F(ErrorHandling, AMissingTableRebuildsTheDatabaseWithOneReportAndNoRecord) {
  auto db = MyDatabase::instance();
  // A marker row: if it is gone afterwards, the database really is a new one.
  runUntilComplete(db->localParamsDao().setValue("mine", "kept"));
  runUntilComplete(ErrorHandler::handleDatabaseError(errorOf(SQLite::Exception("no such table: users", SQLITE_ERROR)),
                                                     "", "getUserById", &db->localParamsDao()));
  // The instance taken before the failure is closed, and instance() now gives another one. Code
  // that kept the old one has to fetch it again.
  EXPECT_TRUE(db->isClosed());
  EXPECT_NE(MyDatabase::instance(), db);
  EXPECT_EQ(runUntilComplete(MyDatabase::instance()->localParamsDao().getValue("mine")), std::nullopt);
  EXPECT_EQ(MyDatabase::backupFolders().size(), 1u) << "the old file is kept aside";
  // Read from the new database, which starts without records.
  EXPECT_TRUE(records().empty());
  auto sent = reports(1);
  ASSERT_EQ(sent.size(), 1u);
  // rfind with position 0 returning 0 means "starts with"; the rest of the details is left open.
  EXPECT_EQ(sent[0].details.rfind("场景=表缺失触发重建\n", 0), 0u);
  // A successful claim shows that the slot for this kind and scene was still free, so nothing was
  // reported under getUserById. The one report went out under the rebuild scene.
  EXPECT_TRUE(claimClientReportSlot("CLIENT_DB_ERROR", "getUserById")) << "no second report";
}

TEST_F(ErrorHandling, ForeignKeyViolationsAreLoggedOnlyWithTheFailingDao) {
  auto db = MyDatabase::instance();
  auto* c = runUntilComplete(db->connection());
  // Child 7 points to parent 99, which does not exist. The insert passes only while foreign key
  // enforcement is off on this connection, and it leaves the dangling row for the handler to find.
  c->exec(
      "CREATE TABLE parent (id INTEGER PRIMARY KEY); CREATE TABLE child (id INTEGER PRIMARY KEY, p INTEGER "
      "REFERENCES parent(id)); INSERT INTO child VALUES (7, 99);");
  const auto fk = errorOf(SQLite::Exception("FOREIGN KEY constraint failed", SQLITE_CONSTRAINT));
  // Without a dao the handler does not log the violating rows. This half has to come first, since
  // a line logged by the second call would make the check for absence fail.
  runUntilComplete(ErrorHandler::handleDatabaseError(fk, "", "a"));
  EXPECT_FALSE(session.logged(LogLevel::error, "外键约束失败"));
  runUntilComplete(ErrorHandler::handleDatabaseError(fk, "", "b", &db->localParamsDao()));
  // The values name the dangling row: table child, row 7, its parent table, and key number 0, the
  // first and only foreign key of child.
  EXPECT_TRUE(session.logged(LogLevel::error, "外键约束失败: 表=child, 行id=7, 父表=parent, 外键序号=0"));
}

Task<int> answer() { co_return 42; }
// The co_return is never reached but makes this a coroutine, so the exception is kept in the Task.
// In a plain function it would be thrown while the argument is evaluated, before safeExecute could
// catch it.
Task<int> fails() {
  throw std::runtime_error("nope");
  co_return 0;
}

// The result is an optional: 42 on success, empty on failure. Callers can tell a failure from a
// real value such as 0.
TEST_F(ErrorHandling, SafeExecuteGivesNothingOnFailureWithoutAToast) {
  EXPECT_EQ(runUntilComplete(ErrorHandler::safeExecute(answer(), "获取生词本单词数量")), 42);
  EXPECT_EQ(runUntilComplete(ErrorHandler::safeExecute(fails(), "获取生词本单词数量")), std::nullopt);
  EXPECT_TRUE(session.toasts().shown.empty());
  // The failure is silent on screen only. One report in all also shows that the successful call
  // sent none.
  auto sent = reports(1);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].details.rfind("场景=获取生词本单词数量\n错误=nope", 0), 0u);
}

}  // namespace
}  // namespace vokra
