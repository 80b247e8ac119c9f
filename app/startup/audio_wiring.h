#pragma once
// Wires the process's audio session: players over the GStreamer plugin, the disk download cache on
// the app's HTTP client, the recogniser and synthesiser front ends (unsupported on this desktop), the
// main-loop scheduler and the failure reporter.

namespace vokra {

void installAudioWiring();

}  // namespace vokra
