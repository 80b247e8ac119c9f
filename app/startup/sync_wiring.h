#pragma once
// Puts the throttled sync behind everything that asks for one: the DAOs' sync hook, the screens'
// requester, logout's reset, the socket client's network check and the HTTP layer's byte counter of
// the sync downloads; and the system-dictionary stage into the sync driver. Called once at start-up,
// before the first database work, so that no write of user data goes without its sync request.

namespace vokra {

void installSyncWiring();

}  // namespace vokra
