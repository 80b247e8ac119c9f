#pragma once
// Starting a program directly (no shell: the argument list reaches it as given) and waiting, off the
// main loop's turn, for its exit code and error output.

#include <string>
#include <vector>

#include "engine/async/task.h"

namespace vokra {

struct ProcessOutcome {
  int exitCode = 0;         // -1 when a signal ended the program
  std::string errorOutput;  // what it wrote to its standard error
};

// `argv[0]` is looked up on PATH. Throws std::runtime_error with the system's message when the program
// cannot be started (not found, not executable, no such working directory). Main loop only.
Task<ProcessOutcome> runProcess(std::vector<std::string> argv, std::string workingDirectory);

}  // namespace vokra
