// The starfield projection over a real database file: the published configuration before the shipped
// default, the shape check that refuses a configuration the projection cannot use, the zero fallback,
// and the shipped asset itself.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <nlohmann/json.hpp>

#include "app/services/embedding/pca_projection_service.h"
#include "app/util/files.h"
#include "app/util/logger.h"
#include "tests/support/dao_file_test.h"

namespace vokra {
namespace {

using nlohmann::json;
using test::runUntilComplete;
using Point = std::array<double, 3>;
using Bytes = std::vector<std::uint8_t>;

// A fixed time to fill the column; no test here reads it back.
const DateTime kPcaT = DateTime::fromMillisecondsSinceEpoch(1714523400000);

// 2048 means of `mean` and zero rows except those given.
json configWith(double mean, std::map<std::size_t, json> rows) {
  // Given pairs that start with a string, the json braces build an object with two empty arrays.
  json c = {{"mean", json::array()}, {"components", json::array()}};
  for (std::size_t i = 0; i < PcaProjection::kBits; ++i) {
    c["mean"].push_back(mean);
    // The given rows go in unchecked, so a test can pass one of the wrong length. `rows` is taken
    // by value because operator[] needs a map that is not const.
    c["components"].push_back(rows.count(i) ? rows[i] : json{0, 0, 0});
  }
  return c;
}

// Bit b is bit b % 8 of byte b / 8, counted from the low end: bit 9 is 0x02 in byte 1. Every index
// must stay below 8 * size.
Bytes bits(std::initializer_list<int> set, std::size_t size = 256) {
  Bytes v(size, 0);
  for (int b : set) v[static_cast<std::size_t>(b / 8)] |= static_cast<std::uint8_t>(1u << (b % 8));
  return v;
}

class PcaOnFile : public test::DaoFileTest {
 protected:
  void SetUp() override {
    DaoFileTest::SetUp();
    // The service's own complaints: a case before this one in the process may still log as it ends.
    logs = appLogger().listen([this](const LogEntry& e) {
      if ((e.level == LogLevel::warning || e.level == LogLevel::error) && e.message.find("PCA") != std::string::npos)
        complaints.push_back(e.message);
    });
    // The default: bit 0 weighs 7 on x, means 0.
    assetText = configWith(0, {{0, json{7, 0, 0}}}).dump();
  }
  // Every call writes under the same id, so a second publish replaces the first and there is only
  // one published configuration at a time.
  void publish(const std::string& text) {
    db->pcaProjectionConfigs().insert(
        PcaProjectionConfig{.id = std::string(kLatestProjectionId), .configJson = text, .updateTime = kPcaT},
        db::InsertMode::insertOrUpdate);
  }
  // Each call gives a new service with nothing loaded. The callbacks read `db` and `assetText`
  // when they run, so a test can change the asset up to the moment of loading.
  PcaProjectionService service() {
    return PcaProjectionService({.database = [this] { return db; },
                                 .readDefaultConfig = [this]() -> std::string {
                                   // Counted before the throw, so an attempt on a missing asset
                                   // counts too.
                                   ++assetReads;
                                   if (!assetText) throw std::runtime_error("no such asset");
                                   return *assetText;
                                 }});
  }

  std::optional<std::string> assetText;
  int assetReads = 0;
  std::vector<std::string> complaints;
  // Destroyed before `complaints`, which its callback writes to.
  engine::Subscription logs;
};

TEST_F(PcaOnFile, ThePublishedConfigurationComesFirstAndIntegersCount) {
  publish(configWith(0.5, {{0, json{1, 2, 3}}, {9, json{10, 0, 0.5}}}).dump());
  auto pca = service();
  EXPECT_EQ(pca.projectTo3D(bits({0})), (Point{0, 0, 0})) << "nothing before loading";
  runUntilComplete(pca.loadConfig());
  ASSERT_TRUE(pca.isLoaded());
  // Bit 0 set: d = 0.5 on (1, 2, 3); bit 9 set: d = 0.5 on (10, 0, 0.5); every other row weighs 0.
  const Point p = pca.projectTo3D(bits({0, 9}));
  // x = 0.5 * 1 + 0.5 * 10 = 5.5, y = 0.5 * 2 = 1, z = 0.5 * 3 + 0.5 * 0.5 = 1.75.
  EXPECT_DOUBLE_EQ(p[0], 5.5);
  EXPECT_DOUBLE_EQ(p[1], 1.0);
  EXPECT_DOUBLE_EQ(p[2], 1.75);
  // Projected as if the missing bytes were zero, this would give (-4.5, 1, 1.25), so the origin
  // shows that the length is checked.
  EXPECT_EQ(pca.projectTo3D(bits({0}, 200)), (Point{0, 0, 0})) << "a short vector lands on the origin";
  EXPECT_EQ(assetReads, 0);
  EXPECT_TRUE(complaints.empty());
}

TEST_F(PcaOnFile, AConfigurationOfTheWrongShapeIsRefusedAndTheDefaultServes) {
  json shortMean = configWith(0, {});
  shortMean["mean"].erase(shortMean["mean"].size() - 1);
  json extraRow = configWith(0, {});
  extraRow["components"].push_back(json{0, 0, 0});
  // An empty `complaint` marks text that fails while being read; only the start of that message is
  // compared, since the rest is the detail of the error.
  struct Case {
    const char* name;
    std::string text;
    std::string complaint;
  } cases[] = {
      {"2047 means", shortMean.dump(), "PCA 配置形状不符，已拒绝: mean 有 2047 个值，期望 2048 (数据库)"},
      {"2049 rows", extraRow.dump(), "PCA 配置形状不符，已拒绝: components 有 2049 行，期望 2048 (数据库)"},
      {"a row of two", configWith(0, {{5, json{1, 2}}}).dump(),
       "PCA 配置形状不符，已拒绝: components 第 5 行不是 3 个值 (数据库)"},
      {"a row of four", configWith(0, {{7, json{1, 2, 3, 4}}}).dump(),
       "PCA 配置形状不符，已拒绝: components 第 7 行不是 3 个值 (数据库)"},
      {"not JSON", "{\"mean\": [", ""},
      {"no components", R"({"mean": []})", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    complaints.clear();
    publish(c.text);
    auto pca = service();
    runUntilComplete(pca.loadConfig());
    // Only the asset weighs bit 0 by 7 on x, so this point proves where the projection came from.
    EXPECT_EQ(pca.projectTo3D(bits({0})), (Point{7, 0, 0})) << "the shipped default serves";
    ASSERT_EQ(complaints.size(), 1u);
    if (!std::string(c.complaint).empty()) {
      EXPECT_EQ(complaints[0], c.complaint);
    } else {
      EXPECT_TRUE(complaints[0].starts_with("加载 PCA 配置失败: ")) << complaints[0];
    }
  }
}

TEST_F(PcaOnFile, WithoutAUsableSourceEveryWordLandsOnTheOrigin) {
  assetText.reset();
  auto pca = service();
  runUntilComplete(pca.loadConfig());
  // The zero fallback counts as loaded, so callers get the origin for every word and no error.
  EXPECT_TRUE(pca.isLoaded());
  EXPECT_EQ(pca.projectTo3D(bits({0, 1, 2, 2047})), (Point{0, 0, 0}));
  ASSERT_EQ(complaints.size(), 1u);
  EXPECT_EQ(complaints[0], "未在 assets 找到默认的 PCA 配置，将使用零矩阵初始化: no such asset");

  assetText = configWith(0, {{0, json{7, 0, 0}}}).dump();
  // dump() writes no spaces, so the row is found as "[7,0,0]". The result is still valid JSON,
  // with two values in row 0.
  assetText->replace(assetText->find("[7,0,0]"), 7, "[7,0]");  // the default itself of the wrong shape
  auto refused = service();
  runUntilComplete(refused.loadConfig());
  EXPECT_EQ(refused.projectTo3D(bits({0})), (Point{0, 0, 0}));

  publish(configWith(0, {}).dump());  // all zeros
  auto zero = service();
  runUntilComplete(zero.loadConfig());
  EXPECT_EQ(zero.projectTo3D(bits({0, 5, 9})), (Point{0, 0, 0}));
}

TEST_F(PcaOnFile, LoadsOnceUntilAskedToReload) {
  auto pca = service();
  runUntilComplete(pca.ensureInitialized());
  // The second call finds the service loaded and does not read the asset again, whereas loadConfig
  // below reads its sources afresh.
  runUntilComplete(pca.ensureInitialized());
  EXPECT_EQ(assetReads, 1);
  EXPECT_EQ(pca.projectTo3D(bits({0})), (Point{7, 0, 0}));
  publish(configWith(0, {{0, json{0, 4, 0}}}).dump());
  runUntilComplete(pca.loadConfig());
  EXPECT_EQ(pca.projectTo3D(bits({0})), (Point{0, 4, 0})) << "a newly published configuration after a reload";
}

// Work on a worker holds the projection it was handed: reloads on the main loop put new ones in place
// and never change or free that one while it is used.
TEST_F(PcaOnFile, ASnapshotKeepsItsProjectionWhileReloadsReplaceTheService) {
  auto pca = service();
  runUntilComplete(pca.ensureInitialized());
  const std::shared_ptr<const PcaProjection> handed = pca.snapshot();
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0}, projections{0};
  // `handed` is captured by value, so the thread owns a share of the projection for as long as it
  // runs.
  std::thread worker([&, handed] {
    const db::Bytes v = bits({0});
    while (!stop.load()) {
      if (handed->project(v) != Point{7, 0, 0}) ++wrong;
      ++projections;
    }
  });
  for (int i = 1; i <= 5; ++i) {
    // Each reload moves bit 0 from the x axis to y, so a projection changed under the worker would
    // no longer give (7, 0, 0).
    publish(configWith(0, {{0, json{0, double(i), 0}}}).dump());
    runUntilComplete(pca.loadConfig());
    EXPECT_EQ(pca.projectTo3D(bits({0})), (Point{0, double(i), 0}));
  }
  // The five reloads may be over before the thread gets going; without this wait `wrong` could be
  // 0 because nothing was projected.
  test::iterateUntil([&] { return projections.load() > 0; }, std::chrono::seconds(5));
  stop = true;
  worker.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(handed->project(bits({0})), (Point{7, 0, 0}));
  // `handed` is still alive here, so its address cannot have been reused and different pointers do
  // mean different projections.
  EXPECT_NE(pca.snapshot(), handed);
}

TEST(PcaShippedAsset, HasTheShapeAndSpreadsWordsApart) {
  const std::string text = files::readFile(std::string(VOKRA_SOURCE_DIR) + "/assets/static/pca_config.json");
  EXPECT_FALSE(PcaProjectionService::shapeProblem(text));
  std::string error;
  const auto projection = PcaProjection::parse(text, &error);
  ASSERT_TRUE(projection) << error;
  // Unit axes, each at right angles to the others: distances between words are kept in proportion.
  for (std::size_t a = 0; a < 3; ++a) {
    for (std::size_t b = 0; b < 3; ++b) {
      double dot = 0;
      // Sums over all rows the product of columns a and b: 1 for an axis with itself, 0 for two
      // different axes.
      for (const auto& row : projection->components) dot += row[a] * row[b];
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-4) << a << "·" << b;
    }
  }
  const Point none = projection->project(Bytes(256, 0));
  const Point all = projection->project(Bytes(256, 0xFF));
  // Each bit goes from 0 to 1 between the two vectors, so the means cancel and the difference is
  // the sum of all component rows.
  EXPECT_GT(std::hypot(all[0] - none[0], all[1] - none[1], all[2] - none[2]), 0.01);
}

}  // namespace
}  // namespace vokra
