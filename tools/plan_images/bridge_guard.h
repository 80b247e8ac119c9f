#pragma once
// The bridge guard's pictures under <assets>/images/bridge/: the monster's walk, hit and cry sprites,
// the pets' three throwing poses (PNG with transparency, 528 × 537, the feet at 95.9 % of the height),
// and the bridge background "bg_bridge.jpg" (1920 × 1080).

#include <filesystem>

// The number of pictures that could not be written.
int drawBridgeGuard(const std::filesystem::path& assets);
