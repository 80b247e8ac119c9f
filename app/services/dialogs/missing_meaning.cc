/*
 * Words the guide around one shared tail, with or without the word's spelling.
 */
#include "app/services/dialogs/missing_meaning.h"

namespace vokra {

std::string missingMeaningExplanation(const std::optional<std::string>& spell) {
  static const std::string rest = "的中文释义在本机丢了。先做一次数据健康检查，把缺的数据从云端补回来；补不回来时，再清空本地数据重新同步一次。";
  // The tail's leading "的中文" is cut because this opening already says "中文".
  if (!spell || spell->empty()) return "要学的这个单词，中文" + rest.substr(std::string("的中文").size());
  return "「" + *spell + "」" + rest;
}

}  // namespace vokra
