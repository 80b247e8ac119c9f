#pragma once
// The guardian pet as the learner sees it: a jelly body, the face of its mood and a glowing core,
// breathing, blinking and wobbling when tapped (GuardianPetMotion), drawn with Cairo over images of
// the 581:1116 proportion and tinted by the mood's colour matrix.

#include <gtkmm/drawingarea.h>

#include <array>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <string>

#include "app/state/finish/finish_page_state.h"
#include "app/state/pet/guardian_pet_motion.h"
#include "app/util/scheduler.h"

namespace vokra {

inline constexpr const char* kGuardianBodyAsset = "assets/images/pet/layers/guardian_gel_正面_身体层.png";
inline constexpr const char* kGuardianCoreAsset = "assets/images/pet/layers/guardian_gel_正面_光核层.png";
inline constexpr int kGuardianImageWidth = 581;
inline constexpr int kGuardianImageHeight = 1116;

// "mood_excited", "mood_happy", "mood_sad", "mood_sleepy".
const char* petFaceStem(PetMood mood);
// "assets/images/pet/moods/<stem>.png".
std::string petFaceAsset(PetMood mood);
PetMood petMoodFor(FinishPetMood mood);

struct GuardianPetOptions {
  PetMood mood = PetMood::excited;
  int size = 116;  // the pet's height; its width is size × 581 / 1116
  std::chrono::milliseconds breathPeriod{2600};
  std::chrono::milliseconds blinkInterval{4000};
  // Two inputs the finish page passes as 1 and true; they change nothing of the look or the motion.
  double reservedNumber = 1;
  bool reservedFlag = true;
  std::string assetsDir;           // empty: the app's assets
  std::function<double()> random;  // the blink's draws; empty: a random source
};

// The pictures, each loaded once per assets folder; a missing one stays null and is left out.
struct GuardianPetImages {
  Cairo::RefPtr<Cairo::ImageSurface> body;
  Cairo::RefPtr<Cairo::ImageSurface> core;
  std::array<Cairo::RefPtr<Cairo::ImageSurface>, 4> faces;  // by PetMood

  const Cairo::RefPtr<Cairo::ImageSurface>& face(PetMood mood) const { return faces[static_cast<int>(mood)]; }
  bool complete() const;
  static const GuardianPetImages& load(const std::string& assetsDir);
  // The same pictures scaled down once, with the best filter, for a pet `size` units high at `scale`
  // device pixels per unit; frames then draw them at nearly their own size.
  const GuardianPetImages& forSize(int size, int scale) const;

 private:
  mutable std::map<std::pair<int, int>, std::shared_ptr<GuardianPetImages>> _scaled;
};

class GuardianPet : public Gtk::DrawingArea {
 public:
  explicit GuardianPet(GuardianPetOptions options, Scheduler& scheduler = Scheduler::mainLoop());
  ~GuardianPet() override;

  void setMood(PetMood mood);
  const GuardianPetMotion& motion() const { return _motion; }
  const PetMotionFrame& frame() const { return _frame; }
  const GuardianPetImages& images() const { return _images; }
  // The pet box inside the widget (room is left around it for the wobble and the breath).
  int boxWidth() const;
  int boxLeft() const;
  int boxTop() const;
  // Takes the frame at the scheduler's time and redraws (the frame clock calls the same).
  void onFrame();

  // The pet at one frame, `size` high, in an image of `width` × `height` units with the box's top left
  // at (left, top); the colour matrix over all of it. `scale` is device pixels per unit.
  static Cairo::RefPtr<Cairo::ImageSurface> render(const GuardianPetImages& images, PetMood mood, int size,
                                                   const PetMotionFrame& frame, int width, int height, double left,
                                                   double top, int scale = 1);

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override;
  bool on_button_press_event(GdkEventButton* event) override;
  void on_map() override;
  void on_unmap() override;

 private:
  GuardianPetOptions _o;
  Scheduler& _scheduler;
  const GuardianPetImages& _images;
  GuardianPetMotion _motion;
  PetMotionFrame _frame;
  guint _tickId = 0;
};

// Installs the pet as the finish page's figure (breath 2600 ms, blink every 4 s), drawn from the
// pictures under `assetsDir` (empty: the app's assets).
void installGuardianPet(std::string assetsDir = {});

}  // namespace vokra
