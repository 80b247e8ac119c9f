#include "app/api/pdf_event_stream_parser.h"

#include "app/util/text.h"

namespace vokra {

namespace {

// How many bytes the sequence that `lead` starts has; 0 for a byte that starts none.
std::size_t pdfStreamSequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Where the incomplete character at the end of `bytes` starts; bytes.size() when it ends whole.
std::size_t pdfStreamCompletePrefix(std::string_view bytes) {
  const std::size_t n = bytes.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(bytes[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // a continuation byte: look further back
    const std::size_t need = pdfStreamSequenceLength(c);
    return need > back ? n - back : n;
  }
  return n;  // malformed, if at all, is found by the check of the whole
}

// Well-formed UTF-8; a NUL byte is a character like any other here.
bool pdfStreamIsUtf8(std::string_view bytes) {
  std::size_t start = 0;
  while (start <= bytes.size()) {
    const std::size_t nul = std::min(bytes.find('\0', start), bytes.size());
    if (!text::isUtf8(bytes.substr(start, nul - start))) return false;
    start = nul + 1;
  }
  return true;
}

}  // namespace

std::vector<PdfStreamEvent> PdfEventStreamParser::feed(std::string_view bytes) {
  _pendingBytes.append(bytes);
  const std::size_t whole = pdfStreamCompletePrefix(_pendingBytes);
  const std::string_view complete = std::string_view(_pendingBytes).substr(0, whole);
  if (!pdfStreamIsUtf8(complete)) throw PdfStreamDecodeError("数据不是有效的 UTF-8");
  _text.append(complete);
  _pendingBytes.erase(0, whole);

  std::vector<PdfStreamEvent> events;
  std::size_t pos;
  while ((pos = _text.find("\n\n")) != std::string::npos) {
    events.push_back(parseBlock(std::string_view(_text).substr(0, pos)));
    _text.erase(0, pos + 2);
  }
  return events;
}

void PdfEventStreamParser::finish() {
  const bool cut = !_pendingBytes.empty();
  _pendingBytes.clear();
  _text.clear();
  if (cut) throw PdfStreamDecodeError("数据在一个字符的中间结束");
}

PdfStreamEvent PdfEventStreamParser::parseBlock(std::string_view block) {
  PdfStreamEvent out;
  std::size_t start = 0;
  while (start <= block.size()) {
    const std::size_t end = std::min(block.find('\n', start), block.size());
    const std::string_view line = block.substr(start, end - start);
    if (line.starts_with("event:")) {
      out.event = text::trim(line.substr(6));
    } else if (line.starts_with("data:")) {
      const std::string piece = text::trim(line.substr(5));
      out.data = out.data ? *out.data + "\n" + piece : piece;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace vokra
