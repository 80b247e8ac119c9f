// A system record read straight into row cells must give exactly what the general reader gives, and
// must hand every record it cannot read that way to the general reader (which repairs or refuses it).

#include "app/services/sync/sys_record_cells.h"

#include <gtest/gtest.h>

#include <string>

#include "app/db/tables/daily_stats.h"
#include "app/db/tables/words.h"
#include "tests/support/test_env.h"

namespace vokra {
namespace {

// 3 bytes: 0x00 0xff 0x10.
constexpr const char* kWordFields = R"("id":"w1","spell":"bear","popularity":7,"embedding1bit":"AP8Q")";

// Pastes `more` right before the closing brace, so it must be empty or begin with a comma. A key
// that kWordFields already holds then occurs twice in the text, which is what the repeated-key
// case relies on.
std::string word(const std::string& more) { return std::string("{") + kWordFields + more + "}"; }

// Runs each record through plainCells and checks whether it was taken without the general reader.
// Where it was, generalCells must succeed with equal cells, and cells, the entry that picks
// between the two, must give them as well. For a declined record only the declining is checked.
TEST(SysRecordCells, AgreesWithTheGeneralReader) {
  const auto& words = Word::tableInfo();
  const auto& books = Dict::tableInfo();
  const std::string stamps = R"(,"createTime":1700000000123,"updateTime":1700000000999)";
  // `shared` goes in as raw JSON, so the same record can carry false or 1. The two book cases
  // differ in nothing else, which pins the refusal of the second on the number standing in for a
  // boolean.
  auto book = [](const std::string& shared) {
    return R"({"id":"d1","isReady":true,"isShared":)" + shared +
           R"(,"name":"书","wordCount":3,"ownerId":"15118","visible":true,"editable":false,"deletable":true,"popularityLimit":null,)"
           R"("createTime":1700000000000,"updateTime":1700000000000})";
  };
  const auto& stats = UserStudyDailyStat::tableInfo();
  // `date` is raw JSON too: a number goes in bare, and text must bring its own quotes.
  auto stat = [](const std::string& date) {
    return R"({"userId":"u1","date":)" + date + R"(,"studySeconds":1,"reviewCount":2,"createTime":1,"updateTime":2})";
  };
  // Wraps 1 in 70 arrays. The value sits under a key the table does not know, yet it still counts:
  // the shallow "extra" value above is skipped, while this one makes the plain reader give up.
  std::string deep = "1";
  for (int i = 0; i < 70; ++i) deep = "[" + deep + "]";
  struct Case {
    const char* name;
    const db::TableInfo& table;
    std::string text;
    bool plain;  // read without the general reader
    // False in one case only. That record is the one of the first case, so the flag alone turns an
    // accepted record into a declined one: its embedding1bit is text, and without Base64 decoding
    // text is no byte value.
    bool fromBase64 = true;
  } cases[] = {
      {"milliseconds and Base64", words, word(stamps), true},
      {"ISO-8601 stamps", words, word(R"(,"createTime":"2024-05-01T08:30:00.000","updateTime":"2024-05-01T08:30:00.123Z")"), true},
      {"a stamp before 1970", words, word(R"(,"createTime":-1500,"updateTime":0)"), true},
      {"nulls and unknown keys, nested ones too", words,
       word(stamps + R"(,"shortDesc":null,"extra":{"a":[1,{"b":2}]},"more":"x")"), true},
      {"escapes in values and keys", words,
       R"({"id":"w\u0031","sp\u0065ll":"\u4e2d\n\"\\","popularity":-3,"createTime":1,"updateTime":2})", true},
      {"bytes as an array", words, R"({"id":"w","spell":"s","popularity":0,"embedding1bit":[0,255,3],"createTime":1,"updateTime":2})", true},
      {"booleans", books, book("false"), true},
      {"a date in milliseconds", stats, stat("1700000000000"), true},
      {"a date before 1970", stats, stat("-86400000"), true},
      {"a date as ISO-8601 text", stats, stat(R"("2024-05-01T00:00:00")"), true},

      {"a stamp with a blank for the T is repaired", words, word(R"(,"createTime":"2024-05-01 08:30:00","updateTime":1)"), false},
      {"a missing stamp becomes now", words, word(R"(,"createTime":1)"), false},
      {"a null stamp becomes now", words, word(R"(,"createTime":1,"updateTime":null)"), false},
      {"a stamp past 64 bits", words, word(R"(,"createTime":18446744073709551615,"updateTime":1)"), false},
      {"a required value missing", words, R"({"id":"w","popularity":1,"createTime":1,"updateTime":2})", false},
      {"a required value null", words, R"({"id":"w","spell":null,"popularity":1,"createTime":1,"updateTime":2})", false},
      {"a fraction for an integer", words, word(stamps + R"(,"popularity":1.0)"), false},
      {"text for an integer", words, R"({"id":"w","spell":"s","popularity":"7","createTime":1,"updateTime":2})", false},
      {"an integer past 64 bits", words, R"({"id":"w","spell":"s","popularity":9223372036854775808,"createTime":1,"updateTime":2})", false},
      {"a number for text", words, R"({"id":5,"spell":"s","popularity":1,"createTime":1,"updateTime":2})", false},
      {"a byte out of range", words, R"({"id":"w","spell":"s","popularity":0,"embedding1bit":[256],"createTime":1,"updateTime":2})", false},
      {"bad Base64", words, word(stamps + R"(,"embedding1bit":"@@@")"), false},
      {"Base64 text where it is not decoded", words, word(stamps), false, false},
      {"a repeated key", words, word(stamps + R"(,"spell":"beer")"), false},
      {"1 for true", books, book("1"), false},
      {"a date past what a date-time holds", stats, stat("9000000000000000000"), false},
      {"a date in seconds with a fraction", stats, stat("1700000000.5"), false},
      {"cut short", words, R"({"id":"w","spell":"s",)", false},
      {"text after the object", words, word(stamps) + " x", false},
      {"not an object", words, R"(["id","w"])", false},
      {"a lone surrogate", words, R"({"id":"\ud800","spell":"s","popularity":0,"createTime":1,"updateTime":2})", false},
      {"malformed UTF-8", words, "{\"id\":\"\xC3\x28\",\"spell\":\"s\",\"popularity\":0,\"createTime\":1,\"updateTime\":2}", false},
      {"nested too deep", words, word(stamps + ",\"junk\":" + deep), false},
      {"empty text", words, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool fromBase64 = c.fromBase64;
    // An empty optional means the record was declined, not that it has no cells.
    const auto plain = sys_record::plainCells(c.table, c.text, fromBase64);
    EXPECT_EQ(plain.has_value(), c.plain);
    std::optional<std::vector<db::Cell>> general;
    std::string refusal;
    try {
      // The general reader throws on records it can't repair. That is fine for a declined record,
      // so the text is only kept, to explain the failure if the plain reader did accept this one.
      general = sys_record::generalCells(c.table, c.text, fromBase64);
    } catch (const std::exception& e) {
      refusal = e.what();
    }
    // Nothing to compare for a declined record: the general reader either threw or may have filled
    // a stamp with the current time, which differs from call to call.
    if (!plain) continue;
    ASSERT_TRUE(general) << "the general reader refuses it: " << refusal;
    EXPECT_TRUE(*plain == *general);
    EXPECT_TRUE(sys_record::cells(c.table, c.text, fromBase64) == *general);
  }
}

// Near a change of offset a local wall time occurs twice; the stamps must still be what the general
// reader makes of them, on both sides of the change and away from it.
TEST(SysRecordCells, StampsNearAChangeOfOffsetAsTheGeneralReaderReadsThem) {
  // Fixes the local zone, since the result of the test would otherwise depend on the machine it
  // runs on.
  test::ScopedTimeZone zone("Europe/Berlin");
  // Berlin leaves summer time on 2026-10-25 at 01:00 UTC, so 00:30 and 01:30 UTC are both 02:30 on
  // the wall there. On 2026-03-29 the change is also at 01:00 UTC, and 01:30 UTC is already 03:30.
  // The July stamp is far from a change and has milliseconds to keep.
  for (const DateTime& at : {DateTime::utc(2026, 10, 25, 0, 30), DateTime::utc(2026, 10, 25, 1, 30),
                             DateTime::utc(2026, 3, 29, 1, 30), DateTime::utc(2026, 7, 1, 12, 0, 0, 250)}) {
    SCOPED_TRACE(at.toUtc().toIso8601String());
    const std::string ms = std::to_string(at.millisecondsSinceEpoch());
    const std::string text = word(",\"createTime\":" + ms + ",\"updateTime\":" + ms);
    const auto plain = sys_record::plainCells(Word::tableInfo(), text, true);
    // Must stop here on failure, as the next line dereferences the result.
    ASSERT_TRUE(plain);
    EXPECT_TRUE(*plain == sys_record::generalCells(Word::tableInfo(), text, true));
  }
}

// Comparing two readers can't show a mistake they share, so this test checks the values themselves
// after the cells have become a Word row.
TEST(SysRecordCells, ReadsTheValuesThemselves) {
  const auto cells = sys_record::plainCells(
      Word::tableInfo(), word(R"(,"shortDesc":null,"createTime":1700000000123,"updateTime":1700000000999)"), true);
  ASSERT_TRUE(cells);
  // Hands fromCells its own copy of the cells, leaving `cells` as it was.
  const auto row = Word::fromCells(std::vector<db::Cell>(*cells));
  EXPECT_EQ(row.id, "w1");
  EXPECT_EQ(row.spell, "bear");
  EXPECT_EQ(row.popularity, 7);
  EXPECT_FALSE(row.shortDesc);
  ASSERT_TRUE(row.embedding1bit);
  EXPECT_EQ(*row.embedding1bit, (db::Bytes{0x00, 0xff, 0x10}));
  EXPECT_EQ(row.createTime.millisecondsSinceEpoch(), 1700000000123);
  EXPECT_EQ(row.updateTime.millisecondsSinceEpoch(), 1700000000999);
}

// When neither reader can use the text, cells must throw rather than return a partial row. The
// type of the exception is left open.
TEST(SysRecordCells, TheGeneralReaderRefusesWhatNoRowCanTake) {
  for (const std::string& text : {std::string(R"(["id"])"), std::string(R"({"id":"w")"),
                                 word(R"(,"embedding1bit":"@@@","createTime":1,"updateTime":1)")}) {
    SCOPED_TRACE(text);
    EXPECT_ANY_THROW(sys_record::cells(Word::tableInfo(), text, true));
  }
}

}  // namespace
}  // namespace vokra
