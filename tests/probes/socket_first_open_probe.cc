// Opens the process's first socket while another thread is inside GModule's loader, as the audio
// player's threads are while they load a sound plugin; exits 0 once the socket has started opening.
// Loading libsoup in the other lock order leaves the two threads waiting on each other for ever.
// Arguments: the holding module and the late module.
#include <gmodule.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "app/socket_io/socket_io_socket.h"

namespace {

// Whether the thread is blocked on a lock (a futex call), as it is inside a loader whose lock is taken;
// true where the system does not tell, so that the probe ends all the same.
bool waitsOnLock(pid_t tid) {
  std::ifstream call("/proc/self/task/" + std::to_string(tid) + "/syscall");
  if (!call) return true;
  long number = -1;
  call >> number;
  return number == SYS_futex;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  int held[2], go[2];
  if (pipe(held) != 0 || pipe(go) != 0) return 2;
  setenv("PROBE_HELD_FD", std::to_string(held[1]).c_str(), 1);
  setenv("PROBE_GO_FD", std::to_string(go[0]).c_str(), 1);
  setenv("PROBE_LATE_MODULE", argv[2], 1);
  const pid_t opener = static_cast<pid_t>(syscall(SYS_gettid));
  std::atomic<bool> opening{false};

  std::thread loader([module = std::string(argv[1])] {
    if (!g_module_open(module.c_str(), G_MODULE_BIND_LOCAL)) std::fprintf(stderr, "%s\n", g_module_error());
  });
  char c;
  if (read(held[0], &c, 1) != 1) return 2;  // the loader thread now holds GModule's lock
  // Lets the loader go on once the opening thread waits on a lock.
  std::thread release([&] {
    while (!opening || !waitsOnLock(opener)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    c = 'g';
    if (write(go[1], &c, 1) != 1) std::fprintf(stderr, "the loader's pipe closed\n");
  });
  opening = true;
  vokra::SocketIoSocket socket({.url = "http://127.0.0.1:9/all"});
  socket.connect();
  release.join();
  loader.join();
  std::_Exit(0);  // the socket's timers and session go with the process
}
