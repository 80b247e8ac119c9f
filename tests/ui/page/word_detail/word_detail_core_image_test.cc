// The 意象 tab on a real database, opened with a real click: the orbit for two to eight branches, the
// plain picture and list otherwise, the dashed schematic in the hub without a picture.

#include "app/page/kivo/widgets/core_image_painters.h"
#include "app/page/kivo/widgets/word_core_image_card.h"
#include "tests/support/ui/snapshot.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/page/word_detail/word_detail_screen.h"

namespace vokra::test {
namespace {

// Every widget called `name` under `root` that is drawn (visible and child-visible all the way up).
void collectShown(Gtk::Widget& root, const std::string& name, std::vector<Gtk::Widget*>& out) {
  // Stopping here skips the whole subtree. A child of a hidden parent can still have its own
  // visible flag set, so testing the matching widget alone would count widgets nobody sees.
  if (!root.get_visible() || !gtk_widget_get_child_visible(root.gobj())) return;
  if (root.get_name() == name) out.push_back(&root);
  if (auto* container = dynamic_cast<Gtk::Container*>(&root))
    for (auto* child : container->get_children()) collectShown(*child, name, out);
}

std::string branchesJson(const std::vector<std::pair<std::string, std::string>>& posAndMeaning) {
  // Starting from an explicit array keeps an empty input as an empty list rather than null. Each
  // braced group of key and value pairs below becomes a JSON object.
  nlohmann::json list = nlohmann::json::array();
  for (const auto& [pos, meaning] : posAndMeaning)
    list.push_back({{"pos", pos}, {"meaning", meaning}, {"relation", "由光延伸到心明"}});
  return nlohmann::json{{"branches", list}}.dump();
}

std::vector<std::pair<std::string, std::string>> someBranches(int n) {
  static const char* meanings[] = {"光亮；明亮的", "聪明的", "开朗愉快", "鲜艳的颜色", "有希望的前途", "照耀", "亮起来", "光明正大", "明白"};
  static const char* poses[] = {"adj.", "n./v.", "adv.", "v.", "adj.", "n.", "vi.", "adj.", "v."};
  std::vector<std::pair<std::string, std::string>> out;
  // Both tables hold nine entries, so up to nine branches have distinct meanings; from the tenth
  // on they repeat.
  for (int i = 0; i < n; ++i) out.emplace_back(poses[i % 9], meanings[i % 9]);
  return out;
}

// The row has to be in the database before the tab is opened, so each test calls addCoreImage
// first and openCoreImageTab after it. The lookups go through collectShown, so a widget that
// exists but is hidden counts as absent.
class WordDetailCoreImage : public WordDetailScreen {
 protected:
  void addCoreImage(const std::string& topology, const std::string& imageUrl = "") {
    // The id is fixed, so a test that wants a second image deletes the first row before inserting.
    // The core image text carries punctuation at both ends on purpose: the title is expected
    // without it.
    SQLite::Statement insert(*c,
                             "INSERT INTO word_core_images (id, word_id, word, core_image, schema_desc, topology_json, "
                             "image_url, is_applicable) VALUES ('ci1', 'w1', 'apple', '，光的中心、', ?, ?, ?, 1)");
    insert.bind(1, "光从中心向四周散开，照亮了每一个引申的意思。");
    insert.bind(2, topology);
    // Binding index 3 without a value stores NULL, so "no picture" is a missing address and not an
    // empty string.
    if (imageUrl.empty())
      insert.bind(3);
    else
      insert.bind(3, imageUrl);
    insert.exec();
  }
  // The assertions in here return from this helper alone. Callers wrap it in
  // ASSERT_NO_FATAL_FAILURE so that the test stops too when the tab could not be opened.
  void openCoreImageTab(int width = 1280, int height = 720) {
    ui.window.resize(width, height);
    show();
    // A resize is only a request until the main loop has allocated the new size, and the card's
    // layout depends on that width.
    ASSERT_TRUE(test::waitFor([&] { return page->get_allocated_width() == width; }, 3s)) << page->get_allocated_width();
    const auto tabs = page->state().tabs();
    // The tab is looked up by its title because the click needs its index; -1 remains when the
    // page offers no such tab.
    int index = -1;
    for (std::size_t i = 0; i < tabs.size(); ++i)
      if (tabs[i].title == "意象") index = static_cast<int>(i);
    ASSERT_GE(index, 0) << "no 意象 tab";
    screen.click("e2e_word_detail_tab_" + std::to_string(index));
    ASSERT_EQ(page->state().tabIndex(), index);
    ui.settle();
  }
  std::vector<Gtk::Widget*> shown(const std::string& name) {
    std::vector<Gtk::Widget*> out;
    collectShown(ui.window, name, out);
    return out;
  }
  // Null means that no orbit is drawn, even if the widget exists. The lookup runs afresh on each
  // call, so no pointer is held across a rebuild.
  CoreImageOrbitView* orbit() {
    const auto found = shown("e2e_core_image_orbit");
    return found.empty() ? nullptr : dynamic_cast<CoreImageOrbitView*>(found.front());
  }
  std::string headingText() {
    const auto found = shown("e2e_core_image_branch_heading");
    return found.empty() ? "" : dynamic_cast<Gtk::Label*>(found.front())->get_text();
  }
};

TEST_F(WordDetailCoreImage, EightBranchesFitInsideTheCardAndTheHubShowsTheSchematicWithoutAPicture) {
  addCoreImage(branchesJson(someBranches(8)));
  ASSERT_NO_FATAL_FAILURE(openCoreImageTab());
  CoreImageOrbitView* view = orbit();
  ASSERT_NE(view, nullptr);
  ui.snapshot("core_image_orbit_8.png");
  ASSERT_EQ(view->layout().nodes.size(), 8u);
  auto* card = shown("e2e_core_image_card").front();
  // The box rectangles are in the view's own coordinates; its origin translated into the card
  // gives the offset to add before comparing with the card's size.
  int ox = 0, oy = 0;
  ASSERT_TRUE(view->translate_coordinates(*card, 0, 0, ox, oy));
  for (const auto& r : view->boxRects()) {
    SCOPED_TRACE(std::to_string(r.get_x()) + "," + std::to_string(r.get_y()));
    EXPECT_GE(r.get_x() + ox, 0);
    EXPECT_GE(r.get_y() + oy, 0);
    EXPECT_LE(r.get_x() + ox + r.get_width(), card->get_allocated_width());
    EXPECT_LE(r.get_y() + oy + r.get_height(), card->get_allocated_height());
  }
  // Inside each of the four arrowheads on the dashed circle, near its centroid, the schematic's slate
  // grey is drawn at full strength.
  EXPECT_FALSE(view->hubShowsPicture());
  const auto& l = view->layout();
  // The hub spans 0.92 of the schematic's side s, so r comes out as half the hub diameter. For a
  // diameter of 92, s = 100, r = 46 and a = 7.5; the points then lie at (1.25, -46), (46, 1.25),
  // (-1.25, 46) and (-46, -1.25), each a little clockwise of top, right, bottom and left.
  const double s = l.hubDiameter / 0.92, r = s / 2 * 0.92, a = 0.075 * s;
  const double centroids[][2] = {{a / 6, -r}, {r, a / 6}, {-a / 6, r}, {-r, -a / 6}};
  for (const auto& p : centroids) {
    int wx = 0, wy = 0;
    ASSERT_TRUE(view->translate_coordinates(ui.window, static_cast<int>(std::lround(l.center.x + p[0])),
                                            static_cast<int>(std::lround(l.center.y + p[1])), wx, wy));
    // Rounding to whole pixels can miss the solid part of so small a shape, so one exact match in
    // the 3 by 3 square around the point is enough. The mask drops the alpha byte, which pixelAt
    // does not report.
    bool slate = false;
    for (int dx = -1; dx <= 1 && !slate; ++dx)
      for (int dy = -1; dy <= 1 && !slate; ++dy)
        slate = pixelAt(ui.window, wx + dx, wy + dy) == (kCoreImageSchematic.argb & 0xFFFFFF);
    EXPECT_TRUE(slate) << "around " << wx << "," << wy;
  }
}

TEST_F(WordDetailCoreImage, AnEmptyMeaningIsDroppedBeforeCountingSoThreeBranchesDrawTwo) {
  // The second meaning is a lone comma, not an empty string: it becomes empty once punctuation is
  // stripped. Two branches remain, the fewest that still draw an orbit.
  addCoreImage(R"({"branches":[{"pos":"n.","meaning":"光亮"},{"pos":"v.","meaning":"，"},{"pos":"adj.","meaning":"明亮的"}]})");
  ASSERT_NO_FATAL_FAILURE(openCoreImageTab());
  ASSERT_NE(orbit(), nullptr);
  EXPECT_EQ(orbit()->layout().nodes.size(), 2u);
  EXPECT_TRUE(shown("e2e_core_image_branch_list").empty());
}

TEST_F(WordDetailCoreImage, OneOrNineBranchesShowThePlainListWithTheTitle) {
  // One and nine lie just outside the orbit's range of two to eight, so both limits are covered.
  for (int n : {1, 9}) {
    SCOPED_TRACE(n);
    // Clears the previous pass's row, so that the page reads this pass's branch count.
    c->exec("DELETE FROM word_core_images");
    addCoreImage(branchesJson(someBranches(n)));
    ASSERT_NO_FATAL_FAILURE(openCoreImageTab());
    if (n == 9) ui.snapshot("core_image_plain_9.png");
    EXPECT_EQ(orbit(), nullptr);
    EXPECT_EQ(headingText(), "释义引申脉络 (" + std::to_string(n) + ")");
    EXPECT_EQ(shown("e2e_core_image_branch_row").size(), static_cast<std::size_t>(n));
    const auto titles = shown("e2e_core_image_title");
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(titles.front())->get_text(), "光的中心");
    const auto relations = shown("e2e_core_image_branch_relation");
    ASSERT_FALSE(relations.empty());
    // The arrow is added for display; the stored relation is the text after it.
    EXPECT_EQ(dynamic_cast<Gtk::Label*>(relations.front())->get_text(), "← 由光延伸到心明");
    EXPECT_TRUE(shown("e2e_core_image_plain_picture").empty());  // no picture address
  }
}

TEST_F(WordDetailCoreImage, BranchesThatAreNotAListGiveNoBranchList) {
  // Here "branches" is an object instead of an array. The plain presentation and the description
  // must still appear, so a wrong shape costs the branch list and nothing else.
  addCoreImage(R"({"branches":{"pos":"n.","meaning":"光亮"}})");
  ASSERT_NO_FATAL_FAILURE(openCoreImageTab());
  EXPECT_EQ(orbit(), nullptr);
  EXPECT_FALSE(shown("e2e_core_image_plain").empty());
  EXPECT_TRUE(shown("e2e_core_image_branch_list").empty());
  EXPECT_FALSE(shown("e2e_core_image_schema").empty());
}

TEST_F(WordDetailCoreImage, TheHubShowsThePictureFromTheServerClippedToItsCircle) {
  // The reply is registered before the page opens, since opening it starts the request. The colour
  // is given as RGBA, so pixelAt later reports it without the trailing FF.
  server.on("GET", "/core/red.png", test::FakeReply::bytes(test::solidPng(300, 300, 0xE53935FF), "image/png"));
  addCoreImage(branchesJson(someBranches(3)), server.baseUrl() + "/core/red.png");
  ASSERT_NO_FATAL_FAILURE(openCoreImageTab());
  ASSERT_NE(orbit(), nullptr);
  // The picture arrives asynchronously, and until then the hub has none, so pixels are read only
  // after this wait.
  ASSERT_TRUE(test::waitFor([&] { return orbit()->hubShowsPicture(); }, 5s));
  ui.settle();
  ui.snapshot("core_image_orbit_picture.png");
  const auto& l = orbit()->layout();
  int wx = 0, wy = 0;
  ASSERT_TRUE(orbit()->translate_coordinates(ui.window, static_cast<int>(l.center.x), static_cast<int>(l.center.y), wx, wy));
  EXPECT_EQ(pixelAt(ui.window, wx, wy), 0xE53935u);
  // Just outside the hub's circle, at its bounding square's corner, the picture is clipped away.
  const int corner = static_cast<int>(l.hubDiameter / 0.92 / 2) - 2;
  // For a hub diameter of 184, corner is 184 / 0.92 / 2 - 2 = 98. The point 98 left and 98 up is
  // about 139 from the centre, well beyond the radius of 92.
  EXPECT_NE(pixelAt(ui.window, wx - corner, wy - corner), 0xE53935u);
}

TEST_F(WordDetailCoreImage, ThePlainPictureIsAtMost220HighAndAFailedOneShowsNothing) {
  server.on("GET", "/core/tall.png", test::FakeReply::bytes(test::solidPng(200, 800, 0x43A047FF), "image/png"));
  addCoreImage(branchesJson(someBranches(1)), server.baseUrl() + "/core/tall.png");
  ASSERT_NO_FATAL_FAILURE(openCoreImageTab());
  // Looks the widget up on every call, because it appears and disappears as loading proceeds.
  auto picture = [&]() -> Gtk::Widget* {
    const auto found = shown("e2e_core_image_plain_picture");
    return found.empty() ? nullptr : found.front();
  };
  // GTK reports a size of 1 before the first layout, so a height above 1 shows that the picture
  // has really been laid out.
  ASSERT_TRUE(test::waitFor([&] { return picture() && picture()->get_allocated_height() > 1; }, 5s));
  ui.settle();
  EXPECT_EQ(picture()->get_allocated_height(), 220);
  int wx = 0, wy = 0;
  // 110 is half of the expected height of 220, so the sampled pixel is the picture's centre.
  ASSERT_TRUE(picture()->translate_coordinates(ui.window, picture()->get_allocated_width() / 2, 110, wx, wy));
  EXPECT_EQ(pixelAt(ui.window, wx, wy), 0x43A047u);

  c->exec("DELETE FROM word_core_images");
  addCoreImage(branchesJson(someBranches(1)), server.baseUrl() + "/core/missing.png");
  ASSERT_NO_FATAL_FAILURE(openCoreImageTab());
  ASSERT_TRUE(test::waitFor([&] { return !picture(); }, 5s));
  // The branch row is still there, so a failed picture does not take the rest of the card with it.
  EXPECT_EQ(shown("e2e_core_image_branch_row").size(), 1u);
}

// A canvas narrower than the widest box would leave the ellipse no room: the plain presentation.
TEST(WordCoreImageCardWidth, ACanvasNarrowerThanItsWidestBoxShowsThePlainPresentation) {
  WordCoreImage image;
  image.id = "ci";
  image.coreImage = "光";
  // The first part of speech is 33 letters without a space, which makes its box wider than the 120
  // pixel window can hold, while 700 leaves room.
  image.topologyJson = R"({"branches":[{"pos":"phrasalverbphrasalverbphrasalverb","meaning":"光亮"},{"pos":"n.","meaning":"亮"}]})";
  for (int width : {120, 700}) {
    SCOPED_TRACE(width);
    Gtk::Window window;
    auto* card = Gtk::make_managed<WordCoreImageCard>(image, AppThemeConfig::of(AppThemeStyle::emerald));
    window.add(*card);
    window.set_default_size(width, 400);
    window.show_all();
    // Widths are real only after a draw, and the choice between the presentations depends on them.
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
    std::vector<Gtk::Widget*> orbits, plains;
    collectShown(window, "e2e_core_image_orbit", orbits);
    collectShown(window, "e2e_core_image_plain", plains);
    auto* presentation = findWidget(window, "e2e_core_image_presentation");
    ASSERT_NE(presentation, nullptr);
    // findWidget also returns hidden widgets, unlike collectShown: the card keeps its orbit view
    // in both cases, so it can be asked whether it fits.
    auto* view = dynamic_cast<CoreImageOrbitView*>(findWidget(window, "e2e_core_image_orbit"));
    ASSERT_NE(view, nullptr);
    // The presentation's own width is what counts, not the window's, since the card around it may
    // take some of the space.
    const bool fits = view->fitsWidth(presentation->get_allocated_width());
    EXPECT_EQ(fits, width == 700) << presentation->get_allocated_width();
    EXPECT_EQ(orbits.size(), fits ? 1u : 0u);
    EXPECT_EQ(plains.size(), fits ? 0u : 1u);
    // An orbit that does not fit must hold no nodes at all, not merely be hidden.
    EXPECT_EQ(view->layout().nodes.size(), fits ? 2u : 0u);
  }
}

}  // namespace
}  // namespace vokra::test
