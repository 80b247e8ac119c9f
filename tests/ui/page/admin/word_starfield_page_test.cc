// The word starfield opened from the admin console's last card: the cloud drawn with its sky, a press
// on a word showing its detail card and neighbours, the wheel zooming, the reconstruction console from
// its status to a running job that its "关闭" still closes, and a non-admin's screen closing itself.
#include "app/page/admin/word_starfield/word_starfield_page.h"

#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "app/services/embedding/pca_projection_service.h"
#include "app/services/toast_util.h"
#include "app/startup/admin_content_wiring.h"
#include "tests/support/fake_embedding_server.h"
#include "tests/support/ui/snapshot.h"
#include "tests/ui/page/admin/admin_console_screen_test.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Eight corners of a cube from bits 0-2, and more words spread by the next bits.
std::string starPageConfig() {
  // The rows are integer arrays at first; only the slot chosen for bits 0 to 11 becomes a
  // fraction, and every later bit keeps a zero row, so it adds nothing to a word's position.
  json c = {{"mean", json::array()}, {"components", json::array()}};
  for (std::size_t i = 0; i < PcaProjection::kBits; ++i) {
    c["mean"].push_back(0.5);
    json row{0, 0, 0};
    // i % 3 picks the axis and the integer division i / 3 lowers the weight every three bits: 1,
    // 1/2, 1/3, 1/4. Bit 7, for example, moves a word along axis 1 with weight 1 / (1 + 2) = 1/3.
    if (i < 12) row[i % 3] = 1.0 / (1 + i / 3);
    c["components"].push_back(row);
  }
  return c.dump();
}

// The fixture puts the real page and state behind the console's card but feeds them made-up words,
// meanings and projection. The registered builder leaves the state in shown, through which a test
// reads what its clicks changed.
class WordStarfieldPageTest : public test::AdminConsoleScreenTest {
 protected:
  WordStarfieldPageTest() : AdminConsoleScreenTest("starfield-") {}
  void SetUp() override {
    AdminConsoleScreenTest::SetUp();
    const char* spells[] = {"apple", "river", "stone", "cloud", "light", "ocean", "forest", "ember", "quiet", "swift",
                            "glass", "amber", "north", "whale", "cedar", "lunar"};
    // Builds 128 words with distinct ids and spellings, so a spelling identifies one word: i = 17
    // gives "river1", because the first sixteen carry no suffix.
    for (unsigned i = 0; i < 16 * 8; ++i) {
      Word w;
      w.id = "w" + std::to_string(i);
      w.spell = std::string(spells[i % 16]) + (i >= 16 ? std::to_string(i / 16) : "");
      w.popularity = 1000 + static_cast<std::int64_t>(i);
      std::vector<std::uint8_t> v(256, 0);
      // 37 is odd, so the first byte differs for all 128 words and no two share an embedding. For
      // i = 17 it is 629 % 256 = 117, and the second byte is 187 % 16 = 11.
      v[0] = static_cast<std::uint8_t>(i * 37 % 256);
      v[1] = static_cast<std::uint8_t>(i * 11 % 16);
      w.embedding1bit = v;
      words.push_back(w);
    }
    // Registered after the base SetUp. The builder captures this, so it must not stay registered
    // once the fixture is gone; TearDown replaces it with an empty one.
    AdminScreens::registerScreen("WordStarfieldPage", [this](const RoutePage&) -> Gtk::Widget* {
      auto d = wordStarfieldAppDeps();
      d.readWords = [this](int limit) -> Task<std::vector<Word>> {
        // Counting happens inside the reader, so reads tells loads of the words apart from mere
        // redraws. The limit is recorded but not applied: all 128 words come back whatever it is.
        ++reads;
        lastLimit = limit;
        co_return words;
      };
      d.readMeanings = [](std::string wordId) -> Task<std::vector<MeaningItem>> {
        MeaningItem m;
        m.wordId = wordId;
        m.ciXing = "n.";
        m.meaning = "释义之一";
        co_return std::vector<MeaningItem>{m};
      };
      d.projection = [this]() -> PcaProjectionService& { return pca; };
      // Shortens the pause between status polls to 50 ms, which lets the console test see several
      // polls, or their absence, within a fraction of a second.
      d.pollWait = [](std::chrono::milliseconds) -> Task<void> { co_await engine::delay(50ms); };
      auto state = std::make_shared<WordStarfieldState>(std::move(d));
      // Kept as a weak pointer, so the fixture itself does not prolong the state's life beyond the
      // page and whoever locked it.
      shown = state;
      return Gtk::make_managed<WordStarfieldPage>(state);
    });
  }
  void TearDown() override {
    AdminConsoleScreenTest::TearDown();
    AdminScreens::registerScreen("WordStarfieldPage", {});
  }
  // Opens the card and gives the state once the words have become points. The final settle lets
  // the page paint, which the tests need because they click at the screen positions of the last
  // paint.
  std::shared_ptr<WordStarfieldState> opened() {
    openCard("e2e_admin_card_24", "e2e_starfield_canvas");
    auto s = shown.lock();
    // The wait ends after 10 s even if nothing loaded, so the checks that follow are what report a
    // failure.
    test::iterateUntil([&] { return s && !s->isLoading() && !s->points().empty(); }, 10s);
    ui.settle();
    return s;
  }

  // Clicks the nearest word well inside the screen and waits for its card; gives its spelling.
  std::string selectAWord(WordStarfieldState& s) {
    auto& canvas = screen.named("e2e_starfield_canvas");
    const auto& pts = s.points();
    const double w = canvas.get_allocated_width(), h = canvas.get_allocated_height();
    // The margins keep the click away from the edges: on a canvas of 1280 by 720 a word qualifies
    // with x between 60 and 1220 and y between 120 and 520.
    auto onScreen = [&](const StarfieldPoint& p) {
      return p.screenX > 60 && p.screenX < w - 60 && p.screenY > 120 && p.screenY < h - 200;
    };
    // Finds the first word inside the margins as a starting candidate, then the loop below
    // replaces it by any such word with a smaller depth. An empty result means that no word
    // qualified and nothing was clicked.
    std::size_t pick = 0;
    while (pick < pts.size() && !onScreen(pts[pick])) ++pick;
    if (pick == pts.size()) return {};
    for (std::size_t i = 0; i < pts.size(); ++i)
      if (onScreen(pts[i]) && pts[i].depth < pts[pick].depth) pick = i;
    const std::string spell = pts[pick].spell;
    test::clickOn(ui.window, canvas, static_cast<int>(pts[pick].screenX), static_cast<int>(pts[pick].screenY));
    // Only waits, without asserting: the spelling is returned even if no card appeared, so a
    // caller must check the selection itself.
    test::iterateUntil([&] { return ui.find("e2e_starfield_detail_meanings") != nullptr; }, 5s);
    return spell;
  }
  // Gives access to the last painted frame, so tests can check what was drawn and not only what
  // the state holds. The reference cast throws if the named widget is of another type.
  const StarfieldPainter& painter() { return dynamic_cast<WordStarfieldPage&>(screen.named("e2e_starfield_page")).painter(); }

  test::FakeEmbeddingServer embedding{admin};
  // The database source throws, which leaves the configuration built above as the only one the
  // projection can get.
  PcaProjectionService pca{{.database = []() -> std::shared_ptr<MyDatabase> { throw std::runtime_error("no database"); },
                            .readDefaultConfig = [] { return starPageConfig(); }}};
  std::vector<Word> words;
  int reads = 0, lastLimit = 0;
  std::weak_ptr<WordStarfieldState> shown;
};

TEST_F(WordStarfieldPageTest, APressOnAWordShowsItsCardAndNeighbours) {
  auto s = opened();
  // No word may be dropped on the way from the reader to the cloud.
  ASSERT_EQ(s->points().size(), words.size());
  auto& canvas = screen.named("e2e_starfield_canvas");
  // The nearest word on screen, where the last paint put it.
  const std::string spell = selectAWord(*s);
  ASSERT_FALSE(spell.empty());
  ASSERT_NE(s->selectedPoint(), nullptr);
  EXPECT_EQ(s->selectedPoint()->spell, spell);
  EXPECT_EQ(test::labelText(ui.window, "e2e_starfield_detail_spell"), spell);
  EXPECT_EQ(test::labelText(ui.window, "e2e_starfield_detail_popularity"),
            "词频: " + std::to_string(static_cast<long long>(s->selectedPoint()->popularity)));
  EXPECT_EQ(test::labelText(ui.window, "e2e_starfield_detail_neighbors"), "语义临近词：" + s->neighborsText());
  EXPECT_EQ(s->neighbors().size(), 3u);
  ui.settle();
  std::printf("starfield snapshot: %s\n", test::saveSnapshot(ui.window, "starfield-selection.png").c_str());

  const double zoom = s->zoom();
  test::scrollOn(ui.window, canvas, GDK_SCROLL_UP);
  test::iterateUntil([&] { return s->zoom() != zoom; }, 5s);
  // One wheel step multiplies the zoom by 1.03. A step handled twice would give a factor of 1.0609
  // and fail here.
  EXPECT_DOUBLE_EQ(s->zoom(), zoom * 1.03);
  EXPECT_TRUE(s->isInteracting());

  // A press far from every word hides the card.
  test::clickOn(ui.window, canvas, 2, canvas.get_allocated_height() - 2);
  // Waiting for the card to leave the window comes first, then the state is checked, so both the
  // view and the selection must be cleared.
  test::iterateUntil([&] { return ui.find("e2e_starfield_detail") == nullptr; }, 5s);
  EXPECT_EQ(s->selectedPoint(), nullptr);
}

// Turning the cloud is no tap: a drag that starts in empty sky turns it and keeps the open card.
TEST_F(WordStarfieldPageTest, ADragFromEmptySkyTurnsTheCloudAndKeepsTheCard) {
  auto s = opened();
  const std::string spell = selectAWord(*s);
  ASSERT_FALSE(spell.empty());
  auto& canvas = screen.named("e2e_starfield_canvas");
  const int h = canvas.get_allocated_height();
  // The drag has to start where no word is hit, otherwise it would not test a press on empty sky,
  // the very press that hides the card when it is a plain click.
  ASSERT_FALSE(hitStarfieldPoint(s->points(), 4, h - 4)) << "the corner is empty sky";
  const double yaw = s->rotationY();
  // The path runs level along the bottom from x = 4 to x = 120, which is 116 pixels. At 0.6 for
  // 120 pixels that makes 0.58, still above the 0.5 demanded below.
  test::dragOn(ui.window, canvas, {{4, h - 4}, {40, h - 4}, {80, h - 4}, {120, h - 4}});
  ui.settle();
  EXPECT_GT(s->rotationY(), yaw + 0.5) << "120 pixels to the right turn it by 0.6";
  ASSERT_NE(s->selectedPoint(), nullptr);
  EXPECT_EQ(s->selectedPoint()->spell, spell);
  EXPECT_NE(ui.find("e2e_starfield_detail"), nullptr);
}

// "渲染设置" opens the render settings over the turning cloud: the lines go at once, and "确认更新" reads
// the words again up to the new limit.
TEST_F(WordStarfieldPageTest, TheRenderSettingsTurnTheLinesOffAndReloadWithTheNewLimit) {
  ui.window.resize(1280, 720);
  auto s = opened();
  ASSERT_FALSE(selectAWord(*s).empty());
  // The selection changes before the next frame is painted, so the test waits for the painter's
  // frame to show one line for each of the three neighbours.
  test::iterateUntil([&] { return painter().lastFrame().lines.size() == 3; }, 5s);
  ASSERT_EQ(painter().lastFrame().lines.size(), 3u) << "lines to the three neighbours";

  screen.click("e2e_starfield_settings");
  screen.named("e2e_starfield_settings_dialog");
  // The dialog was already found; running the loop for 300 ms more checks that it survives the
  // redraws of the cloud behind it.
  test::settleWithin(300ms);
  ASSERT_NE(ui.find("e2e_starfield_settings_dialog"), nullptr) << "the dialog stays open";
  const auto texts = ui.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), "星空渲染配置"), texts.end());
  EXPECT_EQ(test::labelText(ui.window, "e2e_starfield_particles_value"), "3000");
  std::printf("starfield settings snapshot: %s\n", test::saveSnapshot(ui.window, "starfield-settings.png").c_str());

  screen.click("e2e_starfield_connections");
  test::iterateUntil([&] { return !s->showConnections() && painter().lastFrame().lines.empty(); }, 5s);
  EXPECT_FALSE(s->showConnections());
  EXPECT_TRUE(painter().lastFrame().lines.empty()) << "the cloud behind the dialog lost its lines";
  // The word is still selected, so the lines are gone because of the switch and not because there
  // was nothing to connect.
  ASSERT_NE(s->selectedPoint(), nullptr);

  auto& slider = screen.named("e2e_starfield_particles");
  test::clickOn(ui.window, slider, 14, slider.get_allocated_height() / 2);  // the trough's left end
  test::iterateUntil([&] { return s->maxParticles() == 500; }, 5s);
  EXPECT_EQ(s->maxParticles(), 500);
  EXPECT_EQ(test::labelText(ui.window, "e2e_starfield_particles_value"), "500");
  EXPECT_EQ(reads, 1) << "moving the slider does not reload";

  screen.click("e2e_starfield_settings_confirm");
  // All three conditions are needed: the counter rises when the read starts, while loading and the
  // closing of the dialog end later.
  test::iterateUntil([&] { return reads == 2 && !s->isLoading() && ui.find("e2e_starfield_settings_dialog") == nullptr; }, 5s);
  EXPECT_EQ(reads, 2);
  EXPECT_EQ(lastLimit, 500);
  EXPECT_EQ(ui.find("e2e_starfield_settings_dialog"), nullptr);
  EXPECT_EQ(s->selectedPoint(), nullptr) << "a load clears the selection";
  ui.settle();
  // The reload cleared the selection, and without one an empty line list would prove nothing. A
  // word is chosen again, then the painter gets 100 ms, as there is no change to wait for.
  ASSERT_FALSE(selectAWord(*s).empty());
  test::settleWithin(100ms);
  EXPECT_TRUE(painter().lastFrame().lines.empty()) << "the new cloud draws no lines";
  EXPECT_FALSE(s->showConnections());
}

TEST_F(WordStarfieldPageTest, TheConsoleTriggersAndStillClosesWhileTheJobRuns) {
  // Scripted before the page opens, because the warning dot depends on the status asked for
  // without any click on the console.
  embedding.scriptStatuses({json{{"warning", true}, {"unreconstructedPercent", 0.1234}, {"totalWords", 900}}});
  auto s = opened();
  test::iterateUntil([&] { return ui.find("e2e_starfield_warning_dot") != nullptr; }, 5s);
  // The first answer serves the console's opening and the second the time after the trigger, so
  // IDLE can be checked before RUNNING appears.
  embedding.scriptStatuses({json{{"warning", true}, {"unreconstructedPercent", 0.1234}, {"totalWords", 900}},
                            json{{"reconstructStatus", "RUNNING"}, {"reconstructProgress", 0.3}}});
  screen.click("e2e_starfield_reconstruct");
  screen.named("e2e_starfield_console");
  test::iterateUntil([&] { return test::labelText(ui.window, "e2e_starfield_status_total") == "900 个"; }, 5s);
  // The share arrives as a fraction and is shown with one decimal: 0.1234 becomes 12.34 and then
  // 12.3%.
  EXPECT_EQ(test::labelText(ui.window, "e2e_starfield_status_percent"), "12.3%");
  // The first scripted status has no reconstructStatus field, and the console shows IDLE for that.
  EXPECT_EQ(test::labelText(ui.window, "e2e_starfield_status_state"), "IDLE");

  screen.click("e2e_starfield_console_trigger");
  test::iterateUntil([&] { return test::labelText(ui.window, "e2e_starfield_status_state") == "RUNNING"; }, 5s);
  EXPECT_EQ(embedding.triggers(), 1);
  auto* trigger = dynamic_cast<Gtk::Button*>(&screen.named("e2e_starfield_console_trigger"));
  EXPECT_FALSE(trigger->get_sensitive());
  EXPECT_EQ(trigger->get_label(), "重构中...");
  // Lets polling go on before the console is closed, so the later silence is a real change.
  test::iterateUntil([&] { return embedding.statusRequests() >= 4; }, 5s);
  ui.snapshot("starfield-console-running.png");

  auto* close = dynamic_cast<Gtk::Button*>(&screen.named("e2e_starfield_console_close"));
  EXPECT_TRUE(close->get_sensitive());
  screen.click("e2e_starfield_console_close");
  test::iterateUntil([&] { return ui.find("e2e_starfield_console") == nullptr; }, 5s);
  EXPECT_FALSE(s->polling());
  // The count is taken after polling has stopped. The 300 ms that follow span six of the 50 ms
  // waits, so a poll loop still alive would raise it.
  const int asked = embedding.statusRequests();
  test::settleWithin(300ms);
  EXPECT_EQ(embedding.statusRequests(), asked);
}

// The console's card wraps every screen in the role gate, so a non-admin never gets past it there; the
// screen's own check is reached by pushing its builder without that gate, over the console, as the
// card pushes a screen.
TEST_F(WordStarfieldPageTest, ANonAdminSeesTheScreenCloseWithTheErrorToast) {
  logIn("learner-1", false);
  router.push("/admin");
  ui.settle();
  const auto* builder = AdminScreens::find("WordStarfieldPage");
  ASSERT_NE(builder, nullptr);
  // Pushes a copy of the registered builder directly on top of the console.
  router.pushPage("3D 词星空", ScreenBuilder(*builder));
  screen.named("e2e_starfield_gate_spinner");
  // The toast and the closing are awaited separately, so the test does not depend on which comes
  // first.
  test::iterateUntil([&] { return !session.toasts().texts(ToastType::error).empty(); }, 5s);
  test::iterateUntil([&] { return ui.find("e2e_starfield_page") == nullptr; }, 5s);
  EXPECT_EQ(session.toasts().texts(ToastType::error), std::vector<std::string>{"非管理员账号，无权访问3D词星空！"});
  EXPECT_EQ(router.stack().size(), 2u);
  // The role check comes before loading: a refused user causes no read of the words.
  EXPECT_EQ(reads, 0);
}

}  // namespace
}  // namespace vokra
