#pragma once
// Puts the throttled sync behind everything that asks for one: the DAOs' sync hook, the screens'
// requester, logout's reset, the socket client's network check and the HTTP layer's byte counter of
// the sync downloads; the system-dictionary stage into the sync driver; and the schema upgrade its
// learning-log repair. Called once at start-up, before the first database work, so that no write of
// user data goes without its sync request and no file is upgraded past 56 without the repair.

namespace vokra {

void installSyncWiring();

}  // namespace vokra
