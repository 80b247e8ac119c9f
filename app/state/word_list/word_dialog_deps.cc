/*
 * Fills the call table of the word dialogs from a WordBo. WordDialogDeps::of() binds all calls but
 * the sound, and app() starts from of() on the shared instance and adds the sound. After of()
 * alone playAddSuccessSound is an empty std::function, and calling an empty one throws, so test it
 * before use.
 */
#include "app/state/word_list/word_dialog_deps.h"

#include <algorithm>

#include "app/db/dao/meaning_items_dao.h"
#include "app/db/dao/words_dao.h"
#include "app/db/db.h"
#include "app/db/tables/meanings.h"
#include "app/db/tables/words.h"
#include "app/services/audio/study_audio.h"
#include "app/services/vo_rows.h"
#include "app/services/word/word_bo.h"
#include "app/util/ids.h"

namespace vokra {

// Compares contents, not pointers, and exactly: "n." and "无" are listed, "n" and "N." are not.
bool isListedPartOfSpeech(const std::string& pos) {
  return std::any_of(kPartsOfSpeech.begin(), kPartsOfSpeech.end(), [&](const char* p) { return pos == p; });
}

WordDialogDeps WordDialogDeps::of(WordBo& bo) {
  WordDialogDeps d;
  // The lambdas copy this raw pointer, so `bo` must outlive the returned struct. The coroutine
  // ones keep it in their closure, not in the coroutine frame, so the struct must also outlive its
  // running tasks; the string parameters are taken by value and live in the frame.
  WordBo* b = &bo;
  d.findLocalWordId = [b](std::string spell) -> Task<std::optional<std::string>> {
    auto found = co_await b->searchWordLocalOnly(std::move(spell));
    if (found.word && found.word->id) co_return found.word->id;
    co_return std::nullopt;
  };
  d.commonMeanings = [b](std::string wordId) -> Task<std::vector<MeaningItemVo>> {
    auto db = b->sources().database();
    auto rows = co_await db->dao<MeaningItemsDao>().getMeaningsByWordId(wordId);
    std::vector<MeaningItemVo> out;
    for (const auto& r : rows) {
      // A row without a dictId never equals "0" and is left out; the kept rows stay in the order
      // the query gave.
      if (r.dictId == std::optional<std::string>("0")) out.push_back(meaningItemVoFromEntity(r));
    }
    co_return out;
  };
  d.isCustomWord = [b](std::string wordId) -> Task<bool> {
    // currentUserId may be unset; that counts as nobody logged in and answers false before any
    // database read.
    auto user = b->sources().currentUserId ? b->sources().currentUserId() : std::nullopt;
    if (!user) co_return false;
    auto row = co_await b->sources().database()->dao<WordsDao>().getWordById(wordId);
    co_return row && row->ownerId == *user;
  };
  d.changeSpell = [b](std::string wordId, std::string spell) -> Task<Result<std::string>> {
    co_return co_await b->changeCustomWordSpell(std::move(wordId), std::move(spell));
  };
  d.reloadMeanings = [b](std::string wordId) -> Task<std::optional<std::vector<MeaningItemVo>>> {
    auto user = b->sources().currentUserId ? b->sources().currentUserId() : std::nullopt;
    // None means nobody is logged in, which callers can tell from a word with an empty meaning
    // list.
    if (!user) co_return std::nullopt;
    co_return co_await b->getMeaningItemsForWord(std::move(wordId), user);
  };
  d.newId = [] { return newUuid(); };
  return d;
}

WordDialogDeps WordDialogDeps::app() {
  WordDialogDeps d = of(WordBo::instance());
  d.playAddSuccessSound = [] { StudyAudio::instance().effects.playAddSuccessSound(); };
  return d;
}

}  // namespace vokra
