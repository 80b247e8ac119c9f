/*
 * Pins down which error texts count as an interrupted audio load: the match may sit anywhere in
 * the text, but letter case matters, so Abort and loading interrupted are not matched.
 */
#include <gtest/gtest.h>

#include "app/services/audio/audio_player.h"

namespace vokra {
namespace {

TEST(InterruptedAudioLoad, IsACaseSensitiveSubstringTest) {
  struct Case {
    const char* text;
    bool interrupted;
  } cases[] = {
      {"Connection aborted by peer", true},
      {"the user aborted the request", true},  // "abort" anywhere counts
      {"Loading interrupted", true},
      {"Abort", false},
      {"loading interrupted", false},
      {"socket closed", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isInterruptedAudioLoad(c.text), c.interrupted) << c.text;
}

}  // namespace
}  // namespace vokra
