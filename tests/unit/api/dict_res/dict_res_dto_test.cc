// Decoding and writing the transfer objects of the dictionary content.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "app/api/dict_res/dict_res.h"
#include "app/api/result.h"
#include "app/util/date_time.h"

namespace vokra {
namespace {

using nlohmann::json;

// Milliseconds since the epoch, the integer form in which the decoders accept a time.
const std::int64_t kT = 1714523400000;

// A meaning that decodes as it stands, with its optional fields and updateTime left out. Each call
// returns a new object, so a case can break one field without touching the others.
json meaning() {
  return {{"id", "m1"}, {"wordId", "w1"}, {"ciXing", "n."}, {"meaning", "词"}, {"popularity", 3}, {"createTime", kT}};
}

struct Case {
  const char* name;
  std::function<void()> run;
};

// Passes only if decoding throws JsonDecodeError with the given part in its message, mostly
// "Type.field". An exception of another type is not caught here and fails the test by itself.
void expectDecodeError(const std::function<void()>& decode, const std::string& part) {
  try {
    decode();
    // Reached only when nothing was thrown. It records the failure without throwing, so the
    // handler below is not entered.
    ADD_FAILURE() << "decoded, expected a failure naming " << part;
  } catch (const JsonDecodeError& e) {
    EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
  }
}

TEST(DictResDto, FieldRulesByKindAndPresence) {
  const Case cases[] = {
      {"a number given as a real is truncated",
       [] {
         auto j = meaning();
         j["popularity"] = 12.0;
         EXPECT_EQ(MeaningItemDto::fromJson(j).popularity, 12);
         // Truncation goes toward zero: -3.7 becomes -3, where rounding down would give -4.
         j["popularity"] = -3.7;
         EXPECT_EQ(MeaningItemDto::fromJson(j).popularity, -3);
       }},
      {"a meaning without popularity fails",
       [] {
         auto j = meaning();
         j.erase("popularity");
         expectDecodeError([&] { MeaningItemDto::fromJson(j); }, "MeaningItemDto.popularity");
       }},
      {"a null required value fails like a missing one",
       [] {
         auto j = meaning();
         j["ciXing"] = nullptr;
         expectDecodeError([&] { MeaningItemDto::fromJson(j); }, "MeaningItemDto.ciXing");
       }},
      {"text of another kind fails, required or optional",
       [] {
         auto j = meaning();
         j["meaning"] = 5;
         expectDecodeError([&] { MeaningItemDto::fromJson(j); }, "MeaningItemDto.meaning");
         j = meaning();
         j["ownerId"] = true;
         expectDecodeError([&] { MeaningItemDto::fromJson(j); }, "MeaningItemDto.ownerId");
       }},
      {"a number out of the 64-bit range fails",
       [] {
         auto j = meaning();
         // Far above the largest 64-bit integer, about 9.2e18. The range has to be checked before
         // the conversion, which has no defined result for such a value.
         j["popularity"] = 1e300;
         expectDecodeError([&] { MeaningItemDto::fromJson(j); }, "range");
       }},
      {"optional values missing or null stay absent; unknown keys are ignored",
       [] {
         auto j = meaning();
         j["dictId"] = nullptr;
         j["somethingNew"] = {{"x", 1}};
         auto m = MeaningItemDto::fromJson(j);
         EXPECT_FALSE(m.dictId);
         EXPECT_FALSE(m.ownerId);
         EXPECT_FALSE(m.popularityPercent);
       }},
      {"a missing or null updateTime is the createTime; without createTime the object fails",
       [] {
         auto m = MeaningItemDto::fromJson(meaning());
         EXPECT_EQ(m.updateTime, DateTime::fromMillisecondsSinceEpoch(kT));
         auto j = meaning();
         j["updateTime"] = nullptr;
         // The null is filled from createTime while decoding, so callers always find an updateTime
         // here. With createTime gone as well there is nothing to fill it from, and the error
         // names createTime.
         EXPECT_EQ(MeaningItemDto::fromJson(j).updateTime, m.createTime);
         j.erase("createTime");
         expectDecodeError([&] { MeaningItemDto::fromJson(j); }, "MeaningItemDto.createTime");
       }},
      {"a unit missing or null is 0",
       [] {
         json j = {{"dictId", "b"}, {"wordId", "w"}, {"seq", 4.0}, {"createTime", kT}};
         // A missing unit falls back to 0, while a missing popularity above is an error: the rule
         // belongs to the field and not to its number type.
         EXPECT_EQ(DictWordDto::fromJson(j).unit, 0);
         EXPECT_EQ(DictWordDto::fromJson(j).seq, 4);
         j["unit"] = nullptr;
         EXPECT_EQ(DictWordDto::fromJson(j).unit, 0);
         j["unit"] = 7;
         EXPECT_EQ(DictWordDto::fromJson(j).unit, 7);
       }},
      {"a similar word without spelling or times gets the empty spelling and now in both",
       [] {
         // Taken before decoding, so that together with the later now() it encloses the time the
         // decoder chose.
         const auto before = DateTime::now();
         auto s = SimilarWordDto::fromJson({{"wordId", "a"}, {"similarWordId", "b"}, {"distance", 2}});
         EXPECT_EQ(s.similarWordSpell, "");
         EXPECT_FALSE(s.createTime.isBefore(before));
         EXPECT_FALSE(s.createTime.isAfter(DateTime::now()));
         // Equal times show that the clock was read once for both fields; two readings could
         // differ.
         EXPECT_EQ(s.updateTime, s.createTime);
       }},
      {"a core image with both times null decodes and writes them back as null",
       [] {
         json j = {{"id", "c"}, {"wordId", "w"}, {"word", "apple"}, {"isApplicable", false},
                   {"createTime", nullptr}, {"updateTime", nullptr}};
         auto c = WordCoreImageDto::fromJson(j);
         EXPECT_FALSE(c.createTime);
         EXPECT_FALSE(c.updateTime);
         auto out = c.toJson();
         EXPECT_TRUE(out.at("createTime").is_null());
         EXPECT_TRUE(out.at("updateTime").is_null());
         // Goes through real text, not just the object in memory, so the nulls must survive being
         // written and parsed.
         EXPECT_EQ(WordCoreImageDto::fromJson(json::parse(out.dump())), c);
       }},
      {"dates read ISO text and integer milliseconds; other kinds fail with the converter's error",
       [] {
         auto j = meaning();
         j["createTime"] = "2024-05-01T08:30:00.000";
         // Text without a zone is read as local time, so this holds whatever zone the test runs
         // in.
         EXPECT_EQ(MeaningItemDto::fromJson(j).createTime, DateTime::local(2024, 5, 1, 8, 30));
         // A real number is refused as a date even though the number fields accept one and
         // truncate it.
         for (json bad : {json(1.5), json(true), json::object()}) {
           j["createTime"] = bad;
           try {
             MeaningItemDto::fromJson(j);
             ADD_FAILURE() << bad.dump();
           } catch (const std::invalid_argument& e) {
             EXPECT_NE(std::string(e.what()).find("for CustomDateTimeConverter"), std::string::npos) << e.what();
           }
         }
       }},
      {"a book's optional flags stay absent, its number fields take reals",
       [] {
         // wordCount 10.9 is cut to 10, and a createTime with the day alone is accepted.
         json j = {{"id", "b"}, {"isReady", true}, {"isShared", false}, {"name", "生词本"}, {"wordCount", 10.9},
                   {"ownerId", "u1"}, {"visible", true}, {"createTime", "2024-05-01"}};
         auto d = DictDto::fromJson(j);
         EXPECT_EQ(d.wordCount, 10);
         EXPECT_FALSE(d.editable);
         EXPECT_FALSE(d.deletable);
         // The text "true" is not taken for a boolean.
         j["isReady"] = "true";
         expectDecodeError([&] { DictDto::fromJson(j); }, "DictDto.isReady");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.run();
  }
}

TEST(DictResDto, WritesEveryFieldInTableOrderAndReadsItBack) {
  // Four fields are left out on purpose: authorId, ownerId, updateTime and ttsVoice. They must
  // still appear in the output at their own places, which makes 15 keys from 11.
  json j = {{"id", "s1"}, {"english", "An apple."}, {"chinese", "一个苹果。"}, {"englishDigest", "d"},
            {"theType", "normal"}, {"handCount", 2}, {"footCount", 0}, {"meaningItemId", "m1"},
            {"wordMeaning", "苹果"}, {"createTime", kT}, {"ttsEngine", "e"}};
  auto s = SentenceDto::fromJson(j);
  auto out = s.toJson();
  std::vector<std::string> keys;
  // The order can be checked because the written object keeps the order of insertion; a plain json
  // object would sort its keys and put "chinese" before "english".
  for (const auto& [k, v] : out.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "english", "chinese", "englishDigest", "theType", "handCount",
                                            "footCount", "authorId", "ownerId", "meaningItemId", "wordMeaning",
                                            "createTime", "updateTime", "ttsVoice", "ttsEngine"}));
  // The time came in as milliseconds but is written as ISO text, so the read back below also
  // covers the other form.
  EXPECT_EQ(out.at("createTime"), DateTime::fromMillisecondsSinceEpoch(kT).toIso8601String());
  EXPECT_TRUE(out.at("authorId").is_null());
  EXPECT_EQ(SentenceDto::fromJson(json::parse(out.dump())), s);
}

TEST(DictResDto, ListsAndNestedObjects) {
  const json dict = {{"id", "b"}, {"isReady", true}, {"isShared", true}, {"name", "四级"}, {"wordCount", 1},
                     {"ownerId", "15118"}, {"visible", true}, {"createTime", kT}};
  {
    SCOPED_TRACE("only the book: every list absent");
    // A list given as null and a list not given at all both end up absent, which is not the same
    // as an empty list.
    auto res = DictRes::fromJson({{"dict", dict}, {"sentences", nullptr}});
    ASSERT_TRUE(res.dict);
    EXPECT_EQ(res.dict->name, "四级");
    EXPECT_FALSE(res.words);
    EXPECT_FALSE(res.sentences);
    EXPECT_FALSE(res.verbTenses);
    EXPECT_TRUE(res.toJson().at("words").is_null());
  }
  {
    SCOPED_TRACE("a present list that is not an array, or holds a non-object, fails");
    expectDecodeError([] { DictRes::fromJson({{"words", json::object()}}); }, "DictRes.words");
    // The array itself is fine here; its element 1 is not an object, so the message names the
    // element's type and not the list.
    expectDecodeError([] { DictRes::fromJson({{"meaningItems", json::array({1})}}); }, "MeaningItemDto");
  }
  {
    SCOPED_TRACE("a meaning without popularity fails the whole resource");
    auto bad = meaning();
    bad.erase("popularity");
    // One good meaning stands before the bad one: the error is passed on and the bad entry is not
    // skipped to keep the rest.
    expectDecodeError([&] { DictRes::fromJson({{"dict", dict}, {"meaningItems", {meaning(), bad}}}); },
                      "MeaningItemDto.popularity");
  }
  {
    SCOPED_TRACE("the user's base data");
    json steps = json::array({{{"userId", "u1"}, {"studyStep", "En2Ch"}, {"seq", 1.0}, {"state", "Active"},
                               {"createTime", kT}}});
    auto vo = UserBaseDataVo::fromJson({{"rawDict", dict}, {"masteredDict", nullptr}, {"studySteps", steps}});
    ASSERT_TRUE(vo.rawDict);
    EXPECT_FALSE(vo.masteredDict);
    ASSERT_TRUE(vo.studySteps);
    ASSERT_EQ(vo.studySteps->size(), 1u);
    EXPECT_EQ((*vo.studySteps)[0].seq, 1);
    // The rule that fills updateTime from createTime holds for nested objects too.
    EXPECT_EQ((*vo.studySteps)[0].updateTime, (*vo.studySteps)[0].createTime);
    auto out = vo.toJson();
    EXPECT_EQ(out.begin().key(), "rawDict");
    EXPECT_EQ(UserBaseDataVo::fromJson(json::parse(out.dump())), vo);
    // The first result was built before this change, so one JSON value serves both cases. The
    // error names the step's own type, though decoding began at the outer object.
    steps[0].erase("state");
    expectDecodeError([&] { UserBaseDataVo::fromJson({{"studySteps", steps}}); }, "UserStudyStepDto.state");
  }
}

}  // namespace
}  // namespace vokra
