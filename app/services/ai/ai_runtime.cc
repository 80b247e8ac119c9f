/*
 * Turns an AI request into a chat conversation, posts it to the app server and folds the streamed
 * reply into one response. The remote runtime's runTask builds the messages and streamChat sends
 * them; a stream state shared with the request's data callback cuts the arriving bytes into lines
 * and reads one JSON event from each data line. Every piece of text goes to the answer, then to
 * the task's own callback, then to the runtime's signal. The first result settled is the one
 * returned, and exceptions end as error responses. The process-wide service and the unloading of
 * an on-device model follow at the end.
 */
#include "app/services/ai/ai_runtime.h"

#include "app/api/api.h"
#include "app/api/vo/vo_json.h"
#include "app/global.h"
#include "app/services/error_handler.h"
#include "app/util/bounded_json.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/channel.h"

namespace vokra {

const char* toString(AiCapabilityLevel level) { return level == AiCapabilityLevel::full ? "full" : "none"; }

const char* const kAiExplainWordPrompt =
    "你是一名顶尖的英语外教，用中文帮助学习者弄懂这个单词怎么用。\n"
    "要求：\n"
    "1. 极度精简，全文不超过 80 字，不要任何开场白。\n"
    "2. 排版清晰：用 emoji 作段落标题，段落之间空一行，格式如下：\n"
    "🔗 搭配\n"
    "· 英文短语 — 中文意思\n"
    "· 英文短语 — 中文意思\n"
    "\n"
    "💡 用法\n"
    "一句简短的用法提示。\n"
    "3. 不要给例句，学习者已经有例句了；重点放在搭配和用法提示上。\n"
    "4. 最后用学习者自己的口吻（第一人称“我”，不要用“你”）写一个简短的追问，写成 Markdown 链接，"
    "链接目标是 suggest:，学习者点一下就会把它作为下一条消息发出，例如：\n"
    "[我想知道它和近义词有什么区别？](suggest:)";

const char* const kAiDefaultChatPrompt =
    "你是一名懂语言学、极度精简的英语外教。请回答极其简练，**严禁在结尾附带任何引导性语句、追问或社交客套**，"
    "仅针对提问直面要点，说完即止。";

Task<AiResponse> NoopAiRuntime::runTask(AiRequest) { co_return AiResponse::ok(kAnswer); }

// Throws on a payload it cannot use; runTask turns that into a failed response before anything is
// sent.
std::vector<AiChatMessage> buildAiMessages(const AiRequest& request) {
  const auto& payload = request.payload;
  // Payload values are used as text: a string as it is, anything else in its JSON form.
  auto member = [&](const char* key) { return payload.is_object() ? vo::member(payload, key) : nullptr; };
  switch (request.taskType) {
    case AiTaskType::explainWord: {
      const auto* spell = member("spell");
      const auto* meanings = member("meanings");
      // A missing word becomes empty quotes and missing meanings become "[]", so the line keeps
      // its shape. With spell run and meanings ["跑"] the user message reads 单词: "run"，释义: ["跑"].
      const std::string user = std::string("单词: \"") + (spell ? textOf(*spell) : "") + "\"，释义: " +
                               (meanings ? meanings->dump() : "[]");
      return {{"system", kAiExplainWordPrompt}, {"user", user}};
    }
    case AiTaskType::chat: {
      std::vector<AiChatMessage> messages;
      // Without "messages" the list stays empty, and the conversation is then the default system
      // prompt alone.
      if (const auto* list = member("messages")) {
        if (!list->is_array()) throw std::invalid_argument("\"messages\" is not a list");
        for (const auto& m : *list) {
          if (!m.is_object()) throw std::invalid_argument("a chat message is not a map");
          messages.push_back({textOf(m.value("role", nlohmann::json())), textOf(m.value("content", nlohmann::json()))});
        }
      }
      // The conversation must open with a system message. One supplied by the caller is kept;
      // otherwise the default goes in front, so a lone user message becomes system, user.
      if (messages.empty() || messages.front().role != "system")
        messages.insert(messages.begin(), {"system", kAiDefaultChatPrompt});
      return messages;
    }
  }
  throw std::invalid_argument("未支持的远程任务");
}

// Both sources are functions, so the client and the user id are looked up for each request and a
// login after construction is seen.
RemoteAiRuntime::RemoteAiRuntime()
    : RemoteAiRuntime(Sources{[] { return Api::rawClient(); }, [] { return Global::currentUserId; }}) {}

RemoteAiRuntime::RemoteAiRuntime(Sources sources) : _sources(std::move(sources)) {}

Task<AiResponse> RemoteAiRuntime::runTask(AiRequest request) {
  std::vector<AiChatMessage> messages;
  try {
    messages = buildAiMessages(request);
  } catch (const std::exception& e) {
    appLogger().e(std::string("远程 AI 请求失败: ") + e.what());
    co_return AiResponse::failed(e.what());
  }
  // Needs no guard here, because streamChat turns its own exceptions into responses.
  co_return co_await streamChat(std::move(messages), request.taskId, std::move(request.onPartial));
}

namespace {

// Reads the event lines of a chat stream as its bytes arrive and settles the task's result once.
struct ChatStream {
  std::uint64_t taskId = 0;
  std::function<void(const std::string&)> onPartial;
  engine::Signal<const AiPartial&>* partials = nullptr;
  CancelToken cancel;
  std::string pending;  // bytes after the last line end
  std::string answer;
  std::optional<AiResponse> settled;
  bool started = false;  // bytes have arrived: a failure from now on breaks the stream
  bool broken = false;

  // The first result wins: a failure sent by the server is not replaced by the success that
  // streamChat offers at the end.
  void settle(AiResponse r) {
    if (!settled) settled = std::move(r);
  }

  // Settles before cancelling, so whatever the cancelled request then throws cannot replace this
  // reason.
  void fail(const std::string& why) {
    settle(AiResponse::failed("流出错了: " + why));
    broken = true;
    cancel.cancel();
  }

  // A chunk may end anywhere, even inside a character, so only complete lines are read and the
  // rest waits in `pending`. The chunk "data:a\r\nda" yields "data:a" and an empty line, and keeps
  // "da" for the next call.
  void feed(std::string_view chunk) {
    started = true;
    if (broken) return;
    pending.append(chunk);
    size_t begin = 0;
    for (size_t i = 0; i < pending.size() && !broken; ++i) {
      if (pending[i] != '\n' && pending[i] != '\r') continue;
      line(std::string_view(pending).substr(begin, i - begin));
      begin = i + 1;
    }
    pending.erase(0, begin);
  }

  // The last line may come without a line end, so the leftover bytes are read as a line of their
  // own.
  void finish() {
    if (!broken && !pending.empty()) line(pending);
    pending.clear();
  }

  // Lines that are not usable events are skipped silently; only bytes that are not UTF-8 break the
  // stream. The check can sit here because a line is whole, with characters split between chunks
  // already joined again.
  void line(std::string_view raw) {
    if (raw.empty()) return;  // also the second half of a CR LF pair
    if (!text::isUtf8(raw)) return fail("bytes of the answer are not UTF-8");
    if (raw.substr(0, 5) != "data:") return;
    const std::string event = text::trim(raw.substr(5));
    if (event.empty()) return;
    const auto j = boundedJson::parseOrDiscarded(event);
    if (!j.is_object()) return;
    const auto success = j.find("success");
    if (success == j.end() || !success->is_boolean()) return;
    // Pieces are increments, not the text so far: events with "He" and "llo" as data build the
    // answer "Hello", and listeners get the two parts separately.
    if (success->get<bool>()) {
      const auto data = j.find("data");
      if (data == j.end() || !data->is_string()) return;
      const std::string piece = data->get<std::string>();
      answer += piece;
      if (onPartial) onPartial(piece);
      partials->emit(AiPartial{taskId, piece});
    } else {
      const auto msg = j.find("msg");
      // Fixes the result as failed but does not stop the reading; later pieces are still
      // published.
      settle(AiResponse::failed(msg != j.end() && msg->is_string() ? msg->get<std::string>() : "AI 服务异常"));
    }
  }
};

}  // namespace

Task<AiResponse> RemoteAiRuntime::streamChat(std::vector<AiChatMessage> messages, std::uint64_t taskId,
                                             std::function<void(const std::string&)> onPartial) {
  // Shared with the data callback, which keeps the state alive for as long as the request holds
  // that callback.
  auto stream = std::make_shared<ChatStream>();
  stream->taskId = taskId != 0 ? taskId : _nextTaskId++;
  stream->onPartial = std::move(onPartial);
  // A plain pointer into this runtime, which must therefore outlive the stream.
  stream->partials = &_partials;
  try {
    const auto userId = _sources.userId ? _sources.userId() : std::nullopt;
    // Thrown before any byte arrived, so the catch below returns it as a plain failed response.
    if (!userId || userId->empty()) throw std::runtime_error("没有登录用户，无法使用 AI 对话");
    HttpRequest request;
    request.method = "POST";
    request.path = "/ai/chatStream.do";
    request.body = FormBody{FieldList().add("messagesJson", encodeAiMessages(messages)).add("userId", *userId)};
    request.responseType = ResponseType::stream;
    request.cancelToken = stream->cancel;
    request.onData = [stream](std::string_view chunk) { stream->feed(chunk); };
    auto client = _sources.httpClient();
    co_await client->send(std::move(request));
    stream->finish();
  } catch (const std::exception& e) {
    // With no bytes received the request itself failed, and there is no partial answer to close.
    if (!stream->started) {
      appLogger().e(std::string("远程 AI 流式请求失败: ") + e.what());
      co_return AiResponse::failed(ErrorHandler::userMessageOf(std::current_exception()));
    }
    // An already broken stream has its reason settled; the exception is then not reported again.
    if (!stream->broken) stream->fail(ErrorHandler::userMessageOf(std::current_exception()));
  }
  // Takes effect only when nothing was settled before. An answer without any pieces is a success
  // with empty text.
  stream->settle(AiResponse::ok(stream->answer));
  co_return *stream->settled;
}

AiService& AiService::instance() {
  static AiService service(std::make_shared<RemoteAiRuntime>());
  return service;
}

AiService::AiService(std::shared_ptr<AiRuntime> runtime) : _runtime(std::move(runtime)) {}

Task<void> deinitializeAppleAiRuntime(AiService& service) {
  auto& log = appLogger();
  log.i("AI runtime: unloading the on-device model");
  try {
    if (service.capabilityLevel() != AiCapabilityLevel::none) {
      // Not awaited; without a native side the call fails and the uncaught-error handler reports it.
      engine::detach(engine::MethodChannel(kAiInferenceChannel).invokeMethod("unloadModel"));
    }
    // Done whatever the capability level; the level decides only whether the unload call is made.
    service.setFallbackRuntime(std::make_shared<NoopAiRuntime>());
  } catch (const std::exception& e) {
    log.e(std::string("AI runtime: unloading failed: ") + e.what());
  }
  log.i("AI runtime: unloaded");
  co_return;
}

}  // namespace vokra
