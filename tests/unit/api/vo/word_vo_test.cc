/*
 * Pins the JSON rules of a word and the objects nested in it: meaning items, sentences, synonyms,
 * notes, tenses and parts. Reading is tested with a table of small texts, each giving either a
 * check on the word or a JsonDecodeError; writing is tested through key order and by reading the
 * output back. Failures inside nested lists must reach the outermost fromJson. Absent and empty
 * lists are kept apart, and a few fields live only in memory and never reach the JSON.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "app/api/vo/learning_vo.h"
#include "app/api/vo/word_vo.h"
#include "tests/unit/api/vo/vo_test_support.h"

using namespace vokra;
using vokra::test::holds;
using vokra::test::js;
using vokra::test::keysOf;
using vokra::test::plain;

namespace {

// One row of the reading table. The outcome is chosen by check alone: a row written with {}
// expects a failure, and one with a lambda expects success and inspects the word.
struct ReadCase {
  const char* name;
  const char* json;
  std::function<void(const WordVo&)> check;  // empty: reading must fail
};

TEST(WordVoReading, RequiredOptionalAndNumberRules) {
  // Only spell is required. Reals are cut toward zero, so 12.9 gives 12 and -3.7 gives -3. 1e30
  // lies far beyond the int64 limit of about 9.2e18 and has to be refused, because converting such
  // a double to an integer is undefined in C++.
  const std::vector<ReadCase> cases = {
      {"no id", R"({"spell":"apple"})", [](const WordVo& w) {
         EXPECT_FALSE(w.id);
         EXPECT_EQ(w.spell, "apple");
       }},
      {"no spell", R"({"id":"w1"})", {}},
      {"null spell", R"({"spell":null})", {}},
      {"spell as number", R"({"spell":5})", {}},
      {"popularity 12.9 truncates", R"({"spell":"a","popularity":12.9})", [](const WordVo& w) { EXPECT_EQ(w.popularity, 12); }},
      {"negative real truncates toward zero", R"({"spell":"a","popularity":-3.7})",
       [](const WordVo& w) { EXPECT_EQ(w.popularity, -3); }},
      {"popularity as text", R"({"spell":"a","popularity":"12"})", {}},
      {"popularity past int64", R"({"spell":"a","popularity":1e30})", {}},
      {"wrongCount null is absent", R"({"spell":"a","wrongCount":null})", [](const WordVo& w) { EXPECT_FALSE(w.wrongCount); }},
      {"unknown keys ignored", R"({"spell":"a","colour":"red","parts":[1]})", [](const WordVo& w) { EXPECT_EQ(w.spell, "a"); }},
      {"meaning items not an array", R"({"spell":"a","meaningItems":{}})", {}},
      {"null element of a list", R"({"spell":"a","similarWords":[null]})", {}},
      {"nested failure fails the word", R"({"spell":"a","similarWords":[{"id":"x"}]})", {}},
      {"sentence without author fails", R"({"spell":"a","meaningItems":[{"sentences":[{"id":"s","theType":"tts","footCount":0,"handCount":0}]}]})", {}},
      {"missing list stays absent", R"({"spell":"a"})", [](const WordVo& w) { EXPECT_FALSE(w.meaningItems); }},
      {"nested lists read element by element", R"({"spell":"a","similarWords":[{"spell":"b"},{"spell":"c"}],
         "meaningItems":[{"ciXing":"n.","synonyms":[{"wordId":"w9","spell":"pear","meaningItem":{"meaning":"梨"}}],
                          "dict":{"id":"d1","name":"四级"}}]})",
       [](const WordVo& w) {
         // A failed ASSERT returns from this lambda only, so the loop below still runs the
         // remaining rows.
         ASSERT_TRUE(w.similarWords);
         ASSERT_EQ(w.similarWords->size(), 2u);
         EXPECT_EQ((*w.similarWords)[1].spell, "c");
         const auto& item = w.meaningItems->at(0);
         ASSERT_TRUE(item.dict);
         EXPECT_EQ(item.dict->name, "四级");
         // A synonym can carry a meaning item of its own, so the reader for meaning items is
         // entered again one level down.
         ASSERT_TRUE(item.synonyms->at(0).meaningItem);
         EXPECT_EQ(item.synonyms->at(0).meaningItem->meaning, "梨");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This test must come before the call, since calling an empty std::function throws
    // bad_function_call.
    if (!c.check) {
      EXPECT_THROW(WordVo::fromJson(js(c.json)), JsonDecodeError);
      continue;
    }
    c.check(WordVo::fromJson(js(c.json)));
  }
}

TEST(WordVoReading, DatesGoThroughTheDateConverter) {
  const auto fromMs = WordVo::fromJson(js(R"({"spell":"a","createTime":1700000000123})"));
  ASSERT_TRUE(fromMs.createTime);
  // The odd 123 milliseconds show that the value is not rounded to whole seconds.
  EXPECT_EQ(fromMs.createTime->millisecondsSinceEpoch(), 1700000000123);
  // A number becomes a local time, so the written text follows the machine's zone; the next line
  // therefore computes its expected text.
  EXPECT_FALSE(fromMs.createTime->isUtc());
  EXPECT_EQ(fromMs.toJson()["createTime"], DateTime::fromMillisecondsSinceEpoch(1700000000123).toIso8601String());

  const auto fromText = WordVo::fromJson(js(R"({"spell":"a","updateTime":"2024-03-05T08:09:10.123"})"));
  // Text without a zone comes back unchanged, milliseconds included.
  EXPECT_EQ(fromText.toJson()["updateTime"], "2024-03-05T08:09:10.123");

  // Written with try and catch because the message is compared, which EXPECT_THROW does not do.
  try {
    WordVo::fromJson(js(R"({"spell":"a","createTime":true})"));
    // Reached only when nothing was thrown. FAIL records the failure and returns from the test.
    FAIL() << "a boolean date must fail";
  } catch (const std::invalid_argument& e) {
    // The message names both the JSON type and the value found, here boolean and true.
    EXPECT_STREQ(e.what(), "Unknown json type: boolean (true) for CustomDateTimeConverter");
  }
  // A string is an accepted type for a date, so unreadable text is reported as FormatError, unlike
  // the boolean above.
  EXPECT_THROW(WordVo::fromJson(js(R"({"spell":"a","createTime":"not a date"})")), FormatError);
}

TEST(WordVoWriting, EveryFieldInDeclarationOrderAbsentAsNull) {
  WordVo w;
  w.spell = "apple";
  const auto out = w.toJson();
  // The order of keys is part of the contract here. A new field has to be placed in this list
  // where the writer emits it.
  EXPECT_EQ(keysOf(out), (std::vector<std::string>{"id", "spell", "britishPronounce", "americaPronounce", "pronounce",
                                                   "popularity", "groupInfo", "longDesc", "shortDesc", "shortDescCn",
                                                   "enDefinition", "wrongCount", "meaningStr", "createTime",
                                                   "updateTime", "meaningItems", "similarWords", "cigenWordLinks",
                                                   "shortDescChineses", "images"}));
  EXPECT_TRUE(out["id"].is_null());
  // A list that was never set is written as null and not as [], which lets a reader tell it from
  // an empty one.
  EXPECT_TRUE(out["meaningItems"].is_null());
  EXPECT_EQ(out["spell"], "apple");
}

TEST(WordVoWriting, EveryObjectOfTheFamilyReadsBackWhatItWrote) {
  // Every field filled, so a field the reader or the writer skips shows as a difference.
  const char* full = R"({
    "id":"w1","spell":"apple","britishPronounce":"ˈæp.əl","americaPronounce":"ˈæp.l̩","pronounce":"æpl",
    "popularity":3,"groupInfo":"g","longDesc":"long","shortDesc":"short","shortDescCn":"短","enDefinition":"a fruit",
    "wrongCount":2,"meaningStr":"苹果","createTime":"2024-03-05T08:09:10.123","updateTime":"2024-03-06T00:00:00.000",
    "meaningItems":[{"id":"m1","ciXing":"n.","meaning":"苹果","dict":{"id":"d1","name":"四级","shortName":"CET4",
        "owner":null,"isShared":true,"isReady":true,"visible":true,"editable":false,"deletable":true,"dictWords":[],
        "wordCount":10,"domain":"exam","baseDictId":"d0","description":"desc","canDelete":false,"canRename":true,
        "coverUrl":"c.png","popularityLimit":5,"createTime":"2024-01-01T00:00:00.000","updateTime":"2024-01-02T00:00:00.000"},
      "synonyms":[{"meaningItem":null,"wordId":"w2","spell":"pome"}],
      "sentences":[{"id":"s1","english":"An apple.","chinese":"一个苹果。","wordMeaning":"苹果","partOfSpeech":"n.",
        "englishDigest":"an apple","theType":"tts","footCount":1,"handCount":4,"author":{"id":"u1"},"voted":true,
        "ttsVoice":"v","ttsEngine":"e"}],
      "popularityPercent":80}],
    "similarWords":[{"spell":"apply"}],
    "cigenWordLinks":[{"cigen":{"id":"c1","description":"root","spell":"ap","category":"ROOT","meaningCn":"果",
        "meaningEn":"fruit","spellVariants":"app"},"theExplain":"from ap"}],
    "shortDescChineses":[{"id":"sd1","word":{"spell":"apple"},"hand":1,"foot":0,"author":{"id":"u2"},"content":"果"}],
    "images":[{"id":"i1","imageFile":"apple.png","hand":3,"foot":1,"author":{"id":"u3"},"status":"OK","auditReason":"fine"}]
  })";
  const auto word = WordVo::fromJson(js(full));
  // The sample spells out few keys for objects such as the similar word, so the comparison lets
  // the writer add the others as null.
  EXPECT_TRUE(holds(plain(word.toJson()), js(full)));
  // The second pass starts from the writer's own output, so keys that were only added as null must
  // be readable too.
  EXPECT_EQ(plain(WordVo::fromJson(word.toJson()).toJson()), plain(word.toJson()));

  const char* note = R"({"id":"n1","word":"apple","content":"c","handCount":1,"footCount":2,"createdBy":"u",
                         "createdByNickName":"小明","votedByMe":true})";
  // Full equality works here because the sample names each key the writer emits, so an extra or
  // missing key would show.
  EXPECT_EQ(plain(WordAdditionalInfoVo::fromJson(js(note)).toJson()), js(note));
  // The explicit null for word is needed: the writer emits that key even when absent, and equality
  // would fail without it.
  const char* tense = R"({"id":"t1","word":null,"tenseType":"past","tensedSpell":"went"})";
  EXPECT_EQ(plain(VerbTenseVo::fromJson(js(tense)).toJson()), js(tense));
  // This text lacks just votedByMe, which shows that the flag is required and does not default to
  // false.
  EXPECT_THROW(WordAdditionalInfoVo::fromJson(js(R"({"id":"n1","word":"a","content":"c","handCount":1,"footCount":2,
                                                    "createdBy":"u","createdByNickName":"x"})")),
               JsonDecodeError);
}

TEST(MeaningItemVoJson, SentencesAbsentOrEmptyStayAsTheyWereAndPartsAreLost) {
  // The two items differ in whether the sentences are absent or present and empty. That difference
  // has to survive JSON, where the first becomes null and the second [].
  MeaningItemVo notLoaded;
  MeaningItemVo loadedNone;
  // emplace creates an empty list inside the optional; without it sentences would stay absent, as
  // in notLoaded.
  loadedNone.sentences.emplace();
  // Filled so that the loss can be seen: the writer leaves parts out, so reading the output back
  // cannot restore them.
  loadedNone.parts = std::vector<MeaningPartVo>{{"苹果", 60}};
  const auto a = MeaningItemVo::fromJson(notLoaded.toJson());
  const auto b = MeaningItemVo::fromJson(loadedNone.toJson());
  EXPECT_FALSE(a.sentences);
  // Stops the test if the list is absent, because the next line dereferences it.
  ASSERT_TRUE(b.sentences);
  EXPECT_TRUE(b.sentences->empty());
  EXPECT_FALSE(b.parts);
  EXPECT_FALSE(loadedNone.toJson().contains("parts"));
}

TEST(SentenceVoJson, FallbackIsNeverReadNorWritten) {
  const auto s = SentenceVo::fromJson(
      js(R"({"id":"s1","theType":"tts","footCount":0,"handCount":2.0,"author":{"id":"u"},"fallback":true})"));
  // The source says true, yet the flag stays false, so the reader ignores the key.
  EXPECT_FALSE(s.fallback);
  EXPECT_EQ(s.handCount, 2);
  // A copy is changed because s is const. It sets the flag in memory to test the writer separately
  // from the reader.
  SentenceVo borrowed = s;
  borrowed.fallback = true;
  EXPECT_FALSE(borrowed.toJson().contains("fallback"));
  // Each text drops one key, in turn id, theType, footCount and author. An empty author object is
  // acceptable because a user has no required fields, so it is not the cause of the first three
  // failures.
  for (const char* missing : {R"({"theType":"tts","footCount":0,"handCount":0,"author":{}})",
                              R"({"id":"s","footCount":0,"handCount":0,"author":{}})",
                              R"({"id":"s","theType":"tts","handCount":0,"author":{}})",
                              R"({"id":"s","theType":"tts","footCount":0,"handCount":0})"}) {
    SCOPED_TRACE(missing);
    EXPECT_THROW(SentenceVo::fromJson(js(missing)), JsonDecodeError);
  }
}

TEST(WordVoBehaviour, SetMeaningStrChangesOnlyTheMeaningText) {
  auto w = WordVo::fromJson(js(R"({"id":"w","spell":"[ 都不对 ]","shortDesc":"d","meaningItems":[]})"));
  // Taken before the call, while meaningStr is still unset and written as null.
  auto before = w.toJson();
  w.setMeaningStr();
  EXPECT_EQ(w.meaningStr, "[ 都不对 ]");
  auto after = w.toJson();
  // Puts the one expected change back to null, so a difference left in the comparison would mean
  // that setMeaningStr touched another field.
  after["meaningStr"] = nullptr;
  EXPECT_EQ(after, before);
}

TEST(SearchWordResultJson, AnEmptyResultWritesEveryKeyAsNull) {
  const auto out = SearchWordResult{}.toJson();
  EXPECT_EQ(keysOf(out), (std::vector<std::string>{"word", "sentencesWithUGC", "isInMySelectedDicts",
                                                   "isInRawWordDict", "soundPath"}));
  // Iterating a JSON object gives its values, so the nested word and the sentences are covered
  // along with the flags.
  for (const auto& v : out) EXPECT_TRUE(v.is_null());
}

TEST(MeaningPartVoText, ShowsTextAndWeight) {
  // The parentheses keep the comma inside the braces from splitting the macro's argument.
  EXPECT_EQ((MeaningPartVo{"苹果", 60}).toString(), "MeaningPartVo(苹果, 60%)");
  // A missing weight prints as null and keeps the percent sign.
  EXPECT_EQ((MeaningPartVo{"果实", std::nullopt}).toString(), "MeaningPartVo(果实, null%)");
}

TEST(WordVoReading, AWholeObjectThatIsNotAnObjectFails) {
  // An array at the top and a string inside a list must both surface as JsonDecodeError, not as
  // the JSON library's own type error.
  EXPECT_THROW(WordVo::fromJson(js(R"(["apple"])")), JsonDecodeError);
  EXPECT_THROW(WordVo::fromJson(js(R"({"spell":"a","meaningItems":["x"]})")), JsonDecodeError);
}

}  // namespace
