/*
 * Flushes stdio itself, since _Exit runs no exit handlers.
 */
#include "app/services/platform/process_exit.h"

#include <cstdio>
#include <cstdlib>

namespace vokra {

void exitProcess(int status) {
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace vokra
