// The local model record, the model metadata and the AI story as they are read from JSON and files.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/api/endpoints/ai_endpoints.h"
#include "app/api/result.h"
#include "app/services/ai/ai_model_manager.h"
#include "app/services/ai/ai_runtime.h"
#include "tests/support/loop.h"
#include "tests/support/test_env.h"

using namespace vokra;
using namespace vokra::test;
using nlohmann::json;

namespace {

// Missing keys fall back to defaults. A size may be a number or a text made up of digits; "12abc"
// is not read as 12 but gives 0. The profile name must match in case, so "DesktopFull" falls back
// to mobileLite just like an unknown name.
TEST(AiModelLocalStateJson, DefaultsSizesAndProfiles) {
  struct Case {
    const char* text;
    const char* id;
    AiModelProfile profile;
    std::int64_t size;
  } cases[] = {
      {"{}", "", AiModelProfile::mobileLite, 0},
      {R"({"id":"m1","sizeBytes":"1048576"})", "m1", AiModelProfile::mobileLite, 1048576},
      {R"({"sizeBytes":"big"})", "", AiModelProfile::mobileLite, 0},
      {R"({"sizeBytes":"12abc"})", "", AiModelProfile::mobileLite, 0},
      {R"({"sizeBytes":2048})", "", AiModelProfile::mobileLite, 2048},
      {R"({"sizeBytes":true})", "", AiModelProfile::mobileLite, 0},
      {R"({"profile":"desktopFull"})", "", AiModelProfile::desktopFull, 0},
      {R"({"profile":"DesktopFull"})", "", AiModelProfile::mobileLite, 0},
      {R"({"profile":"server"})", "", AiModelProfile::mobileLite, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto s = AiModelLocalState::fromJson(json::parse(c.text));
    EXPECT_EQ(s.id, c.id);
    EXPECT_EQ(s.version, "");
    EXPECT_EQ(s.localPath, "");
    EXPECT_EQ(s.profile, c.profile);
    EXPECT_EQ(s.sizeBytes, c.size);
  }
  // A text field of the wrong type throws, unlike a bad sizeBytes, which quietly becomes 0. A
  // document that is not an object throws as well.
  for (const char* bad : {R"({"id":3})", R"({"localPath":false})", R"({"profile":["x"]})", "[]"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(AiModelLocalState::fromJson(json::parse(bad)), std::exception);
  }
  AiModelLocalState s;
  s.id = "m";
  s.profile = AiModelProfile::desktopFull;
  s.sizeBytes = 5;
  // The string also fixes the order of the keys, which is not alphabetical: a plain nlohmann::json
  // object sorts its keys and would not match. The size is written as a number even though it may
  // be read from text.
  EXPECT_EQ(s.toJson().dump(),
            R"({"id":"m","version":"","profile":"desktopFull","localPath":"","sizeBytes":5})");
}

TEST(AiStoryJson, EveryKeyIsRequiredWithItsType) {
  const json good = {{"storyContent", "Once"}, {"wordsHash", "h1"}, {"enTtsEnabled", true}, {"cnTtsEnabled", false}};
  const auto story = Decode::object<AiStoryVo>(good);
  EXPECT_EQ(story.storyContent, "Once");
  EXPECT_EQ(story.wordsHash, "h1");
  EXPECT_TRUE(story.enTtsEnabled);
  EXPECT_FALSE(story.cnTtsEnabled);
  EXPECT_EQ(story.toJson().dump(), R"({"storyContent":"Once","wordsHash":"h1","enTtsEnabled":true,"cnTtsEnabled":false})");
  // Each key is first removed and then set to 1, on fresh copies so that one change does not hide
  // the next. The number 1 is neither a text nor a boolean, so it is wrong for all four keys; in
  // particular it must not pass for true.
  for (const char* key : {"storyContent", "wordsHash", "enTtsEnabled", "cnTtsEnabled"}) {
    SCOPED_TRACE(key);
    json missing = good;
    missing.erase(key);
    EXPECT_THROW(Decode::object<AiStoryVo>(missing), JsonDecodeError);
    json wrong = good;
    wrong[key] = 1;
    EXPECT_THROW(Decode::object<AiStoryVo>(wrong), JsonDecodeError);
  }
}

// Members are built in the order they are declared: metaUrl and manager both use dir, so dir has
// to come first. The manager gets the address through a callback that reads metaUrl when called.
// Google Test makes a new fixture for each test, so no kept record carries over from one test to
// another.
class AiModelFiles : public testing::Test {
 protected:
  TempDir dir;
  std::string metaUrl = "file://" + dir.file("meta.json");
  AiModelManager manager{{dir.file("ai_models"), [this] { return metaUrl; }}};
  void SetUp() override { manager.rootDirectory(); }  // where an installed model would be
};

// The failing reads must come before the good one: once a record has been read it is kept, and
// later contents of the file are no longer looked at.
TEST_F(AiModelFiles, StateIsReadOnceAndAFailedReadIsTriedAgain) {
  EXPECT_FALSE(runUntilComplete(manager.loadLocalState()));  // no file
  writeFile(manager.stateFilePath(), "");
  EXPECT_FALSE(runUntilComplete(manager.loadLocalState()));  // empty file
  writeFile(manager.stateFilePath(), "{not json");
  EXPECT_FALSE(runUntilComplete(manager.loadLocalState()));  // malformed: nothing kept
  writeFile(manager.stateFilePath(), R"({"id":"m1","version":"2"})");
  auto state = runUntilComplete(manager.loadLocalState());
  ASSERT_TRUE(state);
  EXPECT_EQ(state->version, "2");
  writeFile(manager.stateFilePath(), R"({"id":"other"})");
  // The file now says "other", so the answer m1 can only come from memory.
  EXPECT_EQ(runUntilComplete(manager.loadLocalState())->id, "m1");  // the kept record
}

TEST_F(AiModelFiles, ClearingDeletesTheModelAndTheStateAndForgetsTheRecord) {
  runUntilComplete(manager.clearModel());  // nothing there: quiet
  EXPECT_FALSE(runUntilComplete(manager.loadLocalState()));

  const std::string model = dir.file("ai_models/m.gguf");
  writeFile(model, "weights");
  // localPath names the model file, and clearing has to remove that file along with the state.
  writeFile(manager.stateFilePath(), json{{"id", "m"}, {"localPath", model}}.dump());
  // Loading first puts a record into memory; without it, the last check would not show that
  // clearing forgets it.
  ASSERT_TRUE(runUntilComplete(manager.loadLocalState()));
  runUntilComplete(manager.clearModel());
  EXPECT_FALSE(std::filesystem::exists(model));
  EXPECT_FALSE(std::filesystem::exists(manager.stateFilePath()));
  // Deleting the file alone would not be enough here, as a kept record would still be returned.
  EXPECT_FALSE(runUntilComplete(manager.loadLocalState()));
}

// Unlike the local state, the metadata is read again on each call, so rewriting meta.json between
// calls changes the answer.
TEST_F(AiModelFiles, LocalMetadataFile) {
  EXPECT_TRUE(runUntilComplete(manager.fetchRemoteMeta()).empty());  // missing file

  // The size given as text is read as a number, a null fileName counts as absent, and the unknown
  // profile "other" is left out, which leaves one entry.
  writeFile(dir.file("meta.json"), R"({"desktopFull":{"id":"d","sizeBytes":"734003200","fileName":null},"other":{}})");
  auto meta = runUntilComplete(manager.fetchRemoteMeta());
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta.at(AiModelProfile::desktopFull).id, "d");
  EXPECT_EQ(meta.at(AiModelProfile::desktopFull).sizeBytes, 734003200);
  EXPECT_FALSE(meta.at(AiModelProfile::desktopFull).fileName);

  // An entry that is not an object is skipped without ending the reading. The fractional size 1.5
  // is not rounded but becomes 0.
  writeFile(dir.file("meta.json"), R"({"mobileLite":7,"desktopFull":{"sizeBytes":1.5}})");
  meta = runUntilComplete(manager.fetchRemoteMeta());
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta.at(AiModelProfile::desktopFull).sizeBytes, 0);

  // A format error ends the reading: what was read before it stays.
  writeFile(dir.file("meta.json"), R"({"mobileLite":{"id":"m"},"desktopFull":{"id":5}})");
  // The id 5 is the format error. For the mobileLite entry to survive, it has to be read before
  // desktopFull.
  meta = runUntilComplete(manager.fetchRemoteMeta());
  ASSERT_EQ(meta.size(), 1u);
  EXPECT_EQ(meta.at(AiModelProfile::mobileLite).id, "m");

  writeFile(dir.file("meta.json"), "[1,2]");
  EXPECT_TRUE(runUntilComplete(manager.fetchRemoteMeta()).empty());
}

TEST(AiMessages, ExplanationAndChatConversations) {
  AiRequest explain{AiTaskType::explainWord, json::object()};
  auto m = buildAiMessages(explain);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].role, "system");
  EXPECT_EQ(m[0].content, kAiExplainWordPrompt);
  // With an empty payload the question is still built, with an empty word and an empty list.
  EXPECT_EQ(m[1], (AiChatMessage{"user", "单词: \"\"，释义: []"}));

  explain.payload = {{"spell", "apple"}, {"meanings", {"n. 苹果", "n. 苹果树"}}, {"phonetics", "ˈæpl"}};
  // The meanings are written as a JSON array, and phonetics, though present in the payload, does
  // not appear in the message.
  EXPECT_EQ(buildAiMessages(explain)[1].content, "单词: \"apple\"，释义: [\"n. 苹果\",\"n. 苹果树\"]");

  AiRequest chat{AiTaskType::chat, json::object()};
  m = buildAiMessages(chat);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0], (AiChatMessage{"system", kAiDefaultChatPrompt}));

  // The conversation has no system message, so one is put in front: one message in, two out.
  chat.payload = {{"messages", {{{"role", "user"}, {"content", "hi"}}}}};
  m = buildAiMessages(chat);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].role, "system");
  EXPECT_EQ(m[1], (AiChatMessage{"user", "hi"}));

  // A conversation that opens with its own system message keeps it and gets no second one, so two
  // messages stay two.
  chat.payload = {{"messages", {{{"role", "system"}, {"content", "be brief"}}, {{"role", "user"}, {"content", "hi"}}}}};
  m = buildAiMessages(chat);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0], (AiChatMessage{"system", "be brief"}));

  // Plain text where a message object belongs is refused with an exception.
  chat.payload = {{"messages", {"not a map"}}};
  EXPECT_THROW(buildAiMessages(chat), std::invalid_argument);
  EXPECT_EQ(encodeAiMessages({{"user", "hi"}}), R"([{"role":"user","content":"hi"}])");
}

TEST(AiRuntimes, NoopAnswersAtOnceAndAMalformedChatIsAnErrorResult) {
  NoopAiRuntime noop;
  EXPECT_EQ(noop.capabilityLevel(), AiCapabilityLevel::none);
  const auto r = runUntilComplete(noop.runTask({AiTaskType::explainWord}));
  EXPECT_TRUE(r.isOk);
  EXPECT_EQ(r.text, NoopAiRuntime::kAnswer);

  // Set as soon as the runtime asks for its HTTP client. It stays false below because "messages"
  // is the number 3, and the conversation is turned down before a client is fetched. The caller
  // gets a result with isOk false, not an exception.
  bool sent = false;
  RemoteAiRuntime remote({[&]() -> std::shared_ptr<HttpClient> {
                            sent = true;
                            return nullptr;
                          },
                          [] { return std::optional<std::string>("u1"); }});
  const auto bad = runUntilComplete(remote.runTask({AiTaskType::chat, {{"messages", 3}}}));
  EXPECT_FALSE(bad.isOk);
  EXPECT_FALSE(sent);
}

}  // namespace
