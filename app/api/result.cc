/*
 * Turns the JSON of a server answer into checked values and values into text. One template reads
 * the envelope from plain and ordered JSON alike, and a value of the wrong shape ends in fail,
 * which throws JsonDecodeError. The payload is not decoded here: the envelope only carries a
 * pointer into the parsed document, which the Result templates pass to the caller's decoder. The
 * document must therefore outlive the envelope.
 */
#include "app/api/result.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace vokra {

using nlohmann::json;

// The parser keeps signed and unsigned integers apart; both read as "integer" here, since messages
// need no such distinction.
std::string jsonKindName(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer";
    case json::value_t::number_float: return "double";
    case json::value_t::string: return "string";
    case json::value_t::array: return "array";
    case json::value_t::object: return "object";
    default: return "binary";
  }
}

namespace {
[[noreturn]] void fail(const std::string& expected, const json& got) {
  std::string shown = got.dump();
  // Keeps messages short: text of 81 bytes or more becomes its first 77 plus "...", 80 in all.
  if (shown.size() > 80) shown = shown.substr(0, 77) + "...";
  throw JsonDecodeError("expected " + expected + ", got " + jsonKindName(got) + " " + shown);
}
}  // namespace

std::string textOf(const std::string& v) { return v; }
std::string textOf(const char* v) { return v ? std::string(v) : std::string("null"); }
std::string textOf(bool v) { return v ? "true" : "false"; }
// A JSON string loses its quotes, while other kinds keep their JSON spelling.
std::string textOf(const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

std::string textOf(double v) {
  // These go first because to_chars would write "nan" or "inf", to which the whole-number rule
  // below would add ".0".
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same double,
  // which fits easily in 64 characters. So 3.0 gives "3" and then "3.0", while 0.5 and 1e+22 stay
  // as they are.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string out(buf, end);
  // Whole numbers keep a fractional digit, so a real never reads like an integer.
  if (out.find_first_of(".e") == std::string::npos) out += ".0";
  return out;
}

namespace detail {

namespace {
// The envelope's members are read the same whichever order the answer keeps.
template <class J>
BasicEnvelope<J> readEnvelopeOf(const J& j) {
  // Hides the outer fail so that both JSON kinds can be reported through it. It always throws, so
  // the code after each check may rely on the checked type.
  auto fail = [](const std::string& expected, const J& got) { vokra::fail(expected, json(got)); };
  if (!j.is_object()) fail("a Result object", j);
  BasicEnvelope<J> env;
  auto code = j.find("code");
  // A missing member is reported as a JSON null, so the message ends in "got null null".
  if (code == j.end() || !code->is_string()) fail("text for \"code\"", code == j.end() ? J() : *code);
  env.code = code->template get<std::string>();
  auto msg = j.find("msg");
  // A missing "msg" and a null one both leave the optional empty; another kind than text is
  // refused.
  if (msg != j.end() && !msg->is_null()) {
    if (!msg->is_string()) fail("text or null for \"msg\"", *msg);
    env.msg = msg->template get<std::string>();
  }
  auto success = j.find("success");
  if (success == j.end() || !success->is_boolean()) {
    fail("a boolean for \"success\"", success == j.end() ? J() : *success);
  }
  env.success = success->template get<bool>();
  auto data = j.find("data");
  // Points into `j` without copying, so a large payload is not duplicated.
  if (data != j.end() && !data->is_null()) env.data = &*data;
  return env;
}
}  // namespace

Envelope readEnvelope(const json& j) { return readEnvelopeOf(j); }
BasicEnvelope<nlohmann::ordered_json> readEnvelope(const nlohmann::ordered_json& j) { return readEnvelopeOf(j); }

std::string envelopeText(const std::string& code, const std::optional<std::string>& msg, bool success,
                         const std::string& dataText) {
  return "Result{code: " + code + ", msg: " + textOf(msg) + ", success: " + textOf(success) + ", data: " + dataText +
         "}";
}

std::int64_t readTotal(const json& j) {
  if (!j.is_object()) fail("a PagedResults object", j);
  auto total = j.find("total");
  if (total == j.end() || !total->is_number()) fail("a number for \"total\"", total == j.end() ? json() : *total);
  // Must come before the integer test, which is also true for unsigned numbers: a total above the
  // signed maximum would otherwise turn negative in the conversion.
  if (total->is_number_unsigned()) {
    auto u = total->get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail("a total in range", *total);
    return static_cast<std::int64_t>(u);
  }
  if (total->is_number_integer()) return total->get<std::int64_t>();
  // A total written as a real is accepted and cut toward zero: 12.7 gives 12.
  const double t = std::trunc(total->get<double>());
  // The bounds lie just inside the 64-bit range, so the cast below is defined; the negated form
  // also refuses NaN.
  if (!(t >= -9.2e18 && t <= 9.2e18)) fail("a total in range", *total);
  return static_cast<std::int64_t>(t);
}

// The reference points into `j`, which must outlive it. An empty array is accepted.
const json& readRows(const json& j) {
  auto rows = j.find("rows");
  if (rows == j.end() || !rows->is_array()) fail("an array for \"rows\"", rows == j.end() ? json() : *rows);
  return *rows;
}

}  // namespace detail

Result<void> Result<void>::fromJson(const json& j) {
  auto env = detail::readEnvelope(j);
  return Result(std::move(env.code), std::move(env.msg), env.success);
}

// Prints the same form as a Result with a payload type whose data is absent.
std::string Result<void>::toString() const { return detail::envelopeText(code, msg, success, "null"); }

std::int64_t Decode::integer(const json& v) {
  // The parser stores non-negative integers as unsigned, so 3 takes this branch and -3 the one
  // below.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail("an integer in range", v);
    return static_cast<std::int64_t>(u);
  }
  if (!v.is_number_integer()) fail("an integer", v);
  return v.get<std::int64_t>();
}

double Decode::real(const json& v) {
  // Whole numbers are not widened: 3 fails where 3.0 passes.
  if (!v.is_number_float()) fail("a real number", v);
  return v.get<double>();
}

bool Decode::boolean(const json& v) {
  if (!v.is_boolean()) fail("a boolean", v);
  return v.get<bool>();
}

std::string Decode::text(const json& v) {
  if (!v.is_string()) fail("text", v);
  return v.get<std::string>();
}

Pair<std::int64_t, std::int64_t> Decode::intPair(const json& v) {
  requireObject(v, "Pair");
  // A missing member reaches Decode::integer as null and so fails there.
  return Pair<std::int64_t, std::int64_t>::fromJson(v, &Decode::integer, &Decode::integer);
}

JsonMap Decode::jsonMap(const json& v) {
  requireObject(v, "JsonMap");
  return JsonMap::fromJson(v);
}

void Decode::requireObject(const json& v, const char* what) {
  if (!v.is_object()) fail(std::string("a JSON object for ") + what, v);
}

}  // namespace vokra
