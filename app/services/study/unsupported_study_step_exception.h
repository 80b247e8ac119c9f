#pragma once
// A study track or step configuration names a step this version does not know; it came from a newer
// version through the sync. Its text lists the names for the learner.

#include <stdexcept>
#include <string>
#include <vector>

namespace vokra {

class UnsupportedStudyStepException : public std::runtime_error {
 public:
  // "学习轨道里存在本版本不支持的环节：" and the names joined by "、".
  explicit UnsupportedStudyStepException(std::vector<std::string> names);
  const std::vector<std::string>& names() const { return _names; }

 private:
  std::vector<std::string> _names;
};

}  // namespace vokra
