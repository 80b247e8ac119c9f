/*
 * Looks up and records votes on example sentences, with a check for an existing vote ahead of each
 * insert.
 */
#include "app/db/dao/voted_sentences_dao.h"

#include "app/db/tables/votes.h"
#include "app/db/db_notices.h"

namespace vokra {

namespace {
constexpr const char* kUserSentencePairWhere = "\"user_id\" = ? AND \"sentence_id\" = ?";
}

Task<std::optional<VotedSentence>> VotedSentencesDao::getVotedSentenceById(std::string userId, std::string sentenceId) {
  co_await connection();
  co_return votedSentences().selectFirst(std::string("WHERE ") + kUserSentencePairWhere, {userId, sentenceId});
}

Task<bool> VotedSentencesDao::createEntity(VotedSentence vote) {
  co_await connection();
  // No suspension point lies between this count and the insert below, so no other coroutine on the
  // same loop can slip a vote in between.
  if (votedSentences().count(kUserSentencePairWhere, {vote.userId, vote.sentenceId}) > 0) {
    DbNotices::current()->toast(DbNotices::Toast::error, "不能对例句重复投票");
    co_return false;
  }
  votedSentences().insert(vote);
  co_return true;
}

}  // namespace vokra
