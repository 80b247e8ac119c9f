#include "app/util/errors.h"

#include "app/util/logger.h"

namespace vokra {

void logDropped(std::string_view why, std::exception_ptr error) noexcept {
  try {
    appLogger().d(std::string("dropped: ") + std::string(why), error);
  } catch (...) {  // logging must not turn a dropped error into a new one
  }
}

}  // namespace vokra
