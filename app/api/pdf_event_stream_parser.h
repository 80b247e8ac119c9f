#pragma once
// The event stream of the PDF word-list conversion, read as its bytes arrive. The body is UTF-8; a
// character split between two chunks is decoded whole and malformed bytes end the reading. Blocks end
// at a pair of line feeds; in a block, a line that starts with "event:" names the event and each line
// that starts with "data:" adds one line of data (both trimmed; data lines joined by "\n"). Other
// lines are ignored. Text after the last pair of line feeds is dropped when the body ends.

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vokra {

struct PdfStreamEvent {
  std::optional<std::string> event;  // none without an "event:" line
  std::optional<std::string> data;   // none without a "data:" line
  bool operator==(const PdfStreamEvent&) const = default;
};

class PdfStreamDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PdfEventStreamParser {
 public:
  // The blocks that `bytes` completes, in order. Throws PdfStreamDecodeError on malformed UTF-8.
  std::vector<PdfStreamEvent> feed(std::string_view bytes);
  // The end of the body: throws PdfStreamDecodeError when it cuts a character; a partial block is dropped.
  void finish();

  static PdfStreamEvent parseBlock(std::string_view block);

 private:
  std::string _pendingBytes;  // the start of a character that the next chunk completes
  std::string _text;          // decoded text after the last complete block
};

}  // namespace vokra
