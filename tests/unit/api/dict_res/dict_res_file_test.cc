// The dictionary resource file: gzip or plain bytes, UTF-8 repair and the envelope around the resource.

#include <gtest/gtest.h>

#include <string>

#include "app/api/dict_res/dict_res_file.h"
#include "app/api/result.h"
#include "app/util/gzip.h"
#include "tests/support/dict_res_sample.h"

namespace vokra {
namespace {

using nlohmann::json;

// Runs both stages without explicit limits, bytes to text and then text to resource, so an
// exception from either one reaches the calling test unchanged.
DictRes decodeBytes(std::string bytes) { return decodeDictResource(dictResourceText(std::move(bytes))); }

TEST(DictResFile, GzipAndPlainFilesDecodeToEqualResources) {
  const std::string plain = test::envelopeText(test::sampleDictRes({.words = 20}));
  const DictRes fromPlain = decodeBytes(plain);
  const DictRes fromGzip = decodeBytes(gzip(plain));
  EXPECT_EQ(fromPlain, fromGzip);
  // Two resources that decoded to nothing would also compare equal, so the counts show that
  // content was really read. This assertion has to come first because words is dereferenced right
  // after it.
  ASSERT_TRUE(fromPlain.words);
  EXPECT_EQ(fromPlain.words->size(), 20u);
  EXPECT_EQ(fromPlain.sentences->size(), 100u);
  EXPECT_EQ(fromPlain.verbTenses->size(), 20u);
}

TEST(DictResFile, UnusableFilesAreRejectedWithTheirMessage) {
  struct Case {
    const char* name;
    // A std::string and not a C string, because gzip output and the stray-byte case contain zero
    // bytes that would cut a C string short.
    std::string bytes;
    DictResRejected::Reason reason;
    std::string message;
  };
  const json book = test::sampleDictRes({.words = 1, .extras = false});
  const std::string kTrailing = "词典资源的压缩数据之后还有多余的内容，无法导入";
  // The expected order of judgement is the top-level kind, then success, then data: with success
  // false, {"words": 5} must give the server's message and not a decode error. Only the boolean
  // true passes as success, and a missing msg leaves nothing after the colon.
  const Case cases[] = {
      {"a one-byte file is plain text, and no object", "7", DictResRejected::Reason::notAnObject,
       "词典资源 JSON 顶层结构非对象"},
      {"a top-level array", "[1, 2]", DictResRejected::Reason::notAnObject, "词典资源 JSON 顶层结构非对象"},
      {"success false with the server's message", R"({"success": false, "msg": "词典不存在", "data": null})",
       DictResRejected::Reason::failed, "词典资源请求失败: 词典不存在"},
      {"success missing and no message", R"({"code": "SUCCESS", "data": {}})", DictResRejected::Reason::failed,
       "词典资源请求失败: "},
      {"success as text is not true", R"({"success": "true", "data": {}})", DictResRejected::Reason::failed,
       "词典资源请求失败: "},
      {"a failed request whose data comes first and would not decode",
       R"({"data": {"words": 5}, "msg": "忙", "success": false})", DictResRejected::Reason::failed,
       "词典资源请求失败: 忙"},
      {"data null", R"({"success": true, "data": null})", DictResRejected::Reason::noData,
       "词典资源 data 为空或结构不正确"},
      {"data missing", R"({"success": true})", DictResRejected::Reason::noData, "词典资源 data 为空或结构不正确"},
      {"data an array", R"({"success": true, "data": []})", DictResRejected::Reason::noData,
       "词典资源 data 为空或结构不正确"},
      // A whole resource whose file goes on: a spliced or damaged download, not the book the server sent.
      {"garbage after the gzip stream", gzip(test::envelopeText(book)) + "<html>502</html>",
       DictResRejected::Reason::trailingData, kTrailing},
      {"one stray byte after it", gzip(test::envelopeText(book)) + std::string(1, '\0'),
       DictResRejected::Reason::trailingData, kTrailing},
      {"a second gzip member, which would go unread", gzip(test::envelopeText(book)) + gzip("{}"),
       DictResRejected::Reason::trailingData, kTrailing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeBytes(c.bytes);
      // Reached only when no exception was thrown, so without it an accepted file would pass the
      // case silently.
      ADD_FAILURE() << "accepted";
    } catch (const DictResRejected& e) {
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(DictResFile, ResourcesPastTheLimitsAreRefusedBeforeTheyAreKept) {
  json oneWord = test::sampleDictRes({.words = 1, .extras = false});
  const std::string plain = test::envelopeText(oneWord);
  json longSpelling = oneWord;
  longSpelling["words"][0]["spell"] = std::string(2000, 'a');
  // The 1000 decoded quotes meet a cap of 999 below, so the value is too long by one byte even
  // after unescaping.
  json longEscaped = oneWord;
  longEscaped["words"][0]["shortDesc"] = std::string(1000, '"');  // written as 2000 bytes of escapes
  json atTheCap = oneWord;
  // Exactly as long as the 1024-byte cap it is paired with, which must still be accepted: the
  // limit is inclusive.
  atTheCap["words"][0]["spell"] = std::string(1024, 'a');
  struct Case {
    const char* name;
    std::string bytes;
    DictResLimits limits;
    std::string message;  // empty: decodes
  };
  // The first case expands to 4 << 20 = 4194304 zero bytes against a cap of 1048576, which the
  // message prints as 1 MB; the caps derived from plain.size() are printed in bytes. Sizes one
  // below and equal to the text pin the boundary from both sides.
  const Case cases[] = {
      {"a gzip bomb", gzip(std::string(4u << 20, '\0')), {.maxTextBytes = 1u << 20},
       "词典资源解压后超过 1 MB，无法导入"},
      {"gzip text one byte past the cap", gzip(plain), {.maxTextBytes = plain.size() - 1},
       "词典资源解压后超过 " + std::to_string(plain.size() - 1) + " 字节，无法导入"},
      {"gzip text at the cap", gzip(plain), {.maxTextBytes = plain.size()}, ""},
      {"plain text past the cap", plain, {.maxTextBytes = plain.size() - 1},
       "词典资源解压后超过 " + std::to_string(plain.size() - 1) + " 字节，无法导入"},
      {"a spelling past the field cap", test::envelopeText(longSpelling), {.maxFieldBytes = 1024},
       "词典资源的字段 WordDto.spell 超过 1024 字节，无法导入"},
      {"escaped text past the field cap", gzip(test::envelopeText(longEscaped)), {.maxFieldBytes = 999},
       "词典资源的字段 WordDto.shortDesc 超过 999 字节，无法导入"},
      {"a spelling at the field cap", test::envelopeText(atTheCap), {.maxFieldBytes = 1024}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Both stages get the same limits, so a case fails as tooLarge whichever of them notices the
      // excess.
      const DictRes res = decodeDictResource(dictResourceText(c.bytes, c.limits), c.limits);
      EXPECT_EQ(c.message, "") << "accepted";
      ASSERT_TRUE(res.words);
      EXPECT_EQ(res.words->size(), 1u);
    } catch (const DictResRejected& e) {
      // A case meant to decode also lands here if it is refused, and then fails because its empty
      // message differs from the text of the rejection.
      EXPECT_EQ(e.reason(), DictResRejected::Reason::tooLarge);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The cap holds only while a resource is decoded: the same long spelling through a transfer object
  // decoded on its own is read whole.
  EXPECT_EQ(WordDto::fromJson(longSpelling["words"][0]).spell.size(), 2000u);
}

TEST(DictResFile, TextThatIsNotJsonFailsToDecode) {
  // An empty or blank file is text without a JSON value, so it counts as a decode error and not as
  // a DictResRejected. The same goes for words after a complete object, unlike bytes after a
  // complete gzip stream.
  const char* cases[] = {"{", "", "   ", R"({"success": true, "data": {}} trailing)", R"({"success": true, "data": {"dict": })"};
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_THROW(decodeBytes(bytes), JsonDecodeError);
  }
  // A file that claims to be gzip but is not a complete stream.
  EXPECT_ANY_THROW(decodeBytes(std::string("\x1F\x8B", 2)));
  // Half of a real stream keeps a valid gzip header but loses its end. The type of the exception
  // is left open here, unlike in the loop above.
  std::string cut = gzip(test::envelopeText(test::sampleDictRes({.words = 2})));
  cut.resize(cut.size() / 2);
  EXPECT_ANY_THROW(decodeBytes(cut));
}

TEST(DictResFile, MalformedUtf8BecomesReplacementCharactersAndTheRestReadsNormally) {
  json data = test::sampleDictRes({.words = 2, .extras = false});
  // An ASCII marker goes in first and is swapped in the finished text, since nlohmann's dump
  // throws by default on a string that is not valid UTF-8.
  data["sentences"][0]["english"] = "BAD_HERE";
  std::string text = test::envelopeText(data);
  const auto at = text.find("BAD_HERE");
  // C3 announces a continuation byte but meets a space, and FF never occurs in UTF-8. Each becomes
  // one U+FFFD (EF BF BD), and the space after C3 must survive.
  text.replace(at, 8, "caf\xC3 ok \xFF");
  // The gzip round shows that the repair also covers text that was compressed with the bad bytes
  // inside.
  for (const std::string& bytes : {text, gzip(text)}) {
    const DictRes res = decodeBytes(bytes);
    ASSERT_TRUE(res.sentences);
    EXPECT_EQ((*res.sentences)[0].english, "caf\xEF\xBF\xBD ok \xEF\xBF\xBD");
    EXPECT_EQ((*res.sentences)[1].english, data["sentences"][1]["english"].get<std::string>());
    EXPECT_EQ(res.words->size(), 2u);
  }
}

}  // namespace
}  // namespace vokra
