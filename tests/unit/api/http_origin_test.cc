// The origin a redirect must stay within: scheme, host and port, with the default ports written out.
#include <gtest/gtest.h>

#include "app/api/http_types.h"

namespace {

TEST(HttpOrigin, SchemeHostAndPortDecide) {
  struct Case {
    const char* url;
    std::optional<std::string> origin;
  };
  const Case cases[] = {
      {"https://api.example.com/a/b?c=1", "https://api.example.com:443"},
      {"HTTPS://API.Example.com:443", "https://api.example.com:443"},
      {"http://api.example.com/x", "http://api.example.com:80"},
      {"http://api.example.com:8080#frag", "http://api.example.com:8080"},
      {"http://user:pw@127.0.0.2:5200/x", "http://127.0.0.2:5200"},
      {"http://evil.com@127.0.0.1/x", "http://127.0.0.1:80"},
      {"http://[::1]:9000/x", "http://[::1]:9000"},
      {"http://[::1]/x", "http://[::1]:80"},
      {"https://h:0443/", "https://h:443"},
      {"ftp://h/x", std::nullopt},
      {"/relative/path", std::nullopt},
      {"http:///no-host", std::nullopt},
      {"http://h:12ab/", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(vokra::originOf(c.url), c.origin);
  }
  // A downgrade to plain http is another origin even on the same host and port.
  EXPECT_NE(vokra::originOf("https://api.example.com:443/a"), vokra::originOf("http://api.example.com:443/a"));
}

}  // namespace
