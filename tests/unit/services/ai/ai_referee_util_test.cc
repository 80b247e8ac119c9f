/*
 * Checks the AI referee from the texts it sends to the verdicts it returns. The first tests call
 * the static helpers directly: reading a reply, wording a hint, listing the facts and holding the
 * prompts to their fixed phrases. The later ones run whole judges against a scripted chat and a
 * fake scheduler, so that a test decides when a reply, an exception or the time limit arrives. A
 * judge is started first, suspends in the chat, and ends when the test completes the pending reply
 * or moves the clock.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app/services/ai/ai_referee_util.h"
#include "app/util/completion.h"
#include "app/util/logger.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using Reply = std::optional<std::string>;

// The JSON object is found inside a code fence, with or without a language tag, and between other
// words. A null value counts as missing, but one field of the wrong type spoils the whole reply:
// {"isCorrect":"true"} gives the parse-failure explanation and not a correct verdict.
TEST(AiRefereeParse, RepliesReadTolerantly) {
  struct Case {
    const char* name;
    Reply reply;
    RefereeReply expected;
  };
  // Fields not named in an expected value keep their defaults, so {} stands for a plain "not
  // correct" without any explanation.
  const Case cases[] = {
      {"missing", std::nullopt, {.explanation = "无裁判结果"}},
      {"blank", " \n", {.explanation = "无裁判结果"}},
      {"fenced json", "好的：\n```json\n{\"isCorrect\": true}\n```\n谢谢", {.isCorrect = true}},
      {"fenced without a tag", "```{\"isCorrect\":false,\"isSynonym\":true,\"explanation\":\"近义\"}```",
       {.explanation = "近义", .isSynonym = true}},
      {"prose around", "Verdict: {\"isCorrect\": true, \"intendedMeaning\": \"工资\"} done",
       {.intendedMeaning = "工资", .isCorrect = true}},
      {"confused word", R"({"isCorrect": false, "confusedWord": "dew"})", {.confusedWord = "dew"}},
      {"false alone", R"({"isCorrect": false})", {}},
      {"null values count as missing", R"({"isCorrect": null, "explanation": null})", {}},
      {"text instead of a boolean", R"({"isCorrect":"true"})", {.explanation = "解析裁判结果失败"}},
      {"explanation not a text", R"({"isCorrect":false,"explanation":3})", {.explanation = "解析裁判结果失败"}},
      {"not an object", "[true]", {.explanation = "解析裁判结果失败"}},
      {"not json", "I think it is correct", {.explanation = "解析裁判结果失败"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AiRefereeUtil::parseRefereeResponse(c.reply), c.expected);
  }
}

TEST(AiRefereeParse, AnUnreadableReplyIsLoggedWithItsText) {
  Logger log(false);
  std::vector<LogEntry> entries;
  auto sub = log.listen([&](const LogEntry& e) { entries.push_back(e); });
  AiRefereeUtil::parseRefereeResponse(std::string("nope"), log);
  // One unreadable reply makes exactly one entry, a warning: the message carries the raw reply and
  // the error field the reason it could not be read.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].level, LogLevel::warning);
  EXPECT_EQ(entries[0].message, "解析 AI 裁判结果异常: rawResponse=nope");
  EXPECT_FALSE(entries[0].error.empty());
}

// The confused word and the answer are trimmed before use, as " aboard " shows. The word must then
// consist of letters alone, so "de w" and "d3w" give nothing, and it must differ from the target
// in more than case: "Dew" against "dew" is the same word. A blank answer leaves nothing to quote,
// so it gives no hint either.
TEST(AiRefereeHint, OnlyAnotherLatinWordWithAnAnswerGivesAHint) {
  struct Case {
    std::optional<std::string> confused;
    const char* target;
    const char* answer;
    std::optional<std::string> hint;
  };
  const Case cases[] = {
      {"dew", "jew", "露水", "「露水」是单词 dew 的意思，注意区分形近词"},
      {" aboard ", "abroad", " 在船上 ", "「在船上」是单词 aboard 的意思，注意区分形近词"},
      {"Dew", "dew", "露水", std::nullopt},
      {"de w", "jew", "露水", std::nullopt},
      {"d3w", "jew", "露水", std::nullopt},
      {"dew", "jew", "  ", std::nullopt},
      {std::nullopt, "jew", "露水", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.confused.value_or("(none)"));
    EXPECT_EQ(AiRefereeUtil::confusableWordHint(c.confused, c.target, c.answer), c.hint);
  }
}

TEST(AiRefereeFacts, FourLinesWithTheCandidateRule) {
  // Two candidates are listed just as they came, and the answer "be side" is not added to them.
  EXPECT_EQ(AiRefereeUtil::wordEnglishFacts({"beside", "besides"}, "prep. 在旁边", "beside", "be side"),
            "Target English Word: beside\nDictionary Chinese Meanings: prep. 在旁边\n"
            "User's Speech-to-Text Input: be side\nASR Candidate List: beside, besides\n");
  // The single candidate 公子 does not appear: with fewer than two candidates the list holds the
  // answer itself, here 工资本.
  EXPECT_EQ(AiRefereeUtil::wordMeaningFacts(std::vector<std::string>{"公子"}, "n. 工资", "salary", "工资本"),
            "Target English Word: salary\nDictionary Reference Meanings: n. 工资\n"
            "User's Speech-to-Text Input: 工资本\nASR Candidate List: 工资本\n");
  const std::string none = AiRefereeUtil::wordMeaningFacts(std::nullopt, "m", "s", "a");
  // Searching from the end and cutting there leaves just the last line for the comparison.
  EXPECT_EQ(none.substr(none.rfind("ASR")), "ASR Candidate List: a\n") << "no candidates: the answer itself";
  // The reference translation is passed before the source sentence, but the source is written
  // first. Both are plain strings, so swapping them would still compile. Without an exercise type
  // the first line says SentenceTranslation.
  EXPECT_EQ(AiRefereeUtil::sentenceFacts(std::nullopt, "他来了。", "He came.", "他来"),
            "Exercise Type: SentenceTranslation\nSource Sentence: He came.\nReference Translation: 他来了。\n"
            "User Answer: 他来\n");
}

TEST(AiRefereePrompts, EachHoldsItsFixedPhrases) {
  // All three prompts must contain this sentence, since the answers they ask for are read as JSON.
  const std::string format = "Respond ONLY in raw JSON format (no markdown code blocks, no ```json):";
  struct Case {
    const char* name;
    std::string prompt;
    std::vector<std::string> phrases;
  };
  // The phrases include the JSON samples shown to the model. Their keys, such as isSynonym,
  // intendedMeaning and confusedWord, are the ones the reply parser reads, so a key renamed in a
  // prompt alone would leave its field at the default.
  const Case cases[] = {
      {"english word",
       AiRefereeUtil::kWordEnglishPrompt,
       {"You are an expert English pronunciation and vocabulary referee for Chinese ESL learners.",
        "Your task is to judge whether the user's spoken input represents an attempt to pronounce the target English "
        "word, or if they said a different word.",
        "1. PHONETIC / ACOUSTIC APPROXIMATION OF TARGET WORD (MUST ACCEPT as TRUE)",
        "A different word form is a DIFFERENT word, NOT a pronunciation of the target", "The ONLY exception",
        "2. SEMANTIC SYNONYM OR CHINESE POLYSEMY OVERLAP (JUDGE FALSE with FRIENDLY EXPLANATION)",
        "\"albeit\" / \"albe\" / \"all bit\"", "\"铁路；轨道\"", "\"利息；兴趣\"", "\"「orbit」多指天体轨道，请回想本词\"",
        "\"「buy」意思相近，但请尝试回忆本词\"",
        "CRITICAL CONSTRAINT: NEVER reveal, hint the spelling of, or write out the target English word in the "
        "explanation!",
        "max 18 words", "3. COMPLETELY UNRELATED OR WRONG", "4. THE ASR CANDIDATE LIST",
        format + "\n{\"isCorrect\": true}\n",
        "{\"isCorrect\": false, \"isSynonym\": true, \"explanation\": \"「intended_word」多指...，请尝试回忆本词\"}",
        "{\"isCorrect\": false, \"isSynonym\": true, \"explanation\": \"「walked」是另一个词形，请尝试回忆本词\"}",
        "{\"isCorrect\": false, \"isSynonym\": false, \"explanation\": \"发音与目标词不符\"}"}},
      {"word meaning",
       AiRefereeUtil::kWordMeaningPrompt,
       {"You are an expert bilingual lexicographer and translation referee. Your task is to judge whether the "
        "user's spoken answer accurately represents a valid meaning, synonym, or translation of the target English "
        "word.",
        "1. SEMANTIC VALIDITY & SYNONYMS", "2. SPEECH RECOGNITION (ASR) ACOUSTIC TOLERANCE",
        "NEVER accept phonetically and semantically unrelated inputs",
        "3. INTENDED MEANING EXTRACTION (\"intendedMeaning\")",
        "4. CONFUSABLE WORD MIX-UP (形近词/音近词记混) — NAME THE OTHER WORD",
        "same length with only one or two letters different, or a clearly similar pronunciation",
        "{\"isCorrect\": false, \"confusedWord\": \"dew\"}", "NEVER reveal the target word's own Chinese meaning here",
        format,
        "{\"isCorrect\": true, \"intendedMeaning\": \"Preserved user synonym or phonetically corrected Chinese "
        "meaning (e.g. 在一旁 or 工资)\"} if the answer is a valid meaning or acoustically matching translation of the "
        "word.",
        "{\"isCorrect\": false, \"confusedWord\": \"dew\"} if the answer is the meaning of a confusable English word "
        "(rule 4).",
        "{\"isCorrect\": false, \"explanation\": \"Brief reason in Chinese (max 12 words)\"} if incorrect."}},
      {"sentence",
       AiRefereeUtil::kSentencePrompt,
       {"You are an expert bilingual translation referee. Your task is to judge whether the user's translation "
        "accurately conveys the meaning of the source sentence.",
        "1. CORE ENTITIES & KEY COMPONENTS MUST BE ACCURATE",
        "2. STRICT CRITERIA FOR SPEECH RECOGNITION (ASR) ACOUSTIC TOLERANCE", "3. SEMANTIC FAITHFULNESS",
        "4. CHINESE EFL (ENGLISH AS FOREIGN LANGUAGE) ACOUSTIC & ASR TOLERANCE", format,
        "{\"isCorrect\": true} if the translation is faithful and all core entities/meanings are correct.",
        "{\"isCorrect\": false, \"explanation\": \"Brief reason in Chinese (max 12 words)\"} if incorrect."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // rfind with position 0 can match only at the very start, which makes this a test for the
    // prefix.
    EXPECT_EQ(c.prompt.rfind(c.phrases.front(), 0), 0u) << "opens with its role sentence";
    EXPECT_NE(c.prompt.find("\n\nCRITICAL INSTRUCTIONS & CONSTRAINTS:\n1. "), std::string::npos);
    for (const auto& p : c.phrases) EXPECT_NE(c.prompt.find(p), std::string::npos) << p;
    EXPECT_EQ(c.prompt.find('{', 0) > c.prompt.find("CRITICAL INSTRUCTIONS"), true) << "no placeholder before rules";
  }
}

// A chat the test answers: the request waits until `answer` or `fail` is called.
struct ScriptedChat {
  // What one request was given. It is recorded before the wait, so a test can look at it while the
  // reply is still open.
  struct Call {
    std::vector<AiChatMessage> messages;
    std::string userId;
  };
  std::vector<Call> calls;
  // The outer optional tells the two endings apart: a Result is returned as the reply, and an
  // empty optional makes the chat throw. Requests share this one completion, so completing it once
  // answers all that are waiting.
  Completion<std::optional<Result<std::string>>> pending;

  AiRefereeUtil::Chat chat() {
    // The returned function keeps a pointer to this object, which therefore has to stay in place
    // and outlive the requests.
    return [this](std::vector<AiChatMessage> messages, std::string userId) -> Task<Result<std::string>> {
      calls.push_back({messages, userId});
      auto r = co_await pending.wait();
      if (!r) throw std::runtime_error("connection reset");
      co_return *r;
    };
  }
};

// The order of the members matters: script, scheduler and log are handed to referee and must exist
// before it, and entries must exist before the subscription that writes to it. Destruction runs
// the other way round, so the referee goes first.
class AiRefereeJudges : public testing::Test {
 protected:
  ScriptedChat script;
  test::FakeScheduler scheduler;
  Logger log{false};
  std::vector<LogEntry> entries;
  engine::Subscription sub = log.listen([this](const LogEntry& e) { entries.push_back(e); });
  AiRefereeUtil referee{script.chat(), scheduler, log};

  // Starts a judge; the verdict lands in the returned slot when it ends.
  template <class V>
  std::shared_ptr<std::optional<V>> start(Task<V> judge) {
    // Shared between the test and the running coroutine, so the slot stays valid whichever of them
    // ends first. It is empty until the judge is done, which is how the tests see that a judge is
    // still waiting.
    auto slot = std::make_shared<std::optional<V>>();
    // The task and the slot are passed as parameters and not captured: parameters are kept in the
    // coroutine's own frame, whereas captures would vanish with the temporary lambda at the first
    // suspension.
    engine::startTask([](Task<V> t, std::shared_ptr<std::optional<V>> s) -> Task<void> { *s = co_await std::move(t); }(
                          std::move(judge), slot),
                      [](std::exception_ptr e) { ASSERT_FALSE(e) << "a judge never throws"; });
    return slot;
  }
  // Looks for a part of the message at the given level, as entries pile up over a test and other
  // lines may stand beside the wanted one.
  bool logged(LogLevel level, const std::string& part) const {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const LogEntry& e) { return e.level == level && e.message.find(part) != std::string::npos; });
  }
};

TEST_F(AiRefereeJudges, TheTwoMessagesAndTheParsedVerdict) {
  auto v = start(referee.judgeWordMeaning("n. 工资；薪水", "salary", "u7", "工资本", std::vector<std::string>{"工资本", "公子"}));
  // The judge has already run up to the chat's wait, so its request can be checked before there is
  // a reply.
  ASSERT_EQ(script.calls.size(), 1u);
  const auto& call = script.calls[0];
  EXPECT_EQ(call.userId, "u7");
  // The expected text is built with ordered_json, which keeps role in front of content as written.
  // The user message must equal what wordMeaningFacts makes from the same arguments.
  EXPECT_EQ(encodeAiMessages(call.messages),
            nlohmann::ordered_json::array(
                {{{"role", "system"}, {"content", AiRefereeUtil::kWordMeaningPrompt}},
                 {{"role", "user"},
                  {"content", AiRefereeUtil::wordMeaningFacts(std::vector<std::string>{"工资本", "公子"}, "n. 工资；薪水",
                                                              "salary", "工资本")}}})
                .dump());
  // isSynonym has no place in this kind of verdict; it survives in the raw reply, which the
  // verdict keeps in full.
  const std::string reply = R"({"isCorrect": true, "intendedMeaning": "工资", "isSynonym": true})";
  script.pending.complete(Result<std::string>("SUCCESS", std::nullopt, true, reply));
  ASSERT_TRUE(*v);
  EXPECT_EQ(**v, (WordMeaningVerdict{std::nullopt, "", "工资", true, reply, std::nullopt}));
  EXPECT_EQ(scheduler.pending(), 0u) << "the wait's timer ends with the reply";
}

TEST_F(AiRefereeJudges, FailuresBecomeVerdictsWithAReason) {
  struct Case {
    const char* name;
    std::optional<Result<std::string>> result;  // none: the chat throws
    std::string reason;
  };
  const Case cases[] = {
      {"server failure", Result<std::string>("E", std::string("X"), false), "X"},
      {"failure without message", Result<std::string>("E", std::nullopt, false), "调用 AI 裁判失败"},
      {"success without reply", Result<std::string>("SUCCESS", std::nullopt, true), "调用 AI 裁判失败"},
      {"transport error", std::nullopt, "AI 裁判请求异常，请重试"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The completion of the round before is already used up, so each case needs a new one before
    // its judges start.
    script.pending = {};
    // Both judges wait on the same completion, and the single complete call below ends them
    // together.
    auto english = start(referee.judgeWordEnglish({}, "n. 苹果", "apple", "u1", "apples"));
    auto sentence = start(referee.judgeSentenceTranslation("EnSentence2Ch", "他来了。", "He came.", "u1", "他来"));
    script.pending.complete(c.result);
    ASSERT_TRUE(*english && *sentence);
    // The reason is given twice, as the explanation and as the unavailable reason, and no raw
    // reply is kept. A message from the server, here "X", is passed on; without one a fixed text
    // takes its place.
    EXPECT_EQ(**english, (WordEnglishVerdict{c.reason, false, false, std::nullopt, c.reason}));
    EXPECT_EQ(**sentence, (SentenceVerdict{c.reason, false, std::nullopt, c.reason}));
  }
  // The text of the exception goes to the log, while the verdict carries just the fixed request
  // for another try.
  EXPECT_TRUE(logged(LogLevel::error, "[AI裁判-中英单词] 请求异常: connection reset"));
  EXPECT_TRUE(logged(LogLevel::error, "[AI裁判-例句] 请求异常: connection reset"));
}

TEST_F(AiRefereeJudges, TenSecondsWithoutAReplyIsATimeOutThatLeavesTheRequestRunning) {
  auto v = start(referee.judgeWordMeaning("n. 工资", "salary", "u1", "工资"));
  // One millisecond short of the limit the judge must still be waiting; the next step reaches
  // 10000 ms exactly and ends it.
  scheduler.advance(9999ms);
  EXPECT_FALSE(*v);
  scheduler.advance(1ms);
  ASSERT_TRUE(*v);
  EXPECT_EQ((*v)->unavailableReason, "AI裁判响应超时");
  EXPECT_EQ((*v)->explanation, "AI裁判响应超时");
  EXPECT_FALSE((*v)->isCorrect);
  EXPECT_TRUE(logged(LogLevel::warning, "超时"));
  // The late reply finds nobody waiting and changes nothing.
  script.pending.complete(Result<std::string>("SUCCESS", std::nullopt, true, R"({"isCorrect": true})"));
  EXPECT_EQ((*v)->unavailableReason, "AI裁判响应超时");
}

}  // namespace
}  // namespace vokra
