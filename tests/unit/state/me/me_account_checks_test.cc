// The account actions' own rules: the avatar's size, the fall-back to the picked bytes, the stored
// address, and the typed confirmation of a deletion.
#include "app/state/me/me_account_actions.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace vokra {
namespace {

// Checks the static helpers of the account actions with plain values, without a page or a fixture.
// They cover an avatar's way to the server and back, from its size through its encoding to its
// displayed address, and the word that confirms a deletion.
TEST(MeAccountChecks, TheAvatarsLongerSideIsThreeHundredAndTheOtherIsCut) {
  struct Case {
    int w, h, outW, outH;
  };
  // The longer side becomes 300 and the other is scaled alike: 1200x900 gives 900 * 300 / 1200 =
  // 225. For 10000x1 the result 0.03 would be cut to 0, so it is raised to 1.
  const Case cases[] = {
      {1200, 900, 300, 225}, {900, 1200, 225, 300},
      {1000, 333, 300, 99},  // 99.9 is cut, not rounded
      {333, 1000, 99, 300},  {200, 100, 300, 150},  // smaller images are enlarged
      {640, 640, 300, 300},  {10000, 1, 300, 1},    // never less than one pixel
      {1, 1, 300, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    EXPECT_EQ(MeAccountActions::avatarSize(c.w, c.h), std::make_pair(c.outW, c.outH));
  }
}

TEST(MeAccountChecks, AnImageThatCannotBeReencodedIsSentAsPicked) {
  const auto png = [](const std::string& b) { return "PNG(" + b + ")"; };
  // The first half of the pair is the bytes to send, the second the reason for a fall-back, empty
  // on success.
  EXPECT_EQ(MeAccountActions::reencodeAvatar("raw", png), std::make_pair(std::string("PNG(raw)"), std::optional<std::string>()));
  const auto [bytes, why] =
      MeAccountActions::reencodeAvatar("raw", [](const std::string&) -> std::string { throw std::runtime_error("不是图片"); });
  EXPECT_EQ(bytes, "raw");
  EXPECT_EQ(why, "不是图片");
  const auto nothing = MeAccountActions::reencodeAvatar("raw", [](const std::string&) { return std::string(); });
  EXPECT_EQ(nothing.first, "raw");
  EXPECT_FALSE(nothing.second) << "an encoder that yields nothing is no failure";
  // A missing encoder counts as a failure and gives a reason, unlike an encoder that returns
  // nothing.
  EXPECT_TRUE(MeAccountActions::reencodeAvatar("raw", nullptr).second);
}

TEST(MeAccountChecks, TheStoredAddressGetsTheImageBaseUnlessItIsAnAddress) {
  const std::string base = "https://img.example/";
  EXPECT_EQ(MeAccountActions::avatarAddress("avatar/a.png", base), "https://img.example/avatar/a.png");
  EXPECT_EQ(MeAccountActions::avatarAddress("https://cdn.x/a.png", base), "https://cdn.x/a.png");
  EXPECT_EQ(MeAccountActions::avatarAddress("http://cdn.x/a.png", base), "http://cdn.x/a.png");
  // Starting with "http" is enough to be taken as a full address, even without "://".
  EXPECT_EQ(MeAccountActions::avatarAddress("httpless.png", base), "httpless.png") << "the answer's own prefix decides";
}

TEST(MeAccountChecks, OnlyTheWordOkayConfirmsADeletion) {
  struct Case {
    const char* typed;
    bool confirms;
  };
  // Case and surrounding white space are ignored; a blank inside the word, a full stop or a
  // repetition is refused.
  const Case cases[] = {
      {"okay", true}, {" OKAY ", true}, {"OkAy\n", true}, {"\tokay", true},
      {"ok", false},  {"okay.", false}, {"", false},      {"o kay", false}, {"okayokay", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(MeAccountActions::confirmsUnRegister(c.typed), c.confirms);
  }
}

}  // namespace
}  // namespace vokra
