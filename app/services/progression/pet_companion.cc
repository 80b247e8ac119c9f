/*
 * Reads the pet's mood from today's plan, maps it to a picture, and keeps the single process-wide
 * line picker, which a later install replaces.
 */
#include "app/services/progression/pet_companion.h"

#include <chrono>

namespace vokra {

std::int64_t calendarDaysBetween(const DateTime& from, const DateTime& to) {
  using namespace std::chrono;
  // Reducing both times to local dates drops the hour: 23:50 to 00:10 the next day counts as 1.
  // The result is negative when `to` is the earlier date.
  const auto dayNumber = [](const DateTime& t) {
    const auto f = t.toLocal().fields();
    return sys_days(year(f.year) / month(static_cast<unsigned>(f.month)) / day(static_cast<unsigned>(f.day)));
  };
  return (dayNumber(to) - dayNumber(from)).count();
}

PetMood petMoodOf(const PetMoodInputs& in) {
  if (!in.hasUser) return PetMood::sleepy;
  // The first match wins, so a finished day outranks a started one.
  if (in.hasDakaToday && in.allDone) return PetMood::excited;
  if (in.studyStarted) return PetMood::happy;
  // Learning yesterday gives 1 and is not yet sad; two days ago gives 2 and is.
  if (in.lastLearningDate && calendarDaysBetween(*in.lastLearningDate, in.today) > 1) return PetMood::sad;
  return PetMood::sleepy;
}

namespace {
PetLinePicker& petLines() {
  static PetLinePicker picker;
  return picker;
}
}  // namespace

void installPetLines(PetLinePicker picker) { petLines() = std::move(picker); }
const PetLinePicker& installedPetLines() { return petLines(); }

const char* petAssetPath(PetMood mood) {
  switch (mood) {
    case PetMood::sleepy: return "assets/images/pet/companion/pet_berry_sleepy.png";
    case PetMood::happy: return "assets/images/pet/companion/pet_berry_happy.png";
    case PetMood::excited: return "assets/images/pet/companion/pet_berry_excited.png";
    case PetMood::sad: return "assets/images/pet/companion/pet_berry_sad.png";
  }
  return "assets/images/pet/companion/pet_berry_sleepy.png";
}

}  // namespace vokra
