#pragma once
// What an opener hands to "/pic_search": the word whose pictures the learner picks.

#include <string>

namespace vokra {

struct PicSearchPageArgs {
  std::string wordId;
  std::string spell;
};

}  // namespace vokra
