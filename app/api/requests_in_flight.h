#pragma once
// The number of requests of the HTTP pipeline in flight: raised by each request that reaches the
// counting stage, lowered by its answer or error, never below 0. Global::activeRequestCount is this
// value under its session name.

#include "engine/observable.h"

namespace vokra {

engine::Observable<int>& requestsInFlight();

}  // namespace vokra
