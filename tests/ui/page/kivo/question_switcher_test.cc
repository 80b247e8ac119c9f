// The question switcher: a new card key cross-fades (the old card as a picture beneath, fading out with
// ease-in cubic, the new one on top fading in with ease-out cubic, over 400 ms on the session's clock);
// the same key rebuilds in place. First the switcher over plain coloured cards, read by its pixels, then
// the study page's question area over a real session.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <cmath>

#include "app/page/kivo/widgets/question_area.h"
#include "app/page/kivo/widgets/question_switcher.h"
#include "app/state/kivo/providers/kivo_notifier.h"
#include "app/util/easing.h"
#include "tests/integration/state/kivo/kivo_fixture.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/ui/region_rebuilder.h"
#include "tests/support/ui/widgets.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "engine/lifetime.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

// A card of one colour that counts the presses it gets.
class ColourCard : public Gtk::EventBox {
 public:
  // The asked size makes (100, 80), the default point of pixel(), the centre of the card. Presses
  // are counted here and the handler returns true, so they go no further up the widget tree.
  explicit ColourCard(unsigned rgb) : _rgb(rgb) {
    set_size_request(200, 160);
    add_events(Gdk::BUTTON_PRESS_MASK);
    signal_button_press_event().connect([this](GdkEventButton*) {
      ++presses;
      return true;
    });
  }
  int presses = 0;

 protected:
  // Paints the whole area without calling the base class, so a fully shown card reads back as
  // exactly its colour, untouched by the theme.
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->set_source_rgb(((_rgb >> 16) & 0xFF) / 255.0, ((_rgb >> 8) & 0xFF) / 255.0, (_rgb & 0xFF) / 255.0);
    cr->paint();
    return true;
  }

 private:
  unsigned _rgb;
};


// `top` at `a` over `bottom`, per channel.
unsigned over(unsigned top, double a, unsigned bottom) {
  // Channels are rounded one by one and or-ed into their own byte, so `a` must lie in 0 to 1 or a
  // channel would spill into its neighbour. Example: 255 at 0.25 over 0 gives 63.75, stored as 64.
  unsigned out = 0;
  for (int shift : {16, 8, 0})
    out |= static_cast<unsigned>(std::lround(test::colourChannel(top, shift) * a + test::colourChannel(bottom, shift) * (1 - a))) << shift;
  return out;
}

// Blending rounds at several steps, so a channel may be off by up to 3. Unfaded cards are compared
// exactly instead.
void expectNear(unsigned actual, unsigned expected, const char* what) {
  for (int shift : {16, 8, 0})
    EXPECT_NEAR(static_cast<int>(test::colourChannel(actual, shift)), static_cast<int>(test::colourChannel(expected, shift)), 3)
        << what << std::hex << ": got " << actual << ", expected " << expected;
}

class QuestionSwitcherTest : public testing::Test {
 protected:
  // Aligned to the start, the switcher keeps the size of its card instead of filling the window;
  // the first cross-fade test relies on bare window background below it.
  void SetUp() override {
    switcher.set_halign(Gtk::ALIGN_START);
    switcher.set_valign(Gtk::ALIGN_START);
    ui.root.pack_start(switcher, Gtk::PACK_SHRINK);
    switcher.show();
    ui.settle();
  }
  // The picture of a failure has to be taken while the switcher is still in the window.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    ui.discard(switcher);
  }
  // Takes a point in the switcher's own coordinates and reads it from the window, so it counts
  // what is really on screen, blended layers included.
  unsigned pixel(int x = 100, int y = 80) {
    int wx = 0, wy = 0;
    switcher.translate_coordinates(ui.window, x, y, wx, wy);
    return test::pixelAt(ui.window, wx, wy);
  }
  // Runs the main loop in real time. The fade follows the fake clock, so drawing does not move it
  // on.
  void draw() { test::settleWithin(30ms); }

  test::DialogTestWindow ui;
  // Declared before the switcher, which is built on it, and so destroyed after it.
  test::FakeScheduler clock;
  QuestionSwitcher switcher{clock};
  ColourCard red{0xE53935}, red2{0xC62828}, blue{0x1E88E5}, green{0x43A047};
};

// The study page reveals the answer on the card and moves to the next question before the next frame
// has laid the card out again: its picture is taken all the same, without a toolkit critical.
TEST_F(QuestionSwitcherTest, ACardChangedSinceTheLastFrameFadesOutWithoutACritical) {
  int complaints = 0;
  // Stands in for the default handler, so Gtk's warnings and criticals are counted rather than
  // printed. The plus sign turns the lambda into the plain function pointer GLib wants; the
  // counter travels as user data.
  const guint handler = g_log_set_handler(
      "Gtk", GLogLevelFlags(G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING),
      +[](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &complaints);
  switcher.switchTo(red, "word_card_w-1_-1");
  draw();
  // No draw() follows, so the card still has its resize pending when the switch takes its picture.
  red.queue_resize();  // the answer line came in
  switcher.switchTo(blue, "word_card_w-2_-1");
  // Removed before the first ASSERT: one that fails returns at once, and the handler would be left
  // pointing at a counter that no longer exists.
  g_log_remove_handler("Gtk", handler);
  EXPECT_EQ(complaints, 0);
  ASSERT_TRUE(switcher.fading());
  draw();
  EXPECT_EQ(pixel(), 0xE53935u) << "the fade starts from the old card as it stood";
}

TEST_F(QuestionSwitcherTest, ANewKeyCrossFadesWithTheNewCardOnTopAndTheSameKeyReplacesAtOnce) {
  switcher.switchTo(red, "word_card_w-1_-1");
  draw();
  EXPECT_FALSE(switcher.fading()) << "the first card shows at once";
  EXPECT_EQ(pixel(), 0xE53935u);
  int bx = 0, by = 0;
  switcher.translate_coordinates(ui.window, 0, 200, bx, by);  // below the switcher: the window's background
  // Read while no fade runs, because midway both layers are translucent and the background is part
  // of the expected colour.
  const unsigned background = test::pixelAt(ui.window, bx, by);

  // Another widget under the same key: the old one loses its parent at once and no picture of it
  // is kept.
  switcher.switchTo(red2, "word_card_w-1_-1");
  draw();
  EXPECT_FALSE(switcher.fading()) << "a rebuild under the same key is no new card";
  EXPECT_EQ(pixel(), 0xC62828u);
  EXPECT_EQ(red.get_parent(), nullptr);

  switcher.switchTo(blue, "word_card_w-2_-1");
  draw();
  ASSERT_TRUE(switcher.fading());
  EXPECT_EQ(switcher.key(), "word_card_w-2_-1");
  // The clock has not moved since the switch, so the old card is still at full opacity and the new
  // one at none.
  EXPECT_EQ(switcher.outgoingOpacities(), std::vector<double>{1.0});
  EXPECT_EQ(pixel(), 0xC62828u) << "the fade starts from the old card";

  clock.advance(192ms);  // 12 frames of 16 ms: progress 0.48
  draw();
  ASSERT_NEAR(switcher.incomingProgress(), 0.48, 1e-9);
  // The old card runs backwards from 1, so at 0.48 it stands at 0.52. Eased, the new card is at 1
  // - 0.52³ ≈ 0.859 and the old one at 0.52³ ≈ 0.141.
  const double in = easeOutCubic(0.48), out = easeInCubic(0.52);
  EXPECT_NEAR(switcher.incomingOpacity(), in, 1e-9);
  ASSERT_EQ(switcher.outgoingOpacities().size(), 1u);
  EXPECT_NEAR(switcher.outgoingOpacities()[0], out, 1e-9);
  ui.snapshot("question_switcher_midway.png");
  // Blended from the bottom up: old card over background, then new card over that. About 12% of
  // the background still shows: (1 - 0.859) × (1 - 0.141).
  expectNear(pixel(), over(0x1E88E5, in, over(0xC62828, out, background)), "midway: the new card on top");

  // 192 + 208 makes the full 400 ms.
  clock.advance(208ms);
  draw();
  EXPECT_FALSE(switcher.fading());
  EXPECT_TRUE(switcher.outgoingOpacities().empty());
  EXPECT_EQ(clock.pending(), 0u) << "the ticks stop with the fade";
  EXPECT_EQ(pixel(), 0x1E88E5u);
}

TEST_F(QuestionSwitcherTest, ACardArrivingMidFadeSendsTheHalfShownOneOutFromWhereItStood) {
  switcher.switchTo(red, "a");
  draw();
  switcher.switchTo(blue, "b");
  draw();
  clock.advance(96ms);  // 6 frames: blue at 0.24
  draw();
  switcher.switchTo(green, "c");
  draw();
  // Oldest first. Red has run back to 0.76, giving 0.76³ ≈ 0.439. Blue keeps its progress of 0.24,
  // now read through the ease-in curve: 0.24³ ≈ 0.014.
  const auto outgoing = switcher.outgoingOpacities();
  ASSERT_EQ(outgoing.size(), 2u);
  EXPECT_NEAR(outgoing[0], easeInCubic(0.76), 1e-9);
  EXPECT_NEAR(outgoing[1], easeInCubic(0.24), 1e-9) << "blue goes out from the opacity it had reached";
  EXPECT_EQ(switcher.incomingProgress(), 0.0);

  // Another 0.24 of the fade takes blue from 0.24 to 0 and red from 0.76 to 0.52, so red alone is
  // left.
  clock.advance(96ms);
  EXPECT_EQ(switcher.outgoingOpacities().size(), 1u) << "blue, a quarter in, was out after a quarter of the fade";
  // 96 + 304 is 400 ms since green arrived.
  clock.advance(304ms);
  draw();
  EXPECT_FALSE(switcher.fading());
  EXPECT_EQ(pixel(), 0x43A047u);
}

TEST_F(QuestionSwitcherTest, TheOutgoingCardTakesNoInputWhileItFades) {
  switcher.switchTo(red, "a");
  draw();
  // The new card covers only the top left corner.
  Gtk::Box incoming;
  // As large as the red card, so the switcher keeps its size and (150, 120) lies outside the small
  // blue corner.
  incoming.set_size_request(200, 160);
  blue.set_size_request(40, 40);
  blue.set_halign(Gtk::ALIGN_START);
  blue.set_valign(Gtk::ALIGN_START);
  incoming.pack_start(blue, Gtk::PACK_SHRINK);
  blue.show();
  switcher.switchTo(incoming, "b");
  draw();
  ASSERT_TRUE(switcher.fading());
  EXPECT_EQ(red.get_parent(), nullptr) << "the fading card is a picture, no widget on screen";
  EXPECT_FALSE(red.get_mapped());
  EXPECT_EQ(switcher.get_children().size(), 1u);
  expectNear(pixel(150, 120), 0xE53935u, "the picture at the start of the fade");
  // The clock has not moved, so blue takes this press while its opacity is still 0.
  ui.tapAt(blue, 5, 5);
  EXPECT_EQ(blue.presses, 1) << "the incoming card takes input at once";
  // The box ends with this function, while blue and the switcher live on in the fixture, so both
  // are parted from it first.
  incoming.remove(blue);
  switcher.remove();
}

TEST_F(QuestionSwitcherTest, ASwitcherNotOnScreenChangesCardsWithoutAFade) {
  // Never packed into a window. It shares the fixture's clock, whose empty queue shows that no
  // tick was started.
  QuestionSwitcher hidden(clock);
  hidden.switchTo(red, "a");
  hidden.switchTo(blue, "b");
  EXPECT_FALSE(hidden.fading());
  EXPECT_EQ(clock.pending(), 0u);
  hidden.remove();
}

// ---- the study page's question area ----------------------------------------------------------------

class SilentQuestionAudio final : public QuestionAudio {
 public:
  // Both sounds finish as soon as they are awaited; the test sets the playing states through state
  // patches instead.
  Task<void> playWordSound(WordVo) override { co_return; }
  Task<void> playSentenceSound(std::string) override { co_return; }
  engine::Observable<AudioPlaybackStatus>& playbackStatus() override { return status; }
  engine::Observable<AudioPlaybackStatus> status;
};

class QuestionAreaSwitchTest : public test::KivoFixture {
 protected:
  void SetUp() override {
    KivoFixture::SetUp();
    ui.window.resize(900, 600);
  }
  // The order matters: the rebuilder goes first as it reads `region`, the page's token ends before
  // the region is destroyed, and the context outlives the region made from it. The registered
  // factory is cleared because it was given a pointer to `sound`, a member of this fixture.
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    watch.reset();
    if (region) ui.discard(region->widget());
    page.end();
    region.reset();
    context.reset();
    kivoPageRegions().question = {};
    ui.settle();
    KivoFixture::TearDown();
  }
  void mount(KivoNotifier& n) {
    context = std::make_unique<KivoPageRegionContext>(KivoPageRegionContext{
        .notifier = n, .answerFocus = focus, .mounted = page.token()});
    installKivoQuestionRegion(&sound);
    auto made = kivoPageRegions().question(*context);
    // The factory hands out the general region type; the cast gives the tests access to switcher()
    // and builds().
    region.reset(dynamic_cast<QuestionAreaRegion*>(made.release()));
    ASSERT_NE(region, nullptr);
    ui.root.pack_start(region->widget(), Gtk::PACK_EXPAND_WIDGET);
    region->widget().show();
    // The first build is made by hand; later state changes reach the region through the rebuilder.
    region->rebuild(n.state());
    watch = test::RegionRebuilder(n, [this]() -> KivoPageRegion* { return region.get(); });
    finishFade();
  }
  // Lets the loop rebuild without moving the session's clock.
  void rebuildNow() {
    test::settleWithin(30ms);
    gtk_test_widget_wait_for_draw(GTK_WIDGET(ui.window.gobj()));
  }
  void finishFade() {
    rebuildNow();
    // 500 is more than the 400 ms a fade lasts. The rebuild before it lets a pending change start
    // its fade, the one after it draws the result.
    clockScheduler->advance(500);
    rebuildNow();
  }
  // Patches the current state, so earlier changes stay in force through the later ones.
  void change(const KivoStatePatch& patch) {
    notifier->setState(notifier->state().copyWith(patch));
    rebuildNow();
  }
  const QuestionSwitcher& switcher() { return region->switcher(); }

  test::DialogTestWindow ui;
  SilentQuestionAudio sound;
  AnswerFocusNode focus;
  std::unique_ptr<KivoPageRegionContext> context;
  std::unique_ptr<QuestionAreaRegion> region;
  engine::Lifetime page;  // the page the region stands in: ends as the region goes
  test::RegionRebuilder watch;
};

TEST_F(QuestionAreaSwitchTest, ChangesOfTheSameWordRebuildInPlaceAndTheNextWordCrossFades) {
  auto& n = loaded({ok(wordResult("apple")), ok(wordResult("pear"))});
  mount(n);
  ASSERT_EQ(switcher().key(), "word_card_w-apple_-1");
  ASSERT_FALSE(switcher().fading());

  // `rebuilds` tells whether the patch should build the card again: playing a sound changes the
  // state but must leave the build count alone.
  const struct {
    const char* name;
    KivoStatePatch patch;
    bool rebuilds;
  } sameCard[] = {
      {"the sentence translation", {.showSentenceTranslation = true}, true},
      {"the sentence word meaning", {.showSentenceWordMeaning = true}, true},
      {"edit mode", {.isEditMode = true}, true},
      {"the word's sound plays", {.playingStates = kivo_state::PlayingStates{{"word", true}, {"sentence", false}}}, false},
      {"the sentence's sound plays", {.playingStates = kivo_state::PlayingStates{{"word", false}, {"sentence", true}}}, false},
  };
  for (const auto& c : sameCard) {
    SCOPED_TRACE(c.name);
    const int before = region->builds();
    change(c.patch);
    EXPECT_EQ(region->builds() - before, c.rebuilds ? 1 : 0);
    EXPECT_EQ(switcher().key(), "word_card_w-apple_-1");
    EXPECT_FALSE(switcher().fading()) << "no cross-fade within one card";
  }

  drive(n.getNextWord(true));
  rebuildNow();
  ASSERT_EQ(n.state().word->spell, "pear");
  EXPECT_EQ(switcher().key(), "word_card_w-pear_-1");
  ASSERT_TRUE(switcher().fading()) << "the next word cross-fades";
  // Half of the 400 ms. Progress moves in frames, so the checks below allow 0.4 to 0.6 rather than
  // exactly 0.5.
  clockScheduler->advance(200);
  rebuildNow();
  ui.snapshot("question_area_cross_fade_midway.png");
  EXPECT_GT(switcher().incomingProgress(), 0.4);
  EXPECT_LT(switcher().incomingProgress(), 0.6);
  EXPECT_EQ(ui.find("kivo_question_content_scroll_view") != nullptr, true);
  // 200 + 250 passes the 400 ms.
  clockScheduler->advance(250);
  rebuildNow();
  EXPECT_FALSE(switcher().fading());

  // The word stays the same; the last part of the key goes from -1 to 0, and that alone starts a
  // fade.
  change({.historyIndex = 0});
  EXPECT_EQ(switcher().key(), "word_card_w-pear_0") << "a history position is a card of its own";
  EXPECT_TRUE(switcher().fading());
}

}  // namespace
}  // namespace vokra
