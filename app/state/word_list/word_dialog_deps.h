#pragma once
// What the add-word and edit-meaning dialogs need from the word domain besides the list's
// WordModifier, as narrow calls so their logic runs over fakes in tests.

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/api/result.h"
#include "app/api/vo/word_vo.h"
#include "engine/async/task.h"

namespace vokra {

class WordBo;

// The parts of speech both dialogs offer, in display order; "无" stands for none.
inline constexpr std::array<const char*, 15> kPartsOfSpeech = {
    "n.", "v.", "vt.", "vi.", "adj.", "adv.", "prep.", "conj.", "pron.", "art.", "num.", "int.", "phrase.", "abbr.", "无"};
inline constexpr const char* kNoPartOfSpeech = "无";
bool isListedPartOfSpeech(const std::string& pos);

struct WordDialogDeps {
  // The id of the word the local database knows by this spelling; none when it knows none.
  std::function<Task<std::optional<std::string>>(std::string spell)> findLocalWordId;
  // The word's meanings in the common dictionary ("0"), by popularity ascending.
  std::function<Task<std::vector<MeaningItemVo>>(std::string wordId)> commonMeanings;
  // The word's row exists and belongs to the logged-in learner.
  std::function<Task<bool>(std::string wordId)> isCustomWord;
  // Respells the learner's own word; data = the id of the word that now carries the spelling.
  std::function<Task<Result<std::string>>(std::string wordId, std::string spell)> changeSpell;
  // The word's meanings as the learner sees them; none when nobody is logged in.
  std::function<Task<std::optional<std::vector<MeaningItemVo>>>(std::string wordId)> reloadMeanings;
  std::function<void()> playAddSuccessSound;
  std::function<std::string()> newId;

  // Over this word domain and its database; no sound.
  static WordDialogDeps of(WordBo& bo);
  // Over the app's word domain, database and sound effects.
  static WordDialogDeps app();
};

}  // namespace vokra
