#pragma once
// The speech recogniser's front end as the audio session sees it: the microphone and the state.

#include <string>

#include "engine/async/task.h"

namespace vokra {

enum class AsrState { unknown, started, stopped };

const char* asrStateName(AsrState state);

class Asr {
 public:
  virtual ~Asr() = default;
  virtual Task<void> openMicrophone() = 0;
  virtual Task<void> releaseMicrophone() = 0;
  virtual AsrState state() const = 0;
};

}  // namespace vokra
