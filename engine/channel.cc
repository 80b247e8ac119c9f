/*
 * Routes calls and events by channel name through two process-wide maps, so separate channel
 * objects with the same name reach the same handler or listeners. A call and its handler share one
 * Reply: the handler answers through MethodResult, and the awaiting coroutine takes the value or
 * the error from it. The maps and replies have no locks and rely on use from the main loop alone.
 */
#include "engine/channel.h"

#include <glib.h>

#include <map>

#include "engine/async/runtime.h"

namespace vokra::engine {

namespace {
std::map<std::string, MethodCallHandler>& handlers() {
  static std::map<std::string, MethodCallHandler> h;
  return h;
}
std::map<std::string, std::shared_ptr<Signal<const Json&>>>& eventSignals() {
  static std::map<std::string, std::shared_ptr<Signal<const Json&>>> s;
  return s;
}
}  // namespace

// The base is built first, so its text reads both names before they are moved into the members.
MissingPluginException::MissingPluginException(std::string channel, std::string method)
    : std::runtime_error("MissingPluginException(No implementation found for method " + method +
                         " on channel " + channel + ")"),
      _channel(std::move(channel)),
      _method(std::move(method)) {}

PlatformException::PlatformException(std::string code, std::string message, Json details)
    : std::runtime_error("PlatformException(" + code + ", " + message + ")"),
      _code(std::move(code)),
      _message(std::move(message)),
      _details(std::move(details)) {}

struct MethodResult::Reply {
  std::string channel;
  std::string method;
  bool answered = false;
  Json value;
  std::exception_ptr error;
  std::coroutine_handle<> waiter;

  // An answer given inside the handler's own call finds no waiter and is just stored. A later one
  // takes the waiter out, so it is resumed once.
  void finish() {
    answered = true;
    if (auto w = std::exchange(waiter, {})) {
      // Resume from the loop, not from inside the plugin's own call stack.
      detail::postToContext(detail::captureMainContext(), [w] { w.resume(); });
    }
  }
};

MethodResult::MethodResult(std::shared_ptr<Reply> reply) : _reply(std::move(reply)) {}
MethodResult::MethodResult(MethodResult&&) noexcept = default;
MethodResult& MethodResult::operator=(MethodResult&&) noexcept = default;
MethodResult::~MethodResult() {
  // A moved-from result has a null _reply, so handing the result on does not fail the call.
  if (_reply && !_reply->answered) error("no_reply", "the handler of " + _reply->method + " sent no reply");
}

void MethodResult::success(Json value) {
  // The first answer wins: success followed by error keeps the value.
  if (!_reply || _reply->answered) return;
  _reply->value = std::move(value);
  _reply->finish();
}

void MethodResult::error(std::string code, std::string message, Json details) {
  if (!_reply || _reply->answered) return;
  _reply->error = std::make_exception_ptr(PlatformException(std::move(code), std::move(message), std::move(details)));
  _reply->finish();
}

void MethodResult::notImplemented() {
  if (!_reply || _reply->answered) return;
  _reply->error = std::make_exception_ptr(MissingPluginException(_reply->channel, _reply->method));
  _reply->finish();
}

MethodChannel::MethodChannel(std::string name) : _name(std::move(name)) {}

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) const {
  if (handler) {
    handlers()[_name] = std::move(handler);
  } else {
    handlers().erase(_name);
  }
}

bool MethodChannel::hasHandler() const { return handlers().count(_name) > 0; }

// The task is lazy: the handler is looked up when the task is awaited, and a missing one throws
// there. The channel object must still exist then, as the body reads _name.
Task<Json> MethodChannel::invokeMethod(std::string method, Json arguments) const {
  struct Awaiter {
    std::shared_ptr<MethodResult::Reply> reply;
    // True when the handler answered at once: the coroutine then goes on without suspending.
    bool await_ready() const noexcept { return reply->answered; }
    void await_suspend(std::coroutine_handle<> h) noexcept { reply->waiter = h; }
    Json await_resume() {
      if (reply->error) std::rethrow_exception(reply->error);
      return std::move(reply->value);
    }
  };
  auto reply = std::make_shared<MethodResult::Reply>();
  reply->channel = _name;
  reply->method = method;
  auto it = handlers().find(_name);
  if (it == handlers().end()) throw MissingPluginException(_name, method);
  auto handler = it->second;  // the handler may replace itself
  try {
    handler(MethodCall{method, std::move(arguments)}, MethodResult(reply));
  } catch (const std::exception& e) {
    if (!reply->answered) MethodResult(reply).error("error", e.what());
  }
  Awaiter awaiter{reply};  // named: see runInBackground
  co_return co_await awaiter;
}

EventChannel::EventChannel(std::string name) : _name(std::move(name)) {}

void EventChannel::send(const Json& event) const {
  auto it = eventSignals().find(_name);
  if (it != eventSignals().end()) {
    // The copy keeps the signal alive while listeners run. An event on a name nobody has listened
    // to is dropped.
    auto signal = it->second;
    signal->emit(event);
  }
}

Subscription EventChannel::listen(std::function<void(const Json&)> listener) const {
  auto& slot = eventSignals()[_name];
  if (!slot) slot = std::make_shared<Signal<const Json&>>();
  return slot->listen(std::move(listener));
}

}  // namespace vokra::engine
