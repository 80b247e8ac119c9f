// The golden master's texts: sizes in mebibytes with two decimals, the health verdict, the log entry
// of a written copy.
#include <gtest/gtest.h>

#include "app/state/admin/golden_master/golden_master_export.h"
#include "app/state/admin/golden_master/golden_master_tool_state.h"

namespace vokra {
namespace {

TEST(GoldenMasterTexts, SizesAreMebibytesWithTwoDecimals) {
  struct Case {
    std::size_t bytes;
    const char* text;
  };
  const Case cases[] = {
      {0, "0.00"}, {1048576, "1.00"}, {1572864, "1.50"}, {5242879, "5.00"}, {10485, "0.01"}, {68157440, "65.00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(golden_master::megabytes(c.bytes), c.text);
  }
}

TEST(GoldenMasterTexts, HealthVerdictAndTheLogOfTheCopy) {
  EXPECT_EQ(GoldenMasterToolState::healthText(0), "通过 (100% 完整健康)");
  EXPECT_EQ(GoldenMasterToolState::healthText(2), "不健康 (发现 2 个完整性问题)");

  golden_master::GzipExport e{.path = "/d/db.sqlite.gz", .sha256 = "ab12", .rawBytes = 3145728, .packedBytes = 524288};
  EXPECT_EQ(golden_master::gzipExportLogText(e),
            "✅ Gzip 压缩包已自动生成！\n"
            "  - 压缩包路径: /d/db.sqlite.gz\n"
            "  - 原始大小: 3.00 MB\n"
            "  - 压缩大小: 0.50 MB\n"
            "  - 压缩包 SHA-256: ab12");
}

}  // namespace
}  // namespace vokra
