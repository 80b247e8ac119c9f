// The study-track area and the plan quick settings on screen: the collapsed cards and the expanded
// tracks, drags by a hand on the X server's pointer (press, long press held still, moves in steps,
// release; zones, tray, feedback and its bubble; Esc, a lost focus or another grab ending one), the
// two sheets and the advanced settings dialog at wide and narrow sizes. The area alone runs in a
// window without the X focus, as the toolkit's pointer focus has it without a window manager; the
// page in one that has it.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>

#include "app/page/today_plan/today_plan_page.h"
#include "app/page/today_plan/today_plan_track_area.h"
#include "app/page/today_plan/today_plan_track_feedback.h"
#include "app/router/app_router.h"
#include "app/services/toast_util.h"
#include "app/widget/frame/frosted_glass_card.h"
#include "tests/support/fake_app_server.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/today_plan/today_plan_fakes.h"

namespace vokra::test {
namespace {

using Steps = std::vector<std::string>;

class TodayPlanTrackUiTest : public testing::Test {
 protected:
  void SetUp() override {
    TodayPlanPageState::recentlyDownloadedAt().clear();
    planWallpaperIsDark().set(std::nullopt);
    ToastUtil::install(toasts);
    source->user = planUser(AppClock::now());
    source->dicts = {{"0", {"15118", std::nullopt}}};
    source->dictsWithWords = {"0"};
    for (int i = 0; i < 20; ++i) source->words.push_back(planWord("w" + std::to_string(i), i < 12));
    while (goRouter().canPop()) goRouter().pop();
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (area) ui.discard(*area);
    delete area;
    if (page) ui.discard(*page);
    if (state) state->dispose();
    ToastUtil::install(nullptr);
    while (goRouter().canPop()) goRouter().pop();
  }
  void openPage(int width, int height) {
    ui.window.resize(width, height);
    // The app's track area, its long press timed by the test's clock.
    TodayPlanPage::Slots slots;
    slots.trackEditor = [this](TodayPlanPageState& s, bool hasWallpaper, bool darkTheme, bool wallpaperDark, int w) {
      return static_cast<Gtk::Widget*>(Gtk::make_managed<TodayPlanTrackArea>(
          s, TodayPlanTrackArea::Look{hasWallpaper, darkTheme, wallpaperDark, w}, clock));
    };
    page = TodayPlanPage::create(
        {.source = source, .assetsDir = std::string(VOKRA_BUNDLE_DIR) + "/assets", .slots = std::move(slots)});
    ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    iterateUntil([&] { return page->state().contentReady() && !page->state().isLoadingData(); }, std::chrono::seconds(5));
    ui.settle();
    focusWindow(ui.window);  // as a window manager gives it
  }
  // The track area alone over its own state, expanded and in edit mode, with a manual clock.
  void openArea() {
    source->prefs["today_plan_track_expanded"] = "true";
    ui.window.resize(420, 820);
    state = TodayPlanPageState::create({.source = source, .host = host, .scheduler = &clock});
    runUntilComplete(state->loadData());
    state->setTrackEditing(true);
    area = new TodayPlanTrackArea(*state, {}, clock);
    ui.root.pack_start(*area, Gtk::PACK_EXPAND_WIDGET);
    ui.root.show_all();
    ui.settle();
    ui.settle();  // the redraw for the width it got, laid out

  }
  std::string text(const std::string& name) {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find(name));
    return l ? std::string(l->get_text()) : "<none>";
  }
  TodayPlanPageState& st() { return page ? page->state() : *state; }
  // Waits until the window has drawn a frame: the last rebuild is laid out, so places read true.
  void laidOut() {
    settleWithin(std::chrono::milliseconds(5));
    gtk_test_widget_wait_for_draw(GTK_WIDGET(ui.window.gobj()));
  }
  // Where a point of `w`'s own coordinates is on the screen.
  std::pair<int, int> rootOf(Gtk::Widget& w, int x, int y) {
    int wx = 0, wy = 0, ox = 0, oy = 0;
    w.translate_coordinates(ui.window, x, y, wx, wy);
    ui.window.get_window()->get_origin(ox, oy);
    return {ox + wx, oy + wy};
  }
  // Whether the pointer is held by a grab of this program, as the toolkit knows once the server has
  // answered: the resting hand moves a pixel first.
  static bool pointerGrabbed() {
    nudgePointer();
    GdkDisplay* display = gdk_display_get_default();
    return gdk_display_device_is_grabbed(display, gdk_seat_get_pointer(gdk_display_get_default_seat(display)));
  }
  // The pointer comes to rest at a point of the screen: the drag has heard it, and the feedback
  // stands there with its right edge (the node's, under a wider bubble too) 10 left of it, never
  // nearer than 8 to the screen's left edge, and 58 above it.
  void expectFollowed(std::pair<int, int> at) {
    const auto followed = [&] {
      auto* f = feedback();
      return f && st().trackDragPointerX().get() == std::optional<double>(at.first) && f->placedY() == at.second - 58;
    };
    EXPECT_NO_THROW(iterateUntil(followed, std::chrono::seconds(3)))
        << "the dragged step did not follow the pointer to " << at.first << "," << at.second;
    auto* f = feedback();
    ASSERT_NE(f, nullptr) << "no feedback follows the pointer";
    EXPECT_EQ(f->placedX(), std::max(at.first - 10 - f->copyWidth(), 8))
        << "at " << at.first << "," << at.second << " the copy " << f->copyWidth() << " wide stands at x "
        << f->placedX() << (f->bubbleShown() ? ", its bubble shown" : "");
  }
  TrackDragFeedback* feedback() {
    if (area) return area->feedback();
    auto* a = dynamic_cast<TodayPlanTrackArea*>(ui.find("today_plan_track_area"));
    return a ? a->feedback() : nullptr;
  }
  // A person's drag through the X server: the press on `from`, held still for the long press, the
  // pointer carried in steps onto the centre of each of `over` in turn, and the release on the last.
  // `onEach(i)` runs while the pointer rests on over[i]. Every step is checked to be followed.
  void drag(const std::string& from, const std::vector<std::string>& over,
            const std::function<void(std::size_t)>& onEach = {}) {
    constexpr int kSteps = 3;
    laidOut();
    Gtk::Widget* source = ui.find(from);
    ASSERT_NE(source, nullptr) << from;
    std::vector<std::pair<int, int>> points{{source->get_allocated_width() / 2, source->get_allocated_height() / 2}};
    std::vector<std::size_t> rests;
    for (const auto& name : over) {
      Gtk::Widget* target = ui.find(name);
      ASSERT_NE(target, nullptr) << name;
      int x = 0, y = 0;
      target->translate_coordinates(*source, target->get_allocated_width() / 2, target->get_allocated_height() / 2, x, y);
      const auto [px, py] = points.back();
      for (int i = 1; i <= kSteps; ++i) points.emplace_back(px + (x - px) * i / kSteps, py + (y - py) * i / kSteps);
      rests.push_back(points.size() - 1);
    }
    std::vector<std::pair<int, int>> root;
    for (const auto& [x, y] : points) root.push_back(rootOf(*source, x, y));
    dragOn(ui.window, *source, points, 1, [&](std::size_t i) {
      if (i == 0) {
        clock.advance(TodayPlanTrackArea::kLongPressMs);  // held still that long
        laidOut();
        EXPECT_TRUE(st().activeTrackDrag()) << "the long press on " << from << " started no drag";
        return;
      }
      if (i >= points.size()) return;
      if (!st().activeTrackDrag()) {
        ADD_FAILURE() << "the drag ended before the release, at step " << i;
        return;
      }
      expectFollowed(root[i]);
      const auto rest = std::find(rests.begin(), rests.end(), i);
      if (rest != rests.end() && onEach) onEach(static_cast<std::size_t>(rest - rests.begin()));
    });
    laidOut();
    EXPECT_FALSE(st().activeTrackDrag()) << "the release ended no drag";
    EXPECT_EQ(feedback(), nullptr);
    EXPECT_FALSE(pointerGrabbed()) << "the pointer is still held after the release";
  }
  void dragOnto(const std::string& from, const std::string& to) { drag(from, {to}); }
  // The edit button, clicked: edit mode switches, which it does only when the click reaches it.
  void clickEditButton() {
    const bool editing = st().trackEditing();
    ASSERT_TRUE(ui.tap("today_plan_track_edit"));
    laidOut();
    EXPECT_NE(st().trackEditing(), editing) << "a click after the drag did not reach the edit button";
  }
  int countNamed(const std::string& prefix) {
    int n = 0;
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& w) {
      if (w.get_mapped() && std::string(w.get_name()).starts_with(prefix)) ++n;
      if (auto* c = dynamic_cast<Gtk::Container*>(&w))
        for (auto* child : c->get_children()) walk(*child);
    };
    walk(ui.window);
    return n;
  }

  DialogTestWindow ui;
  ManualScheduler clock;
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<FakePlanSource> source = std::make_shared<FakePlanSource>();
  std::shared_ptr<FakePlanHost> host = std::make_shared<FakePlanHost>();
  std::shared_ptr<TodayPlanPageState> state;
  TodayPlanPage* page = nullptr;
  TodayPlanTrackArea* area = nullptr;
};

TEST_F(TodayPlanTrackUiTest, CollapsedCardsExpandAndTheViewIsRemembered) {
  source->words.push_back(planWord("x1", true, 0, true));
  source->words.push_back(planWord("x2", true, 0, true));
  openPage(400, 800);
  ui.settle();
  EXPECT_EQ(text("today_plan_new_count_number"), "12");
  EXPECT_EQ(text("today_plan_old_count_number"), "8");
  EXPECT_EQ(text("today_plan_extra_new_count"), " + 2");
  EXPECT_EQ(ui.find("today_plan_extra_old_count"), nullptr);  // no " + 0"
  auto* card = ui.find("today_plan_new_count_frame");
  auto* trackArea = ui.find("today_plan_track_area");
  ASSERT_NE(card, nullptr);
  ASSERT_NE(trackArea, nullptr);
  EXPECT_EQ(card->get_allocated_width(),
            static_cast<int>(TodayPlanPageState::countCardWidth(trackArea->get_allocated_width())));
  EXPECT_TRUE(ui.showsText("学习轨道"));
  ui.snapshot("today-plan-track-collapsed.png");

  ASSERT_TRUE(ui.tap("today_plan_track_toggle"));
  ui.settle();
  EXPECT_TRUE(page->state().trackExpanded());
  EXPECT_EQ(source->prefs["today_plan_track_expanded"], "true");
  EXPECT_TRUE(ui.showsText("收起轨道"));
  EXPECT_NE(ui.find("today_plan_track_card"), nullptr);
  EXPECT_NE(ui.find("e2e_home_start"), nullptr);
  EXPECT_EQ(ui.find("today_plan_track_tray"), nullptr);
  // Defaults: "new" 英译汉 → 汉译英 / 汉译英, "review" 英译汉 → 直接结束 / 汉译英.
  std::vector<std::string> texts;
  DialogTestWindow::texts(*ui.find("today_plan_track_column_new"), texts);
  EXPECT_EQ(texts, (Steps{"12", " + 2", "新词", "测评", "英译汉", "答对", "汉译英", "答错", "汉译英"}));
  texts.clear();
  DialogTestWindow::texts(*ui.find("today_plan_track_column_review"), texts);
  EXPECT_EQ(texts, (Steps{"8", "旧词", "测评", "英译汉", "答对", "直接结束", "答错", "汉译英"}));
  ui.snapshot("today-plan-track-expanded.png");

  ASSERT_TRUE(ui.tap("today_plan_track_edit"));
  ui.settle();
  EXPECT_TRUE(page->state().trackEditing());
  EXPECT_NE(ui.find("today_plan_track_tray"), nullptr);
  EXPECT_EQ(ui.find("e2e_home_start"), nullptr);  // no island, no pet while editing
  EXPECT_EQ(ui.find("e2e_home_pet"), nullptr);
  EXPECT_TRUE(ui.showsText("拖到轨道里添加 · 拖回托盘删除"));
  EXPECT_FALSE(ui.showsText("松手删除这个环节")) << "no step hovers over the tray";
  ui.snapshot("today-plan-track-editing.png");

  // Collapsing ends edit mode; expanding again shows no tray.
  ASSERT_TRUE(ui.tap("today_plan_track_toggle"));
  ui.settle();
  EXPECT_FALSE(page->state().trackEditing());
  EXPECT_NE(ui.find("e2e_home_start"), nullptr);
  ASSERT_TRUE(ui.tap("today_plan_track_toggle"));
  ui.settle();
  EXPECT_EQ(ui.find("today_plan_track_tray"), nullptr);
}

// Track changes rebuild the content only: the card and its blurred shadow stay, so that a drag's start
// and end, and every drop, do not blur the whole card again.
TEST_F(TodayPlanTrackUiTest, RebuildsKeepTheExpandedCardAndItsShadow) {
  openArea();
  auto* card = dynamic_cast<FrostedGlassCard*>(ui.find("today_plan_track_card"));
  ASSERT_NE(card, nullptr);
  const int shadows = card->shadowRenders();
  EXPECT_GE(shadows, 1);
  // Marked, since a new card may take the freed one's address.
  g_object_set_data(G_OBJECT(card->gobj()), "test-kept", GINT_TO_POINTER(1));
  const auto kept = [&] {
    Gtk::Widget* now = ui.find("today_plan_track_card");
    return now && g_object_get_data(G_OBJECT(now->gobj()), "test-kept") != nullptr;
  };
  const int builds = area->builds();
  laidOut();
  pressOn(ui.window, *ui.find("today_plan_tray_EnSentence2Ch"));
  clock.advance(TodayPlanTrackArea::kLongPressMs);
  ui.settle();
  ASSERT_TRUE(state->activeTrackDrag());
  EXPECT_GT(area->builds(), builds);
  EXPECT_TRUE(kept());
  releaseButton();  // on the tray it came from: nothing taken
  laidOut();
  EXPECT_FALSE(state->activeTrackDrag());
  area->redraw();
  ui.settle();
  EXPECT_GT(area->builds(), builds + 2);
  ASSERT_TRUE(kept());
  EXPECT_EQ(card->shadowRenders(), shadows) << "same size: the shadow is reused";
}

TEST_F(TodayPlanTrackUiTest, DraggingATrayChipIntoABranch) {
  openArea();
  laidOut();
  Gtk::Widget* chip = ui.find("today_plan_tray_EnSentence2Ch");
  ASSERT_NE(chip, nullptr);
  // Not yet a drag one millisecond before the long press ends; a press that moves away is no drag.
  Gtk::Widget* zone = ui.find("today_plan_zone_new_correct_0");
  ASSERT_NE(zone, nullptr);
  int zx = 0, zy = 0;
  zone->translate_coordinates(*chip, zone->get_allocated_width() / 2, zone->get_allocated_height() / 2, zx, zy);
  dragOn(ui.window, *chip, {{chip->get_allocated_width() / 2, chip->get_allocated_height() / 2}, {zx, zy}}, 1,
         [&](std::size_t i) {
           if (i == 0) {
             clock.advance(TodayPlanTrackArea::kLongPressMs - 1);
             EXPECT_FALSE(state->activeTrackDrag());
           } else if (i == 1) {
             clock.advance(TodayPlanTrackArea::kLongPressMs);
             EXPECT_FALSE(state->activeTrackDrag()) << "moved off before the long press: no drag";
           }
         });
  laidOut();
  EXPECT_TRUE(source->stepSaves.empty());

  int builds = 0;
  drag("today_plan_tray_EnSentence2Ch", {"today_plan_zone_new_correct_1", "today_plan_zone_new_correct_0",
                                          "today_plan_zone_new_correct_1"},
       [&](std::size_t i) {
         if (i == 0) builds = area->builds();
         EXPECT_EQ(area->builds(), builds) << "moves redraw only the feedback";
         EXPECT_FALSE(area->feedback()->bubbleShown());
         Gtk::Widget* dimmed = ui.find("today_plan_tray_EnSentence2Ch");  // built anew as the drag began
         ASSERT_NE(dimmed, nullptr);
         EXPECT_DOUBLE_EQ(dimmed->get_opacity(), 0.4) << "the chip it was copied from stays, dimmed";
         if (i == 0) {
           settleWithin(std::chrono::milliseconds(50));
           ui.snapshot("today-plan-track-drag.png");
           saveSnapshot(*area->feedback(), "today-plan-track-feedback.png");
         }
       });
  EXPECT_EQ(state->trackStepsOf("new", "correct"), (Steps{"Ch2En", "EnSentence2Ch"}));
  ASSERT_EQ(source->stepSaves.size(), 2u);
  EXPECT_EQ(source->stepSaves[0].correct, (Steps{"Ch2En", "EnSentence2Ch"}));
  EXPECT_EQ(source->newCfg.correct, (Steps{"Ch2En", "EnSentence2Ch"}));
  EXPECT_TRUE(host->infos.empty());
  clickEditButton();
}

// The tray says that a release deletes only while a step of a track hovers over it.
TEST_F(TodayPlanTrackUiTest, TheTrayTellsOfTheDeletionOnlyWhileATrackStepHoversOverIt) {
  openArea();
  const auto hintShown = [&] { return ui.find("today_plan_tray_hint") != nullptr; };
  EXPECT_FALSE(hintShown());
  drag("today_plan_step_new_wrong_0", {"today_plan_zone_review_correct_0", "today_plan_track_tray"}, [&](std::size_t i) {
    laidOut();
    EXPECT_EQ(hintShown(), i == 1) << "over " << (i == 0 ? "a zone" : "the tray");
    if (i == 1) ui.snapshot("today-plan-track-tray-delete.png");
  });
  EXPECT_FALSE(hintShown());
  EXPECT_TRUE(state->trackStepsOf("new", "wrong").empty());
  drag("today_plan_tray_Ch2En", {"today_plan_track_tray"}, [&](std::size_t) {
    laidOut();
    EXPECT_FALSE(hintShown()) << "a tray chip is not deleted";
  });
}

TEST_F(TodayPlanTrackUiTest, RefusedDropsTellWhyAndTheCheckStepStays) {
  source->newCfg.correct = {"En2Ch", "Ch2En", "EnSentence2Ch", "ChSentence2En"};
  source->newCfg.wrong = {"Foo"};
  openArea();
  EXPECT_TRUE(ui.showsText("本版本不支持：Foo"));
  // A step already there: the bubble tells it while hovering, the toast after the release.
  drag("today_plan_tray_Ch2En",
       {"today_plan_zone_new_correct_2", "today_plan_zone_review_correct_0", "today_plan_zone_new_correct_0"},
       [&](std::size_t i) {
         ASSERT_NE(area->feedback(), nullptr);
         if (i == 1) {
           EXPECT_FALSE(area->feedback()->bubbleShown());
           return;
         }
         EXPECT_EQ(area->feedback()->bubbleText(), "本轨道已有该环节");
         if (i == 2) {
           settleWithin(std::chrono::milliseconds(50));
           ui.snapshot("today-plan-track-drag-refused.png");
           saveSnapshot(*area->feedback(), "today-plan-track-feedback-refused.png");
         }
       });
  EXPECT_EQ(host->infos, Steps{"本轨道已有该环节"});

  dragOnto("today_plan_step_new_wrong_0", "today_plan_zone_new_correct_4");
  EXPECT_EQ(host->infos.back(), "本轨道环节已满");
  EXPECT_EQ(state->trackStepsOf("new", "wrong"), Steps{"Foo"});

  // A tray chip dropped on the tray: nothing changes, nothing is told.
  const auto infos = host->infos.size();
  dragOnto("today_plan_tray_ChSentence2En", "today_plan_track_tray");
  EXPECT_EQ(host->infos.size(), infos);
  EXPECT_TRUE(source->stepSaves.empty());

  // The check step has no drag.
  laidOut();
  ASSERT_NE(ui.find("today_plan_check_new"), nullptr);
  pressOn(ui.window, *ui.find("today_plan_check_new"));
  clock.advance(TodayPlanTrackArea::kLongPressMs);
  EXPECT_FALSE(state->activeTrackDrag());
  releaseButton();

  // A step moved back to the tray is removed.
  dragOnto("today_plan_step_new_correct_0", "today_plan_track_tray");
  EXPECT_EQ(state->trackStepsOf("new", "correct"), (Steps{"Ch2En", "EnSentence2Ch", "ChSentence2En"}));
  EXPECT_EQ(source->stepSaves.size(), 2u);
  EXPECT_EQ(source->newCfg.correct, (Steps{"Ch2En", "EnSentence2Ch", "ChSentence2En"}));
}

TEST_F(TodayPlanTrackUiTest, MovingWithinABranchFollowsTheZones) {
  source->newCfg.correct = {"En2Ch", "Ch2En", "EnSentence2Ch"};
  openArea();
  dragOnto("today_plan_step_new_correct_0", "today_plan_zone_new_correct_2");
  EXPECT_EQ(state->trackStepsOf("new", "correct"), (Steps{"Ch2En", "En2Ch", "EnSentence2Ch"}));
  dragOnto("today_plan_step_new_correct_2", "today_plan_zone_new_correct_0");
  EXPECT_EQ(state->trackStepsOf("new", "correct"), (Steps{"EnSentence2Ch", "Ch2En", "En2Ch"}));
  dragOnto("today_plan_step_new_correct_0", "today_plan_zone_review_wrong_0");
  EXPECT_EQ(state->trackStepsOf("new", "correct"), (Steps{"Ch2En", "En2Ch"}));
  EXPECT_EQ(state->trackStepsOf("review", "wrong"), (Steps{"EnSentence2Ch", "Ch2En"}));
  EXPECT_EQ(source->reviewCfg.wrong, (Steps{"EnSentence2Ch", "Ch2En"}));
}

// A drag that ends without a release (Esc, another grab of the pointer)
// drops nothing, lets the pointer go at once, and the next click reaches its target.
TEST_F(TodayPlanTrackUiTest, AnInterruptedDragEndsCleanly) {
  openArea();
  Gtk::Window other;
  other.set_default_size(120, 80);
  struct Case {
    const char* name;
    std::function<void()> interrupt, after;
  } cases[] = {
      {"Esc", [&] { pressKey(ui.window, GDK_KEY_Escape); }, [] {}},
      {"another window takes the pointer",
       [&] {
         other.show();
         gtk_test_widget_wait_for_draw(GTK_WIDGET(other.gobj()));
         gdk_seat_grab(gdk_display_get_default_seat(gdk_display_get_default()), other.get_window()->gobj(),
                       GDK_SEAT_CAPABILITY_ALL_POINTING, FALSE, nullptr, nullptr, nullptr, nullptr);
         nudgePointer();  // the toolkit hears of the new grab with the server's next events
       },
       [&] {
         gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
         other.hide();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    focusWindow(ui.window);
    laidOut();
    pressOn(ui.window, *ui.find("today_plan_tray_EnSentence2Ch"));
    clock.advance(TodayPlanTrackArea::kLongPressMs);
    laidOut();
    ASSERT_TRUE(state->activeTrackDrag());
    Gtk::Widget* zone = ui.find("today_plan_zone_new_correct_1");
    ASSERT_NE(zone, nullptr);
    hoverOn(ui.window, *zone);
    expectFollowed(rootOf(*zone, zone->get_allocated_width() / 2, zone->get_allocated_height() / 2));
    c.interrupt();
    EXPECT_NO_THROW(iterateUntil([&] { return !state->activeTrackDrag(); }, std::chrono::seconds(3)));
    c.after();
    EXPECT_EQ(area->feedback(), nullptr);
    releaseButton();
    laidOut();
    EXPECT_FALSE(pointerGrabbed());
    EXPECT_TRUE(source->stepSaves.empty());
    EXPECT_EQ(state->trackStepsOf("new", "correct"), Steps{"Ch2En"});
    clickEditButton();  // the click reaches the button: edit mode ends
    clickEditButton();
  }
}

// On the study tab as the learner has it: a tray chip dragged onto a track and a step dragged back to
// the tray are each stored, a click right after reaches the edit button, and a page built anew over
// what was stored shows the edited tracks.
TEST_F(TodayPlanTrackUiTest, OnThePageEachDropIsStoredAndShownOnTheNextPage) {
  source->prefs["today_plan_track_expanded"] = "true";
  openPage(420, 860);
  ASSERT_TRUE(ui.tap("today_plan_track_edit"));
  ui.settle();
  ASSERT_TRUE(page->state().trackEditing());
  EXPECT_EQ(ui.find("today_plan_tray_hint"), nullptr) << "the page's rebuild shows no hidden hint";

  drag("today_plan_tray_EnSentence2Ch", {"today_plan_zone_review_correct_0"});
  iterateUntil([&] { return !page->state().trackSaving(); }, std::chrono::seconds(3));
  EXPECT_EQ(source->reviewCfg.correct, Steps{"EnSentence2Ch"});
  drag("today_plan_step_new_wrong_0", {"today_plan_track_tray"}, [&](std::size_t) {
    laidOut();
    EXPECT_NE(ui.find("today_plan_tray_hint"), nullptr);
  });
  iterateUntil([&] { return !page->state().trackSaving(); }, std::chrono::seconds(3));
  EXPECT_TRUE(source->newCfg.wrong.empty());
  EXPECT_EQ(source->newCfg.correct, Steps{"Ch2En"});
  clickEditButton();  // 完成, reached right after the drag
  EXPECT_NE(ui.find("e2e_home_start"), nullptr);

  ui.discard(*page);
  page = nullptr;
  openPage(420, 860);
  std::vector<std::string> texts;
  DialogTestWindow::texts(*ui.find("today_plan_track_column_new"), texts);
  EXPECT_EQ(texts, (Steps{"12", "新词", "测评", "英译汉", "答对", "汉译英", "答错", "直接结束"}));
  texts.clear();
  DialogTestWindow::texts(*ui.find("today_plan_track_column_review"), texts);
  EXPECT_EQ(texts, (Steps{"8", "旧词", "测评", "英译汉", "答对", "例句英译汉", "答错", "汉译英"}));
}

TEST_F(TodayPlanTrackUiTest, TheSheetsOfferThePresetsAndApplyAfterClosing) {
  source->config.batchSize = 12;
  source->user->wordsPerDay = 25;
  openPage(400, 800);
  ASSERT_TRUE(ui.tap("e2e_home_batch"));
  ui.settle();
  ASSERT_NE(ui.find("today_plan_batch_sheet"), nullptr);
  EXPECT_EQ(countNamed("today_plan_batch_") - countNamed("today_plan_batch_sheet"), 17);
  EXPECT_TRUE(ui.showsText("选择每组学习词数"));
  ui.snapshot("today-plan-batch-sheet.png");
  const int prepares = source->prepareCalls;
  ASSERT_TRUE(ui.tap("today_plan_batch_12"));
  ui.settle();
  EXPECT_EQ(ui.find("today_plan_batch_sheet"), nullptr);
  EXPECT_TRUE(source->configSaves.empty());
  EXPECT_EQ(source->prepareCalls, prepares);

  ASSERT_TRUE(ui.tap("e2e_home_plan"));
  ui.settle();
  ASSERT_NE(ui.find("today_plan_words_sheet"), nullptr);
  EXPECT_EQ(countNamed("e2e_plan_words_"), 16);
  ui.snapshot("today-plan-words-sheet.png");
  ASSERT_TRUE(ui.tap("e2e_plan_words_20"));
  iterateUntil([&] { return !source->wordsPerDayWrites.empty() && !page->state().isLoadingData(); },
               std::chrono::seconds(5));
  EXPECT_EQ(source->wordsPerDayWrites.front().second, 20);
  EXPECT_EQ(source->prepareFlags.back(), true);
  ui.settle();
  EXPECT_EQ(text("e2e_home_plan_text"), "今日 20 词");
}

TEST_F(TodayPlanTrackUiTest, BothSheetsShowEveryOptionInA1280x720Window) {
  openPage(1280, 720);
  struct Case {
    const char* opener;
    const char* sheet;
    const char* optionPrefix;
    std::int64_t last;  // the last preset: the bottom row's end
  } cases[] = {{"e2e_home_batch", "today_plan_batch_sheet", "today_plan_batch_", 300},
               {"e2e_home_plan", "today_plan_words_sheet", "e2e_plan_words_", 1000}};
  for (AppFontScale scale : {AppFontScale::medium, AppFontScale::large}) {
    DarkMode::instance().setFontScale(scale);
    ui.settle();
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.sheet) + " at " + std::string(scale.code()));
      ASSERT_TRUE(ui.tap(c.opener));
      ui.settle();
      Gtk::Widget* sheet = ui.find(c.sheet);
      ASSERT_NE(sheet, nullptr);
      ui.snapshot(std::string(c.sheet) + "-1280x720-" + std::string(scale.code()) + ".png");
      Gtk::Widget* last = ui.find(c.optionPrefix + std::to_string(c.last));
      ASSERT_NE(last, nullptr);
      int x = 0, y = 0;
      last->translate_coordinates(ui.window, 0, 0, x, y);
      EXPECT_LE(y + last->get_allocated_height(), ui.window.get_allocated_height()) << "the last row is whole";
      EXPECT_LE(x + last->get_allocated_width(), ui.window.get_allocated_width());
      int minimum = 0, natural = 0;
      sheet->get_preferred_height_for_width(sheet->get_allocated_width(), minimum, natural);
      EXPECT_LE(sheet->get_allocated_height(), ui.window.get_allocated_height());
      EXPECT_GE(sheet->get_allocated_height(), minimum) << "not squeezed below what it needs";
      ASSERT_TRUE(ui.tap(std::string(c.sheet) + "_close"));
      ui.settle();
      EXPECT_EQ(ui.find(c.sheet), nullptr);
    }
  }
}

TEST_F(TodayPlanTrackUiTest, TheAdvancedDialogAtWideAndNarrowSizes) {
  source->user->wordsPerDay = 50;
  source->config.minNewWordsPerDay = 10;
  source->config.batchSize = 15;
  openPage(1280, 720);
  ASSERT_TRUE(ui.tap("e2e_home_settings"));
  ui.settle();
  ASSERT_NE(ui.find("today_plan_advanced_dialog"), nullptr);
  EXPECT_EQ(text("today_plan_settings_plan_row_subtitle"), "50 词/天 · 新词10词 · 15 词/组");
  EXPECT_EQ(countNamed("today_plan_wallpaper_") - countNamed("today_plan_wallpaper_pills") -
                countNamed("today_plan_wallpaper_note"),
            1);
  EXPECT_NE(ui.find("today_plan_wallpaper_none"), nullptr);
  EXPECT_TRUE(ui.showsText("壁纸仅适配手机竖屏，宽屏暂仅支持经典背景"));
  ui.snapshot("today-plan-advanced-wide.png");
  ASSERT_TRUE(ui.tap("today_plan_wallpaper_none"));
  iterateUntil([&] { return source->prefs["today_plan_wallpaper"] == "none"; }, std::chrono::seconds(2));
  EXPECT_NE(ui.find("today_plan_advanced_dialog"), nullptr);  // stays open
  ASSERT_TRUE(ui.tap("today_plan_settings_date_row"));
  ui.settle();
  EXPECT_EQ(ui.find("today_plan_advanced_dialog"), nullptr);
  EXPECT_EQ(goRouter().currentLocation(), "/study_date_rules");
}

TEST_F(TodayPlanTrackUiTest, TheNarrowDialogShowsEveryWallpaperAndTheLock) {
  source->user->todayStudyStarted = true;
  openPage(400, 800);
  ASSERT_TRUE(ui.tap("e2e_home_settings"));
  ui.settle();
  EXPECT_EQ(countNamed("today_plan_wallpaper_") - countNamed("today_plan_wallpaper_pills"), 20);
  EXPECT_EQ(text("today_plan_settings_plan_row_subtitle"), "今日学习已开始，设置已锁定");
  EXPECT_NE(ui.find("today_plan_settings_plan_row_trailing_changes-prevent-symbolic"), nullptr);
  ui.snapshot("today-plan-advanced-narrow.png");
  ASSERT_TRUE(ui.tap("today_plan_settings_plan_row"));
  ui.settle();
  EXPECT_NE(ui.find("today_plan_advanced_dialog"), nullptr);
  const auto& first = PlanWallpaper::all().front();
  ASSERT_TRUE(ui.tap("today_plan_wallpaper_" + first.path));
  iterateUntil([&] { return page->state().wallpaperKey() == first.path; }, std::chrono::seconds(2));
  ASSERT_TRUE(ui.tap("e2e_dialog_close"));
  ui.settle();
  ASSERT_TRUE(ui.tap("e2e_home_batch"));
  ASSERT_TRUE(ui.tap("e2e_home_plan"));
  EXPECT_EQ(toasts->texts(), Steps(3, "今日学习已开始，设置已锁定"));
  EXPECT_EQ(ui.find("today_plan_batch_sheet"), nullptr);
}

}  // namespace
}  // namespace vokra::test
