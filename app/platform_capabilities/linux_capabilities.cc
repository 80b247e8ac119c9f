// What the platform recognises, answered for this build's one platform. Kept out of the app's globbed
// floors so that the test programs can link their own answer instead: the study screen's speak pages
// are then reachable under test although Linux never offers them.

#include "app/services/platform_utils.h"

namespace vokra {

bool PlatformUtils::isAsrSupported() { return false; }

}  // namespace vokra
