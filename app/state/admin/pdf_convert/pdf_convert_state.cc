/*
 * Runs the conversion screen: a create or re-attach request streams chunks through a parser into
 * words and failed pages, while a timer reloads the server's task list. `beginStream` makes one
 * `Stream` current, and later steps compare against it, so a replaced stream can finish without
 * touching the new one's results. Coroutines hold a shared pointer to the state across their
 * awaits, whereas timer and chunk callbacks hold a weak one. The object must therefore be owned by
 * a shared pointer, and `open` must come first, because answers are dropped while the page is not
 * shown.
 */
#include "app/state/admin/pdf_convert/pdf_convert_state.h"

#include <algorithm>
#include <exception>

#include "app/api/api.h"
#include "app/api/endpoints/pdf_convert_endpoints.h"
#include "app/global.h"
#include "app/services/toast_util.h"
#include "app/util/text.h"
#include "engine/async/runtime.h"

namespace vokra {

namespace {

// Treats an absent key, a null and a non-object record alike. The pointer refers into `record` and
// is valid only as long as that is.
const nlohmann::json* pdfTaskMember(const nlohmann::json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  if (it == record.end() || it->is_null()) return nullptr;
  return &*it;
}

// A fractional number is cut to its integer part, so 3.7 gives 3; a number sent as text gives 0.
std::int64_t pdfTaskInt(const nlohmann::json& record, const char* key) {
  const auto* v = pdfTaskMember(record, key);
  return v && v->is_number() ? v->get<std::int64_t>() : 0;
}

bool pdfTaskFlag(const nlohmann::json& record, const char* key) {
  const auto* v = pdfTaskMember(record, key);
  return v && v->is_boolean() && v->get<bool>();
}

std::optional<std::string> pdfTaskText(const nlohmann::json& record, const char* key) {
  const auto* v = pdfTaskMember(record, key);
  if (!v) return std::nullopt;
  return v->is_string() ? v->get<std::string>() : v->dump();
}

// Keeps empty parts and returns at least one, so "a||b" split at '|' gives "a", "" and "b", and an
// empty text gives one empty part. `apply` relies on this when it reads the first field without a
// size check.
std::vector<std::string> pdfSplit(std::string_view text, char separator) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find(separator, start);
    out.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// An exception pointer can only be inspected by rethrowing it. It must not be null; both callers
// test for a failure first.
bool pdfIsCancellation(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const HttpError& e) {
    return e.kind() == HttpErrorKind::cancelled;
  } catch (...) {
    return false;
  }
}

}  // namespace

PdfTaskEntry PdfTaskEntry::read(const nlohmann::json& record) {
  PdfTaskEntry t;
  t.taskId = pdfTaskText(record, "taskId").value_or("");
  t.fileName = pdfTaskText(record, "fileName").value_or("Unknown");
  t.processedPages = pdfTaskInt(record, "processedPages");
  t.totalPages = pdfTaskInt(record, "totalPages");
  t.isFinished = pdfTaskFlag(record, "isFinished");
  t.isStopped = pdfTaskFlag(record, "isStopped");
  t.finished = pdfTaskFlag(record, "finished");
  t.stopped = pdfTaskFlag(record, "stopped");
  t.error = pdfTaskText(record, "error");
  // Only the keys are kept, not the values. The JSON object sorts its keys as text, so page "10"
  // comes before page "2".
  if (const auto* failed = pdfTaskMember(record, "failedPages"); failed && failed->is_object()) {
    for (auto it = failed->begin(); it != failed->end(); ++it) t.failedPages.push_back(it.key());
  }
  return t;
}

// One pass per rank, so rank outweighs list position: with a finished task first, a stopped one
// with 4 pages second and a running one third, the running one is chosen.
std::optional<std::string> pdfAutoSyncTaskId(const std::vector<PdfTaskEntry>& tasks) {
  for (const auto& t : tasks)
    if (!t.finished && !t.stopped) return t.taskId;
  for (const auto& t : tasks)
    if (t.stopped && t.processedPages > 0) return t.taskId;
  for (const auto& t : tasks)
    if (t.finished) return t.taskId;
  return std::nullopt;
}

std::string pdfCopyText(const std::vector<ExtractedWord>& words, bool includeMeaning) {
  std::vector<std::string> lines;
  lines.reserve(words.size());
  for (const auto& w : words)
    lines.push_back(includeMeaning && !w.meaning.empty() ? w.spell + "|" + w.meaning : w.spell);
  return text::join(lines, "\n");
}

std::string pdfResultHeader(std::size_t words, std::int64_t currentPage, std::int64_t totalPages) {
  if (totalPages < 1) return "共计 " + std::to_string(words) + " 个单词";
  return "共 " + std::to_string(words) + " 个单词  ·  第 " + std::to_string(currentPage) + " / " +
         std::to_string(totalPages) + " 页";
}

PdfConvertState::PdfConvertState(Deps deps) : _d(std::move(deps)) {}

// The completion callback holds the state, keeping it alive until the task ends. It also reports
// exceptions that the coroutine did not handle, which would otherwise have no receiver.
void PdfConvertState::start(Task<void> task) {
  engine::startTask(std::move(task), [self = shared_from_this()](std::exception_ptr error) {
    if (error) engine::reportUncaughtError(error);
  });
}

void PdfConvertState::open() {
  // Set before the load starts, because `loadTasks` discards its answer when the page is not
  // shown.
  _shown = true;
  start(loadTasks(true));
}

void PdfConvertState::pageGone() {
  _shown = false;
  stopRefreshTimer();
}

void PdfConvertState::choosePath(std::string path) {
  const auto slash = path.find_last_of('/');
  // The name is taken before the path is moved from. "/books/list.pdf" gives "list.pdf"; a path
  // without a slash is its own name.
  _fileName = slash == std::string::npos ? path : path.substr(slash + 1);
  _filePath = std::move(path);
  changed();
}

void PdfConvertState::setIncludeMeaning(bool on) {
  _includeMeaning = on;
  changed();
}

Task<void> PdfConvertState::pickFile() {
  auto self = shared_from_this();
  if (!_d.pickPdf) co_return;
  try {
    auto path = co_await _d.pickPdf();
    // The page may have closed while the chooser was open; the choice is then dropped.
    if (path && _shown) choosePath(*path);
  } catch (...) {
    const auto error = engine::describeError(std::current_exception());
    _d.logError("选择文件失败: " + error);
    if (_shown) _d.toastError("选择文件失败: " + error);
  }
}

std::shared_ptr<PdfConvertState::Stream> PdfConvertState::beginStream(bool create) {
  // The stream that was open ends unheard: its words, timer and flags are not the new one's.
  if (_stream) _stream->cancel.cancel();
  auto s = std::make_shared<Stream>();
  s->id = _nextStreamId++;
  s->create = create;
  // Made current before listeners are told, so they already see `creating` or `syncing` as true
  // along with the emptied lists.
  _stream = s;
  _words.clear();
  ++_wordListGeneration;
  _failedPages.clear();
  _currentPage = 0;
  _totalPages = 0;
  changed();
  startRefreshTimer();
  return s;
}

// Does nothing for a stream that has been replaced, so its late end cannot stop the timer now
// serving the new one.
void PdfConvertState::endStream(const std::shared_ptr<Stream>& s) {
  if (!isCurrent(s)) return;
  _stream.reset();
  changed();
  stopRefreshTimer();
}

// Holds the stream strongly and the state weakly: a chunk that arrives after the state is gone can
// still cancel its own request.
DataCallback PdfConvertState::chunkReader(std::shared_ptr<Stream> s) {
  return [weak = weak_from_this(), s](std::string_view chunk) {
    auto self = weak.lock();
    if (!self || !self->_shown || !self->isCurrent(s)) {
      s->cancel.cancel();
      return;
    }
    // Chunks can still arrive between the cancel and the end of the request; after a decoding
    // failure they are ignored.
    if (s->decodeError) return;
    std::vector<PdfStreamEvent> events;
    try {
      events = s->parser.feed(chunk);
    } catch (const std::exception& e) {
      // Recorded before cancelling, because the request may then end looking like an ordinary
      // cancellation. The callers check this text first and so report the real cause.
      s->decodeError = e.what();
      s->cancel.cancel();
      return;
    }
    // Reached only when the whole chunk was decoded, so a chunk that fails leaves none of its
    // events applied.
    for (const auto& e : events) self->apply(*s, e);
  };
}

void PdfConvertState::apply(Stream& s, const PdfStreamEvent& e) {
  _d.logDebug("收到 SSE 事件: event=" + e.event.value_or("null") + ", data=" + e.data.value_or("null"));
  if (!e.event) return;
  const std::string& name = *e.event;
  // Handled before the data check because this event needs no data. It only shows the count; the
  // stream stays open until the request itself ends.
  if (name == "complete") {
    _d.toastSuccess("提取完成！共计 " + std::to_string(_words.size()) + " 个单词");
    return;
  }
  if (!e.data) return;
  const std::string& data = *e.data;
  if (name == "page_start") {
    // A page number that does not parse leaves the previous page in force for the words that
    // follow.
    if (const auto page = text::parseInteger(text::trim(data))) {
      s.page = *page;
      _currentPage = *page;
      changed();
    }
  } else if (name == "page") {
    bool added = false;
    // Each line is a spelling and an optional meaning parted by a tab: "apple\tfruit" gives both,
    // "apple" leaves the meaning empty, and fields after the second are ignored. Blank lines take
    // no sequence number.
    for (const auto& line : pdfSplit(data, '\n')) {
      if (text::trim(line).empty()) continue;
      const auto fields = pdfSplit(line, '\t');
      _words.push_back(ExtractedWord{.seq = static_cast<std::int64_t>(_words.size()) + 1,
                                     .spell = fields[0],
                                     .meaning = fields.size() > 1 ? fields[1] : std::string(),
                                     .page = s.page});
      added = true;
    }
    if (added) changed();
  } else if (name == "page_error") {
    const auto fields = pdfSplit(data, '|');
    // The data is a page and a message parted by '|', so "7|timeout" records "timeout" for page 7.
    // Without a readable page number, the failure goes to the page the stream is on.
    const std::int64_t page = text::parseInteger(text::trim(fields[0])).value_or(s.page);
    std::string message = fields.size() > 1 ? fields[1] : "未知错误";
    // A page reported again keeps its place and takes the newer message, so each page appears
    // once.
    auto it = std::find_if(_failedPages.begin(), _failedPages.end(), [&](const auto& p) { return p.first == page; });
    if (it != _failedPages.end()) {
      it->second = std::move(message);
    } else {
      _failedPages.emplace_back(page, std::move(message));
    }
    changed();
  } else if (name == "error") {
    _d.toastError(data);
  } else if (name == "warning") {
    _d.toastInfo(data);
  }
}

Task<void> PdfConvertState::startConversion() {
  if (!_filePath) {
    _d.toastInfo("请先选择 PDF 文件");
    co_return;
  }
  auto self = shared_from_this();
  // Copied before the first await, so choosing another file during the upload does not change this
  // request.
  const std::string path = *_filePath;
  const std::string name = _fileName.value_or(path);
  // A blank or non-numeric start page becomes 1.
  const std::int64_t startPage = text::parseInteger(text::trim(_startPageText)).value_or(1);
  auto s = beginStream(true);
  std::exception_ptr failure;
  try {
    co_await _d.extractWords(path, name, startPage, chunkReader(s), s->cancel);
    // Stays inside the try, so an exception from finishing the parser is reported like a failed
    // request.
    if (_shown && isCurrent(s)) s->parser.finish();
  } catch (...) {
    failure = std::current_exception();
  }
  // A closed page or a newer stream makes this outcome irrelevant: no toast is shown and nothing
  // is reset.
  if (!_shown || !isCurrent(s)) co_return;
  if (!failure) {
    // Reloads while the stream still counts as open, so the list is up to date before `creating`
    // turns false. A newer stream may start during this await, which `endStream` checks for.
    co_await loadTasks();
    if (!_shown) co_return;
  } else if (s->decodeError) {
    _d.logError("转换异常: " + *s->decodeError);
    _d.toastError("转换异常: " + *s->decodeError);
  } else if (pdfIsCancellation(failure)) {
    _d.toastInfo("已停止提取");
  } else {
    const auto error = engine::describeError(failure);
    _d.logError("转换异常: " + error);
    _d.toastError("转换异常: " + error);
  }
  endStream(s);
}

// Leaves the stream in place: `startConversion` resumes when its request ends, reports the
// cancellation and closes the stream there.
void PdfConvertState::stopConversion() {
  // Only the request ends ("用户主动停止"); the server's task goes on until its "停止".
  if (creating()) _stream->cancel.cancel();
}

Task<void> PdfConvertState::syncTask(std::string taskId) {
  auto self = shared_from_this();
  auto s = beginStream(false);
  std::exception_ptr failure;
  try {
    co_await _d.syncTask(taskId, chunkReader(s), s->cancel);
    if (_shown && isCurrent(s)) s->parser.finish();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!_shown || !isCurrent(s)) co_return;
  // Same order of checks as in `startConversion`, except that a plain cancellation is passed over
  // without a message.
  if (failure && s->decodeError) {
    _d.logError("同步失败: " + *s->decodeError);
    _d.toastError("同步失败: " + *s->decodeError);
  } else if (failure && !pdfIsCancellation(failure)) {
    const auto error = engine::describeError(failure);
    _d.logError("同步失败: " + error);
    _d.toastError("同步失败: " + error);
  }
  // The stream is closed before the reload here, so `syncing` is already false while the list
  // loads. The reload follows failures as well as successes.
  endStream(s);
  co_await loadTasks();
}

Task<void> PdfConvertState::loadTasks(bool autoSync) {
  auto self = shared_from_this();
  try {
    const auto answer = co_await _d.tasks();
    if (!_shown) co_return;
    const auto success = answer.find("success");
    // Without a boolean true under "success" the old list stays. A successful answer whose "data"
    // is not an array empties it instead.
    if (success == answer.end() || !success->is_boolean() || !success->get<bool>()) co_return;
    std::vector<PdfTaskEntry> tasks;
    if (const auto data = answer.find("data"); data != answer.end() && data->is_array()) {
      for (const auto& record : *data) tasks.push_back(PdfTaskEntry::read(record));
    }
    _tasks = std::move(tasks);
    changed();
  } catch (...) {
    // Logged without a toast, since this also runs on every timer tick and would repeat the
    // message every three seconds.
    _d.logError("加载任务列表失败: " + engine::describeError(std::current_exception()));
    co_return;
  }
  // The words are tested after the await, because a stream may have delivered some meanwhile and
  // re-attaching would clear them. The sync is started on its own, so this load ends without
  // waiting for the stream.
  if (autoSync && _words.empty() && !_tasks.empty()) {
    if (const auto id = pdfAutoSyncTaskId(_tasks)) start(syncTask(*id));
  }
}

Task<void> PdfConvertState::resumeAndSync(std::string taskId, std::string startPageText) {
  auto self = shared_from_this();
  // Text that is not an integer gives none, which is passed on as it is rather than replaced by 1
  // as in `startConversion`.
  const auto startPage = text::parseInteger(text::trim(startPageText));
  try {
    co_await _d.resumeTask(taskId, startPage);
  } catch (...) {
    const auto error = engine::describeError(std::current_exception());
    _d.logError("恢复失败: " + error);
    if (_shown) _d.toastError("恢复失败: " + error);
    co_return;
  }
  if (!_shown) co_return;
  _d.toastInfo("任务已尝试重启，正在同步结果...");
  // Follows only a successful resume, and replaces whatever stream is open, clearing its words.
  co_await syncTask(taskId);
}

Task<void> PdfConvertState::stopTask(std::string taskId) {
  auto self = shared_from_this();
  try {
    co_await _d.stopTask(taskId);
  } catch (...) {
    const auto error = engine::describeError(std::current_exception());
    _d.logError("停止失败: " + error);
    if (_shown) _d.toastError("停止失败: " + error);
    co_return;
  }
  if (!_shown) co_return;
  // Started rather than awaited, so the confirmation below does not wait for the list.
  // `removeTask` works the same way.
  start(loadTasks());
  _d.toastSuccess("已请求停止任务");
}

Task<void> PdfConvertState::removeTask(std::string taskId) {
  auto self = shared_from_this();
  try {
    co_await _d.removeTask(taskId);
  } catch (...) {
    const auto error = engine::describeError(std::current_exception());
    _d.logError("移除失败: " + error);
    if (_shown) _d.toastError("移除失败: " + error);
    co_return;
  }
  if (!_shown) co_return;
  start(loadTasks());
  _d.toastSuccess("任务已从内存移除");
}

void PdfConvertState::copyToClipboard() {
  if (_words.empty() || !_d.setClipboard) return;
  _d.setClipboard(pdfCopyText(_words, _includeMeaning));
  _d.toastSuccess(std::string("已复制到剪贴板") + (_includeMeaning ? "(含释义)" : ""));
}

// Each call fires once and `refreshTick` arms the next, so stopping the chain means dropping the
// one pending call. Without a scheduler there is no timer, and `refreshTick`, reached only through
// it, can use the scheduler unchecked.
void PdfConvertState::startRefreshTimer() {
  stopRefreshTimer();
  if (!_d.scheduler) return;
  _refreshTimer = _d.scheduler->callAfter(kRefreshInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refreshTick();
  });
}

void PdfConvertState::stopRefreshTimer() { _refreshTimer.reset(); }

void PdfConvertState::refreshTick() {
  // With no stream open the chain ends here, without another reload.
  if (!creating() && !syncing()) {
    stopRefreshTimer();
    return;
  }
  // The next tick first: the reload below may end the stream and stop the timer.
  _refreshTimer = _d.scheduler->callAfter(kRefreshInterval, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->refreshTick();
  });
  start(loadTasks());
  for (const auto& t : _tasks) {
    if (t.totalPages >= 1 && t.totalPages != _totalPages) {
      _totalPages = t.totalPages;
      changed();
      break;
    }
  }
}

}  // namespace vokra
