#pragma once
// Puts the study page's parts into its region factories and hooks: the answer region, the immersive
// input, the developer gesture with its debug overlay, and the settings, error report, rating change
// and learning history dialogs. Called once at start-up.

namespace vokra {

void installKivoPageParts();

}  // namespace vokra
