#include "app/services/audio/audio_session_port.h"

#include "app/services/audio/asr.h"

namespace vokra {

AudioSessionDescription AudioSessionDescription::playback(bool mixWithOthers) {
  AudioSessionDescription d;
  d.category = "playback";
  if (mixWithOthers) d.categoryOptions.push_back("mixWithOthers");
  d.androidContentType = "music";
  return d;
}

AudioSessionDescription AudioSessionDescription::playAndRecord(bool mixWithOthers) {
  AudioSessionDescription d;
  d.category = "playAndRecord";
  d.categoryOptions = {"defaultToSpeaker", "allowBluetooth", "allowAirPlay", "allowBluetoothA2dp"};
  if (mixWithOthers) d.categoryOptions.push_back("mixWithOthers");
  d.routeSharingPolicySet = true;
  d.androidContentType = "speech";
  return d;
}

const char* asrStateName(AsrState state) {
  switch (state) {
    case AsrState::unknown: return "AsrState.unknown";
    case AsrState::started: return "AsrState.started";
    case AsrState::stopped: return "AsrState.stopped";
  }
  return "AsrState.unknown";
}

}  // namespace vokra
