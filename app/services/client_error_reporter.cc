/*
 * Builds failure texts and posts them to the server, with the quota, the scene provider and the
 * tab label held in function-local statics shared by the whole process. A failure report first
 * claims a slot, then gets its scene put in front and is sent; calling the sender directly skips
 * the claim. The crash formatters only return text and take their location from the scene summary,
 * which stays empty until a provider is installed. The statics carry no lock, so calls must come
 * from one thread.
 */
#include "app/services/client_error_reporter.h"

#include <map>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "app/api/api.h"
#include "app/api/endpoints/operations_endpoints.h"
#include "app/global.h"
#include "app/util/app_clock.h"
#include "app/util/date_utils.h"
#include "app/services/platform_utils.h"
#include "app/util/text.h"

namespace vokra {

namespace {

constexpr int kReportsPerKindPerDay = 10;
constexpr size_t kStackLines = 30;

// The day is empty until the first claim, so that claim takes the reset branch. A change of day
// leaves unknownVersionTold alone; only the test reset clears it.
struct QuotaState {
  std::optional<std::string> day;
  std::map<std::string, int> reportsTodayByCategory;
  std::set<std::string> reportedKeys;
  bool unknownVersionTold = false;
};

QuotaState& quota() {
  static QuotaState state;
  return state;
}

std::function<std::string()>& sceneProvider() {
  static std::function<std::string()> provider;
  return provider;
}

std::optional<std::string>& homeTabLabel() {
  static std::optional<std::string> label;
  return label;
}

// A trailing newline adds no extra entry: "a\nb\n" gives two lines and empty text gives none.
// Blank lines in between are kept and count as lines.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first 30 lines of a stack trace, and how many were left out.
void appendStack(std::ostringstream& out, const std::string& stack) {
  out << "【调用堆栈】\n";
  const auto lines = splitLines(stack);
  // A stack of 34 lines prints 30 and then a note that 4 were left out; exactly 30 lines print no
  // note.
  for (size_t i = 0; i < lines.size() && i < kStackLines; ++i) out << lines[i] << "\n";
  if (lines.size() > kStackLines) out << "... (" << (lines.size() - kStackLines) << " 行已略)\n";
}

}  // namespace

std::optional<std::string> claimClientReportSlot(const std::string& kind, const std::string& scene) {
  auto& q = quota();
  const std::string day = DateUtils::businessDayStart(AppClock::now()).toIso8601String();
  // The reset is lazy: no timer runs, the first claim on another business day clears the counts
  // and keys.
  if (q.day != day) {
    q.day = day;
    q.reportsTodayByCategory.clear();
    q.reportedKeys.clear();
  }
  std::string key = kind + "|" + day + "|" + scene;
  // Tested before the count, so repeats of one scene do not use up the quota of their kind.
  if (q.reportedKeys.count(key)) return std::nullopt;
  // A kind not seen today starts at 0. Counts 0 to 9 pass and become 1 to 10, so the eleventh
  // distinct scene is refused. Its key is not stored, so another try with that scene comes here
  // and is logged again.
  int& count = q.reportsTodayByCategory[kind];
  if (count < kReportsPerKindPerDay) {
    q.reportedKeys.insert(key);
    ++count;
    return key;
  }
  Global::logger().d("📊 [SysError] 分类 " + kind + " 本业务日上报已达上限，跳过: " + scene);
  return std::nullopt;
}

Task<void> reportClientFailure(std::string details, std::string kind, std::string scene) {
  // Claimed before the first wait, so that two failures in one turn of the loop cannot share a slot.
  if (!claimClientReportSlot(kind, scene)) co_return;
  // The slot stays taken even when sending fails, because the sender swallows the error; the same
  // scene and kind are not sent again that business day.
  co_await reportClientError("场景=" + scene + "\n" + details, std::move(kind));
}

std::string clientVersionText() {
  if (auto build = Global::knownBuildNumber()) return *build;
  if (auto version = Global::knownAppVersion()) return *version;
  // Told once: the package information is read at start-up, so every later report goes out the same.
  if (!std::exchange(quota().unknownVersionTold, true))
    Global::logger().w("获取客户端版本号失败，上报将使用 unknown: 构建清单中没有版本号与构建号");
  return "unknown";
}

Task<void> reportClientError(std::string detail, std::string kind) {
  // The block also covers the version lookup and the creation of the client, so their exceptions
  // end in the log as well.
  try {
    const std::string version = clientVersionText();
    const std::string clientType = clientTypeName(getClientType());
    auto client = Api::client();
    auto answer = co_await OperationsEndpoints(*client).reportSysError(Global::currentUserId, kind, detail, version,
                                                                      clientType);
    // A refusal by the server becomes an exception so that it is logged the same way as a failed
    // request; the code stands in when there is no message.
    if (!answer.success) throw std::runtime_error(answer.msg.value_or(answer.code));
    Global::logger().d("🚀 [SysError] 已上报服务端: " + kind + " (" + clientType + " / " + version + ")");
  } catch (...) {
    Global::logger().w("⚠️ [SysError] 上报服务端失败（静默忽略）: " + engine::describeError(std::current_exception()));
  }
}

void resetClientReportQuotaForTesting() { quota() = QuotaState{}; }

void setReportSceneProvider(std::function<std::string()> provider) { sceneProvider() = std::move(provider); }
void setCurrentHomeTabLabel(std::optional<std::string> label) { homeTabLabel() = std::move(label); }

std::string currentAppSceneSummary() {
  try {
    const std::string location = sceneProvider() ? sceneProvider()() : std::string();
    if (location.empty()) return {};
    // With the label "A" the result is "/index(A)"; a missing or empty label leaves the plain
    // "/index".
    if (location == "/index" && homeTabLabel() && !homeTabLabel()->empty()) return "/index(" + *homeTabLabel() + ")";
    return location;
  } catch (...) {
    // A throwing provider counts as no location, so a crash text is still produced, just without
    // its position line.
    return {};
  }
}

std::string formatAsyncCrashDetails(std::exception_ptr error, const std::string& stack) {
  std::ostringstream out;
  if (auto summary = currentAppSceneSummary(); !summary.empty()) out << "【当前位置】" << summary << "\n";
  out << "【异常信息】" << engine::describeError(error) << "\n";
  appendStack(out, stack);
  return text::trimEnd(out.str());
}

std::string formatFrameworkCrashDetails(const engine::FrameworkErrorDetails& d) {
  std::ostringstream out;
  if (auto summary = currentAppSceneSummary(); !summary.empty()) out << "【当前位置】" << summary << "\n";
  if (!d.library.empty()) out << "【异常库】" << d.library << "\n";
  // A ready text wins; the exception object is described only when that text is empty.
  out << "【异常信息】" << (d.exceptionText.empty() ? engine::describeError(d.exception) : d.exceptionText) << "\n";
  if (auto context = text::trim(d.context); !context.empty()) out << "【诊断上下文】\n" << context << "\n";
  std::string collected;
  for (const auto& entry : d.information) {
    // Blank entries are skipped and the newline goes in only after earlier text: "a", " ", "b"
    // give "a\nb".
    if (auto t = text::trim(entry); !t.empty()) collected += (collected.empty() ? "" : "\n") + t;
  }
  if (!collected.empty()) out << "【结构化诊断树】\n" << collected << "\n";
  // Without a stack the whole section is left out here, while the async text still prints its
  // heading.
  if (!d.stack.empty()) appendStack(out, d.stack);
  return text::trimEnd(out.str());
}

void ClientErrorReporter::reportClientFailure(const std::string& details, const std::string& kind,
                                              const std::string& scene) {
  // The qualifier is needed: the bare name would find this method and not the free coroutine. That
  // one takes its strings by value, so the caller's may go away while the send is waiting.
  engine::detach(vokra::reportClientFailure(details, kind, scene));
}

}  // namespace vokra
