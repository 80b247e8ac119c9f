#pragma once
// A sentence's highlighted words: every "<b>…</b>" (the shortest match, case-sensitive, within one
// line) becomes a bold run of its inner text; everything else stays as it is, tags that match
// nothing included. The text is never markup, so "<" and "&" show as they are.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

struct RichText {
  struct Run {
    std::size_t start, end;  // byte range of `text` shown bold
    bool operator==(const Run&) const = default;
  };
  std::string text;  // without the matched tags
  std::vector<Run> bold;
};

RichText parseRichText(std::string_view source);

}  // namespace vokra
