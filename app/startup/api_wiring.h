#pragma once
// Connects the api floor to the floors above it, once at start-up: the package information from the
// build manifest (for the client headers, the error reports and the database's version text), the
// sources of the client headers, the pipeline's error toast, the loading service behind Api and the
// content flags' backend.

#include <string>

namespace vokra {

struct ApiSources;
struct ContentFlagsBackend;

// The sources as the app fills them: Global's build number and user, the platform label, the server
// tables the client synchronises, the system-data version read through the shared database, and
// ToastUtil for the time-out toast. The sync byte count is left to the sync, which installs its sink.
ApiSources appApiSources();
// The content flags from their two REST calls, kept in the preferences.
ContentFlagsBackend appContentFlagsBackend();

// Sets Global::appVersion and Global::buildNumber from the manifest's "version" and "build_number";
// false, with both left as they were, when the manifest cannot be read or lacks either key.
bool loadPackageInfo(const std::string& manifestPath);

// Everything above, with the manifest shipped in the bundle's assets (or the one named).
void installApiWiring();
void installApiWiring(const std::string& manifestPath);

}  // namespace vokra
