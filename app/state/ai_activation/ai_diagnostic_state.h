#pragma once
// The AI health report ("/ai_diagnostic"): the platform, the AI service's runtime and level, the local
// model state and its file, and advice, as plain text; beside it the model state as a small record
// shown as JSON. Toolkit-free; the page redraws on `listen`. A run that ends after dispose() changes
// nothing the page could show.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/services/ai/ai_model_manager.h"
#include "app/services/ai/ai_runtime.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

class AiDiagnosticState : public std::enable_shared_from_this<AiDiagnosticState> {
 public:
  static constexpr const char* kRunningReport = "正在诊断...\n";

  struct Collaborators {
    std::function<AiService&()> service;
    std::function<Task<std::optional<AiModelLocalState>>()> loadLocalState;
    // May throw when the path cannot be checked.
    std::function<bool(const std::string& path)> fileExists;

    // AiService, AiModelManager and the file system.
    static Collaborators app();
  };

  static std::shared_ptr<AiDiagnosticState> create(Collaborators c);

  bool isRunning() const { return _isRunning; }
  const std::string& report() const { return _report; }
  // Keys in their order of insertion: "modelState" with "exists", "profile", "version", "path",
  // "fileExists".
  const nlohmann::ordered_json& details() const { return _details; }
  // The details with an indentation of two blanks.
  std::string detailsText() const { return _details.dump(2); }

  // A run already in progress makes this return at once.
  Task<void> runDiagnostics();
  void start();

  // The type name the report gives the runtime in use.
  static std::string runtimeTypeName(AiRuntime& runtime);

  void dispose() { _disposed = true; }
  bool mounted() const { return !_disposed; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  explicit AiDiagnosticState(Collaborators c) : _c(std::move(c)) {}
  void changed() {
    if (!_disposed) _changed.emit();
  }

  Collaborators _c;
  bool _disposed = false;
  bool _isRunning = false;
  std::string _report;
  nlohmann::ordered_json _details = nlohmann::ordered_json::object();
  engine::Signal<> _changed;
};

}  // namespace vokra
