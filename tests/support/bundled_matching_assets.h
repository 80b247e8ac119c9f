#pragma once
// The matching assets generated into the bundle, for tests that need the real tables.

#include <string>

#include "app/util/pinyin/pinyin_readings.h"

namespace vokra::test {

inline std::string bundledAsset(const std::string& name) { return std::string(VOKRA_BUNDLE_DIR) + "/assets/" + name; }

// Installs the generated readings table as the converter's (once per process).
inline void useBundledPinyinReadings() {
  static const bool installed = [] {
    PinyinReadings::install(PinyinReadings::fromFile(bundledAsset(PinyinReadings::kAssetName)));
    return true;
  }();
  (void)installed;
}

}  // namespace vokra::test
