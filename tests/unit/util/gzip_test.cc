// gzip with its settings: every setting gives one member that unpacks to the input, the header's
// compression flag follows the level, and settings zlib refuses fail instead of writing something.
#include "app/util/gzip.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <stdexcept>
#include <string>

namespace vokra {
namespace {

// Members in a row of gzip members; -1 when the bytes are not such a row.
int gzipMembers(const std::string& bytes) {
  int members = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return -1;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    zs.avail_in = static_cast<uInt>(bytes.size() - at);
    char out[1 << 15];
    int rc;
    do {
      zs.next_out = reinterpret_cast<Bytef*>(out);
      zs.avail_out = sizeof out;
      rc = inflate(&zs, Z_NO_FLUSH);
    } while (rc == Z_OK);
    at = bytes.size() - zs.avail_in;
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) return -1;
    ++members;
  }
  return members;
}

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

TEST(Gzip, SettingsZlibRefusesFail) {
  for (const GzipSettings bad : {GzipSettings{.level = 10}, GzipSettings{.memoryLevel = 0},
                                 GzipSettings{.windowBits = 16}}) {
    EXPECT_THROW(gzip("abc", bad), std::runtime_error);
  }
}

}  // namespace
}  // namespace vokra
