#pragma once
// Ends the process at once with `status`, as declining the privacy consent or starting a new package
// does. Buffered output is flushed first; static destructors are not run, so no toolkit object is torn
// down under the still-running main loop. Callers await their durable writes before they get here.

namespace vokra {

[[noreturn]] void exitProcess(int status);

}  // namespace vokra
