#pragma once
// The study page's full-screen answer input: a large handwriting board under a header naming what is
// asked, and a card with a big text field on the session's answer text, its hint bulb and progress
// line. Keyboard and handwriting mix: what the board recognises lands in the same text as what is
// typed. Without an installed board the board area stays empty and typing works.
//
// The page shows it as its immersive mode; the region is rebuilt with the page.

#include <memory>

#include "app/page/kivo/kivo_page_regions.h"

namespace vokra {

std::unique_ptr<KivoPageRegion> makeImmersiveInputRegion(KivoPageRegionContext& context);

}  // namespace vokra
