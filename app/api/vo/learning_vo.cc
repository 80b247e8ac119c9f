/*
 * Builds the JSON conversions of the learning types from their field lists, and the text of a
 * saved list position.
 */
#include "app/api/vo/learning_vo.h"

namespace vokra {

// Types declared with VOKRA_VO_READER take the first macro, writer-only types
// VOKRA_VO_DEFINE_TO_JSON.
VOKRA_VO_DEFINE_JSON(LearningWordVo, VOKRA_LEARNING_WORD_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(ErrorReportVo, VOKRA_ERROR_REPORT_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(GetWordResult, VOKRA_GET_WORD_RESULT_FIELDS)
VOKRA_VO_DEFINE_TO_JSON(MasteredWordVo, VOKRA_MASTERED_WORD_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(DictVo, VOKRA_DICT_VO_FIELDS)
VOKRA_VO_DEFINE_JSON(DictWordVo, VOKRA_DICT_WORD_VO_FIELDS)
VOKRA_VO_DEFINE_TO_JSON(BookMarkVo, VOKRA_BOOK_MARK_VO_FIELDS)
VOKRA_VO_DEFINE_TO_JSON(WordList, VOKRA_WORD_LIST_FIELDS)

std::string BookMarkVo::toString() const {
  return "BookMark{name: " + bookMarkName + ", position: " + textOf(position) + ", spell: " + textOf(spell) +
         ", sortAlg: " + textOf(sortAlg) + "}";
}

}  // namespace vokra
