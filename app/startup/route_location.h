#pragma once
// The current route location, as the scenes of crash reports name it. The router owns the answer:
// when it is created it installs a provider that returns the location of the top-most entry of its
// current match list, or the text form of that list's address when the entry has no location. Until
// a router installs one the location is "".

#include <functional>
#include <string>

namespace vokra {

// Installs the provider (an empty function removes it) and returns the one it replaces.
std::function<std::string()> setRouteLocationProvider(std::function<std::string()> provider);

// The provider's answer; "" without a provider or when asking it fails.
std::string currentRouteLocation();

}  // namespace vokra
