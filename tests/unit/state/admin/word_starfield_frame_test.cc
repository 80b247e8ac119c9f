// The starfield's frame plan: where rotation and perspective put a point, which points and stars are
// culled, the depth cue's colour, and which points get a label.
#include <gtest/gtest.h>

#include <cmath>

#include "app/state/admin/word_starfield/starfield_frame.h"

namespace vokra {
namespace {

constexpr double kSfW = 800, kSfH = 600;

StarfieldPoint sfPoint(double x, double y, double z, std::string id = "p") {
  StarfieldPoint p;
  p.wordId = id;
  p.spell = id;
  p.x = x;
  p.y = y;
  p.z = z;
  return p;
}

StarfieldView sfFlatView() { return {.rotationX = 0, .rotationY = 0, .zoom = 1, .focalLength = 400}; }

const StarfieldFrame::Point* sfPlanned(const StarfieldFrame& f, std::size_t index) {
  for (const auto& p : f.points)
    if (p.index == index) return &p;
  return nullptr;
}

TEST(StarfieldFrameTest, ProjectionTable) {
  struct Case {
    const char* name;
    double x, y, z, rotX, rotY, zoom;
    double screenX, screenY, scale, depth;
  };
  const Case cases[] = {
      {"on the x axis", 100, 0, 0, 0, 0, 1, kSfW / 2 + 100, kSfH / 2, 1, 0},
      {"near plane doubles", 0, 0, -200, 0, 0, 1, kSfW / 2, kSfH / 2, 2, -200},
      {"far plane", 0, 0, 200, 0, 0, 1, kSfW / 2, kSfH / 2, 400.0 / 600, 200},
      {"zoom moves positions only", 100, 50, 0, 0, 0, 2, kSfW / 2 + 200, kSfH / 2 + 100, 1, 0},
      // A quarter turn of yaw takes x to depth; a quarter of pitch takes y to depth.
      {"yaw turns x into depth", 100, 0, 0, 0, M_PI / 2, 1, kSfW / 2, kSfH / 2, 400.0 / 500, 100},
      {"pitch turns y into depth", 0, 100, 0, M_PI / 2, 0, 1, kSfW / 2, kSfH / 2, 400.0 / 500, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<StarfieldPoint> points{sfPoint(c.x, c.y, c.z), sfPoint(0, 0, 0)};
    std::vector<BackgroundStar> stars;
    StarfieldFrame frame;
    StarfieldView view{.rotationX = c.rotX, .rotationY = c.rotY, .zoom = c.zoom, .focalLength = 400};
    planStarfieldFrame(points, stars, view, kSfW, kSfH, frame);
    EXPECT_NEAR(points[0].screenX, c.screenX, 1e-9);
    EXPECT_NEAR(points[0].screenY, c.screenY, 1e-9);
    EXPECT_NEAR(points[0].scale, c.scale, 1e-9);
    EXPECT_NEAR(points[0].depth, c.depth, 1e-9);
  }
}

TEST(StarfieldFrameTest, EmptyCloudPlansNothingNotEvenStars) {
  std::vector<StarfieldPoint> points;
  std::vector<BackgroundStar> stars{{.x = 0, .y = 0, .z = 300, .size = 1}};
  StarfieldFrame frame;
  frame.stars.push_back({1, 1, 1, 1});  // left from an earlier frame
  planStarfieldFrame(points, stars, sfFlatView(), kSfW, kSfH, frame);
  EXPECT_TRUE(frame.stars.empty());
  EXPECT_TRUE(frame.points.empty());
}

TEST(StarfieldFrameTest, StarsBehindTheViewerOrOffCanvasAreSkipped) {
  std::vector<StarfieldPoint> points{sfPoint(0, 0, 0)};
  std::vector<BackgroundStar> stars{
      {.x = 0, .y = 0, .z = -400, .size = 1},    // depth + 400 = 0: behind the viewer
      {.x = 0, .y = 0, .z = -450, .size = 1},    // farther behind
      {.x = 420, .y = 0, .z = 0, .size = 1},     // right of the canvas (x 820)
      {.x = 0, .y = 0, .z = 300, .size = 2},     // drawn: scale 4/7
  };
  StarfieldFrame frame;
  planStarfieldFrame(points, stars, sfFlatView(), kSfW, kSfH, frame);
  ASSERT_EQ(frame.stars.size(), 1u);
  EXPECT_NEAR(frame.stars[0].radius, 2 * 400.0 / 700, 1e-9);
  EXPECT_NEAR(frame.stars[0].opacity, std::clamp(0.35 * 400.0 / 700, 0.05, 0.6), 1e-9);
  EXPECT_EQ(stars[0].scale, 0);
}

TEST(StarfieldFrameTest, PointsAreCulledFiftyPixelsBeyondTheCanvas) {
  // At depth 0 the screen x is x + w/2: -449 lies 49 px left of the canvas, -451 lies 51 px left.
  std::vector<StarfieldPoint> points{sfPoint(-kSfW / 2 - 49, 0, -150, "in"), sfPoint(-kSfW / 2 - 51, 0, 0, "out")};
  // At depth -150 the scale is 1.6; place the first exactly 49 px out after the scale.
  points[0].x = (-49 - kSfW / 2) / 1.6;
  points[1].x = -kSfW / 2 - 51;
  points[1].z = 0;
  std::vector<BackgroundStar> stars;
  StarfieldFrame frame;
  planStarfieldFrame(points, stars, sfFlatView(), kSfW, kSfH, frame);
  ASSERT_NEAR(points[0].screenX, -49, 1e-9);
  ASSERT_NEAR(points[1].screenX, -51, 1e-9);
  ASSERT_EQ(frame.points.size(), 1u);
  EXPECT_EQ(frame.points[0].index, 0u);
  EXPECT_EQ(frame.points[0].label, StarfieldLabelStyle::plain);  // scale 1.6, among the nearest
  EXPECT_EQ(frame.order.size(), 2u);  // the culled one still counts in the depth order
}

TEST(StarfieldFrameTest, DepthOrderIsFarthestFirst) {
  std::vector<StarfieldPoint> points{sfPoint(0, 0, 10), sfPoint(0, 0, 150), sfPoint(0, 0, -100), sfPoint(0, 0, 50)};
  std::vector<BackgroundStar> stars;
  StarfieldFrame frame;
  planStarfieldFrame(points, stars, sfFlatView(), kSfW, kSfH, frame);
  EXPECT_EQ(frame.order, (std::vector<std::uint32_t>{1, 3, 0, 2}));
  ASSERT_EQ(frame.points.size(), 4u);
  EXPECT_EQ(frame.points.front().index, 1u);
  EXPECT_EQ(frame.points.back().index, 2u);
}

TEST(StarfieldFrameTest, ColourBlendsFromNearBlueToFadingFarViolet) {
  // z -200: t 0, solid blue; z 200: t 1, violet at opacity clamp(0.75 * 2/3) = 0.5; z 0: halfway.
  std::vector<StarfieldPoint> points{sfPoint(0, 0, -200), sfPoint(0, 0, 200), sfPoint(0, 0, 0)};
  std::vector<BackgroundStar> stars;
  StarfieldFrame frame;
  planStarfieldFrame(points, stars, sfFlatView(), kSfW, kSfH, frame);
  const auto blue = starfieldColour(kStarfieldNearBlue);
  const auto violet = starfieldColour(kStarfieldFarViolet, 0.5);
  EXPECT_EQ(sfPlanned(frame, 0)->colour, blue);
  const auto far = sfPlanned(frame, 1)->colour;
  EXPECT_NEAR(far.r, violet.r, 1e-12);
  EXPECT_NEAR(far.a, 0.5, 1e-12);
  const auto mid = sfPlanned(frame, 2)->colour;
  EXPECT_NEAR(mid.r, (blue.r + violet.r) / 2, 1e-12);
  EXPECT_NEAR(mid.a, (1 + 0.75) / 2, 1e-12);  // the far colour's opacity at scale 1 is 0.75
  EXPECT_NEAR(sfPlanned(frame, 0)->radius, std::clamp(2.2 * 2, 0.6, 6.0), 1e-12);
  EXPECT_NEAR(sfPlanned(frame, 1)->radius, 2.2 * 400.0 / 600, 1e-12);
}

TEST(StarfieldFrameTest, LabelsGoToTheNearestFortyAboveScaleOnePointThree) {
  // 41 points all in front (scale 1.6 and more): the farthest of them is not among the last 40.
  std::vector<StarfieldPoint> points;
  for (int i = 0; i < 41; ++i) points.push_back(sfPoint(i, 0, -150 - i, "w" + std::to_string(i)));
  std::vector<BackgroundStar> stars;
  StarfieldFrame frame;
  planStarfieldFrame(points, stars, sfFlatView(), kSfW, kSfH, frame);
  EXPECT_EQ(sfPlanned(frame, 0)->label, StarfieldLabelStyle::none);
  for (std::size_t i = 1; i < 41; ++i) EXPECT_EQ(sfPlanned(frame, i)->label, StarfieldLabelStyle::plain) << i;
  EXPECT_NEAR(sfPlanned(frame, 40)->labelSize, 13, 1e-12);
  EXPECT_NEAR(sfPlanned(frame, 40)->labelOpacity, 0.75, 1e-12);

  // With 40 the same farthest one is labelled; a scale of exactly 1.3 is not.
  points.pop_back();
  points.push_back(sfPoint(0, 0, 400 / 1.3 - 400, "exact"));
  planStarfieldFrame(points, stars, sfFlatView(), kSfW, kSfH, frame);
  ASSERT_NEAR(points.back().scale, 1.3, 1e-12);
  EXPECT_EQ(sfPlanned(frame, 40)->label, StarfieldLabelStyle::none);
  EXPECT_EQ(sfPlanned(frame, 0)->label, StarfieldLabelStyle::plain);
}

TEST(StarfieldFrameTest, SelectedAndNeighboursAlwaysLabelledAndDrawnTheirWay) {
  std::vector<StarfieldPoint> points;
  for (int i = 0; i < 50; ++i) points.push_back(sfPoint(i, 0, -150 - i, "w" + std::to_string(i)));
  points.push_back(sfPoint(0, 0, 150, "far-selected"));
  points.push_back(sfPoint(10, 0, 180, "far-neighbour"));
  const std::vector<std::size_t> neighbors{51, 50};  // the selected one listed as a neighbour too
  StarfieldView view = sfFlatView();
  view.selected = 50;
  view.neighbors = &neighbors;
  std::vector<BackgroundStar> stars;
  StarfieldFrame frame;
  planStarfieldFrame(points, stars, view, kSfW, kSfH, frame);
  const auto* sel = sfPlanned(frame, 50);
  EXPECT_EQ(sel->kind, StarfieldPointKind::selected);
  EXPECT_EQ(sel->radius, 4);
  EXPECT_EQ(sel->label, StarfieldLabelStyle::selected);
  EXPECT_EQ(sel->labelSize, 16);
  const auto* nb = sfPlanned(frame, 51);
  EXPECT_EQ(nb->kind, StarfieldPointKind::neighbour);
  EXPECT_EQ(nb->label, StarfieldLabelStyle::neighbour);
  EXPECT_NEAR(nb->radius, 1.5 * std::clamp(2.2 * 400.0 / 580, 0.6, 6.0), 1e-12);
  EXPECT_NEAR(nb->labelSize, 8, 1e-12);
  ASSERT_EQ(frame.lines.size(), 2u);
  EXPECT_EQ(frame.lines[0].x0, points[50].screenX);
  EXPECT_EQ(frame.lines[0].x1, points[51].screenX);

  view.showConnections = false;
  planStarfieldFrame(points, stars, view, kSfW, kSfH, frame);
  EXPECT_TRUE(frame.lines.empty());
  const std::vector<std::size_t> none;
  view.showConnections = true;
  view.neighbors = &none;
  planStarfieldFrame(points, stars, view, kSfW, kSfH, frame);
  EXPECT_TRUE(frame.lines.empty());
}

}  // namespace
}  // namespace vokra
