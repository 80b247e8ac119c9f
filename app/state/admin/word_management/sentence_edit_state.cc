/*
 * Sends one edited sentence to the server and, on success, runs the callback and the close request
 * in the chosen order. The free functions beside it each take the current API client and forward
 * one sentence call to the admin endpoints. A save that starts while another is running returns at
 * once.
 */
#include "app/state/admin/word_management/sentence_edit_state.h"

#include "app/api/api.h"
#include "app/api/endpoints/admin_endpoints.h"

namespace vokra {

Task<Result<std::vector<SentenceVo>>> AdminSentenceCalls::list(std::string wordId) {
  // Held in a local so that the client lives in the coroutine until the awaited request has
  // finished.
  auto client = Api::client();
  co_return co_await AdminEndpoints(*client).getWordSentences(wordId);
}

Task<Result<std::string>> AdminSentenceCalls::remove(std::string id) {
  auto client = Api::client();
  co_return co_await AdminEndpoints(*client).deleteAdminSentence(id);
}

Task<Result<SentenceVo>> AdminSentenceCalls::regenerate(std::optional<std::string> sentenceId, std::string wordId) {
  auto client = Api::client();
  co_return co_await AdminEndpoints(*client).regenerateAdminSentence(sentenceId, wordId);
}

std::shared_ptr<SentenceEditState> SentenceEditState::create(Deps deps, SentenceVo sentence,
                                                             std::function<void()> onSaved, SuccessOrder order) {
  return std::shared_ptr<SentenceEditState>(
      new SentenceEditState(std::move(deps), std::move(sentence), std::move(onSaved), order));
}

SentenceEditState::SentenceEditState(Deps deps, SentenceVo sentence, std::function<void()> onSaved, SuccessOrder order)
    : _d(std::move(deps)), _sentence(std::move(sentence)), _onSaved(std::move(onSaved)), _order(order) {}

Task<void> SentenceEditState::save(std::string english, std::string chinese) {
  auto self = shared_from_this();
  if (_saving) co_return;
  _saving = true;
  _changed.emit();
  // Saving goes off whatever happens; a thrown error then goes on to the caller.
  struct SavingOff {
    SentenceEditState& s;
    // Runs on each way out of the coroutine, thrown errors included. It is declared after self and
    // so destroyed before it, which keeps the state alive while the flag is reset and listeners
    // are told.
    ~SavingOff() {
      if (!s._open) return;
      s._saving = false;
      s._changed.emit();
    }
  } off{*this};
  auto result = co_await _d.updateAdminSentence(_sentence.id, std::move(english), std::move(chinese));
  if (!result.success) co_return;
  if (_order == SuccessOrder::closeThenCallback && _close) _close();
  if (_onSaved) _onSaved();
  if (_order == SuccessOrder::callbackThenClose && _close) _close();
}

}  // namespace vokra
