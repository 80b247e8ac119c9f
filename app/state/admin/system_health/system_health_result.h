#pragma once
// What one run of the staff's system health check found: its own issue record (the server's transfer
// object of the same name lives in namespace vokra), the fixed table of the thirteen checks, and what
// the page derives from a result: the read-only category and the categories a repair may name.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace vokra::system_health {

// One problem of a run. `stackTrace` and `logMessage` are set when the check itself failed here.
struct SystemHealthIssue {
  std::string title;
  std::string description;
  std::string category;
  std::optional<std::string> stackTrace;
  std::optional<std::string> logMessage;
};

class SystemHealthResult {
 public:
  void addIssue(std::string title, std::string description, std::string category,
                std::optional<std::string> stackTrace = std::nullopt, std::optional<std::string> logMessage = std::nullopt);
  // In the order the checks added them.
  const std::vector<SystemHealthIssue>& issues() const { return _issues; }
  bool isHealthy() const { return _issues.empty(); }

 private:
  std::vector<SystemHealthIssue> _issues;
};

// One row of the check table. Ids 3 and 5 are not used.
struct SystemCheckEntry {
  int id;
  const char* title;
  const char* category;
  bool readonly = false;
};
// In row order, which is also the order the checks run in.
const std::array<SystemCheckEntry, 13>& systemCheckTable();

namespace category {
inline constexpr const char* learningProgressInconsistent = "learning_progress_inconsistent";
inline constexpr const char* wordImageIntegrity = "word_image_integrity";
inline constexpr const char* networkConnectivity = "network_connectivity";
inline constexpr const char* backendServer = "backend_server";
inline constexpr const char* gameServer = "game_server";
}  // namespace category

// The server only lists the learning-progress rows; it repairs them one by one.
bool isReadonlyCategory(const std::string& category);
// The categories of the issues that are not read-only, each once, in the order first met.
std::vector<std::string> autoFixableCategories(const SystemHealthResult& result);

// "发现 <n> 个问题": n counts issues, not failed checks.
std::string issueCountText(const SystemHealthResult& result);

}  // namespace vokra::system_health
