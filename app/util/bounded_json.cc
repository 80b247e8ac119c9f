#include "app/util/bounded_json.h"

namespace vokra::boundedJson {

bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (c == '\\') ++i;  // the escaped character cannot end the string
      else if (c == '"') inString = false;
      continue;
    }
    switch (c) {
      case '"': inString = true; break;
      case '[':
      case '{':
        if (++depth > limit) return true;
        break;
      case ']':
      case '}':
        // Unbalanced closers make the text invalid anyway; the parser says so.
        if (depth > 0) --depth;
        break;
      default: break;
    }
  }
  return false;
}

std::string tooDeepMessage() { return "nested deeper than " + std::to_string(kMaxDepth) + " levels"; }

}  // namespace vokra::boundedJson
