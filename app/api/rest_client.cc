/*
 * Sends a RestCall through the HTTP client and returns the answer as JSON, as a Result or as raw
 * text. The fetch functions share one route: fetchAnswer resolves the base URL against the
 * client's, sends the request and hands back the path with the body. parseAnswer then decodes the
 * body and uses the path only to name the request in its errors.
 */
#include "app/api/rest_client.h"
#include "app/util/bounded_json.h"

#include <cctype>

namespace vokra {

namespace {

bool isBlank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// RFC 3986: ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
bool hasScheme(const std::string& s) {
  // The cast matters: isalpha is undefined for a negative char, which a non-ASCII byte can be.
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (size_t i = 1; i < s.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == ':') return true;
    // A character that no scheme may hold ends the search: "api/v1:2" has none, because the slash
    // comes before the colon.
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return false;
}

// Moves the path from `in` to `out` one segment at a time: "/a/b/../c" gives "/a/c".
std::string removeDotSegments(std::string in) {
  std::string out;
  while (!in.empty()) {
    if (in.rfind("../", 0) == 0) {
      in.erase(0, 3);
    } else if (in.rfind("./", 0) == 0) {
      in.erase(0, 2);
    } else if (in.rfind("/./", 0) == 0) {
      // Two of the three characters go; the second slash stays as the start of the next segment.
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.rfind("/../", 0) == 0 || in == "/..") {
      in = in == "/.." ? "/" : in.substr(3);
      // Drops the last segment of `out` together with its slash. With `out` empty nothing is
      // dropped, so "/../a" gives "/a" and cannot climb above the root.
      const auto slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // A leading slash belongs to the segment being moved, so the search starts after it;
      // starting at 0 would move nothing and loop forever.
      const auto next = in.find('/', in.front() == '/' ? 1 : 0);
      out += in.substr(0, next);
      in.erase(0, next);
    }
  }
  return out;
}

template <class J>
J parseAnswer(const std::string& path, const std::string& body) {
  if (isBlank(body)) throw JsonDecodeError("The answer of " + path + " has no body");
  try {
    return boundedJson::parse<J>(body);
  } catch (const typename J::parse_error& e) {
    throw JsonDecodeError("The answer of " + path + " is not JSON: " + e.what());
  }
}

}  // namespace

std::string RestClient::combineBaseUrls(const std::string& clientBase, const std::string& ownBase) {
  if (isBlank(ownBase)) return clientBase;
  if (hasScheme(ownBase)) return ownBase;

  const auto schemeEnd = clientBase.find("://");
  const std::string scheme = schemeEnd == std::string::npos ? std::string() : clientBase.substr(0, schemeEnd + 1);
  if (ownBase.rfind("//", 0) == 0) return scheme + ownBase;

  const size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
  // Without a path, query or fragment the search gives npos, and the min makes the whole base the
  // origin.
  const size_t pathStart = std::min(clientBase.find_first_of("/?#", authorityStart), clientBase.size());
  const std::string origin = clientBase.substr(0, pathStart);
  std::string basePath = clientBase.substr(pathStart);
  basePath = basePath.substr(0, basePath.find_first_of("?#"));

  std::string merged;
  if (ownBase.front() == '/') {
    merged = ownBase;
  } else if (basePath.empty()) {
    merged = "/" + ownBase;
  } else {
    // What follows the last slash of the base path is replaced: "users/" on "/api/v1" gives
    // "/api/users/", on "/api/v1/" it gives "/api/v1/users/".
    merged = basePath.substr(0, basePath.rfind('/') + 1) + ownBase;
  }
  // Query and fragment of the reference are kept as they are.
  const auto tail = merged.find_first_of("?#");
  const std::string path = merged.substr(0, tail);
  const std::string rest = tail == std::string::npos ? std::string() : merged.substr(tail);
  return origin + removeDotSegments(path) + rest;
}

namespace {
struct RawAnswer {
  std::string path, body;
};

// The arguments are taken by value because the coroutine's frame must own them while it waits for
// the answer.
Task<RawAnswer> fetchAnswer(std::shared_ptr<HttpClient> http, std::string baseUrl, RestCall call) {
  HttpRequest request;
  request.method = std::move(call.method);
  request.path = std::move(call.path);
  request.query = std::move(call.query);
  request.body = std::move(call.body);
  request.baseUrl = RestClient::combineBaseUrls(http->options().baseUrl, baseUrl);
  request.responseType = ResponseType::json;
  // Copied before the request is moved into send, as the caller still needs it.
  std::string path = request.path;
  HttpResponse response = co_await http->send(std::move(request));
  co_return RawAnswer{std::move(path), std::move(response.body)};
}
}  // namespace

Task<nlohmann::json> RestClient::fetchJson(std::shared_ptr<HttpClient> http, std::string baseUrl, RestCall call) {
  const RawAnswer answer = co_await fetchAnswer(std::move(http), std::move(baseUrl), std::move(call));
  co_return parseAnswer<nlohmann::json>(answer.path, answer.body);
}

Task<nlohmann::ordered_json> RestClient::fetchOrderedJson(std::shared_ptr<HttpClient> http, std::string baseUrl,
                                                          RestCall call) {
  const RawAnswer answer = co_await fetchAnswer(std::move(http), std::move(baseUrl), std::move(call));
  co_return parseAnswer<nlohmann::ordered_json>(answer.path, answer.body);
}

// Leaves the decoding to the caller, who can pass the pair to parseBody and get the same errors as
// from fetchJson.
Task<std::pair<std::string, std::string>> RestClient::fetchBody(std::shared_ptr<HttpClient> http, std::string baseUrl,
                                                                 RestCall call) {
  RawAnswer answer = co_await fetchAnswer(std::move(http), std::move(baseUrl), std::move(call));
  co_return std::pair{std::move(answer.path), std::move(answer.body)};
}

nlohmann::json RestClient::parseBody(const std::string& path, const std::string& body) {
  return parseAnswer<nlohmann::json>(path, body);
}

// A body is required even though the result carries no data: fetchJson throws on a blank one
// before fromJson is reached.
Task<Result<void>> RestClient::fetchVoidResult(std::shared_ptr<HttpClient> http, std::string baseUrl, RestCall call) {
  const nlohmann::json answer = co_await fetchJson(std::move(http), std::move(baseUrl), std::move(call));
  co_return Result<void>::fromJson(answer);
}

}  // namespace vokra
