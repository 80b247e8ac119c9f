// The AI tab's conversation over a scripted runtime: what the explanation and the questions send,
// how the streamed pieces (only the request's own) fill the last answer, the final response, failures,
// refusals, following the conversation and a page that goes away mid-stream.

#include "app/state/word_detail/ai_chat_state.h"

#include <gtest/gtest.h>

#include "app/services/ai/ai_runtime.h"
#include "app/util/completion.h"
#include "engine/async/run_loop.h"

namespace vokra {
namespace {

using nlohmann::json;

// Stands in for the AI backend. Each request is recorded and then waits until the test answers it,
// so a test decides when pieces arrive, in what order requests end, and what is checked in
// between.
class ScriptedAiRuntime : public AiRuntime {
 public:
  // Shared between the list and the waiting coroutine, so it stays valid for whichever lets go
  // last.
  struct Call {
    AiRequest request;
    Completion<AiResponse> answer;
    bool answered = false;
  };
  // The call is recorded before the possible throw, so helpers that wait for the list to grow also
  // work for a request that fails. throwNext applies to one request and resets itself.
  Task<AiResponse> runTask(AiRequest request) override {
    auto call = std::make_shared<Call>();
    call->request = std::move(request);
    calls.push_back(call);
    if (throwNext) {
      throwNext = false;
      throw std::runtime_error("runtime broke");
    }
    co_return co_await call->answer.wait();
  }
  AiCapabilityLevel capabilityLevel() const override { return AiCapabilityLevel::full; }
  engine::Signal<const AiPartial&>& partialStream() override { return partials; }

  // Tagged with the task id the state put in its own request, which is what the state uses to
  // recognise its pieces.
  void piece(std::size_t call, const std::string& text) { partials.emit(AiPartial{calls.at(call)->request.taskId, text}); }
  // The flag is set first because completing can resume the waiting request at once, before this
  // function returns. TearDown relies on the flag to avoid answering a call twice.
  void answer(std::size_t call, AiResponse r) {
    calls.at(call)->answered = true;
    calls.at(call)->answer.complete(std::move(r));
  }
  json sentMessages(std::size_t call) const { return calls.at(call)->request.payload.at("messages"); }

  std::vector<std::shared_ptr<Call>> calls;
  engine::Signal<const AiPartial&> partials;
  bool throwNext = false;
};

// Counts requests to scroll instead of moving, so a test sets the position by hand and checks
// whether the state chose to follow.
class FakeScroll : public ChatScrollPort {
 public:
  bool attached() const override { return true; }
  double offset() const override { return at; }
  double maxExtent() const override { return end; }
  void glideToEndAfterNextFrame() override { ++glides; }
  double at = 0, end = 0;
  int glides = 0;
};

// The word has two pronunciations, to show which one is sent, and a second meaning whose part of
// speech is blank, to show that blanks are left out of the request.
std::shared_ptr<WordVo> optimistic() {
  auto w = std::make_shared<WordVo>();
  w->id = "w1";
  w->spell = "optimistic";
  w->americaPronounce = "ˌɑptəˈmɪstɪk";
  w->pronounce = "ˌɒptɪˈmɪstɪk";
  MeaningItemVo adj;
  adj.id = "m1";
  adj.ciXing = "adj.";
  adj.meaning = "乐观的";
  MeaningItemVo bare;
  bare.id = "m2";
  bare.ciXing = " ";
  bare.meaning = "积极";
  w->meaningItems = std::vector<MeaningItemVo>{adj, bare};
  return w;
}

class AiChat : public testing::Test {
 protected:
  // The callbacks read the fixture's fields when called, so a test may fill in sentences after
  // SetUp and still have them used.
  void SetUp() override {
    state = std::make_shared<AiChatState>(AiChatState::Deps{
        .aiService = [this] { return &service; },
        .sentences = [this](std::shared_ptr<WordVo>) -> Task<std::vector<SentenceVo>> { co_return sentences; },
        .toastInfo = [this](const std::string& t) { toasts.push_back(t); },
        .setClipboard = [this](const std::string& t) { clipboard = t; },
    });
    sub = state->listen([this] { ++changes; });
  }
  // A request left waiting would keep its coroutine suspended, so open ones are answered as
  // failures and the loop runs until the state reports none in flight.
  void TearDown() override {
    // Every request this case started has ended before the runtime goes.
    for (std::size_t i = 0; i < runtime->calls.size(); ++i)
      if (!runtime->calls[i]->answered) runtime->answer(i, AiResponse::failed("teardown"));
    engine::iterateUntil([&] { return state->requestsInFlight() == 0; }, std::chrono::seconds(2));
    EXPECT_EQ(state->requestsInFlight(), 0);
  }
  // The request starts after the sentences have been fetched, hence the wait. The assertion
  // returns from this helper alone; it does not end the calling test.
  void explain() {
    engine::detachKeepingAlive(state->prefetchAiExplanation(optimistic()), state);
    engine::iterateUntil([&] { return !runtime->calls.empty(); }, std::chrono::seconds(2));
    ASSERT_FALSE(runtime->calls.empty());
  }
  // Returns the index of the new request. Use it for questions that will be accepted: a refused
  // one waits out the two seconds and yields the index of an earlier call.
  std::size_t ask(const std::string& q) {
    const auto before = runtime->calls.size();
    state->send(q);
    engine::iterateUntil([&] { return runtime->calls.size() > before; }, std::chrono::seconds(2));
    return runtime->calls.size() - 1;
  }
  // Needs at least one message. The reference is into the state's list, so read it afresh after
  // anything that may add a message.
  const ChatMessage& last() const { return state->chatMessages().back(); }

  std::shared_ptr<ScriptedAiRuntime> runtime = std::make_shared<ScriptedAiRuntime>();
  AiService service{runtime};
  std::vector<SentenceVo> sentences;
  std::vector<std::string> toasts;
  std::string clipboard;
  std::shared_ptr<AiChatState> state;
  engine::Subscription sub;
  int changes = 0;
};

TEST_F(AiChat, TheExplanationStreamsItsReasoningThenItsAnswer) {
  // Four sentences are offered but three are expected in the request. The one with index 1 has no
  // translation and must be sent as an explicit null.
  for (int i = 0; i < 4; ++i) {
    SentenceVo s;
    s.id = "s" + std::to_string(i);
    s.english = "Be optimistic " + std::to_string(i);
    if (i != 1) s.chinese = "乐观 " + std::to_string(i);
    sentences.push_back(s);
  }
  explain();
  const auto& request = runtime->calls[0]->request;
  EXPECT_EQ(request.taskType, AiTaskType::explainWord);
  EXPECT_NE(request.taskId, 0u);
  EXPECT_EQ(request.payload, (json{{"spell", "optimistic"},
                                   {"phonetics", "ˌɑptəˈmɪstɪk"},
                                   {"partOfSpeech", "adj."},
                                   // The merged meanings, as the word's meaning lines show them.
                                   {"meanings", {{{"cn", "adj. 乐观的；"}}, {{"cn", "积极；"}}}},
                                   {"sentences",
                                    {{{"en", "Be optimistic 0"}, {"cn", "乐观 0"}},
                                     {{"en", "Be optimistic 1"}, {"cn", nullptr}},
                                     {{"en", "Be optimistic 2"}, {"cn", "乐观 2"}}}},
                                   {"shortDesc", nullptr}}));

  // Before the first piece: one empty answer, waiting, with the quick prompts.
  ASSERT_EQ(state->chatMessages().size(), 1u);
  EXPECT_TRUE(state->isAiLoading());
  EXPECT_TRUE(state->isWaitingForAnswer(0));
  EXPECT_TRUE(state->showQuickPrompts());

  // Text ahead of the thinking tag is not shown as answer, and the tag alone opens the thought.
  // The message is re-read from the whole buffer as pieces arrive, so a tag and its text may come
  // separately.
  runtime->piece(0, "Sure. <think>");
  runtime->piece(0, "weighing");
  EXPECT_EQ(last().thought, "weighing");
  EXPECT_EQ(last().content, "");
  EXPECT_TRUE(state->isThinking(0));
  // All pieces travel over one signal, so a piece with a foreign task id must leave both the
  // message and the buffer untouched.
  runtime->partials.emit(AiPartial{request.taskId + 1, "someone else's"});
  runtime->piece(0, "</think>\nassistant: It’ s [a](suggest:q)");
  EXPECT_FALSE(state->isThinking(0));
  // The shown answer drops the role label and repairs the curly apostrophe and the stray space
  // after it, while the buffer below keeps the raw text.
  EXPECT_EQ(last().content, "It's [a](suggest:q)");
  EXPECT_EQ(state->aiStreamBuffer(), "Sure. <think>weighing</think>\nassistant: It’ s [a](suggest:q)");
  // The suggest link becomes a suggestion under its label and leaves the displayed text, where
  // plain words turn into word links. The 's stays outside the link, so a tap looks up "It".
  EXPECT_EQ(state->suggestions(0), std::vector<std::string>{"a"});
  EXPECT_EQ(state->displayedMarkdown(0), "[It](word:It)'s");

  // The final text, not the pieces, is what stays.
  runtime->answer(0, AiResponse::ok("<think>T</think>Final"));
  EXPECT_FALSE(state->isAiLoading());
  EXPECT_EQ(last().content, "Final");
  EXPECT_EQ(last().thought, "T");
  EXPECT_TRUE(state->aiThinkClosed());
  EXPECT_FALSE(last().isThoughtExpanded);
  state->toggleThought(0);
  EXPECT_TRUE(last().isThoughtExpanded);
}

TEST_F(AiChat, QuestionsCarryTheLastTenKeptMessages) {
  explain();
  runtime->answer(0, AiResponse::ok("explained"));
  state->sendQuickPrompt("⚠️ 常见易错辨析");
  engine::iterateUntil([&] { return runtime->calls.size() == 2; }, std::chrono::seconds(2));
  ASSERT_EQ(runtime->calls.size(), 2u);
  EXPECT_EQ(runtime->calls[1]->request.taskType, AiTaskType::chat);
  // The symbol in front of the quick prompt is stripped before it is sent, and the explanation
  // counts as the first assistant message of the history.
  EXPECT_EQ(runtime->sentMessages(1),
            (json{{{"role", "assistant"}, {"content", "explained"}}, {{"role", "user"}, {"content", "常见易错辨析"}}}));
  EXPECT_FALSE(state->showQuickPrompts());
  EXPECT_EQ(state->inputClears(), 1);
  runtime->answer(1, AiResponse::ok("a1"));
  for (int i = 2; i <= 4; ++i) runtime->answer(ask("q" + std::to_string(i)), AiResponse::ok("a" + std::to_string(i)));
  runtime->answer(ask("q5"), AiResponse::ok("<think>only a thought</think>"));
  // A failed round leaves its question and an empty answer; twelve non-empty messages so far.
  runtime->answer(ask("q6"), AiResponse::failed("x"));
  // One explanation plus six rounds of a question and an answer: 1 + 6 * 2 = 13, with the failed
  // round's empty answer included.
  ASSERT_EQ(state->chatMessages().size(), 13u);

  const auto call = ask("  new question ");
  const json sent = runtime->sentMessages(call);
  // Dropping the empty answer leaves 12 messages, and the new question makes 13. The last ten
  // start at the fourth, so the explanation and the whole first round fall out and q2 comes first.
  ASSERT_EQ(sent.size(), 10u);
  // The question is sent with its outer spaces; trimming decides just whether it is blank.
  EXPECT_EQ(sent.back(), (json{{"role", "user"}, {"content", "  new question "}}));
  EXPECT_EQ(sent[0], (json{{"role", "user"}, {"content", "q2"}}));
  EXPECT_EQ(sent[7], (json{{"role", "assistant"}, {"content", ""}}));  // the thought-only answer, content empty
  EXPECT_EQ(sent[8], (json{{"role", "user"}, {"content", "q6"}}));       // its empty answer was left out
  runtime->answer(call, AiResponse::ok("done"));
}

TEST_F(AiChat, RefusedQuestionsSendNothing) {
  explain();
  state->send("while loading");
  state->send("   ");
  // Gives a wrongly started request time to show up; checking at once could miss it.
  engine::iterateFor(std::chrono::milliseconds(20));
  EXPECT_EQ(runtime->calls.size(), 1u);
  EXPECT_EQ(state->chatMessages().size(), 1u);
  runtime->answer(0, AiResponse::ok("ok"));
  // Asked when nothing is loading, so the refusal here comes from the blank text and not from the
  // request in flight.
  state->send(" \n ");
  engine::iterateFor(std::chrono::milliseconds(20));
  EXPECT_EQ(runtime->calls.size(), 1u);
}

TEST_F(AiChat, FailuresShowTheirTextAndKeepThePartialAnswer) {
  explain();
  runtime->piece(0, "half an ans");
  runtime->answer(0, AiResponse::failed("流出错了: reset"));
  EXPECT_EQ(state->aiError(), "流出错了: reset");
  EXPECT_EQ(last().content, "half an ans");
  EXPECT_FALSE(state->isAiLoading());

  // A thrown exception ends the round like a failed response: its message becomes the error text
  // and loading stops.
  runtime->throwNext = true;
  ask("again");
  engine::iterateUntil([&] { return !state->isAiLoading(); }, std::chrono::seconds(2));
  EXPECT_EQ(state->aiError(), "runtime broke");
  // The explanation, the question "again" and its empty answer.
  EXPECT_EQ(state->chatMessages().size(), 3u);
  state->clearError();
  EXPECT_FALSE(state->aiError());

  const auto call = ask("third");  // sending works again
  EXPECT_FALSE(state->aiError());
  runtime->answer(call, AiResponse::ok("fine"));
  EXPECT_EQ(last().content, "fine");
}

TEST_F(AiChat, AnswersFollowOnlyALearnerAtTheEnd) {
  auto scroll = std::make_shared<FakeScroll>();
  state->attachScroll(scroll);
  explain();
  // With the end at 500, position 460 is 40 px short of it and is followed; 440 is 60 px short, so
  // neither the next piece nor the final answer moves the view.
  scroll->end = 500;
  scroll->at = 460;  // within 50 px of the end
  runtime->piece(0, "a");
  EXPECT_EQ(scroll->glides, 1);
  scroll->at = 440;  // scrolled up
  runtime->piece(0, "b");
  EXPECT_EQ(scroll->glides, 1);
  runtime->answer(0, AiResponse::ok("ab"));
  EXPECT_EQ(scroll->glides, 1);
  ask("q");  // a question follows regardless
  EXPECT_EQ(scroll->glides, 2);
}

// Both pages listen to the same runtime, so both receive all pieces and have to tell them apart by
// task id.
TEST_F(AiChat, TwoPagesTakeOnlyTheirOwnPieces) {
  auto other = std::make_shared<AiChatState>(AiChatState::Deps{.aiService = [this] { return &service; }});
  explain();
  engine::detachKeepingAlive(other->prefetchAiExplanation(optimistic()), other);
  engine::iterateUntil([&] { return runtime->calls.size() == 2; }, std::chrono::seconds(2));
  ASSERT_EQ(runtime->calls.size(), 2u);
  EXPECT_NE(runtime->calls[0]->request.taskId, runtime->calls[1]->request.taskId);
  runtime->piece(0, "mine");
  runtime->piece(1, "theirs");
  EXPECT_EQ(last().content, "mine");
  EXPECT_EQ(other->chatMessages().back().content, "theirs");
  // Answered in reverse order to show that each final response reaches the page that asked,
  // whichever request ends first. TearDown waits for the fixture's own page alone, so the other
  // page's request has to end here.
  runtime->answer(1, AiResponse::ok("theirs!"));
  runtime->answer(0, AiResponse::ok("mine!"));
  EXPECT_EQ(last().content, "mine!");
  EXPECT_EQ(other->chatMessages().back().content, "theirs!");
}

TEST_F(AiChat, APageGoneMidStreamChangesNothing) {
  explain();
  runtime->piece(0, "seen");
  const int before = changes;
  // The request itself goes on after disposal. It still has to run to its end and leave the
  // in-flight count, but without touching the messages or notifying listeners.
  state->dispose();
  runtime->piece(0, " unseen");
  runtime->answer(0, AiResponse::ok("seen unseen"));
  engine::iterateUntil([&] { return state->requestsInFlight() == 0; }, std::chrono::seconds(2));
  EXPECT_EQ(changes, before);
  EXPECT_EQ(last().content, "seen");
  EXPECT_TRUE(state->isAiLoading());  // left as it was
}

TEST_F(AiChat, ALongPressCopiesTheQuestion) {
  explain();
  runtime->answer(0, AiResponse::ok("x"));
  runtime->answer(ask("how is it used?"), AiResponse::ok("y"));
  // Index 0 is the explanation, so 1 is the question.
  state->copyMessage(1);
  EXPECT_EQ(clipboard, "how is it used?");
  EXPECT_EQ(toasts, std::vector<std::string>{"已复制"});
}

TEST_F(AiChat, NoServiceNoRequest) {
  // Without a service both calls return without adding a message, so no question is left standing
  // that could get no answer.
  auto none = std::make_shared<AiChatState>(AiChatState::Deps{});
  engine::detachKeepingAlive(none->prefetchAiExplanation(optimistic()), none);
  none->send("q");
  engine::iterateFor(std::chrono::milliseconds(10));
  EXPECT_TRUE(none->chatMessages().empty());
  EXPECT_TRUE(runtime->calls.empty());
}

}  // namespace
}  // namespace vokra
