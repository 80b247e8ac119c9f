/*
 * Cancelling outdates queued actions, completes their futures, then begins a fresh chain.
 */
#include "app/services/audio/session_mutex.h"

namespace vokra {

void SessionMutex::cancel() {
  ++_generation;
  for (auto& waiting : std::exchange(_waiting, {})) waiting->drop();
  _tail = Link::completed();
}

}  // namespace vokra
