// The guardian pet drawn from the bundled pictures: the four moods side by side (saved as PNG to be
// looked at), the sad and sleepy tints, a tap that wobbles the jelly and a second that restarts it,
// and the figure the finish page gets.

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>

#include "app/page/finish/finish_page_widgets.h"
#include "app/page/finish/guardian_pet.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/ui/input.h"
#include "tests/ui/widget/dialog_test_window.h"

namespace vokra {
namespace {

using namespace std::chrono_literals;

const std::string kPetAssets = std::string(VOKRA_BUNDLE_DIR) + "/assets";
constexpr PetMood kPetMoodsShown[] = {PetMood::excited, PetMood::happy, PetMood::sad, PetMood::sleepy};

struct PetPixel {
  double r, g, b, a;
  double saturation() const {
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b});
    return hi > 0 ? (hi - lo) / hi : 0;
  }
};

// One pixel of a rendered pet, without the premultiplied alpha.
PetPixel petPixel(const Cairo::RefPtr<Cairo::ImageSurface>& image, int x, int y) {
  image->flush();
  const auto px = reinterpret_cast<const std::uint32_t*>(image->get_data() + y * image->get_stride())[x];
  const double a = (px >> 24) / 255.0;
  if (a == 0) return {0, 0, 0, 0};
  return {((px >> 16) & 0xFF) / 255.0 / a, ((px >> 8) & 0xFF) / 255.0 / a, (px & 0xFF) / 255.0 / a, a};
}

class GuardianPetTest : public testing::Test {
 protected:
  void TearDown() override {
    if (HasFailure())
      ui.snapshot(std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + "-failed.png");
    clearChildren(ui.root);
    ui.settle();
    FinishPageWidgets::guardianPet = {};
  }
  GuardianPet& addPet(Gtk::Box& row, PetMood mood, int size) {
    auto* pet = Gtk::make_managed<GuardianPet>(
        GuardianPetOptions{.mood = mood, .size = size, .assetsDir = kPetAssets, .random = [] { return 0.5; }},
        scheduler);
    pet->set_halign(Gtk::ALIGN_CENTER);
    pet->set_valign(Gtk::ALIGN_END);
    row.pack_start(*pet, Gtk::PACK_EXPAND_WIDGET);
    return *pet;
  }

  test::DialogTestWindow ui;
  test::FakeScheduler scheduler;
};

TEST_F(GuardianPetTest, TheFourMoodsDrawTheirFacesOverTheBundledLayers) {
  ui.window.resize(1280, 720);
  setWidgetCss(ui.root, "background-color: #F4F7FB;");
  auto* large = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 24);
  auto* small = Gtk::make_managed<Gtk::Box>(Gtk::ORIENTATION_HORIZONTAL, 24);
  std::vector<GuardianPet*> pets;
  for (PetMood mood : kPetMoodsShown) pets.push_back(&addPet(*large, mood, 420));
  for (PetMood mood : kPetMoodsShown) addPet(*small, mood, 116);
  ui.root.pack_start(*large, Gtk::PACK_SHRINK);
  ui.root.pack_start(*small, Gtk::PACK_SHRINK);
  ui.root.show_all();
  ui.settle();
  ui.snapshot("guardian-pet-moods.png");

  const GuardianPetImages& images = pets[0]->images();
  ASSERT_TRUE(images.complete());  // every layer under its UTF-8 name in the bundle
  EXPECT_EQ(images.body->get_width() * 1116, images.body->get_height() * 581);
  EXPECT_GE(pets[0]->get_allocated_height(), 420);
  EXPECT_EQ(pets[0]->boxWidth(), 219);  // 420 × 581 / 1116

  // The same frame of each mood, 420 high: a point of the body above the face, the core's middle.
  const PetMotionFrame frame = pets[0]->frame();
  std::vector<PetPixel> body, core;
  for (PetMood mood : kPetMoodsShown) {
    const auto image = GuardianPet::render(images, mood, 420, frame, 260, 460, 20, 20);
    body.push_back(petPixel(image, 20 + 219 / 2, 20 + 92));
    const double coreY = 20 + frame.lift() + (420 - 0.38 * 420) * 0.64 + 0.38 * 420 / 2;
    core.push_back(petPixel(image, 20 + 219 / 2, static_cast<int>(coreY)));
    EXPECT_EQ(petPixel(image, 3, 3).a, 0) << "outside the pet";
  }
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(body[i].a, 0.9);
    EXPECT_GT(body[i].g, body[i].r);  // the mint jelly
    EXPECT_GT(core[i].r, body[i].r + 0.1);  // the golden glow
  }
  // A closed blink fades the face out: the outer side of the left eye shows the jelly, and the core
  // glows at its brightest.
  PetMotionFrame blink = frame;
  blink.blink = 1;
  blink.core = 1;
  const auto closed = GuardianPet::render(images, PetMood::excited, 420, blink, 260, 460, 20, 20);
  closed->write_to_png(std::string(VOKRA_BUNDLE_DIR) + "/../tests/guardian-pet-blink.png");
  const int eyeX = 20 + static_cast<int>(165 * 420 / 1116.0), eyeY = 20 + static_cast<int>(420 * 420 / 1116.0 + frame.lift());
  const auto open = GuardianPet::render(images, PetMood::excited, 420, frame, 260, 460, 20, 20);
  EXPECT_LT(petPixel(open, eyeX, eyeY).g, 0.3);
  EXPECT_GT(petPixel(closed, eyeX, eyeY).g, 0.7);

  // Excited and happy share the jelly's own colour; sad is duller and sleepy duller and darker still.
  EXPECT_NEAR(body[0].saturation(), body[1].saturation(), 1e-9);
  EXPECT_LT(body[2].saturation(), body[0].saturation() - 0.1);
  EXPECT_LT(body[3].saturation(), body[2].saturation());
  EXPECT_LT(body[3].g, body[2].g);
}

TEST_F(GuardianPetTest, ATapWobblesTheJellyAndASecondStartsItAgain) {
  ui.window.resize(400, 400);
  GuardianPet& pet = addPet(ui.root, PetMood::happy, 232);
  ui.root.show_all();
  ui.settle();
  EXPECT_DOUBLE_EQ(pet.frame().jellyFactor, 1);

  test::clickOn(ui.window, pet);
  EXPECT_DOUBLE_EQ(pet.frame().jelly, 0);
  scheduler.advance(190ms);
  pet.onFrame();
  EXPECT_NEAR(pet.frame().jelly, 0.5, 1e-9);
  EXPECT_NEAR(pet.frame().jellyFactor, 1.035, 1e-9);
  ui.snapshot("guardian-pet-wobble.png");

  test::clickOn(ui.window, pet);
  EXPECT_DOUBLE_EQ(pet.frame().jelly, 0);
  scheduler.advance(95ms);
  pet.onFrame();
  EXPECT_NEAR(pet.frame().jelly, 0.25, 1e-9);
  scheduler.advance(400ms);
  pet.onFrame();
  EXPECT_DOUBLE_EQ(pet.frame().jelly, 1);
  EXPECT_NEAR(pet.frame().jellyFactor, 1, 1e-12);

  // A new mood keeps the breath going.
  const auto breathStart = pet.motion().breathSwing().start;
  pet.setMood(PetMood::sleepy);
  EXPECT_EQ(pet.motion().coreSwing().period, 6000ms);
  EXPECT_EQ(pet.motion().breathSwing().start, breathStart);
}

TEST_F(GuardianPetTest, TheFinishPageGetsThePetInItsMood) {
  installGuardianPet(kPetAssets);
  ASSERT_TRUE(FinishPageWidgets::guardianPet);
  for (auto [finishMood, mood] : {std::pair{FinishPetMood::excited, PetMood::excited},
                                  std::pair{FinishPetMood::happy, PetMood::happy}}) {
    auto* pet = dynamic_cast<GuardianPet*>(FinishPageWidgets::guardianPet(finishMood, 116));
    ASSERT_NE(pet, nullptr);
    ui.root.pack_start(*pet, Gtk::PACK_SHRINK);
    EXPECT_EQ(pet->motion().mood(), mood);
    EXPECT_EQ(pet->motion().coreSwing().period, GuardianPetMotion::corePeriod(mood));
    EXPECT_EQ(pet->motion().breathSwing().period, 2600ms);
    EXPECT_EQ(pet->boxWidth(), 60);
    int w = 0, h = 0;
    pet->get_size_request(w, h);
    EXPECT_GE(h, 116);
    EXPECT_TRUE(pet->images().complete());
  }
}

}  // namespace
}  // namespace vokra
