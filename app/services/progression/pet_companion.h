#pragma once
// The guardian pet above the start button: its mood from the state of today's plan, its picture, and
// the line book it speaks from (the progression module installs the book).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/util/date_time.h"

namespace vokra {

enum class PetMood { sleepy, happy, excited, sad };

inline constexpr const char* kPetIntroLine = "我一天吃两颗智慧果。你背单词，我才有得吃——所以咱俩是一条船上的。";
inline constexpr int kPetSpeechMs = 2600;

// What the mood is read from.
struct PetMoodInputs {
  bool hasUser = false;
  bool hasDakaToday = false;
  bool allDone = false;
  bool studyStarted = false;
  std::optional<DateTime> lastLearningDate;
  DateTime today;  // today's business date
};

PetMood petMoodOf(const PetMoodInputs& in);
const char* petAssetPath(PetMood mood);
// Whole calendar days from the date of `from` to the date of `to`, both in local time.
std::int64_t calendarDaysBetween(const DateTime& from, const DateTime& to);

// A line of the mood that is not the previous index when the mood has more than one: (index, line).
using PetLinePicker = std::function<std::pair<int, std::string>(PetMood mood, std::optional<int> previous)>;
// The progression module installs the pet's line book at start-up; empty until then.
void installPetLines(PetLinePicker picker);
const PetLinePicker& installedPetLines();

}  // namespace vokra
