// The AI 助教 tab on a real word detail page, its answers streamed by the real remote runtime from the
// fake app server's event streams, driven with real pointer and key events.

#include <condition_variable>
#include <mutex>

#include "app/services/toast_util.h"
#include "app/services/word_lookup/word_lookup.h"
#include "app/page/word_detail/widgets/ai_link_text.h"
#include "tests/support/fake_app_server.h"
#include "tests/ui/page/word_detail/word_detail_screen.h"

namespace vokra::test {
namespace {

using nlohmann::json;

SseEvent aiPiece(const std::string& text) { return {"", json{{"success", true}, {"data", text}}.dump()}; }

// Holds a stream's answer back on the server's thread until the case lets it go (or the fixture ends),
// so that its first piece comes only once the page is on the AI tab, however slow the machine.
class StreamGate {
 public:
  void open() {
    {
      std::lock_guard lock(_m);
      _open = true;
    }
    _cv.notify_all();
  }
  void wait() {
    std::unique_lock lock(_m);
    _cv.wait_for(lock, std::chrono::seconds(30), [this] { return _open; });
  }

 private:
  std::mutex _m;
  std::condition_variable _cv;
  bool _open = false;
};

class AiChatLookup : public WordLookup {
 public:
  Task<SearchWordResult> searchWordLocalOnly(std::string spell) override {
    searched.push_back(spell);
    SearchWordResult r;
    WordVo w;
    w.id = "wx";
    w.spell = spell;
    r.word = w;
    r.isInRawWordDict = false;
    co_return r;
  }
  Task<RawWordChange> addRawWord(std::string) override { co_return RawWordChange{true, std::nullopt}; }
  Task<RawWordChange> deleteRawWord(std::string) override { co_return RawWordChange{true, std::nullopt}; }
  std::vector<std::string> searched;
};

class WordDetailAiChat : public WordDetailScreen {
 protected:
  void SetUp() override {
    WordDetailScreen::SetUp();
    server = std::make_unique<FakeAppServer>();
    session = std::make_unique<FakeServerSession>(*server);
    service = std::make_unique<AiService>(std::make_shared<RemoteAiRuntime>(
        RemoteAiRuntime::Sources{[] { return Api::rawClient(); }, [] { return std::optional<std::string>("u1"); }}));
    aiService = [this] { return service.get(); };
    WordLookup::install(lookup);
  }
  void TearDown() override {
    gate->open();
    // The page's requests end before the server and the runtime go.
    if (chat) iterateUntil([&] { return chat->requestsInFlight() == 0; }, 15s);
    if (chat) EXPECT_EQ(chat->requestsInFlight(), 0);
    WordDetailScreen::TearDown();
    chat.reset();
    WordLookup::install(nullptr);
    service.reset();
    session.reset();
    server.reset();
  }
  // The page on the AI tab.
  void open() {
    show();
    chat = page->state().aiChatState();
    const int last = page->state().calcTabsCount() - 1;
    screen.click("e2e_word_detail_tab_" + std::to_string(last));
    ASSERT_EQ(page->state().tabIndex(), last);
  }
  bool until(const std::function<bool()>& done, std::chrono::milliseconds bound = 15s) { return test::waitFor(done, bound); }
  std::size_t streams() const { return server->requestsTo("/ai/chatStream.do").size(); }
  json sent(std::size_t i) const {
    return json::parse(server->requestsTo("/ai/chatStream.do").at(i).formValue("messagesJson").value_or("null"));
  }
  std::string text(const std::string& name) { return labelText(ui.window, name); }
  // The lookup sheet is open and its barrier covers the window (a click before the first layout
  // would land on the page below, as anywhere in the app).
  bool sheetLaidOut() {
    Gtk::Widget* barrier = ui.find("word_search_bottom_sheet");
    return ui.find("e2e_word_search_sheet") && barrier && barrier->get_allocated_width() == ui.window.get_allocated_width();
  }
  // A click on the page above the sheet's card, once the card has slid up.
  void closeSheetByItsBarrier() {
    ui.settle();
    clickOn(ui.window, screen.named("word_search_bottom_sheet"), ui.window.get_allocated_width() / 2, 40);
    ui.settle();
  }
  // A click on `part` of a text view as laid out.
  void clickText(AiLinkText& view, const std::string& part) {
    const auto at = view.pointOn(part);
    ASSERT_TRUE(at) << part;
    clickOn(ui.window, view, at->first, at->second);
  }

  std::unique_ptr<FakeAppServer> server;
  std::unique_ptr<FakeServerSession> session;
  std::unique_ptr<AiService> service;
  std::shared_ptr<AiChatLookup> lookup = std::make_shared<AiChatLookup>();
  std::shared_ptr<AiChatState> chat;
  std::shared_ptr<StreamGate> gate = std::make_shared<StreamGate>();
};

TEST_F(WordDetailAiChat, TheExplanationStreamsItsThinkingThenItsAnswerWithSuggestions) {
  server->on("POST", "/ai/chatStream.do", [gate = gate](const RecordedRequest&) {
    gate->wait();
    return FakeReply::sse({aiPiece("开场白<think>推敲"), aiPiece("用法</think>"),
                           aiPiece("**搭配** be optimistic about\n[它和optimistic有什么区别？](suggest:x)")},
                          1500ms);
  });
  open();
  // Before the first piece: one waiting bubble and the three chips.
  ASSERT_TRUE(chat->isAiLoading());
  EXPECT_EQ(text("e2e_ai_waiting"), "正在思考与生成...");
  EXPECT_EQ(text("e2e_ai_bubble_title"), "AI 助教解析");
  EXPECT_EQ(text("e2e_ai_generated"), "AI生成");
  EXPECT_NE(ui.find("e2e_ai_quick_prompt_2"), nullptr);
  gate->open();

  ASSERT_TRUE(until([&] { return chat->chatMessages()[0].thought.value_or("") == "推敲"; }));
  EXPECT_EQ(text("e2e_ai_thought_title"), "AI 正在深度思考...");
  EXPECT_EQ(text("e2e_ai_thought_text"), "推敲");  // unfolded while thinking
  EXPECT_NE(ui.find("e2e_ai_thinking_spinner"), nullptr);
  EXPECT_EQ(text("e2e_ai_waiting"), "正在思考与生成...");
  EXPECT_FALSE(ui.showsText("开场白"));

  ASSERT_TRUE(until([&] { return chat->aiThinkClosed(); }));
  EXPECT_EQ(text("e2e_ai_thought_title"), "AI 的思考过程");
  EXPECT_EQ(ui.find("e2e_ai_thought_text"), nullptr);  // folded

  ASSERT_TRUE(until([&] { return !chat->isAiLoading(); }));
  ui.settle();
  ui.snapshot("ai_chat_answer.png");
  screen.click("e2e_ai_thought_header");
  EXPECT_EQ(text("e2e_ai_thought_text"), "推敲用法");
  EXPECT_EQ(text("e2e_ai_thought_arrow"), "▲");

  // The suggestion is a chip, not a link in the answer.
  auto* md = dynamic_cast<AiLinkText*>(ui.find("e2e_ai_md_text"));
  ASSERT_NE(md, nullptr);
  EXPECT_EQ(md->text(), "搭配 be optimistic about");
  auto* chip = ui.find("e2e_ai_suggestion_0");
  ASSERT_NE(chip, nullptr);
  auto* chipText = dynamic_cast<AiLinkText*>(ui.find(*chip, "e2e_ai_clickable_text"));
  ASSERT_NE(chipText, nullptr);
  EXPECT_EQ(chipText->text(), "它和optimistic有什么区别？");

  // A word of the answer and a word of the chip open the lookup sheet; neither sends anything.
  clickText(*md, "about");
  ASSERT_TRUE(until([&] { return sheetLaidOut(); }, 5s));
  EXPECT_EQ(lookup->searched, Strings{"about"});
  closeSheetByItsBarrier();
  ASSERT_EQ(ui.find("e2e_word_search_sheet"), nullptr);
  clickText(*chipText, "optimistic");
  ASSERT_TRUE(until([&] { return lookup->searched.size() == 2; }, 5s));
  EXPECT_EQ(lookup->searched.back(), "optimistic");
  ASSERT_TRUE(until([&] { return sheetLaidOut(); }, 5s));
  closeSheetByItsBarrier();
  EXPECT_EQ(ui.find("e2e_word_search_sheet"), nullptr);
  EXPECT_EQ(streams(), 1u);
  EXPECT_EQ(chat->chatMessages().size(), 1u);
}

TEST_F(WordDetailAiChat, AChipElsewhereThanAWordSendsItsQuestion) {
  server->on("POST", "/ai/chatStream.do", FakeReply::sse({aiPiece("答 [它和optimistic有什么区别？](suggest:x)")}));
  open();
  ASSERT_TRUE(until([&] { return !chat->isAiLoading(); }));
  ui.settle();
  auto* chipText = dynamic_cast<AiLinkText*>(ui.find(*ui.find("e2e_ai_suggestion_0"), "e2e_ai_clickable_text"));
  ASSERT_NE(chipText, nullptr);
  server->on("POST", "/ai/chatStream.do", FakeReply::sse({aiPiece("区别在于…")}));
  clickText(*chipText, "区别");
  ASSERT_TRUE(until([&] { return streams() == 2 && !chat->isAiLoading(); }));
  EXPECT_EQ(sent(1).back(), (json{{"role", "user"}, {"content", "它和optimistic有什么区别？"}}));
  EXPECT_TRUE(lookup->searched.empty());
  EXPECT_EQ(ui.find("e2e_ai_quick_prompts"), nullptr);  // three messages now
}

TEST_F(WordDetailAiChat, AQuickPromptSendsItsWordsWithoutTheEmoji) {
  server->on("POST", "/ai/chatStream.do", FakeReply::sse({aiPiece("解析")}));
  open();
  ASSERT_TRUE(until([&] { return !chat->isAiLoading(); }));
  ui.settle();
  server->on("POST", "/ai/chatStream.do", FakeReply::sse({aiPiece("辨析")}, 200ms).after(1500ms));
  screen.click("e2e_ai_quick_prompt_2");
  ASSERT_TRUE(until([&] { return streams() == 2; }));
  EXPECT_EQ(sent(1).back(), (json{{"role", "user"}, {"content", "常见易错辨析"}}));
  EXPECT_EQ(ui.find("e2e_ai_quick_prompts"), nullptr);
  EXPECT_NE(ui.find("e2e_ai_send_spinner"), nullptr);
  ASSERT_TRUE(until([&] { return !chat->isAiLoading(); }));
  ui.settle();
  EXPECT_EQ(ui.find("e2e_ai_send_spinner"), nullptr);
}

TEST_F(WordDetailAiChat, ATypedQuestionKeepsItsLineBreakAndCopiesOnALongPress) {
  server->on("POST", "/ai/chatStream.do", FakeReply::sse({aiPiece("解析")}));
  open();
  ASSERT_TRUE(until([&] { return !chat->isAiLoading(); }));
  ui.settle();
  EXPECT_EQ(text("e2e_ai_input_hint"), "向 AI 助教提问关于该词的疑问...");
  focusWindow(ui.window);
  screen.click("e2e_ai_input");
  typeKeys(ui.window, "why");
  pressKey(ui.window, GDK_KEY_Return);  // a line break, not a send
  typeKeys(ui.window, "so");
  ui.settle();
  EXPECT_EQ(streams(), 1u);
  EXPECT_EQ(ui.find("e2e_ai_input_hint"), nullptr);
  server->on("POST", "/ai/chatStream.do", FakeReply::sse({aiPiece("because")}));
  screen.click("e2e_ai_send");
  ASSERT_TRUE(until([&] { return streams() == 2 && !chat->isAiLoading(); }));
  ui.settle();
  EXPECT_EQ(sent(1).back(), (json{{"role", "user"}, {"content", "why\nso"}}));
  auto* input = dynamic_cast<Gtk::TextView*>(ui.find("e2e_ai_input"));
  ASSERT_NE(input, nullptr);
  EXPECT_EQ(input->get_buffer()->get_text(), "");
  EXPECT_FALSE(test::holdsFocus(ui.window, *input));

  // A long press on the question copies it.
  auto& bubble = screen.named("e2e_ai_user_bubble");
  const int x = 8, y = bubble.get_allocated_height() / 2;
  dragOn(ui.window, bubble, {{x, y}, {x, y}}, 1, [&](std::size_t i) {
    if (i == 0) until([&] { return !toasts.empty(); }, 5s);
  });
  EXPECT_EQ(toasts, Strings{"info 已复制"});
  EXPECT_EQ(Gtk::Clipboard::get()->wait_for_text(), "why\nso");
}

TEST_F(WordDetailAiChat, AFailedStreamShowsTheBannerAndSendingWorksAgain) {
  server->on("POST", "/ai/chatStream.do",
             FakeReply::sse({aiPiece("半句"), {"", json{{"success", false}, {"msg", "额度已用完"}}.dump()}}));
  open();
  ASSERT_TRUE(until([&] { return !chat->isAiLoading(); }));
  ui.settle();
  EXPECT_EQ(text("e2e_ai_error_text"), "额度已用完");
  EXPECT_TRUE(ui.showsText("半句"));
  screen.click("e2e_ai_error_close");
  EXPECT_EQ(ui.find("e2e_ai_error"), nullptr);
  server->on("POST", "/ai/chatStream.do", FakeReply::sse({aiPiece("好了")}));
  screen.click("e2e_ai_quick_prompt_0");
  ASSERT_TRUE(until([&] { return streams() == 2 && !chat->isAiLoading(); }));
  ui.settle();
  EXPECT_TRUE(ui.showsText("好了"));
}

// Offline, or with the connection lost before the answer: the banner tells it as the error handler
// tells network failures, never with the HTTP layer's own text.
TEST_F(WordDetailAiChat, ALostConnectionShowsTheNetworkMessageInTheBanner) {
  server->on("POST", "/ai/chatStream.do", FakeReply::dropped());
  open();
  ASSERT_TRUE(until([&] { return !chat->isAiLoading(); }));
  ui.settle();
  EXPECT_EQ(text("e2e_ai_error_text"), "网络连接失败，请检查网络设置");
}

TEST_F(WordDetailAiChat, ClosingThePageMidStreamLeavesNoError) {
  server->on("POST", "/ai/chatStream.do", [gate = gate](const RecordedRequest&) {
    gate->wait();
    return FakeReply::sse({aiPiece("一"), aiPiece("二"), aiPiece("三")}, 1500ms);
  });
  open();
  ASSERT_TRUE(chat->isAiLoading());
  gate->open();
  ASSERT_TRUE(until([&] { return !chat->chatMessages()[0].content.empty(); }));
  ASSERT_EQ(chat->chatMessages()[0].content, "一");
  closePage();
  int changes = 0;
  auto watch = chat->listen([&] { ++changes; });
  // The rest of the answer and its end come to a page that is gone: no rebuild, no error.
  ASSERT_TRUE(until([&] { return chat->requestsInFlight() == 0; }));
  EXPECT_FALSE(chat->mounted());
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(chat->chatMessages()[0].content, "一");
  EXPECT_TRUE(chat->isAiLoading());  // frozen as the page left it
  EXPECT_FALSE(session->logged(LogLevel::error, "AI"));
  EXPECT_FALSE(session->logged(LogLevel::error, "失败"));
}

TEST_F(WordDetailAiChat, TwoPagesEachShowTheirOwnStreamingAnswer) {
  server->on("POST", "/ai/chatStream.do", [](const RecordedRequest& req) {
    const auto messages = json::parse(req.formValue("messagesJson").value_or("[]"));
    const std::string tag = messages.back()["content"].get<std::string>().find("apple") != std::string::npos ? "A" : "P";
    std::vector<SseEvent> events;
    for (int i = 0; i < 5; ++i) events.push_back(aiPiece(tag + std::to_string(i)));
    return FakeReply::sse(std::move(events), 30ms);
  });
  addWord("w9", "pear");
  addMeaning("m9", "w9", "0", "n.", "梨");
  open();
  auto second = std::make_shared<WordDetailPageState>(deps());
  auto word = std::make_shared<WordVo>();
  word->id = "w9";
  word->spell = "pear";
  auto* other = Gtk::make_managed<WordDetailPage>(second, WordDetailPageArgs{.word = word, .needReQueryWord = true,
                                                                             .autoPlayWordOnEnter = false});
  ui.root.pack_start(*other, true, true);
  other->show();
  ASSERT_TRUE(until([&] { return !chat->isAiLoading() && second->hasLoaded() && !second->aiChat().isAiLoading(); }));
  EXPECT_EQ(chat->chatMessages().back().content, "A0A1A2A3A4");
  EXPECT_EQ(second->aiChat().chatMessages().back().content, "P0P1P2P3P4");
  gtk_widget_destroy(GTK_WIDGET(other->gobj()));  // closed as the router closes a page
  EXPECT_FALSE(second->aiChat().mounted());
  ASSERT_TRUE(until([&] { return second->aiChat().requestsInFlight() == 0; }));
}

}  // namespace
}  // namespace vokra::test
