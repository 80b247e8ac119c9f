#pragma once
// A learner's votes on example sentences (table voted_sentences, local only): one vote per learner
// and sentence.

#include <optional>
#include <string>

#include "app/db/dao/dao_base.h"

namespace vokra {

struct VotedSentence;

class VotedSentencesDao : public DaoBase {
 public:
  using DaoBase::DaoBase;
  std::string daoName() const override { return "VotedSentencesDao"; }
  const db::Table<VotedSentence>& votedSentences() const { return table<VotedSentence>(); }

  Task<std::optional<VotedSentence>> getVotedSentenceById(std::string userId, std::string sentenceId);
  // Inserts the vote and returns true; a second vote on the sentence writes nothing, shows the error
  // toast "不能对例句重复投票" and returns false, so the caller leaves the sentence's count alone.
  Task<bool> createEntity(VotedSentence vote);
};

}  // namespace vokra
