// Outside JSON text: what nests too deep or holds a number no double can take is refused the same way
// by all three entry points, for both JSON kinds; everything else parses as the plain parser would.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/util/bounded_json.h"

namespace vokra {
namespace {

using boundedJson::Problem;

// Builds text that is exactly depth containers deep around inner. An empty inner suits arrays, but
// an object opener ending in a colon needs a value there.
std::string boundedJsonNest(int depth, const std::string& open, const std::string& inner, const std::string& close) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += inner;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

// [[1],[1],...]: many containers one after another, none inside another.
std::string boundedJsonSiblings(int count) {
  // Nesting stays at two however large count is, so a check that counted brackets instead of depth
  // would wrongly refuse this text.
  std::string s = "[";
  for (int i = 0; i < count; ++i) s += i ? ",[1]" : "[1]";
  return s + "]";
}

struct BoundedJsonCase {
  const char* name;
  std::string text;
  Problem problem;
};

// Built once and shared by the runs for both JSON kinds, as some of the texts are hundreds of
// thousands of characters long. The limit is 64 open containers, and an enclosing one counts too:
// 64 arrays inside another array make 65 and are refused.
const std::vector<BoundedJsonCase>& boundedJsonCases() {
  static const std::vector<BoundedJsonCase> cases = {
      {"arrays as deep as allowed", boundedJsonNest(64, "[", "1", "]"), Problem::none},
      {"arrays one level too deep", boundedJsonNest(65, "[", "1", "]"), Problem::tooDeep},
      {"objects as deep as allowed", boundedJsonNest(64, R"({"a":)", "1", "}"), Problem::none},
      {"objects one level too deep", boundedJsonNest(65, R"({"a":)", "1", "}"), Problem::tooDeep},
      {"a hundred thousand levels", boundedJsonNest(100'000, "[", "", "]"), Problem::tooDeep},
      {"too deep below an object", R"({"walkman": )" + boundedJsonNest(100'000, R"({"x":)", "0", "}") + "}",
       Problem::tooDeep},
      {"ten thousand siblings", boundedJsonSiblings(10'000), Problem::none},
      {"brackets inside a string", R"({"a": ")" + std::string(100, '[') + R"("})", Problem::none},
      {"an escaped quote keeps the string open", R"(["\")" + std::string(100, '{') + R"("])", Problem::none},
      {"an escaped backslash ends the string", R"(["\\", )" + boundedJsonNest(64, "[", "", "]") + "]",
       Problem::tooDeep},
      {"a real beyond a double", R"({"batchSize": 1e400})", Problem::invalid},
      {"a negative real beyond a double", "[-1e400]", Problem::invalid},
      {"the largest double", "[1.7976931348623157e308]", Problem::none},
      {"digits beyond 64 bits", "[100000000000000000000000000000]", Problem::none},
      {"unterminated", R"({"a": [1, 2)", Problem::invalid},
      {"empty", "", Problem::invalid},
  };
  return cases;
}

// Runs the table against one JSON type. It returns void because ASSERT_NO_THROW leaves the
// function with a plain return when it fails.
template <class J>
void expectEachCaseRefusedAlike() {
  for (const auto& c : boundedJsonCases()) {
    SCOPED_TRACE(c.name);
    const auto parsed = boundedJson::tryParse<J>(c.text);
    EXPECT_EQ(parsed.problem, c.problem) << parsed.detail;
    // A result holds either a value or a problem with a detail text, not both. Callers may
    // therefore test any of the three.
    EXPECT_EQ(parsed.value.is_discarded(), c.problem != Problem::none);
    EXPECT_EQ(parsed.detail.empty(), c.problem == Problem::none);

    EXPECT_EQ(boundedJson::parseOrDiscarded<J>(c.text).is_discarded(), c.problem != Problem::none);

    if (c.problem == Problem::none) {
      J value;
      ASSERT_NO_THROW(value = boundedJson::parse<J>(c.text));
      // Accepted text must give the same value as the library's own parser, so the limits change
      // nothing for ordinary input.
      EXPECT_EQ(value, J::parse(c.text));
      EXPECT_EQ(parsed.value, value);
    } else {
      // The kind of error callers already handle for a syntax error.
      EXPECT_THROW(boundedJson::parse<J>(c.text), typename J::parse_error);
    }
  }
}

TEST(BoundedJson, RefusesTooDeepAndOutOfRangeTextAtEveryEntryPoint) {
  {
    SCOPED_TRACE("json");
    expectEachCaseRefusedAlike<nlohmann::json>();
  }
  {
    SCOPED_TRACE("ordered_json");
    expectEachCaseRefusedAlike<nlohmann::ordered_json>();
  }
}

TEST(BoundedJson, TheRefusalSaysWhy) {
  // 65 arrays are one more than allowed. The detail must be the shared message, not wording of its
  // own.
  const auto deep = boundedJson::tryParse<nlohmann::json>(boundedJsonNest(65, "[", "", "]"));
  EXPECT_EQ(deep.detail, boundedJson::tooDeepMessage());
  try {
    boundedJson::parse(R"({"x": 1e400})");
    // Reached only if parse() returned normally; without it a missing exception would pass
    // unnoticed.
    ADD_FAILURE() << "not refused";
  } catch (const nlohmann::json::parse_error& e) {
    // The message has to quote the offending number so that it can be found in the text.
    EXPECT_NE(std::string(e.what()).find("1e400"), std::string::npos) << e.what();
  }
}

TEST(BoundedJson, TheCallbackSeesTheParse) {
  std::vector<std::string> keys;
  const auto parsed = boundedJson::tryParse<nlohmann::json>(
      R"({"b": {"inner": 1}, "a": 2})", [&keys](int depth, nlohmann::json::parse_event_t event, nlohmann::json& token) {
        // The keys of the outer object arrive at depth 1, so inner is left out. They are seen in
        // the order of the text, b before a, although nlohmann::json stores them sorted.
        if (depth == 1 && event == nlohmann::json::parse_event_t::key) keys.push_back(token.get<std::string>());
        // Returning true keeps the parsed element; false would drop it from the result.
        return true;
      });
  EXPECT_EQ(parsed.problem, Problem::none);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
}

TEST(BoundedJson, DepthCountsOnlyOpenContainers) {
  // The answer is true once more than limit containers are open at the same time. A bare number
  // has depth 0, while [] already has 1. Brackets inside strings do not count: after an escaped
  // backslash the quote closes the string and [[ counts as two, but after an escaped quote the
  // string is still open and [[ counts as nothing. The text need not be valid JSON.
  const struct {
    const char* text;
    int limit;
    bool deeper;
  } cases[] = {
      {"", 0, false},          {"1", 0, false},          {"[]", 0, true},        {"[]", 1, false},
      {"[[]]", 1, true},       {"[[],[],[]]", 2, false}, {R"(["]"])", 1, false}, {R"([{"a":[]}])", 2, true},
      {"]]][[", 2, false},     {R"("\\"[[)", 1, true},   {R"("\"[[")", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " limit " + std::to_string(c.limit));
    EXPECT_EQ(boundedJson::nestsDeeperThan(c.text, c.limit), c.deeper);
  }
}

}  // namespace
}  // namespace vokra
