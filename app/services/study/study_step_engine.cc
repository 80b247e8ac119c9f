#include <stdexcept>

#include "app/db/tables/users.h"
#include "app/services/study/study_bo.h"

namespace vokra {

Task<Result<GetWordResult>> StudyBo::getWord(GetWordArgs) {
  throw std::logic_error("not built yet");
  co_return Result<GetWordResult>{};
}

Task<std::vector<WordVo>> StudyBo::getTwoOtherWords(std::vector<std::string>, std::int64_t, std::vector<MeaningItemVo>,
                                                    std::vector<LearningWord>, LearningWord, MyDatabase&) {
  throw std::logic_error("not built yet");
  co_return std::vector<WordVo>{};
}

Result<GetWordResult> StudyBo::_buildTodayStudyFinishedResult() { throw std::logic_error("not built yet"); }

}  // namespace vokra
