/*
 * Builds the session through the installed maker on first use and keeps that reference, so a maker
 * installed later is not called.
 */
#include "app/services/audio/study_audio.h"

#include <stdexcept>

namespace vokra {

namespace {
std::function<StudyAudio&()>& maker() {
  static std::function<StudyAudio&()> m;
  return m;
}
}  // namespace

StudyAudio& StudyAudio::instance() {
  if (!maker()) throw std::logic_error("the audio session is not wired");
  static StudyAudio& audio = maker()();
  return audio;
}

void StudyAudio::installMaker(std::function<StudyAudio&()> m) { maker() = std::move(m); }

}  // namespace vokra
