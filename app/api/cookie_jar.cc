/*
 * Parses "Set-Cookie" values into a list and selects from it the cookies that fit an outgoing URL.
 * CookieInterceptor adds the selection to a request before it goes out, and feeds the jar from
 * answers as well as from errors that carry one. Name, domain and path together identify a cookie,
 * so save() replaces on that triple. A cookie that expires while stored stays in the list until it
 * is replaced or the jar cleared; headerFor() skips it.
 */
#include "app/api/cookie_jar.h"
#include "app/api/libcurl.h"
#include "app/util/errors.h"
#include "app/util/text.h"


#include <algorithm>

namespace vokra {

namespace {

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
};

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// Without "://" all parts stay empty, and both users of the result stop on an empty host.
UrlParts parseUrl(std::string_view uri) {
  UrlParts parts;
  const auto schemeEnd = uri.find("://");
  if (schemeEnd == std::string_view::npos) return parts;
  parts.scheme = lower(std::string(uri.substr(0, schemeEnd)));
  std::string_view rest = uri.substr(schemeEnd + 3);
  const auto authorityEnd = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, authorityEnd);
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  // A bracketed IPv6 host contains colons itself, so it is cut after the bracket: "[::1]:5200"
  // gives "[::1]". With no closing bracket, npos + 1 wraps to 0 and the host comes out empty.
  if (!authority.empty() && authority.front() == '[') {
    parts.host = lower(std::string(authority.substr(0, authority.find(']') + 1)));
  } else {
    parts.host = lower(std::string(authority.substr(0, authority.find(':'))));
  }
  std::string_view path = authorityEnd == std::string_view::npos ? std::string_view() : rest.substr(authorityEnd);
  path = path.substr(0, path.find_first_of("?#"));
  parts.path = path.empty() ? "/" : std::string(path);
  return parts;
}

// The path a cookie gets when it names none: the request path up to its last slash. "/api/login"
// gives "/api", "/login" gives "/".
std::string defaultPath(const std::string& requestPath) {
  if (requestPath.empty() || requestPath.front() != '/') return "/";
  const auto last = requestPath.rfind('/');
  return last == 0 ? "/" : requestPath.substr(0, last);
}

// The character before the suffix must be a dot: domain "b.c" covers "a.b.c" but not "ab.c",
// although both end in "b.c".
bool domainMatches(const std::string& host, const std::string& domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.compare(host.size() - domain.size(), domain.size(), domain) == 0 &&
         host[host.size() - domain.size() - 1] == '.';
}

// "/api" covers "/api/x" but not "/apix". back() needs a non-empty cookie path, which
// parseSetCookie guarantees: it stores either the default path or one starting with a slash.
bool pathMatches(const std::string& requestPath, const std::string& cookiePath) {
  if (requestPath == cookiePath) return true;
  if (requestPath.rfind(cookiePath, 0) != 0) return false;
  return cookiePath.back() == '/' || requestPath[cookiePath.size()] == '/';
}

bool expired(const Cookie& c, std::time_t now) { return c.expiresAt && *c.expiresAt <= now; }

std::optional<Cookie> parseSetCookie(const std::string& value, const UrlParts& origin) {
  std::vector<std::string> pieces;
  size_t start = 0;
  // The <= makes an empty value still yield one piece, so pieces[0] below exists.
  while (start <= value.size()) {
    const auto semi = value.find(';', start);
    pieces.push_back(value.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
    if (semi == std::string::npos) break;
    start = semi + 1;
  }
  const auto eq = pieces[0].find('=');
  if (eq == std::string::npos) return std::nullopt;
  Cookie c;
  c.name = text::trim(std::string_view(pieces[0]).substr(0, eq));
  // Splits at the first equals sign only, so "a=b=c" has the value "b=c".
  c.value = text::trim(std::string_view(pieces[0]).substr(eq + 1));
  if (c.name.empty()) return std::nullopt;
  c.domain = origin.host;
  c.path = defaultPath(origin.path);

  std::optional<std::time_t> maxAgeExpiry;
  std::optional<std::time_t> expires;
  const std::time_t now = std::time(nullptr);
  for (size_t i = 1; i < pieces.size(); ++i) {
    const auto aeq = pieces[i].find('=');
    const std::string key = lower(text::trim(std::string_view(pieces[i]).substr(0, aeq)));
    const std::string val = aeq == std::string::npos ? std::string() : text::trim(std::string_view(pieces[i]).substr(aeq + 1));
    if (key == "domain" && !val.empty()) {
      std::string d = lower(val);
      if (d.front() == '.') d.erase(0, 1);
      // A domain that doesn't cover the answering host discards the whole cookie, not just the
      // attribute.
      if (!domainMatches(origin.host, d)) return std::nullopt;
      c.domain = d;
      c.hostOnly = false;
    } else if (key == "path" && !val.empty() && val.front() == '/') {
      c.path = val;
    } else if (key == "secure") {
      c.secure = true;
    } else if (key == "max-age") {
      try {
        const long long seconds = std::stoll(val);
        // Zero or less becomes time 0, which is long past; save() then treats the cookie as
        // expired and so as a deletion.
        maxAgeExpiry = seconds <= 0 ? std::time_t(0) : now + static_cast<std::time_t>(seconds);
      } catch (...) {
        logDropped("a max-age that is no number is ignored");
      }
    } else if (key == "expires") {
      const std::time_t t = libcurl().getdate(val.c_str(), nullptr);
      // getdate gives -1 for a date it can't read; the cookie then has no expiry from this
      // attribute.
      if (t != -1) expires = t;
    }
  }
  // Max-Age wins over Expires whichever came first in the header, which is why the two are
  // collected separately.
  c.expiresAt = maxAgeExpiry ? maxAgeExpiry : expires;
  return c;
}

}  // namespace

void CookieJar::save(const std::string& uri, const std::vector<std::string>& setCookieValues) {
  const UrlParts origin = parseUrl(uri);
  if (origin.host.empty()) return;
  const std::time_t now = std::time(nullptr);
  for (const auto& value : setCookieValues) {
    auto cookie = parseSetCookie(value, origin);
    if (!cookie) continue;
    // Erasing comes before the expiry test, so an expired cookie removes its stored match and
    // isn't added. A namesake with another domain or path is kept.
    std::erase_if(_cookies, [&](const Cookie& c) {
      return c.name == cookie->name && c.domain == cookie->domain && c.path == cookie->path;
    });
    if (!expired(*cookie, now)) _cookies.push_back(std::move(*cookie));
  }
}

std::string CookieJar::headerFor(const std::string& uri) const {
  const UrlParts target = parseUrl(uri);
  if (target.host.empty()) return {};
  const std::time_t now = std::time(nullptr);
  // The pointers stay valid because nothing changes the list before the return. The sort below is
  // stable, so cookies with equally long paths keep their storing order.
  std::vector<const Cookie*> matching;
  for (const auto& c : _cookies) {
    if (expired(c, now)) continue;
    // A cookie set without a domain goes back to exactly its own host; one with a domain also goes
    // to subdomains.
    if (c.hostOnly ? target.host != c.domain : !domainMatches(target.host, c.domain)) continue;
    if (!pathMatches(target.path, c.path)) continue;
    if (c.secure && target.scheme != "https") continue;
    matching.push_back(&c);
  }
  // Longer paths first, as browsers send them.
  std::stable_sort(matching.begin(), matching.end(),
                   [](const Cookie* a, const Cookie* b) { return a->path.size() > b->path.size(); });
  std::string header;
  for (const auto* c : matching) {
    if (!header.empty()) header += "; ";
    header += c->name + "=" + c->value;
  }
  return header;
}

Task<void> CookieInterceptor::onRequest(HttpRequest& request) {
  const std::string uri = buildUri(request.baseUrl.value_or(_clientBaseUrl), request.path, request.query);
  const std::string stored = _jar->headerFor(uri);
  if (!stored.empty()) {
    const auto existing = request.headers.get("cookie");
    // Cookies the caller set itself are kept and come first: "a=1" with a stored "b=2" is sent as
    // "a=1; b=2".
    request.headers.set("cookie", existing && !existing->empty() ? *existing + "; " + stored : stored);
  }
  co_return;
}

void CookieInterceptor::onResponse(const HttpRequest&, HttpResponse& response) {
  _jar->save(response.uri, response.headers.getAll("set-cookie"));
}

void CookieInterceptor::onError(const HttpRequest&, HttpError& error) {
  // Failed requests may still carry cookies to set or delete. An error without an answer has
  // nothing to store.
  if (error.response()) _jar->save(error.response()->uri, error.response()->headers.getAll("set-cookie"));
}

}  // namespace vokra
