#pragma once
// Named method channels between the app library and the native plugins, and event channels from the
// plugins back to the app. All calls and replies happen on the main loop.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra::engine {

using Json = nlohmann::json;

struct MethodCall {
  std::string method;
  Json arguments;
};

// No handler serves the channel or the method: the feature does not exist on this platform.
class MissingPluginException : public std::runtime_error {
 public:
  MissingPluginException(std::string channel, std::string method);
  const std::string& channel() const { return _channel; }
  const std::string& method() const { return _method; }

 private:
  std::string _channel;
  std::string _method;
};

// The native side failed the call.
class PlatformException : public std::runtime_error {
 public:
  PlatformException(std::string code, std::string message, Json details = nullptr);
  const std::string& code() const { return _code; }
  const std::string& message() const { return _message; }
  const Json& details() const { return _details; }

 private:
  std::string _code;
  std::string _message;
  Json _details;
};

// The one reply to a call; may be sent later. A reply object dropped without an answer fails the call.
class MethodResult {
 public:
  struct Reply;
  explicit MethodResult(std::shared_ptr<Reply> reply);
  MethodResult(MethodResult&&) noexcept;
  MethodResult& operator=(MethodResult&&) noexcept;
  ~MethodResult();

  void success(Json value = nullptr);
  void error(std::string code, std::string message, Json details = nullptr);
  void notImplemented();

 private:
  std::shared_ptr<Reply> _reply;
};

using MethodCallHandler = std::function<void(const MethodCall& call, MethodResult result)>;

class MethodChannel {
 public:
  explicit MethodChannel(std::string name);
  const std::string& name() const { return _name; }

  // Calls the native side. Fails with MissingPluginException when nobody handles the channel or the
  // method, with PlatformException when the handler reports an error.
  Task<Json> invokeMethod(std::string method, Json arguments = nullptr) const;

  // Installs (or, with an empty handler, removes) the native side of the channel.
  void setMethodCallHandler(MethodCallHandler handler) const;
  bool hasHandler() const;

 private:
  std::string _name;
};

class EventChannel {
 public:
  explicit EventChannel(std::string name);
  const std::string& name() const { return _name; }
  void send(const Json& event) const;
  Subscription listen(std::function<void(const Json&)> listener) const;

 private:
  std::string _name;
};

}  // namespace vokra::engine
