/*
 * Builds small assets in memory, loads them back and looks words up, then checks which inputs the
 * builder and the loader refuse. The damage cases start from one good asset: each takes a copy,
 * cuts it or overwrites header or index fields through putU32, and expects fromBytes to throw a
 * PhonemeFormatError with an exact message. getU32 reads the index offset from the good bytes
 * first, so index entries can be hit without fixing their position in the test.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/util/phoneme/phoneme_asset.h"
#include "tests/support/phoneme_fixture.h"

namespace vokra {
namespace {

// Writes four bytes, lowest first: 1000 (0x3E8) becomes E8 03 00 00. It overwrites in place and
// does not grow the string, so at + 4 must not exceed its size.
void putU32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::uint32_t getU32(const std::string& bytes, std::size_t at) {
  std::uint32_t v = 0;
  // Starts at the highest byte and shifts the rest in below it. Without the cast to unsigned char,
  // a byte of 0x80 or more could be negative and would set all the higher bits.
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

TEST(PhonemeAsset, FindsHeadwordsAndTheirVariantsInOrder) {
  const PhonemeAsset asset = PhonemeAsset::fromBytes(PhonemeAsset::build(test::samplePhonemeEntries()));
  EXPECT_EQ(asset.data().substr(0, 4), "PHO1");
  EXPECT_EQ(asset.wordCount(), test::samplePhonemeEntries().size());
  // Strictly ascending, so equal neighbours would fail too; the file has one entry per headword.
  for (std::uint32_t i = 1; i < asset.wordCount(); ++i) EXPECT_LT(asset.headword(i - 1), asset.headword(i));

  const auto record = asset.variantsOf("record");
  ASSERT_TRUE(record);
  ASSERT_EQ(record->size(), 2u);
  EXPECT_EQ((*record)[0], (PhonemeVariant{"R", "EH1", "K", "ER0", "D"})) << "the main variant comes first";
  EXPECT_EQ((*record)[1], (PhonemeVariant{"R", "AH0", "K", "AO1", "R", "D"}));
  // A headword that is a prefix of another, the first and the last headword, and misses around them.
  EXPECT_EQ(asset.variantsOf("apple")->front(), (PhonemeVariant{"AE1", "P", "AH0", "L"}));
  EXPECT_EQ(asset.variantsOf("apples")->front().back(), "Z");
  EXPECT_TRUE(asset.variantsOf("a"));
  EXPECT_TRUE(asset.variantsOf("y"));
  // These miss in different ways: an empty key, a prefix of a headword, an extension of one, keys
  // beyond both ends of the order, and a capital letter. Lookup at this level compares exact bytes
  // and does no case folding.
  for (const char* miss : {"", "appl", "applesauce", "zzz", "Apple", "0"}) {
    SCOPED_TRACE(miss);
    EXPECT_FALSE(asset.variantsOf(miss));
  }
}

TEST(PhonemeAsset, BuildRejectsWhatTheLayoutCannotHold) {
  // Refused here are a repeated headword, a space within a headword and a space within a single
  // phoneme symbol.
  EXPECT_THROW(PhonemeAsset::build({{"cat", {{"K"}}}, {"cat", {{"K"}}}}), std::invalid_argument);
  EXPECT_THROW(PhonemeAsset::build({{"ice cream", {{"AY1"}}}}), std::invalid_argument);
  EXPECT_THROW(PhonemeAsset::build({{"cat", {{"K AE1"}}}}), std::invalid_argument);
}

// Every damaged file fails the load with its reason; none may be read outside its bytes (the
// sanitizer build runs these).
TEST(PhonemeAsset, RejectsFilesThatPointOutsideThemselves) {
  const std::string good = PhonemeAsset::build({{"cat", {{"K", "AE1", "T"}}}, {"dog", {{"D", "AO1", "G"}}}});
  // Index entries are 8 bytes: the headword's start, then the start of its block. Two words need
  // three entries, because entry 2 marks where the last headword and the last block end.
  const std::uint32_t indexOffset = getU32(good, 8);
  struct Case {
    const char* name;
    std::string bytes;
    const char* message;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", "", "音素词典资源被截断：连文件头都不完整"});
  cases.push_back({"short header", good.substr(0, 23), "音素词典资源被截断：连文件头都不完整"});
  {
    std::string b = good;
    b[3] = '2';
    cases.push_back({"bad magic", b, "音素词典资源格式不对：magic 不是 'PHO1'"});
  }
  {
    std::string b = good;
    b.resize(900, '\0');
    // The text is padded to 900 bytes while the length field claims 1000, so the message has two
    // different numbers to report.
    putU32(b, 20, 1000);
    cases.push_back({"declared 1000 of 900", b, "音素词典资源被截断：声明 1000 字节，实际只有 900 字节"});
  }
  {
    std::string b = good;
    putU32(b, 4, 1000000);
    cases.push_back({"word count beyond the file", b, "音素词典资源损坏：索引表超出文件范围"});
  }
  {
    std::string b = good;
    // Three entries take 24 bytes, and 0xFFFFFFF0 + 24 wraps to 8 in 32-bit arithmetic. A bounds
    // check on such a sum would accept the offset, so this case needs wider arithmetic or a
    // subtraction.
    putU32(b, 8, 0xFFFFFFF0u);
    cases.push_back({"index offset near 4 GiB", b, "音素词典资源损坏：索引表超出文件范围"});
  }
  {
    std::string b = good;
    putU32(b, 12, static_cast<std::uint32_t>(good.size()) + 1);
    cases.push_back({"headword area beyond the end", b, "音素词典资源损坏：词条区或发音区的起点超出文件范围"});
  }
  {
    std::string b = good;
    putU32(b, indexOffset + 2 * 8 + 4, 5000);  // end of the last block
    cases.push_back({"last block ends outside", b, "音素词典资源损坏：第 2 个索引项指向文件之外"});
  }
  {
    std::string b = good;
    putU32(b, indexOffset + 1 * 8, 0xFFFFFFFFu);  // start of headword 1
    cases.push_back({"headword start outside", b, "音素词典资源损坏：第 1 个索引项指向文件之外"});
  }
  {
    std::string b = good;
    putU32(b, indexOffset + 1 * 8, 2);  // headword 1 starts inside headword 0 ...
    putU32(b, indexOffset + 2 * 8, 1);  // ... and ends before it starts
    cases.push_back({"entry before its predecessor", b, "音素词典资源损坏：第 2 个索引项早于前一项"});
  }
  {
    std::string b = good;
    // The string keeps all its bytes; only the declared length shrinks. Offsets are therefore
    // checked against the declared length, not the actual size.
    putU32(b, 20, static_cast<std::uint32_t>(good.size()) - 1);  // the last byte of a block lies beyond the length
    cases.push_back({"declared length cuts the last block", b, "音素词典资源损坏：第 2 个索引项指向文件之外"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      PhonemeAsset::fromBytes(c.bytes);
      // Reached only if nothing was thrown. An exception of another type is not caught here and
      // fails the test by leaving it.
      ADD_FAILURE() << "loaded";
    } catch (const PhonemeFormatError& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  // The unchanged bytes load, so each rejection above comes from the edit made in its case.
  EXPECT_NO_THROW(PhonemeAsset::fromBytes(good));
}

}  // namespace
}  // namespace vokra
