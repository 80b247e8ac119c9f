#pragma once
// The game hall's test rows: halls and hall groups with only what the hall reads, and the learner's
// books and learning rows on the shared database file.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/api/endpoints/game_endpoints.h"
#include "app/db/db.h"
#include "app/db/tables/learning.h"
#include "tests/support/test_env.h"

namespace vokra::test {

inline GameHallVo hallNamed(const std::string& id, const std::string& name) {
  GameHallVo h;
  h.id = id;
  h.hallName = name;
  return h;
}

inline HallGroupVo groupOf(const std::string& name, std::vector<GameHallVo> halls) {
  HallGroupVo g;
  g.groupName = name;
  g.gameHalls = std::move(halls);
  return g;
}

// A ready, visible book of `owner` made at second `created`.
inline void insertBook(MyDatabase& db, const std::string& id, const std::string& name, const std::string& owner,
                       std::int64_t created, int wordCount) {
  db.dicts().insert(Dict{.id = id, .isReady = true, .isShared = false, .name = name, .wordCount = wordCount, .ownerId = owner,
                         .visible = true, .createTime = atSecond(created), .updateTime = atSecond(created)});
}

inline void insertLearning(MyDatabase& db, const std::string& userId, const std::string& dictId) {
  db.learningDicts().insert(LearningDict{.userId = userId, .dictId = dictId, .isPrivileged = false, .fetchMastered = false,
                                         .sortAlg = "RANDOM", .createTime = atSecond(1), .updateTime = atSecond(1)});
}

}  // namespace vokra::test
