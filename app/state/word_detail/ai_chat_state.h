#pragma once
// The AI tab of the word detail screen: the conversation about the word, the explanation asked for
// as soon as the word has loaded and the questions the learner sends, each streamed from the AI
// service. The running request's pieces are added to a buffer and the whole buffer is parsed again
// after each one (reasoning apart from the answer, the answer cleaned); the final response replaces
// what the pieces built.
//
// The runtime's partial stream is shared by every request of the process, so each request carries a
// task id of its own and only pieces with that id are taken. After `dispose` nothing of the
// conversation changes and the view is not told; requests still running finish unseen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"
#include "engine/observable.h"

namespace vokra {

class AiService;

enum class MessageRole { user, assistant };

struct ChatMessage {
  MessageRole role = MessageRole::assistant;
  std::string content;                 // an answer without its think block, cleaned; a question as sent
  std::optional<std::string> thought;  // the answer's think block
  bool isThoughtExpanded = false;
  bool operator==(const ChatMessage&) const = default;
};

// What the view offers the state to follow the conversation to its end.
class ChatScrollPort {
 public:
  virtual ~ChatScrollPort() = default;
  virtual bool attached() const = 0;
  virtual double offset() const = 0;
  virtual double maxExtent() const = 0;
  // After the next frame, when still attached: glide to the end measured then.
  virtual void glideToEndAfterNextFrame() = 0;
};

class AiChatState : public std::enable_shared_from_this<AiChatState> {
 public:
  static constexpr int kHistoryLimit = 10;       // messages sent with a question
  static constexpr int kExplainSentences = 3;    // example sentences sent with the explanation request
  static constexpr double kFollowSlack = 50;     // px above the end at which the learner has scrolled away
  static constexpr int kFollowMs = 300;          // the glide to the end, ease-out
  static constexpr const char* kQuickPrompts[] = {"🎯 常用高频搭配与例句", "📖 趣味助记小故事", "⚠️ 常见易错辨析"};

  struct Deps {
    // The AI service (AiService::instance in the app); null: no AI on this page.
    std::function<AiService*()> aiService;
    // The word's example sentences, loaded where missing (WordSentences::getSentences).
    std::function<Task<std::vector<SentenceVo>>(std::shared_ptr<WordVo>)> sentences;
    std::function<void(const std::string&)> toastInfo;
    std::function<void(const std::string&)> setClipboard;
  };

  explicit AiChatState(Deps deps);
  ~AiChatState();

  // ---- what the view shows
  const std::vector<ChatMessage>& chatMessages() const { return _chatMessages; }
  bool isAiLoading() const { return _isAiLoading; }
  const std::optional<std::string>& aiError() const { return _aiError; }
  const std::string& aiStreamBuffer() const { return _aiStreamBuffer; }
  bool aiThinkClosed() const { return _aiThinkClosed; }
  // The chips show while the conversation holds the explanation at most.
  bool showQuickPrompts() const { return _chatMessages.size() <= 1; }
  // The running answer's open think block: the last message while loading, before "</think>".
  bool isThinking(std::size_t index) const;
  // "正在思考与生成..." in place of an empty last answer while it loads.
  bool isWaitingForAnswer(std::size_t index) const;
  // The suggestion chips of an assistant message.
  std::vector<std::string> suggestions(std::size_t index) const;
  // What an assistant message shows as Markdown: suggestion links removed, words linked.
  std::string displayedMarkdown(std::size_t index) const;

  // ---- operations
  // A new conversation with the word's explanation; nothing without an AI service.
  Task<void> prefetchAiExplanation(std::shared_ptr<WordVo> word);
  // A quick prompt chip's question: its label without the emoji.
  void sendQuickPrompt(const std::string& label);
  // Sends a question without waiting (the view's taps); ignored when blank or while a request runs.
  void send(std::string text);
  void toggleThought(std::size_t index);
  void clearError();
  // A long press on a question: it goes to the clipboard.
  void copyMessage(std::size_t index);

  // The question input: cleared when a question has been sent (counted, so the view can follow).
  int inputClears() const { return _inputClears; }
  // The view's scroll position; held weakly.
  void attachScroll(std::weak_ptr<ChatScrollPort> port) { _scroll = std::move(port); }

  // The explanation request's payload for a word.
  static Task<nlohmann::json> explainWordPayload(std::shared_ptr<WordVo> word,
                                                 std::function<Task<std::vector<SentenceVo>>(std::shared_ptr<WordVo>)> sentences);
  // The chat payload's messages: non-empty messages (content or thought), the last ten.
  static nlohmann::json chatHistory(const std::vector<ChatMessage>& messages);

  // ---- lifecycle
  void dispose();
  bool mounted() const { return _lifetime.token().alive() && !_disposed; }
  // Requests not finished yet, counted also after `dispose` (tests wait for none).
  int requestsInFlight() const { return _inFlight; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  friend struct AiChatStateProbe;
  // Sends a question (ignored when blank or while a request runs).
  Task<void> _sendChatMessage(std::string text);
  // Splits the raw answer into reasoning and answer and writes both into the last message.
  void _parseAiOutput(const std::string& raw);
  void _scrollToBottom(bool force = false);

  Task<void> runRequest(int kind, nlohmann::json payload);
  Task<void> prefetch(std::shared_ptr<WordVo> word);
  void onChunk(const std::string& piece);
  void changed() { _changed.emit(); }

  Deps _d;
  std::vector<ChatMessage> _chatMessages;
  bool _isAiLoading = false;
  std::optional<std::string> _aiError;
  std::string _aiStreamBuffer;
  engine::Subscription _aiSubscription;
  bool _aiThinkClosed = false;
  std::uint64_t _taskId = 0;  // the running request's
  int _inputClears = 0;
  int _inFlight = 0;
  bool _disposed = false;
  std::weak_ptr<ChatScrollPort> _scroll;
  engine::Lifetime _lifetime;
  engine::Signal<> _changed;
};

}  // namespace vokra
