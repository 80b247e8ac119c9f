// The conversion's event stream read chunk by chunk: blocks cut anywhere (inside a character too)
// come out as if whole, the line rules of event and data, and the failures of malformed bytes.
#include "app/api/pdf_event_stream_parser.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vokra {
namespace {

using PdfEvents = std::vector<PdfStreamEvent>;

// An empty optional means that no such line appeared in the block, which is different from a line
// with empty text.
PdfStreamEvent pdfEv(std::optional<std::string> event, std::optional<std::string> data) { return {event, data}; }

// One parser takes all the chunks, so a block or character cut between two of them must be carried
// over inside it.
PdfEvents pdfFeedAll(const std::vector<std::string>& chunks) {
  PdfEventStreamParser parser;
  PdfEvents out;
  for (const auto& c : chunks) {
    auto got = parser.feed(c);
    out.insert(out.end(), got.begin(), got.end());
  }
  // Only the end of the body can show that a character stayed incomplete, so that failure comes
  // from here. A block without its closing blank line is dropped quietly.
  parser.finish();
  return out;
}

TEST(PdfEventStreamParserTest, BlocksComeOutTheSameHoweverTheBytesAreCut) {
  const std::string body = "event: page_start\ndata: 2\n\nevent:page\ndata: apple\t苹果\ndata:  释义  \n\n";
  // The space after the colon is optional, and blanks around a value are trimmed while the tab
  // inside it stays. Two data lines are joined with a newline.
  const PdfEvents whole = {pdfEv("page_start", "2"), pdfEv("page", "apple\t苹果\n释义")};
  ASSERT_EQ(pdfFeedAll({body}), whole);
  // Every cut, including the three inside each byte sequence of "苹", "果" and "释".
  for (size_t cut = 1; cut < body.size(); ++cut) {
    // Cuts run from 1 to size - 1, so neither half is ever empty.
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(pdfFeedAll({body.substr(0, cut), body.substr(cut)}), whole);
  }
  // One byte at a time.
  std::vector<std::string> bytes;
  for (char c : body) bytes.emplace_back(1, c);
  EXPECT_EQ(pdfFeedAll(bytes), whole);
}

TEST(PdfEventStreamParserTest, LineRules) {
  struct Case {
    const char* name;
    std::string body;
    PdfEvents expected;
  };
  // An empty data line still takes part in the join, giving "1\n\n3". In the CR case no two
  // newlines are adjacent, so the block never closes and nothing comes out.
  const std::vector<Case> cases = {
      {"data without an event line", "data: x\n\n", {pdfEv(std::nullopt, "x")}},
      {"event without a data line", "event: complete\n\n", {pdfEv("complete", std::nullopt)}},
      {"an unknown event is still a block", "event: ping\ndata: 1\n\n", {pdfEv("ping", "1")}},
      {"prefixes only at the line start", " event: page\n data: x\n\n", {pdfEv(std::nullopt, std::nullopt)}},
      {"prefixes are case-sensitive", "Event: page\nDATA: x\n\n", {pdfEv(std::nullopt, std::nullopt)}},
      {"the last event line wins, data lines join", "event: a\nevent: b\ndata: 1\ndata:\ndata: 3\n\n",
       {pdfEv("b", "1\n\n3")}},
      {"other lines are ignored", ": comment\nid: 4\nevent: page\ndata: x\n\n", {pdfEv("page", "x")}},
      {"a trailing partial block is dropped", "event: page\ndata: a\n\nevent: page\ndata: b\n", {pdfEv("page", "a")}},
      {"CR is no line end", "event: page\r\ndata: x\r\n\r\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(pdfFeedAll({c.body}), c.expected);
  }
}

TEST(PdfEventStreamParserTest, MalformedBytesFail) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
  };
  // The second case splits the fault across chunks: E9 needs continuation bytes, and the A that
  // disproves it arrives later. C0 AF is a two-byte spelling of the slash, which UTF-8 forbids.
  const std::vector<Case> cases = {
      {"a stray continuation byte", {"data: \x80\n\n"}},
      {"a lead byte without its continuation", {"data: \xE9", "A\n\n"}},
      {"an overlong form", {"data: \xC0\xAF\n\n"}},
      {"a body that ends inside a character", {"event: page\ndata: \xE9\x87"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_THROW(pdfFeedAll(c.chunks), PdfStreamDecodeError);
  }
}

}  // namespace
}  // namespace vokra
