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

DictRes decodeBytes(std::string bytes) { return decodeDictResource(dictResourceText(std::move(bytes))); }

TEST(DictResFile, GzipAndPlainFilesDecodeToEqualResources) {
  const std::string plain = test::envelopeText(test::sampleDictRes({.words = 20}));
  const DictRes fromPlain = decodeBytes(plain);
  const DictRes fromGzip = decodeBytes(gzip(plain));
  EXPECT_EQ(fromPlain, fromGzip);
  ASSERT_TRUE(fromPlain.words);
  EXPECT_EQ(fromPlain.words->size(), 20u);
  EXPECT_EQ(fromPlain.sentences->size(), 100u);
  EXPECT_EQ(fromPlain.verbTenses->size(), 20u);
}

TEST(DictResFile, UnusableFilesAreRejectedWithTheirMessage) {
  struct Case {
    const char* name;
    std::string bytes;
    DictResRejected::Reason reason;
    std::string message;
  };
  const json book = test::sampleDictRes({.words = 1, .extras = false});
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
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      decodeBytes(c.bytes);
      ADD_FAILURE() << "accepted";
    } catch (const DictResRejected& e) {
      EXPECT_EQ(e.reason(), c.reason);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(DictResFile, TextThatIsNotJsonFailsToDecode) {
  const char* cases[] = {"{", "", "   ", R"({"success": true, "data": {}} trailing)", R"({"success": true, "data": {"dict": })"};
  for (const char* bytes : cases) {
    SCOPED_TRACE(bytes);
    EXPECT_THROW(decodeBytes(bytes), JsonDecodeError);
  }
  // A file that claims to be gzip but is not a complete stream.
  EXPECT_ANY_THROW(decodeBytes(std::string("\x1F\x8B", 2)));
  std::string cut = gzip(test::envelopeText(test::sampleDictRes({.words = 2})));
  cut.resize(cut.size() / 2);
  EXPECT_ANY_THROW(decodeBytes(cut));
}

TEST(DictResFile, MalformedUtf8BecomesReplacementCharactersAndTheRestReadsNormally) {
  json data = test::sampleDictRes({.words = 2, .extras = false});
  data["sentences"][0]["english"] = "BAD_HERE";
  std::string text = test::envelopeText(data);
  const auto at = text.find("BAD_HERE");
  text.replace(at, 8, "caf\xC3 ok \xFF");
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
