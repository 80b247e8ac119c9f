#pragma once
// What end-to-end tests may ask the running app through the engine's driver: the route on top and the
// study session's current question.

namespace vokra {

// Registers the driver's data handlers; does nothing unless the driver is enabled.
void installDriverData();

}  // namespace vokra
