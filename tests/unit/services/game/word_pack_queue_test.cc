/*
 * Drives a queue that holds the word pack in use and at most one following pack, both addressed by
 * word position. A test hands packs in with accept, reads words by position, and asks
 * packRequestFor which start to request next. That call also remembers the start it returned, so
 * the same pack is not asked for twice until it arrives or is forgotten. Reading a word can move
 * the queue on to the buffered pack, so the order of the calls matters in these tests.
 */
#include "app/services/game/word_pack_queue.h"

#include <gtest/gtest.h>

using namespace vokra;
using json = nlohmann::json;

namespace {

// A pack of `n` entries whose word text names its position.
json packOf(int start, int n) {
  json entries = json::array();
  // Builds the two-slot shape of an entry, for instance [{"spell": "w20"}, []] for position 20.
  for (int i = 0; i < n; ++i) entries.push_back(json::array({{{"spell", "w" + std::to_string(start + i)}}, json::array()}));
  return entries;
}

// Takes the queue by non-const reference because wordAt can promote the buffered pack; the call is
// more than a lookup.
std::string spellAt(WordPackQueue& q, int position) {
  const auto entry = q.wordAt(position);
  return entry ? (*entry)[0]["spell"].get<std::string>() : "<none>";
}

}  // namespace

TEST(WordPackQueueTest, AsksForTheFollowingPackOnceAmongTheLastEight) {
  WordPackQueue q;
  q.setRequestedStart(0);  // the game's own GET_WORD_PACK [0]
  EXPECT_EQ(q.packRequestFor(0), std::nullopt) << "already asked";
  q.accept(0, packOf(0, 20));
  EXPECT_EQ(q.requestedStart(), -1);
  for (int p = 0; p <= 11; ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(spellAt(q, p), "w" + std::to_string(p));
    EXPECT_EQ(q.packRequestFor(p), std::nullopt);
  }
  // The pack covers 0 to 19. At 11 nine words are left and nothing is asked; at 12 eight are left,
  // so the start after the pack, 20, is requested.
  EXPECT_EQ(q.packRequestFor(12), 20);
  EXPECT_EQ(q.packRequestFor(13), std::nullopt) << "20 is outstanding";
  q.forgetRequested();
  EXPECT_EQ(q.packRequestFor(13), 20) << "forgotten, asked again";
}

TEST(WordPackQueueTest, BufferedPackIsPromotedWhenItsFirstPositionIsReached) {
  WordPackQueue q;
  q.accept(0, packOf(0, 20));
  ASSERT_EQ(q.packRequestFor(12), 20);
  q.accept(20, packOf(20, 20));
  EXPECT_EQ(q.nextStart(), 20);
  EXPECT_EQ(q.packRequestFor(15), std::nullopt) << "a pack is buffered";
  EXPECT_EQ(spellAt(q, 19), "w19");
  EXPECT_EQ(q.currentStart(), 0);
  // Position 20 is the first of the buffered pack, so this read makes it the pack in use and
  // empties the buffer, as the next checks show.
  EXPECT_EQ(spellAt(q, 20), "w20");
  EXPECT_EQ(q.currentStart(), 20);
  EXPECT_TRUE(q.nextPack().empty());
  EXPECT_EQ(q.nextStart(), 0);
  EXPECT_EQ(spellAt(q, 19), "<none>") << "the old entries are dropped";
  EXPECT_EQ(q.packRequestFor(31), std::nullopt);
  EXPECT_EQ(q.packRequestFor(32), 40);
}

TEST(WordPackQueueTest, PositionsOutsideThePackInUse) {
  struct Case {
    const char* name;
    int packStart, packSize, position;
    std::optional<int> request;
  };
  // Inside a pack the request is for the position after its end: a pack of 5 has at most eight
  // words left from the beginning, so position 0 already asks for 5. Outside the pack the position
  // itself is requested, as with 45 and 3.
  const Case cases[] = {
      {"beyond the pack, nothing buffered", 0, 20, 45, 45},
      {"a short pack asks at once", 0, 5, 0, 5},
      {"before the pack", 20, 20, 3, 3},
      {"empty queue", 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WordPackQueue q;
    if (c.packSize > 0) q.accept(c.packStart, packOf(c.packStart, c.packSize));
    if (c.position < c.packStart || c.position >= c.packStart + c.packSize) EXPECT_EQ(q.wordAt(c.position), std::nullopt);
    EXPECT_EQ(q.packRequestFor(c.position), c.request);
  }
}

TEST(WordPackQueueTest, AcceptReplacesOrBuffersAndResetEmpties) {
  WordPackQueue q;
  q.accept(7, packOf(7, 3));
  EXPECT_EQ(q.currentStart(), 7) << "an empty queue takes any start as the pack in use";
  q.accept(0, packOf(0, 20));
  EXPECT_EQ(q.currentStart(), 0) << "not after the pack in use: it replaces it";
  EXPECT_TRUE(q.nextPack().empty());
  q.accept(0, packOf(0, 10));
  EXPECT_EQ(q.currentPack().size(), 10u);
  // 10 lies after the current start 0, so this pack is buffered, and the one starting at 14 then
  // takes its place.
  q.accept(10, packOf(10, 4));
  q.accept(14, packOf(14, 6));
  EXPECT_EQ(q.nextStart(), 14) << "a later pack replaces the buffered one";
  EXPECT_EQ(q.nextPack().size(), 6u);
  q.setRequestedStart(20);
  q.reset();
  EXPECT_TRUE(q.currentPack().empty());
  EXPECT_TRUE(q.nextPack().empty());
  EXPECT_EQ(q.currentStart(), 0);
  EXPECT_EQ(q.requestedStart(), -1);
  // Entries that are not a list leave the emptied queue empty.
  q.accept(0, json("not a list"));
  EXPECT_TRUE(q.currentPack().empty());
}
