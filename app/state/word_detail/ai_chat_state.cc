/*
 * Turns an explanation request or a question into a streamed answer held in a list of messages.
 * Both entry points append an empty assistant message, take a new task id and await runRequest,
 * which subscribes, runs the task and passes pieces and final response alike through
 * _parseAiOutput into the last message. The id is compared again once an await returns: a changed
 * id means a newer request owns the messages, the loading flag and the subscription, so the older
 * one must leave them alone.
 */
#include "app/state/word_detail/ai_chat_state.h"

#include <atomic>

#include "app/services/ai/ai_runtime.h"
#include "app/services/error_handler.h"
#include "app/services/word/word_meanings.h"
#include "app/services/word/word_pronounce.h"
#include "app/state/word_detail/ai_chat_text.h"
#include "app/util/logger.h"
#include "app/util/text.h"
#include "engine/async/task.h"

namespace vokra {

namespace {

constexpr int kExplainRequest = 0;
constexpr int kChatRequest = 1;

// Ids of the page's own requests, far above those the runtime numbers untagged tasks with.
std::uint64_t nextChatTaskId() {
  // Shared by all instances and atomic, so two pages cannot draw the same id. The first one is 1
  // << 40 = 1099511627776.
  static std::atomic<std::uint64_t> next{std::uint64_t{1} << 40};
  return next++;
}

nlohmann::json textOrNull(const std::optional<std::string>& s) { return s ? nlohmann::json(*s) : nlohmann::json(); }

}  // namespace

AiChatState::AiChatState(Deps deps) : _d(std::move(deps)) {}

AiChatState::~AiChatState() = default;

void AiChatState::dispose() {
  if (_disposed) return;
  _disposed = true;
  _lifetime.end();
}

bool AiChatState::isThinking(std::size_t index) const {
  // Written as index + 1 because size() - 1 would wrap on an empty list; there index 0 gives 1 ==
  // 0, which is false.
  return index + 1 == _chatMessages.size() && _isAiLoading && !_aiThinkClosed;
}

bool AiChatState::isWaitingForAnswer(std::size_t index) const {
  // The size test comes first, so the message is read only when it exists. This can hold together
  // with isThinking: while the think block is still open the content is empty.
  return index + 1 == _chatMessages.size() && _isAiLoading && _chatMessages[index].content.empty();
}

std::vector<std::string> AiChatState::suggestions(std::size_t index) const {
  if (index >= _chatMessages.size() || _chatMessages[index].role != MessageRole::assistant) return {};
  return ai_chat::suggestionsOf(_chatMessages[index].content);
}

std::string AiChatState::displayedMarkdown(std::size_t index) const {
  if (index >= _chatMessages.size()) return {};
  return ai_chat::linkifyEnglishWordsInMarkdown(ai_chat::withoutSuggestions(_chatMessages[index].content));
}

// ---------------------------------------------------------------- payloads

Task<nlohmann::json> AiChatState::explainWordPayload(
    std::shared_ptr<WordVo> word, std::function<Task<std::vector<SentenceVo>>(std::shared_ptr<WordVo>)> sentences) {
  // The word must not be null here; prefetchAiExplanation checks that before it gets this far.
  const auto merged = getMergedMeaningItems(*word);
  nlohmann::json meanings = nlohmann::json::array();
  for (const auto& m : merged) {
    const std::string meaning = m.meaning.value_or("");
    const bool hasPos = m.ciXing && !text::trim(*m.ciXing).empty();
    // With ciXing "n." and meaning "苹果" the entry is "n. 苹果"; a missing or blank ciXing gives the
    // meaning alone.
    meanings.push_back({{"cn", hasPos ? *m.ciXing + " " + meaning : meaning}});
  }
  nlohmann::json examples = nlohmann::json::array();
  if (sentences) {
    // A failure to load sentences is not caught here. It reaches prefetch, which shows it as the
    // error and sends no request.
    const auto all = co_await sentences(word);
    for (std::size_t i = 0; i < all.size() && i < static_cast<std::size_t>(kExplainSentences); ++i)
      examples.push_back({{"en", textOrNull(all[i].english)}, {"cn", textOrNull(all[i].chinese)}});
  }
  co_return nlohmann::json{
      {"spell", word->spell},
      {"phonetics", wordDefaultPronounce(*word)},
      {"partOfSpeech", merged.empty() ? std::string() : merged.front().ciXing.value_or("")},
      {"meanings", std::move(meanings)},
      {"sentences", std::move(examples)},
      {"shortDesc", textOrNull(word->shortDesc)},
  };
}

nlohmann::json AiChatState::chatHistory(const std::vector<ChatMessage>& messages) {
  // Messages with neither content nor thought are left out, which drops the empty assistant
  // message just appended for the coming answer and makes the new question the last entry. A
  // message with only a thought is kept but sent with empty content.
  std::vector<const ChatMessage*> kept;
  for (const auto& m : messages)
    if (!m.content.empty() || (m.thought && !m.thought->empty())) kept.push_back(&m);
  // The limit counts the messages left after filtering: with 13 kept, from is 3 and entries 3 to
  // 12 are sent.
  const std::size_t from = kept.size() > static_cast<std::size_t>(kHistoryLimit) ? kept.size() - kHistoryLimit : 0;
  nlohmann::json out = nlohmann::json::array();
  for (std::size_t i = from; i < kept.size(); ++i)
    out.push_back({{"role", kept[i]->role == MessageRole::user ? "user" : "assistant"}, {"content", kept[i]->content}});
  return out;
}

// ---------------------------------------------------------------- requests

Task<void> AiChatState::prefetchAiExplanation(std::shared_ptr<WordVo> word) {
  AiService* service = _d.aiService ? _d.aiService() : nullptr;
  if (!service || !word || !mounted()) co_return;
  auto self = shared_from_this();
  _isAiLoading = true;
  _aiError.reset();
  _aiStreamBuffer.clear();
  _chatMessages.clear();
  _chatMessages.push_back({MessageRole::assistant, "", std::string(), false});
  _aiThinkClosed = false;
  // Unlike a question, this is not refused while a request runs. The new id makes the older
  // request's pieces and result be ignored.
  _taskId = nextChatTaskId();
  changed();
  co_await prefetch(std::move(word));
}

Task<void> AiChatState::prefetch(std::shared_ptr<WordVo> word) {
  auto self = shared_from_this();
  const auto id = _taskId;
  ++_inFlight;
  // The destructor lowers the count on every way out, exceptions included. It is declared after
  // self, so it runs while the state is still held alive.
  struct InFlight {
    AiChatState* s;
    ~InFlight() { --s->_inFlight; }
  } inFlight{this};
  nlohmann::json payload;
  try {
    payload = co_await explainWordPayload(word, _d.sentences);
  } catch (...) {
    const auto failure = std::current_exception();
    appLogger().e("AI 解析请求失败: " + engine::describeError(failure));
    if (mounted() && _taskId == id) {
      _aiError = ErrorHandler::userMessageOf(failure);
      _isAiLoading = false;
      changed();
    }
    co_return;
  }
  // Loading the sentences may have taken long enough for the page to close or a newer explanation
  // to start; then no AI request is made for this word.
  if (!mounted() || _taskId != id) co_return;
  co_await runRequest(kExplainRequest, std::move(payload));
}

Task<void> AiChatState::_sendChatMessage(std::string text) {
  AiService* service = _d.aiService ? _d.aiService() : nullptr;
  if (text::trim(text).empty() || _isAiLoading || !service || !mounted()) co_return;
  auto self = shared_from_this();
  _chatMessages.push_back({MessageRole::user, text, std::nullopt, false});
  // _parseAiOutput writes only into a last message of the assistant, so without this one the
  // answer would have nowhere to go.
  _chatMessages.push_back({MessageRole::assistant, "", std::string(), false});
  _isAiLoading = true;
  _aiError.reset();
  _aiStreamBuffer.clear();
  _aiThinkClosed = false;
  _taskId = nextChatTaskId();
  ++_inputClears;
  changed();
  _scrollToBottom(true);
  ++_inFlight;
  struct InFlight {
    AiChatState* s;
    ~InFlight() { --s->_inFlight; }
  } inFlight{this};
  co_await runRequest(kChatRequest, nlohmann::json{{"messages", chatHistory(_chatMessages)}});
}

// One request on the current task id: subscribe, run, then the response (or failure) is shown unless
// the page has gone or a newer request has taken over.
Task<void> AiChatState::runRequest(int kind, nlohmann::json payload) {
  auto self = shared_from_this();
  const auto id = _taskId;
  AiService* service = _d.aiService ? _d.aiService() : nullptr;
  auto current = [this, id] { return mounted() && _taskId == id; };
  try {
    // Thrown inside the try so that a service that has disappeared since the caller's check ends
    // like any failed request, with an error shown and loading switched off.
    if (!service) throw std::runtime_error("AI 服务不可用");
    _aiSubscription.reset();
    // The state owns the subscription and the subscription owns this callback, so a shared pointer
    // here would be a cycle keeping the state alive.
    std::weak_ptr<AiChatState> weak = self;
    // Subscribing comes before runTask, so pieces sent as soon as the task starts are not missed.
    _aiSubscription = service->runtime().partialStream().listen([weak, id](const AiPartial& p) {
      if (p.taskId != id) return;  // another page's or an earlier request's piece
      if (auto s = weak.lock(); s && s->_taskId == id) s->onChunk(p.text);
    });
    AiRequest request;
    request.taskType = kind == kExplainRequest ? AiTaskType::explainWord : AiTaskType::chat;
    request.payload = std::move(payload);
    request.taskId = id;
    const AiResponse response = co_await service->runTask(std::move(request));
    // A newer request keeps its subscription in the same member, so an outdated one must not reset
    // it.
    if (_taskId == id) _aiSubscription.reset();
    if (!current()) co_return;
    if (response.isOk) {
      _parseAiOutput(response.text.value_or(""));
      if (kind == kExplainRequest && !_chatMessages.empty()) {
        const auto& thought = _chatMessages.back().thought;
        // For an explanation the flag follows the thought, not the closing tag: a final text of
        // "<think>a" parses as not closed, yet ends up true here because the thought is "a".
        _aiThinkClosed = thought && !thought->empty();
      }
    } else {
      // A refused response without a message still sets an error, an empty one, so aiError() has a
      // value.
      _aiError = response.error.value_or("");
    }
    _isAiLoading = false;
    changed();
  } catch (...) {
    // The messages are not touched on failure, so text streamed before it stays visible beside the
    // error.
    if (_taskId == id) _aiSubscription.reset();
    const auto failure = std::current_exception();
    appLogger().e("AI 请求失败: " + engine::describeError(failure));
    if (!current()) co_return;
    _aiError = ErrorHandler::userMessageOf(failure);
    _isAiLoading = false;
    changed();
  }
}

void AiChatState::onChunk(const std::string& piece) {
  if (!mounted()) return;  // the page has gone: dropped
  // Parsing restarts from the whole buffer because a tag may be split between pieces: "<thi" is
  // first taken as answer text, and once "nk>" arrives the same characters open the thought.
  _aiStreamBuffer += piece;
  _parseAiOutput(_aiStreamBuffer);
}

void AiChatState::_parseAiOutput(const std::string& raw) {
  auto parsed = ai_chat::parseAiOutput(raw);
  if (!_chatMessages.empty() && _chatMessages.back().role == MessageRole::assistant) {
    auto& last = _chatMessages.back();
    // Only the answer is cleaned; the thought is stored as parsed, and becomes empty (no value)
    // when there is no think block.
    last.content = ai_chat::cleanAiText(std::move(parsed.answer));
    last.thought = std::move(parsed.thought);
  }
  _aiThinkClosed = parsed.thinkClosed;
  changed();
  _scrollToBottom();
}

// A label that holds nothing but emoji becomes an empty question, which _sendChatMessage ignores.
void AiChatState::sendQuickPrompt(const std::string& label) { send(ai_chat::quickPromptQuestion(label)); }

void AiChatState::send(std::string text) {
  // The callback holds the state until the task ends. What arrives here is only logged, not shown,
  // since runRequest has already handled its own failures.
  engine::startTask(_sendChatMessage(std::move(text)), [self = shared_from_this()](std::exception_ptr e) {
    if (e) appLogger().e("AI 提问失败: " + engine::describeError(e));
  });
}

void AiChatState::toggleThought(std::size_t index) {
  if (index >= _chatMessages.size() || isThinking(index)) return;
  _chatMessages[index].isThoughtExpanded = !_chatMessages[index].isThoughtExpanded;
  changed();
}

void AiChatState::clearError() {
  if (!_aiError) return;
  _aiError.reset();
  changed();
}

void AiChatState::copyMessage(std::size_t index) {
  if (index >= _chatMessages.size()) return;
  // Copies the stored content, so suggestion links are included and the thought is not.
  if (_d.setClipboard) _d.setClipboard(_chatMessages[index].content);
  if (_d.toastInfo) _d.toastInfo("已复制");
}

void AiChatState::_scrollToBottom(bool force) {
  auto port = _scroll.lock();
  if (!port) return;
  // With maxExtent 1000 the view follows from offset 950 on; at 940 it stays where it is. A
  // question just sent passes force and scrolls regardless.
  if (port->attached() && !force && port->offset() < port->maxExtent() - kFollowSlack) return;  // scrolled up
  port->glideToEndAfterNextFrame();
}

}  // namespace vokra
