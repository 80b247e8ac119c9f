/*
 * Runs a local HTTP server with scripted replies, two bare socket servers for cases below the HTTP
 * library, and a session that points the app's global state at the fake server. A request is
 * recorded, waits while its path is held, is answered by its route or by a content directory, and
 * is then written out by send as events, a live stream or a plain body. The server's shared state
 * sits behind one mutex, and one condition variable wakes workers on a release or a shutdown.
 * Shutdown must raise the stopped flag before joining the server thread, or waiting workers would
 * hold it up.
 */
#include "tests/support/fake_app_server.h"

#include "app/api/api.h"
#include "app/global.h"
#include "app/startup/api_wiring.h"

#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <fcntl.h>
#include <arpa/inet.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <set>
#include <thread>

namespace vokra::test {

namespace fs = std::filesystem;

namespace {

bool sameName(const std::string& a, const std::string& b) {
  // The sizes are compared first because std::equal reads as many characters of b as a has. The
  // casts keep bytes above 127 from reaching tolower as negative values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes form encoding: "a%20b+c" gives "a b c", as %20 is 2 * 16 + 0 = 32, a space. A % without
// two hex digits after it is copied as it stands, so "100%" stays "100%".
std::string formDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string mimeTypeOf(const std::string& path) {
  // The extension is compared with its case, so "a.PNG" gets the general binary type.
  const std::string ext = fs::path(path).extension().string();
  if (ext == ".json") return "application/json";
  if (ext == ".txt") return "text/plain; charset=utf-8";
  if (ext == ".mp3") return "audio/mpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  return "application/octet-stream";
}

// Writes one event as a server-sent event block, ended by an empty line. Data of several lines
// needs one data field per line: "a\nb" becomes "data: a" and "data: b".
std::string sseText(const SseEvent& e) {
  std::string out;
  if (!e.event.empty()) out += "event: " + e.event + "\n";
  std::istringstream lines(e.data);
  std::string line;
  bool any = false;
  while (std::getline(lines, line)) {
    out += "data: " + line + "\n";
    any = true;
  }
  // Empty data yields no line above, and readers do not dispatch an event without a data field.
  if (!any) out += "data: \n";
  return out + "\n";
}

}  // namespace

// ---- RecordedRequest -------------------------------------------------------------------------------

std::optional<std::string> RecordedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (sameName(k, name)) return v;
  }
  return std::nullopt;
}

std::optional<std::string> RecordedRequest::queryValue(const std::string& key) const {
  // The first of several equal keys wins; queryValues gives them all in the order sent.
  for (const auto& [k, v] : query) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::queryValues(const std::string& key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : query) {
    if (k == key) out.push_back(v);
  }
  return out;
}

// Splits the body at & and then at the first =, and decodes only afterwards, so an encoded & or =
// stays inside its value. "a=1&b" gives a with "1" and b with an empty value, and "a=b=c" gives a
// with "b=c". The content type is not checked, so a JSON body is split the same way.
std::vector<std::pair<std::string, std::string>> RecordedRequest::formFields() const {
  std::vector<std::pair<std::string, std::string>> out;
  std::string_view rest = body;
  while (!rest.empty()) {
    const auto amp = rest.find('&');
    const std::string_view field = rest.substr(0, amp);
    const auto eq = field.find('=');
    out.emplace_back(formDecode(field.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : formDecode(field.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return out;
}

std::optional<std::string> RecordedRequest::formValue(const std::string& key) const {
  // Parses the whole body on each call and returns the first match.
  for (const auto& [k, v] : formFields()) {
    if (k == key) return v;
  }
  return std::nullopt;
}

// The pointer leads into this request's parts, so it is valid only as long as the request lives
// and the parts are unchanged. Calling it on a temporary copy leaves it dangling.
const RecordedPart* RecordedRequest::part(const std::string& name) const {
  for (const auto& p : parts) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// ---- FakeReply -------------------------------------------------------------------------------------

FakeReply FakeReply::json(const nlohmann::json& body, int status) {
  FakeReply r;
  r.status = status;
  r.body = body.dump();
  return r;
}

FakeReply FakeReply::result(const nlohmann::json& data) {
  return json({{"code", "SUCCESS"}, {"msg", nullptr}, {"success", true}, {"data", data}});
}

// Like result, but the keys keep the order in which they were inserted; a plain nlohmann::json
// object sorts them by name.
FakeReply FakeReply::orderedResult(const nlohmann::ordered_json& data) {
  FakeReply r;
  r.body = nlohmann::ordered_json({{"code", "SUCCESS"}, {"msg", nullptr}, {"success", true}, {"data", data}}).dump();
  return r;
}

// A refusal is told by the body alone: the HTTP status is the same default that result uses.
FakeReply FakeReply::failedResult(const std::string& code, const std::string& msg) {
  return json({{"code", code}, {"msg", msg}, {"success", false}, {"data", nullptr}});
}

FakeReply FakeReply::withStatus(int status, std::string body) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = "text/plain";
  return r;
}

FakeReply FakeReply::bytes(std::string body, std::string contentType) {
  FakeReply r;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

// Announces declaredLength bytes but breaks off after sentBytes. With 100 and 40, the body is 100
// bytes long, send writes 40 of them and then fails the provider, so the client misses 60.
FakeReply FakeReply::dropped(size_t declaredLength, size_t sentBytes) {
  FakeReply r;
  r.body = std::string(declaredLength, 'x');
  r.dropAfter = sentBytes;
  r.contentType = "application/octet-stream";
  return r;
}

FakeReply FakeReply::sse(std::vector<SseEvent> events, std::chrono::milliseconds interval) {
  FakeReply r;
  r.events = std::move(events);
  r.eventInterval = interval;
  r.contentType = "text/event-stream";
  r.framing = Framing::chunked;
  return r;
}

// The body is shared and not copied: the test keeps its own pointer and pushes pieces while the
// server is sending them.
FakeReply FakeReply::streaming(std::shared_ptr<LiveBody> body, std::string contentType) {
  FakeReply r;
  r.live = std::move(body);
  r.contentType = std::move(contentType);
  r.framing = Framing::chunked;
  return r;
}

// ---- LiveBody ----------------------------------------------------------------------------------------

void LiveBody::push(std::string bytes) {
  std::lock_guard lock(_m);
  _pending.push_back(std::move(bytes));
  _cv.notify_all();
}

void LiveBody::end() {
  std::lock_guard lock(_m);
  _ended = true;
  _cv.notify_all();
}

// Switches next into probing, since a server that has nothing to write does not notice that its
// client left. Returns true once a write has failed, false on timeout. If end() was called first,
// the provider finishes without a probe and only the timeout ends the wait.
bool LiveBody::waitForClientClose(std::chrono::milliseconds timeout) {
  std::unique_lock lock(_m);
  _awaitingClose = true;
  _cv.notify_all();
  return _cv.wait_for(lock, timeout, [this] { return _closed; });
}

bool LiveBody::started() const {
  std::lock_guard lock(_m);
  return _started;
}

// Called by the provider in send for the next piece. Waiting pieces go first, even after end();
// nullopt then finishes the body. An empty string with probe set asks the caller to test the
// connection instead.
std::optional<std::string> LiveBody::next(const std::function<bool()>& stopping, bool& probe) {
  std::unique_lock lock(_m);
  _started = true;
  probe = false;
  while (true) {
    if (!_pending.empty()) {
      std::string piece = std::move(_pending.front());
      _pending.erase(_pending.begin());
      return piece;
    }
    // stopping() takes the server's mutex while this one is held, so code that holds the server's
    // mutex must not call into a LiveBody.
    if (_ended || _closed || stopping()) return std::nullopt;
    if (_awaitingClose) {
      probe = true;
      return std::string();
    }
    // The short timeout is needed because a server shutdown notifies another condition variable;
    // stopping() is therefore asked again every 20 ms.
    _cv.wait_for(lock, std::chrono::milliseconds(20));
  }
}

void LiveBody::clientClosed() {
  std::lock_guard lock(_m);
  _closed = true;
  _cv.notify_all();
}

// ---- FakeAppServer ---------------------------------------------------------------------------------

struct FakeAppServer::Impl {
  httplib::Server server;
  std::thread thread;
  std::string host = "127.0.0.1";
  int port = 0;

  mutable std::mutex mutex;
  // Notified for a shutdown and for a released path, so each waiter checks its own condition
  // again.
  std::condition_variable stopping;
  bool stopped = false;
  std::map<std::pair<std::string, std::string>, Handler> routes;
  // Searched in the order they were added.
  std::vector<std::pair<std::string, std::string>> contentDirs;
  std::vector<RecordedRequest> recorded;
  std::set<std::string> held;

  // Waits while `path` is held; false when the server is stopping.
  bool waitWhileHeld(const std::string& path) {
    std::unique_lock lock(mutex);
    stopping.wait(lock, [&] { return stopped || !held.contains(path); });
    return !stopped;
  }

  // Waits for `d` unless the server is stopping; false when it is.
  bool pause(std::chrono::milliseconds d) {
    if (d.count() <= 0) return true;
    std::unique_lock lock(mutex);
    // wait_for returns the predicate's value: true means that the server stopped during the pause,
    // hence the negation.
    return !stopping.wait_for(lock, d, [this] { return stopped; });
  }

  // Answers a path that has no route from the content directories. With the prefix "/img/" on
  // directory "d", "/img/a.png" reads "d/a.png". A file missing in one directory is looked for in
  // the next matching one, and a 404 with a JSON body is the last resort.
  FakeReply contentReply(const std::string& path) {
    std::vector<std::pair<std::string, std::string>> dirs;
    {
      std::lock_guard lock(mutex);
      // Copied so that the files are read without holding the mutex.
      dirs = contentDirs;
    }
    for (const auto& [prefix, dir] : dirs) {
      if (path.rfind(prefix, 0) != 0) continue;
      const std::string rest = path.substr(prefix.size());
      if (rest.find("..") != std::string::npos) return FakeReply::withStatus(403);
      const std::string file = dir + "/" + rest;
      if (!fs::is_regular_file(file)) continue;
      std::ifstream in(file, std::ios::binary);
      std::ostringstream data;
      data << in.rdbuf();
      return FakeReply::bytes(data.str(), mimeTypeOf(file));
    }
    return FakeReply::json({{"code", "ERROR"}, {"msg", "no route for " + path}, {"success", false}}, 404);
  }

  // Runs on a server worker thread for every request, whatever its method or path.
  void dispatch(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    // From the target only: httplib's params also hold the fields of a form body, sorted by key.
    if (const auto q = req.target.find('?'); q != std::string::npos) {
      std::string_view rest = std::string_view(req.target).substr(q + 1);
      while (!rest.empty()) {
        const auto amp = rest.find('&');
        const auto field = rest.substr(0, amp);
        const auto eq = field.find('=');
        rec.query.emplace_back(formDecode(field.substr(0, eq)),
                               eq == std::string_view::npos ? std::string() : formDecode(field.substr(eq + 1)));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
      }
    }
    for (const auto& [k, v] : req.headers) rec.headers.emplace_back(k, v);
    rec.body = req.body;
    for (const auto& [name, file] : req.files) {
      rec.parts.push_back(RecordedPart{file.name, file.filename, file.content_type, file.content});
    }

    Handler handler;
    {
      std::lock_guard lock(mutex);
      // Recorded before the hold, so a test can see that a held request has arrived.
      recorded.push_back(rec);
      auto it = routes.find({req.method, req.path});
      // Copied out and called without the lock, so a handler may itself use the server, for
      // example to register a route or read the requests. The route is chosen before the hold:
      // replacing it meanwhile does not affect this request.
      if (it != routes.end()) handler = it->second;
    }
    if (!waitWhileHeld(req.path)) {
      res.status = 503;
      return;
    }
    FakeReply reply = handler ? handler(rec) : contentReply(req.path);
    // The handler has already run here, so its side effects come before the delay.
    if (!pause(reply.delay)) {
      res.status = 503;
      return;
    }
    send(reply, res);
  }

  // The providers set here run after this method has returned and the reply is gone, so they
  // capture copies or shared pointers. They also capture this, which holds because the destructor
  // joins the server thread before the Impl goes.
  void send(const FakeReply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (const auto& [k, v] : reply.headers) res.set_header(k, v);

    if (!reply.events.empty()) {
      auto events = reply.events;
      auto interval = reply.eventInterval;
      res.set_chunked_content_provider(reply.contentType, [this, events, interval](size_t, httplib::DataSink& sink) {
        for (size_t i = 0; i < events.size(); ++i) {
          // The interval lies between events, so the first goes out at once. Returning false from
          // a provider makes httplib give up the connection.
          if (i > 0 && !pause(interval)) return false;
          const std::string text = sseText(events[i]);
          if (!sink.write(text.data(), text.size())) return false;
        }
        sink.done();
        return true;
      });
      return;
    }

    if (reply.live) {
      auto live = reply.live;
      res.set_chunked_content_provider(reply.contentType, [this, live](size_t, httplib::DataSink& sink) {
        auto stopping = [this] {
          std::lock_guard lock(mutex);
          return stopped;
        };
        bool probe = false;
        while (auto piece = live->next(stopping, probe)) {
          if (probe) {
            // A line feed between blocks is ignored by a reader that is still there.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            // A write can still succeed shortly after the client has gone, so the loop keeps
            // probing until one fails.
            if (!sink.write("\n", 1)) {
              live->clientClosed();
              return false;
            }
            continue;
          }
          // Without a chunk size the piece goes out in one write. The minimum of 1 keeps the step
          // from being zero.
          const size_t step = live->chunkSize() > 0 ? live->chunkSize() : std::max<size_t>(piece->size(), 1);
          for (size_t at = 0; at < piece->size(); at += step) {
            if (!sink.write(piece->data() + at, std::min(step, piece->size() - at))) {
              live->clientClosed();
              return false;
            }
          }
        }
        sink.done();
        return true;
      });
      return;
    }

    const auto body = std::make_shared<std::string>(reply.body);
    // The size of one write. With a chunk size of 4, a body of 10 bytes goes out as 4, 4 and 2,
    // with the interval before the second and the third.
    const size_t piece = reply.chunkSize > 0 ? reply.chunkSize : std::max<size_t>(body->size(), 1);
    const auto interval = reply.chunkInterval;
    // The number of bytes really sent, at most the body's size even if dropAfter is larger.
    const size_t limit = reply.dropAfter ? std::min(*reply.dropAfter, body->size()) : body->size();
    const bool drop = reply.dropAfter.has_value();

    // Nothing has to be split, paced or cut, so httplib can send the body by itself.
    if (reply.framing == FakeReply::Framing::contentLength && reply.chunkSize == 0 && !drop) {
      res.set_content(*body, reply.contentType);
      return;
    }
    if (reply.framing == FakeReply::Framing::contentLength) {
      // Announces the full body size although only limit bytes follow; that gap is what makes a
      // dropped reply look cut off to the client.
      res.set_content_provider(body->size(), reply.contentType,
                               [this, body, piece, interval, limit, drop](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (offset >= limit) return !drop;
                                 if (offset > 0 && !pause(interval)) return false;
                                 const size_t n = std::min(piece, limit - offset);
                                 return sink.write(body->data() + offset, n);
                               });
      return;
    }
    // httplib calls this again with the offset reached so far. At the limit, done() closes the
    // body properly, while a dropped reply fails instead and so leaves out the regular end.
    auto provider = [this, body, piece, interval, limit, drop](size_t offset, httplib::DataSink& sink) {
      if (offset >= limit) {
        if (drop) return false;
        sink.done();
        return true;
      }
      if (offset > 0 && !pause(interval)) return false;
      const size_t n = std::min(piece, limit - offset);
      return sink.write(body->data() + offset, n);
    };
    if (reply.framing == FakeReply::Framing::chunked) {
      res.set_chunked_content_provider(reply.contentType, provider);
    } else {
      // Neither a length nor chunks are sent, so the client learns the end of the body from the
      // closing of the connection.
      res.set_content_provider(reply.contentType, provider);
    }
  }
};

FakeAppServer::FakeAppServer() : FakeAppServer("127.0.0.1", 0) {}

FakeAppServer::FakeAppServer(const std::string& host, int port) : _impl(std::make_unique<Impl>()) {
  auto* impl = _impl.get();
  impl->host = host;
  // Captures the Impl and not the FakeAppServer, as the Impl keeps its address on the heap.
  auto handler = [impl](const httplib::Request& req, httplib::Response& res) { impl->dispatch(req, res); };
  impl->server.Get(".*", handler);
  impl->server.Post(".*", handler);
  impl->server.Put(".*", handler);
  impl->server.Patch(".*", handler);
  impl->server.Delete(".*", handler);
  // Idle connections are let go after one second, so they do not occupy a worker for long.
  impl->server.set_keep_alive_timeout(1);
  // Port 0 lets the system pick a free port, which port() then reports; another number is used as
  // given. A failed bind becomes a value that is not positive and throws below, before the thread
  // is started.
  impl->port = port == 0 ? impl->server.bind_to_any_port(host) : (impl->server.bind_to_port(host, port) ? port : -1);
  if (impl->port <= 0) throw std::runtime_error("the fake app server could not bind " + host + ":" + std::to_string(port));
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // Waits up to about half a second for the listening loop, so that the server normally runs when
  // the constructor returns.
  for (int i = 0; i < 500 && !impl->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAppServer::~FakeAppServer() {
  {
    std::lock_guard lock(_impl->mutex);
    // Set before the stop and the join: workers waiting in a hold or a pause then wake and return,
    // where otherwise the join would wait for them.
    _impl->stopped = true;
  }
  _impl->stopping.notify_all();
  _impl->server.stop();
  if (_impl->thread.joinable()) _impl->thread.join();
}

int FakeAppServer::port() const { return _impl->port; }

std::string FakeAppServer::host() const { return _impl->host; }

std::string FakeAppServer::baseUrl() const { return "http://" + _impl->host + ":" + std::to_string(_impl->port); }

void FakeAppServer::on(const std::string& method, const std::string& path, FakeReply reply) {
  // Every request gets a copy of the same reply; a live body inside it is shared between the
  // copies.
  on(method, path, [reply](const RecordedRequest&) { return reply; });
}

void FakeAppServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(_impl->mutex);
  // A second registration for the same method and path replaces the first.
  _impl->routes[{method, path}] = std::move(handler);
}

void FakeAppServer::onFixture(const std::string& method, const std::string& path, const std::string& fixtureName,
                              std::string contentType) {
  on(method, path, FakeReply::bytes(readFixture(fixtureName), std::move(contentType)));
}

void FakeAppServer::serveContent(const std::string& prefix, const std::string& directory) {
  std::lock_guard lock(_impl->mutex);
  _impl->contentDirs.emplace_back(prefix, directory);
}

std::vector<RecordedRequest> FakeAppServer::requests() const {
  std::lock_guard lock(_impl->mutex);
  // A copy, which later requests do not change.
  return _impl->recorded;
}

std::vector<RecordedRequest> FakeAppServer::requestsTo(const std::string& path) const {
  std::lock_guard lock(_impl->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : _impl->recorded) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

std::optional<RecordedRequest> FakeAppServer::lastRequest() const {
  std::lock_guard lock(_impl->mutex);
  if (_impl->recorded.empty()) return std::nullopt;
  return _impl->recorded.back();
}

size_t FakeAppServer::requestCount() const {
  std::lock_guard lock(_impl->mutex);
  return _impl->recorded.size();
}

// Requests to this path are recorded but not answered until release or shutdown.
void FakeAppServer::hold(const std::string& path) {
  std::lock_guard lock(_impl->mutex);
  _impl->held.insert(path);
}

void FakeAppServer::release(const std::string& path) {
  {
    std::lock_guard lock(_impl->mutex);
    _impl->held.erase(path);
  }
  // Wakes all waiters because requests to several paths may be waiting on the one condition
  // variable.
  _impl->stopping.notify_all();
}

void FakeAppServer::clearRequests() {
  std::lock_guard lock(_impl->mutex);
  _impl->recorded.clear();
}

std::string FakeAppServer::fixturePath(const std::string& name) {
  return std::string(VOKRA_SOURCE_DIR) + "/tests/fixtures/" + name;
}

std::string FakeAppServer::readFixture(const std::string& name) {
  std::ifstream in(fixturePath(name), std::ios::binary);
  // A missing fixture throws here, when the route is set up, and not later as an odd reply.
  if (!in) throw std::runtime_error("missing fixture " + name);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

// ---- WireRecorder and UnansweredPort ---------------------------------------------------------------

namespace {
// Opens a listening socket on the loopback address. Binding to port 0 leaves the choice to the
// kernel, and getsockname then reads the chosen port back. The caller owns the returned
// descriptor.
int listenLocal(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) throw std::runtime_error("socket failed");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, backlog) != 0) {
    ::close(fd);
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Takes the header block without its final empty line; no Content-Length counts as 0. stoul skips
// the space after the colon and stops at the carriage return.
size_t contentLengthOf(const std::string& head) {
  std::istringstream lines(head);
  std::string line;
  while (std::getline(lines, line)) {
    const auto colon = line.find(':');
    if (colon != std::string::npos && sameName(line.substr(0, colon), "Content-Length")) {
      return std::stoul(line.substr(colon + 1));
    }
  }
  return 0;
}
}  // namespace

struct WireRecorder::Impl {
  int listener = -1;
  int port = 0;
  std::string response;
  std::thread thread;
  std::atomic<bool> stop{false};
  mutable std::mutex mutex;
  std::vector<std::string> recorded;

  // Reads one request as raw bytes, records it, answers and closes the connection. It runs on the
  // accepting thread, so connections are served one after another.
  void serve(int conn) {
    std::string data;
    char buf[4096];
    size_t headEnd = std::string::npos;
    while (!stop) {
      pollfd p{conn, POLLIN, 0};
      // The 50 ms limit lets the loop notice stop while the client sends nothing.
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
      // The client closed or the read failed; what has arrived so far is still recorded and
      // answered.
      if (n <= 0) break;
      data.append(buf, static_cast<size_t>(n));
      if (headEnd == std::string::npos) headEnd = data.find("\r\n\r\n");
      // Complete once the head, its 4 bytes of line ends and the announced body are there: with
      // the head ending at 100 and a length of 20, that is 124 bytes.
      if (headEnd != std::string::npos && data.size() >= headEnd + 4 + contentLengthOf(data.substr(0, headEnd))) break;
    }
    {
      std::lock_guard lock(mutex);
      // Recorded before the answer is sent, so a client that has its reply will find its request
      // in requests().
      recorded.push_back(data);
    }
    ::send(conn, response.data(), response.size(), MSG_NOSIGNAL);
    ::close(conn);
  }
};

WireRecorder::WireRecorder(std::string body) : _impl(std::make_unique<Impl>()) {
  _impl->listener = listenLocal(16, _impl->port);
  // Built once, and the same for every request. Connection: close matches serve, which handles one
  // request per connection.
  _impl->response = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  auto* impl = _impl.get();
  _impl->thread = std::thread([impl] {
    while (!impl->stop) {
      pollfd p{impl->listener, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int conn = ::accept(impl->listener, nullptr, nullptr);
      if (conn >= 0) impl->serve(conn);
    }
  });
}

WireRecorder::~WireRecorder() {
  _impl->stop = true;
  // The thread polls and accepts on the listener, so it has to end before the listener is closed;
  // it sees stop within about 50 ms when idle.
  if (_impl->thread.joinable()) _impl->thread.join();
  ::close(_impl->listener);
}

std::string WireRecorder::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_impl->port); }

std::vector<std::string> WireRecorder::requests() const {
  std::lock_guard lock(_impl->mutex);
  return _impl->recorded;
}

// Looks only at the most recent request and gives the first line with that name, ignoring case. A
// header that is present but blank gives an empty string, an absent one nullopt.
std::optional<std::string> WireRecorder::lastHeader(const std::string& name) const {
  const auto all = requests();
  if (all.empty()) return std::nullopt;
  const std::string& raw = all.back();
  std::istringstream lines(raw.substr(0, raw.find("\r\n\r\n")));
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos || !sameName(line.substr(0, colon), name)) continue;
    const auto value = line.find_first_not_of(' ', colon + 1);
    return value == std::string::npos ? std::string() : line.substr(value);
  }
  return std::nullopt;
}

UnansweredPort::UnansweredPort() {
  _listener = listenLocal(0, _port);
  // Fill the accept queue; later handshakes are dropped by the kernel and connecting hangs.
  for (int i = 0; i < 4; ++i) {
    // Non-blocking, since a connect that finds the queue full would otherwise hang this
    // constructor as well.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(_port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Kept open until the destructor, so that the connections go on filling the queue.
    _fillers.push_back(fd);
  }
  // Gives the handshakes a moment to settle before a test connects.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

UnansweredPort::~UnansweredPort() {
  for (int fd : _fillers) ::close(fd);
  ::close(_listener);
}

std::string UnansweredPort::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port); }

// ---- sessions against the fake server --------------------------------------------------------------

FakeServerEnvironment::FakeServerEnvironment(const FakeAppServer& server)
    : active{server.baseUrl(), server.baseUrl()}, production{server.baseUrl(), server.baseUrl()} {}

std::vector<std::string> RecordingToasts::texts() const {
  std::vector<std::string> out;
  for (const auto& t : shown) out.push_back(t.text);
  return out;
}

std::vector<std::string> RecordingToasts::texts(ToastType type) const {
  std::vector<std::string> out;
  for (const auto& t : shown) {
    if (t.type == type) out.push_back(t.text);
  }
  return out;
}

namespace {
// Puts the global state back to fixed values. It runs at both ends of a session, so that neither
// an earlier test nor this one leaves its user, clients or request count behind.
void resetSession() {
  Api::resetClients();
  Global::currentUserId.reset();
  Global::loggedInUser.reset();
  Global::appVersion = "NONE";
  Global::buildNumber = "NONE";
  Global::activeRequestCount.set(0);
  // The app's sources, but no database read: a test that wants the version header installs its reader.
  auto sources = appApiSources();
  sources.sysDbVersion = {};
  DefaultApiEnvironment::installSources(std::move(sources));
}
}  // namespace

FakeServerSession::FakeServerSession(const FakeAppServer& server)
    : _env(std::make_shared<FakeServerEnvironment>(server)), _toasts(std::make_shared<RecordingToasts>()) {
  resetSession();
  ApiEnvironment::install(_env);
  ToastUtil::install(_toasts);
  // The callback writes to _logs through this, so the subscription must not outlive the session.
  _logSubscription = Global::logger().listen([this](const LogEntry& e) { _logs.push_back(e); });
}

FakeServerSession::~FakeServerSession() {
  // Ended first, so that entries logged during the reset below no longer reach _logs.
  _logSubscription.reset();
  resetSession();
  ApiEnvironment::install(nullptr);
  ToastUtil::install(nullptr);
}

// The level must be equal, not just as severe, and the text may stand anywhere in the message.
// Only entries logged since this session began are searched.
bool FakeServerSession::logged(LogLevel level, const std::string& text) const {
  return std::any_of(_logs.begin(), _logs.end(),
                     [&](const LogEntry& e) { return e.level == level && e.message.find(text) != std::string::npos; });
}

}  // namespace vokra::test
