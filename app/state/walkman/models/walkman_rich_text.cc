#include "app/state/walkman/models/walkman_rich_text.h"

namespace vokra {

RichText parseRichText(std::string_view source) {
  static constexpr std::string_view kOpen = "<b>", kClose = "</b>";
  RichText out;
  std::size_t copied = 0;  // source bytes already in the output
  std::size_t from = 0;    // where the next opening tag is looked for
  while (true) {
    const auto open = source.find(kOpen, from);
    if (open == std::string_view::npos) break;
    const auto close = source.find(kClose, open + kOpen.size());
    if (close == std::string_view::npos) break;
    const auto inner = source.substr(open + kOpen.size(), close - open - kOpen.size());
    // The pattern's "." does not cross a line end: this tag pairs with nothing, a later one may.
    if (inner.find('\n') != std::string_view::npos) {
      from = open + 1;
      continue;
    }
    out.text.append(source.substr(copied, open - copied));
    const std::size_t start = out.text.size();
    out.text.append(inner);
    if (!inner.empty()) out.bold.push_back({start, out.text.size()});
    copied = from = close + kClose.size();
  }
  out.text.append(source.substr(copied));
  return out;
}

}  // namespace vokra
