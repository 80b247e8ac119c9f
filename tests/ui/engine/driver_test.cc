// The end-to-end driver's answers about a window it did not build.
#include "engine/driver.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include "engine/async/runtime.h"
#include "tests/support/loop.h"
#include "tests/support/ui/input.h"
#include "tests/support/test_env.h"

namespace vokra::test {
namespace {

using nlohmann::json;

class DriverTest : public testing::Test {
 protected:
  void SetUp() override {
    window.set_default_size(400, 300);
    go.set_name("e2e_go");
    hidden.set_name("e2e_hidden");
    off.set_sensitive(false);
    column.pack_start(go);
    column.pack_start(hidden);
    column.pack_start(off);
    window.add(column);
    window.show_all();
    hidden.hide();
    gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  }
  Gtk::Window window;
  Gtk::Box column{Gtk::ORIENTATION_VERTICAL};
  Gtk::Button go{"下一词"};
  Gtk::Label hidden{"不可见"};
  Gtk::Label off{"停用"};
};

TEST_F(DriverTest, FindsByNameOrTextAndTellsWhatShows) {
  const json byName = engine::driver::handle({{"cmd", "find"}, {"name", "e2e_go"}});
  EXPECT_TRUE(byName["found"]);
  EXPECT_TRUE(byName["shown"]);
  EXPECT_TRUE(byName["sensitive"]);
  EXPECT_EQ(byName["texts"], json::array({"下一词"}));
  EXPECT_GT(byName["width"].get<int>(), 0);

  const json hiddenOne = engine::driver::handle({{"cmd", "find"}, {"name", "e2e_hidden"}});
  EXPECT_TRUE(hiddenOne["found"]);
  EXPECT_FALSE(hiddenOne["shown"]);
  EXPECT_FALSE(engine::driver::handle({{"cmd", "find"}, {"text", "停用"}})["sensitive"]);
  EXPECT_FALSE(engine::driver::handle({{"cmd", "find"}, {"name", "e2e_nothing"}})["found"]);

  const json texts = engine::driver::handle({{"cmd", "texts"}})["texts"];
  EXPECT_NE(std::find(texts.begin(), texts.end(), "下一词"), texts.end());
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "不可见"), texts.end()) << "hidden texts are not seen";
}

// A toast paints its text by hand: the driver reads it as a person reads the screen, while it shows.
TEST_F(DriverTest, TextThatAWidgetPaintsItselfIsSeenWhileItShows) {
  Gtk::DrawingArea painted;
  painted.set_size_request(120, 30);
  engine::driver::setDrawnText(painted.gobj(), "本轨道已有该环节");
  column.pack_start(painted);
  const auto seen = [] {
    const json texts = engine::driver::handle({{"cmd", "texts"}})["texts"];
    return std::find(texts.begin(), texts.end(), "本轨道已有该环节") != texts.end();
  };
  EXPECT_FALSE(seen()) << "not shown yet";
  painted.show();
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));
  EXPECT_TRUE(seen());
  painted.hide();
  EXPECT_FALSE(seen());
}

TEST_F(DriverTest, DataHandlersSnapshotsAndUnknownRequests) {
  engine::driver::setDataHandler("answer", [] { return json{{"value", 42}}; });
  EXPECT_EQ(engine::driver::handle({{"cmd", "data"}, {"name", "answer"}})["data"]["value"], 42);
  EXPECT_FALSE(engine::driver::handle({{"cmd", "data"}, {"name", "nobody"}})["ok"]);
  EXPECT_FALSE(engine::driver::handle({{"cmd", "dance"}})["ok"]);

  TempDir dir;
  EXPECT_TRUE(engine::driver::handle({{"cmd", "snapshot"}, {"path", dir.file("w.png")}})["ok"]);
  EXPECT_GT(readFile(dir.file("w.png")).size(), 100u);
}

// A tooltip is the toolkit's hint to a resting pointer: its text is none of the window's, and the
// request for tooltips tells where it lies, so that a screen comparison can leave it out.
TEST_F(DriverTest, ATooltipIsNoTextOfTheWindowAndItsPlaceIsTold) {
  go.set_tooltip_text("下一个单词");
  EXPECT_TRUE(engine::driver::handle({{"cmd", "tooltips"}})["tooltips"].empty());
  hoverOn(window, go);
  const auto tooltips = [] { return engine::driver::handle({{"cmd", "tooltips"}})["tooltips"]; };
  iterateUntil([&] { return !tooltips().empty(); }, std::chrono::seconds(5));
  const json shown = tooltips();
  ASSERT_EQ(shown.size(), 1u) << "the toolkit shows the tooltip after its hover delay";
  EXPECT_GT(shown[0]["width"].get<int>(), 0);
  EXPECT_GT(shown[0]["height"].get<int>(), 0);
  const json texts = engine::driver::handle({{"cmd", "texts"}})["texts"];
  EXPECT_EQ(std::find(texts.begin(), texts.end(), "下一个单词"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "下一词"), texts.end());
}

// On a machine too loaded to keep up with a repainting scene the loop is never idle: work queued at
// the default idle priority waits for as long as that lasts, while frames and work queued ahead of
// drawing still run. Once the load ends, the held work runs.
TEST_F(DriverTest, BusyDrawingHoldsBackWorkQueuedBelowIt) {
  int frames = 0;
  window.add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
    ++frames;
    return true;
  });
  ASSERT_TRUE(engine::driver::handle({{"cmd", "busy_drawing"}, {"ms", 5}})["ok"]);
  bool idle = false, next = false;
  engine::runWhenIdle([&] { idle = true; });
  engine::runNext([&] { next = true; });
  iterateUntil([&] { return frames >= 10; }, std::chrono::seconds(5));
  EXPECT_GE(frames, 10);
  EXPECT_TRUE(next);
  EXPECT_FALSE(idle) << "a default idle ran while drawing kept the loop busy";

  ASSERT_TRUE(engine::driver::handle({{"cmd", "busy_drawing"}, {"ms", 0}})["ok"]);
  iterateUntil([&] { return idle; }, std::chrono::seconds(5));
  EXPECT_TRUE(idle);
}

// The stall meter starts with the first request and then tells the longest the loop stood still
// between two requests: work that holds the loop counts whole, and a request starts the next span.
TEST_F(DriverTest, TheStallMeterTellsTheLongestTheLoopStoodStill) {
  EXPECT_EQ(engine::driver::handle({{"cmd", "stall"}})["worstMs"], 0.0) << "the first request only starts it";
  bool held = false;
  engine::runNext([&] {
    g_usleep(60 * 1000);  // the work the meter must see: the loop held for 60 ms
    held = true;
  });
  iterateUntil([&] { return held; }, std::chrono::seconds(5));
  iterateFor(std::chrono::milliseconds(10));
  EXPECT_GE(engine::driver::handle({{"cmd", "stall"}})["worstMs"].get<double>(), 60.0);
  const double next = engine::driver::handle({{"cmd", "stall"}})["worstMs"].get<double>();
  EXPECT_LT(next, 60.0) << "a request starts the next span";
}

// The listing holds what a person could take for something to click: a card that answers presses,
// named or not, and the button on it, which tells the card it lies on; a box that answers nothing is
// no control, nor is a named one that takes no presses.
TEST_F(DriverTest, ControlsAreTheWidgetsThatAnswerPressesAndTellTheCardTheyLieOn) {
  Gtk::EventBox card, plain, named;
  Gtk::Box inside{Gtk::ORIENTATION_VERTICAL};
  Gtk::Button toggle{"设为优先"};
  Gtk::Label caption{"入门核心100词"}, plainText{"说明"}, namedText{"标题"};
  card.set_name("desk_card");
  card.signal_button_release_event().connect([](GdkEventButton*) { return true; });
  inside.pack_start(caption);
  inside.pack_start(toggle);
  card.add(inside);
  plain.set_name("plain_box");
  plain.add(plainText);
  named.set_name("e2e_title");
  named.set_visible_window(false);
  named.add(namedText);
  column.pack_start(card);
  column.pack_start(plain);
  column.pack_start(named);
  window.show_all();
  hidden.hide();
  gtk_test_widget_wait_for_draw(GTK_WIDGET(window.gobj()));

  const json listed = engine::driver::handle({{"cmd", "controls"}})["controls"];
  // The place in the listing of the first control whose `key` reads `value`; -1 when none does.
  const auto where = [&](const char* key, const std::string& value) {
    for (std::size_t i = 0; i < listed.size(); ++i)
      if (listed[i][key] == value) return static_cast<int>(i);
    return -1;
  };
  const auto at = [&](const std::string& name) { return where("name", name); };
  ASSERT_GE(at("desk_card"), 0) << listed.dump();
  EXPECT_EQ(listed[at("desk_card")]["label"], "入门核心100词");
  EXPECT_FALSE(listed[at("desk_card")].contains("within"));
  const int button = where("label", "设为优先");
  ASSERT_GE(button, 0) << listed.dump();
  EXPECT_EQ(listed[button]["within"], at("desk_card"));
  EXPECT_FALSE(listed[at("e2e_go")].contains("within"));
  EXPECT_EQ(at("plain_box"), -1) << "a box with no handler answers no press";
  EXPECT_EQ(at("e2e_title"), -1) << "a name alone makes no control";
}

}  // namespace
}  // namespace vokra::test
