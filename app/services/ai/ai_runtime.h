#pragma once
// The AI runtime: word explanations and free chats about a word, answered by the app server's
// streamed chat, with the growing answer published piece by piece.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/endpoints/ai_endpoints.h"
#include "app/api/http_client.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

enum class AiTaskType { explainWord, chat };
enum class AiCapabilityLevel { none, full };
const char* toString(AiCapabilityLevel level);

struct AiRequest {
  AiTaskType taskType = AiTaskType::chat;
  // explainWord reads "spell" (as text) and "meanings" (a list, sent as JSON); chat reads "messages",
  // a list of {"role", "content"} maps. Other keys are ignored.
  nlohmann::json payload = nlohmann::json::object();
  // Tags this task's pieces on the runtime's partial stream; 0 lets the runtime choose an id.
  std::uint64_t taskId = 0;
  // This task's own pieces as they arrive, so that two tasks at once never mix on one screen.
  std::function<void(const std::string& piece)> onPartial;
};

struct AiResponse {
  bool isOk = false;
  std::optional<std::string> text;   // the answer, when ok
  std::optional<std::string> error;  // the failure, when not ok

  static AiResponse ok(std::string text) { return {true, std::move(text), std::nullopt}; }
  static AiResponse failed(std::string message) { return {false, std::nullopt, std::move(message)}; }
};

// One piece of an answer being produced, tagged with the task it belongs to.
struct AiPartial {
  std::uint64_t taskId = 0;
  std::string text;
};

class AiRuntime {
 public:
  virtual ~AiRuntime() = default;
  // Never throws: failures come back as error responses.
  virtual Task<AiResponse> runTask(AiRequest request) = 0;
  virtual AiCapabilityLevel capabilityLevel() const = 0;
  // Pieces emitted after a listener subscribed; nothing is replayed.
  virtual engine::Signal<const AiPartial&>& partialStream() = 0;
};

// Stands in for an on-device runtime that is not there: no work, a fixed answer at once.
class NoopAiRuntime : public AiRuntime {
 public:
  static constexpr const char* kAnswer =
      "当前设备上的本地 AI 模型尚未启用或尚未下载，本功能暂时以普通模式运行（当前平台）。";
  Task<AiResponse> runTask(AiRequest request) override;
  AiCapabilityLevel capabilityLevel() const override { return AiCapabilityLevel::none; }
  engine::Signal<const AiPartial&>& partialStream() override { return _partials; }

 private:
  engine::Signal<const AiPartial&> _partials;  // never emits
};

// The word-explanation and default chat prompts the remote runtime puts first.
extern const char* const kAiExplainWordPrompt;
extern const char* const kAiDefaultChatPrompt;

// The conversation a request becomes; throws when the payload cannot be read.
std::vector<AiChatMessage> buildAiMessages(const AiRequest& request);

class RemoteAiRuntime : public AiRuntime {
 public:
  struct Sources {
    std::function<std::shared_ptr<HttpClient>()> httpClient;  // the raw client of the REST pipeline
    std::function<std::optional<std::string>()> userId;       // the logged-in user
  };
  // The app's sources: Api::rawClient and Global::currentUserId.
  RemoteAiRuntime();
  explicit RemoteAiRuntime(Sources sources);

  Task<AiResponse> runTask(AiRequest request) override;
  AiCapabilityLevel capabilityLevel() const override { return AiCapabilityLevel::full; }
  engine::Signal<const AiPartial&>& partialStream() override { return _partials; }

  // Sends the conversation to the chat stream and collects the answer.
  Task<AiResponse> streamChat(std::vector<AiChatMessage> messages, std::uint64_t taskId = 0,
                              std::function<void(const std::string&)> onPartial = {});

 private:
  Sources _sources;
  engine::Signal<const AiPartial&> _partials;
  std::uint64_t _nextTaskId = 1;
};

// The process-wide AI service: tasks run on the remote runtime; the fallback slot holds the runtime an
// unloaded on-device model leaves behind.
class AiService {
 public:
  static AiService& instance();
  explicit AiService(std::shared_ptr<AiRuntime> runtime);

  AiRuntime& runtime() { return *_runtime; }
  Task<AiResponse> runTask(AiRequest request) { return _runtime->runTask(std::move(request)); }
  AiCapabilityLevel capabilityLevel() const { return _runtime->capabilityLevel(); }

  const std::shared_ptr<AiRuntime>& fallbackRuntime() const { return _fallback; }
  void setFallbackRuntime(std::shared_ptr<AiRuntime> runtime) { _fallback = std::move(runtime); }

 private:
  std::shared_ptr<AiRuntime> _runtime;
  std::shared_ptr<AiRuntime> _fallback = std::make_shared<NoopAiRuntime>();
};

// The platform channel of an on-device runtime; nothing serves it on Linux.
inline constexpr const char* kAiInferenceChannel = "com.vokra.ai_inference";

// Unloads an on-device model when the service has a capable runtime ("unloadModel", not awaited: a
// failure goes to the uncaught-error handler) and puts a fresh no-op runtime in the fallback slot.
// Never fails.
Task<void> deinitializeAppleAiRuntime(AiService& service = AiService::instance());

}  // namespace vokra
