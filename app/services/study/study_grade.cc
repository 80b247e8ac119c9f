#include <stdexcept>

#include "app/db/tables/users.h"
#include "app/services/study/study_bo.h"

namespace vokra {

Task<std::optional<FSRSItem>> StudyBo::updateCurrWord(bool, LearningWord, MyDatabase&, std::optional<FsrsRating>,
                                                      bool, bool, DateTime, User) {
  throw std::logic_error("not built yet");
  co_return std::nullopt;
}

Task<void> StudyBo::markWordAsMastered(LearningWordVo) {
  throw std::logic_error("not built yet");
  co_return;
}

Task<void> StudyBo::saveHistoryFSRSUpdate(LearningWordVo, FsrsRating, FSRSItem, FSRSItem) {
  throw std::logic_error("not built yet");
  co_return;
}

Task<TodayWrongWordIds> StudyBo::getTodayWrongWordIds(std::vector<std::string>) {
  throw std::logic_error("not built yet");
  co_return TodayWrongWordIds{};
}

void StudyBo::playMasteredBubbleSound() { throw std::logic_error("not built yet"); }

}  // namespace vokra
