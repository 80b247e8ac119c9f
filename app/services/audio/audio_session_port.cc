/*
 * Builds the two descriptions a session is configured with; a field not assigned here keeps the
 * struct's default, such as usage "media" and focus "gain".
 */
#include "app/services/audio/audio_session_port.h"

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
  // Appended after the list assignment above, which would otherwise wipe it.
  if (mixWithOthers) d.categoryOptions.push_back("mixWithOthers");
  d.routeSharingPolicySet = true;
  d.androidContentType = "speech";
  return d;
}

}  // namespace vokra
