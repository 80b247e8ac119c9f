#pragma once
// The platform audio session: configure with a category description, then activate. The Linux
// desktop has no session manager, so its port completes without effect.

#include <string>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

struct AudioSessionDescription {
  std::string category;                     // "playback" or "playAndRecord"
  std::vector<std::string> categoryOptions;  // e.g. "mixWithOthers", "defaultToSpeaker"
  std::string mode = "default";
  bool routeSharingPolicySet = false;       // set (to the default policy, no options) for play and record
  std::string androidContentType;           // "music" or "speech"
  std::string androidUsage = "media";
  std::string androidFocus = "gain";
  bool androidPauseWhenDucked = true;

  static AudioSessionDescription playback(bool mixWithOthers);
  static AudioSessionDescription playAndRecord(bool mixWithOthers);
};

class AudioSessionPort {
 public:
  virtual ~AudioSessionPort() = default;
  virtual Task<void> configure(AudioSessionDescription description) = 0;
  virtual Task<void> activate() = 0;
};

class NoAudioSession : public AudioSessionPort {
 public:
  Task<void> configure(AudioSessionDescription) override { co_return; }
  Task<void> activate() override { co_return; }
};

}  // namespace vokra
