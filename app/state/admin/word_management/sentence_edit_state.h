#pragma once
// The sentence editor "编辑例句", shared by the word management page and the dictionary's word tab:
// both texts go to the server exactly as typed (empty ones too). A success runs the caller's callback
// and closes the editor, in the order the caller asks for; a refused save keeps it open and says
// nothing; a thrown error is left to the app's handler of uncaught errors.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"
#include "engine/observable.h"

namespace vokra {

// The server's calls on a word's sentences, which the word management page and the dictionary's word
// tab both make.
namespace AdminSentenceCalls {
Task<Result<std::vector<SentenceVo>>> list(std::string wordId);
Task<Result<std::string>> remove(std::string id);
Task<Result<SentenceVo>> regenerate(std::optional<std::string> sentenceId, std::string wordId);
// The server rewrites a sentence for its word: without the word's id there is nothing to ask it for.
inline constexpr const char* kRegenerateWithoutWordId = "当前单词没有 ID，无法重新生成例句";
}  // namespace AdminSentenceCalls

class SentenceEditState : public std::enable_shared_from_this<SentenceEditState> {
 public:
  enum class SuccessOrder { closeThenCallback, callbackThenClose };
  struct Deps {
    std::function<Task<Result<std::string>>(std::string id, std::string english, std::string chinese)>
        updateAdminSentence;
  };
  static std::shared_ptr<SentenceEditState> create(Deps deps, SentenceVo sentence, std::function<void()> onSaved,
                                                   SuccessOrder order = SuccessOrder::callbackThenClose);

  const SentenceVo& sentence() const { return _sentence; }
  bool saving() const { return _saving; }
  // Throws what the request throws.
  Task<void> save(std::string english, std::string chinese);

  void onCloseRequest(std::function<void()> fn) { _close = std::move(fn); }
  void dialogGone() { _open = false; }
  bool open() const { return _open; }
  engine::Subscription listen(std::function<void()> fn) { return _changed.listen(std::move(fn)); }

 private:
  SentenceEditState(Deps deps, SentenceVo sentence, std::function<void()> onSaved, SuccessOrder order);

  Deps _d;
  SentenceVo _sentence;
  std::function<void()> _onSaved;
  SuccessOrder _order;
  bool _saving = false;
  bool _open = true;
  std::function<void()> _close;
  engine::Signal<> _changed;
};

}  // namespace vokra
