/*
 * Plays votes and deletions of example sentences against a fake server and a fake vote table held
 * in memory. SentenceVotes reaches the outside only through its ports and hooks, and the bench
 * fills these with lambdas that log each call and answer as its flags say. A test sets the flags,
 * runs a vote or a delete to its end, and compares the logs with the voted state. Each test has
 * its own bench, so nothing carries over.
 */
#include "app/state/word_detail/sentence_votes.h"

#include <gtest/gtest.h>

#include "app/util/completion.h"
#include "tests/support/loop.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// Fake server and rows: a server answer can be held back to see what taps do meanwhile.
struct VoteBench {
  std::vector<std::string> sent, recorded, stored, toasts, removed;
  // Keys have the form user/id. Recording a vote does not add a row here, so the refusal of a
  // second tap rests on what SentenceVotes itself remembers.
  std::set<std::string> votedRows;
  bool serverOk = true, rowExists = false, holdServer = false;
  Completion<bool> release;
  int reads = 0;
  std::int64_t hand = 3;
  // Declared last, so the members its lambdas use are built before it and destroyed after it. The
  // lambdas hold the address of the bench, which therefore must not be copied or moved.
  SentenceVotes votes{
      SentenceVotes::Ports{
          .hasVoted = [this](std::string user, std::string id) -> Task<bool> {
            ++reads;
            co_return votedRows.count(user + "/" + id) > 0;
          },
          .send = [this](SentenceVotes::Kind kind, std::string id, std::string word,
                         std::string user) -> Task<Result<nlohmann::json>> {
            // Logged before the wait, so a test can see that a held request has arrived.
            sent.push_back(std::string(kind == SentenceVotes::Kind::hand ? "hand " : "foot ") + id + " " + word +
                           " " + user);
            if (holdServer) co_await release.wait();
            co_return Result<nlohmann::json>(serverOk ? "OK" : "ERR", serverOk ? "" : "已关闭", serverOk);
          },
          .remove = [this](std::string id, std::string word, std::string user) -> Task<Result<nlohmann::json>> {
            sent.push_back("delete " + id + " " + word + " " + user);
            // The code stays "OK" and no message is given even on refusal, so the success flag
            // alone decides, and the error shown is the general "操作失败".
            co_return Result<nlohmann::json>("OK", std::nullopt, serverOk);
          },
          .record = [this](VotedSentence v) -> Task<bool> {
            recorded.push_back(v.userId + "/" + v.sentenceId + " " + v.vote);
            // True means a new row; false tells the caller that the vote was already there and
            // must not raise the count.
            co_return !rowExists;
          },
          .storeCount = [this](SentenceVotes::Kind, std::string id, std::int64_t count) -> Task<void> {
            stored.push_back(id + "=" + std::to_string(count));
            co_return;
          },
      },
      SentenceVotes::Hooks{
          .userId = [] { return std::optional<std::string>("L"); },
          .toastError = [this](const std::string& t) { toasts.push_back(t); },
          .now = [] { return DateTime::fromMillisecondsSinceEpoch(1714523400000); },
          .raiseCount = [this](const std::string&, SentenceVotes::Kind) { return std::optional(++hand); },
          .removed = [this](const std::string& id) { removed.push_back(id); },
          .changed = [] {},
      }};

  // The first call to voted starts the read, and the state is nullopt until the answer is in, so
  // the loop asks again for up to 2 s. After a timeout the result is false, the same as for "not
  // voted".
  bool readState(const std::string& id) {
    votes.voted(id);
    test::iterateUntil([&] { return votes.voted(id).has_value(); }, 2s);
    return votes.voted(id).value_or(false);
  }
  void run(Task<void> t) { test::runUntilComplete(std::move(t), 2s); }
};

TEST(SentenceVotes, AnUpVoteIsSentRecordedCountedAndThenRefused) {
  VoteBench b;
  EXPECT_FALSE(b.readState("s1"));
  b.run(b.votes.vote("s1", SentenceVotes::Kind::hand, "apple"));
  EXPECT_EQ(b.sent, std::vector<std::string>{"hand s1 apple L"});
  EXPECT_EQ(b.recorded, std::vector<std::string>{"L/s1 HAND"});
  EXPECT_EQ(b.stored, std::vector<std::string>{"s1=4"});
  EXPECT_EQ(b.votes.voted("s1"), true) << "both buttons disabled";

  // The other button is refused too: a sentence takes one vote, whichever kind it was.
  b.run(b.votes.vote("s1", SentenceVotes::Kind::foot, "apple"));
  EXPECT_EQ(b.sent.size(), 1u) << "a second tap sends nothing";
  EXPECT_EQ(b.toasts, std::vector<std::string>{"不能重复投票"});
  EXPECT_EQ(b.reads, 1) << "read once for the sentence";
}

TEST(SentenceVotes, ADoubleTapSendsOneVote) {
  VoteBench b;
  b.readState("s1");
  b.holdServer = true;
  auto first = b.votes.vote("s1", SentenceVotes::Kind::hand, "apple");
  // Detached because the vote cannot finish before the release; running it to its end here would
  // only time out.
  engine::detach(std::move(first));
  test::iterateUntil([&] { return !b.sent.empty(); }, 2s);
  // The second tap ends while the first is still waiting. It sends nothing and shows no toast,
  // unlike a tap after the vote has been settled.
  b.run(b.votes.vote("s1", SentenceVotes::Kind::hand, "apple"));
  EXPECT_EQ(b.sent.size(), 1u);
  b.release.complete(true);
  test::iterateUntil([&] { return b.votes.voted("s1") == true; }, 2s);
  EXPECT_EQ(b.stored, std::vector<std::string>{"s1=4"});
  EXPECT_TRUE(b.toasts.empty());
}

// The server accepts the vote but the row is already there, so the count stays at 3 and nothing is
// stored. The sentence still ends up as voted.
TEST(SentenceVotes, AnExistingVoteRowRaisesNoCount) {
  VoteBench b;
  b.readState("s1");
  b.rowExists = true;
  b.run(b.votes.vote("s1", SentenceVotes::Kind::hand, "apple"));
  EXPECT_TRUE(b.stored.empty());
  EXPECT_EQ(b.hand, 3);
  EXPECT_EQ(b.votes.voted("s1"), true);
}

TEST(SentenceVotes, ARejectedVoteShowsTheServersMessageAndChangesNothing) {
  VoteBench b;
  b.votedRows.insert("L/s2");
  EXPECT_TRUE(b.readState("s2")) << "an earlier vote of the learner";
  EXPECT_FALSE(b.readState("s1"));
  b.serverOk = false;
  b.run(b.votes.vote("s1", SentenceVotes::Kind::foot, "apple"));
  EXPECT_EQ(b.toasts, std::vector<std::string>{"已关闭"});
  EXPECT_TRUE(b.recorded.empty());
  // False and not nullopt: the state is still known, and the refused vote has not marked the
  // sentence as voted.
  EXPECT_EQ(b.votes.voted("s1"), false);
}

TEST(SentenceVotes, ADeleteRemovesTheSentenceOnlyWhenTheServerAgrees) {
  VoteBench b;
  b.run(b.votes.deleteSentence("s1", "apple"));
  EXPECT_EQ(b.sent, std::vector<std::string>{"delete s1 apple L"});
  EXPECT_EQ(b.removed, std::vector<std::string>{"s1"});
  // The list of removed ids must stay as it was after the first delete, so the refused "s2" does
  // not appear in it.
  b.serverOk = false;
  b.run(b.votes.deleteSentence("s2", "apple"));
  EXPECT_EQ(b.removed, std::vector<std::string>{"s1"});
  EXPECT_EQ(b.toasts, std::vector<std::string>{"操作失败"});
}

}  // namespace
}  // namespace vokra
