#pragma once
// The test seam of the study session engine: the private steps of its jobs that a test drives on
// their own (a grade, the pass rule, the referee's schedule, the audio intent, the loading words).

#include <string>
#include <vector>

#include "app/state/kivo/providers/kivo_notifier.h"

namespace vokra {

struct KivoTestAccess {
  static RatingWithReason calculateRating(KivoNotifier& n, const std::string& source) {
    return n._grader.calculateRating(source);
  }
  static int requiredMatchCount(KivoNotifier& n, int total) { return n._judge._requiredMatchCount(total); }
  static bool isAsrPassSync(KivoNotifier& n, int total, int matched) {
    return n._judge._isAsrPassSync(total, matched);
  }
  static bool scheduleWordAiRefereeCheck(KivoNotifier& n, std::vector<std::string> candidates,
                                         bool immediate = false) {
    return n._referee.scheduleWordAiRefereeCheck(std::move(candidates), immediate);
  }
  static void playCorrectSound(KivoNotifier& n, bool force = false) { n._playback.playCorrectSound(force); }
  static void syncAudioHardware(KivoNotifier& n) { n._playback.syncAudioHardware(); }
  static Task<void> cleanupAudioAndAsrBeforeLeaving(KivoNotifier& n) {
    return n._playback._cleanupAudioAndAsrBeforeLeaving();
  }
  static void scheduleHeardNothingHint(KivoNotifier& n) { n._speech.scheduleHeardNothingHint(); }
  static Task<std::vector<std::string>> getDisplayWords(KivoNotifier& n) { return n._history.getDisplayWords(); }
};

}  // namespace vokra
