/*
 * Runs one HTTP exchange with libcurl on a worker thread and hands the outcome back to a coroutine
 * on the caller's main context. performTransfer fills a shared Transfer, runs it in the
 * background, then calls finish() and moves the results out. On the worker, run() configures an
 * easy handle and drives it through a multi handle, checking cancellation and the connect, send or
 * receive deadline between polls. The curl callbacks record times, status, headers and body.
 * Progress and streamed data are queued under a mutex and delivered by drain(); the result fields
 * need no lock, being read only after the worker is done.
 */
#include "app/api/curl_transport.h"
#include "app/api/libcurl.h"
#include "app/util/text.h"

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "engine/async/runtime.h"

namespace vokra::detail {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Whole seconds print as seconds and the rest as milliseconds: 15000 gives "15s", 1500 gives
// "1500ms".
std::string durationText(milliseconds d) {
  if (d.count() % 1000 == 0) return std::to_string(d.count() / 1000) + "s";
  return std::to_string(d.count()) + "ms";
}

// Owns the easy handle for one scope. Creation can fail, so run() checks h before use. Pass it by
// reference: the implicit copy would clean the handle up twice.
struct CurlEasy {
  CURL* h = libcurl().easy_init();
  ~CurlEasy() {
    if (h) libcurl().easy_cleanup(h);
  }
};
struct CurlMulti {
  CURLM* h = libcurl().multi_init();
  ~CurlMulti() {
    if (h) libcurl().multi_cleanup(h);
  }
};
struct CurlSlist {
  curl_slist* list = nullptr;
  // slist_append copies the line and returns the list's head, which is null before the first call,
  // so the result must be stored back.
  void add(const std::string& line) { list = libcurl().slist_append(list, line.c_str()); }
  ~CurlSlist() { libcurl().slist_free_all(list); }
};
// Stays null unless the body is multipart. curl reads the parts from it while sending, so it has
// to outlive the transfer.
struct CurlMime {
  curl_mime* mime = nullptr;
  ~CurlMime() {
    if (mime) libcurl().mime_free(mime);
  }
};

// The state of one exchange, shared by the main loop and the worker.
class Transfer : public std::enable_shared_from_this<Transfer> {
 public:
  // Set on the main loop before the worker starts; read-only afterwards.
  std::string method;
  std::string uri;
  HttpHeaders requestHeaders;
  HttpBody body;
  bool streaming = false;
  DataCallback onData;
  ProgressCallback onProgress;
  HttpTimeouts timeouts;
  TlsSettings tls;
  // The cap for a body held in memory; exactly this many bytes still pass. Bytes streamed from a
  // 2xx answer are not counted.
  std::size_t maxAnswerBytes = 0;
  GMainContext* context = nullptr;  // the main context of the caller (one reference held)

  // Atomic because cancel() sets it while the worker polls it. It is never reset.
  std::atomic<bool> cancelled{false};

  // Results, written by the worker and read on the main loop once the worker is done.
  std::optional<HttpError> error;
  bool protocolFailure = false;  // the error is a broken HTTP exchange, not a failed connection
  int status = 0;
  HttpHeaders responseHeaders;
  std::string responseBody;
  std::optional<std::string> redirectTo;

  ~Transfer() {
    if (context) g_main_context_unref(context);
  }

  // Turns an exception from run() into an error, so that none escapes the worker job. An error
  // already recorded is kept, being closer to the cause.
  void runGuarded() noexcept {
    try {
      run();
    } catch (...) {
      if (!error) fail(HttpErrorKind::unknown, engine::describeError(std::current_exception()));
    }
  }
  void cancel();
  // Delivers queued progress and data on the main loop. The last call comes from finish().
  void drain();
  void run();
  // Call it on the main loop after the worker is done. drain() does nothing once _closed is set,
  // so the last events must go out first; an idle source still pending then finds _closed and
  // delivers nothing.
  void finish() {
    drain();
    std::lock_guard lock(_mutex);
    _closed = true;
  }

 private:
  static size_t onWrite(char* data, size_t size, size_t n, void* self);
  static size_t onHeader(char* data, size_t size, size_t n, void* self);
  static int onXferInfo(void* self, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow);
  static int onPrereq(void* self, char*, char*, int, int);

  void queueProgress(std::int64_t received, std::int64_t total);
  void postDrainLocked();
  bool configure(CURL* h, CurlSlist& headers, CurlMime& mime, std::string& postData, char* errorBuffer);
  // Replaces an error set earlier, so callers that must keep the first one test `error` before
  // calling.
  void fail(HttpErrorKind kind, std::string message) { error.emplace(kind, std::move(message), uri); }
  bool successStatus() const { return status >= 200 && status < 300; }
  bool redirectStatus() const { return status >= 300 && status < 400; }
  // Whether the current answer's body goes into memory (and so under the cap).
  bool collectsBody() const { return !(streaming && successStatus()); }
  std::string tooLargeMessage() const;

  // Worker-only bookkeeping.
  Clock::time_point _startedAt{};
  Clock::time_point _connectedAt{};
  // This and _lastReceived start at the clock's epoch, so the std::max in run() falls back to the
  // start of the phase until bytes have moved.
  Clock::time_point _lastSent{};
  Clock::time_point _uploadDoneAt{};
  Clock::time_point _lastReceived{};
  bool _connected = false;
  bool _hasBody = false;
  bool _uploadDone = false;
  std::int64_t _lastUlNow = 0;
  std::int64_t _lastDlNow = 0;
  std::int64_t _dlTotal = 0;
  bool _tooLarge = false;  // the answer passed the cap; curl was told to stop

  // Shared between the threads.
  std::mutex _mutex;
  // Non-null only while run() is in its loop. cancel() uses it under _mutex, so run() must reset
  // it under the same lock before the handle is destroyed.
  CURLM* _multi = nullptr;
  std::vector<std::pair<std::int64_t, std::int64_t>> _pendingProgress;
  std::string _pendingData;
  // Keeps at most one undelivered idle source, so a burst of curl callbacks shares one drain().
  bool _drainPosted = false;
  bool _closed = false;
};

// Called by curl on the worker, inside multi_perform. The headers came first, so `status` already
// tells whether this body is streamed or collected.
size_t Transfer::onWrite(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const size_t len = size * n;
  t->_lastReceived = Clock::now();
  // Error answers are collected even for streams, so the failure carries the body.
  if (!t->collectsBody()) {
    std::lock_guard lock(t->_mutex);
    t->_pendingData.append(data, len);
    t->postDrainLocked();
  } else {
    // With a cap of 10 and 8 bytes stored, 2 more fit, while 3 more make 11 and stop the transfer
    // before anything is appended.
    if (t->responseBody.size() + len > t->maxAnswerBytes) {
      t->_tooLarge = true;
      return 0;  // curl ends the transfer with a write error
    }
    t->responseBody.append(data, len);
  }
  return len;
}

// curl calls this once per header line, the status line and the closing blank line included; a
// line without a colon is passed over. The data is not null-terminated, hence the view with a
// length.
size_t Transfer::onHeader(char* data, size_t size, size_t n, void* p) {
  auto* t = static_cast<Transfer*>(p);
  const size_t len = size * n;
  const std::string_view line(data, len);
  t->_lastReceived = Clock::now();
  // An answer has begun, so the request is out, whatever the upload counters say.
  if (!t->_uploadDone) {
    t->_uploadDone = true;
    t->_uploadDoneAt = t->_lastReceived;
  }
  if (line.rfind("HTTP/", 0) == 0) {
    // A new status line: an interim answer or a redirect came before; keep only the last answer.
    t->responseHeaders = HttpHeaders();
    const auto sp = line.find(' ');
    // "HTTP/1.1 404 Not Found" gives 404 from the three characters after the first space. Without
    // a space the status becomes 0, which counts as neither success nor redirect.
    t->status = sp == std::string_view::npos ? 0 : std::atoi(std::string(line.substr(sp + 1, 3)).c_str());
    return len;
  }
  // Only the first colon splits, so "Date: 10:20:30" keeps its later colons in the value.
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    std::string name = text::trim(line.substr(0, colon));
    std::string value = text::trim(line.substr(colon + 1));
    // A declared length past the cap is refused before any of the body is read.
    if (t->collectsBody() && equalsIgnoreCase(name, "Content-Length")) {
      char* end = nullptr;
      const unsigned long long declared = std::strtoull(value.c_str(), &end, 10);
      // A value without leading digits leaves `end` at the start and is ignored here; the running
      // check in onWrite still applies to the body.
      if (end != value.c_str() && declared > t->maxAnswerBytes) {
        // curl will report only a write error, so this flag is what lets run() name the real
        // cause.
        t->_tooLarge = true;
        return 0;
      }
    }
    t->responseHeaders.add(std::move(name), std::move(value));
  }
  return len;
}

// curl calls this throughout the transfer, also when nothing moves. A non-zero return makes it
// abort with CURLE_ABORTED_BY_CALLBACK.
int Transfer::onXferInfo(void* p, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  auto* t = static_cast<Transfer*>(p);
  const auto now = Clock::now();
  // Only growth moves the clock, so a stalled upload reaches the send deadline although the calls
  // go on.
  if (ulnow > t->_lastUlNow) {
    t->_lastUlNow = ulnow;
    t->_lastSent = now;
  }
  // A total of 0 means nothing to send or an unknown size. The end of the upload is then taken
  // from onPrereq or from the first header line.
  if (!t->_uploadDone && t->_connected && ultotal > 0 && ulnow >= ultotal) {
    t->_uploadDone = true;
    t->_uploadDoneAt = now;
  }
  t->_dlTotal = dltotal;
  // A redirect's body is not the answer the caller waits for.
  if (dlnow != t->_lastDlNow && dlnow > 0 && !t->redirectStatus()) {
    t->_lastDlNow = dlnow;
    t->queueProgress(dlnow, dltotal);
  }
  return t->cancelled.load() ? 1 : 0;
}

// curl calls this once the connection stands and before the request is sent, which ends the
// connect phase. Without a body there is no send phase: a GET connected at 2 s with a receive
// time-out of 10 s has its first receive deadline at 12 s.
int Transfer::onPrereq(void* p, char*, char*, int, int) {
  auto* t = static_cast<Transfer*>(p);
  const auto now = Clock::now();
  t->_connected = true;
  t->_connectedAt = now;
  if (!t->_hasBody) {
    t->_uploadDone = true;
    t->_uploadDoneAt = now;
  }
  return CURL_PREREQFUNC_OK;
}

void Transfer::queueProgress(std::int64_t received, std::int64_t total) {
  // Nothing is queued without a callback, which is why drain() can call onProgress unchecked.
  if (!onProgress) return;
  std::lock_guard lock(_mutex);
  _pendingProgress.emplace_back(received, total);
  postDrainLocked();
}

// The caller must hold _mutex, which guards both flags tested here.
void Transfer::postDrainLocked() {
  if (_drainPosted || _closed) return;
  _drainPosted = true;
  GSource* source = g_idle_source_new();
  // Idle sources start with a lower priority, which would hold deliveries back while other
  // default-priority work is ready.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  // The source owns a shared_ptr of its own, so the Transfer stays alive until the callback has
  // run; the destroy function deletes it, also if the source is removed without running.
  g_source_set_callback(
      source,
      [](gpointer data) {
        (*static_cast<std::shared_ptr<Transfer>*>(data))->drain();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<Transfer>(shared_from_this()),
      [](gpointer data) { delete static_cast<std::shared_ptr<Transfer>*>(data); });
  g_source_attach(source, context);
  // The context took its own reference on attach, so this one is given up.
  g_source_unref(source);
  g_main_context_wakeup(context);
}

// Takes the queues under the lock and runs the callbacks without it. A callback may therefore call
// cancel(), which locks the same non-recursive mutex, and the worker is not held up meanwhile.
void Transfer::drain() {
  std::vector<std::pair<std::int64_t, std::int64_t>> events;
  std::string data;
  {
    std::lock_guard lock(_mutex);
    // Cleared together with the swap, so anything queued while the callbacks run posts a new
    // source instead of being left behind.
    _drainPosted = false;
    if (_closed) return;
    events.swap(_pendingProgress);
    data.swap(_pendingData);
  }
  // A throwing callback is reported and the remaining events are still delivered; the exception
  // must not pass through GLib's C frames.
  auto guarded = [](auto&& fn) {
    try {
      fn();
    } catch (...) {
      engine::reportUncaughtError(std::current_exception());
    }
  };
  // All chunks since the last drain arrive as one string, ahead of the progress events queued with
  // them.
  if (!data.empty() && onData) guarded([&] { onData(data); });
  for (const auto& [received, total] : events) guarded([&] { onProgress(received, total); });
}

// The flag is set before the handle is looked at: if run() has not published _multi yet, its own
// checks find the flag. The wakeup only cuts the current poll short, and multi_wakeup is the multi
// call that curl allows from another thread.
void Transfer::cancel() {
  cancelled.store(true);
  std::lock_guard lock(_mutex);
  if (_multi) libcurl().multi_wakeup(_multi);
}

// Sets every option of the exchange; false means fail() has been called. curl keeps pointers into
// the list, the mime tree, postData and the error buffer, so the caller owns them until the
// transfer ends.
bool Transfer::configure(CURL* h, CurlSlist& headers, CurlMime& mime, std::string& postData, char* errorBuffer) {
  libcurl().easy_setopt(h, CURLOPT_URL, uri.c_str());
  // Keeps curl from using signals for time-outs, which does not go with a process of several
  // threads.
  libcurl().easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  libcurl().easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  // Redirects are judged by the HTTP client: curl would follow them to any host and scheme.
  libcurl().easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  libcurl().easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
  // Our own loop enforces the connect time-out; curl's is only a backstop.
  libcurl().easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.connect.count() + 1000));
  libcurl().easy_setopt(h, CURLOPT_SSL_VERIFYPEER, tls.verifyPeer ? 1L : 0L);
  // 2 makes curl match the certificate against the host name, 0 turns that check off. It is
  // independent of the peer check above.
  libcurl().easy_setopt(h, CURLOPT_SSL_VERIFYHOST, tls.verifyHost ? 2L : 0L);
  libcurl().easy_setopt(h, CURLOPT_WRITEFUNCTION, &Transfer::onWrite);
  libcurl().easy_setopt(h, CURLOPT_WRITEDATA, this);
  libcurl().easy_setopt(h, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  libcurl().easy_setopt(h, CURLOPT_HEADERDATA, this);
  // curl calls the progress function only with this set to 0; the upload clock and the abort on
  // cancellation depend on it.
  libcurl().easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  libcurl().easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &Transfer::onXferInfo);
  libcurl().easy_setopt(h, CURLOPT_XFERINFODATA, this);
  libcurl().easy_setopt(h, CURLOPT_PREREQFUNCTION, &Transfer::onPrereq);
  libcurl().easy_setopt(h, CURLOPT_PREREQDATA, this);

  // Works on a copy, as requestHeaders stays read-only once the worker has started.
  HttpHeaders sent = requestHeaders;
  std::optional<std::string> contentType;
  if (auto* form = std::get_if<FormBody>(&body)) {
    postData = encodeFields(form->fields);
    contentType = "application/x-www-form-urlencoded";
  } else if (auto* json = std::get_if<JsonBody>(&body)) {
    // dump() throws on text that is not valid UTF-8; runGuarded() then turns that into the error.
    postData = json->value.dump();
    contentType = "application/json";
  } else if (auto* raw = std::get_if<RawBody>(&body)) {
    postData = raw->bytes;
    if (!raw->contentType.empty()) contentType = raw->contentType;
  } else if (auto* multipart = std::get_if<MultipartBody>(&body)) {
    mime.mime = libcurl().mime_init(h);
    for (const auto& part : multipart->parts) {
      curl_mimepart* p = libcurl().mime_addpart(mime.mime);
      libcurl().mime_name(p, part.name.c_str());
      if (part.filePath) {
        if (libcurl().mime_filedata(p, part.filePath->c_str()) != CURLE_OK) {
          fail(HttpErrorKind::unknown, "Cannot read the upload file " + *part.filePath);
          return false;
        }
      } else {
        libcurl().mime_data(p, part.data.data(), part.data.size());
      }
      // Must come after mime_filedata, which sets the path's base name as the file name; the
      // explicit name replaces it.
      if (part.filename) libcurl().mime_filename(p, part.filename->c_str());
      if (part.contentType) libcurl().mime_type(p, part.contentType->c_str());
    }
    // curl writes the content type with its boundary.
    sent.remove("Content-Type");
    libcurl().easy_setopt(h, CURLOPT_MIMEPOST, mime.mime);
  }
  // Only monostate means no body. An empty form or raw body still counts as one. onPrereq reads
  // this flag later.
  _hasBody = !std::holds_alternative<std::monostate>(body);
  // A content type given by the caller wins over the one derived from the body.
  if (contentType && !sent.has("Content-Type")) sent.set("Content-Type", *contentType);

  const bool hasPostData = _hasBody && !std::holds_alternative<MultipartBody>(body);
  if (hasPostData) {
    // The explicit size lets the body contain zero bytes, where curl would otherwise stop
    // measuring. curl does not copy the bytes, so postData must stay unchanged until the transfer
    // ends.
    libcurl().easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(postData.size()));
    libcurl().easy_setopt(h, CURLOPT_POSTFIELDS, postData.data());
  }
  // Setting post fields or a mime body already makes curl send a POST, so a POST with a body needs
  // nothing more. A GET with a body goes to the last branch, which replaces just the method word.
  if (method == "GET" && !_hasBody) {
    libcurl().easy_setopt(h, CURLOPT_HTTPGET, 1L);
  } else if (method == "POST") {
    if (!_hasBody) {
      libcurl().easy_setopt(h, CURLOPT_POSTFIELDSIZE, 0L);
      libcurl().easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }
  } else if (method == "HEAD") {
    // A custom "HEAD" method would leave curl waiting for the body that the declared length
    // announces; NOBODY tells it that none follows.
    libcurl().easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else {
    libcurl().easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  for (const auto& [name, value] : sent.entries()) {
    // In curl's list syntax "Name:" removes a header, while "Name;" sends it with an empty value.
    // An empty X-Tag is therefore added as "X-Tag;".
    headers.add(value.empty() ? name + ";" : name + ": " + value);
  }
  // curl would label an empty POST a form; a POST whose fields travel in the query has no body to label.
  if (method == "POST" && !_hasBody && !sent.has("Content-Type")) headers.add("Content-Type:");
  // No "Expect: 100-continue" round trip before bodies.
  if (!sent.has("Expect")) headers.add("Expect:");
  libcurl().easy_setopt(h, CURLOPT_HTTPHEADER, headers.list);
  return true;
}

// The connection carried an answer that is no well-formed HTTP: a malformed status line or header,
// broken HTTP/2 framing, a body that cannot be decoded by its own Content-Encoding. A connection that
// fails or closes early is a connection error instead.
// An answer in no HTTP version the client speaks (a garbled status line) ends the same way as a URL of
// a scheme it does not, but only after the connection was made.
bool isProtocolFailure(CURLcode code, bool connected) {
  return code == CURLE_WEIRD_SERVER_REPLY || code == CURLE_HTTP2 || code == CURLE_HTTP2_STREAM ||
         code == CURLE_BAD_CONTENT_ENCODING || (code == CURLE_UNSUPPORTED_PROTOCOL && connected);
}

// `connected` splits curl's single time-out code into a connection that was never made and an
// answer that came too late.
HttpErrorKind kindOf(CURLcode code, bool connected) {
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? HttpErrorKind::receiveTimeout : HttpErrorKind::connectionTimeout;
    case CURLE_ABORTED_BY_CALLBACK:
      return HttpErrorKind::cancelled;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return HttpErrorKind::badCertificate;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_SSL_CONNECT_ERROR:
      return HttpErrorKind::connectionError;
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
      return HttpErrorKind::unknown;  // reported as a protocol failure (isProtocolFailure)
    default:
      return HttpErrorKind::unknown;
  }
}

// 10485760 is a multiple of 1048576 and reads "10 MB"; 1000000 is not and reads "1000000 bytes".
std::string Transfer::tooLargeMessage() const {
  const std::string cap = maxAnswerBytes % (1u << 20) == 0 ? std::to_string(maxAnswerBytes >> 20) + " MB"
                                                           : std::to_string(maxAnswerBytes) + " bytes";
  return "The answer is larger than " + cap + "; it was not read to its end";
}

// The worker's part of the exchange. Each early return has recorded an error first; a completed
// transfer leaves `error` empty and the results filled.
void Transfer::run() {
  _startedAt = Clock::now();
  try {
    libcurl();
  } catch (const std::exception& e) {
    fail(HttpErrorKind::unknown, e.what());
    return;
  }
  // A cancel that came before the worker started could only set the flag, as there was no multi
  // handle to wake.
  if (cancelled.load()) {
    fail(HttpErrorKind::cancelled, "The request was cancelled");
    return;
  }
  CurlEasy easy;
  CurlMulti multi;
  if (!easy.h || !multi.h) {
    fail(HttpErrorKind::unknown, "The HTTP transport could not be created");
    return;
  }
  // These live in this frame because curl refers to them during the transfer. The zeroed error
  // buffer lets the code below tell whether curl wrote a message.
  CurlSlist headers;
  CurlMime mime;
  std::string postData;
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  if (!configure(easy.h, headers, mime, postData, errorBuffer)) return;

  libcurl().multi_add_handle(multi.h, easy.h);
  {
    std::lock_guard lock(_mutex);
    _multi = multi.h;
  }

  std::optional<CURLcode> result;
  while (true) {
    int running = 0;
    libcurl().multi_perform(multi.h, &running);
    int queued = 0;
    while (CURLMsg* msg = libcurl().multi_info_read(multi.h, &queued)) {
      if (msg->msg == CURLMSG_DONE) result = msg->data.result;
    }
    // Tested before the cancel flag, so a transfer that completed successfully keeps its answer
    // even if a cancel arrives just then.
    if (result || running == 0) break;
    if (cancelled.load()) {
      fail(HttpErrorKind::cancelled, "The request was cancelled");
      break;
    }
    const auto now = Clock::now();
    Clock::time_point deadline;
    if (!_connected) {
      // One fixed limit for the whole connect phase. curl's own limit lies 1000 ms later, so this
      // check and its message normally come first.
      deadline = _startedAt + timeouts.connect;
      if (now >= deadline) {
        fail(HttpErrorKind::connectionTimeout,
             "The connection took longer than " + durationText(timeouts.connect) + " and was aborted");
        break;
      }
    } else if (!_uploadDone) {
      // An idle limit, not a total: connected at 2 s, last bytes sent at 5 s and a time-out of 10
      // s give a deadline at 15 s.
      deadline = std::max(_connectedAt, _lastSent) + timeouts.send;
      if (now >= deadline) {
        fail(HttpErrorKind::sendTimeout,
             "Sending the request took longer than " + durationText(timeouts.send) + " and was aborted");
        break;
      }
    } else {
      // Header lines and body data both move _lastReceived, so a slow but steady answer may take
      // longer than the time-out in all.
      deadline = std::max(_uploadDoneAt, _lastReceived) + timeouts.receive;
      if (now >= deadline) {
        fail(HttpErrorKind::receiveTimeout,
             "No data was received for " + durationText(timeouts.receive) + "; the request was aborted");
        break;
      }
    }
    // The cast drops fractions, so 1 ms is added to avoid waking just before the deadline: 50.7 ms
    // left waits 51 ms. With 5 s left the wait is 200 ms, so the checks above run again at least
    // that often.
    const auto wait = std::clamp(std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1),
                                 milliseconds(1), milliseconds(200));
    libcurl().multi_poll(multi.h, nullptr, 0, static_cast<int>(wait.count()), nullptr);
  }

  {
    std::lock_guard lock(_mutex);
    _multi = nullptr;
  }
  // An error set in the loop already has its kind and message, so the curl result is looked at
  // only without one.
  if (!error) {
    if (!result) {
      fail(HttpErrorKind::unknown, "The transfer ended without a result");
    } else if (*result != CURLE_OK) {
      const CURLcode code = *result;
      // Must come before kindOf(), which would turn curl's write error into an unknown failure.
      // This path returns early and so removes the handle itself.
      if (_tooLarge) {
        fail(HttpErrorKind::badResponse, tooLargeMessage());
        libcurl().multi_remove_handle(multi.h, easy.h);
        return;
      }
      const std::string detail = errorBuffer[0] ? errorBuffer : libcurl().easy_strerror(code);
      // After a cancel the transfer may end with another error code, so the flag decides over the
      // code.
      const HttpErrorKind kind = cancelled.load() ? HttpErrorKind::cancelled : kindOf(code, _connected);
      std::string message;
      switch (kind) {
        case HttpErrorKind::cancelled: message = "The request was cancelled"; break;
        case HttpErrorKind::connectionTimeout:
          message = "The connection took longer than " + durationText(timeouts.connect) + " and was aborted";
          break;
        case HttpErrorKind::receiveTimeout: message = "The answer took too long: " + detail; break;
        case HttpErrorKind::badCertificate: message = "The server certificate was rejected: " + detail; break;
        case HttpErrorKind::connectionError: message = "Connection failed: " + detail; break;
        default: message = detail; break;
      }
      if (kind != HttpErrorKind::cancelled && isProtocolFailure(code, _connected)) {
        message = "The server's answer is no valid HTTP: " + detail;
        protocolFailure = true;
      }
      fail(kind, std::move(message));
    } else {
      // The last bytes may have come after the last progress call.
      curl_off_t size = 0;
      libcurl().easy_getinfo(easy.h, CURLINFO_SIZE_DOWNLOAD_T, &size);
      curl_off_t length = -1;
      libcurl().easy_getinfo(easy.h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      long code = 0;
      libcurl().easy_getinfo(easy.h, CURLINFO_RESPONSE_CODE, &code);
      status = static_cast<int>(code);
      // Skipped if the last progress call already reported this size. An unknown length comes as
      // -1 and is passed on as 0: 5000 bytes without a length give (5000, 0).
      if (size > 0 && size != _lastDlNow && !redirectStatus()) queueProgress(size, length > 0 ? length : 0);
      if (redirectStatus()) {
        char* target = nullptr;
        libcurl().easy_getinfo(easy.h, CURLINFO_REDIRECT_URL, &target);
        // The string belongs to the easy handle, so it is copied before the handle is cleaned up.
        // It is null when the answer names no target.
        if (target && *target) redirectTo = target;
      }
    }
  }
  // The easy handle has to leave the multi handle before the destructors clean both up.
  libcurl().multi_remove_handle(multi.h, easy.h);
}

}  // namespace

// `request` is held by reference and read again after the co_await, so the caller must keep it
// alive until the task has finished.
Task<TransferOutcome> performTransfer(const HttpRequest& request, std::string uri, HttpTimeouts timeouts,
                                      TlsSettings tls, std::size_t maxAnswerBytes) {
  auto t = std::make_shared<Transfer>();
  t->method = request.method;
  t->uri = std::move(uri);
  t->requestHeaders = request.headers;
  t->body = request.body;
  t->streaming = request.responseType == ResponseType::stream;
  t->onData = request.onData;
  t->onProgress = request.onReceiveProgress;
  t->timeouts = timeouts;
  t->tls = tls;
  t->maxAnswerBytes = maxAnswerBytes;
  // Has to be taken here on the calling thread: on the worker it would name another context, and
  // the callbacks would arrive there.
  t->context = g_main_context_ref_thread_default();

  std::uint64_t cancelId = 0;
  if (request.cancelToken) {
    // A weak pointer, so the token's callback does not keep a finished Transfer alive.
    std::weak_ptr<Transfer> weak = t;
    cancelId = request.cancelToken->onCancel([weak] {
      if (auto strong = weak.lock()) strong->cancel();
    });
  }

  // A named job: GCC 12 destroys a closure temporary inside a co_await expression twice.
  auto job = [t] { t->runGuarded(); };
  co_await engine::runInBackground(std::move(job));

  if (request.cancelToken && cancelId) request.cancelToken->removeOnCancel(cancelId);
  // Comes before the results are moved out and the caller resumes, so the remaining callbacks are
  // delivered first.
  t->finish();

  TransferOutcome outcome;
  // On an error, the status, headers and body gathered so far are dropped.
  if (t->error) {
    outcome.error = std::move(t->error);
    outcome.protocolFailure = t->protocolFailure;
  } else {
    HttpResponse response;
    response.status = t->status;
    response.headers = std::move(t->responseHeaders);
    response.body = std::move(t->responseBody);
    response.uri = t->uri;
    outcome.response = std::move(response);
    outcome.redirectTo = std::move(t->redirectTo);
  }
  co_return outcome;
}

}  // namespace vokra::detail
