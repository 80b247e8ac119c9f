/*
 * Implements the values a request is made of and the functions that turn them into an address:
 * FieldList entries are escaped by encodeFields and appended by buildUri to the result of joinUrl.
 * originOf reduces an address to a normal form, so that two spellings of one origin compare equal
 * as strings. CancelToken is the part built for use across threads: its copies share one State,
 * whose mutex guards the listeners.
 */
#include "app/api/http_types.h"

#include <cctype>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace vokra {

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // Sizes are compared first because this form of std::equal reads as many characters from `b` as
  // `a` has. The casts matter too: tolower is undefined for negative char values.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

void HttpHeaders::set(std::string name, std::string value) {
  // The new entry goes to the end, not to the place of the old one: setting A in the list A, B, A
  // leaves B, A.
  remove(name);
  _entries.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::add(std::string name, std::string value) { _entries.emplace_back(std::move(name), std::move(value)); }

void HttpHeaders::remove(std::string_view name) {
  std::erase_if(_entries, [&](const Entry& e) { return equalsIgnoreCase(e.first, name); });
}

bool HttpHeaders::has(std::string_view name) const {
  return std::any_of(_entries.begin(), _entries.end(), [&](const Entry& e) { return equalsIgnoreCase(e.first, name); });
}

std::optional<std::string> HttpHeaders::get(std::string_view name) const {
  for (const auto& e : _entries) {
    if (equalsIgnoreCase(e.first, name)) return e.second;
  }
  return std::nullopt;
}

std::vector<std::string> HttpHeaders::getAll(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& e : _entries) {
    if (equalsIgnoreCase(e.first, name)) out.push_back(e.second);
  }
  return out;
}

FieldList& FieldList::add(std::string key, std::string value) {
  _entries.emplace_back(std::move(key), std::move(value));
  return *this;
}

FieldList& FieldList::set(const std::string& key, std::string value) {
  // Field keys match by exact case, unlike header names.
  std::erase_if(_entries, [&](const Entry& e) { return e.first == key; });
  return add(key, std::move(value));
}

std::optional<std::string> FieldList::get(std::string_view key) const {
  for (const auto& e : _entries) {
    if (e.first == key) return e.second;
  }
  return std::nullopt;
}

const char* toString(ResponseType t) {
  switch (t) {
    case ResponseType::json: return "json";
    case ResponseType::text: return "text";
    case ResponseType::bytes: return "bytes";
    case ResponseType::stream: return "stream";
  }
  return "?";
}

// `cancelled` is atomic so that isCancelled needs no lock, yet it is set under the mutex, so a
// listener is either in the map when cancel empties it or finds the flag set. Ids start at 1,
// which leaves 0 to mean "not registered".
struct CancelToken::State {
  std::atomic<bool> cancelled{false};
  std::mutex mutex;
  std::uint64_t nextId = 1;
  std::map<std::uint64_t, std::function<void()>> listeners;
};

CancelToken::CancelToken() : _state(std::make_shared<State>()) {}

void CancelToken::cancel() {
  std::map<std::uint64_t, std::function<void()>> listeners;
  {
    std::lock_guard lock(_state->mutex);
    // Only the first call gets past this line, so listeners run once however often cancel is
    // called.
    if (_state->cancelled.exchange(true)) return;
    listeners.swap(_state->listeners);
  }
  // Run in order of registration and outside the lock: a listener may call onCancel or
  // removeOnCancel on the same token, which would deadlock on the held mutex.
  for (auto& [id, fn] : listeners) fn();
}

bool CancelToken::isCancelled() const { return _state->cancelled.load(); }

std::uint64_t CancelToken::onCancel(std::function<void()> fn) const {
  {
    std::lock_guard lock(_state->mutex);
    if (!_state->cancelled.load()) {
      const auto id = _state->nextId++;
      _state->listeners.emplace(id, std::move(fn));
      return id;
    }
  }
  // `fn` is still whole here, since it is moved from only on the path that returns an id. It runs
  // on the calling thread, after the lock is released.
  fn();
  return 0;
}

// An unknown id, 0 included, is ignored. Once cancel has taken the listeners out, removal neither
// stops a callback nor waits for one that is running.
void CancelToken::removeOnCancel(std::uint64_t id) const {
  std::lock_guard lock(_state->mutex);
  _state->listeners.erase(id);
}

const char* toString(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::connectionTimeout: return "connection timeout";
    case HttpErrorKind::sendTimeout: return "send timeout";
    case HttpErrorKind::receiveTimeout: return "receive timeout";
    case HttpErrorKind::badCertificate: return "bad certificate";
    case HttpErrorKind::badResponse: return "bad response";
    case HttpErrorKind::cancelled: return "cancelled";
    case HttpErrorKind::connectionError: return "connection error";
    case HttpErrorKind::unknown: return "unknown";
  }
  return "unknown";
}

// The base class is initialised before the members, so `message` has not been moved from when the
// what() text is composed. That text names kind and message but not the URI.
HttpError::HttpError(HttpErrorKind kind, std::string message, std::string uri, std::optional<HttpResponse> response)
    : std::runtime_error("HttpError [" + std::string(toString(kind)) + "]: " + message),
      _kind(kind),
      _message(std::move(message)),
      _uri(std::move(uri)),
      _response(std::move(response)) {}

bool HttpError::isTimeout() const {
  return _kind == HttpErrorKind::connectionTimeout || _kind == HttpErrorKind::sendTimeout ||
         _kind == HttpErrorKind::receiveTimeout;
}

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

// Plain ASCII ranges, independent of the locale, so the bytes of accented or Chinese letters are
// escaped.
bool isAlnum(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

template <typename Keep>
std::string percentEncode(std::string_view text, Keep keep, bool spaceAsPlus) {
  std::string out;
  out.reserve(text.size() * 3);
  for (unsigned char c : text) {
    if (isAlnum(c) || keep(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && spaceAsPlus) {
      out += '+';
    } else {
      out += '%';
      // The byte 0xE4 gives "%E4": the high half is 14, the low half 4. The loop variable is
      // unsigned so that the shift cannot yield a negative index.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}
}  // namespace

// A space becomes "%20" here but "+" in encodeQueryComponent.
std::string encodeUriComponent(std::string_view text) {
  return percentEncode(
      text, [](unsigned char c) { return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos; },
      false);
}

// A literal plus sign is escaped as "%2B", so it stays distinct from an encoded space.
std::string encodeQueryComponent(std::string_view text) {
  return percentEncode(
      text, [](unsigned char c) { return c == '-' || c == '_' || c == '.' || c == '~'; }, true);
}

std::string encodeFields(const FieldList& fields) {
  std::string out;
  for (const auto& [k, v] : fields.entries()) {
    // After the first field `out` holds at least "=", so the test works even for an empty key and
    // value.
    if (!out.empty()) out += '&';
    out += encodeQueryComponent(k);
    out += '=';
    out += encodeQueryComponent(v);
  }
  return out;
}

bool isAbsoluteHttpUrl(std::string_view s) {
  auto starts = [&](std::string_view p) { return s.size() >= p.size() && equalsIgnoreCase(s.substr(0, p.size()), p); };
  return starts("http://") || starts("https://");
}

std::optional<std::string> originOf(std::string_view url) {
  const auto schemeEnd = url.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  std::string scheme(url.substr(0, schemeEnd));
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme != "http" && scheme != "https") return std::nullopt;
  std::string_view authority = url.substr(schemeEnd + 3);
  // Cut off before the search for "@", so that one in the path or query is not taken for the end
  // of user information.
  authority = authority.substr(0, authority.find_first_of("/?#"));
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  // The colons inside the brackets must not be read as a port separator: "[::1]:8080" splits into
  // "[::1]" and "8080".
  if (!authority.empty() && authority.front() == '[') {  // an IPv6 literal
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(0, close + 1);
    const auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty()) return std::nullopt;
  // Also covers an address that ends in a bare colon, such as "host:".
  if (port.empty()) port = scheme == "https" ? "443" : "80";
  // Digits only; leading zeros then go, so "0443" and "443" name the same origin, and "000" keeps
  // one digit.
  if (port.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
  std::string out = scheme + "://";
  for (char c : host) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  out += ':';
  out += port;
  return out;
}

std::string joinUrl(std::string_view base, std::string_view path) {
  if (isAbsoluteHttpUrl(path)) return std::string(path);
  if (path.empty()) return std::string(base);
  if (base.empty()) return std::string(path);
  std::string out(base);
  const bool baseSlash = out.back() == '/';
  const bool pathSlash = path.front() == '/';
  // When just one side has the slash, the two are joined as they are.
  if (baseSlash && pathSlash) {
    out.pop_back();
  } else if (!baseSlash && !pathSlash) {
    out += '/';
  }
  out += path;
  return out;
}

std::string buildUri(std::string_view base, std::string_view path, const FieldList& query) {
  std::string uri = joinUrl(base, path);
  if (query.empty()) return uri;
  // A path may bring its own query: "/a?x=1" with y=2 gives "/a?x=1&y=2".
  uri += uri.find('?') == std::string::npos ? '?' : '&';
  uri += encodeFields(query);
  return uri;
}

}  // namespace vokra
