// The pet of today's plan speaking from the progression module's line book: its introduction first,
// then lines of its mood, never the same twice in a row.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>

#include "app/page/today_plan/today_plan_page.h"
#include "app/router/app_router.h"
#include "app/services/progression/pet_speech.h"
#include "app/services/toast_util.h"
#include "tests/support/fake_app_server.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"
#include "tests/unit/state/today_plan/today_plan_fakes.h"

namespace vokra::test {
namespace {

// The test clicks the pet on a plan page over a fake source and reads what its speech label then
// shows. SetUp installs the pet's lines before the page is created. The first tap must give the
// fixed introduction, and each of the four after it a line from the list for the page's current
// mood.
class TodayPlanPetSpeechTest : public testing::Test {
 protected:
  void SetUp() override {
    TodayPlanPageState::recentlyDownloadedAt().clear();
    planWallpaperIsDark().set(std::nullopt);
    ToastUtil::install(toasts);
    PetSpeech::install();
    source->user = planUser(AppClock::now());
    source->dicts = {{"0", {"15118", std::nullopt}}};
    source->dictsWithWords = {"0"};
    // The flag is true for w0 to w9 and false for w10 to w14.
    for (int i = 0; i < 15; ++i) source->words.push_back(planWord("w" + std::to_string(i), i < 10));
    while (goRouter().canPop()) goRouter().pop();
  }
  void TearDown() override {
    if (HasFailure()) ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    if (page) ui.discard(*page);
    // An empty value goes in so that the next test in this process does not start with the lines
    // installed here.
    installPetLines({});
    ToastUtil::install(nullptr);
    while (goRouter().canPop()) goRouter().pop();
  }
  std::string speech() {
    auto* l = dynamic_cast<Gtk::Label*>(ui.find("e2e_home_pet_speech"));
    return l ? std::string(l->get_text()) : "<none>";
  }

  DialogTestWindow ui;
  std::shared_ptr<RecordingToasts> toasts = std::make_shared<RecordingToasts>();
  std::shared_ptr<FakePlanSource> source = std::make_shared<FakePlanSource>();
  TodayPlanPage* page = nullptr;
};

TEST_F(TodayPlanPetSpeechTest, ThePetSpeaksItsMoodsLinesAfterItsIntroduction) {
  ui.window.resize(1280, 720);
  page = TodayPlanPage::create({.source = source, .assetsDir = std::string(VOKRA_BUNDLE_DIR) + "/assets"});
  ui.root.pack_start(*page, Gtk::PACK_EXPAND_WIDGET);
  ui.root.show_all();
  iterateUntil([&] { return page->state().contentReady() && !page->state().isLoadingData(); }, std::chrono::seconds(5));
  ui.settle();

  const auto tapPet = [&] {
    clickOn(ui.window, *ui.find("e2e_home_pet"));
    // This wait matters for the first tap; once a label is up it ends at once, and settling gives
    // the new line its time to show.
    iterateUntil([&] { return ui.find("e2e_home_pet_speech") != nullptr; }, std::chrono::seconds(5));
    ui.settle();
    return speech();
  };
  EXPECT_EQ(tapPet(), kPetIntroLine);
  // Looked up once, so the loop relies on the mood staying the same through its four taps.
  const auto& lines = PetSpeech::lines(page->state().petMood());
  std::string previous;
  // Four taps compare three neighbouring pairs of mood lines; the introduction is not kept in
  // `previous`.
  for (int i = 0; i < 4; ++i) {
    const std::string line = tapPet();
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line;
    EXPECT_NE(line, previous);
    previous = line;
  }
  ui.snapshot("today-plan-pet-speech.png");
}

}  // namespace
}  // namespace vokra::test
