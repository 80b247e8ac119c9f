// gzip with its settings: every setting gives one member that unpacks to the input, the header's
// compression flag follows the level, and settings zlib refuses fail instead of writing something.
#include "app/util/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

#include "tests/support/gzip_members.h"

namespace vokra {
namespace {

using test::gzipMembers;

std::string samplePayload() {
  std::string s;
  for (int i = 0; i < 20000; ++i) s += "row " + std::to_string(i * 7919 % 1000) + " 单词\n";
  for (int i = 0; i < 4096; ++i) s += static_cast<char>((i * 131) & 0xFF);
  return s;
}

TEST(Gzip, EverySettingGivesOneMemberOfTheInputWithItsLevelInTheHeader) {
  struct Case {
    const char* name;
    GzipSettings settings;
    // RFC 1952 XFL as zlib writes it: 2 for level 9, 4 for the fastest level or a strategy without
    // string matching, else 0.
    unsigned char extraFlags;
  };
  const Case cases[] = {
      {"the defaults", {}, 2},
      {"an export's settings", {.level = 6, .memoryLevel = 8, .windowBits = 15}, 0},
      {"the fastest level, a small window", {.level = 1, .memoryLevel = 1, .windowBits = 9}, 4},
      {"run-length strategy", {.level = 6, .memoryLevel = 8, .strategy = GzipSettings::Strategy::rle}, 4},
  };
  const std::string input = samplePayload();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string packed = gzip(input, c.settings);
    ASSERT_GE(packed.size(), 18u);
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x1f);
    EXPECT_EQ(static_cast<unsigned char>(packed[1]), 0x8b);
    EXPECT_EQ(static_cast<unsigned char>(packed[8]), c.extraFlags);
    EXPECT_EQ(gzipMembers(packed), 1);
    EXPECT_EQ(gunzip(packed), input);
  }
  EXPECT_EQ(gunzip(gzip("")), "");
}

TEST(Gzip, TheInflatedSizeIsCappedAndTheResultAllocatedOnce) {
  const std::string input = samplePayload();
  const std::string packed = gzip(input);
  // Two members: the trailer at the end is the small second one's, so the first outgrows its room.
  const std::string tail = "tail";
  const std::string twoMembers = packed + gzip(tail);
  // The first member's trailer rewritten: zlib checks it and refuses the stream.
  std::string lyingTrailer = packed;
  lyingTrailer[lyingTrailer.size() - 4] ^= 0x01;
  struct Case {
    const char* name;
    const std::string& compressed;
    std::size_t maxBytes;
    enum { inflates, tooLarge, broken } outcome;
  };
  const std::string bomb = gzip(std::string(8u << 20, 'x'));
  const Case cases[] = {
      {"at the cap", packed, input.size(), Case::inflates},
      {"one byte past the cap", packed, input.size() - 1, Case::tooLarge},
      {"a highly compressed stream", bomb, 1u << 20, Case::tooLarge},
      {"a trailer that undersells the first member", twoMembers, input.size(), Case::inflates},
      {"the same past the cap", twoMembers, input.size() - 1, Case::tooLarge},
      {"a trailer that does not match", lyingTrailer, input.size() * 2, Case::broken},
  };
  constexpr std::size_t kSpare = 64;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    switch (c.outcome) {
      case Case::inflates: {
        const std::string out = gunzip(c.compressed, kSpare, c.maxBytes);
        EXPECT_EQ(out, input);
        EXPECT_GE(out.capacity(), out.size() + kSpare);
        EXPECT_LE(out.capacity(), out.size() + kSpare + 64) << "one allocation at the size, not a grown one";
        break;
      }
      case Case::tooLarge: EXPECT_THROW(gunzip(c.compressed, kSpare, c.maxBytes), GunzipTooLarge); break;
      case Case::broken: {
        try {
          gunzip(c.compressed, kSpare, c.maxBytes);
          ADD_FAILURE() << "inflated";
        } catch (const GunzipTooLarge&) {
          ADD_FAILURE() << "refused as too large";
        } catch (const std::runtime_error&) {
        }
        break;
      }
    }
  }
}

TEST(Gzip, SettingsZlibRefusesFail) {
  for (const GzipSettings bad : {GzipSettings{.level = 10}, GzipSettings{.memoryLevel = 0},
                                 GzipSettings{.windowBits = 16}}) {
    EXPECT_THROW(gzip("abc", bad), std::runtime_error);
  }
}

}  // namespace
}  // namespace vokra
