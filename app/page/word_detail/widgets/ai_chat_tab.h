#pragma once
// The AI 助教 tab of the word detail screen, a view over AiChatState: the conversation (the AI's
// answers as Markdown with their reasoning and suggestion chips, the learner's questions in bubbles
// that copy on a long press), the quick prompt chips, the error banner and the question input with its
// send button. A change of the state rebuilds only the messages that changed.

#include <gtkmm.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/state/word_detail/ai_chat_state.h"
#include "app/theme/app_theme.h"
#include "engine/lifetime.h"

namespace vokra {

class AiLinkText;
class AiMarkdownView;

// Words of two or more ASCII letters bold in `color` with a dashed underline, each a tap that looks it
// up (`onWord`); a tap elsewhere on the text runs `onNonWordTap` when given.
AiLinkText& buildWordClickableText(const std::string& text, double sizePx, Color color,
                                   std::function<void(const std::string& word)> onWord,
                                   std::function<void()> onNonWordTap = {});

class AiChatTab : public Gtk::Box {
 public:
  AiChatTab(std::shared_ptr<AiChatState> state, const AppThemeConfig& palette);
  ~AiChatTab() override;

  Gtk::ScrolledWindow& conversationScroller() { return *_scroll; }
  void update();

 private:
  class ScrollPort;
  struct Row {
    std::string key;  // what the row was built from
    Gtk::Widget* widget = nullptr;
    Glib::RefPtr<Gtk::GestureLongPress> longPress;
    // An answer's parts, updated in place while it streams in.
    bool assistant = false;
    Gtk::Box* column = nullptr;
    Gtk::Box* bubble = nullptr;
    Gtk::Widget* thought = nullptr;
    std::string thoughtKey;
    Gtk::Label* thoughtText = nullptr;
    Gtk::Widget* waiting = nullptr;
    AiMarkdownView* markdown = nullptr;
    std::vector<std::string> suggestions;
    Gtk::Widget* suggestionFlow = nullptr;
  };
  Gtk::Widget& buildQuickPromptChip(const std::string& label, int index);
  Gtk::Widget& buildChatMessageWidget(std::size_t index, Row& row);
  void updateAnswer(std::size_t index, Row& row);
  Gtk::Widget& buildThoughtWidget(std::size_t index, Gtk::Label*& text);
  Gtk::Widget& buildSuggestions(const std::vector<std::string>& suggestions);
  Gtk::Widget& buildInputRow();
  std::string rowKey(std::size_t index) const;
  void onLink(const std::string& target, const std::string& text);
  void lookUp(const std::string& word);
  void styleInputFrame();
  void sendInput();

  std::shared_ptr<AiChatState> _state;
  AppThemeConfig _palette;
  Gtk::ScrolledWindow* _scroll = nullptr;
  Gtk::Box* _list = nullptr;
  std::vector<Row> _rows;
  Gtk::Widget* _chips = nullptr;
  Gtk::Box* _banner = nullptr;
  Gtk::Label* _bannerText = nullptr;
  Gtk::Box* _inputFrame = nullptr;
  Gtk::TextView* _input = nullptr;
  Gtk::Button* _send = nullptr;
  Gtk::Label* _sendArrow = nullptr;
  Gtk::Spinner* _sendSpinner = nullptr;
  int _shownInputClears = 0;
  std::shared_ptr<ScrollPort> _port;
  engine::Subscription _sub;
  engine::Lifetime _lifetime;
};

// The tab's body over the page's conversation.
Gtk::Widget& renderAiExplanation(std::shared_ptr<AiChatState> state, const AppThemeConfig& palette);

}  // namespace vokra
