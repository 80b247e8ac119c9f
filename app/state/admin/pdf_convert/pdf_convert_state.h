#pragma once
// PDF word-list conversion ("PDF 词书转换"): uploads a PDF word list, shows the words of the server's
// event stream as they arrive, the pages that failed, and the server's conversion tasks, which staff
// can stop, resume, re-attach to and remove. Nothing is kept once the page closes.
//
// One stream at a time: a create or a re-attach first cancels the stream that is open, whose end then
// changes nothing. The task list is reloaded every 3 s while a stream is open. After the page closed,
// the first chunk that arrives cancels its stream and touches no state.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/http_types.h"
#include "app/api/pdf_event_stream_parser.h"
#include "app/util/scheduler.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

struct ExtractedWord {
  std::int64_t seq = 0;  // 1-based position when added
  std::string spell;     // as sent, not trimmed
  std::string meaning;   // empty when the line had none
  std::int64_t page = 0;
  bool operator==(const ExtractedWord&) const = default;
};

// A task record of "/admin/pdf/tasks.do", read by key; a missing key takes the default.
struct PdfTaskEntry {
  std::string taskId;
  std::string fileName;  // "Unknown" when absent
  std::int64_t processedPages = 0;
  std::int64_t totalPages = 0;
  bool isFinished = false, isStopped = false;  // what the task entry shows
  bool finished = false, stopped = false;      // what the automatic re-attach reads
  std::optional<std::string> error;
  std::vector<std::string> failedPages;  // the keys of "failedPages"
  bool operator==(const PdfTaskEntry&) const = default;

  static PdfTaskEntry read(const nlohmann::json& record);
};

// The task the page re-attaches to when it opens: the first neither finished nor stopped, else the
// first stopped with processed pages, else the first finished; none otherwise.
std::optional<std::string> pdfAutoSyncTaskId(const std::vector<PdfTaskEntry>& tasks);
// What "复制全部" copies: one line per word, "spell|meaning" with meanings on and a meaning present.
std::string pdfCopyText(const std::vector<ExtractedWord>& words, bool includeMeaning);
// "共计 <n> 个单词" while no page count arrived, else "共 <n> 个单词  ·  第 <c> / <t> 页".
std::string pdfResultHeader(std::size_t words, std::int64_t currentPage, std::int64_t totalPages);

class PdfConvertState : public std::enable_shared_from_this<PdfConvertState> {
 public:
  struct Deps {
    std::function<Task<void>(std::string path, std::string fileName, std::int64_t startPage, DataCallback onChunk,
                             CancelToken cancel)>
        extractWords;
    std::function<Task<void>(std::string taskId, DataCallback onChunk, CancelToken cancel)> syncTask;
    std::function<Task<nlohmann::json>()> tasks;
    std::function<Task<void>(std::string taskId, std::optional<std::int64_t> startPage)> resumeTask;
    std::function<Task<void>(std::string taskId)> stopTask;
    std::function<Task<void>(std::string taskId)> removeTask;
    // The chooser of one "pdf" file: its path, or none when dismissed.
    std::function<Task<std::optional<std::string>>()> pickPdf;
    std::function<void(const std::string&)> setClipboard;
    Scheduler* scheduler = nullptr;
    std::function<void(const std::string&)> toastError, toastSuccess, toastInfo;
    std::function<void(const std::string&)> logDebug, logError;
  };
  static constexpr std::chrono::milliseconds kRefreshInterval{3000};

  explicit PdfConvertState(Deps deps);

  // Loads the tasks and re-attaches to a running or recent one.
  void open();
  // Ends the timer; a stream still open is cancelled by its next chunk.
  void pageGone();
  bool shown() const { return _shown; }

  const std::optional<std::string>& fileName() const { return _fileName; }
  const std::optional<std::string>& filePath() const { return _filePath; }
  // A path chosen or typed: the name is the part after the last "/".
  void choosePath(std::string path);
  const std::string& startPageText() const { return _startPageText; }
  void setStartPageText(std::string text) { _startPageText = std::move(text); }
  bool creating() const { return _stream && _stream->create; }
  bool syncing() const { return _stream && !_stream->create; }
  bool canCreate() const { return _filePath.has_value() && !creating(); }
  const std::vector<ExtractedWord>& words() const { return _words; }
  // Page → message, in the order first reported.
  const std::vector<std::pair<std::int64_t, std::string>>& failedPages() const { return _failedPages; }
  std::int64_t currentPage() const { return _currentPage; }
  std::int64_t totalPages() const { return _totalPages; }
  bool includeMeaning() const { return _includeMeaning; }
  void setIncludeMeaning(bool on);
  const std::vector<PdfTaskEntry>& tasks() const { return _tasks; }
  bool refreshTimerRunning() const { return _refreshTimer.has_value(); }

  Task<void> pickFile();
  Task<void> startConversion();
  // "取消": cancels the create request only; the server's task goes on.
  void stopConversion();
  Task<void> loadTasks(bool autoSync = false);
  Task<void> syncTask(std::string taskId);
  // "确定恢复" with the dialog's text: "startPage" only when it is an integer.
  Task<void> resumeAndSync(std::string taskId, std::string startPageText);
  Task<void> stopTask(std::string taskId);
  Task<void> removeTask(std::string taskId);
  void copyToClipboard();

  // Every change of the screen state.
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }
  // Counts the clearings of the word list: while it stays, words are only appended, so the view
  // appends rows rather than rebuilding its table.
  std::uint64_t wordListGeneration() const { return _wordListGeneration; }

 private:
  struct Stream {
    std::uint64_t id = 0;
    bool create = false;
    CancelToken cancel;
    PdfEventStreamParser parser;
    std::int64_t page = 1;  // words before the first "page_start" belong to page 1
    std::optional<std::string> decodeError;
  };
  std::shared_ptr<Stream> beginStream(bool create);
  bool isCurrent(const std::shared_ptr<Stream>& s) const { return _stream == s; }
  DataCallback chunkReader(std::shared_ptr<Stream> s);
  void apply(Stream& s, const PdfStreamEvent& e);
  void endStream(const std::shared_ptr<Stream>& s);
  void startRefreshTimer();
  void stopRefreshTimer();
  void refreshTick();
  void start(Task<void> task);
  void changed() { _changed.emit(); }

  Deps _d;
  bool _shown = false;
  std::optional<std::string> _fileName, _filePath;
  std::string _startPageText = "1";
  std::vector<ExtractedWord> _words;
  std::vector<std::pair<std::int64_t, std::string>> _failedPages;
  std::int64_t _currentPage = 0;
  std::int64_t _totalPages = 0;
  bool _includeMeaning = false;
  std::vector<PdfTaskEntry> _tasks;
  std::shared_ptr<Stream> _stream;
  std::uint64_t _nextStreamId = 1;
  std::optional<ScheduledCall> _refreshTimer;
  std::uint64_t _wordListGeneration = 0;
  engine::Signal<> _changed;
};

}  // namespace vokra
