/*
 * Checks how a study step, its words, dictionaries and the small list objects turn into JSON and
 * back. Most tests parse text with js, build an object with fromJson and inspect the output of
 * toJson: through holds, which tolerates keys the writer adds, or through keysOf, which sees the
 * order of keys. kFullResult is the shared baseline, parsed afresh wherever a test damages it, so
 * one broken key cannot affect the next check. The other tests build objects by hand and look at
 * identity, text forms and defaults.
 */
#include <gtest/gtest.h>

#include <unordered_set>

#include "app/api/vo/learning_vo.h"
#include "tests/unit/api/vo/vo_test_support.h"

using namespace vokra;
using vokra::test::holds;
using vokra::test::js;
using vokra::test::keysOf;
using vokra::test::plain;

namespace {

// A stored study step with every field filled, nested objects included.
const char* kFullResult = R"({
  "learningWord":{"user":{"id":"u1","nickName":"小明"},"addTime":"2024-03-05T08:00:00.000","addDay":12,
    "lastLearningDate":"2024-03-06T09:30:00.000","learningOrder":4,"batchId":2,"learnedTimes":3,"stability":2.5,
    "difficulty":5.25,"elapsedDays":1,"scheduledDays":3,"reps":3,"lapses":1,"state":2,"isTodayNewWord":true,
    "word":{"id":"w1","spell":"apple","meaningItems":[{"id":"m1","ciXing":"n.","meaning":"苹果","sentences":[]}]}},
  "stepIndex":1,
  "otherWords":[{"id":"w2","spell":"pear"},{"id":"w3","spell":"plum"}],
  "progress":[5,20],
  "sound":"https://snd/a/apple.mp3",
  "finished":false,
  "noWord":false,
  "cigens":[{"cigen":{"id":"c1","description":"root"},"theExplain":"ap"}],
  "additionalInfos":[{"id":"n1","word":"apple","content":"c","handCount":1,"footCount":0,"createdBy":"u",
    "createdByNickName":"x","votedByMe":false}],
  "errorReports":[{"id":"e1","createdBy":"u","createdByNickName":"x","content":"typo","word":"apple","fixed":true,
    "imageFiles":"[\"a.png\"]"}],
  "shortDesc":"fruit",
  "images":[{"id":"i1","imageFile":"a.png","hand":1,"foot":0,"author":{"id":"u"}}],
  "verbTenses":[{"id":"t1","tenseType":"past","tensedSpell":"appled"}],
  "shortDescChineses":[{"id":"s1","hand":0,"foot":0,"author":{"id":"u"},"content":"果"}],
  "inRawWordDict":true,
  "wordMastered":false
})";

TEST(GetWordResultJson, ReadsBackWhatItWroteNestedObjectsIncluded) {
  const auto result = GetWordResult::fromJson(js(kFullResult));
  const auto written = plain(result.toJson());
  // The source leaves out keys, such as most of the nested word's, that the writer may add as
  // null. Plain equality would fail on those, so it is kept for comparing two written forms.
  EXPECT_TRUE(holds(written, js(kFullResult)));
  // Reading the written form again must give the same output, which catches a value the writer
  // emits in a shape the reader changes or drops.
  EXPECT_EQ(plain(GetWordResult::fromJson(result.toJson()).toJson()), written);
  // ASSERT rather than EXPECT, because the lines below dereference learningWord.
  ASSERT_TRUE(result.learningWord);
  EXPECT_DOUBLE_EQ(*result.learningWord->difficulty, 5.25);
  // An empty array in the source must come back as a present, empty list and not as an absent one.
  EXPECT_EQ(result.learningWord->word.meaningItems->at(0).sentences->size(), 0u);
}

TEST(GetWordResultJson, RequiredFieldsFailTheWholeStep) {
  const char* required[] = {"stepIndex", "finished", "noWord", "inRawWordDict", "wordMastered"};
  for (const char* key : required) {
    SCOPED_TRACE(key);
    // Parsed again on every pass, so only the key under test is damaged.
    auto j = js(kFullResult);
    j.erase(key);
    EXPECT_THROW(GetWordResult::fromJson(j), JsonDecodeError);
    // Assigning puts the erased key back as null; a required field rejects null just as it rejects
    // a missing key.
    j[key] = nullptr;
    EXPECT_THROW(GetWordResult::fromJson(j), JsonDecodeError);
  }
  const char* requiredInWord[] = {"addDay", "learnedTimes", "isTodayNewWord", "word"};
  for (const char* key : requiredInWord) {
    SCOPED_TRACE(key);
    auto j = js(kFullResult);
    // learningWord itself may be missing, but once it is there a fault inside it must fail the
    // whole step instead of leaving the word out.
    j["learningWord"].erase(key);
    EXPECT_THROW(GetWordResult::fromJson(j), JsonDecodeError);
  }
  auto wrongType = js(kFullResult);
  // Text that spells a boolean is not converted.
  wrongType["finished"] = "false";
  EXPECT_THROW(GetWordResult::fromJson(wrongType), JsonDecodeError);
}

TEST(GetWordResultJson, ProgressKeepsItsNumbersInOrder) {
  const auto r = GetWordResult::fromJson(
      js(R"({"stepIndex":0.0,"progress":[7,2.0,-1.5],"finished":true,"noWord":true,"inRawWordDict":false,"wordMastered":false})"));
  // Whole numbers written as reals are accepted, and fractions are cut toward zero: 2.0 gives 2
  // and -1.5 gives -1, where rounding down would give -2.
  EXPECT_EQ(r.progress, (std::vector<std::int64_t>{7, 2, -1}));
  EXPECT_FALSE(r.learningWord);
  // Number text is not parsed, and one bad element fails the whole step rather than being skipped.
  EXPECT_THROW(GetWordResult::fromJson(js(R"({"stepIndex":0,"progress":["1"],"finished":true,"noWord":true,
                                               "inRawWordDict":false,"wordMastered":false})")),
               JsonDecodeError);
}

TEST(LearningWordVoJson, DatesAreReadOnlyFromIsoText) {
  // auto copies the nested object out of the temporary parse result, so j stays valid after this
  // line.
  auto j = js(kFullResult)["learningWord"];
  EXPECT_EQ(LearningWordVo::fromJson(j).addTime->toIso8601String(), "2024-03-05T08:00:00.000");
  // Milliseconds are refused here, although the createTime of a DictVo accepts them; the two date
  // fields follow different rules.
  j["addTime"] = 1709596800000;
  EXPECT_THROW(LearningWordVo::fromJson(j), JsonDecodeError);
  // The JSON type is right but the text is no date, so the expected error is FormatError instead
  // of JsonDecodeError.
  j["addTime"] = "yesterday";
  EXPECT_THROW(LearningWordVo::fromJson(j), FormatError);
  j["addTime"] = nullptr;
  EXPECT_FALSE(LearningWordVo::fromJson(j).addTime);
}

TEST(DictWordVoJson, UnitDefaultsToZeroAndSeqIsRequired) {
  struct Case {
    const char* name;
    const char* json;
    std::optional<std::int64_t> unit;  // nullopt: reading fails
  };
  // A missing or null unit reads as 0, but a unit of the wrong type fails instead of falling back
  // to 0. The dict must be present and carry an id.
  const std::vector<Case> cases = {
      {"no unit", R"({"dict":{"id":"d"},"word":{"spell":"a"},"seq":1})", 0},
      {"null unit", R"({"dict":{"id":"d"},"word":{"spell":"a"},"seq":1,"unit":null})", 0},
      {"unit 3.0", R"({"dict":{"id":"d"},"word":{"spell":"a"},"seq":1,"unit":3.0})", 3},
      {"unit as text", R"({"dict":{"id":"d"},"word":{"spell":"a"},"seq":1,"unit":"3"})", std::nullopt},
      {"no seq", R"({"dict":{"id":"d"},"word":{"spell":"a"},"unit":2})", std::nullopt},
      {"no dict", R"({"word":{"spell":"a"},"seq":1})", std::nullopt},
      {"dict without id", R"({"dict":{"name":"x"},"word":{"spell":"a"},"seq":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.unit) {
      EXPECT_THROW(DictWordVo::fromJson(js(c.json)), JsonDecodeError);
      // Skips the rest of the loop, where c.unit is dereferenced and would be empty for a failing
      // case.
      continue;
    }
    const auto dw = DictWordVo::fromJson(js(c.json));
    EXPECT_EQ(dw.unit, *c.unit);
    EXPECT_EQ(DictWordVo::fromJson(dw.toJson()).unit, *c.unit);
  }
}

TEST(DictVoIdentity, EqualAndHashedByIdAlone) {
  DictVo a;
  a.id = "d1";
  a.name = "四级";
  // b shares the id of a and differs in name, while c shares the name and differs in id, so the
  // pair separates the two fields.
  DictVo b = a;
  b.name = "六级";
  DictVo c = a;
  c.id = "d2";
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // An unordered_set needs equal objects to have equal hashes; if the name took part in the hash,
  // a and b could both end up in the set.
  EXPECT_EQ(std::hash<DictVo>{}(a), std::hash<DictVo>{}(b));
  // b is dropped as a duplicate of a, which leaves d1 and d2.
  std::unordered_set<DictVo> books{a, b, c};
  EXPECT_EQ(books.size(), 2u);
  EXPECT_THROW(DictVo::fromJson(js(R"({"name":"无名"})")), JsonDecodeError);
}

TEST(DictVoJson, DictWordsNestTheirOwnBook) {
  // The inner dict carries just an id, which is enough to point a word back to its book.
  const char* book = R"({"id":"d1","name":"四级","createTime":1700000000000,
    "dictWords":[{"dict":{"id":"d1"},"word":{"spell":"apple"},"seq":2,"unit":1}]})";
  const auto d = DictVo::fromJson(js(book));
  ASSERT_EQ(d.dictWords->size(), 1u);
  EXPECT_EQ(d.dictWords->at(0).dict.id, "d1");
  EXPECT_EQ(d.dictWords->at(0).seq, 2);
  // The number read is written as ISO text. The expected value comes from the same DateTime
  // conversion, so the test does not depend on the machine's time zone.
  EXPECT_EQ(d.toJson()["createTime"], DateTime::fromMillisecondsSinceEpoch(1700000000000).toIso8601String());
  EXPECT_EQ(keysOf(d.toJson()).front(), "id");
  EXPECT_EQ(keysOf(d.toJson()).back(), "updateTime");
}

TEST(ListValueObjects, WritersAndTextForms) {
  // The unset sortAlg shows as null in the text form and stays as a null key in the JSON.
  BookMarkVo mark{"生词本", 12, "apple", std::nullopt};
  EXPECT_EQ(mark.toString(), "BookMark{name: 生词本, position: 12, spell: apple, sortAlg: null}");
  EXPECT_EQ(plain(mark.toJson()), js(R"({"bookMarkName":"生词本","position":12,"spell":"apple","sortAlg":null})"));

  EXPECT_EQ(plain(WordList{"错词本", 3}.toJson()), js(R"({"name":"错词本","wordCount":3})"));

  MasteredWordVo mastered;
  mastered.user = UserVo::withId("u1");
  mastered.word.spell = "apple";
  mastered.masterAtTime = DateTime::local(2024, 3, 5, 8, 9, 10);
  const auto out = mastered.toJson();
  // ordered_json keeps insertion order, so this comparison pins the order as well as the set of
  // keys.
  EXPECT_EQ(keysOf(out), (std::vector<std::string>{"user", "word", "masterAtTime"}));
  EXPECT_EQ(out["masterAtTime"], "2024-03-05T08:09:10.000");
  EXPECT_EQ(out["user"]["id"], "u1");
}

}  // namespace
