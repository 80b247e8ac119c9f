#pragma once
// The staff role check every administration screen makes for itself: only the local user row's
// `isAdmin` counts, the super-admin and input roles open nothing.

namespace vokra {

struct User;

namespace AdminGate {
// False without a row, and when its `isAdmin` is absent or false.
bool isAdminUser(const User* user);
// The logged-in user's row.
bool loggedInUserIsAdmin();
}  // namespace AdminGate

}  // namespace vokra
