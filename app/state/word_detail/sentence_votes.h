#pragma once
// Up-votes, down-votes and deletes of a word's example sentences on the detail tab. The vote state of a
// sentence is read once per page and shared by both of its buttons; taps on a sentence whose vote is on
// its way are ignored, and a vote whose local row existed already raises no count.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app/api/result.h"
#include "app/db/tables/votes.h"
#include "app/util/date_time.h"
#include "engine/async/task.h"
#include "engine/lifetime.h"

namespace vokra {

class SentenceVotes {
 public:
  enum class Kind { hand, foot };
  struct Ports {
    // A vote row of the learner on the sentence exists.
    std::function<Task<bool>(std::string userId, std::string sentenceId)> hasVoted;
    std::function<Task<Result<nlohmann::json>>(Kind kind, std::string id, std::string currWord, std::string userId)>
        send;
    std::function<Task<Result<nlohmann::json>>(std::string id, std::string currWord, std::string userId)> remove;
    // Inserts the vote row; false when one existed (the store says so itself).
    std::function<Task<bool>(VotedSentence vote)> record;
    std::function<Task<void>(Kind kind, std::string sentenceId, std::int64_t count)> storeCount;
  };
  struct Hooks {
    std::function<std::optional<std::string>()> userId;
    std::function<void(const std::string&)> toastError;
    std::function<DateTime()> now;
    // Raises the sentence's shown count by one and gives the new count (none: the sentence is gone).
    std::function<std::optional<std::int64_t>(const std::string& sentenceId, Kind kind)> raiseCount;
    std::function<void(const std::string& sentenceId)> removed;
    std::function<void()> changed;
  };

  SentenceVotes(Ports ports, Hooks hooks) : _p(std::move(ports)), _h(std::move(hooks)) {}

  // True or false once read; none until then (the first ask starts the one read).
  std::optional<bool> voted(const std::string& sentenceId);
  // What the buttons are drawn from, in one text.
  std::string stateKey() const;
  bool isBusy(const std::string& sentenceId) const { return _busy.count(sentenceId) > 0; }
  Task<void> vote(std::string sentenceId, Kind kind, std::string currWord);
  Task<void> deleteSentence(std::string sentenceId, std::string currWord);
  engine::Lifetime::Token token() const { return _lifetime.token(); }

 private:
  // Marks a sentence busy for its lifetime, so that a call failing in transport frees its buttons again.
  class BusyMark {
   public:
    BusyMark(SentenceVotes& votes, std::string sentenceId);
    ~BusyMark();
    BusyMark(const BusyMark&) = delete;
    BusyMark& operator=(const BusyMark&) = delete;

   private:
    SentenceVotes& _votes;
    engine::Lifetime::Token _alive;
    std::string _id;
  };

  Task<void> read(std::string sentenceId);
  void fail(const Result<nlohmann::json>& result);

  Ports _p;
  Hooks _h;
  std::map<std::string, std::optional<bool>> _voted;  // absent: never asked; none: being read
  std::set<std::string> _busy;
  engine::Lifetime _lifetime;
};

}  // namespace vokra
