/*
 * Checks how a server answer is decoded into a Result, and how Result, Pair and PagedResults
 * behave as plain values. One table drives the decoding: as and asVoid hide the data type behind a
 * function from JSON to text, so cases of different types share one loop, and each expects either
 * the printed envelope or a JsonDecodeError. A counting decoder then shows that absent data skips
 * the decoder, and the remaining tests build values directly.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/api/result.h"

using namespace vokra;
using nlohmann::json;

namespace {

struct Word {
  std::string spell;
  // at throws when spell is absent, and the case with empty data relies on that failure surfacing
  // as a JsonDecodeError. operator[] on a const object has no defined result for a missing key.
  static Word fromJson(const json& j) { return Word{Decode::text(j.at("spell"))}; }
  // Printed results show a Word through this text, alone or inside a list as in [Word(a),
  // Word(b)].
  std::string toString() const { return "Word(" + spell + ")"; }
};

// Results are compared as text because Result<T> is a different type for each T and could not sit
// in one table.
struct DecodeCase {
  const char* name;
  const char* answer;
  std::function<std::string(const json&)> decode;  // the decoded envelope's text form
  std::optional<std::string> expected;             // nullopt: decoding must fail
};

template <typename T>
std::function<std::string(const json&)> as(JsonDecoder<T> decoder) {
  // The decoder is captured by value because the returned function is stored in the table and
  // outlives this call.
  return [decoder](const json& j) { return Result<T>::fromJson(j, decoder).toString(); };
}

// Result<void> takes no decoder, so whatever data holds is passed over and prints as null.
const auto asVoid = [](const json& j) { return Result<void>::fromJson(j).toString(); };

// Fills in the parts that successful cases share, so a case has to state only how its data prints.
std::string ok(const std::string& data) { return "Result{code: SUCCESS, msg: null, success: true, data: " + data + "}"; }

TEST(ResultDecoding, EveryShapeOfTheEnvelopeAndItsData) {
  // Integers and reals are not interchangeable: 3.0 and 3e0 fail as integers, and 3 fails as a
  // real. A page total is looser and drops the fraction toward zero, 12.9 to 12 and -3.7 to -3,
  // but refuses text. A list decoder turns an object or a number into an empty list, yet one bad
  // element fails the whole list, and the rows of a page must be an array.
  const std::vector<DecodeCase> cases = {
      // the envelope itself
      {"bare success", R"({"code":"SUCCESS","success":true})", asVoid, ok("null")},
      {"message and failure", R"({"code":"ERROR","msg":"用户未登录","success":false})", asVoid,
       "Result{code: ERROR, msg: 用户未登录, success: false, data: null}"},
      {"null message", R"({"code":"NEW_DAY","msg":null,"success":true})", asVoid,
       "Result{code: NEW_DAY, msg: null, success: true, data: null}"},
      {"void ignores data", R"({"code":"SUCCESS","success":true,"data":{"x":1}})", asVoid, ok("null")},
      {"unknown keys ignored", R"({"code":"SUCCESS","success":true,"extra":[1],"data":3})", as<std::int64_t>(&Decode::integer), ok("3")},
      {"not an object", R"([{"code":"SUCCESS","success":true}])", asVoid, std::nullopt},
      {"code not text", R"({"code":200,"success":true})", asVoid, std::nullopt},
      {"code missing", R"({"success":true})", asVoid, std::nullopt},
      {"msg not text", R"({"code":"SUCCESS","msg":5,"success":true})", asVoid, std::nullopt},
      {"success as text", R"({"code":"SUCCESS","success":"true"})", asVoid, std::nullopt},
      {"success missing", R"({"code":"SUCCESS"})", asVoid, std::nullopt},
      // integers: written as integers only
      {"integer 3", R"({"code":"SUCCESS","success":true,"data":3})", as<std::int64_t>(&Decode::integer), ok("3")},
      {"integer -7", R"({"code":"SUCCESS","success":true,"data":-7})", as<std::int64_t>(&Decode::integer), ok("-7")},
      {"integer 3.0", R"({"code":"SUCCESS","success":true,"data":3.0})", as<std::int64_t>(&Decode::integer), std::nullopt},
      {"integer 3e0", R"({"code":"SUCCESS","success":true,"data":3e0})", as<std::int64_t>(&Decode::integer), std::nullopt},
      {"integer as text", R"({"code":"SUCCESS","success":true,"data":"3"})", as<std::int64_t>(&Decode::integer), std::nullopt},
      // reals: written with a fraction or an exponent
      {"real 2.5", R"({"code":"SUCCESS","success":true,"data":2.5})", as<double>(&Decode::real), ok("2.5")},
      {"real 1e2", R"({"code":"SUCCESS","success":true,"data":1e2})", as<double>(&Decode::real), ok("100.0")},
      {"real written as 3", R"({"code":"SUCCESS","success":true,"data":3})", as<double>(&Decode::real), std::nullopt},
      // booleans and texts
      {"boolean", R"({"code":"SUCCESS","success":true,"data":false})", as<bool>(&Decode::boolean), ok("false")},
      {"boolean as 0", R"({"code":"SUCCESS","success":true,"data":0})", as<bool>(&Decode::boolean), std::nullopt},
      {"text", R"({"code":"SUCCESS","success":true,"data":"a.png"})", as<std::string>(&Decode::text), ok("a.png")},
      {"text as number", R"({"code":"SUCCESS","success":true,"data":1})", as<std::string>(&Decode::text), std::nullopt},
      {"untyped kept whole", R"({"code":"SUCCESS","success":true,"data":[1,"a",{"b":null}]})", as<json>(&Decode::untyped),
       ok(R"([1,"a",{"b":null}])")},
      // value objects and lists of them
      {"object", R"({"code":"SUCCESS","success":true,"data":{"spell":"apple"}})", as<Word>(Decode::objectOf<Word>()),
       ok("Word(apple)")},
      {"object given an array", R"({"code":"SUCCESS","success":true,"data":[]})", as<Word>(Decode::objectOf<Word>()),
       std::nullopt},
      {"object missing a required key", R"({"code":"SUCCESS","success":true,"data":{}})",
       as<Word>(Decode::objectOf<Word>()), std::nullopt},
      {"list in order", R"({"code":"SUCCESS","success":true,"data":[{"spell":"a"},{"spell":"b"}]})",
       as<std::vector<Word>>(Decode::listOf<Word>(Decode::objectOf<Word>())), ok("[Word(a), Word(b)]")},
      {"list given an object", R"({"code":"SUCCESS","success":true,"data":{"spell":"a"}})",
       as<std::vector<Word>>(Decode::listOf<Word>(Decode::objectOf<Word>())), ok("[]")},
      {"list given a number", R"({"code":"SUCCESS","success":true,"data":5})",
       as<std::vector<Word>>(Decode::listOf<Word>(Decode::objectOf<Word>())), ok("[]")},
      {"list with a non-object element", R"({"code":"SUCCESS","success":true,"data":[{"spell":"a"},1]})",
       as<std::vector<Word>>(Decode::listOf<Word>(Decode::objectOf<Word>())), std::nullopt},
      // pairs and maps
      {"integer pair", R"({"code":"SUCCESS","success":true,"data":{"first":1,"second":2}})",
       as<Pair<std::int64_t, std::int64_t>>(&Decode::intPair), ok("Pair{first: 1, second: 2}")},
      {"integer pair with a real", R"({"code":"SUCCESS","success":true,"data":{"first":1,"second":2.0}})",
       as<Pair<std::int64_t, std::int64_t>>(&Decode::intPair), std::nullopt},
      {"integer pair missing second", R"({"code":"SUCCESS","success":true,"data":{"first":1}})",
       as<Pair<std::int64_t, std::int64_t>>(&Decode::intPair), std::nullopt},
      {"json map", R"({"code":"SUCCESS","success":true,"data":{"a":[1],"b":"x"}})", as<JsonMap>(&Decode::jsonMap),
       ok(R"({"a":[1],"b":"x"})")},
      {"json map given an array", R"({"code":"SUCCESS","success":true,"data":[1]})", as<JsonMap>(&Decode::jsonMap),
       std::nullopt},
      // pages
      {"page with real total", R"({"code":"SUCCESS","success":true,"data":{"total":12.9,"rows":[{"spell":"a"}]}})",
       as<PagedResults<Word>>(Decode::paged<Word>(Decode::objectOf<Word>())),
       ok("PagedResults{total: 12, rows: [Word(a)]}")},
      {"page total truncated toward zero", R"({"code":"SUCCESS","success":true,"data":{"total":-3.7,"rows":[]}})",
       as<PagedResults<Word>>(Decode::paged<Word>(Decode::objectOf<Word>())), ok("PagedResults{total: -3, rows: []}")},
      {"page of integers", R"({"code":"SUCCESS","success":true,"data":{"total":2,"rows":[5,6]}})",
       as<PagedResults<std::int64_t>>(Decode::paged<std::int64_t>(&Decode::integer)),
       ok("PagedResults{total: 2, rows: [5, 6]}")},
      {"page total as text", R"({"code":"SUCCESS","success":true,"data":{"total":"12","rows":[]}})",
       as<PagedResults<Word>>(Decode::paged<Word>(Decode::objectOf<Word>())), std::nullopt},
      {"page rows not an array", R"({"code":"SUCCESS","success":true,"data":{"total":1,"rows":{}}})",
       as<PagedResults<Word>>(Decode::paged<Word>(Decode::objectOf<Word>())), std::nullopt},
      {"page given an array", R"({"code":"SUCCESS","success":true,"data":[]})",
       as<PagedResults<Word>>(Decode::paged<Word>(Decode::objectOf<Word>())), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed outside the throw check, so a typing error in a case's JSON cannot pass for the
    // expected decoding failure.
    const json answer = json::parse(c.answer);
    if (c.expected) {
      EXPECT_EQ(c.decode(answer), *c.expected);
    } else {
      EXPECT_THROW(c.decode(answer), JsonDecodeError);
    }
  }
}

TEST(ResultDecoding, NullOrMissingDataNeverReachesTheDecoder) {
  int calls = 0;
  // Wraps the ordinary object decoder and counts its calls; a skipped decoder is visible only
  // through this counter.
  JsonDecoder<Word> counting = [&](const json& j) {
    ++calls;
    return Decode::object<Word>(j);
  };
  // An explicit null and a missing key must behave alike.
  for (const char* answer : {R"({"code":"SUCCESS","success":true,"data":null})", R"({"code":"SUCCESS","success":true})"}) {
    auto r = Result<Word>::fromJson(json::parse(answer), counting);
    EXPECT_FALSE(r.data.has_value());
    // Absent data does not turn a success into a failure, so callers have to test data separately
    // from success.
    EXPECT_TRUE(r.success);
  }
  EXPECT_EQ(calls, 0);
}

TEST(PairValue, EqualityHashTextAndJson) {
  const Pair<int, int> a{1, 2};
  EXPECT_EQ(a, (Pair<int, int>{1, 2}));
  // The members are compared by position, so swapping them gives a different pair.
  EXPECT_FALSE(a == (Pair<int, int>{2, 1}));
  // Equal members, different type arguments.
  EXPECT_FALSE(a == (Pair<long, int>{1, 2}));
  // Pairs of unrelated member types can still be compared; the result is false and not a compile
  // error.
  EXPECT_FALSE((Pair<std::string, int>{"1", 2} == Pair<int, int>{1, 2}));
  // The hash is the exclusive or of the member hashes, so {1, 2} and {2, 1} collide and a hash
  // container has to tell them apart by equality. Where std::hash<int> returns the number itself,
  // this is 1 ^ 2 = 3.
  EXPECT_EQ((std::hash<Pair<int, int>>{}(a)), (std::hash<int>{}(1) ^ std::hash<int>{}(2)));
  // The first two of the three entries are equal, so the set keeps two. This needs equality and
  // hash to agree.
  std::unordered_set<Pair<int, int>> set{a, {1, 2}, {3, 4}};
  EXPECT_EQ(set.size(), 2u);

  EXPECT_EQ(a.toString(), "Pair{first: 1, second: 2}");
  EXPECT_EQ(a.toJson(), json::parse(R"({"first":1,"second":2})"));
  const Pair<std::vector<int>, std::string> lists{{1, 2}, "x"};
  // A list member prints in brackets with a comma and a space, while its JSON form below is a real
  // array.
  EXPECT_EQ(lists.toString(), "Pair{first: [1, 2], second: x}");
  EXPECT_EQ(lists.toJson(), json::parse(R"({"first":[1,2],"second":"x"})"));
}

TEST(ResultValue, BuiltByBusinessObjects) {
  const Result<bool> deleted("SUCCESS", "删除成功", true, true);
  EXPECT_EQ(deleted.toString(), "Result{code: SUCCESS, msg: 删除成功, success: true, data: true}");
  // Without the fourth argument data stays unset and prints as null; a list type does not turn it
  // into [].
  const Result<std::vector<int>> none("ERROR", "用户未登录", false);
  EXPECT_EQ(none.toString(), "Result{code: ERROR, msg: 用户未登录, success: false, data: null}");
  // A page can be built from its total alone, so total says nothing about how many rows are
  // present.
  const PagedResults<int> page(5);
  EXPECT_TRUE(page.rows.empty());
  EXPECT_EQ(page.total, 5);
}

}  // namespace
