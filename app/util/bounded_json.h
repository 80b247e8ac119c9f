#pragma once
// Parsing JSON text that comes from outside the process: the database, the server, files on disk.
//
// The parser keeps its own stack on the heap, but whatever walks the result afterwards (a copy, a
// dump, a comparison, our own readers) recurses once per level, so a value nested a hundred thousand
// deep overflows the stack there. Text that opens more than kMaxDepth arrays and objects at once is
// therefore refused before it is parsed. A number beyond the range of a double, which the parser
// reports as an out-of-range error rather than a parse error, is refused as a parse error too, so a
// caller that handles bad JSON handles every refusal.

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace vokra::boundedJson {

// Far deeper than anything the app or its server writes.
inline constexpr int kMaxDepth = 64;

// Whether `text` has more than `limit` arrays and objects open at once. Brackets inside strings do not
// count. One pass, no allocation.
bool nestsDeeperThan(std::string_view text, int limit = kMaxDepth);

// The message of a refusal for depth.
std::string tooDeepMessage();

enum class Problem { none, invalid, tooDeep };

template <class J>
struct Parsed {
  J value = J(J::value_t::discarded);  // discarded unless `problem` is none
  Problem problem = Problem::none;
  std::string detail;  // the parser's message; it may quote the text read so far
};

// Never throws for bad text. `callback` is the parser's own (it may filter values or watch keys).
template <class J = nlohmann::json>
Parsed<J> tryParse(std::string_view text, typename J::parser_callback_t callback = nullptr) {
  Parsed<J> out;
  if (nestsDeeperThan(text)) {
    out.problem = Problem::tooDeep;
    out.detail = tooDeepMessage();
    return out;
  }
  try {
    out.value = J::parse(text.begin(), text.end(), std::move(callback));
  } catch (const typename J::exception& e) {  // parse_error, or out_of_range for 1e400
    out.value = J(J::value_t::discarded);
    out.problem = Problem::invalid;
    out.detail = e.what();
  }
  return out;
}

// Throws J::parse_error for every refusal, as the parser does for a syntax error.
template <class J = nlohmann::json>
J parse(std::string_view text) {
  if (nestsDeeperThan(text)) throw J::parse_error::create(101, 0, tooDeepMessage(), nullptr);
  try {
    return J::parse(text.begin(), text.end());
  } catch (const typename J::out_of_range& e) {
    throw J::parse_error::create(101, 0, e.what(), nullptr);
  }
}

// A discarded value for every refusal (test with is_discarded()), as the parser gives with
// exceptions off.
template <class J = nlohmann::json>
J parseOrDiscarded(std::string_view text) {
  if (nestsDeeperThan(text)) return J(J::value_t::discarded);
  return J::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
}

}  // namespace vokra::boundedJson
