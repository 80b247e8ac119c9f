/*
 * Sends votes and deletions of example sentences to the server and mirrors successful votes in the
 * local store. The first voted() call for a sentence starts read(), and vote() goes on only once
 * that answer is there. BusyMark blocks a second action on the same sentence while one runs. After
 * each wait the lifetime token is checked before members are touched, since the owner may be gone
 * by then.
 */
#include "app/state/word_detail/sentence_votes.h"

#include "app/util/logger.h"

namespace vokra {

std::optional<bool> SentenceVotes::voted(const std::string& sentenceId) {
  const auto it = _voted.find(sentenceId);
  if (it != _voted.end()) return it->second;
  // The placeholder must be in place before the read starts: it keeps later calls from starting
  // another, and written afterwards it would wipe out an answer that came at once.
  _voted[sentenceId] = std::nullopt;
  engine::startTask(read(sentenceId), [](std::exception_ptr e) {
    if (e) appLogger().e("读取例句投票失败");
  });
  return _voted[sentenceId];  // a local read may have finished already
}

std::string SentenceVotes::stateKey() const {
  std::string key;
  // With s1 read as not voted and busy, and s2 still being read, the key is "s1=0;s2=?;s1~;".
  for (const auto& [id, v] : _voted) key += id + (v ? (*v ? "=1" : "=0") : "=?") + ";";
  for (const auto& id : _busy) key += id + "~;";
  return key;
}

Task<void> SentenceVotes::read(std::string sentenceId) {
  const auto alive = _lifetime.token();
  const auto user = _h.userId ? _h.userId() : std::nullopt;
  // No user, no port or a failed read all leave this false, so the sentence then counts as not
  // voted.
  bool found = false;
  if (user && _p.hasVoted) {
    try {
      found = co_await _p.hasVoted(*user, sentenceId);
    } catch (...) {
      appLogger().e("读取例句投票失败");
    }
  }
  if (!alive.alive()) co_return;
  auto& state = _voted[sentenceId];
  if (!state) state = found;  // a vote made meanwhile stands
  if (_h.changed) _h.changed();
}

SentenceVotes::BusyMark::BusyMark(SentenceVotes& votes, std::string sentenceId)
    : _votes(votes), _alive(votes._lifetime.token()), _id(std::move(sentenceId)) {
  _votes._busy.insert(_id);
}

SentenceVotes::BusyMark::~BusyMark() {
  // The mark lives in a coroutine that can outlast the object behind `_votes`, so the token is
  // asked before the reference is used.
  if (_alive.alive()) _votes._busy.erase(_id);
}

void SentenceVotes::fail(const Result<nlohmann::json>& result) {
  if (_h.toastError) _h.toastError(result.msg && !result.msg->empty() ? *result.msg : "操作失败");
}

Task<void> SentenceVotes::vote(std::string sentenceId, Kind kind, std::string currWord) {
  const auto state = voted(sentenceId);
  if (!state || isBusy(sentenceId) || !_p.send || !_p.record) co_return;  // not read yet, or a vote on its way
  if (*state) {
    if (_h.toastError) _h.toastError("不能重复投票");
    co_return;
  }
  const auto alive = _lifetime.token();
  const auto user = _h.userId ? _h.userId() : std::nullopt;
  const BusyMark busy(*this, sentenceId);
  const auto result = co_await _p.send(kind, sentenceId, currWord, user.value_or(""));
  if (!alive.alive()) co_return;
  if (!result.success) {
    fail(result);
    co_return;
  }
  const bool fresh = co_await _p.record(VotedSentence{.userId = user.value_or(""), .sentenceId = sentenceId,
                                                      .vote = kind == Kind::hand ? "HAND" : "FOOT",
                                                      .createTime = _h.now(), .updateTime = _h.now()});
  if (!alive.alive()) co_return;
  if (fresh) {
    if (const auto count = _h.raiseCount(sentenceId, kind); count && _p.storeCount)
      co_await _p.storeCount(kind, sentenceId, *count);
    if (!alive.alive()) co_return;
  }
  _voted[sentenceId] = true;
  if (_h.changed) _h.changed();
}

Task<void> SentenceVotes::deleteSentence(std::string sentenceId, std::string currWord) {
  if (isBusy(sentenceId) || !_p.remove) co_return;
  const auto alive = _lifetime.token();
  const auto user = _h.userId ? _h.userId() : std::nullopt;
  std::optional<BusyMark> busy(std::in_place, *this, sentenceId);
  const auto result = co_await _p.remove(sentenceId, currWord, user.value_or(""));
  if (!alive.alive()) co_return;
  // The mark is dropped before the hooks run, so the redraw asked for by changed() no longer finds
  // the sentence busy.
  busy.reset();
  if (!result.success) {
    fail(result);
    co_return;
  }
  _h.removed(sentenceId);
  if (_h.changed) _h.changed();
}

}  // namespace vokra
