/*
 * Joins the unknown step names into the error message and also keeps them as a list.
 */
#include "app/services/study/unsupported_study_step_exception.h"

#include "app/util/text.h"

namespace vokra {

UnsupportedStudyStepException::UnsupportedStudyStepException(std::vector<std::string> names)
    : std::runtime_error("学习轨道里存在本版本不支持的环节：" + text::join(names, "、")), _names(std::move(names)) {}

}  // namespace vokra
