#pragma once
// Puts the word domain behind the word lookup of the sentence views and the lookup card, and the
// study audio session behind their sound buttons. Called once at start-up, after the audio wiring.

namespace vokra {

void installWordLookupWiring();

}  // namespace vokra
