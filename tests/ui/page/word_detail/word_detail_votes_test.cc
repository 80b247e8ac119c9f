// Votes and deletes of example sentences on the 详情 tab, tapped with real pointer events, sent to the
// fake app server and checked in the database file.

#include <future>

#include "app/theme/vote_colors.h"
#include "tests/ui/page/word_detail/word_detail_screen.h"

namespace vokra::test {
namespace {

// Fixture with two sentences of one meaning: s1 by another learner with 3 up-votes, and s2 by the
// learner L with none. The fake server holds back its answer to an up-vote until release() is
// called, so a test can act while a vote is under way. Tests with no use for that call release()
// first.
class WordDetailVotes : public WordDetailScreen {
 protected:
  void SetUp() override {
    WordDetailScreen::SetUp();
    learnerWithBooks();
    // One meaning: a second one would borrow the same common-dictionary sentences.
    c->exec("DELETE FROM meaning_items WHERE id = 'm2'");
    addSentence("s1", "m1", 3);  // by another learner
    // The author id L makes this the learner's own sentence, the one that must offer a delete.
    db->sentences().insert(Sentence{.id = "s2", .english = "My apple.", .chinese = "我的苹果。", .englishDigest = "d2",
                                    .theType = "", .handCount = 0, .footCount = 0, .authorId = "L",
                                    .meaningItemId = "m1", .wordMeaning = "m", .createTime = kWordDetailT,
                                    .updateTime = kWordDetailT});
    // Each PUT waits on the same shared future: held before release(), answered at once after it.
    // The 5 s bound lets the request end even if release() is never called.
    server.on("PUT", "/handSentence.do", [this](const RecordedRequest&) {
      held.wait_for(5s);  // answers once the test lets it (or after the bound)
      return FakeReply::result(true);
    });
    server.on("DELETE", "/deleteSentence.do", FakeReply::result(true));
  }
  // The gate opens before the base tears down, so a request still held after a test stopped early
  // can finish.
  void TearDown() override {
    release();
    WordDetailScreen::TearDown();
  }
  // Setting a promise twice throws, and both a test and TearDown call this, so the flag lets only
  // the first call through.
  void release() {
    if (!released) gate.set_value();
    released = true;
  }
  // Shows the page, turns on the edit switch and waits for the up-vote button of s1, which comes
  // only after the vote state has been read.
  void editMode() {
    show();
    screen.click("e2e_word_detail_edit_switch");
    ASSERT_TRUE(test::waitFor([&] { return findWidget(ui.window, "e2e_sentence_hand_s1") != nullptr; }, 3s))
        << "vote state read";
    ui.settle();
  }
  // Reads the text colour for the label's current state, so a disabled button gives its disabled
  // colour. Channels run from 0 to 1, and adding 0.5 rounds them: 0.5 becomes 128, written 80.
  // Without the label the result is empty.
  std::string handLabelCss() {
    auto* label = dynamic_cast<Gtk::Label*>(findWidget(ui.window, "e2e_sentence_hand_s1_label"));
    if (!label) return "";
    auto rgba = label->get_style_context()->get_color(label->get_state_flags());
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%02X%02X%02X", int(rgba.get_red() * 255 + 0.5), int(rgba.get_green() * 255 + 0.5),
                  int(rgba.get_blue() * 255 + 0.5));
    return hex;
  }
  // Masks off the alpha so the result compares directly with handLabelCss: 0xFF123456 becomes
  // #123456.
  static std::string rgbOf(Color c) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "#%06X", unsigned(c.argb & 0xFFFFFF));
    return hex;
  }

  // `gate` must stay declared before `held`, which is initialised from it. The future is shared
  // because several requests may wait on it, while get_future can be called only once.
  std::promise<void> gate;
  std::shared_future<void> held = gate.get_future().share();
  bool released = false;
};

TEST_F(WordDetailVotes, AnUpVoteIsSentOnceRecordedAndCountedAndASecondOneIsRefused) {
  editMode();
  EXPECT_EQ(labelText(ui.window, "e2e_sentence_hand_s1_label"), " 3");
  // Taken before the vote, to compare with the colour afterwards.
  const std::string enabled = handLabelCss();

  // A double tap while the vote is on its way: one PUT.
  auto& hand = screen.named("e2e_sentence_hand_s1");
  clickOn(ui.window, hand);
  clickOn(ui.window, hand);
  ASSERT_TRUE(test::waitFor([&] { return server.requestsTo("/handSentence.do").size() == 1; }, 3s));
  release();
  // Waits for the vote to be recorded and for the sentence to be free again, so the checks below
  // see the finished state.
  ASSERT_TRUE(test::waitFor([&] { return page->state().votes().voted("s1") == true && !page->state().votes().isBusy("s1"); }, 5s));
  ui.settle();
  const auto puts = server.requestsTo("/handSentence.do");
  // Counted again now that the vote is over, since a second PUT could have arrived after the first
  // wait ended.
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  EXPECT_EQ(scalar("SELECT vote FROM voted_sentences WHERE user_id = 'L' AND sentence_id = 's1'"), "HAND");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM voted_sentences"), "1");
  // 3 from SetUp plus this vote.
  EXPECT_EQ(scalar("SELECT hand_count FROM sentences WHERE id = 's1'"), "4");
  EXPECT_EQ(labelText(ui.window, "e2e_sentence_hand_s1_label"), " 4");
  const std::string disabled = handLabelCss();
  EXPECT_NE(disabled, enabled);
  EXPECT_EQ(disabled, rgbOf(voteColorDisabled(AppThemeStyle::emerald)));
  EXPECT_TRUE(findWidget(screen.named("e2e_sentence_hand_s1"), "e2e_sentence_heart"));
  EXPECT_TRUE(findWidget(screen.named("e2e_sentence_foot_s1"), "e2e_sentence_broken_heart"));
  ui.snapshot("word-detail-voted.png");

  screen.click("e2e_sentence_foot_s1");
  ASSERT_TRUE(test::waitFor([&] { return !toasts.empty(); }, 3s));
  EXPECT_EQ(toasts, Strings{"error 不能重复投票"});
  // Error reports are taken out of the count, which leaves the single PUT of the first vote.
  EXPECT_EQ(server.requestCount() - server.requestsTo("/reportSysError.do").size(), 1u) << "no second vote sent";
  EXPECT_EQ(scalar("SELECT hand_count FROM sentences WHERE id = 's1'"), "4");
}

TEST_F(WordDetailVotes, OnlyTheLearnersOwnSentenceOffersADeleteThatRemovesIt) {
  release();
  editMode();
  EXPECT_FALSE(findWidget(ui.window, "e2e_sentence_delete_s1")) << "another learner's sentence";
  ASSERT_TRUE(findWidget(ui.window, "e2e_sentence_delete_s2"));
  screen.click("e2e_sentence_delete_s2");
  ASSERT_TRUE(test::waitFor([&] { return !findWidget(ui.window, "e2e_sentence_hand_s2"); }, 5s));
  const auto deletes = server.requestsTo("/deleteSentence.do");
  ASSERT_EQ(deletes.size(), 1u);
  // The query is compared as a list of pairs, so the order of the parameters counts too.
  EXPECT_EQ(deletes[0].query, (std::vector<std::pair<std::string, std::string>>{
                                  {"id", "s2"}, {"currWord", "apple"}, {"userId", "L"}}));
  EXPECT_TRUE(findWidget(ui.window, "e2e_sentence_hand_s1")) << "the other sentence stays";
  ASSERT_TRUE(page->state().sentences());
  EXPECT_EQ(page->state().sentences()->size(), 1u);
}

// The mapped widgets under `root` with this name.
int shownCount(Gtk::Widget& root, const std::string& name) {
  // Counts mapped widgets only, so a copy that is in the tree but not on screen adds nothing,
  // while a tab body drawn twice would give 2.
  int n = root.get_mapped() && root.get_name() == name ? 1 : 0;
  if (auto* c = dynamic_cast<Gtk::Container*>(&root))
    for (Gtk::Widget* child : c->get_children()) n += shownCount(*child, name);
  return n;
}

TEST_F(WordDetailVotes, TheEditSwitchShowsTheTabOnceWithEachSentenceOnce) {
  release();
  editMode();
  ui.snapshot("word-detail-edit-mode.png");
  EXPECT_EQ(shownCount(ui.window, "e2e_word_detail_tab_body"), 1);
  // One each for s1 and s2.
  EXPECT_EQ(shownCount(ui.window, "e2e_word_detail_sentence"), 2);
  EXPECT_EQ(shownCount(ui.window, "e2e_sentence_hand_s1"), 1);
  EXPECT_EQ(shownCount(ui.window, "e2e_sentence_delete_s2"), 1);
  screen.click("e2e_word_detail_edit_switch");
  EXPECT_EQ(shownCount(ui.window, "e2e_word_detail_tab_body"), 1) << "and back to reading";
  EXPECT_EQ(shownCount(ui.window, "e2e_word_detail_sentence"), 2);
  EXPECT_EQ(shownCount(ui.window, "e2e_sentence_hand_s1"), 0);
}

TEST_F(WordDetailVotes, ADeleteLostInTransportLeavesTheSentencesButtonsWorking) {
  release();
  int deletes = 0;
  // Registered again for this test: the first delete finds the counter at 0 and is dropped, and
  // the second finds 1 and succeeds.
  server.on("DELETE", "/deleteSentence.do", [&deletes](const RecordedRequest&) {
    return deletes++ == 0 ? FakeReply::dropped() : FakeReply::result(true);
  });
  editMode();
  screen.click("e2e_sentence_delete_s2");
  // Both conditions are needed: before the request goes out s2 may not be busy yet, so the counter
  // shows that the server did get the call.
  ASSERT_TRUE(test::waitFor([&] { return deletes == 1 && !page->state().votes().isBusy("s2"); }, 5s))
      << "the lost call frees the sentence again";
  ui.settle();
  ASSERT_TRUE(findWidget(ui.window, "e2e_sentence_hand_s2")) << "nothing local changed";

  screen.click("e2e_sentence_hand_s2");
  ASSERT_TRUE(test::waitFor([&] { return page->state().votes().voted("s2") == true; }, 5s)) << "the up-vote works";
  EXPECT_EQ(server.requestsTo("/handSentence.do").size(), 1u);
  screen.click("e2e_sentence_delete_s2");
  ASSERT_TRUE(test::waitFor([&] { return !findWidget(ui.window, "e2e_sentence_hand_s2"); }, 5s)) << "and so does 删除";
  // The lost call and the one that removed the sentence.
  EXPECT_EQ(deletes, 2);
}

}  // namespace
}  // namespace vokra::test
